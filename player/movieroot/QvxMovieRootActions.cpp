/*
 * Runs work that the movie root puts off: queued actions, characters waiting to be removed, and
 * sprite first frames and display-list clears that nest too deeply to run on the spot. RunQueue
 * drains m_actionQueue level by level, in full for DoActions and for a single batch for
 * DoActionsForBatch. RunFirstFrame and ClearChildrenOf keep separate nesting counts; at
 * kFirstFrameNesting a sprite is referenced and parked, and the outermost call works off the
 * parked sprites before it returns.
 */
#include <new>

#include "kernel/VCallTimer.h"
#include "player/QvxCharacter.h"
#include "player/QvxDeferredActions.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"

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
            // If an entry at level 3 queues one at level 0, the count differs and the scan
            // restarts at 0, so the new entry runs before the rest of level 3.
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
    // Taken into a local list first, so a character added while OnRemoved runs does not change the
    // array being walked.
    m_unloadList.TakeAll(&list);
    for (QvxCharacter* character : list)
    {
        character->OnRemoved();
        if (QvxCharacter* parent = character->GetParent())
            parent->RemoveChildCharacter(character);
        character->Release();
    }
}

void QvxMovieRoot::RunFirstFrame(QvxSprite* sprite)
{
    if (m_firstFrameNesting >= kFirstFrameNesting)
    {
        sprite->AddRef();
        if (m_waitingFirstFrames.PushBack(sprite))
            return;
        // The list could not grow: the reference is given back and the first frame runs now,
        // beyond the limit.
        sprite->Release();
    }
    ++m_firstFrameNesting;
    sprite->RunFirstFrame();
    --m_firstFrameNesting;
    if (m_firstFrameNesting > 0)
        return;
    // The outermost call: the clips that waited run in the order they were placed, each
    // again with the nesting allowance (and adding to the list what goes deeper still).
    while (m_nextWaitingFirstFrame < m_waitingFirstFrames.Size())
    {
        // The index moves on before the call, which may append to the list; Size is read again
        // each round.
        QvxSprite* waiting = m_waitingFirstFrames[m_nextWaitingFirstFrame++];
        ++m_firstFrameNesting;
        waiting->RunWaitingFirstFrame();
        --m_firstFrameNesting;
        waiting->Release();
    }
    m_waitingFirstFrames.Clear();
    m_nextWaitingFirstFrame = 0;
}

void QvxMovieRoot::ClearChildrenOf(QvxSprite* sprite)
{
    if (m_clearNesting >= kFirstFrameNesting)
    {
        sprite->AddRef();
        if (m_waitingClears.PushBack(sprite))
            return;
        sprite->Release();
    }
    ++m_clearNesting;
    sprite->ClearDisplayList();
    --m_clearNesting;
    if (m_clearNesting > 0)
        return;
    while (!m_waitingClears.IsEmpty())
    {
        QvxSprite* waiting = m_waitingClears.Back();
        // Popped before the clear runs, since that clear may park further sprites at the back.
        m_waitingClears.PopBack();
        ++m_clearNesting;
        waiting->ClearDisplayList();
        --m_clearNesting;
        waiting->Release();
    }
}
