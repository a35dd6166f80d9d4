#pragma once

// A task manager (state 23) over a small pool of threads for tests. While holding, a
// submitted task waits until the test releases it, so a test decides in which order the
// jobs of a load queue run and when; without holding, tasks run as soon as a thread is
// free. Tasks the loader abandons before they started never run.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "loader/loading/QvxLoaderTask.h"

class TestTaskManager : public QvxTaskManager
{
public:
    // `threads` workers (at least one), holding submitted tasks when `hold` is set.
    TestTaskManager(uint32_t threads, bool hold);

    bool AddTask(QvxLoaderTask* task) override;
    void Abandon(QvxLoaderTask* task) override;

    void SetHold(bool hold);
    // Hands the n-th submitted task (0 first) to the workers; false when there is no
    // such task or it was released or abandoned already.
    bool ReleaseTask(uint32_t index);
    void ReleaseAll();
    // Waits until every released task has run (or `timeoutMs` passed: false).
    bool WaitIdle(uint32_t timeoutMs = 10000);
    uint32_t SubmittedCount();
    uint32_t RanCount();
    // Stops the workers after the tasks released so far; held tasks are dropped.
    void Shutdown();

protected:
    ~TestTaskManager() override;

private:
    enum State
    {
        kHeld,
        kQueued,
        kRunning,
        kRan,
        kDropped,
    };
    struct Entry
    {
        QvxLoaderTask* task;  // counted until it ran or was dropped
        State state;
    };

    void Work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_queue;
    std::vector<std::thread> m_threads;
    uint32_t m_running = 0;
    uint32_t m_ran = 0;
    bool m_hold;
    bool m_stop = false;
};
