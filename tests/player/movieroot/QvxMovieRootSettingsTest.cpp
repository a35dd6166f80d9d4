/*
 * Checks the settings and limits of a movie root that has no level and no movie: its defaults, the
 * range its setters keep, pausing, interval timers and the script time limit. The root comes from
 * ScriptCharacterTest. Timers are handed to the root, which destroys them, and each one notes its
 * destruction in a vector of the test, so that vector must outlive them. The pause and time limit
 * tests busy-wait on the platform clock, because real time has to pass for them.
 */
#include "player/movieroot/QvxMovieRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "loader/movie/QvxMovieDefinition.h"
#include "platform/VPlatformClock.h"
#include "tests/player/ScriptCharacterFixture.h"

namespace
{
// A timer that counts its calls, fires every `period` ms of the root's clock and goes
// inactive after `shots` calls (0: never).
class CountingTimer : public QvxIntervalTimer
{
public:
    // The list is borrowed and is written to when the timer is destroyed.
    CountingTimer(std::vector<CountingTimer*>* destroyed, uint64_t period, int shots)
        : m_destroyed(destroyed), m_period(period), m_shots(shots)
    {
    }

    void Invoke(VASScriptRoot*, QvxMovieTimers* root, float) override
    {
        // m_next starts at 0, so the first call counts at once. With a period of 10 at clock 0 the
        // next is due at 10, and a call at 5 is ignored.
        if (root->GetTimerClock() < m_next)
            return;
        ++calls;
        // Counted from the present clock, not from the missed due time: a call at 13 sets 23, not
        // 20.
        m_next = root->GetTimerClock() + m_period;
        if (m_shots && calls >= m_shots)
            m_active = false;
    }
    uint64_t GetNextFireTime() const override { return m_next; }
    bool IsActive() const override { return m_active; }
    void Deactivate() override { m_active = false; }
    void Destroy() override
    {
        // Noted before the delete. The stored pointer dangles afterwards, so the list may be
        // counted but its entries not used.
        m_destroyed->push_back(this);
        delete this;
    }

    int calls = 0;

private:
    std::vector<CountingTimer*>* m_destroyed;
    uint64_t m_period;
    int m_shots;
    uint64_t m_next = 0;
    bool m_active = true;
};
} // namespace

TEST_F(ScriptCharacterTest, RootWithoutLevelsAnswersTheNeutralValues)
{
    EXPECT_EQ(root->GetBackgroundColor(), 0xFF000000u);
    EXPECT_EQ(root->GetMouseCount(), 1u);
    EXPECT_EQ(root->GetControllerCount(), 1u);
    EXPECT_EQ(root->GetFrameTime(), 1.0f / 12.0f);
    EXPECT_EQ(root->GetViewport().width, 1);
    EXPECT_EQ(root->GetViewport().scale, 1.0f);
    EXPECT_EQ(root->GetLevelCount(), 0u);
    EXPECT_EQ(root->GetPlayState(), 1u) << "stopped without level 0";
    EXPECT_EQ(root->GetCurrentFrame(), 0u);
    EXPECT_FALSE(root->GetVisible());
    EXPECT_FALSE(root->HasLooped());
    EXPECT_FALSE(root->GotoLabeledFrame("a", 0));
    // Not empty at first, so the failed call is seen to clear it.
    VString directory("x");
    EXPECT_FALSE(root->GetBaseDirectory(&directory));
    EXPECT_EQ(directory.GetSize(), 0u);
    EXPECT_FALSE(root->UnloadLevel(0));
    EXPECT_EQ(root->FindLevelSprite(0), nullptr);
    EXPECT_EQ(root->Advance(1.0f, 0), 0.0f) << "no level and no movie: nothing to wait for";
    EXPECT_EQ(root->GetScriptTimeLimit(), 15.0f);
    EXPECT_EQ(root->GetScriptStopFrames(), 3u);
    EXPECT_FALSE(root->AreScriptsHalted());
    EXPECT_EQ(root->GetMemoryCeiling(), size_t(1) << 30);
    EXPECT_EQ(root->GetErrorsLoggedPerFrame(), 1000u);
}

