#include "kernel/VKernel.h"

#include <cstdio>

#include "kernel/VHeapRegistry.h"
#include "kernel/VMemoryHeapImpl.h"
#include "kernel/VThread.h"
#include "profiler/QvxKlyServer.h"

namespace VKernel
{
VSystemAllocator* InstalledAllocator = nullptr;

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
    QvxKlyServer::CreateGlobal(0, 0);
    return true;
}

void Shutdown()
{
    if (!InstalledAllocator)
        return;
    QvxKlyServer::ReleaseGlobal();
    VThread::FinishAllThreads();
    InstalledAllocator->DestroyHeaps();
    InstalledAllocator = nullptr;
}

VMemoryHeap* CreateGlobalHeap(const VHeapDesc& desc)
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    if (!registry)
        return nullptr;
    VLockGuard guard(registry->Lock());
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
        VLockGuard guard(registry->Lock());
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
