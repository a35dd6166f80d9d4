/*
 * Keeps the visible state and a pulse mark in two flags that change under the mutex. Signal and
 * Pulse wake the condition there and tell listeners after unlocking; a waiter reads the state,
 * then clears it if the mark is set.
 */
#include "kernel/thread/VEvent.h"

VEvent::VEvent(bool initialState, bool multiWait) : VWaitable(multiWait), m_state(initialState) {}

void VEvent::Signal()
{
    m_mutex.Lock();
    // A pending pulse would let the next waiter clear the signal.
    m_pulse.store(false, std::memory_order_relaxed);
    m_state.store(true, std::memory_order_release);
    m_condition.WakeAll();
    m_mutex.Unlock();
    NotifyStateListeners();
}

void VEvent::Pulse()
{
    m_mutex.Lock();
    m_pulse.store(true, std::memory_order_relaxed);
    m_state.store(true, std::memory_order_release);
    m_condition.WakeOne();
    m_mutex.Unlock();
    NotifyStateListeners();
}

void VEvent::Reset()
{
    m_mutex.Lock();
    m_state.store(false, std::memory_order_release);
    m_pulse.store(false, std::memory_order_relaxed);
    m_mutex.Unlock();
}

void VEvent::ConsumePulse()
{
    if (m_pulse.load(std::memory_order_relaxed))
    {
        m_pulse.store(false, std::memory_order_relaxed);
        m_state.store(false, std::memory_order_release);
    }
}

bool VEvent::Wait(uint32_t timeoutMs)
{
    m_mutex.Lock();
    if (timeoutMs == kVWaitForever)
    {
        // Loops because another waiter may consume the pulse before this one has the mutex back.
        while (!IsSignaled())
            m_condition.Wait(&m_mutex, kVWaitForever);
    }
    else if (timeoutMs != 0 && !IsSignaled())
    {
        m_condition.Wait(&m_mutex, timeoutMs);
    }
    // Read first, since consuming a pulse clears the state.
    const bool state = IsSignaled();
    ConsumePulse();
    m_mutex.Unlock();
    return state;
}

bool VEvent::Acquirable::CommitTake()
{
    m_event.m_mutex.Lock();
    // TryTake only looks at the state, so the pulse is used up here.
    m_event.ConsumePulse();
    m_event.m_mutex.Unlock();
    return true;
}
