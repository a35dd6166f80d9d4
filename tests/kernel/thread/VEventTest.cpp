/*
 * Exercises VEvent with real threads and real clock time: signals that stay set until Reset,
 * pulses that one successful wait uses up, timed waits, WaitUntilReady and the take-and-commit
 * pair. Tests that need blocked waiters start them through a small helper, which returns only once
 * they have had time to block. Where WaitUntilReady is tested, the event lives on the heap and is
 * let go with Release after the threads using it have been joined. Lower time bounds are exact,
 * upper ones are wide to allow for a busy machine.
 */
#include "kernel/thread/VEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/VClock.h"
#include "kernel/thread/VThread.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Cutting to whole milliseconds cannot make a full wait look short: readings at 1900 and 41900
// microseconds become 1 and 41, still 40 apart.
uint64_t NowMs() { return VClock::GetTickMicroseconds() / 1000; }

class VEventTest : public KernelTest
{
};

// Waiters that count how many returned true from an endless Wait.
struct WaiterGroup
{
    // Held by reference, so the event must be declared before the group and outlive its threads.
    VEvent& event;
    std::atomic<int> entered{0};
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;

    explicit WaiterGroup(VEvent& e) : event(e) {}
    void Start(int n)
    {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this] {
                ++entered;
                if (event.Wait(kVWaitForever))
                    ++woken;
            });
        // The count goes up just before Wait is called, so it proves only that each thread is
        // about to block; the sleep below covers the rest.
        while (entered.load() < n)
            VThread::SleepMilliseconds(1);
        // Give them time to be queued on the condition.
        VThread::SleepMilliseconds(30);
    }
    void WaitForWoken(int n)
    {
        // Gives up after 5 seconds without failing by itself; the caller's check of the count
        // reports the miss. Join has no such limit.
        const uint64_t start = NowMs();
        while (woken.load() < n && NowMs() - start < 5000)
            VThread::SleepMilliseconds(1);
    }
    void Join()
    {
        for (auto& t : threads)
            t.join();
    }
};
}

TEST_F(VEventTest, PulseWithTwoWaitersWakesOneWhichConsumesThePulse)
{
    VEvent event;
    WaiterGroup group(event);
    group.Start(2);
    EXPECT_EQ(group.woken.load(), 0);

    event.Pulse();
    group.WaitForWoken(1);
    // A second waiter woken by the same pulse would need a moment to be counted, so the count is
    // read only after a pause.
    VThread::SleepMilliseconds(30);
    EXPECT_EQ(group.woken.load(), 1);
    EXPECT_FALSE(event.IsSignaled());

    // The waiter left over blocks without a time limit, so it has to be released before Join can
    // return.
    event.Signal();
    group.WaitForWoken(2);
    group.Join();
    EXPECT_EQ(group.woken.load(), 2);
}

TEST_F(VEventTest, SignalWakesEveryWaiterAndStaysSet)
{
    VEvent event;
    WaiterGroup group(event);
    group.Start(3);
    event.Signal();
    group.Join();
    EXPECT_EQ(group.woken.load(), 3);
    EXPECT_TRUE(event.IsSignaled());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.IsSignaled());
    event.Reset();
    EXPECT_FALSE(event.IsSignaled());
}

TEST_F(VEventTest, WaitZeroOnClearEventIsFalseAtOnce)
{
    VEvent event;
    const uint64_t start = NowMs();
    EXPECT_FALSE(event.Wait(0));
    EXPECT_LT(NowMs() - start, 100u);
}

TEST_F(VEventTest, TimedWaitOnClearEventEndsFalseAfterTheTimeOut)
{
    VEvent event;
    const uint64_t start = NowMs();
    EXPECT_FALSE(event.Wait(40));
    EXPECT_GE(NowMs() - start, 40u);
}

TEST_F(VEventTest, PulseNobodyWaitsForIsTakenByTheNextWaitOnly)
{
    VEvent event;
    event.Pulse();
    EXPECT_TRUE(event.IsSignaled());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSignaled());
    EXPECT_FALSE(event.Wait(0));
}

