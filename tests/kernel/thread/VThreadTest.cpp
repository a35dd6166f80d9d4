/*
 * Runs real VThread objects through their whole life: start, user data, exit code, early Exit,
 * restart, priorities and the wait for all runs to end. A running thread holds a reference to
 * itself and is listed in VThreadRegistry, so a creator may call Release at once, but must not
 * touch the pointer afterwards. WaitUntilReady returns when the end is announced, which can be
 * before the run has left the registry; tests that check the registry therefore call
 * FinishAllThreads first. Several tests hold a run at a gate, to decide when it may end.
 */
#include "kernel/thread/VThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "kernel/VClock.h"
#include "kernel/VKernel.h"
#include "kernel/thread/VEvent.h"
#include "kernel/thread/VThreadRegistry.h"
#include "tests/support/KernelFixture.h"

namespace
{
class VThreadTest : public KernelTest
{
protected:
    // Runs that a test left going end before the fixture counts the heap blocks.
    void TearDown() override
    {
        VThread::FinishAllThreads();
        KernelTest::TearDown();
    }
};

uint64_t NowMs() { return VClock::GetTickMicroseconds() / 1000; }

// Hands the user data back as the exit code, so one check covers both the passing of the pointer
// and the storing of the result.
uint32_t ReturnData(VThread*, void* data) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)); }

uint32_t UseStack(VThread*, void* data)
{
    // Takes half of a 128 KB stack. Being volatile, the block is really read back, one byte in
    // every 1024.
    volatile unsigned char block[64 * 1024];
    memset(const_cast<unsigned char*>(block), 3, sizeof(block));
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof(block); i += 1024)
        sum += block[i];
    *static_cast<uint32_t*>(data) = sum;
    return 1;
}

// Holds a run back until the test signals it. It must outlive the run, which writes to it after
// the wait.
struct Gate
{
    VEvent open{false, false};
    std::atomic<bool> passed{false};
};

uint32_t WaitAtGate(VThread*, void* data)
{
    auto* gate = static_cast<Gate*>(data);
    gate->open.Wait(kVWaitForever);
    // Keeps the run going for a while after the gate opens, so that a caller which fails to wait
    // for it finds passed still false.
    VThread::SleepMilliseconds(30);
    gate->passed = true;
    return 5;
}

// Checks, while the run's end is announced, that the object is still whole.
struct FinishWatch
{
    std::atomic<int> calls{0};
    std::atomic<int> finishedAtCall{0};
    std::atomic<uint32_t> exitCodeAtCall{0};
};

// Reads the state inside the notice itself, so the finished flag and the exit code must be set
// before listeners are told. The cast requires that it is only added to a VThread.
void WatchFinish(VWaitable* object, void* data)
{
    auto* watch = static_cast<FinishWatch*>(data);
    auto* thread = static_cast<VThread*>(object);
    ++watch->calls;
    watch->finishedAtCall = thread->IsFinished() ? 1 : 0;
    watch->exitCodeAtCall = thread->GetExitCode();
}

class ExitingThread : public VThread
{
public:
    // No entry function is given, because the overridden Run does the work.
    ExitingThread() : VThread(nullptr, nullptr, 128 * 1024) {}
    uint32_t Run() override
    {
        Deeper();
        reachedAfterExit = true;
        return 1;
    }
    void Deeper()
    {
        // Called one level below Run to show that Exit leaves the whole run: neither this function
        // nor Run may get to its next line.
        Exit(77);
        reachedAfterExit = true;
    }
    void OnExit() override { onExitCalls++; }

    std::atomic<int> onExitCalls{0};
    std::atomic<bool> reachedAfterExit{false};
};
}

TEST_F(VThreadTest, RunPassesUserDataAndKeepsTheExitCode)
{
    // The last argument of 1 starts the run from the constructor, so no Start call follows.
    VThread* thread = new VThread(ReturnData, reinterpret_cast<void*>(uintptr_t(0x1234)), 0, VThread::kAnyProcessor, 1);
    ASSERT_TRUE(thread->WaitUntilReady(kVWaitForever));
    EXPECT_TRUE(thread->IsFinished());
    EXPECT_EQ(thread->GetExitCode(), 0x1234u);
    thread->Release();
    VThread::FinishAllThreads();
    EXPECT_EQ(VThreadRegistry::GetInstance(), nullptr);
}

TEST_F(VThreadTest, ThreadWith128KStackRuns)
{
    uint32_t sum = 0;
    VThread* thread = new VThread(UseStack, &sum, 128 * 1024);
    EXPECT_EQ(thread->GetStackSize(), 128u * 1024);
    ASSERT_TRUE(thread->Start(1));
    ASSERT_TRUE(thread->WaitUntilReady(kVWaitForever));
    EXPECT_EQ(thread->GetExitCode(), 1u);
    // 64 KB sampled every 1024 bytes gives 64 samples of 3, which is 192.
    EXPECT_EQ(sum, 3u * 64);
    thread->Release();
}

