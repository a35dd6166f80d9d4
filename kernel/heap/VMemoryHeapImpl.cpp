/*
 * Implements the tree of heaps, in which each heap joins a block engine to a lock, a reference
 * count and a list of children. Alloc and Free try the engine's lock-free step first and take the
 * lock only when that step does not serve. Free, Realloc and GetBlockSize first find the heap that
 * owns the block and carry on there. A child holds one reference on its parent, so the last
 * release of a child can travel up the tree. The registry's lock guards the reference counts and
 * each heap's own lock guards its child list; where both are needed, the heap's lock comes first.
 */
#include "kernel/heap/VMemoryHeapImpl.h"

#include <cstdint>

#include "kernel/VStatRegistry.h"
#include "kernel/heap/VHeapRegistry.h"
#include "kernel/heap/VSystemAllocator.h"

// AllocFromSystem and FreeToSystem both pass this value, so the allocator sees the same alignment
// when a block goes back as when it was handed out.
static constexpr size_t kSystemAlignment = 16;

// Takes the heap's lock only when the heap was made thread-safe.
class VMemoryHeapImpl::Guard
{
public:
    // The decision is kept as a pointer, so the destructor unlocks exactly when the constructor
    // locked. Null means a heap made with kHeapFlagNoLocking.
    explicit Guard(VMemoryHeapImpl* heap) : m_heap(heap->m_threadSafe ? heap : nullptr)
    {
        if (m_heap)
            m_heap->m_lock.Lock();
    }
    ~Guard()
    {
        if (m_heap)
            m_heap->m_lock.Unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    VMemoryHeapImpl* m_heap;
};

VMemoryHeapImpl::VMemoryHeapImpl(const char* name, VMemoryHeapImpl* parent, const VHeapDesc& desc, size_t blockSize,
                                 VSystemAllocator* system, VHeapEngineMode mode)
    : m_blockSize(blockSize), m_desc(desc), m_parent(parent), m_name(name),
      m_threadSafe((desc.flags & kHeapFlagNoLocking) == 0)
{
    // Runs in the body because the engine needs this heap's address and the finished m_threadSafe.
    m_engine.Init(this, system, desc.minAlignment, desc.limit, mode, m_threadSafe);
}

VMemoryHeapImpl* VMemoryHeapImpl::Resolve(const void* p, VHeapBlockRef* ref)
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    // Null stands for "no owner" to the callers, both for a null pointer and while no registry
    // exists.
    if (!registry || !p)
        return nullptr;
    return registry->FindBlock(p, ref);
}

// ---------------------------------------------------------------------------------
// Child heaps and lifetime

VMemoryHeap* VMemoryHeapImpl::CreateChildHeap(const char* name, const VHeapDesc& desc)
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    VMemoryHeapImpl* child;
    {
        // The parent's count rises under the registry lock and only once the child exists, so a
        // failed creation leaves the parent unchanged.
        VHeapLockGuard guard(registry->Lock());
        child = registry->CreateHeap(name, this, desc);
        if (!child)
            return nullptr;
        ++m_refCount;
    }
    // The registry lock has been given up by now. Release takes a heap's lock before the
    // registry's, so nesting them the other way round here could deadlock.
    VHeapLockGuard guard(m_lock);
    child->m_prevSibling = m_lastChild;
    child->m_nextSibling = nullptr;
    if (m_lastChild)
        m_lastChild->m_nextSibling = child;
    else
        m_firstChild = child;
    m_lastChild = child;
    return child;
}

void VMemoryHeapImpl::Unlink(VMemoryHeapImpl* child)
{
    // Release already holds this lock when it calls here, so the lock must let its holder enter
    // again. A missing neighbour means the child stood at that end of the list; for an only child
    // both ends become null.
    VHeapLockGuard guard(m_lock);
    if (child->m_prevSibling)
        child->m_prevSibling->m_nextSibling = child->m_nextSibling;
    else
        m_firstChild = child->m_nextSibling;
    if (child->m_nextSibling)
        child->m_nextSibling->m_prevSibling = child->m_prevSibling;
    else
        m_lastChild = child->m_prevSibling;
    child->m_prevSibling = child->m_nextSibling = nullptr;
}

void VMemoryHeapImpl::AddRef()
{
    // Reference counts are guarded by the registry's lock, not by the heap's own.
    VHeapLockGuard guard(VHeapRegistry::Instance->Lock());
    ++m_refCount;
}

