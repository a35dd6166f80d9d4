/*
 * Builds a manual-reset event from a mutex and a condition variable kept in opaque storage. The
 * mutex guards m_set: Set changes it and wakes all waiters, Reset clears it, and Wait sleeps until
 * it is set or the time-out passes.
 */
#include "platform/VPlatformEvent.h"

#include <pthread.h>

#include <new>

#include "platform/VPlatformDeadline.h"

namespace
{
struct State
{
    pthread_mutex_t mutex;
    pthread_cond_t changed;
};
}
static_assert(sizeof(State) <= 128, "the event state does not fit the opaque storage");

static State* AsState(unsigned char* p) { return reinterpret_cast<State*>(p); }

VPlatformEvent::VPlatformEvent(bool initiallySet) : m_set(initiallySet)
{
    State* s = new (m_storage) State;
    pthread_mutex_init(&s->mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // The clock must be the one VPlatformDeadline::After reads; a condition variable otherwise
    // measures deadlines against the wall clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&s->changed, &attr);
    pthread_condattr_destroy(&attr);
}

VPlatformEvent::~VPlatformEvent()
{
    State* s = AsState(m_storage);
    pthread_cond_destroy(&s->changed);
    pthread_mutex_destroy(&s->mutex);
}

void VPlatformEvent::Set()
{
    State* s = AsState(m_storage);
    pthread_mutex_lock(&s->mutex);
    m_set = true;
    pthread_cond_broadcast(&s->changed);
    pthread_mutex_unlock(&s->mutex);
}

void VPlatformEvent::Reset()
{
    State* s = AsState(m_storage);
    pthread_mutex_lock(&s->mutex);
    m_set = false;
    pthread_mutex_unlock(&s->mutex);
}

bool VPlatformEvent::IsSet()
{
    State* s = AsState(m_storage);
    pthread_mutex_lock(&s->mutex);
    bool set = m_set;
    pthread_mutex_unlock(&s->mutex);
    return set;
}

bool VPlatformEvent::Wait(uint32_t timeoutMs)
{
    State* s = AsState(m_storage);
    pthread_mutex_lock(&s->mutex);
    if (!m_set && timeoutMs != 0)
    {
        if (timeoutMs == kVWaitForever)
        {
            while (!m_set)
                pthread_cond_wait(&s->changed, &s->mutex);
        }
        else
        {
            const timespec deadline = VPlatformDeadline::After(timeoutMs);
            // A wake-up without a Set loops back to the same absolute deadline, so it does not
            // lengthen the time-out.
            while (!m_set)
            {
                if (pthread_cond_timedwait(&s->changed, &s->mutex, &deadline) != 0)
                    break;
            }
        }
    }
    // Read again under the lock, so an event set just as the time-out expires still counts as set.
    bool set = m_set;
    pthread_mutex_unlock(&s->mutex);
    return set;
}
