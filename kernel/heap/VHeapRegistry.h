#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/heap/VHeapEngine.h"
#include "kernel/heap/VHeapLock.h"
#include "kernel/heap/VMemoryHeap.h"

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

    VHeapLock& Lock() { return m_lock; }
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
    inline VHeapPage* FindPage(const void* p) const;
    // The page of `p` when the hint of its frame names it; null tells nothing (and
    // always null while no registry exists). The hints live in static storage, so that
    // a free reaches them straight from the address.
    static inline VHeapPage* FindPageByHint(const void* p);

    // FindBlock for an address whose frame hint did not name its page. The start of a
    // large block is looked for first: nearly every free of one names its start, and
    // that answer needs no probe of the page marks (whose reads land in the block's own
    // memory, often cold).
    VMemoryHeapImpl* FindBlockWithoutHint(const void* p, VHeapBlockRef* ref);

    // The heap owning the live block that contains `p` (interior pointers too), and
    // where the block is recorded; null for an address inside no block of any heap.
    VMemoryHeapImpl* FindBlock(const void* p, VHeapBlockRef* ref);
    // The same for an address that FindPage placed in no page.
    VMemoryHeapImpl* FindLargeBlock(const void* p, VHeapBlockRef* ref);

    // A system-block record comes or goes; the caller holds the registry lock. A new
    // record waits outside the address tree, found by the start of its data through its
    // start slot, until a search of the tree needs it (or another record needs its slot):
    // most blocks are freed by their start without any lookup of an address inside them,
    // and then never cost a walk down the tree, in or out.
    void AddLargeBlock(VLargeBlockTrailer* t);
    void RemoveLargeBlock(VLargeBlockTrailer* t);
    // Links every waiting record into the address tree.
    void LinkWaitingBlocks();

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

    using TableEntry = VHeapPageEntry;
    struct Slot
    {
        std::atomic<TableEntry*> table;
        uint32_t mask;
    };

    bool AddTable();
    // Links t into the address tree by the bits of its key after the shared prefix.
    void LinkTrailer(VLargeBlockTrailer* t);
    // Re-links every record after the shared prefix has been shortened.
    void RebuildTree();
    inline VHeapPage* FindPageByMarks(uintptr_t a) const;

    // The pages last found in each 4096-byte frame of addresses (hashed into a small
    // table): most frees land in a page found a moment ago, and a hint costs one
    // descriptor check instead of probing both marks. A page covers at most two frames
    // and a frame meets at most two pages: the one that covers the frame's start
    // (`lower`) and the one that starts inside it (`upper`, from `upperStart` on), so
    // the hint to try is chosen by comparing addresses, not by trying both. A hint is
    // only ever a guess, checked against the descriptor, so a stale or torn one costs
    // nothing but the slow probe. One hint per page and frame (not per smaller stretch)
    // keeps the part of the table that a run of frees touches small. A hint never
    // straddles two cache lines.
    struct alignas(32) FrameHint
    {
        std::atomic<VHeapPage*> lower{nullptr};
        std::atomic<VHeapPage*> upper{nullptr};
        std::atomic<uintptr_t> upperStart{UINTPTR_MAX};
    };
    static constexpr size_t kHintFrames = 4096;
    static FrameHint s_hints[kHintFrames];
    static void ClearHints();
    VHeapPage* FindPageSlow(uintptr_t a) const;
    // Makes the hint of the frame of `a` name `page`, which covers a.
    void NoteFrame(VHeapPage* page, uintptr_t a) const;
    void NoteFrames(VHeapPage* page) const;
    static void SetUpPage(VHeapPage* page);

    // The records of system blocks by the address of their data (hashed, one per slot,
    // under the registry lock): nearly every free of such a block names its start, and a
    // hit spares the walk down the address tree, whose top levels all keys share. A
    // record leaves its slot when it leaves the tree, so a slot never names a dead block.
    static constexpr size_t kStartHints = 4096;
    static size_t StartHintOf(uintptr_t data) { return ((data >> 4) ^ (data >> 14)) & (kStartHints - 1); }
    VLargeBlockTrailer* m_startHints[kStartHints] = {};
    // The records waiting outside the tree: a list through their own tree fields (child 0
    // next, child 1 previous), their parent field set to the list's head marker.
    static VLargeBlockTrailer* WaitingMark() { return reinterpret_cast<VLargeBlockTrailer*>(&s_waitingMark); }
    static bool IsWaiting(const VLargeBlockTrailer* t) { return t->parent == WaitingMark(); }
    void UnlinkWaiting(VLargeBlockTrailer* t);
    // Frees the start slot of `data` for another record: a waiting occupant goes into
    // the tree first.
    void VacateStartSlot(uintptr_t data);
    static unsigned char s_waitingMark;
    VLargeBlockTrailer* m_waiting = nullptr;

    VSystemAllocator* m_system;
    VHeapLock m_lock;
    VHeapPage m_freeList;  // sentinel of the free descriptor ring
    TableEntry m_empty;    // shared by every slot without a table
    unsigned m_tableCount = 0;
    unsigned m_tableLimit = kTableSlots;
    VLargeBlockTrailer* m_root = nullptr;
    // Every key the tree holds shares its first `m_treeSkip` bits with `m_treePrefix`, so
    // the tree branches on the bits after them: the addresses of one process share most
    // of their high bits, and a tree that branched on those would grow a long chain of
    // one-child nodes at its top that every insert and search walks. The count only ever
    // drops (when a key outside the prefix arrives, the tree is rebuilt on fewer bits).
    uintptr_t m_treePrefix = 0;
    unsigned m_treeSkip = 0;
    bool m_treeHasPrefix = false;
    std::atomic<size_t> m_livePages{0};
    Slot m_slots[kTableSlots];
};

