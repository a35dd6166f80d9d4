/*
 * Files clip-event handlers by event and answers lookups without reaching heap blocks where it
 * can. Add puts the first handler into the object itself; the second makes MoveSingleToBlock carry
 * the first over to the hash table, so the inline slot and a filled table do not coexist.
 * Insertion and lookup agree on keys because both go through NormalizeKey. NoteCode keeps a mask
 * of single-bit codes, from which Has answers and Find rejects early, so code that stores a new
 * event must note it.
 */
#include "player/QvxEventHandlerTable.h"

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/heap/VPrefetch.h"
#include "script/vm/objects/VASBytecodeFunction.h"

VASEventId QvxEventHandlerTable::NormalizeKey(const VASEventId& event)
{
    VASEventId key = event;
    if (event.code == VASEventId::kKeyDown || event.code == VASEventId::kKeyUp)
    {
        key.charCode = 0;
        key.keyCode = 0;
        key.asciiCode = 0;
        key.mouseOver = 0;
        key.flags = 0;
        key.controllerIndex = VASEventId::kNoController;
    }
    return key;
}

void QvxEventHandlerTable::PrefetchSingleHandler(PrefetchStage stage, const VASAtomTable* atoms) const
{
    if (!m_hasSingle)
        return;
    const VASCallable* callable = static_cast<const VASCallable*>(m_single.GetClosureFunction());
    if (!callable)
        return;
    if (stage == kPrefetchFunction)
    {
        VPrefetchSpan(callable, 128);
        return;
    }
    if (!callable->IsBytecode())
        return;
    // The stage goes on relative to kPrefetchBlock: 0 for the block, 1 for the range, 2 for the
    // records.
    const VASBytecodeFunction* function = static_cast<const VASBytecodeFunction*>(callable);
    // The body knows what its runs read: the interpreter's blocks fetch their decoded
    // list, other bodies nothing.
    if (const VASFunctionBody* body = function->GetBody())
        body->PrefetchRun(stage - kPrefetchBlock, function->GetStart(), function->GetLength(), atoms);
}

bool QvxEventHandlerTable::MakeBlock()
{
    if (m_block)
        return true;
    VMemoryHeap* heap = m_heap ? m_heap : VMemory::GlobalHeap;
    void* place = heap->Alloc(sizeof(Block), &VAllocInfo::ActionScript);
    m_block = place ? new (place) Block() : nullptr;
    return m_block != nullptr;
}

void QvxEventHandlerTable::DropSingle()
{
    m_single = VASVariant();
    m_singleKey = VASEventId();
    m_hasSingle = false;
}

bool QvxEventHandlerTable::MoveSingleToBlock()
{
    if (!MakeBlock())
        return false;
    if (!m_hasSingle)
        return true;
    HandlerList* list = m_block->set.FindOrAdd(m_singleKey);
    if (!list)
        return false;
    // The list is taken out again when it cannot hold the handler, and DropSingle waits until the
    // copy is stored, so a failure loses nothing.
    if (!list->PushBack(m_single))
    {
        m_block->set.Remove(m_singleKey);
        return false;
    }
    DropSingle();
    return true;
}

bool QvxEventHandlerTable::Add(const VASEventId& event, const VASVariant& handler)
{
    VASEventId key = NormalizeKey(event);
    if (!m_block && !m_hasSingle)
    {
        m_singleKey = key;
        m_single = handler;
        m_hasSingle = true;
        NoteCode(key.code);
        return true;
    }
    if (!MoveSingleToBlock())
        return false;
    // Remembers whether the list is new: after a failed PushBack a list made here is removed, but
    // one that already holds handlers must stay.
    bool added = !m_block->set.Contains(key);
    HandlerList* list = m_block->set.FindOrAdd(key);
    if (!list)
        return false;
    if (list->PushBack(handler))
    {
        NoteCode(key.code);
        return true;
    }
    // No handler without a list and no list without a handler.
    if (added)
        m_block->set.Remove(key);
    return false;
}

bool QvxEventHandlerTable::AddClipEventHandlers(const VASEventId& event, const VASVariant& handler)
{
    uint32_t code = event.code;
    if (code != 0 && (code & (code - 1)) == 0)
        return Add(event, handler);
    bool ok = true;
    // Code 6 files the handler under 2, then under 4. The bit != 0 test ends the loop when the
    // shift runs off bit 31; for a code with its top bit set, bit <= code alone would not.
    for (uint32_t bit = 1; bit != 0 && bit <= code; bit <<= 1)
    {
        if (!(code & bit))
            continue;
        VASEventId single = event;
        single.code = bit;
        // Add stands before ok, so one failed bit does not keep the later bits from being tried.
        ok = Add(single, handler) && ok;
    }
    return ok;
}

QvxEventHandlerTable::Handlers QvxEventHandlerTable::Find(const VASEventId& event) const
{
    if (IsMaskedCode(event.code) && !(m_codes & event.code))
        return Handlers();
    const VASEventId key = NormalizeKey(event);
    if (m_hasSingle)
        return KeyTraits::Equal(m_singleKey, key) ? Handlers(&m_single, 1) : Handlers();
    const HandlerList* list = m_block ? m_block->set.Find(key) : nullptr;
    return list ? Handlers(list->Data(), list->Size()) : Handlers();
}

bool QvxEventHandlerTable::Copy(const QvxEventHandlerTable& other)
{
    if (this == &other)
        return true;
    Clear();
    if (other.m_hasSingle)
    {
        m_singleKey = other.m_singleKey;
        m_single = other.m_single;
        m_hasSingle = true;
        NoteCode(m_singleKey.code);
        return true;
    }
    if (!other.m_block || other.m_block->set.IsEmpty())
        return true;
    if (!MakeBlock())
        return false;
    // Asks for a quarter more than the entry count, 10 for 8 events; the 64-bit product cannot
    // wrap.
    uint64_t room = uint64_t(other.m_block->set.Size()) * 5 / 4;
    if (!m_block->set.SetCapacity(uint32_t(room)))
        return false;
    for (auto it = other.m_block->set.Begin(); !it.IsEnd(); ++it)
    {
        HandlerList* list = m_block->set.FindOrAdd(it.GetKey());
        if (!list)
            return false;
        if (!list->Assign(it.GetValue()))
        {
            m_block->set.Remove(it.GetKey());
            return false;
        }
        NoteCode(it.GetKey().code);
    }
    return true;
}

void QvxEventHandlerTable::Clear()
{
    DropSingle();
    delete m_block;
    m_block = nullptr;
    // Has trusts the mask without looking at the handlers, so a stale bit would report handlers
    // that are gone.
    m_codes = 0;
}