TEST_F(VEventTest, SignalAfterAnUnconsumedPulseIsNotClearedByTheNextWait)
{
    VEvent event;
    event.Pulse();
    event.Signal();
    // The first wait would clear the event if the earlier pulse's one-time mark outlived the
    // Signal; the second wait shows that it did not.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.IsSignaled());
}

TEST_F(VEventTest, WaitUntilReadyWithSignalAfter10MsIsTrue)
{
    // On a busy machine the signal may come later than planned; a round counts only when
    // the signal was given before the time-out ran out, and then the wait must see it.
    int roundsInTime = 0;
    for (int round = 0; round < 5 && roundsInTime == 0; ++round)
    {
        VEvent* event = new VEvent(false, true);
        std::atomic<uint64_t> signalledAt{0};
        const uint64_t start = NowMs();
        std::thread signaller([&] {
            VThread::SleepMilliseconds(10);
            event->Signal();
            signalledAt = NowMs();
        });
        const bool ready = event->WaitUntilReady(50);
        const uint64_t waited = NowMs() - start;
        signaller.join();
        // The time is noted after Signal returns, so a value under 50 proves the signal came
        // before the time-out. Noted at 12 ms, for example, it requires the wait to have ended
        // before 62 ms.
        if (signalledAt.load() - start < 50)
        {
            ++roundsInTime;
            EXPECT_TRUE(ready);
            EXPECT_LT(waited, 50u + (signalledAt.load() - start));
        }
        event->Release();
    }
    EXPECT_EQ(roundsInTime, 1);
}

TEST_F(VEventTest, WaitUntilReadyOnNeverSignalledEventIsFalseAfterAbout50Ms)
{
    VEvent* event = new VEvent(false, true);
    const uint64_t start = NowMs();
    EXPECT_FALSE(event->WaitUntilReady(50));
    const uint64_t waited = NowMs() - start;
    EXPECT_GE(waited, 50u);
    EXPECT_LT(waited, 1000u);
    event->Release();
}

TEST_F(VEventTest, WaitUntilReadyWithoutListenerListAnswersAtOnce)
{
    // The second constructor argument is false here, and WaitUntilReady then reports the present
    // state instead of blocking for the 1000 ms.
    VEvent* event = new VEvent(false, false);
    const uint64_t start = NowMs();
    EXPECT_FALSE(event->WaitUntilReady(1000));
    EXPECT_LT(NowMs() - start, 500u);
    event->Signal();
    EXPECT_TRUE(event->WaitUntilReady(0));
    event->Release();
}

TEST_F(VEventTest, WaitUntilReadyIgnoresPulsesOthersConsumeAndEndsOnTime)
{
    // Another waiter eats every pulse; the ready-waiter is woken but finds the event clear
    // and must keep waiting for the rest of its time only.
    VEvent* event = new VEvent(false, true);
    std::atomic<bool> stop{false};
    std::thread eater([&] {
        while (!stop.load())
            event->Wait(5);
    });
    std::thread pulser([&] {
        while (!stop.load())
        {
            event->Pulse();
            VThread::SleepMilliseconds(2);
        }
    });
    const uint64_t start = NowMs();
    // The result is left unchecked because this waiter may or may not catch a pulse before the
    // eater does; only the time spent matters.
    event->WaitUntilReady(60);
    const uint64_t waited = NowMs() - start;
    stop = true;
    pulser.join();
    eater.join();
    EXPECT_LT(waited, 1000u);
    event->Release();
}

TEST_F(VEventTest, AcquirableCommitConsumesAPulse)
{
    VEvent event;
    VAcquirable* take = event.GetAcquirable();
    EXPECT_FALSE(take->CanTake());
    EXPECT_FALSE(take->TryTake());
    event.Pulse();
    EXPECT_TRUE(take->TryTake());
    // A pulse is gone once the take is committed, while the signal further down survives the same
    // two calls.
    EXPECT_TRUE(take->CommitTake());
    EXPECT_FALSE(event.IsSignaled());
    event.Signal();
    EXPECT_TRUE(take->TryTake());
    EXPECT_TRUE(take->CommitTake());
    EXPECT_TRUE(event.IsSignaled());
}
