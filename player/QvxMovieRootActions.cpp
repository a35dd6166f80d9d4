/*
 * Runs the queued script work of the movie root and finishes the removal of characters waiting in
 * the unload list. Both run calls share one loop over the levels of the action queue and differ
 * only in which entries it may take.
 */
#include <new>

#include "kernel/VCallTimer.h"
#include "player/QvxCharacter.h"
#include "player/QvxDeferredActions.h"
#include "player/QvxMovieRoot.h"

void QvxMovieRoot::RunQueue(bool oneBatch, uint32_t batch)
{
    QvxDeferredActions& queue = m_actionQueue;
    uint32_t level = 0;
    uint32_t seen = queue.InsertionCount();
    QvxDeferredAction* previous = nullptr;
    while (level < QvxDeferredActions::kLevelCount)
    {
        // Work queued by the entry that ran may belong to an earlier level: look there
        // first.
        if (queue.InsertionCount() != seen)
        {
            // An entry at level 3 that queues work at level 1 changes the insertion count, so the
            // scan restarts at 0 and reaches the new entry before the rest of level 3.
            seen = queue.InsertionCount();
            level = 0;
        }
        QvxDeferredAction* entry = oneBatch ? queue.TakeFirstOfBatch(level, batch) : queue.TakeFirst(level);
        if (!entry)
        {
            ++level;
            continue;
        }
        // The entry that ran stays valid until the next one is taken.
        queue.FreeEntry(previous);
        previous = entry;
        entry->Execute(this);
    }
    queue.FreeEntry(previous);
}

void QvxMovieRoot::DoActions()
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallDoActions);
    RunQueue(false, 0);
}

void QvxMovieRoot::DoActionsForBatch(uint32_t batch)
{
    RunQueue(true, batch);
}

bool QvxMovieRoot::AddToUnloadList(QvxCharacter* character)
{
    return m_unloadList.Add(character);
}

void QvxMovieRoot::ProcessUnloadQueue()
{
    VArray<QvxCharacter*> list;
    m_unloadList.TakeAll(&list);
    for (QvxCharacter* character : list)
    {
        character->OnRemoved();
        if (QvxCharacter* parent = character->GetParent())
            parent->RemoveChildCharacter(character);
        // The list's reference goes last: it keeps the character alive while its parent lets go of
        // it.
        character->Release();
    }
}
