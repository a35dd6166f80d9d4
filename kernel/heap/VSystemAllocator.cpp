/*
 * Creates the heap registry over this allocator if none exists, then the global heap.
 */
#include "kernel/heap/VSystemAllocator.h"

#include "kernel/VKernel.h"
#include "kernel/heap/VHeapRegistry.h"

bool VSystemAllocator::StandardCreateHeaps(const VHeapDesc& desc)
{
    if (!VHeapRegistry::Instance)
        VHeapRegistry::Create(this);
    return VKernel::CreateGlobalHeap(desc) != nullptr;
}
