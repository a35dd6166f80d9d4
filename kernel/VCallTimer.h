#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/thread/VBiasedLock.h"
#include "platform/VPlatformClock.h"

class VStatBag;

// What the profiler's server asks of every timer, kept where timers read it in place:
// the profile level (a timer runs when it reaches the timer's minimum) and whether
// calls are kept as a call tree rather than as flat totals.
struct VCallTimerSettings
{
    std::atomic<int32_t> level{0};
    std::atomic<bool> callTree{false};
};

// The totals of one (caller, callee) pair of timed calls.
struct VCallTotal
{
    uint32_t count = 0;
    uint64_t ticks = 0;
};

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

    // The time timers read: the replacement clock when one is given (tests), else the
    // platform's microsecond clock, read in place.
    static uint64_t ReadClock(uint64_t (*clock)()) { return clock ? clock() : VPlatformClock::Microseconds(); }
    // The time from `start` to `now`. A thread moved to another processor may read a
    // clock a hair behind the start; that call took no time rather than most of 2^64
    // microseconds.
    static uint64_t Elapsed(uint64_t start, uint64_t now) { return now > start ? now - start : 0; }

    // The settings of the profiler's current server (null: none, level 0 and flat
    // totals). The server stays alive while it is current, and drops its settings
    // (only where they are still the current ones) when it stops being current.
    static void SetTimerSettings(const VCallTimerSettings* settings);
    static void DropTimerSettings(const VCallTimerSettings* settings);
    static int32_t ProfileLevel()
    {
        const VCallTimerSettings* settings = s_settings.load(std::memory_order_acquire);
        return settings ? settings->level.load(std::memory_order_relaxed) : 0;
    }
    static bool IsCallTreeKept()
    {
        const VCallTimerSettings* settings = s_settings.load(std::memory_order_acquire);
        return settings && settings->callTree.load(std::memory_order_relaxed);
    }

    // Whether (kind, id) is a host's direct call into the movie: made while nothing else
    // runs, the profiler files it under the direct-access wrapper.
    static constexpr bool IsHostCall(uint32_t kind, uint32_t id)
    {
        return kind == kNativeKind && id >= 23 && id <= 60;
    }

protected:
    ~VCallStats() = default;

    // What a timer does itself, without a call into the statistics, for the call a host
    // makes again and again: a host call that starts while nothing else is under way,
    // and its end, with flat totals kept, when the statistics have found the call's two
    // totals before (wrapper -> call and 0 -> wrapper). Statistics that keep their
    // state here set `lock`; without it every call goes through PushCall and PopCall.
    // Everything here belongs to the statistics and is read and written under the lock.
    struct Lane
    {
        VBiasedLock* lock = nullptr;
        // The calls under way on the statistics' own stack.
        uint32_t depth = 0;
        // The call sequence counter.
        uint32_t sequence = 0;
        // A host call the timer started while nothing was under way, not yet on the
        // stack: it stands below everything, carries its wrapper and has no record.
        // The statistics move it onto their stack before anything else touches it.
        bool open = false;
        uint32_t openSequence = 0;
        uint64_t openKey = 0;
        uint64_t openStart = 0;
        // The totals the last wrapped call added to, for the function `totalsKey`.
        // Entries move when the statistics' table grows: they forget these first.
        uint64_t totalsKey = 0;
        VCallTotal* callTotal = nullptr;
        VCallTotal* wrapperTotal = nullptr;

        // Adds a wrapped call of `key` to the two totals found for it before; false when
        // the totals found are another function's (or none).
        bool AddToKnownTotals(uint64_t key, uint64_t elapsed)
        {
            if (!callTotal || totalsKey != key)
                return false;
            ++callTotal->count;
            callTotal->ticks += elapsed;
            ++wrapperTotal->count;
            wrapperTotal->ticks += elapsed;
            return true;
        }
    };
    Lane m_lane;

