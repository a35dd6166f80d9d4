#include "kernel/thread/VBiasedLock.h"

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
void AddUnderLock(VBiasedLock& lock, uint64_t& counter, int times, int steps = 16)
{
    for (int i = 0; i < times; ++i)
    {
        VBiasedLockGuard guard(lock);
        const uint64_t seen = counter;
        // A few steps between the read and the write widen the window a second holder
        // would fall into.
        for (volatile int step = 0; step < steps; step = step + 1)
        {
        }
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

TEST(VBiasedLockTest, MovingBiasGoesToTheThreadThatCarriesTheWorkOn)
{
    const bool fence = VPlatformProcessFence::Available();
    VBiasedLock lock(VBiasedLock::kBiasMoves);
    {
        VBiasedLockGuard guard(lock);
    }
    EXPECT_EQ(lock.IsBiasedToMe(), fence);

    bool afterOneTurn = true;
    bool afterTwoTurns = false;
    std::thread other([&] {
        {
            VBiasedLockGuard guard(lock);
        }
        afterOneTurn = lock.IsBiasedToMe();
        {
            VBiasedLockGuard guard(lock);
        }
        afterTwoTurns = lock.IsBiasedToMe();
        // The new owner nests as the first one did.
        lock.Lock();
        lock.Lock();
        lock.Unlock();
        lock.Unlock();
    });
    other.join();
    EXPECT_FALSE(afterOneTurn) << "one look by another thread took the bias from an owner";
    EXPECT_EQ(afterTwoTurns, fence) << "the bias did not move to the thread that went on alone";
    EXPECT_EQ(lock.IsBiased(), fence) << "the bias ended instead of moving";

    // The thread that owned it has ended: this one takes the work back the same way.
    {
        VBiasedLockGuard guard(lock);
    }
    EXPECT_FALSE(lock.IsBiasedToMe());
    {
        VBiasedLockGuard guard(lock);
    }
    EXPECT_EQ(lock.IsBiasedToMe(), fence);
}

TEST(VBiasedLockTest, MovingBiasStaysWithAnOwnerThatOthersOnlyLookInOn)
{
    const bool fence = VPlatformProcessFence::Available();
    VBiasedLock lock(VBiasedLock::kBiasMoves);
    uint64_t counter = 0;
    AddUnderLock(lock, counter, 10);

    // The owner works between every look of the reader, and holds the lock (nested) while
    // the reader tries: the reader must wait for both unlocks.
    std::atomic<int> turn{0};
    std::atomic<bool> readerInside{false};
    bool readerOwned = true;
    constexpr int kLooks = 3;
    std::thread reader([&] {
        for (int look = 0; look < kLooks; ++look)
        {
            while (turn.load() != 2 * look + 1)
                std::this_thread::yield();
            {
                VBiasedLockGuard guard(lock);
                readerInside = true;
                ++counter;
            }
            readerOwned = readerOwned && lock.IsBiasedToMe();
            turn.store(2 * look + 2);
        }
    });
    for (int look = 0; look < kLooks; ++look)
    {
        AddUnderLock(lock, counter, 100);
        lock.Lock();
        lock.Lock();
        readerInside = false;
        turn.store(2 * look + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(readerInside.load()) << "the reader got in while the owner held the lock";
        lock.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_FALSE(readerInside.load()) << "one unlock of two let the reader in";
        lock.Unlock();
        while (turn.load() != 2 * look + 2)
            std::this_thread::yield();
        EXPECT_TRUE(readerInside.load());
    }
    reader.join();
    EXPECT_FALSE(readerOwned) << "a reader took the bias from an owner that kept working";
    EXPECT_EQ(lock.IsBiasedToMe(), fence);
    EXPECT_EQ(counter, uint64_t(10 + kLooks * 101));
}

TEST(VBiasedLockTest, ThreadsHandingTheWorkOnLoseNoUpdateWhileTheBiasMoves)
{
    // Threads take turns at bursts of work; each goes on for a little after handing over,
    // holding the lock about as long as a process-wide fence takes, so the bias moves
    // while its last owner is inside or about to take the lock by bias.
    // Threads of each round end and new ones begin, whose records may be the ended
    // owners'.
    constexpr int kRounds = 30;
    constexpr int kThreads = 3;
    constexpr int kBursts = 6;
    constexpr int kBurst = 300;
    constexpr int kTail = 20;
    for (int round = 0; round < kRounds; ++round)
    {
        VBiasedLock lock(VBiasedLock::kBiasMoves);
        uint64_t counter = 0;
        std::atomic<int> turn{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int burst = 0; burst < kBursts; ++burst)
                {
                    while (turn.load() % kThreads != t || turn.load() / kThreads != burst)
                        std::this_thread::yield();
                    AddUnderLock(lock, counter, kBurst);
                    turn.fetch_add(1);
                    AddUnderLock(lock, counter, kTail, 2000);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(counter, uint64_t(kThreads * kBursts * (kBurst + kTail))) << "round " << round;
    }
}

TEST(VBiasedLockTest, QuickHoldIsTheOwnersOnlyChangesNothingWhenRefusedAndKeepsOthersOut)
{
    const bool fence = VPlatformProcessFence::Available();
    VBiasedLock lock(VBiasedLock::kBiasMoves);
    EXPECT_FALSE(lock.TryLockBiased()) << "no thread owns the bias yet";
    {
        VBiasedLockGuard guard(lock);
    }
    ASSERT_EQ(lock.TryLockBiased(), fence);
    if (!fence)
        return;

    // Held quickly, the lock still nests, and another thread waits for the last unlock.
    lock.Lock();
    lock.Unlock();
    std::atomic<bool> otherHolds{false};
    bool otherQuick = true;
    std::thread other([&] {
        otherQuick = lock.TryLockBiased();
        VBiasedLockGuard guard(lock);
        otherHolds = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(otherHolds.load()) << "another thread took the lock during a quick hold";
    lock.Unlock();
    other.join();
    EXPECT_FALSE(otherQuick) << "a thread without the bias held the lock quickly";
    EXPECT_TRUE(otherHolds.load());

    // The owner's slot taken by another lock it holds: the quick hold is refused and
    // leaves that hold alone.
    VBiasedLock first(VBiasedLock::kBiasMoves);
    VBiasedLock second(VBiasedLock::kBiasMoves);
    {
        VBiasedLockGuard firstGuard(first);
        VBiasedLockGuard secondGuard(second);
    }
    ASSERT_TRUE(second.TryLockBiased());
    second.Unlock();
    first.Lock();
    EXPECT_FALSE(second.TryLockBiased()) << "the quick hold took a slot in use";
    std::atomic<bool> firstTaken{false};
    std::thread waiter([&] {
        VBiasedLockGuard guard(first);
        firstTaken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(firstTaken.load()) << "a refused quick hold let the other lock go";
    second.Lock();
    second.Unlock();
    first.Unlock();
    waiter.join();
    EXPECT_TRUE(firstTaken.load());
}
