#include "kernel/VCallTimer.h"

uint64_t (*VCallTimer::s_clock)() = nullptr;
std::atomic<const VCallTimerSettings*> VCallStats::s_settings{nullptr};

void VCallTimer::SetClock(uint64_t (*clock)()) { s_clock = clock; }

void VCallStats::SetTimerSettings(const VCallTimerSettings* settings)
{
    s_settings.store(settings, std::memory_order_release);
}

void VCallStats::DropTimerSettings(const VCallTimerSettings* settings)
{
    s_settings.compare_exchange_strong(settings, nullptr, std::memory_order_acq_rel);
}

// Where the statistics keep a lane, a host call they have counted before starts and
// ends there; everything else is theirs to push and pop.
inline __attribute__((always_inline)) void VCallTimer::StartAt(VCallStats* stats, uint32_t kind, uint32_t id,
                                                               uint64_t now)
{
    m_stats = stats;
    m_kind = kind;
    m_id = id;
    m_start = now;
    if (__builtin_expect(VCallStats::IsHostCall(kind, id) && stats->StartInLane(Key(), now), 1))
        return;
    stats->PushCall(kind, id, now);
}

inline __attribute__((always_inline)) void VCallTimer::EndAfter(uint64_t elapsed)
{
    if (__builtin_expect(VCallStats::IsHostCall(m_kind, m_id) && m_stats->EndInLane(Key(), elapsed), 1))
        return;
    m_stats->PopCall(m_kind, m_id, elapsed);
}

void VCallTimer::Start(VCallStats* stats, uint32_t kind, uint32_t id, int32_t minimumLevel)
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

void VCallTimer::StartReadingClock(VCallStats* stats, uint32_t kind, uint32_t id)
{
    StartAt(stats, kind, id, VCallStats::ReadClock(s_clock));
}

void VCallTimer::End()
{
    uint64_t now;
    if (__builtin_expect(s_clock != nullptr || !VPlatformClock::CounterMicroseconds(&now), 0))
        return EndReadingClock();
    if (__builtin_expect(!m_stats->m_lane.lock, 0))
        return m_stats->PopCall(m_kind, m_id, VCallStats::Elapsed(m_start, now));
    EndAfter(VCallStats::Elapsed(m_start, now));
}

void VCallTimer::EndReadingClock()
{
    const uint64_t elapsed = VCallStats::Elapsed(m_start, VCallStats::ReadClock(s_clock));
    if (!m_stats->m_lane.lock)
        return m_stats->PopCall(m_kind, m_id, elapsed);
    EndAfter(elapsed);
}

// Statistics without a lane decide themselves whether the timer runs.
void VCallTimer::StartWithoutLane(VCallStats* stats, uint32_t kind, uint32_t id, int32_t minimumLevel)
{
    if (!stats->IsTimerActive(minimumLevel))
        return;
    m_stats = stats;
    m_kind = kind;
    m_id = id;
    m_start = VCallStats::ReadClock(s_clock);
    stats->PushCall(kind, id, m_start);
}