// The marks sit at 4096-byte boundaries that may lie outside the block being looked
// up (inside the same system page, so always mapped); the address checker must not
// treat these probes as accesses of the block.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
inline bool VHeapReadMark(uintptr_t at, uint32_t* index)
{
    if (*reinterpret_cast<const volatile uint16_t*>(at) != kHeapPageMark)
        return false;
    *index = *reinterpret_cast<const volatile uint32_t*>(at + 4);
    return true;
}

inline VHeapPage* VHeapRegistry::FindPageByHint(const void* p)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const FrameHint& hint = s_hints[(a / kHeapPageSize) & (kHintFrames - 1)];
    VHeapPage* lower = hint.lower.load(std::memory_order_relaxed);
    VHeapPage* upper = hint.upper.load(std::memory_order_relaxed);
    VHeapPage* d = a >= hint.upperStart.load(std::memory_order_relaxed) ? upper : lower;
    // A free descriptor has neither memory nor heap, so its hint never matches.
    if (d && a - reinterpret_cast<uintptr_t>(d->memory) < kHeapPageSize && d->heap)
        return d;
    return nullptr;
}

inline VHeapPage* VHeapRegistry::FindPage(const void* p) const
{
    if (VHeapPage* d = FindPageByHint(p))
        return d;
    return FindPageSlow(reinterpret_cast<uintptr_t>(p));
}

inline VHeapPage* VHeapRegistry::FindPageByMarks(uintptr_t a) const
{
    uintptr_t at = a & ~uintptr_t(kHeapPageSize - 1);
    for (int probe = 0; probe < 2; ++probe, at += kHeapPageSize - kHeapUnit)
    {
        uint32_t index;
        if (!VHeapReadMark(at, &index))
            continue;
        const Slot& slot = m_slots[index & 0x7F];
        TableEntry* table = slot.table.load(std::memory_order_acquire);
        if (table == &m_empty)
            continue;
        VHeapPage* d = &table[(index >> 7) & slot.mask].page;
        unsigned char* memory = d->memory;
        if (memory && a - reinterpret_cast<uintptr_t>(memory) < kHeapPageSize && d->heap)
            return d;
    }
    return nullptr;
}
