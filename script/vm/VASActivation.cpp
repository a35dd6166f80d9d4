/*
 * Manages the references an activation holds: the constructor, SetParent and the destructor count
 * the parent scope, while Traverse shows the collector the locals, the parent and the this value.
 */
#include "script/vm/VASActivation.h"

#include "script/vm/objects/VASCycleCollector.h"

VASActivation::VASActivation(VASCycleCollector* collector, VASActivation* parent)
    : VASCollectable(collector), m_parent(parent)
{
    if (m_parent)
        m_parent->AddRef();
}

VASActivation::~VASActivation()
{
    if (m_parent)
        m_parent->ReleaseChecked();
}

void VASActivation::Traverse(VASCycleCollector* collector, CollectOp op)
{
    locals.ForEachValue([&](VASVariant& value) { value.Traverse(collector, op); });
    collector->Apply(m_parent, op);
    thisValue.Traverse(collector, op);
}

void VASActivation::Finalize()
{
    locals.ForEachValue([](VASVariant& value) { value.DropNonCollectable(); });
    locals.Clear();
    // Dropped without a release, so the destructor finds null and leaves the parent's count alone.
    m_parent = nullptr;
    thisValue.DropNonCollectable();
    callee = caller = nullptr;
    callerKnown = false;
}

void VASActivation::SetParent(VASActivation* parent)
{
    // Counted before the old parent is released, so setting the same parent again cannot bring its
    // count to zero.
    if (parent)
        parent->AddRef();
    VASActivation* old = m_parent;
    m_parent = parent;
    if (old)
        old->ReleaseChecked();
}
