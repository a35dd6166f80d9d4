/*
 * Tracks running threads in a set behind one atomic pointer, so that shutdown can sleep until the
 * set is empty. Add creates the registry on demand; Remove and Retire take threads out and wake
 * the sleeper at zero; FinishAll destroys the registry. Two locks divide the work: the instance
 * lock covers creation and destruction, the registry's mutex covers the set. Where both are
 * needed, the instance lock comes first.
 */
#include "kernel/thread/VThreadRegistry.h"

#include <atomic>

#include "kernel/thread/VLock.h"
#include "kernel/thread/VThread.h"
#include "platform/VPlatformThread.h"

static std::atomic<VThreadRegistry*> s_instance{nullptr};

// Guards making and destroying the registry. Never held while waiting for threads, so a
// kernel thread may still start another one while shutdown waits.
static VLock& InstanceLock()
{
    static VLock lock;
    return lock;
}

// Runs inside the first Add, so the recorded id is that of the thread calling Add, not of the
// thread being started.
VThreadRegistry::VThreadRegistry() : m_creatorThreadId(VPlatformThread::CurrentId()) {}

VThreadRegistry* VThreadRegistry::GetInstance() { return s_instance.load(std::memory_order_acquire); }

bool VThreadRegistry::Add(VThread* thread)
{
    VLockGuard guard(InstanceLock());
    VThreadRegistry* registry = s_instance.load(std::memory_order_acquire);
    if (!registry)
    {
        registry = new VThreadRegistry;
        if (!registry)
            return false;
        s_instance.store(registry, std::memory_order_release);
    }
    registry->m_mutex.Lock();
    registry->m_threads.Add(thread);
    registry->m_mutex.Unlock();
    return true;
}

void VThreadRegistry::Remove(VThread* thread)
{
    // Works without the instance lock: the thread is still in the set, which keeps FinishAll from
    // destroying the registry before the removal.
    VThreadRegistry* registry = s_instance.load(std::memory_order_acquire);
    if (!registry)
        return;
    registry->m_mutex.Lock();
    registry->m_threads.Remove(thread);
    if (registry->m_threads.Size() == 0)
        registry->m_emptied.WakeAll();
    registry->m_mutex.Unlock();
}

void VThreadRegistry::Retire(VThread* thread)
{
    VThreadRegistry* registry = s_instance.load(std::memory_order_acquire);
    if (!registry)
    {
        thread->Release();
        return;
    }
    registry->m_mutex.Lock();
    registry->m_threads.Remove(thread);
    thread->Release();
    if (registry->m_threads.Size() == 0)
        registry->m_emptied.WakeAll();
    // The registry may be destroyed from here on.
    registry->m_mutex.Unlock();
}

void VThreadRegistry::WaitUntilEmpty()
{
    m_mutex.Lock();
    while (m_threads.Size() != 0)
        m_emptied.Wait(&m_mutex, kVWaitForever);
    m_mutex.Unlock();
}

void VThreadRegistry::FinishAll()
{
    for (;;)
    {
        VThreadRegistry* registry = s_instance.load(std::memory_order_acquire);
        if (!registry)
            return;
        registry->WaitUntilEmpty();

        // A running thread may have started another one after the wait ended.
        VLockGuard guard(InstanceLock());
        // With the instance lock held no Add can run, so a set found empty here stays empty until
        // the pointer is cleared.
        registry->m_mutex.Lock();
        const bool empty = registry->m_threads.Size() == 0;
        if (empty)
            s_instance.store(nullptr, std::memory_order_release);
        registry->m_mutex.Unlock();
        if (empty)
        {
            // Done after the unlock, because the mutex is a member of the registry.
            delete registry;
            return;
        }
    }
}

bool VThreadRegistry::IsRegistered(VThread* thread)
{
    // Keeps FinishAll from deleting the registry between the load and the unlock.
    VLockGuard guard(InstanceLock());
    VThreadRegistry* registry = s_instance.load(std::memory_order_acquire);
    if (!registry)
        return false;
    registry->m_mutex.Lock();
    const bool found = registry->m_threads.Contains(thread);
    registry->m_mutex.Unlock();
    return found;
}

uint32_t VThreadRegistry::GetCount()
{
    VLockGuard guard(InstanceLock());
    VThreadRegistry* registry = s_instance.load(std::memory_order_acquire);
    if (!registry)
        return 0;
    registry->m_mutex.Lock();
    const uint32_t count = registry->m_threads.Size();
    registry->m_mutex.Unlock();
    return count;
}
