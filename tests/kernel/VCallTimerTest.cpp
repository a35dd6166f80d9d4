#include "kernel/VCallTimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernel/VClock.h"

// A timer's start and end on call statistics that keep only the interface's own
// behaviour: what the timer reads, what it pushes and what it pops.

namespace
{
uint64_t g_now = 0;
uint64_t FakeClock() { return g_now; }

// Statistics that keep every push's start and every pop's elapsed time.
class KeepingCallStats : public VCallStats
{
public:
    bool IsTimerActive(int32_t minimumLevel) override { return minimumLevel <= 0; }
    void PushCall(uint32_t, uint32_t, uint64_t start) override { starts.push_back(start); }
    void PopCall(uint32_t, uint32_t, uint64_t elapsed) override { ends.push_back(elapsed); }
    void CollectStats(VStatBag*, bool) override {}

    std::vector<uint64_t> starts;
    std::vector<uint64_t> ends;
};

class VCallTimerTest : public ::testing::Test
{
protected:
    void TearDown() override { VCallTimer::SetClock(nullptr); }
};
} // namespace

TEST_F(VCallTimerTest, EndPopsTheTimeSinceTheStartAndNothingWhenTheClockFellBehind)
{
    // A thread moved to another processor may read a clock behind its start: that call
    // took no time, not most of 2^64 microseconds.
    const struct
    {
        uint64_t start;
        uint64_t end;
        uint64_t elapsed;
    } rows[] = {
        {1000, 1030, 30},
        {1000, 1000, 0},
        {1000, 999, 0},
        {0, UINT64_MAX, UINT64_MAX},
        {UINT64_MAX, 0, 0},
    };
    VCallTimer::SetClock(&FakeClock);
    for (const auto& row : rows)
    {
        KeepingCallStats stats;
        g_now = row.start;
        {
            VCallTimer timer(&stats, VCallStats::kNativeKind, kCallMovieAdvance);
            EXPECT_TRUE(timer.IsActive());
            g_now = row.end;
        }
        ASSERT_EQ(stats.starts.size(), 1u);
        ASSERT_EQ(stats.ends.size(), 1u);
        EXPECT_EQ(stats.starts[0], row.start);
        EXPECT_EQ(stats.ends[0], row.elapsed) << row.start << " to " << row.end;
    }

    // A timer below its level neither pushes nor pops.
    KeepingCallStats stats;
    {
        VCallTimer timer(&stats, VCallStats::kNativeKind, kCallExternalInterfaceCallback,
                         kCallExternalInterfaceMinimumLevel);
        EXPECT_FALSE(timer.IsActive());
    }
    EXPECT_TRUE(stats.starts.empty());
    EXPECT_TRUE(stats.ends.empty());
}

TEST_F(VCallTimerTest, WithoutAReplacementClockTimersReadTheMicrosecondClock)
{
    // Once replaced and restored, timers read the system's microsecond clock again: the
    // start lies between readings taken around the timer, and a call that lasts two
    // milliseconds by that clock lasts at least as long by the timer.
    VCallTimer::SetClock(&FakeClock);
    VCallTimer::SetClock(nullptr);
    KeepingCallStats stats;
    const uint64_t before = VClock::GetMicroseconds();
    uint64_t inside = 0;
    {
        VCallTimer timer(&stats, VCallStats::kNativeKind, kCallMovieAdvance);
        inside = VClock::GetMicroseconds();
        while (VClock::GetMicroseconds() - inside < 2000)
        {
        }
    }
    const uint64_t after = VClock::GetMicroseconds();
    ASSERT_EQ(stats.starts.size(), 1u);
    ASSERT_EQ(stats.ends.size(), 1u);
    EXPECT_GE(stats.starts[0], before);
    EXPECT_LE(stats.starts[0], inside);
    EXPECT_GE(stats.ends[0], 2000u);
    EXPECT_LE(stats.ends[0], after - before);
}
