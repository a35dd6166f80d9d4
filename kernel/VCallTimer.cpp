/*
 * Holds the replacement clock and the profiler settings that all timers share, along with the
 * out-of-line paths for the inline Start and End: a replacement clock is set, the platform counter
 * gives no time, or the statistics keep no lane.
 */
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

void VCallTimer::StartReadingClock(VCallStats* stats, uint32_t kind, uint32_t id)
{
    StartAt(stats, kind, id, VCallStats::ReadClock(s_clock));
}

void VCallTimer::EndReadingClock()
{
    const uint64_t elapsed = VCallStats::Elapsed(m_start, VCallStats::ReadClock(s_clock));
    // Has to be tested before EndAfter, whose lane path would call through the null lock pointer
    // for a host call.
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
