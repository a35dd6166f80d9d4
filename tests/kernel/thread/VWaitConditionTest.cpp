/*
 * Checks how a condition wait treats the mutex it is given: the holds of the caller are given up
 * for the length of the wait and are back when it returns, whether a wake or the timeout ended it.
 * The threads raise atomic flags or counters while they hold the mutex, and the main thread polls
 * these to know how far they have come. A wake sent while nobody waits is not kept, so the order
 * of waiting and waking matters throughout. Plain variables written by a waiter are read under the
 * mutex or after the join.
 */
#include "kernel/thread/VWaitCondition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/VClock.h"
#include "kernel/thread/VMutex.h"
#include "kernel/thread/VThread.h"
#include "tests/support/KernelFixture.h"

namespace
{
class VWaitConditionTest : public KernelTest
{
};

uint64_t NowMs() { return VClock::GetTickMicroseconds() / 1000; }

void CountCall(VWaitable*, void* data) { ++*static_cast<std::atomic<int>*>(data); }
}

TEST_F(VWaitConditionTest, RecursiveMutexHeldTwiceIsReleasedTwiceAndRetakenTwice)
{
    VMutex mutex(true, true);
    VWaitCondition condition;
    std::atomic<int> freed{0};
    ASSERT_TRUE(mutex.AddStateListener(CountCall, &freed));
    std::atomic<bool> waiting{false};
    bool woken = false;
    uint32_t countAfter = 0;
    bool ownedAfter = false;

    std::thread waiter([&] {
        mutex.Lock();
        mutex.Lock();
        // Set while both holds are in place, so the main thread's Lock can only succeed once Wait
        // has let go of both.
        waiting = true;
        woken = condition.Wait(&mutex, kVWaitForever);
        countAfter = mutex.GetLockCount();
        ownedAfter = mutex.IsHeldForWait();
        mutex.Unlock();
        mutex.Unlock();
    });
    while (!waiting.load())
        VThread::SleepMilliseconds(1);
    // The wait gives both holds away, so another thread can take the mutex.
    ASSERT_TRUE(mutex.Lock());
    // This is the main thread's own hold; the two of the waiter are not mixed into it.
    EXPECT_EQ(mutex.GetLockCount(), 1u);
    // The waiter tells the listeners just after letting go.
    for (int n = 0; n < 1000 && freed.load() == 0; ++n)
        VThread::SleepMilliseconds(1);
    // Two holds given up make one notification, not two.
    EXPECT_EQ(freed.load(), 1);
    condition.WakeOne();
    // The mutex is still held here, so the woken waiter has to block on taking it back until the
    // Unlock below.
    VThread::SleepMilliseconds(10);
    mutex.Unlock();
    waiter.join();

    EXPECT_TRUE(woken);
    EXPECT_EQ(countAfter, 2u);
    EXPECT_TRUE(ownedAfter);
    EXPECT_TRUE(mutex.IsFree());
    // The counter is declared after the mutex and dies before it, so the pair that points to it is
    // taken out first.
    mutex.RemoveStateListener(CountCall, &freed);
}

TEST_F(VWaitConditionTest, WaitWithoutHoldingTheMutexIsFalseAtOnce)
{
    VMutex recursive(true), plain(false);
    VWaitCondition condition;
    // True only for a refusal: a wait that ran into its timeout would also return false, but after
    // 2000 ms, well past the 1000 ms limit.
    auto waitsAtOnceFalse = [&](VMutex* mutex) {
        const uint64_t start = NowMs();
        const bool woken = condition.Wait(mutex, 2000);
        return !woken && NowMs() - start < 1000;
    };
    EXPECT_TRUE(waitsAtOnceFalse(&recursive));
    EXPECT_TRUE(waitsAtOnceFalse(&plain));
    EXPECT_TRUE(waitsAtOnceFalse(nullptr));

    // Held by another thread is not held by the caller.
    std::atomic<bool> locked{false}, done{false};
    std::thread owner([&] {
        recursive.Lock();
        locked = true;
        while (!done.load())
            VThread::SleepMilliseconds(1);
        recursive.Unlock();
    });
    while (!locked.load())
        VThread::SleepMilliseconds(1);
    EXPECT_TRUE(waitsAtOnceFalse(&recursive));
    done = true;
    owner.join();
}

TEST_F(VWaitConditionTest, TimedWaitWithoutWakeIsFalseAndTakesTheMutexBack)
{
    VMutex mutex(true);
    VWaitCondition condition;
    mutex.Lock();
    mutex.Lock();
    mutex.Lock();
    const uint64_t start = NowMs();
    EXPECT_FALSE(condition.Wait(&mutex, 30));
    // Both readings are cut down to whole milliseconds, which cannot hide a full wait: from 10.9
    // to 40.9 gives 40 - 10 = 30.
    EXPECT_GE(NowMs() - start, 30u);
    EXPECT_EQ(mutex.GetLockCount(), 3u);
    EXPECT_TRUE(mutex.IsHeldForWait());
    // A timed-out waiter left the queue: a later wake must not be spent on it.
    condition.WakeOne();
    EXPECT_FALSE(condition.Wait(&mutex, 10));
    for (int i = 0; i < 3; ++i)
        mutex.Unlock();
    EXPECT_TRUE(mutex.IsFree());
}

TEST_F(VWaitConditionTest, WakeOneWakesTheLongestWaiterAndWakeAllTheRest)
{
    VMutex mutex(true);
    VWaitCondition condition;
    std::vector<int> order;
    std::atomic<int> queued{0};
    std::vector<std::thread> waiters;
    for (int id = 0; id < 3; ++id)
    {
        // The id is captured by value because the loop variable changes while the thread runs.
        waiters.emplace_back([&, id] {
            mutex.Lock();
            ++queued;
            condition.Wait(&mutex, kVWaitForever);
            order.push_back(id);
            mutex.Unlock();
        });
        // One at a time, so the queue order is known.
        while (queued.load() < id + 1)
            VThread::SleepMilliseconds(1);
        // The counter rises just before the thread enters Wait, so a short sleep lets it reach the
        // queue before the next one starts.
        VThread::SleepMilliseconds(5);
    }
    mutex.Lock();
    condition.WakeOne();
    mutex.Unlock();
    for (int n = 0; n < 500; ++n)
    {
        mutex.Lock();
        const size_t woken = order.size();
        mutex.Unlock();
        if (woken == 1)
            break;
        VThread::SleepMilliseconds(1);
    }
    // Time for a second waiter to show up in the list, had WakeOne woken more than one.
    VThread::SleepMilliseconds(20);
    mutex.Lock();
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], 0);
    condition.WakeAll();
    mutex.Unlock();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(VWaitConditionTest, PlainMutexIsGivenAwayOnceAndTakenBack)
{
    VMutex mutex(false);
    VWaitCondition condition;
    mutex.Lock();
    // The mutex is already held when this thread starts, so its wake cannot be sent before the
    // wait below has given the mutex away.
    std::thread waker([&] {
        // Takes the semaphore the waiter gave away, wakes it, gives the semaphore back.
        mutex.Lock();
        condition.WakeOne();
        mutex.Unlock();
    });
    EXPECT_TRUE(condition.Wait(&mutex, kVWaitForever));
    EXPECT_EQ(mutex.GetLockCount(), 1u);
    waker.join();
    mutex.Unlock();
}
