#pragma once

#include <cstddef>

#include "kernel/heap/VMemoryHeap.h"

// The interface through which the host supplies raw memory. The host keeps the object
// alive from VKernel::Startup to the end of VKernel::Shutdown.
class VSystemAllocator
{
public:
    virtual ~VSystemAllocator() = default;

    // Set up the heaps from `desc`. The base answers false; allocators that use the
    // standard set-up call StandardCreateHeaps from here.
    virtual bool CreateHeaps(const VHeapDesc& desc) { (void)desc; return false; }
    // Tear the heaps down. Allocators that used the standard set-up call
    // VKernel::DestroyGlobalHeap from here.
    virtual void DestroyHeaps() {}

    // Alignment is a power of two. Null on failure.
    virtual void* Alloc(size_t size, size_t alignment) = 0;
    virtual void Free(void* p, size_t size, size_t alignment) = 0;
    // Keeps the contents up to the smaller size; null on failure, the old block stays valid.
    virtual void* Realloc(void* p, size_t oldSize, size_t newSize, size_t alignment) = 0;

protected:
    // The kernel's standard set-up: constructs the heap registry over this allocator when
    // it does not exist and answers whether a global heap was made for `desc`.
    bool StandardCreateHeaps(const VHeapDesc& desc);
};
