/*
 * Starts threads through VPlatformThread and checks what they see of themselves. A thread gets a
 * Probe through its void pointer, writes its findings there and sets `done` last; the test waits
 * on that event before reading the plain fields, which have no other synchronisation. Level
 * mapping, affinity and sleep are checked directly on the test's own thread.
 */
#include "platform/VPlatformThread.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/VPlatformClock.h"
#include "platform/VPlatformEvent.h"

namespace
{
struct Probe
{
    VPlatformEvent done;
    uint64_t id = 0;
    int niceBefore = 0;
    int niceAfter = 0;
    bool priorityTaken = false;
    int level = 0;
    unsigned stackSum = 0;
};
}

static void UseStack(void* p)
{
    auto* probe = static_cast<Probe*>(p);
    // Most of a 128 KB stack, touched from end to end.
    volatile unsigned char block[96 * 1024];
    // Writes 1 to all 98,304 bytes; the loop then reads one byte in 512, so the sum is 98304 / 512
    // = 192, the value the test expects.
    memset(const_cast<unsigned char*>(block), 1, sizeof(block));
    unsigned sum = 0;
    for (size_t i = 0; i < sizeof(block); i += 512)
        sum += block[i];
    probe->stackSum = sum;
    probe->id = VPlatformThread::CurrentId();
    probe->done.Set();
}

static void ChangePriority(void* p)
{
    auto* probe = static_cast<Probe*>(p);
    // Niceness is read before and after on the same thread, so the test can compare against the
    // value this thread started with.
    probe->niceBefore = VPlatformThread::CurrentNice();
    probe->priorityTaken = VPlatformThread::SetCurrentPriority(probe->level);
    probe->niceAfter = VPlatformThread::CurrentNice();
    probe->done.Set();
}

TEST(VPlatformThreadTest, ThreadWith128KStackRunsAndUsesMostOfIt)
{
    Probe probe;
    ASSERT_TRUE(VPlatformThread::Start(UseStack, &probe, 128 * 1024));
    ASSERT_TRUE(probe.done.Wait(10000));
    EXPECT_EQ(probe.stackSum, 96u * 1024 / 512);
    EXPECT_NE(probe.id, 0u);
    EXPECT_NE(probe.id, VPlatformThread::CurrentId());
}

TEST(VPlatformThreadTest, TinyStackRequestIsRaisedToTheSystemMinimum)
{
    Probe probe;
    ASSERT_TRUE(VPlatformThread::Start(
        [](void* p) { static_cast<Probe*>(p)->done.Set(); }, &probe, 1));
    EXPECT_TRUE(probe.done.Wait(10000));
}

TEST(VPlatformThreadTest, LevelsMapToNicenessOffsets)
{
    // Offsets run against the sign of the level, since a lower niceness means a higher priority.
    // Levels 40 and -40 give the same offsets as 15 and -15.
    const struct
    {
        int level;
        int offset;
    } rows[] = {{15, -20}, {2, -10}, {1, -5}, {0, 0}, {-1, 5}, {-2, 10}, {-15, 19}, {40, -20}, {-40, 19}};
    for (const auto& row : rows)
        EXPECT_EQ(VPlatformThread::NiceOffsetOfLevel(row.level), row.offset) << row.level;
}

TEST(VPlatformThreadTest, LoweringThePriorityOfAThreadChangesOnlyThatThread)
{
    const int mainNice = VPlatformThread::CurrentNice();
    Probe probe;
    probe.level = -2;
    ASSERT_TRUE(VPlatformThread::Start(ChangePriority, &probe, 0));
    ASSERT_TRUE(probe.done.Wait(10000));
    EXPECT_TRUE(probe.priorityTaken);
    // Niceness ends at 19: a thread starting at 0 should reach 10, but one starting at 12 stops at
    // 19, not 22.
    const int expected = probe.niceBefore + 10 > 19 ? 19 : probe.niceBefore + 10;
    EXPECT_EQ(probe.niceAfter, expected);
    EXPECT_EQ(VPlatformThread::CurrentNice(), mainNice);
}

TEST(VPlatformThreadTest, AffinityWithoutAnyUsableProcessorIsRefused)
{
    EXPECT_FALSE(VPlatformThread::SetCurrentAffinity(0));
}

TEST(VPlatformThreadTest, SleepLastsAtLeastTheRequestedTime)
{
    const uint64_t start = VPlatformClock::Milliseconds();
    VPlatformThread::Sleep(25);
    EXPECT_GE(VPlatformClock::Milliseconds() - start, 25u);
}
