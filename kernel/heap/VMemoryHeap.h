#pragma once

#include <cstddef>
#include <cstdint>

class VStatBag;
class VMemoryHeap;

// The allocation-info record of the heap operations: one memory statistics id. Heaps
// accept it and keep no per-id accounts; null means none.
struct VAllocInfo
{
    uint32_t statId;

    static const VAllocInfo General;      // 2
    static const VAllocInfo CharDefs;     // 258
    static const VAllocInfo RG_Other;     // 138
    static const VAllocInfo MovieClip;    // 322
    static const VAllocInfo ActionScript; // 323
    static const VAllocInfo MV_Other;     // 326
};

// Heap description flags.
enum : uint32_t
{
    kHeapFlagNoLocking = 0x1,     // one-thread heap: takes no lock of its own
    kHeapFlagKeptApart = 0x1000,  // own footprint and used space left out of the parent's totals
};

// The description a heap is created with (eight words, in this order).
struct VHeapDesc
{
    uint32_t flags = 0;
    uint32_t minAlignment = 16;  // below 4 counts as 4; above 16 every allocation is aligned
    uint32_t granularity = 0;    // carried and reported, no effect
    uint32_t reserve = 0;        // carried and reported, no effect
    uint32_t threshold = 0;      // carried and reported (-1 none), no effect
    uint32_t limit = 0;          // footprint limit in bytes, 0 = none
    uint32_t heapId = 0;         // Global 1, MovieDef 2, MovieData 4, images 7, profiler 0
    uint32_t arena = 0;          // carried, no effect
};

// What GetDesc copies out: the description, the parent heap and the name.
struct VHeapDescRecord
{
    VHeapDesc desc;
    VMemoryHeap* parent = nullptr;
    const char* name = nullptr;
};

// The over-limit callback object of a heap.
class VHeapLimitHandler
{
public:
    virtual ~VHeapLimitHandler() = default;
    // True makes the heap check the limit again and retry; false makes the allocation fail.
    virtual bool OnLimitExceeded(VMemoryHeap* heap, size_t bytesOver) = 0;
    // Lets a handler give memory back or lower its limit; no heap of the system calls it.
    virtual void OnMemoryReleased(VMemoryHeap* heap, size_t bytes) { (void)heap; (void)bytes; }
};

// Totals over every heap, filled by FillRootTotals.
struct VHeapTotals
{
    size_t totalFootprint = 0;
    size_t totalUsedSpace = 0;
    size_t counters[6] = {};       // always zero
    size_t keptApartFootprint = 0;
    size_t keptApartUsedSpace = 0;
};

// The heap interface that all code calls. Every block handed out belongs to exactly one
// heap; operations that take an existing pointer (Realloc, Free, FindOwnerHeap,
// GetBlockSize, the owner-heap allocations) work on the heap that owns the block,
// whatever heap they are called on.
class VMemoryHeap
{
public:
    virtual ~VMemoryHeap() = default;

    virtual bool IsValid() { return true; }

    // A child heap named `name` (the name is copied). Null when no memory could be had.
    virtual VMemoryHeap* CreateChildHeap(const char* name, const VHeapDesc& desc) = 0;
    virtual void SetOverLimitCallback(VHeapLimitHandler* handler) = 0;
    virtual void SetMaxFootprint(size_t bytes) = 0;

    virtual void AddRef() = 0;
    virtual void Release() = 0;

    virtual void* AllocAligned(size_t size, size_t alignment, const VAllocInfo* info = nullptr) = 0;
    virtual void* Alloc(size_t size, const VAllocInfo* info = nullptr) = 0;
    // Null on failure, in which case the old block is unchanged.
    virtual void* Realloc(void* p, size_t newSize) = 0;
    // Null is ignored. Freeing a heap's owner object releases that heap once.
    virtual void Free(void* p) = 0;
    virtual void* AllocInOwnerHeapAligned(const void* owner, size_t size, size_t alignment,
                                          const VAllocInfo* info = nullptr) = 0;
    virtual void* AllocInOwnerHeap(const void* owner, size_t size, const VAllocInfo* info = nullptr) = 0;
    // The heap owning the block that contains `address` (interior pointers too).
    virtual VMemoryHeap* FindOwnerHeap(const void* address) = 0;
    virtual size_t GetBlockSize(const void* p) = 0;

    // Memory straight from the system allocator, counted in no heap.
    virtual void* AllocFromSystem(size_t size) = 0;
    virtual void FreeToSystem(void* p, size_t size) = 0;

    virtual bool ReportStats(VStatBag* bag) = 0;
    virtual size_t GetFootprint() = 0;
    virtual size_t GetTotalFootprint() = 0;
    virtual size_t GetUsedSpace() = 0;
    virtual size_t GetTotalUsedSpace() = 0;
    // Works from the global heap; returns the total used space.
    virtual size_t FillRootTotals(VHeapTotals* totals) = 0;
    // Destroys every child, then this heap, whatever the reference counts. Shutdown only.
    virtual void DestroyTree() = 0;
    // The pre-destruction hook: answers false and has no effect.
    virtual bool PreDestroy() { return false; }
    virtual void AddDetachedTotals(VHeapTotals* totals) = 0;

    virtual void GetDesc(VHeapDescRecord* record) = 0;
    // Ties the heap to an object living in it: freeing that object releases the heap.
    virtual void SetOwnerObject(const void* owner) = 0;
    virtual const char* GetName() = 0;
};

namespace VMemory
{
// The heap "Global"; null before kernel start-up and after shutdown.
extern VMemoryHeap* GlobalHeap;

inline void* Alloc(size_t size) { return GlobalHeap->Alloc(size, nullptr); }
inline void* AllocInHeap(VMemoryHeap* heap, size_t size) { return heap->Alloc(size, nullptr); }
inline void Free(void* p) { GlobalHeap->Free(p); }
}

// A block in the heap that owns `owner`, with info 2 "General".
inline void* VAllocFromOwnerHeap(size_t size, const void* owner)
{
    return VMemory::GlobalHeap->AllocInOwnerHeap(owner, size, &VAllocInfo::General);
}
// The same with info 326 "MV_Other", for text code of the player.
inline void* VAllocFromOwnerHeapMV(size_t size, const void* owner)
{
    return VMemory::GlobalHeap->AllocInOwnerHeap(owner, size, &VAllocInfo::MV_Other);
}
