#pragma once

#include <cstdint>

#include <atomic>

#include "kernel/heap/VHeapObject.h"
#include "loader/states/QvxState.h"

class QvxLoadEnvironment;
class QvxLoaderCore;

// The kinds of load task.
enum QvxLoaderTaskType : uint32_t
{
    kQvxTaskMovieLoad = 0x20001,
    kQvxTaskImageLoad = 0x20002,
    kQvxTaskBind = 0x20003,
};

// One piece of loading work: a movie's load process, the load of a plain image file or a
// bind pass. It runs in the calling thread unless a task manager takes it. While it exists
// it is listed by its loader core, so that a loader that goes can abandon what is still
// pending; it holds the core and the states of its load.
class QvxLoaderTask : public VHeapObject
{
public:
    QvxLoaderTask(const QvxLoaderTask&) = delete;
    QvxLoaderTask& operator=(const QvxLoaderTask&) = delete;

    // Lists the task with the core (which may be null for a task made without a loader).
    QvxLoaderTask(uint32_t taskType, QvxLoaderCore* core, QvxLoadEnvironment* environment);

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Raises the count only while it is not 0: the core's list never revives a task
    // whose last reference has been dropped.
    bool TryAddRef();
    // Returns the count left; the last release destroys the task.
    int32_t Release();

    uint32_t GetTaskType() const { return m_taskType; }
    QvxLoadEnvironment* GetEnvironment() const { return m_environment; }
    QvxLoaderCore* GetCore() const { return m_core; }

    virtual void Run() = 0;
    // The task will not run, or its result is no longer wanted: with `cancel` the work is
    // asked to stop; without it only those waiting for it are told.
    virtual void Abandon(bool cancel) = 0;

protected:
    // Takes the task out of its core's list.
    ~QvxLoaderTask() override;

private:
    friend class QvxLoaderCore;

    std::atomic<int32_t> m_refCount{1};
    uint32_t m_taskType;
    QvxLoaderCore* m_core;
    QvxLoadEnvironment* m_environment;
    // The core's list, changed under the core's task lock.
    QvxLoaderTask* m_previous = nullptr;
    QvxLoaderTask* m_next = nullptr;
    bool m_listed = false;
};

// Runs load tasks on threads of the host (state id 23). Without one, or when it declines
// a task, the loader runs the task itself in the calling thread.
class QvxTaskManager : public QvxState
{
public:
    QvxTaskManager() : QvxState(kQvxStateTaskManager) {}

    // True when the manager has taken the task (it holds a reference until the task has
    // run); false makes the loader run it.
    virtual bool AddTask(QvxLoaderTask* task) = 0;
    // The loader that listed the task goes; a task that has not started should not run.
    virtual void Abandon(QvxLoaderTask* task) = 0;

protected:
    ~QvxTaskManager() override = default;
};
