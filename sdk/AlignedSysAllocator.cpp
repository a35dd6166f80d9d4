#include "sdk/AlignedSysAllocator.h"

#include "kernel/VKernel.h"
#include "platform/VPlatformMemory.h"

AlignedSysAllocator* AlignedSysAllocator::Instance()
{
    // Constructed once on first use and destroyed once at exit. DestroyHeaps does not
    // run the destructor itself: the object would then be destroyed a second time.
    static AlignedSysAllocator instance;
    return &instance;
}

bool AlignedSysAllocator::CreateHeaps(const VHeapDesc& desc) { return StandardCreateHeaps(desc); }

void AlignedSysAllocator::DestroyHeaps() { VKernel::DestroyGlobalHeap(); }

void* AlignedSysAllocator::Alloc(size_t size, size_t alignment)
{
    return VPlatformMemory::AlignedAlloc(size, alignment);
}

void AlignedSysAllocator::Free(void* p, size_t size, size_t alignment)
{
    (void)size;
    (void)alignment;
    VPlatformMemory::AlignedFree(p);
}

void* AlignedSysAllocator::Realloc(void* p, size_t oldSize, size_t newSize, size_t alignment)
{
    return VPlatformMemory::AlignedRealloc(p, oldSize, newSize, alignment);
}
