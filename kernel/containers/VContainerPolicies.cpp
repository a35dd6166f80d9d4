#include "kernel/containers/VContainerPolicies.h"

#include <algorithm>

namespace VContainerMemory
{
void* AllocGlobal(size_t bytes, size_t alignment, const VAllocInfo* info)
{
    if (alignment <= 4)
        return VMemory::GlobalHeap->Alloc(bytes, info);
    return VMemory::GlobalHeap->AllocAligned(bytes, alignment, info);
}

void* AllocInOwner(const void* owner, size_t bytes, size_t alignment, const VAllocInfo* info)
{
    if (alignment <= 4)
        return VMemory::GlobalHeap->AllocInOwnerHeap(owner, bytes, info);
    return VMemory::GlobalHeap->AllocInOwnerHeapAligned(owner, bytes, alignment, info);
}

void* Realloc(void* p, size_t oldBytes, size_t newBytes, size_t alignment)
{
    if (alignment > 4)
    {
        // Realloc keeps the owning heap's own alignment only; below what the elements need,
        // the data moves to an aligned block of the same heap instead.
        VMemoryHeap* heap = VMemory::GlobalHeap->FindOwnerHeap(p);
        VHeapDescRecord record;
        heap->GetDesc(&record);
        if (record.desc.minAlignment < alignment)
        {
            void* moved = heap->AllocAligned(newBytes, alignment, nullptr);
            if (!moved)
                return nullptr;
            std::memcpy(moved, p, std::min(oldBytes, newBytes));
            VMemory::GlobalHeap->Free(p);
            return moved;
        }
    }
    return VMemory::GlobalHeap->Realloc(p, newBytes);
}

void Free(void* p)
{
    // Containers without a block free null often; the heap would look for its page.
    if (p)
        VMemory::GlobalHeap->Free(p);
}
}