private:
    friend class VCallTimer;

    // The lane's start of a host call at `now`; false when the statistics must push it.
    bool StartInLane(uint64_t key, uint64_t now)
    {
        std::atomic<const void*>* hold = m_lane.lock->TryQuickHold();
        if (!hold)
            return false;
        const bool free = m_lane.depth == 0 && !m_lane.open;
        if (free)
        {
            m_lane.sequence += 2;
            m_lane.open = true;
            m_lane.openSequence = m_lane.sequence;
            m_lane.openKey = key;
            m_lane.openStart = now;
        }
        VBiasedLock::EndQuickHold(hold);
        return free;
    }
    // The lane's end of the call of `key` after `elapsed`; false when the statistics
    // must pop it.
    bool EndInLane(uint64_t key, uint64_t elapsed)
    {
        if (IsCallTreeKept())
            return false;
        std::atomic<const void*>* hold = m_lane.lock->TryQuickHold();
        if (!hold)
            return false;
        const bool counted = m_lane.open && m_lane.AddToKnownTotals(key, elapsed);
        if (counted)
            m_lane.open = false;
        VBiasedLock::EndQuickHold(hold);
        return counted;
    }

    static std::atomic<const VCallTimerSettings*> s_settings;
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
        // Most hosts run without a profiler: the untimed path is laid out first.
        if (__builtin_expect(stats != nullptr, 0))
            Start(stats, kind, id, minimumLevel);
    }
    ~VCallTimer()
    {
        if (__builtin_expect(m_stats != nullptr, 0))
            End();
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

    // The timer's start and end, in place in the timed function: the common path reads
    // the clock and counts a call in the lane without a call of its own (two calls per
    // timed call cost as much as the rest of it); a replacement clock, the clock before
    // its rate is known and statistics without a lane are kept apart.
    __attribute__((always_inline)) inline void Start(VCallStats* stats, uint32_t kind, uint32_t id,
                                                     int32_t minimumLevel);
    __attribute__((always_inline)) inline void End();
    __attribute__((noinline)) void StartReadingClock(VCallStats* stats, uint32_t kind, uint32_t id);
    __attribute__((noinline)) void EndReadingClock();
    __attribute__((noinline)) void StartWithoutLane(VCallStats* stats, uint32_t kind, uint32_t id,
                                                    int32_t minimumLevel);
    __attribute__((always_inline)) inline void StartAt(VCallStats* stats, uint32_t kind, uint32_t id,
                                                       uint64_t now);
    __attribute__((always_inline)) inline void EndAfter(uint64_t elapsed);
    uint64_t Key() const { return uint64_t(m_kind) << 32 | m_id; }

    VCallStats* m_stats = nullptr;
    uint32_t m_kind = 0;
    uint32_t m_id = 0;
    uint64_t m_start = 0;
};

// Where the statistics keep a lane, a host call they have counted before starts and
// ends there; everything else is theirs to push and pop.
inline void VCallTimer::StartAt(VCallStats* stats, uint32_t kind, uint32_t id, uint64_t now)
{
    m_stats = stats;
    m_kind = kind;
    m_id = id;
    m_start = now;
    if (__builtin_expect(VCallStats::IsHostCall(kind, id) && stats->StartInLane(Key(), now), 1))
        return;
    stats->PushCall(kind, id, now);
}

inline void VCallTimer::EndAfter(uint64_t elapsed)
{
    if (__builtin_expect(VCallStats::IsHostCall(m_kind, m_id) && m_stats->EndInLane(Key(), elapsed), 1))
        return;
    m_stats->PopCall(m_kind, m_id, elapsed);
}

inline void VCallTimer::Start(VCallStats* stats, uint32_t kind, uint32_t id, int32_t minimumLevel)
{
    if (__builtin_expect(!stats->m_lane.lock, 0))
        return StartWithoutLane(stats, kind, id, minimumLevel);
    if (VCallStats::ProfileLevel() < minimumLevel)
        return;
    uint64_t now;
    if (__builtin_expect(s_clock != nullptr || !VPlatformClock::CounterMicroseconds(&now), 0))
        return StartReadingClock(stats, kind, id);
    StartAt(stats, kind, id, now);
}

inline void VCallTimer::End()
{
    uint64_t now;
    if (__builtin_expect(s_clock != nullptr || !VPlatformClock::CounterMicroseconds(&now), 0))
        return EndReadingClock();
    if (__builtin_expect(!m_stats->m_lane.lock, 0))
        return m_stats->PopCall(m_kind, m_id, VCallStats::Elapsed(m_start, now));
    EndAfter(VCallStats::Elapsed(m_start, now));
}

