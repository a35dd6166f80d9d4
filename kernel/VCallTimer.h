#pragma once

#include <cstdint>

#include "platform/VPlatformClock.h"

class VStatBag;

// Timing of single calls for a remote profiler. The code being timed (renderer, fonts,
// script machine, player) lives below the profiler, so it sees the statistics it writes
// to only through this interface; the profiler's per-movie statistics implement it.
// Without statistics a timer does nothing: it reads no clock and touches no state.
class VCallStats
{
public:
    // Kind of the functions named by the profiler's table of native functions.
    static constexpr uint32_t kNativeKind = 1;

    // Whether a timer with this minimum profile level runs now.
    virtual bool IsTimerActive(int32_t minimumLevel) = 0;
    // A call of (kind, id) started at `start` microseconds.
    virtual void PushCall(uint32_t kind, uint32_t id, uint64_t start) = 0;
    // The innermost call ended after `elapsed` microseconds.
    virtual void PopCall(uint32_t kind, uint32_t id, uint64_t elapsed) = 0;
    // Adds the collected time per category into the bag; `clear` starts the totals over.
    virtual void CollectStats(VStatBag* bag, bool clear) = 0;
    // What a timer does at its start, in one call: when a timer with this minimum level
    // runs now, reads the clock (ReadClock) into `start`, pushes the call and answers
    // true.
    virtual bool StartCall(uint32_t kind, uint32_t id, int32_t minimumLevel, uint64_t (*clock)(), uint64_t* start);
    // What a timer does at its end, in one call: reads the clock and pops the call with
    // the time since `start`.
    virtual void EndCall(uint32_t kind, uint32_t id, uint64_t start, uint64_t (*clock)());

    // The time timers read: the replacement clock when one is given (tests), else the
    // platform's microsecond clock, read in place.
    static uint64_t ReadClock(uint64_t (*clock)()) { return clock ? clock() : VPlatformClock::Microseconds(); }
    // The time from `start` to `now`. A thread moved to another processor may read a
    // clock a hair behind the start; that call took no time rather than most of 2^64
    // microseconds.
    static uint64_t Elapsed(uint64_t start, uint64_t now) { return now > start ? now - start : 0; }

protected:
    ~VCallStats() = default;
};

// The ids of the native functions that callers time (kind VCallStats::kNativeKind);
// the profiler names them.
enum VNativeCallId : uint32_t
{
    kCallMovieDisplay = 0,
    kCallVideoDisplay = 1,
    kCallTexture9GridDisplay = 3,
    kCallCreateBatchPackage = 5,
    kCallMovieAdvance = 6,
    kCallDoActions = 7,
    kCallProcessInput = 8,
    kCallProcessKeyboard = 9,
    kCallProcessMouse = 10,
    kCallGetTopMostEntity = 11,
    kCallAdvanceFrame = 12,
    kCallTessellate = 13,
    kCallGradientFillTexture = 18,
    kCallImageFillTexture = 19,
    kCallFsCommandCallback = 20,
    kCallExternalInterfaceCallback = 21,
    kCallDirectAccess = 22,
    kCallInvoke = 23,
    kCallInvokeArgs = 24,
    kCallInvokeAlias = 25,
    kCallInvokeAliasArgs = 26,
    kCallSetVariable = 27,
    kCallSetVariableArray = 28,
    kCallSetVariableArraySize = 29,
    kCallGetVariable = 30,
    kCallGetVariableArray = 31,
    kCallGetVariableArraySize = 32,
    kCallNativeCount = 63,
};

// The minimum profile level of the ExternalInterface callback's timer; the others run
// at level 0.
constexpr int32_t kCallExternalInterfaceMinimumLevel = 1;

// A stack object that times the call it lives in: construction starts the call,
// destruction ends it.
class VCallTimer
{
public:
    VCallTimer(VCallStats* stats, uint32_t kind, uint32_t id, int32_t minimumLevel = 0)
    {
        if (stats && stats->StartCall(kind, id, minimumLevel, s_clock, &m_start))
        {
            m_stats = stats;
            m_kind = kind;
            m_id = id;
        }
    }
    ~VCallTimer()
    {
        if (m_stats)
            m_stats->EndCall(m_kind, m_id, m_start, s_clock);
    }
    VCallTimer(const VCallTimer&) = delete;
    VCallTimer& operator=(const VCallTimer&) = delete;

    bool IsActive() const { return m_stats != nullptr; }

    // Replaces the microsecond clock timers read (VClock::GetMicroseconds's); a null
    // clock restores that one. For tests that need exact times.
    static void SetClock(uint64_t (*clock)());

private:
    // The replacement clock, or null for the platform's.
    static uint64_t (*s_clock)();

    VCallStats* m_stats = nullptr;
    uint32_t m_kind = 0;
    uint32_t m_id = 0;
    uint64_t m_start = 0;
};
