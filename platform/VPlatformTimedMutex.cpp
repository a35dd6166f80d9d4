/*
 * Builds a lock with time-outs from a pthread mutex, a condition variable and a count. The pthread
 * mutex guards m_owner and m_count and is held only briefly; a long wait happens on the condition,
 * which releases it meanwhile. The lock is free exactly while m_count is 0: Lock waits for that,
 * and Unlock signals when it gets there. The object must outlive every thread still waiting on it.
 */
#include "platform/VPlatformTimedMutex.h"

#include <pthread.h>

#include <new>

#include "platform/VPlatformDeadline.h"
#include "platform/VPlatformThread.h"

namespace
{
// Lives inside m_storage, so the header needs no pthread types.
struct State
{
    pthread_mutex_t mutex;
    pthread_cond_t freed;
};
}
static_assert(sizeof(State) <= 128, "the mutex state does not fit the opaque storage");

static State* AsState(unsigned char* p) { return reinterpret_cast<State*>(p); }

VPlatformTimedMutex::VPlatformTimedMutex(bool recursive) : m_recursive(recursive)
{
    State* s = new (m_storage) State;
    pthread_mutex_init(&s->mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Timed waits are measured on the monotonic clock, so a change of the system time neither
    // stretches nor cuts them.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&s->freed, &attr);
    pthread_condattr_destroy(&attr);
}

VPlatformTimedMutex::~VPlatformTimedMutex()
{
    State* s = AsState(m_storage);
    pthread_cond_destroy(&s->freed);
    pthread_mutex_destroy(&s->mutex);
}

bool VPlatformTimedMutex::Lock(uint32_t timeoutMs)
{
    State* s = AsState(m_storage);
    // The plain kind has no owner and stores 0 in its place.
    const uint64_t self = m_recursive ? VPlatformThread::CurrentId() : 0;
    pthread_mutex_lock(&s->mutex);
    // Must come before the wait: an owner taking the lock again would otherwise wait for itself.
    if (m_recursive && m_count != 0 && m_owner == self)
    {
        ++m_count;
        pthread_mutex_unlock(&s->mutex);
        return true;
    }
    if (m_count != 0 && timeoutMs != 0)
    {
        if (timeoutMs == kVWaitForever)
        {
            // Checked again after each wake-up, since a wait can end without a signal, or another
            // thread can take the lock first.
            while (m_count != 0)
                pthread_cond_wait(&s->freed, &s->mutex);
        }
        else
        {
            // One fixed deadline for the whole loop, so early wake-ups do not lengthen the total
            // wait.
            const timespec deadline = VPlatformDeadline::After(timeoutMs);
            while (m_count != 0)
            {
                // Gives up only if the lock is still held; one freed just as the time ran out is
                // still taken below.
                if (pthread_cond_timedwait(&s->freed, &s->mutex, &deadline) != 0 && m_count != 0)
                    break;
            }
        }
    }
    const bool taken = m_count == 0;
    if (taken)
    {
        m_count = 1;
        m_owner = self;
    }
    pthread_mutex_unlock(&s->mutex);
    return taken;
}

bool VPlatformTimedMutex::Unlock(uint32_t* remaining)
{
    State* s = AsState(m_storage);
    const uint64_t self = m_recursive ? VPlatformThread::CurrentId() : 0;
    pthread_mutex_lock(&s->mutex);
    bool allowed = m_count != 0 && (!m_recursive || m_owner == self);
    // The count goes down only when the caller is allowed. An owner at depth 2 goes to 1 and wakes
    // nobody; the next call reaches 0 and frees the lock.
    if (allowed && --m_count == 0)
    {
        m_owner = 0;
        // One waiter is enough, as only one can take the lock.
        pthread_cond_signal(&s->freed);
    }
    // Copied under the mutex, because another thread may take the lock as soon as it is released.
    const uint32_t left = m_count;
    pthread_mutex_unlock(&s->mutex);
    if (remaining)
        *remaining = left;
    return allowed;
}

uint32_t VPlatformTimedMutex::Count()
{
    State* s = AsState(m_storage);
    pthread_mutex_lock(&s->mutex);
    uint32_t count = m_count;
    pthread_mutex_unlock(&s->mutex);
    return count;
}

bool VPlatformTimedMutex::IsHeldByCurrentThread()
{
    if (!m_recursive)
        return false;
    const uint64_t self = VPlatformThread::CurrentId();
    State* s = AsState(m_storage);
    pthread_mutex_lock(&s->mutex);
    bool held = m_count != 0 && m_owner == self;
    pthread_mutex_unlock(&s->mutex);
    return held;
}