TEST_F(VThreadTest, StartWithStateZeroStartsNothing)
{
    VThread* thread = new VThread(ReturnData, nullptr);
    // A refused start must leave no trace: the thread is neither finished nor registered.
    EXPECT_FALSE(thread->Start(0));
    EXPECT_FALSE(thread->IsFinished());
    EXPECT_EQ(VThreadRegistry::GetCount(), 0u);
    thread->Release();
}

TEST_F(VThreadTest, RunOutlivesTheCreatorsReferenceAndAnnouncesItsEndWhole)
{
    // The creator lets go while the run is still going; the run's own reference must
    // keep the object alive until the end has been announced and the registry let go.
    for (int round = 0; round < 20; ++round)
    {
        Gate gate;
        FinishWatch watch;
        VThread* thread = new VThread(WaitAtGate, &gate);
        // Added before Start, so that the end of the run cannot be announced before the watch is
        // in place.
        ASSERT_TRUE(thread->AddStateListener(WatchFinish, &watch));
        ASSERT_TRUE(thread->Start(1));
        EXPECT_TRUE(VThreadRegistry::IsRegistered(thread));
        thread->Release();
        gate.open.Signal();
        // The gate and the watch are locals of this round, so the run has to be over before they
        // go out of scope.
        VThread::FinishAllThreads();
        EXPECT_TRUE(gate.passed.load());
        EXPECT_EQ(watch.calls.load(), 1);
        EXPECT_EQ(watch.finishedAtCall.load(), 1);
        EXPECT_EQ(watch.exitCodeAtCall.load(), 5u);
    }
}

TEST_F(VThreadTest, WaiterReleasingAtOnceDoesNotFreeTheThreadUnderItsRun)
{
    for (int round = 0; round < 200; ++round)
    {
        // Each round lets go as soon as the end is announced, when the run may still be on its way
        // out. Many short rounds make it likely that the two overlap.
        VThread* thread = new VThread(ReturnData, nullptr, 0, VThread::kAnyProcessor, 1);
        ASSERT_TRUE(thread->WaitUntilReady(kVWaitForever));
        thread->Release();
    }
    VThread::FinishAllThreads();
    EXPECT_EQ(VThreadRegistry::GetCount(), 0u);
}

TEST_F(VThreadTest, ExitStoresTheCodeAnnouncesTheEndAndLeavesTheRegistry)
{
    ExitingThread* thread = new ExitingThread;
    FinishWatch watch;
    ASSERT_TRUE(thread->AddStateListener(WatchFinish, &watch));
    ASSERT_TRUE(thread->Start(1));
    ASSERT_TRUE(thread->WaitUntilReady(kVWaitForever));
    VThread::FinishAllThreads();
    // The test still has its own reference, so the members can be read after the run has dropped
    // its own.
    EXPECT_EQ(thread->GetExitCode(), 77u);
    EXPECT_EQ(thread->onExitCalls.load(), 1);
    EXPECT_FALSE(thread->reachedAfterExit.load());
    EXPECT_EQ(watch.calls.load(), 1);
    EXPECT_EQ(watch.exitCodeAtCall.load(), 77u);
    EXPECT_EQ(VThreadRegistry::GetInstance(), nullptr);
    thread->Release();
}

TEST_F(VThreadTest, ExitFromAnotherThreadIsIgnored)
{
    Gate gate;
    VThread* thread = new VThread(WaitAtGate, &gate, 0, VThread::kAnyProcessor, 1);
    thread->Exit(9);  // not the thread's own run: the caller must go on
    gate.open.Signal();
    ASSERT_TRUE(thread->WaitUntilReady(kVWaitForever));
    // The 5 comes from the gate function; a 9 would mean that the foreign Exit call had set the
    // code.
    EXPECT_EQ(thread->GetExitCode(), 5u);
    thread->Release();
}

TEST_F(VThreadTest, FinishAllThreadsBlocksUntilARunningThreadReturns)
{
    Gate gate;
    VThread* thread = new VThread(WaitAtGate, &gate, 0, VThread::kAnyProcessor, 1);
    thread->Release();
    gate.open.Signal();
    const uint64_t start = NowMs();
    VThread::FinishAllThreads();
    EXPECT_TRUE(gate.passed.load());
    // The run sleeps 30 ms once the gate opens; 5 ms are allowed for a sleep that began before the
    // clock was read.
    EXPECT_GE(NowMs() - start, 25u);
    EXPECT_EQ(VThreadRegistry::GetInstance(), nullptr);
}

