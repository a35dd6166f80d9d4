/*
 * Keeps a load task's core and environment referenced from construction to destruction, which an
 * atomic count triggers.
 */
#include "loader/loading/QvxLoaderTask.h"

#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoaderCore.h"

QvxLoaderTask::QvxLoaderTask(uint32_t taskType, QvxLoaderCore* core, QvxLoadEnvironment* environment)
    : m_taskType(taskType), m_core(core), m_environment(environment)
{
    if (m_environment)
        m_environment->AddRef();
    if (m_core)
    {
        m_core->AddRef();
        m_core->LinkTask(this);
    }
}

QvxLoaderTask::~QvxLoaderTask()
{
    if (m_core)
    {
        // Unlinking comes first, since the release may destroy the core that owns the list.
        m_core->UnlinkTask(this);
        m_core->Release();
    }
    if (m_environment)
        m_environment->Release();
}

bool QvxLoaderTask::TryAddRef()
{
    int32_t count = m_refCount.load(std::memory_order_relaxed);
    while (count > 0)
    {
        // A failed exchange reloads `count`, so a drop to 0 meanwhile ends the loop.
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

int32_t QvxLoaderTask::Release()
{
    // `fetch_sub` returns the old count: 1 gives 0 left and deletes.
    int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}
