#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/thread/VMutex.h"
#include "kernel/thread/VWaitCondition.h"
#include "kernel/thread/VWaitable.h"

// A manual-reset event that can also be pulsed. A signal stays until Reset and
// releases every waiter; a pulse wakes one waiter, and the waiter that sees it consumes
// it (the event reads clear again). A pulse nobody waits for stays until a waiter takes it.
class VEvent : public VWaitable
{
public:
    explicit VEvent(bool initialState = false, bool multiWait = false);
    ~VEvent() override = default;

    void Signal();
    void Pulse();
    void Reset();
    bool IsSignaled() const { return m_state.load(std::memory_order_acquire); }
    // Waits at most `timeoutMs` milliseconds (0: does not wait; kVWaitForever: until set)
    // and answers the state it found, consuming a pulse.
    bool Wait(uint32_t timeoutMs = kVWaitForever);

    bool CanTake() override { return IsSignaled(); }
    VAcquirable* GetAcquirable() override { return &m_acquirable; }

private:
    class Acquirable final : public VAcquirable
    {
    public:
        explicit Acquirable(VEvent& event) : m_event(event) {}
        bool CanTake() override { return m_event.IsSignaled(); }
        bool TryTake() override { return m_event.IsSignaled(); }
        bool CommitTake() override;
        bool CancelTake() override { return true; }

    private:
        VEvent& m_event;
    };

    // Called with the mutex held.
    void ConsumePulse();

    std::atomic<bool> m_state;
    std::atomic<bool> m_pulse{false};
    VMutex m_mutex{true, false};
    VWaitCondition m_condition;
    Acquirable m_acquirable{*this};
};
