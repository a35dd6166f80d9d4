#pragma once

#include <atomic>
#include <cstddef>

#include "kernel/heap/VHeapEngine.h"
#include "kernel/heap/VHeapLock.h"
#include "kernel/heap/VMemoryHeap.h"

// The kernel's heap. Made and destroyed only by the heap registry, in one system
// block that also holds the engine and a copy of the name.
//
// Operations that take an existing pointer find the block's heap through the registry
// and run there, whatever heap they are called on. An address inside no block of any
// heap is ignored by Free, answers null from Realloc and FindOwnerHeap and 0 from
// GetBlockSize, and makes the owner-heap allocations use the heap they are called on.
class VMemoryHeapImpl final : public VMemoryHeap
{
public:
    VMemoryHeapImpl(const char* name, VMemoryHeapImpl* parent, const VHeapDesc& desc, size_t blockSize,
                    VSystemAllocator* system, VHeapEngineMode mode);
    ~VMemoryHeapImpl() override = default;

    VMemoryHeap* CreateChildHeap(const char* name, const VHeapDesc& desc) override;
    void SetOverLimitCallback(VHeapLimitHandler* handler) override;
    void SetMaxFootprint(size_t bytes) override;

    void AddRef() override;
    void Release() override;

    void* AllocAligned(size_t size, size_t alignment, const VAllocInfo* info = nullptr) override;
    void* Alloc(size_t size, const VAllocInfo* info = nullptr) override;
    void* Realloc(void* p, size_t newSize) override;
    void Free(void* p) override;
    void* AllocInOwnerHeapAligned(const void* owner, size_t size, size_t alignment,
                                  const VAllocInfo* info = nullptr) override;
    void* AllocInOwnerHeap(const void* owner, size_t size, const VAllocInfo* info = nullptr) override;
    VMemoryHeap* FindOwnerHeap(const void* address) override;
    size_t GetBlockSize(const void* p) override;

    void* AllocFromSystem(size_t size) override;
    void FreeToSystem(void* p, size_t size) override;

    bool ReportStats(VStatBag* bag) override;
    size_t GetFootprint() override;
    size_t GetTotalFootprint() override;
    size_t GetUsedSpace() override;
    size_t GetTotalUsedSpace() override;
    size_t FillRootTotals(VHeapTotals* totals) override;
    void DestroyTree() override;
    void AddDetachedTotals(VHeapTotals* totals) override;

    void GetDesc(VHeapDescRecord* record) override;
    void SetOwnerObject(const void* owner) override;
    const char* GetName() override { return m_name; }

    // For the registry and tests.
    size_t BlockSize() const { return m_blockSize; }
    int RefCount() const { return m_refCount; }
    VHeapEngineMode Mode() const { return m_engine.Mode(); }
    size_t BlockCount();
    size_t PageCount();
    VMemoryHeapImpl* Parent() const { return m_parent; }
    VHeapEngine& Engine() { return m_engine; }
    // Returns the blocks that the thread `keeper` keeps for reuse in this heap and its
    // children (locked heaps only: a heap without a lock belongs to whichever thread
    // uses it now). Run by that thread as it ends.
    void ReturnKeptBlocks(uintptr_t keeper);

private:
    class Guard;
    VMemoryHeapImpl* Resolve(const void* p, VHeapBlockRef* ref);
    // The parts of Alloc and Free past the lock-free steps, out of line so that those
    // steps save no registers.
    void* AllocLocked(size_t size);
    void FreeLocked(const VHeapBlockRef& ref, void* p);
    void FreeInPageLocked(VHeapPage* page, void* p);
    void FreeWithoutHint(void* p);
    void Unlink(VMemoryHeapImpl* child);
    void DestroyNow();

    VMemoryHeapImpl* m_prevSibling = nullptr;
    VMemoryHeapImpl* m_nextSibling = nullptr;
    size_t m_blockSize;
    int m_refCount = 1;
    // Read without the lock by the free fast path.
    std::atomic<const void*> m_owner{nullptr};
    VHeapDesc m_desc;
    VMemoryHeapImpl* m_parent;
    const char* m_name;
    VMemoryHeapImpl* m_firstChild = nullptr;
    VMemoryHeapImpl* m_lastChild = nullptr;
    VHeapLock m_lock;
    bool m_threadSafe;
    VHeapEngine m_engine;
};
