/*
 * Keeps script work waiting in per-level linked lists and recycles the entries that carry it. An
 * entry is taken from the pool or allocated, linked into its level, filled by the caller, later
 * unlinked by one of the take calls, executed, and handed back through FreeEntry. Unlinking does
 * not end an entry's life: it stays counted as outstanding until it is freed, and that count sets
 * how large the pool may grow. Batch tags let a caller pick out only the work queued since it
 * opened a batch. A separate list holds references to characters awaiting removal.
 */
#include "player/QvxDeferredActions.h"

#include <new>

#include "player/QvxCharacter.h"
#include "player/QvxEventHandlerTable.h"
#include "player/QvxScriptCharacter.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "script/vm/actions/VASActionBlock.h"

void QvxDeferredAction::SetCharacter(QvxScriptCharacter* who)
{
    // The new reference is taken before the old one is dropped, so setting the same character
    // again cannot destroy it in between.
    if (who)
        who->QvxCharacter::AddRef();
    if (character)
        character->QvxCharacter::Release();
    character = who;
}

void QvxDeferredAction::SetActions(VASActionBlock* block)
{
    if (block)
        block->AddRef();
    if (actions)
        actions->Release();
    actions = block;
}

void QvxDeferredAction::Execute(QvxMovieRoot* root)
{
    // Comes before the early return below, so an entry that is skipped still moves the staged
    // prefetch on by one step.
    if (root)
        root->GetActionQueue().PrefetchNext(root->GetAtomTable());
    if (!character || (character->GetFlags() & kQvxCharacterUnloaded))
        return;
    switch (kind)
    {
    case kActionBuffer:
        if (actions)
            character->ExecuteActionBuffer(actions);
        break;
    case kEvent:
        character->ExecuteEvent(event);
        break;
    case kFunction:
        character->CallFunction(function, arguments.Data(), arguments.Size());
        break;
    case kNative:
        character->CallNative(native, arguments.Data(), arguments.Size());
        break;
    default:
        break;
    }
}

void QvxDeferredAction::Clear()
{
    // Thousands of event entries are cleared each frame: what an entry of its kind never
    // set is left as it is.
    kind = kNone;
    if (actions)
        SetActions(nullptr);
    SetCharacter(nullptr);
    // The controller index is set apart from the rest of the event, as InsertEntry does for a new
    // entry, so pooled and newly allocated entries start out alike.
    event = VASEventId();
    event.controllerIndex = VASEventId::kNoController;
    if (function.GetType() != kVASTypeUndefined)
        function = VASVariant();
    if (secondFunction.GetType() != kVASTypeUndefined)
        secondFunction = VASVariant();
    native = nullptr;
    if (!arguments.IsEmpty())
        arguments.Clear();
}

QvxDeferredAction* QvxDeferredActions::InsertEntry(uint32_t level)
{
    if (level >= kLevelCount)
        return nullptr;
    // The pool is a stack linked through `next`; its entries were cleared by FreeEntry, so they
    // need no reset here.
    QvxDeferredAction* entry = m_pool;
    if (entry)
    {
        m_pool = entry->next;
        --m_pooledCount;
    }
    else
    {
        void* memory = m_heap ? m_heap->Alloc(sizeof(QvxDeferredAction), &VAllocInfo::ActionScript)
                              : VMemory::GlobalHeap->Alloc(sizeof(QvxDeferredAction), &VAllocInfo::ActionScript);
        if (!memory)
            return nullptr;
        entry = new (memory) QvxDeferredAction();
        entry->event.controllerIndex = VASEventId::kNoController;
    }
    // The peak is raised here and not in FreeEntry because the outstanding count only grows at
    // this point.
    if (++m_outstanding > m_framePeak)
        m_framePeak = m_outstanding;
    Level& queue = m_levels[level];
    // New entries go behind the insertion point, which then moves to them, so A, B, C queued in
    // turn are also taken in that order.
    if (queue.insertion)
    {
        entry->next = queue.insertion->next;
        queue.insertion->next = entry;
    }
    else
    {
        entry->next = queue.first;
        queue.first = entry;
    }
    queue.insertion = entry;
    if (!entry->next)
        queue.last = entry;
    // Pooled entries still carry the tag of their previous use, since clearing leaves it alone; it
    // has to be overwritten here.
    entry->batch = m_currentBatch;
    if (entry->batch > queue.highestBatch)
        queue.highestBatch = entry->batch;
    ++m_insertions;
    return entry;
}

