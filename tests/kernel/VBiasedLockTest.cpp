#include "kernel/VBiasedLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/VPlatformProcessFence.h"

namespace
{
// Increments a plain counter under the lock, with a read and a write far enough apart
// that two holders at once lose increments.
void AddUnderLock(VBiasedLock& lock, uint64_t& counter, int times)
{
    for (int i = 0; i < times; ++i)
    {
        VBiasedLockGuard guard(lock);
        const uint64_t seen = counter;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        counter = seen + 1;
    }
}
} // namespace

TEST(VBiasedLockTest, OneThreadKeepsTheBiasThroughNestedLocks)
{
    VBiasedLock lock;
    EXPECT_FALSE(lock.IsBiased()) << "no thread has taken it yet";
    lock.Lock();
    lock.Lock();
    lock.Unlock();
    lock.Unlock();
    for (int i = 0; i < 1000; ++i)
    {
        VBiasedLockGuard guard(lock);
    }
    EXPECT_EQ(lock.IsBiased(), VPlatformProcessFence::Available());
}

TEST(VBiasedLockTest, AnotherThreadWaitsForTheBiasOwnerToLetGo)
{
    VBiasedLock lock;
    lock.Lock();
    lock.Lock();  // nested: the other thread must wait for both unlocks
    std::atomic<bool> otherHolds{false};
    std::thread other([&] {
        VBiasedLockGuard guard(lock);
        otherHolds = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(otherHolds.load()) << "the other thread took the lock while the bias owner held it";
    lock.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(otherHolds.load()) << "one unlock of two let the other thread in";
    lock.Unlock();
    other.join();
    EXPECT_TRUE(otherHolds.load());
    EXPECT_FALSE(lock.IsBiased());

    // After the bias the owner takes the full lock, still re-entrant, and the other
    // thread is kept out as before.
    lock.Lock();
    lock.Lock();
    otherHolds = false;
    std::thread again([&] {
        VBiasedLockGuard guard(lock);
        otherHolds = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherHolds.load());
    lock.Unlock();
    lock.Unlock();
    again.join();
    EXPECT_TRUE(otherHolds.load());
}

TEST(VBiasedLockTest, ThreadsArrivingWhileTheOwnerWorksLoseNoUpdate)
{
    // Each round makes a lock biased to this thread and lets three threads arrive while
    // it keeps taking it: the hand-over from the plain stores to the atomic lock is where
    // a fault would let two holders in.
    constexpr int kRounds = 40;
    constexpr int kTimes = 2000;
    for (int round = 0; round < kRounds; ++round)
    {
        VBiasedLock lock;
        uint64_t counter = 0;
        AddUnderLock(lock, counter, 10);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                while (!go.load())
                {
                }
                AddUnderLock(lock, counter, kTimes);
            });
        go = true;
        AddUnderLock(lock, counter, kTimes);
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(counter, uint64_t(10 + 4 * kTimes)) << "round " << round;
    }
}
