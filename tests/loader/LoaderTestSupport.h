#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>


#include "kernel/thread/VMutex.h"
#include "kernel/thread/VThread.h"
#include "kernel/thread/VWaitCondition.h"
#include "loader/loading/QvxLoaderTask.h"
#include "tests/support/swf/SwfWriter.h"

// Test movies for the loader: bitmaps, exports, imports.
namespace LoaderMovies
{
// DefineBitsLossless2 (36) of a width x height ARGB bitmap of one colour.
inline std::vector<uint8_t> Bitmap(uint16_t id, uint16_t width = 2, uint16_t height = 2, uint32_t argb = 0xFF336699)
{
    std::vector<uint8_t> pixels;
    for (uint32_t i = 0; i < uint32_t(width) * height; ++i)
    {
        pixels.push_back(uint8_t(argb >> 24));
        pixels.push_back(uint8_t(argb >> 16));
        pixels.push_back(uint8_t(argb >> 8));
        pixels.push_back(uint8_t(argb));
    }
    return LosslessArgbBody(id, width, height, pixels);
}

// ExportAssets (56) of (id, name) pairs.
inline std::vector<uint8_t> Exports(const std::vector<std::pair<uint16_t, std::string>>& symbols)
{
    SwfWriter w;
    w.U16(uint16_t(symbols.size()));
    for (const auto& s : symbols)
    {
        w.U16(s.first);
        w.String(s.second);
    }
    return w.Take();
}

// ImportAssets (57) from a URL of (id, name) pairs.
inline std::vector<uint8_t> Imports(const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& symbols)
{
    SwfWriter w;
    w.String(url);
    w.U16(uint16_t(symbols.size()));
    for (const auto& s : symbols)
    {
        w.U16(s.first);
        w.String(s.second);
    }
    return w.Take();
}
} // namespace LoaderMovies

// A task manager with a few threads of its own, for the loads that run on other threads.
class TestTaskPool : public QvxTaskManager
{
public:
    explicit TestTaskPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.push_back(new VThread(Work, this, 0, VThread::kAnyProcessor, 1));
    }

    // Ends the threads after the queue has run dry; tasks still queued are released.
    void Stop()
    {
        m_mutex.Lock();
        m_stopping = true;
        m_condition.WakeAll();
        m_mutex.Unlock();
        for (VThread* thread : m_threads)
        {
            thread->WaitUntilReady(kVWaitForever);
            thread->Release();
        }
        m_threads.clear();
        // The thread registry lets go of the threads after their runs have ended.
        VThread::FinishAllThreads();
    }

    bool AddTask(QvxLoaderTask* task) override
    {
        m_mutex.Lock();
        bool taken = m_accept && !m_stopping;
        if (taken)
        {
            task->AddRef();
            m_queue.push_back(task);
            ++accepted;
            m_condition.WakeOne();
        }
        m_mutex.Unlock();
        return taken;
    }

    // A task that has not started is dropped; one that runs is asked to stop.
    void Abandon(QvxLoaderTask* task) override
    {
        m_mutex.Lock();
        ++abandoned;
        bool queued = false;
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        {
            if (*it == task)
            {
                m_queue.erase(it);
                queued = true;
                break;
            }
        }
        m_mutex.Unlock();
        task->Abandon(true);
        if (queued)
            task->Release();
    }

    // With `hold`, queued tasks wait until Release is called.
    void Hold(bool hold)
    {
        m_mutex.Lock();
        m_hold = hold;
        m_condition.WakeAll();
        m_mutex.Unlock();
    }
    void SetAccept(bool accept) { m_accept = accept; }

    int accepted = 0;
    int abandoned = 0;
    int ran = 0;

protected:
    ~TestTaskPool() override
    {
        if (!m_threads.empty())
            Stop();
        for (QvxLoaderTask* task : m_queue)
            task->Release();
    }

private:
    static uint32_t Work(VThread*, void* data)
    {
        auto pool = static_cast<TestTaskPool*>(data);
        for (;;)
        {
            pool->m_mutex.Lock();
            while (!pool->m_stopping && (pool->m_queue.empty() || pool->m_hold))
                pool->m_condition.Wait(&pool->m_mutex);
            if (pool->m_queue.empty() || (pool->m_stopping && pool->m_hold))
            {
                pool->m_mutex.Unlock();
                return 0;
            }
            QvxLoaderTask* task = pool->m_queue.front();
            pool->m_queue.pop_front();
            ++pool->ran;
            pool->m_mutex.Unlock();
            task->Run();
            task->Release();
        }
    }

    VMutex m_mutex{true, false};
    VWaitCondition m_condition;
    std::deque<QvxLoaderTask*> m_queue;
    std::vector<VThread*> m_threads;
    bool m_stopping = false;
    bool m_hold = false;
    bool m_accept = true;
};