QvxDeferredAction* QvxDeferredActions::FindEquivalent(uint32_t level, const QvxDeferredAction& entry) const
{
    if (level >= kLevelCount)
        return nullptr;
    for (QvxDeferredAction* e = m_levels[level].first; e; e = e->next)
    {
        if (e->kind != entry.kind || e->actions != entry.actions || e->character != entry.character ||
            e->native != entry.native || e->event.code != entry.event.code)
            continue;
        if (e->function.GetType() != entry.function.GetType() ||
            e->function.GetClosure().GetFunction() != entry.function.GetClosure().GetFunction())
            continue;
        // The event codes are equal by now, so testing one side is enough to know that both are
        // key presses.
        if ((entry.event.code & VASEventId::kKeyPress) && e->event.keyCode != entry.event.keyCode)
            continue;
        return e;
    }
    return nullptr;
}

void QvxDeferredActions::PrefetchNext(const VASAtomTable* atoms) const
{
    // A frame queues one event per clip, each clip's records far apart in memory: what an
    // entry will touch is fetched in stages over the steps before it runs, each stage
    // reading only what the one before brought in. While an entry runs, the next entry's
    // handler gets its decoded records, the second its decoded list, the third its action
    // block, the fourth its function object; the fifth gets its handler records, the
    // sixth its clip object, and the seventh entry itself.
    constexpr uint32_t kHandlerStages = QvxEventHandlerTable::kPrefetchRecords + 1;
    // Only the first level that has entries is looked at; the return at the end of the loop body
    // leaves the others alone.
    for (const Level& level : m_levels)
    {
        const QvxDeferredAction* entry = level.first;
        if (!entry)
            continue;
        for (uint32_t distance = 0; entry && distance < kHandlerStages + 2; ++distance, entry = entry->next)
        {
            const QvxScriptCharacter* character = entry->character;
            // An entry without a character still uses up its distance, so the stages of the
            // entries behind it do not shift.
            if (!character)
                continue;
            if (distance < kHandlerStages)
            {
                // The table straight away: this runs for every entry at every stage.
                if (const QvxEventHandlerTable* handlers = character->GetEventHandlers())
                    handlers->PrefetchSingleHandler(QvxEventHandlerTable::PrefetchStage(kHandlerStages - 1 - distance),
                                                    atoms);
            }
            else if (distance == kHandlerStages)
                character->PrefetchEventRecords();
            else
                character->PrefetchObject();
        }
        if (entry)
            __builtin_prefetch(entry);
        return;
    }
}

uint32_t QvxDeferredActions::BeginBatch(uint32_t* newBatch)
{
    const uint32_t previous = m_currentBatch;
    // Tags come from a counter that EndBatch does not wind back, so a nested batch gets a fresh
    // one: with tag 1 current, two nested calls give 2 and 3, and after both are ended the next
    // call gives 4.
    m_currentBatch = ++m_batchCounter;
    if (newBatch)
        *newBatch = m_currentBatch;
    return previous;
}

// `previous` must be the entry directly before `entry`, or null when `entry` is the first; the
// list is singly linked and this is not checked.
void QvxDeferredActions::Unlink(Level& level, QvxDeferredAction* entry, QvxDeferredAction* previous)
{
    if (previous)
        previous->next = entry->next;
    else
        level.first = entry->next;
    if (level.insertion == entry)
        level.insertion = entry->next ? entry->next : previous;
    if (level.last == entry)
        level.last = previous;
    // An empty level has no tags left, so this is the one place where the highest tag can drop
    // back without a walk.
    if (!level.first)
    {
        level.insertion = nullptr;
        level.last = nullptr;
        level.highestBatch = 0;
    }
    entry->next = nullptr;
}

QvxDeferredAction* QvxDeferredActions::TakeFirst(uint32_t level)
{
    if (level >= kLevelCount || !m_levels[level].first)
        return nullptr;
    QvxDeferredAction* entry = m_levels[level].first;
    Unlink(m_levels[level], entry, nullptr);
    return entry;
}

