/*
 * Keeps the counts of a function and its defining frame in step with the weak bits: a pointer
 * whose bit is set is neither counted, released nor shown to the collector.
 */
#include "script/vm/objects/VASClosureRef.h"

#include "script/vm/objects/VASCycleCollector.h"

VASClosureRef::VASClosureRef(VASCollectable* function, VASCollectable* frame, uint8_t flags)
    : m_function(function), m_frame(frame), m_flags(flags)
{
    if (m_function && !(m_flags & kFunctionWeak))
        m_function->AddRef();
    if (m_frame && !(m_flags & kFrameWeak))
        m_frame->AddRef();
}

VASClosureRef& VASClosureRef::operator=(const VASClosureRef& other)
{
    if (this != &other)
    {
        // The copy takes its counts before the old ones go, so a function both closures share goes
        // from 1 to 2 and back, never to zero.
        VASClosureRef copy(other);
        Clear();
        m_function = copy.m_function;
        m_frame = copy.m_frame;
        m_flags = copy.m_flags;
        copy.Forget();
    }
    return *this;
}

void VASClosureRef::Clear()
{
    VASCollectable* function = m_function;
    VASCollectable* frame = m_frame;
    uint8_t flags = m_flags;
    // Emptied before releasing, since a release can free objects and must not find stale pointers
    // here.
    Forget();
    if (frame && !(flags & kFrameWeak))
        frame->ReleaseChecked();
    if (function && !(flags & kFunctionWeak))
        function->ReleaseChecked();
}

void VASClosureRef::SetFrame(VASCollectable* frame, bool weak)
{
    // Counted before the old frame is released, so setting the same frame again cannot free it.
    if (frame && !weak)
        frame->AddRef();
    VASCollectable* old = m_frame;
    bool oldCounted = !(m_flags & kFrameWeak);
    m_frame = frame;
    m_flags = uint8_t((m_flags & ~kFrameWeak) | (weak ? kFrameWeak : 0));
    if (old && oldCounted)
        old->ReleaseChecked();
}

void VASClosureRef::Traverse(VASCycleCollector* collector, VASCollectable::CollectOp op) const
{
    if (m_function && !(m_flags & kFunctionWeak))
        collector->Apply(m_function, op);
    if (m_frame && !(m_flags & kFrameWeak))
        collector->Apply(m_frame, op);
}
