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

namespace
{
// A reading of the microsecond clock with the raw counter around it, taken again when
// the thread was held up between the two (the machine may be busy).
void ReadTogether(uint64_t* micros, uint64_t* rawNanos)
{
    for (int attempt = 0;; ++attempt)
    {
        const uint64_t before = VPlatformClock::RawTicks();
        *micros = VPlatformClock::Microseconds();
        const uint64_t after = VPlatformClock::RawTicks();
        *rawNanos = before + (after - before) / 2;
        if (after - before < 20000 || attempt == 1000)
            return;
    }
}

uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }
} // namespace

TEST(VPlatformClockTest, MicrosecondsKeepTheMonotonicClockRateAndStartAfterTheirRateIsMeasured)
{
    // The first readings come from the monotonic clock while the rate of the cheaper
    // counter is measured; the stretches below lie before and after that switch.
    for (int stretch = 0; stretch < 3; ++stretch)
    {
        uint64_t us0 = 0, raw0 = 0, us1 = 0, raw1 = 0;
        ReadTogether(&us0, &raw0);
        uint64_t last = us0;
        for (int i = 0; i < 20000; ++i)
        {
            const uint64_t now = VPlatformClock::Microseconds();
            ASSERT_GE(now, last) << "stretch " << stretch;
            last = now;
        }
        VPlatformThread::Sleep(40);
        ReadTogether(&us1, &raw1);
        EXPECT_LE(Distance(us0, raw0 / 1000), 200u) << "stretch " << stretch;
        EXPECT_LE(Distance(us1, raw1 / 1000), 200u) << "stretch " << stretch;
        const uint64_t rawElapsed = (raw1 - raw0) / 1000;
        EXPECT_GE(rawElapsed, 40000u);
        EXPECT_LE(Distance(us1 - us0, rawElapsed), rawElapsed / 1000 + 50) << "stretch " << stretch;
    }
}
