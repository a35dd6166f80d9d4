/*
 * Describes the global heap and starts the kernel on it, with the shared AlignedSysAllocator
 * standing in when the caller passes no allocator.
 */
#include "tool/SdkSystem.h"

#include "kernel/VKernel.h"
#include "tool/AlignedSysAllocator.h"

VHeapDesc SdkGlobalHeapDesc()
{
    VHeapDesc desc;
    desc.flags = 0;
    desc.minAlignment = 16;
    desc.granularity = 0x4000;
    desc.reserve = 0x4000;
    desc.threshold = 0x40000;
    desc.limit = 0;
    desc.heapId = 1;
    desc.arena = 0;
    return desc;
}

bool StartSdkSystem(VSystemAllocator* allocator)
{
    return VKernel::Startup(SdkGlobalHeapDesc(), allocator ? allocator : AlignedSysAllocator::Instance());
}
