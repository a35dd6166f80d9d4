/*
 * Checks the real time, the fixed time that replaces it, and the local offset under different zone
 * rules. The fixed time and the zone outlast a single test, so the fixture saves TZ beforehand,
 * then clears the fixed time and puts the zone back.
 */
#include "platform/VPlatformWallClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
// Keeps the process's TZ as it was.
class VPlatformWallClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // An unset TZ differs from an empty one, so its presence is kept apart from its text;
        // TearDown passes null when there was none.
        m_had = tz != nullptr;
        if (tz)
            m_saved = tz;
    }
    void TearDown() override
    {
        VPlatformWallClock::ClearFixedNow();
        VPlatformWallClock::SetTimeZone(m_had ? m_saved.c_str() : nullptr);
    }

private:
    bool m_had = false;
    std::string m_saved;
};

// 2021-01-15 12:00 and 2021-07-15 12:00 UTC.
constexpr int64_t kWinter = 1610712000000;
constexpr int64_t kSummer = 1626350400000;
}  // namespace

TEST_F(VPlatformWallClockTest, RealClockFollowsTheSystemTimeAndAFixedNowOverridesIt)
{
    const int64_t before = int64_t(std::time(nullptr)) * 1000;
    const int64_t now = VPlatformWallClock::NowMilliseconds();
    EXPECT_GE(now, before);
    // std::time drops the fraction of a second, so `now` may rightly be up to 999 ms ahead; the
    // rest is slack.
    EXPECT_LE(now, before + 2000);
    EXPECT_FALSE(VPlatformWallClock::HasFixedNow());

    // A time before 1970 splits into a negative second and a non-negative remainder.
    VPlatformWallClock::SetFixedNow(-1500);
    int64_t seconds = 0;
    int32_t ms = 0;
    VPlatformWallClock::Now(&seconds, &ms);
    // -1500 ms is -2 s plus 500 ms; division that rounds towards zero would give -1 and -500
    // instead.
    EXPECT_EQ(seconds, -2);
    EXPECT_EQ(ms, 500);
    EXPECT_EQ(VPlatformWallClock::NowMilliseconds(), -1500);
    VPlatformWallClock::ClearFixedNow();
    EXPECT_GE(VPlatformWallClock::NowMilliseconds(), now);
}

TEST_F(VPlatformWallClockTest, OffsetFollowsTheZoneRulesOfTheInstantInWholeMinutesPositiveEast)
{
    // TZ text counts hours west of UTC as positive, the reverse of the offsets here: "-5:45"
    // expects 345 minutes and "3:30" expects -210.
    const struct
    {
        const char* tz;
        int64_t at;
        int32_t minutes;
    } rows[] = {
        {"UTC0", kSummer, 0},
        {"<+0545>-5:45", kWinter, 345},
        {"<-0330>3:30", kSummer, -210},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kWinter, 60},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSummer, 120},
        {"<-01>1", -1, -60},
        // Offsets with seconds count to the nearest minute.
        {"<+0012>-0:12:40", kWinter, 13},
        {"<-0012>0:12:20", kWinter, -12},
    };
    for (const auto& row : rows)
    {
        VPlatformWallClock::SetTimeZone(row.tz);
        EXPECT_EQ(VPlatformWallClock::LocalOffsetAt(row.at), row.minutes * 60000) << row.tz << " at " << row.at;
    }
    // The offset of now is the one of the fixed time.
    VPlatformWallClock::SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The zone stays the same while only the fixed instant moves, so the change from 120 to 60
    // minutes comes from its daylight saving rule.
    VPlatformWallClock::SetFixedNow(kSummer);
    EXPECT_EQ(VPlatformWallClock::LocalOffsetNow(), 120 * 60000);
    VPlatformWallClock::SetFixedNow(kWinter);
    EXPECT_EQ(VPlatformWallClock::LocalOffsetNow(), 60 * 60000);
}
