#pragma once

#include <cstdint>

#include "script/vm/VASScriptRoot.h"

class QvxMovieTimers;

// A script interval timer (setInterval, setTimeout) as the movie root drives it: the
// built-in timer classes implement it. The root gives each registered timer its id, calls
// Invoke once per Advance when it is due (the root has then started a run of scripts for
// it, inside the frame's script budget), and destroys it once it went inactive.
// Times are milliseconds of the root's timer clock, which follows the time the host
// reports to Advance, not the wall clock.
// The root reads a timer's next time and active state when it registers the timer and
// after each Invoke, and deactivates timers itself: a timer changes them only inside its
// Invoke (or, for the next time, before it is registered).
class QvxIntervalTimer
{
public:
    // Runs the timer's function when the root's clock reached its next time: `root` is the
    // movie's script root and `timers` the same root's timer service.
    virtual void Invoke(VASScriptRoot* root, QvxMovieTimers* timers, float frameTime) = 0;
    // The clock time of the next call.
    virtual uint64_t GetNextFireTime() const = 0;
    virtual bool IsActive() const = 0;
    virtual void Deactivate() = 0;
    // Frees the timer from the heap it was made in.
    virtual void Destroy() = 0;

    uint32_t GetId() const { return m_id; }
    void SetId(uint32_t id) { m_id = id; }

protected:
    virtual ~QvxIntervalTimer() = default;

private:
    uint32_t m_id = 0;
};

// The movie root as the keeper of interval timers and of the clock they follow. The clock
// is read on every timer call, so it lives here, read without a virtual call.
class QvxMovieTimers
{
public:
    // The timers of the movie a script runs in; null when its root is no movie root.
    static QvxMovieTimers* Of(VASScriptRoot* root) { return dynamic_cast<QvxMovieTimers*>(root); }

    // Milliseconds of reported time (the clock the interval timers follow).
    uint64_t GetTimerClock() const { return m_timerClock; }

    // Gives the timer the next id (ids start at 1 and are never reused) and keeps it; the
    // root destroys it. 0 when it could not be kept (the timer is destroyed).
    virtual uint32_t RegisterIntervalTimer(QvxIntervalTimer* timer) = 0;
    // Deactivates the first timer with the id; the next Advance removes it.
    virtual void CancelIntervalTimer(uint32_t id) = 0;

protected:
    ~QvxMovieTimers() = default;

    uint64_t m_timerClock = 0;
};