void VMemoryHeapImpl::Release()
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    // Read before anything else, since this heap may no longer exist when the parent is needed at
    // the end.
    VMemoryHeapImpl* parent = m_parent;
    // A heap without a parent only counts down and is not destroyed here, even at zero;
    // DestroyTree ends it.
    if (!parent)
    {
        VHeapLockGuard guard(registry->Lock());
        --m_refCount;
        return;
    }
    bool destroyed = false;
    {
        // The parent's lock covers the change to its child list and the registry's covers the
        // count. Both stay held from the decrement to the destruction, so no AddRef can slip in
        // between.
        VHeapLockGuard parentGuard(parent->m_lock);
        VHeapLockGuard registryGuard(registry->Lock());
        if (--m_refCount == 0)
        {
            PreDestroy();
            parent->Unlink(this);
            registry->DestroyHeap(this);
            destroyed = true;
        }
    }
    // Gives back the reference taken in CreateChildHeap, after both locks are released. With a
    // child at 1 and its parent at 2, releasing the child destroys it and leaves the parent at 1.
    // From here on no member may be touched.
    if (destroyed)
        parent->Release();
}

void VMemoryHeapImpl::DestroyNow()
{
    // Unlinking comes first because the sibling pointers live inside the heap about to be
    // destroyed.
    if (m_parent)
        m_parent->Unlink(this);
    VHeapRegistry::Instance->DestroyHeap(this);
}

void VMemoryHeapImpl::DestroyTree()
{
    VMemoryHeapImpl* child = m_firstChild;
    while (child)
    {
        // Fetched before the recursive call, which destroys the child and its link with it.
        // Children go before their parent because DestroyNow reaches through m_parent.
        VMemoryHeapImpl* next = child->m_nextSibling;
        child->DestroyTree();
        child = next;
    }
    DestroyNow();
}

void VMemoryHeapImpl::ReturnKeptBlocks(uintptr_t keeper)
{
    Guard guard(this);
    if (m_threadSafe)
        m_engine.StopKeeping(keeper);
    for (VMemoryHeapImpl* child = m_firstChild; child; child = child->m_nextSibling)
        child->ReturnKeptBlocks(keeper);
}

void VMemoryHeapImpl::SetOwnerObject(const void* owner)
{
    Guard guard(this);
    // One owner is remembered at a time, so a second call replaces the first. The store is atomic
    // because Free compares against it without the lock.
    m_owner.store(owner, std::memory_order_relaxed);
}

void VMemoryHeapImpl::GetDesc(VHeapDescRecord* record)
{
    // The limit copied here is the one last set through SetMaxFootprint. The name is the heap's
    // own string and is valid only while the heap lives.
    record->desc = m_desc;
    record->parent = m_parent;
    record->name = m_name;
}

// ---------------------------------------------------------------------------------
// Limits

void VMemoryHeapImpl::SetOverLimitCallback(VHeapLimitHandler* handler)
{
    Guard guard(this);
    m_engine.SetHandler(handler);
}

