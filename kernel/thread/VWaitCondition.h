#pragma once

#include <cstdint>

#include "kernel/thread/VLock.h"
#include "platform/VPlatformWait.h"

class VMutex;

// A condition variable over a VMutex. Waiters queue first to last; WakeOne wakes the
// one that has waited longest.
class VWaitCondition
{
public:
    VWaitCondition() = default;
    ~VWaitCondition() = default;
    VWaitCondition(const VWaitCondition&) = delete;
    VWaitCondition& operator=(const VWaitCondition&) = delete;

    // Gives `mutex` away completely (as often as a recursive one is held), waits at most
    // `timeoutMs` milliseconds for a wake, and takes the mutex back as often as it was
    // held. True when woken; false at once when the calling thread does not hold the mutex.
    bool Wait(VMutex* mutex, uint32_t timeoutMs = kVWaitForever);
    void WakeOne();
    void WakeAll();

private:
    struct Waiter;

    void Append(Waiter* waiter);
    void Unlink(Waiter* waiter);

    VLock m_lock;
    Waiter* m_first = nullptr;
    Waiter* m_last = nullptr;
};
