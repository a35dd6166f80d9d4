/*
 * Keeps input entries in a fixed ring and hands them out oldest first, while mouse moves wait
 * beside it as one position and one mask bit per mouse until Pop turns them into entries.
 */
#include "player/input/QvxInputQueue.h"

void QvxInputQueue::Push(const QvxInputEntry& entry)
{
    if (m_count == kCapacity)
    {
        // With the head at 99 it moves on to 0, and the new entry lands in slot 99, over the
        // oldest one.
        m_head = (m_head + 1) % kCapacity;
        --m_count;
    }
    m_entries[(m_head + m_count) % kCapacity] = entry;
    ++m_count;
}

void QvxInputQueue::SetPendingMove(uint32_t mouse, float x, float y)
{
    if (mouse >= kMice)
        return;
    m_pendingX[mouse] = x;
    m_pendingY[mouse] = y;
    m_pendingMask |= 1u << mouse;
}

void QvxInputQueue::CancelPendingMove(uint32_t mouse)
{
    if (mouse < kMice)
        m_pendingMask &= ~(1u << mouse);
}

bool QvxInputQueue::Pop(QvxInputEntry* out)
{
    // Moves are added only to an empty ring, so these few entries cannot push out a queued one.
    if (m_count == 0 && m_pendingMask != 0)
    {
        for (uint32_t mouse = 0; mouse < kMice; ++mouse)
        {
            if (!(m_pendingMask & (1u << mouse)))
                continue;
            QvxInputEntry move;
            move.kind = QvxInputEntry::kMouse;
            move.x = m_pendingX[mouse];
            move.y = m_pendingY[mouse];
            move.mouseFlags = QvxInputEntry::kMove;
            move.mouseIndex = uint8_t(mouse);
            Push(move);
        }
        m_pendingMask = 0;
    }
    if (m_count == 0)
        return false;
    *out = m_entries[m_head];
    m_head = (m_head + 1) % kCapacity;
    --m_count;
    return true;
}
