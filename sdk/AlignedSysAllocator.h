#pragma once

#include <cstddef>

#include "kernel/heap/VSystemAllocator.h"

// The SDK's own system allocator, which the converter and any host that brings none of
// its own run on: the kernel's standard heap set-up over the C runtime's aligned
// allocate, reallocate and free. There is one, made on first use and living until the
// process ends; tearing the heaps down leaves it intact, so the kernel can be started on
// it again.
class AlignedSysAllocator final : public VSystemAllocator
{
public:
    static AlignedSysAllocator* Instance();

    bool CreateHeaps(const VHeapDesc& desc) override;
    void DestroyHeaps() override;

    void* Alloc(size_t size, size_t alignment) override;
    void Free(void* p, size_t size, size_t alignment) override;
    void* Realloc(void* p, size_t oldSize, size_t newSize, size_t alignment) override;

private:
    AlignedSysAllocator() = default;
};
