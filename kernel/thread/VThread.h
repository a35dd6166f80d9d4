#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/thread/VWaitable.h"

// A kernel thread. Each run is registered with the thread registry from Start until it
// has finished, so that kernel shutdown can wait for every thread. The run holds a
// reference on the object; the object can be waited for (WaitUntilReady) until finished.
class VThread : public VWaitable
{
public:
    // The thread function receives the thread object and the user data; its result is
    // the exit code.
    using Function = uint32_t (*)(VThread* thread, void* data);

    static constexpr uint64_t kAnyProcessor = ~0ull;
    static constexpr uint32_t kFlagFinished = 0x2;

    // Priorities, most urgent first.
    enum Priority : int
    {
        kPriorityCritical = 0,
        kPriorityHighest = 1,
        kPriorityAboveNormal = 2,
        kPriorityNormal = 3,
        kPriorityBelowNormal = 4,
        kPriorityLowest = 5,
        kPriorityIdle = 6,
    };

    // A non-zero `initialState` starts the thread at once. A class that overrides Run
    // passes 0 and starts the thread after its own constructor has run.
    explicit VThread(Function function = nullptr, void* data = nullptr, uint32_t stackSize = 0,
                     uint64_t affinityMask = kAnyProcessor, int initialState = 0);
    ~VThread() override;

    virtual bool IsFinished() { return (m_flags.load(std::memory_order_acquire) & kFlagFinished) != 0; }
    bool CanTake() override { return IsFinished(); }
    VAcquirable* GetAcquirable() override { return &m_acquirable; }
    // Calls the thread function with the user data; 0 without a function.
    virtual uint32_t Run();
    // Called by Exit before the run ends.
    virtual void OnExit() {}
    // Starts a run (state 0 answers false). Only when no run of the object is in
    // progress. False when the system refuses the thread; the object can then be
    // started again.
    virtual bool Start(int state = 1);
    // Ends the run from inside the thread function: OnExit, exit code stored, listeners
    // told, then the calling thread ends. Ignored when called from any other thread.
    virtual void Exit(uint32_t exitCode);

    // Takes effect at the next Start.
    void SetPriority(int priority) { m_priority = priority; }
    int GetPriority() const { return m_priority; }
    void SetAffinityMask(uint64_t mask) { m_affinityMask = mask; }
    uint32_t GetExitCode() const { return m_exitCode.load(std::memory_order_acquire); }
    uint32_t GetStackSize() const { return m_stackSize; }

    // The scheduling level a priority runs at: 15, 2, 1, 0, -1, -2, -15 for 0 to 6;
    // any other value runs at the normal level 0.
    static int PriorityLevel(int priority);

    static void SleepMilliseconds(uint32_t milliseconds);
    static void SleepSeconds(uint32_t seconds);
    static uint64_t GetCurrentThreadId();
    // Waits until every run started through this class has ended. Kernel shutdown.
    static void FinishAllThreads();

private:
    class Acquirable final : public VAcquirable
    {
    public:
        explicit Acquirable(VThread& thread) : m_thread(thread) {}
        bool CanTake() override { return m_thread.IsFinished(); }
        bool TryTake() override { return m_thread.IsFinished(); }
        bool CommitTake() override { return true; }
        bool CancelTake() override { return true; }

    private:
        VThread& m_thread;
    };

    static void ThreadMain(void* argument);
    // The end of every run: exit code, finished, listeners, then the registry lets go of
    // the thread and the run's reference together.
    void FinishRun(uint32_t exitCode);

    Function m_function;
    void* m_data;
    std::atomic<uint32_t> m_flags{0};
    uint32_t m_stackSize;
    uint64_t m_affinityMask;
    int m_priority = kPriorityNormal;
    std::atomic<uint32_t> m_exitCode{0};
    std::atomic<uint64_t> m_runThreadId{0};
    Acquirable m_acquirable{*this};
};
