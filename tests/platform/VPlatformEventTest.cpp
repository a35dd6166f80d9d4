/*
 * Checks an event that threads wait on: waits with a zero, a finite and no time-out, the release
 * of several waiters by one set, and the state kept until a reset.
 */
#include "platform/VPlatformEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/VPlatformClock.h"

TEST(VPlatformEventTest, WaitWithoutTimeOutOnClearEventAnswersFalseAtOnce)
{
    VPlatformEvent event;
    const uint64_t start = VPlatformClock::Milliseconds();
    EXPECT_FALSE(event.Wait(0));
    EXPECT_LT(VPlatformClock::Milliseconds() - start, 100u);
    EXPECT_TRUE(VPlatformEvent(true).Wait(0));
}

TEST(VPlatformEventTest, SetReleasesEveryWaiterAndStaysSetUntilReset)
{
    VPlatformEvent event;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.Wait())
                ++released;
        });
    // Gives the threads time to reach their wait, so that one let through early would show in the
    // count. The zero is right even if a thread has not started yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(released.load(), 0);
    event.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(event.IsSet());
    // Three waits have already succeeded, so this one shows that waiting does not use up the set
    // state.
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

TEST(VPlatformEventTest, TimedWaitOnClearEventEndsAfterTheTimeOut)
{
    VPlatformEvent event;
    const uint64_t start = VPlatformClock::Milliseconds();
    EXPECT_FALSE(event.Wait(30));
    EXPECT_GE(VPlatformClock::Milliseconds() - start, 30u);
}
