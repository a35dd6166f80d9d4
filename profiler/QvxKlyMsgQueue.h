#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/thread/VLock.h"

class VEvent;
class QvxKlyMsg;

// A first-in first-out list of profiler messages, chained through their own links, that
// any thread may push to and pop from. Each message in the queue holds one reference:
// Push takes over the caller's, Pop hands it back.
//
// A queue with an event watches the heap its messages live in: below `percent` of the
// heap's limit the event is signalled (there is room to queue more), above the limit it
// is reset, and when the heap is over its limit with hardly anything queued the limit is
// doubled so that one large message can still go out.
class QvxKlyMsgQueue
{
public:
    // The highest limit the room test raises the message heap's limit to.
    static constexpr uint64_t kMaxRoomLimit = 16u << 20;

    explicit QvxKlyMsgQueue(VEvent* roomEvent = nullptr, uint32_t percent = 90)
        : m_roomEvent(roomEvent), m_percent(percent)
    {
    }
    ~QvxKlyMsgQueue() { Clear(); }
    QvxKlyMsgQueue(const QvxKlyMsgQueue&) = delete;
    QvxKlyMsgQueue& operator=(const QvxKlyMsgQueue&) = delete;

    void Push(QvxKlyMsg* msg);
    // The oldest message, or null.
    QvxKlyMsg* Pop();
    // Releases every message and signals the event.
    void Clear();
    int32_t Count() const { return m_count.load(std::memory_order_acquire); }

private:
    void CheckRoom(const QvxKlyMsg* msg);

    VLock m_lock;
    QvxKlyMsg* m_newest = nullptr;
    QvxKlyMsg* m_oldest = nullptr;
    std::atomic<int32_t> m_count{0};
    VEvent* m_roomEvent;
    uint32_t m_percent;
};
