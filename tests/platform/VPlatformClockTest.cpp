#include "platform/VPlatformClock.h"

#include <gtest/gtest.h>

#include "platform/VPlatformThread.h"

TEST(VPlatformClockTest, CountersNeverRunBackwardsAndAgreeOnElapsedTime)
{
    ASSERT_EQ(VPlatformClock::RawFrequency(), 1000000000u);
    const uint64_t ms0 = VPlatformClock::Milliseconds();
    const uint64_t raw0 = VPlatformClock::RawTicks();
    uint64_t lastRaw = raw0;
    for (int i = 0; i < 1000; ++i)
    {
        const uint64_t raw = VPlatformClock::RawTicks();
        ASSERT_GE(raw, lastRaw);
        lastRaw = raw;
    }
    VPlatformThread::Sleep(20);
    const uint64_t msElapsed = VPlatformClock::Milliseconds() - ms0;
    const uint64_t rawElapsedMs = (VPlatformClock::RawTicks() - raw0) / 1000000u;
    EXPECT_GE(msElapsed, 20u);
    EXPECT_GE(rawElapsedMs, 20u);
    EXPECT_LE(msElapsed > rawElapsedMs ? msElapsed - rawElapsedMs : rawElapsedMs - msElapsed, 2u);
}
