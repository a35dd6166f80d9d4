/*
 * Brings the kernel up and down around one installed allocator, whose pointer doubles as the
 * running flag. Startup installs it only once the global heap stands, and Shutdown clears it last,
 * after the hooks, the threads and the heaps. Neither takes a lock, so they must not run at the
 * same time. CreateGlobalHeap and DestroyGlobalHeap work on the heap registry and do nothing
 * without one.
 */
#include "kernel/VKernel.h"

#include <cstdio>

#include "kernel/heap/VHeapRegistry.h"
#include "kernel/heap/VMemoryHeapImpl.h"
#include "kernel/thread/VThread.h"

namespace VKernel
{
VSystemAllocator* InstalledAllocator = nullptr;

namespace
{
void (*g_shutdownHooks[kMaxShutdownHooks])() = {};
int g_shutdownHookCount = 0;
} // namespace

bool AddShutdownHook(void (*hook)())
{
    if (!InstalledAllocator || !hook || g_shutdownHookCount == kMaxShutdownHooks)
        return false;
    g_shutdownHooks[g_shutdownHookCount++] = hook;
    return true;
}

bool Startup(const VHeapDesc& desc, VSystemAllocator* allocator)
{
    if (InstalledAllocator)
        return true;
    if (!allocator)
        return false;
    bool made = allocator->CreateHeaps(desc);
    if (!made || !VMemory::GlobalHeap)
    {
        // Everything in the system allocates from the global heap; going on without it
        // would only move the failure somewhere less clear.
        fputs("VKernel::Startup: the system allocator could not create the heap \"Global\"; "
              "the kernel is not started.\n",
              stderr);
        if (!VMemory::GlobalHeap)
            allocator->DestroyHeaps();
        return false;
    }
    InstalledAllocator = allocator;
    return true;
}

void Shutdown()
{
    if (!InstalledAllocator)
        return;
    // The count drops before the hook is called, so a hook that adds another one while running has
    // it run by this same loop.
    while (g_shutdownHookCount > 0)
        g_shutdownHooks[--g_shutdownHookCount]();
    VThread::FinishAllThreads();
    InstalledAllocator->DestroyHeaps();
    InstalledAllocator = nullptr;
}

VMemoryHeap* CreateGlobalHeap(const VHeapDesc& desc)
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    if (!registry)
        return nullptr;
    VHeapLockGuard guard(registry->Lock());
    if (VMemory::GlobalHeap)
        return nullptr;
    VHeapDesc global = desc;
    global.heapId = 1;
    VMemory::GlobalHeap = registry->CreateHeap("Global", nullptr, global);
    return VMemory::GlobalHeap;
}

void DestroyGlobalHeap()
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    if (!registry)
        return;
    {
        // The inner scope releases the guard before Destroy, because the lock is a member of the
        // registry that Destroy ends.
        VHeapLockGuard guard(registry->Lock());
        if (VMemory::GlobalHeap)
        {
            VMemory::GlobalHeap->PreDestroy();
            VMemory::GlobalHeap->DestroyTree();
            VMemory::GlobalHeap = nullptr;
        }
    }
    VHeapRegistry::Destroy();
}
}
