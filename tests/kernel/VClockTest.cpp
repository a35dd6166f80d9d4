/*
 * Checks that the microsecond clock never runs backwards and keeps pace with the coarser tick
 * clock, and that tick conversion holds over the full 64-bit range. The conversion test uses fixed
 * inputs, so it doesn't depend on the machine's clock.
 */
#include "kernel/VClock.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(VClockTest, TickMicrosecondsAreWholeMilliseconds)
{
    for (int n = 0; n < 50; ++n)
        EXPECT_EQ(VClock::GetTickMicroseconds() % 1000, 0u);
}

TEST(VClockTest, MicrosecondsNeverRunBackwardsAndFollowTheTickClock)
{
    const uint64_t tick0 = VClock::GetTickMicroseconds();
    const uint64_t us0 = VClock::GetMicroseconds();
    uint64_t last = us0;
    for (int n = 0; n < 100000; ++n)
    {
        const uint64_t now = VClock::GetMicroseconds();
        ASSERT_GE(now, last);
        last = now;
    }
    const uint64_t tickElapsed = VClock::GetTickMicroseconds() - tick0;
    const uint64_t usElapsed = VClock::GetMicroseconds() - us0;
    // Subtracts the smaller from the larger, as an unsigned difference would wrap.
    // Whole-millisecond ticks alone can put the spans almost 1000 apart.
    EXPECT_LE(usElapsed > tickElapsed ? usElapsed - tickElapsed : tickElapsed - usElapsed, 2000u);
}

TEST(VClockTest, LargeTickCountsDoNotOverflowIntoSmallTimes)
{
    // A nanosecond counter passes 2^64 / 10^6 after about five hours of uptime.
    const struct
    {
        uint64_t ticks;
        uint64_t frequency;
        uint64_t microseconds;
    } rows[] = {
        {0, 1000000000u, 0},
        {999, 1000000000u, 0},
        {1000, 1000000000u, 1},
        {18446744073710ull, 1000000000u, 18446744073ull},  // just past the old wrap
        {UINT64_MAX, 1000000000u, UINT64_MAX / 1000},
        {UINT64_MAX, 10000000u, UINT64_MAX / 10},
        {3579545ull * 86400 * 400 + 3579544, 3579545u, 86400ull * 400 * 1000000 + 999999},
        {7, 3u, 2333333},
        {123, 0, 0},
    };
    // Fractions are cut off: 7 ticks at 3 per second give 2333333. A frequency of 0 yields 0.
    for (const auto& row : rows)
        EXPECT_EQ(VClock::TicksToMicroseconds(row.ticks, row.frequency), row.microseconds) << row.ticks;

    // Monotonic across the old wrap point.
    uint64_t last = 0;
    // Steps of 7 ns often land in the same microsecond, so equal neighbours are allowed.
    for (uint64_t ticks = 18446744073000ull; ticks < 18446744075000ull; ticks += 7)
    {
        const uint64_t us = VClock::TicksToMicroseconds(ticks, 1000000000u);
        ASSERT_GE(us, last);
        last = us;
    }
}
