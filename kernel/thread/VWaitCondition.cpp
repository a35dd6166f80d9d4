#include "kernel/thread/VWaitCondition.h"

#include "kernel/thread/VMutex.h"
#include "platform/VPlatformEvent.h"

// A waiter record lives on the waiting thread's stack for the length of its wait. A
// waker sets the event while holding the condition's lock, and the waiter takes that
// lock once more before it returns, so the record never dies under a waker.
struct VWaitCondition::Waiter
{
    VPlatformEvent event;
    Waiter* next = nullptr;
    bool queued = false;
};

void VWaitCondition::Append(Waiter* waiter)
{
    waiter->next = nullptr;
    waiter->queued = true;
    if (m_last)
        m_last->next = waiter;
    else
        m_first = waiter;
    m_last = waiter;
}

void VWaitCondition::Unlink(Waiter* waiter)
{
    Waiter* previous = nullptr;
    for (Waiter* w = m_first; w; previous = w, w = w->next)
    {
        if (w != waiter)
            continue;
        if (previous)
            previous->next = w->next;
        else
            m_first = w->next;
        if (m_last == w)
            m_last = previous;
        w->next = nullptr;
        w->queued = false;
        return;
    }
}

bool VWaitCondition::Wait(VMutex* mutex, uint32_t timeoutMs)
{
    if (!mutex || !mutex->IsHeldForWait())
        return false;
    Waiter waiter;
    {
        // Queued before the mutex is given away, so a wake sent by whoever takes the
        // mutex next cannot be missed.
        VLockGuard guard(m_lock);
        Append(&waiter);
    }
    const uint32_t held = mutex->UnlockCompletely();
    bool woken = waiter.event.Wait(timeoutMs);
    {
        VLockGuard guard(m_lock);
        // A waker that took the record out of the queue after the time-out has sent
        // its wake to this waiter; it counts as woken.
        if (!woken && waiter.queued)
            Unlink(&waiter);
        else
            woken = true;
    }
    mutex->Relock(held);
    return woken;
}

void VWaitCondition::WakeOne()
{
    VLockGuard guard(m_lock);
    if (Waiter* w = m_first)
    {
        Unlink(w);
        w->event.Set();
    }
}

void VWaitCondition::WakeAll()
{
    VLockGuard guard(m_lock);
    while (Waiter* w = m_first)
    {
        Unlink(w);
        w->event.Set();
    }
}
