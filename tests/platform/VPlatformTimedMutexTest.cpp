/*
 * Checks both kinds of VPlatformTimedMutex, chosen by the constructor's flag: true tracks an owner
 * and a depth, false gives a plain mutex that another thread may release. Helper threads report
 * through captured locals, which are read after join, and Lock(0) tries without waiting.
 */
#include "platform/VPlatformTimedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/VPlatformClock.h"

TEST(VPlatformTimedMutexTest, RecursiveOwnerCountsDepthAndOthersCannotTakeOrGiveBack)
{
    VPlatformTimedMutex mutex(true);
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.Lock(0));
    EXPECT_EQ(mutex.Count(), 2u);
    EXPECT_TRUE(mutex.IsHeldByCurrentThread());

    // Starting as true means each false expected below must have come from the other thread's
    // calls.
    bool otherTook = true, otherGaveBack = true, otherHolds = true;
    std::thread other([&] {
        otherTook = mutex.Lock(0);
        otherGaveBack = mutex.Unlock();
        otherHolds = mutex.IsHeldByCurrentThread();
    });
    other.join();
    EXPECT_FALSE(otherTook);
    EXPECT_FALSE(otherGaveBack);
    EXPECT_FALSE(otherHolds);
    EXPECT_EQ(mutex.Count(), 2u);

    // 99 is neither expected result, so an Unlock that left the value unwritten would show.
    uint32_t remaining = 99;
    EXPECT_TRUE(mutex.Unlock(&remaining));
    EXPECT_EQ(remaining, 1u);
    EXPECT_EQ(mutex.Count(), 1u);
    EXPECT_TRUE(mutex.Unlock(&remaining));
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(mutex.Count(), 0u);
    EXPECT_FALSE(mutex.Unlock());
}

TEST(VPlatformTimedMutexTest, PlainMutexIsNotReentrantAndAnyThreadGivesItBack)
{
    VPlatformTimedMutex mutex(false);
    ASSERT_TRUE(mutex.Lock());
    EXPECT_FALSE(mutex.Lock(0));
    EXPECT_EQ(mutex.Count(), 1u);
    // A plain mutex names no holder, not even to the thread that locked it.
    EXPECT_FALSE(mutex.IsHeldByCurrentThread());

    bool gaveBack = false;
    std::thread other([&] { gaveBack = mutex.Unlock(); });
    other.join();
    EXPECT_TRUE(gaveBack);
    EXPECT_EQ(mutex.Count(), 0u);
    EXPECT_FALSE(mutex.Unlock());
    EXPECT_TRUE(mutex.Lock(0));
    EXPECT_TRUE(mutex.Unlock());
}

TEST(VPlatformTimedMutexTest, TimedLockOnHeldMutexGivesUpAfterTheTimeOut)
{
    VPlatformTimedMutex mutex(true);
    ASSERT_TRUE(mutex.Lock());
    uint64_t waited = 0;
    bool took = true;
    std::thread other([&] {
        // Timed inside the waiting thread, so the cost of starting it does not count towards the
        // 40 ms.
        const uint64_t start = VPlatformClock::Milliseconds();
        took = mutex.Lock(40);
        waited = VPlatformClock::Milliseconds() - start;
    });
    other.join();
    EXPECT_FALSE(took);
    EXPECT_GE(waited, 40u);
    mutex.Unlock();
}

TEST(VPlatformTimedMutexTest, WaiterTakesTheMutexWhenTheOwnerGivesItBack)
{
    VPlatformTimedMutex mutex(true);
    ASSERT_TRUE(mutex.Lock());
    // Held twice: the first Unlock only lowers the depth to 1 and the waiter stays blocked until
    // the second.
    ASSERT_TRUE(mutex.Lock());
    std::atomic<bool> took{false};
    std::thread other([&] {
        took = mutex.Lock(kVWaitForever);
        mutex.Unlock();
    });
    mutex.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(took.load());  // still held once
    mutex.Unlock();
    // Joining first makes sure the waiter's own Unlock has run before Count is read.
    other.join();
    EXPECT_TRUE(took.load());
    EXPECT_EQ(mutex.Count(), 0u);
}
