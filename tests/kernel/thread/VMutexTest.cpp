/*
 * Checks VMutex in its two forms, chosen by the first constructor argument: recursive, where the
 * owner may nest locks and only the owner may unlock, and plain, where a second lock by the holder
 * is refused and another thread may unlock. The tests that use listeners or WaitUntilReady also
 * pass true as the second argument. Other threads report through captured variables that are read
 * after the join.
 */
#include "kernel/thread/VMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel/VClock.h"
#include "kernel/thread/VThread.h"
#include "tests/support/KernelFixture.h"

namespace
{
class VMutexTest : public KernelTest
{
};

void CountCall(VWaitable*, void* data) { ++*static_cast<std::atomic<int>*>(data); }
}

TEST_F(VMutexTest, RecursiveMutexIsFreeOnlyAfterAsManyUnlocksAsLocks)
{
    VMutex mutex(true, true);
    std::atomic<int> notified{0};
    ASSERT_TRUE(mutex.AddStateListener(CountCall, &notified));
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.TryLock());
    EXPECT_EQ(mutex.GetLockCount(), 2u);
    EXPECT_FALSE(mutex.IsFree());
    EXPECT_TRUE(mutex.CanTake());  // the owner can take it again

    // These start as true so that a false can only come from the calls made in the other thread.
    bool otherTook = true, otherCanTake = true, otherUnlocked = true;
    std::thread other([&] {
        otherCanTake = mutex.CanTake();
        otherTook = mutex.TryLock();
        otherUnlocked = mutex.Unlock();
    });
    other.join();
    EXPECT_FALSE(otherCanTake);
    EXPECT_FALSE(otherTook);
    EXPECT_FALSE(otherUnlocked);

    // The count goes from 2 to 1 here, which tells no listener; the next unlock frees the mutex
    // and notifies once, and a third fails without a notice.
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_EQ(notified.load(), 0);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_EQ(notified.load(), 1);
    EXPECT_TRUE(mutex.IsFree());
    EXPECT_FALSE(mutex.Unlock());
    EXPECT_EQ(notified.load(), 1);
    EXPECT_TRUE(mutex.RemoveStateListener(CountCall, &notified));
    // The entry is found by function and data together, and it is already gone.
    EXPECT_FALSE(mutex.RemoveStateListener(CountCall, &notified));
}

TEST_F(VMutexTest, PlainMutexBlocksItsHolderAndAnyThreadMayUnlock)
{
    VMutex mutex(false);
    ASSERT_TRUE(mutex.Lock());
    EXPECT_FALSE(mutex.TryLock());
    EXPECT_FALSE(mutex.CanTake());
    bool unlocked = false;
    std::thread other([&] { unlocked = mutex.Unlock(); });
    other.join();
    EXPECT_TRUE(unlocked);
    EXPECT_TRUE(mutex.IsFree());
    EXPECT_FALSE(mutex.Unlock());
}

TEST_F(VMutexTest, WaitUntilReadyReturnsWhenTheOwnerLetsGo)
{
    VMutex* mutex = new VMutex(true, true);
    std::atomic<bool> locked{false};
    std::atomic<bool> letGo{false};
    // The owner holds the mutex until the first check is done, so a slow machine cannot
    // let it go early; then it lets go while the second wait is (probably) blocked.
    std::thread owner([&] {
        mutex->Lock();
        locked = true;
        while (!letGo.load())
            VThread::SleepMilliseconds(1);
        VThread::SleepMilliseconds(20);
        mutex->Unlock();
    });
    while (!locked.load())
        VThread::SleepMilliseconds(1);
    EXPECT_FALSE(mutex->WaitUntilReady(0));
    letGo = true;
    EXPECT_TRUE(mutex->WaitUntilReady(kVWaitForever));
    owner.join();
    mutex->Release();
}

TEST_F(VMutexTest, LockedMutexExcludesOtherThreads)
{
    VMutex mutex(true);
    // A plain int, so two holders at once could lose increments; 4 threads times 2000 rounds must
    // give exactly 8000.
    int counter = 0;
    std::thread threads[4];
    for (auto& t : threads)
        t = std::thread([&] {
            for (int n = 0; n < 2000; ++n)
            {
                mutex.Lock();
                mutex.Lock();
                ++counter;
                mutex.Unlock();
                mutex.Unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8000);
}