TEST_F(ScriptCharacterTest, BackgroundAlphaIsTruncatedToAByteWithinRange)
{
    struct Row
    {
        // The alpha is held to 0..1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and
        // so 127, 0.999 gives 254.745 and so 254. NaN counts as 0.
        float alpha;
        uint32_t byte;
    } rows[] = {{0.5f, 127}, {1.0f, 255}, {2.0f, 255}, {0.999f, 254}, {0.0f, 0}, {-1.0f, 0}, {NAN, 0}};
    root->SetBackgroundColor(0x00123456);
    for (const Row& row : rows)
    {
        root->SetBackgroundAlpha(row.alpha);
        EXPECT_EQ(root->GetBackgroundColor() >> 24, row.byte) << row.alpha;
        EXPECT_EQ(root->GetBackgroundColor() & 0xFFFFFFu, 0x123456u) << "the colour stays";
        EXPECT_EQ(root->GetBackgroundAlpha(), float(row.byte) / 255.0f);
    }
}

TEST_F(ScriptCharacterTest, MouseAndControllerCountsKeepAtMostFour)
{
    // Zero is kept as it is, and the largest unsigned value must become 4 rather than pass as a
    // negative number.
    const uint32_t rows[][2] = {{7, 4}, {4, 4}, {2, 2}, {0, 0}, {0xFFFFFFFF, 4}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(root->SetMouseCount(row[0]), row[1]);
        EXPECT_EQ(root->GetMouseCount(), row[1]);
        EXPECT_EQ(root->SetControllerCount(row[0]), row[1]);
        EXPECT_EQ(root->GetControllerCount(), row[1]);
    }
}

TEST_F(ScriptCharacterTest, PausedRootAdvancesNothingAndItsTimerStandsStill)
{
    root->SetPause(true);
    EXPECT_TRUE(root->IsPaused());
    const uint32_t atPause = root->GetTimerValue();
    const uint64_t start = VPlatformClock::Milliseconds();
    // Waits at least 3 ms, so a timer that kept running would show it.
    while (VPlatformClock::Milliseconds() < start + 3)
    {
    }
    EXPECT_EQ(root->GetTimerValue(), atPause) << "getTimer does not count a pause";
    // The second passed in is ignored: the answer is a fixed short wait and the timer clock stays
    // at 0.
    EXPECT_EQ(root->Advance(1.0f, 0), 0.05f);
    EXPECT_EQ(root->GetTimerClock(), 0u);
    root->SetPause(false);
    EXPECT_FALSE(root->IsPaused());
    // Had the pause been counted, the value would be at least atPause + 3.
    EXPECT_LT(root->GetTimerValue(), atPause + 3) << "resuming moves the start by the paused span";
}

TEST_F(ScriptCharacterTest, IntervalTimersGetRisingIdsAndCancelledOnesAreDestroyedWithTheRoot)
{
    std::vector<CountingTimer*> destroyed;
    CountingTimer* a = new CountingTimer(&destroyed, 10, 0);
    CountingTimer* b = new CountingTimer(&destroyed, 10, 0);
    EXPECT_EQ(root->RegisterIntervalTimer(a), 1u);
    EXPECT_EQ(root->RegisterIntervalTimer(b), 2u);
    root->CancelIntervalTimer(1);
    EXPECT_FALSE(a->IsActive());
    EXPECT_TRUE(b->IsActive());
    // An unknown id is ignored and touches no other timer.
    root->CancelIntervalTimer(99);
    EXPECT_EQ(root->GetIntervalTimerCount(), 2u) << "cancelled timers leave on the next advance";
    root->ClearIntervalTimers();
    // Both go, the cancelled one and the active one alike.
    EXPECT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(root->GetIntervalTimerCount(), 0u);
    CountingTimer* c = new CountingTimer(&destroyed, 10, 0);
    EXPECT_EQ(root->RegisterIntervalTimer(c), 3u) << "ids are not reused";
    root->ClearIntervalTimers();
    EXPECT_EQ(destroyed.size(), 3u);
}

TEST_F(ScriptCharacterTest, ScriptTimeIsSpentOnlyAfterTheLimit)
{
    root->BeginTimedScriptRun();
    EXPECT_FALSE(root->IsScriptTimeSpent());
    // The limit is in seconds, so this is 1 ms, well below the 3 ms waited next.
    root->SetScriptTimeLimit(0.001f);
    root->BeginTimedScriptRun();
    const uint64_t start = VPlatformClock::Milliseconds();
    while (VPlatformClock::Milliseconds() < start + 3)
    {
    }
    EXPECT_TRUE(root->IsScriptTimeSpent());
    root->BeginTimedScriptRun();
    EXPECT_FALSE(root->IsScriptTimeSpent()) << "each run of scripts gets the whole limit";
    root->SetScriptTimeLimit(0.0f);
    // No new run is begun here: the zero takes effect at once on the current one.
    EXPECT_FALSE(root->IsScriptTimeSpent()) << "0 switches the limit off";
}

