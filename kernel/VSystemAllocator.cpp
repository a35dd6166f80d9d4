/*
 * Makes sure a heap registry exists, then creates the global heap from the descriptor.
 */
#include "kernel/VSystemAllocator.h"

#include "kernel/VHeapRegistry.h"
#include "kernel/VKernel.h"

bool VSystemAllocator::StandardCreateHeaps(const VHeapDesc& desc)
{
    if (!VHeapRegistry::Instance)
        VHeapRegistry::Create(this);
    return VKernel::CreateGlobalHeap(desc) != nullptr;
}