QvxDeferredAction* QvxDeferredActions::TakeFirstOfBatch(uint32_t level, uint32_t batch)
{
    // If the level holds only tags 1 and 2, a request for batch 3 ends here without touching an
    // entry.
    if (level >= kLevelCount || batch > m_levels[level].highestBatch)
        return nullptr;
    QvxDeferredAction* previous = nullptr;
    for (QvxDeferredAction* e = m_levels[level].first; e; previous = e, e = e->next)
        if (e->batch == batch)
        {
            Unlink(m_levels[level], e, previous);
            return e;
        }
    return nullptr;
}

// The entry's character and action block are plain pointers that its destructor does not release,
// so an entry must have been cleared before it gets here.
void QvxDeferredActions::Destroy(QvxDeferredAction* entry)
{
    entry->~QvxDeferredAction();
    VMemory::GlobalHeap->Free(entry);
}

void QvxDeferredActions::FreeEntry(QvxDeferredAction* entry)
{
    if (!entry)
        return;
    entry->Clear();
    if (m_outstanding > 0)
        --m_outstanding;
    // The running frame's peak counts as well as the kept size: with 50 kept and 3000 entries out
    // at once, up to 3000 can return to the pool before EndFrame settles the new size.
    const uint32_t keep = m_framePeak > m_keep ? m_framePeak : m_keep;
    if (m_pooledCount >= keep)
    {
        Destroy(entry);
        return;
    }
    entry->next = m_pool;
    m_pool = entry;
    ++m_pooledCount;
}

void QvxDeferredActions::EndFrame()
{
    // A frame that peaked at 3000 keeps 3000; if the next peaks at 60, the pool is trimmed to 60,
    // and after a peak of 10 to 50.
    m_keep = m_framePeak > kMaxPooled ? m_framePeak : kMaxPooled;
    TrimPoolTo(m_keep);
    // Entries still queued carry over, so the next frame's peak starts from them and not from
    // zero.
    m_framePeak = m_outstanding;
}

void QvxDeferredActions::TrimPoolTo(uint32_t count)
{
    while (m_pooledCount > count && m_pool)
    {
        QvxDeferredAction* next = m_pool->next;
        Destroy(m_pool);
        m_pool = next;
        --m_pooledCount;
    }
}

uint32_t QvxDeferredActions::QueuedCount(uint32_t level) const
{
    // Counted by walking the list, so the cost grows with the queue; a level out of range gives 0.
    uint32_t n = 0;
    if (level < kLevelCount)
        for (QvxDeferredAction* e = m_levels[level].first; e; e = e->next)
            ++n;
    return n;
}

void QvxDeferredActions::Clear()
{
    for (Level& level : m_levels)
    {
        QvxDeferredAction* e = level.first;
        // The level is emptied before its entries are released, so it no longer points at entries
        // that are being destroyed.
        level = Level();
        while (e)
        {
            QvxDeferredAction* next = e->next;
            e->Clear();
            Destroy(e);
            // Lowered one by one and not set to zero, because entries already taken but not yet
            // freed are still out and FreeEntry will count them down.
            if (m_outstanding > 0)
                --m_outstanding;
            e = next;
        }
    }
    while (m_pool)
    {
        QvxDeferredAction* next = m_pool->next;
        Destroy(m_pool);
        m_pool = next;
    }
    m_pooledCount = 0;
}

bool QvxUnloadList::Add(QvxCharacter* character)
{
    // The reference is taken only once the pointer is stored, so a failed add leaves the count
    // untouched. Duplicates are not filtered: a character added twice is held twice.
    if (!character || !m_characters.PushBack(character))
        return false;
    character->AddRef();
    return true;
}

void QvxUnloadList::TakeAll(VArray<QvxCharacter*>* out)
{
    // References move with the pointers, so no count changes; a character that `out` has no room
    // for is released here, as nobody would hold it afterwards.
    for (QvxCharacter* character : m_characters)
        if (!out->PushBack(character))
            character->Release();
    m_characters.Clear();
}

void QvxUnloadList::Clear()
{
    // The characters move to a local array first, so the list is already empty when the loop below
    // releases them.
    VArray<QvxCharacter*> held;
    TakeAll(&held);
    for (QvxCharacter* character : held)
        character->Release();
}