void VMemoryHeapImpl::SetMaxFootprint(size_t bytes)
{
    Guard guard(this);
    // Lowering an existing limit stops at what the heap already occupies: with a limit of 1000 and
    // a footprint of 800, a request for 500 sets 800. A heap that had no limit takes the value as
    // given.
    if (m_desc.limit != 0 && bytes < m_desc.limit && bytes < m_engine.Footprint())
        bytes = m_engine.Footprint();
    m_engine.SetLimit(bytes);
    // The description holds 32 bits, so a larger limit is reported as UINT32_MAX while the engine
    // keeps the full value.
    m_desc.limit = bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

// ---------------------------------------------------------------------------------
// Blocks

void* VMemoryHeapImpl::AllocAligned(size_t size, size_t alignment, const VAllocInfo* info)
{
    (void)info;
    Guard guard(this);
    return m_engine.AllocAligned(size, alignment);
}

void* VMemoryHeapImpl::Alloc(size_t size, const VAllocInfo* info)
{
    (void)info;
    // A null from the fast step is not yet a failure; the locked path decides.
    if (void* p = m_engine.AllocFast(size))
        return p;
    return AllocLocked(size);
}

__attribute__((noinline)) void* VMemoryHeapImpl::AllocLocked(size_t size)
{
    Guard guard(this);
    return m_engine.Alloc(size);
}

void* VMemoryHeapImpl::Realloc(void* p, size_t newSize)
{
    if (!p)
        return Alloc(newSize);
    VHeapBlockRef ref;
    VMemoryHeapImpl* heap = Resolve(p, &ref);
    if (!heap)
        return nullptr;
    Guard guard(heap);
    return heap->m_engine.Realloc(ref, p, newSize);
}

void VMemoryHeapImpl::Free(void* p)
{
    // Hides from the compiler that `self` is this heap, or where the block's heap turns
    // out to be this one it would read the fields through the loaded pointer again.
    VMemoryHeapImpl* self = this;
    __asm__("" : "+r"(self));
    // Null, and every address while no registry exists, has no hint.
    VHeapPage* page = VHeapRegistry::FindPageByHint(p);
    if (!page)
    {
        FreeWithoutHint(p);
        return;
    }
    VMemoryHeapImpl* heap = page->heap;
    // Most blocks are freed through the heap that owns them (the global heap); that
    // heap's fields are then at hand without waiting for the descriptor's heap pointer.
    if (heap == this)
    {
        // The owner object must miss the fast step, because only FreeLocked clears the owner and
        // releases the heap.
        if (p != self->m_owner.load(std::memory_order_relaxed) && self->m_engine.FreeFast(page, p))
            return;
    }
    else if (p != heap->m_owner.load(std::memory_order_relaxed) && heap->m_engine.FreeFast(page, p))
        return;
    heap->FreeInPageLocked(page, p);
}

__attribute__((noinline)) void VMemoryHeapImpl::FreeWithoutHint(void* p)
{
    if (!VHeapRegistry::Instance || !p)
        return;
    VHeapBlockRef ref;
    VMemoryHeapImpl* heap = VHeapRegistry::Instance->FindBlockWithoutHint(p, &ref);
    if (!heap)
        return;
    // The fast step needs a page; a block found without one goes straight to the locked path.
    if (ref.page && p != heap->m_owner.load(std::memory_order_relaxed) && heap->m_engine.FreeFast(ref.page, p))
        return;
    heap->FreeLocked(ref, p);
}

// Takes its page, not a record, so that the lock-free step can pass it on in registers.
__attribute__((noinline)) void VMemoryHeapImpl::FreeInPageLocked(VHeapPage* page, void* p)
{
    VHeapBlockRef ref;
    ref.page = page;
    FreeLocked(ref, p);
}

// Runs on the heap that owns p.
void VMemoryHeapImpl::FreeLocked(const VHeapBlockRef& ref, void* p)
{
    bool ownerFreed;
    {
        // The lock is confined to this scope because Release may destroy the heap and the lock
        // inside it. Release also takes the parent's lock, which must not be requested while a
        // child's is held, as the totals lock from parent to child.
        Guard guard(this);
        ownerFreed = p == m_owner.load(std::memory_order_relaxed);
        // A later block at the same address must not release the heap a second time.
        if (ownerFreed)
            m_owner.store(nullptr, std::memory_order_relaxed);
        m_engine.Free(ref, p);
    }
    if (ownerFreed)
        Release();
}

void* VMemoryHeapImpl::AllocInOwnerHeapAligned(const void* owner, size_t size, size_t alignment,
                                               const VAllocInfo* info)
{
    VHeapBlockRef ref;
    VMemoryHeapImpl* heap = Resolve(owner, &ref);
    // When the owner lies in no heap's block, the allocation falls back to the heap the call was
    // made on.
    return (heap ? heap : this)->AllocAligned(size, alignment, info);
}

void* VMemoryHeapImpl::AllocInOwnerHeap(const void* owner, size_t size, const VAllocInfo* info)
{
    VHeapBlockRef ref;
    VMemoryHeapImpl* heap = Resolve(owner, &ref);
    return (heap ? heap : this)->Alloc(size, info);
}

VMemoryHeap* VMemoryHeapImpl::FindOwnerHeap(const void* address)
{
    VHeapBlockRef ref;
    return Resolve(address, &ref);
}

size_t VMemoryHeapImpl::GetBlockSize(const void* p)
{
    VHeapBlockRef ref;
    VMemoryHeapImpl* heap = Resolve(p, &ref);
    if (!heap)
        return 0;
    Guard guard(heap);
    return heap->m_engine.GetBlockSize(ref, p);
}

void* VMemoryHeapImpl::AllocFromSystem(size_t size)
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    // The system allocator is reached under the registry's lock here, which keeps these calls from
    // overlapping each other.
    VHeapLockGuard guard(registry->Lock());
    return registry->System()->Alloc(size, kSystemAlignment);
}