TEST_F(VThreadTest, FinishAllWaitsForAThreadStartedByAnEndingThread)
{
    // Static because the lambda below must capture nothing to serve as a plain thread function.
    // Its state lasts between runs of the test, so it is reset first.
    static Gate late;
    late.passed = false;
    late.open.Reset();
    auto startAnother = [](VThread*, void*) -> uint32_t {
        VThread* child = new VThread(WaitAtGate, &late, 0, VThread::kAnyProcessor, 1);
        child->Release();
        return 0;
    };
    VThread* parent = new VThread(startAnother, nullptr, 0, VThread::kAnyProcessor, 1);
    parent->Release();
    // The signal stays set, so it does not matter whether the child has reached the gate yet, or
    // even exists.
    late.open.Signal();
    VThread::FinishAllThreads();
    // True only if the wait also covered the child, which may have been registered after the wait
    // began.
    EXPECT_TRUE(late.passed.load());
    EXPECT_EQ(VThreadRegistry::GetCount(), 0u);
}

TEST_F(VThreadTest, ThreadCanBeStartedAgainAfterItsRunEnded)
{
    VThread* thread = new VThread(ReturnData, reinterpret_cast<void*>(uintptr_t(3)));
    for (int run = 0; run < 3; ++run)
    {
        ASSERT_TRUE(thread->Start(1));
        ASSERT_TRUE(thread->WaitUntilReady(kVWaitForever));
        EXPECT_EQ(thread->GetExitCode(), 3u);
        // Lets the old run leave the registry before the object is started again.
        VThread::FinishAllThreads();
    }
    thread->Release();
}

TEST_F(VThreadTest, PrioritiesMapToSchedulingLevelsAndUnknownOnesToNormal)
{
    const struct
    {
        int priority;
        // Levels fall from 15 to -15 over priorities 0 to 6; -1, 7 and 9 lie outside and get 0,
        // the same as priority 3.
        int level;
    } rows[] = {{0, 15}, {1, 2}, {2, 1}, {3, 0}, {4, -1}, {5, -2}, {6, -15}, {9, 0}, {-1, 0}, {7, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(VThread::PriorityLevel(row.priority), row.level) << row.priority;
    VThread* thread = new VThread;
    EXPECT_EQ(thread->GetPriority(), VThread::kPriorityNormal);
    thread->Release();
}

TEST_F(VThreadTest, PrivilegedAndLoweredPrioritiesStillRun)
{
    for (int priority : {0, 6, 9})
    {
        // Exit codes 100, 106 and 109 tell the three runs apart. The priority is set before Start,
        // so the run begins with it.
        VThread* thread = new VThread(ReturnData, reinterpret_cast<void*>(uintptr_t(priority + 100)), 0, 1);
        thread->SetPriority(priority);
        ASSERT_TRUE(thread->Start(1));
        ASSERT_TRUE(thread->WaitUntilReady(kVWaitForever));
        EXPECT_EQ(thread->GetExitCode(), uint32_t(priority + 100));
        thread->Release();
    }
    VThread::FinishAllThreads();
}

TEST_F(VThreadTest, SleepLastsAtLeastTheRequestedTime)
{
    const uint64_t start = NowMs();
    VThread::SleepMilliseconds(20);
    // Holds despite the rounding in NowMs, since both readings are cut the same way.
    EXPECT_GE(NowMs() - start, 20u);
    EXPECT_NE(VThread::GetCurrentThreadId(), 0u);
}

TEST(VThreadShutdownTest, KernelShutdownWaitsForARunningThreadBeforeTearingDownTheHeaps)
{
    // This test starts and shuts down the kernel itself, so it cannot run while another one is
    // installed.
    if (VKernel::InstalledAllocator)
        GTEST_SKIP() << "needs a kernel of its own";
    TestSystemAllocator allocator;
    ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &allocator));
    Gate gate;
    // The creator lets go at once, so the run's release is the last one and frees the
    // object: it must happen before the heaps go.
    VThread* thread = new VThread(WaitAtGate, &gate, 128 * 1024, VThread::kAnyProcessor, 1);
    thread->Release();
    gate.open.Signal();
    const uint64_t start = NowMs();
    VKernel::Shutdown();
    EXPECT_TRUE(gate.passed.load());
    EXPECT_GE(NowMs() - start, 25u);
    EXPECT_EQ(VThreadRegistry::GetInstance(), nullptr);
    // Counts the thread object too: had its last release not happened before the heaps were torn
    // down, its memory could not have been returned in order.
    EXPECT_EQ(allocator.OutstandingBlocks(), 0u);
}
