/*
 * Links messages into a doubly linked list under one lock, with m_next leading to older messages
 * and m_previous to newer ones. Push and Pop both end by checking the heap that owns the message,
 * which sets or resets the room event. Clear skips that check and signals directly.
 */
#include "profiler/QvxKlyMsgQueue.h"

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/thread/VEvent.h"
#include "profiler/QvxKlyMsg.h"

void QvxKlyMsgQueue::Push(QvxKlyMsg* msg)
{
    if (!msg)
        return;
    VLockGuard guard(m_lock);
    msg->m_previous = nullptr;
    msg->m_next = m_newest;
    if (m_newest)
        m_newest->m_previous = msg;
    m_newest = msg;
    if (!m_oldest)
        m_oldest = msg;
    m_count.fetch_add(1, std::memory_order_acq_rel);
    CheckRoom(msg);
}

QvxKlyMsg* QvxKlyMsgQueue::Pop()
{
    VLockGuard guard(m_lock);
    QvxKlyMsg* msg = m_oldest;
    if (!msg)
        return nullptr;
    // The next newer message becomes the oldest; when there is none, both ends must become null
    // together.
    m_oldest = msg->m_previous;
    if (m_oldest)
        m_oldest->m_next = nullptr;
    else
        m_newest = nullptr;
    msg->m_next = msg->m_previous = nullptr;
    m_count.fetch_sub(1, std::memory_order_acq_rel);
    CheckRoom(msg);
    return msg;
}

void QvxKlyMsgQueue::Clear()
{
    QvxKlyMsg* list;
    {
        VLockGuard guard(m_lock);
        list = m_newest;
        m_newest = m_oldest = nullptr;
        m_count.store(0, std::memory_order_release);
    }
    // The chain was detached under the lock, so the releases run without it and other threads can
    // push meanwhile.
    while (list)
    {
        QvxKlyMsg* next = list->m_next;
        list->m_next = list->m_previous = nullptr;
        list->Release();
        list = next;
    }
    if (m_roomEvent)
        m_roomEvent->Signal();
}

void QvxKlyMsgQueue::CheckRoom(const QvxKlyMsg* msg)
{
    if (!m_roomEvent || !VMemory::GlobalHeap)
        return;
    VMemoryHeap* heap = VMemory::GlobalHeap->FindOwnerHeap(msg);
    if (!heap)
        return;
    VHeapDescRecord record;
    heap->GetDesc(&record);
    const uint64_t limit = record.desc.limit;
    if (limit == 0)
        return;
    const uint64_t footprint = heap->GetFootprint();
    // With a limit of 1000000 bytes and 90 percent, a footprint of 899999 signals, 950000 leaves
    // the event as it was, and 1000001 resets it.
    if (footprint * 100 < limit * m_percent)
    {
        m_roomEvent->Signal();
    }
    else if (footprint > limit)
    {
        m_roomEvent->Reset();
        // One large message may need more room than the limit, but the doubling stops
        // at a ceiling: a peer that keeps asking for big answers cannot grow the heap
        // without bound.
        if (m_count.load(std::memory_order_acquire) < 2 && limit < kMaxRoomLimit)
            heap->SetMaxFootprint(size_t(limit * 2 < kMaxRoomLimit ? limit * 2 : kMaxRoomLimit));
    }
}