void VMemoryHeapImpl::FreeToSystem(void* p, size_t size)
{
    if (!p)
        return;
    VHeapRegistry* registry = VHeapRegistry::Instance;
    VHeapLockGuard guard(registry->Lock());
    registry->System()->Free(p, size, kSystemAlignment);
}

size_t VMemoryHeapImpl::BlockCount()
{
    Guard guard(this);
    return m_engine.BlockCount();
}

size_t VMemoryHeapImpl::PageCount()
{
    Guard guard(this);
    return m_engine.PageCount();
}

// ---------------------------------------------------------------------------------
// Accounting

size_t VMemoryHeapImpl::GetFootprint()
{
    Guard guard(this);
    return m_engine.Footprint();
}

size_t VMemoryHeapImpl::GetUsedSpace()
{
    Guard guard(this);
    return m_engine.UsedSpace();
}

size_t VMemoryHeapImpl::GetTotalFootprint()
{
    Guard guard(this);
    // A heap kept apart adds nothing of its own, yet its children are still visited and counted by
    // their own flags.
    size_t total = (m_desc.flags & kHeapFlagKeptApart) ? 0 : m_engine.Footprint();
    for (VMemoryHeapImpl* child = m_firstChild; child; child = child->m_nextSibling)
        total += child->GetTotalFootprint();
    return total;
}

size_t VMemoryHeapImpl::GetTotalUsedSpace()
{
    Guard guard(this);
    size_t total = (m_desc.flags & kHeapFlagKeptApart) ? 0 : m_engine.UsedSpace();
    for (VMemoryHeapImpl* child = m_firstChild; child; child = child->m_nextSibling)
        total += child->GetTotalUsedSpace();
    return total;
}

void VMemoryHeapImpl::AddDetachedTotals(VHeapTotals* totals)
{
    Guard guard(this);
    if (m_desc.flags & kHeapFlagKeptApart)
    {
        totals->keptApartFootprint += m_engine.Footprint();
        totals->keptApartUsedSpace += m_engine.UsedSpace();
    }
    for (VMemoryHeapImpl* child = m_firstChild; child; child = child->m_nextSibling)
        child->AddDetachedTotals(totals);
}

size_t VMemoryHeapImpl::FillRootTotals(VHeapTotals* totals)
{
    VMemoryHeap* global = VMemory::GlobalHeap;
    if (!global)
        global = this;
    // Cleared first because AddDetachedTotals only adds to what it finds.
    totals->keptApartFootprint = 0;
    totals->keptApartUsedSpace = 0;
    global->AddDetachedTotals(totals);
    // The tree total leaves out the heaps kept apart, so their sum is added back. With 100 bytes
    // in ordinary heaps and 40 kept apart, the result is 140.
    totals->totalFootprint = global->GetTotalFootprint() + totals->keptApartFootprint;
    totals->totalUsedSpace = global->GetTotalUsedSpace() + totals->keptApartUsedSpace;
    for (size_t& counter : totals->counters)
        counter = 0;
    return totals->totalUsedSpace;
}

// Saturates instead of wrapping: a 5 GiB value is reported as 4294967295, not as 1 GiB.
static uint32_t CounterValue(size_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

bool VMemoryHeapImpl::ReportStats(VStatBag* bag)
{
    Guard guard(this);
    auto add = [bag](uint32_t id, size_t value) {
        uint32_t v = CounterValue(value);
        bag->AddValue(id, &v);
    };
    size_t own = m_engine.Footprint();
    add(VStatId::LocalFootprint, own);
    add(VStatId::LocalUsedSpace, m_engine.UsedSpace());
    add(VStatId::Granularity, 0);
    add(VStatId::Reserve, 0);
    add(VStatId::Bookkeeping, 0);
    add(VStatId::Segments, 0);
    add(VStatId::DynamicGranularity, 0);
    add(VStatId::SysDirectSpace, 0);
    size_t children = 0;
    size_t childFootprint = 0;
    for (VMemoryHeapImpl* child = m_firstChild; child; child = child->m_nextSibling)
    {
        // Skips the whole subtree of a child kept apart, unlike GetTotalFootprint, which still
        // descends into it.
        if (child->m_desc.flags & kHeapFlagKeptApart)
            continue;
        ++children;
        childFootprint += child->GetTotalFootprint();
    }
    if (children)
    {
        add(VStatId::ChildHeaps, children);
        add(VStatId::ChildFootprint, childFootprint);
    }
    // The heap's own footprint counts here even when the heap itself is kept apart.
    add(VStatId::TotalFootprint, own + childFootprint);
    return true;
}
