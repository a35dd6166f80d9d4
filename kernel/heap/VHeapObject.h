#pragma once

#include <cstddef>
#include <new>

#include "kernel/heap/VMemoryHeap.h"

// Tag for placing an object in the heap that owns another address.
struct VInOwnerHeap
{
    const void* owner;
};

// Base of every heap-allocated object of the system. Objects are created in the global
// heap (`new T`), in a named heap (`new (heap) T`) or in the heap that owns an address
// (`new (VInOwnerHeap{this}) T`), and are always deleted through the global heap's Free,
// which returns the block to whichever heap owns it. The operators answer null instead
// of throwing; a failed `new` yields null and runs no constructor.
class VHeapObject
{
public:
    virtual ~VHeapObject() = default;

    static void* operator new(size_t size) noexcept { return VMemory::GlobalHeap->Alloc(size, nullptr); }
    static void* operator new(size_t size, VMemoryHeap* heap) noexcept { return heap->Alloc(size, nullptr); }
    static void* operator new(size_t size, VInOwnerHeap where) noexcept
    {
        return VMemory::GlobalHeap->AllocInOwnerHeap(where.owner, size, &VAllocInfo::General);
    }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* p) noexcept { VMemory::GlobalHeap->Free(p); }
    static void operator delete(void* p, VMemoryHeap*) noexcept { VMemory::GlobalHeap->Free(p); }
    static void operator delete(void* p, VInOwnerHeap) noexcept { VMemory::GlobalHeap->Free(p); }
    static void operator delete(void*, void*) noexcept {}
};
