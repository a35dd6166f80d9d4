#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/VHeapEngine.h"
#include "kernel/VLock.h"
#include "kernel/VMemoryHeap.h"

class VSystemAllocator;
class VMemoryHeapImpl;

// The process-wide heap registry: creates and destroys heaps, hands out 4096-byte
// pages with their descriptors and finds the heap of any pointer (page marks for
// small blocks, an address tree over the records of system blocks for the rest).
// The object lives in static storage and is constructed in place by the kernel's
// standard set-up.
class VHeapRegistry
{
public:
    static constexpr unsigned kTableSlots = 128;

    // Null while no registry exists.
    static VHeapRegistry* Instance;

    // Constructs the registry in its static storage over `system`; answers the existing
    // one when it exists already.
    static VHeapRegistry* Create(VSystemAllocator* system);
    // Returns every descriptor table to the system allocator and clears Instance.
    static void Destroy();

    VLock& Lock() { return m_lock; }
    VSystemAllocator* System() const { return m_system; }

    // Makes the heap block (heap object, engine, copy of the name) and constructs the
    // heap with reference count 1. Null when the system allocator gives nothing.
    // Called with the registry lock held.
    VMemoryHeapImpl* CreateHeap(const char* name, VMemoryHeapImpl* parent, const VHeapDesc& desc);
    // Runs the heap's destructor, gives back what its engine still holds and returns
    // the heap block.
    void DestroyHeap(VMemoryHeapImpl* heap);

    // Page operations; the caller holds the registry lock.
    VHeapPage* AllocPage(VMemoryHeapImpl* heap);
    void FreePage(VHeapPage* page);
    // The page holding `p`, or null. Takes no lock: a page's marks and descriptor do
    // not change while it holds a live block.
    VHeapPage* FindPage(const void* p) const;

    // The heap owning the live block that contains `p` (interior pointers too), and
    // where the block is recorded; null for an address inside no block of any heap.
    VMemoryHeapImpl* FindBlock(const void* p, VHeapBlockRef* ref);

    // Address tree of system-block records; the caller holds the registry lock.
    void InsertTrailer(VLargeBlockTrailer* t);
    void RemoveTrailer(VLargeBlockTrailer* t);
    // The record with the smallest key not below `key`, or null.
    VLargeBlockTrailer* FindSuccessor(uintptr_t key) const;

    unsigned TableCount() const { return m_tableCount; }
    size_t LivePages() const { return m_livePages.load(std::memory_order_relaxed); }
    // Lets tests reach the end of the descriptor tables without gigabytes of pages.
    void SetTableLimit(unsigned tables) { m_tableLimit = tables < kTableSlots ? tables : kTableSlots; }

private:
    explicit VHeapRegistry(VSystemAllocator* system);
    ~VHeapRegistry();

    struct Slot
    {
        std::atomic<VHeapPage*> table;
        uint32_t mask;
    };

    bool AddTable();
    static void SetUpPage(VHeapPage* page);

    VSystemAllocator* m_system;
    VLock m_lock;
    VHeapPage m_freeList;  // sentinel of the free descriptor ring
    VHeapPage m_empty;     // shared by every slot without a table
    unsigned m_tableCount = 0;
    unsigned m_tableLimit = kTableSlots;
    VLargeBlockTrailer* m_root = nullptr;
    std::atomic<size_t> m_livePages{0};
    Slot m_slots[kTableSlots];
};
