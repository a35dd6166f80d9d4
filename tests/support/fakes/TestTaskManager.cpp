/*
 * Runs loader tasks on real worker threads while letting a test hold them back and release them in
 * a chosen order. Every accepted task gets an entry that moves from held or queued to running and
 * then ran, or to dropped if it is abandoned first. The queue stores entry indices, and one mutex
 * guards entries, queue and counters. Tasks are run, abandoned and released outside that mutex, so
 * they may call back into the manager.
 */
#include "tests/support/fakes/TestTaskManager.h"

#include <chrono>

TestTaskManager::TestTaskManager(uint32_t threads, bool hold) : m_hold(hold)
{
    // At least one worker is needed, or queued tasks would never run.
    if (threads == 0)
        threads = 1;
    for (uint32_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Work(); });
}

TestTaskManager::~TestTaskManager()
{
    Shutdown();
}

bool TestTaskManager::AddTask(QvxLoaderTask* task)
{
    if (!task)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop)
        return false;
    // This reference belongs to the entry until the task has run or been dropped. A refused task
    // gains none.
    task->AddRef();
    // Entries are never removed, so an index keeps naming the same task: the first one submitted
    // is 0 for ReleaseTask, even after it has run.
    m_entries.push_back({task, m_hold ? kHeld : kQueued});
    if (!m_hold)
    {
        m_queue.push_back(uint32_t(m_entries.size() - 1));
        m_wake.notify_one();
    }
    return true;
}

void TestTaskManager::Abandon(QvxLoaderTask* task)
{
    QvxLoaderTask* dropped = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only a task that has not started can be dropped; a running or finished one is left
        // alone. A queued task's index stays in m_queue, and Work skips it by its state.
        for (Entry& entry : m_entries)
            if (entry.task == task && (entry.state == kHeld || entry.state == kQueued))
            {
                entry.state = kDropped;
                dropped = entry.task;
                entry.task = nullptr;
            }
    }
    if (dropped)
    {
        dropped->Abandon(true);
        dropped->Release();
    }
}

void TestTaskManager::SetHold(bool hold)
{
    // Affects later submissions only; tasks already held wait for ReleaseTask or ReleaseAll.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = hold;
}

bool TestTaskManager::ReleaseTask(uint32_t index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= m_entries.size() || m_entries[index].state != kHeld)
        return false;
    m_entries[index].state = kQueued;
    m_queue.push_back(index);
    m_wake.notify_one();
    return true;
}

void TestTaskManager::ReleaseAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].state == kHeld)
        {
            m_entries[i].state = kQueued;
            m_queue.push_back(i);
        }
    m_wake.notify_all();
}

bool TestTaskManager::WaitIdle(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Held tasks do not count as work, so this can return true while some are still waiting for
    // release. False means the timeout passed first.
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_queue.empty() && m_running == 0; });
}

uint32_t TestTaskManager::SubmittedCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return uint32_t(m_entries.size());
}

uint32_t TestTaskManager::RanCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ran;
}

void TestTaskManager::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // From here AddTask refuses new tasks, but workers still empty the queue before they
        // leave.
        m_stop = true;
        m_wake.notify_all();
    }
    // Joined without the mutex, which the workers need in order to finish.
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_threads.clear();
    std::vector<QvxLoaderTask*> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // What is left is mainly held tasks. Clearing the entry's pointer makes a second Shutdown,
        // such as the destructor's, find nothing to drop.
        for (Entry& entry : m_entries)
            if (entry.task && (entry.state == kHeld || entry.state == kQueued))
            {
                dropped.push_back(entry.task);
                entry.task = nullptr;
                entry.state = kDropped;
            }
        m_queue.clear();
    }
    for (QvxLoaderTask* task : dropped)
    {
        task->Abandon(true);
        task->Release();
    }
}

void TestTaskManager::Work()
{
    for (;;)
    {
        QvxLoaderTask* task = nullptr;
        uint32_t index = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Checking the queue rather than m_stop lets tasks queued before the stop still run.
            if (m_queue.empty())
                return;
            index = m_queue.front();
            m_queue.erase(m_queue.begin());
            if (m_entries[index].state != kQueued)
                continue;
            m_entries[index].state = kRunning;
            task = m_entries[index].task;
            // Raised under the same lock that popped the index, so WaitIdle cannot see an empty
            // queue and no running task in between.
            ++m_running;
        }
        task->Run();
        task->Release();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Looked up again by index, because AddTask may have reallocated m_entries during the
            // run. The task was released before m_running drops, so once WaitIdle succeeds the
            // manager holds no reference to a task that ran.
            m_entries[index].task = nullptr;
            m_entries[index].state = kRan;
            --m_running;
            ++m_ran;
            m_idle.notify_all();
        }
    }
}
