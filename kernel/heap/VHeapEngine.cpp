#include "kernel/heap/VHeapEngine.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "kernel/heap/VHeapRegistry.h"
#include "kernel/heap/VMemoryHeapImpl.h"
#include "kernel/heap/VSystemAllocator.h"
#include "platform/VPlatformProcessFence.h"

#if defined(VARARERAZ_HEAP_DIRECT_DEFAULT) && VARARERAZ_HEAP_DIRECT_DEFAULT
static std::atomic<VHeapEngineMode> g_defaultMode{VHeapEngineMode::Direct};
#else
static std::atomic<VHeapEngineMode> g_defaultMode{VHeapEngineMode::Pages};
#endif

// Requests this large cannot be rounded and offset without overflowing.
static constexpr size_t kMaxRequest = ~size_t(0) >> 2;

VHeapEngineMode VHeapEngine::DefaultMode() { return g_defaultMode.load(std::memory_order_relaxed); }

void VHeapEngine::SetDefaultMode(VHeapEngineMode mode) { g_defaultMode.store(mode, std::memory_order_relaxed); }

static inline size_t RoundUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }

static inline size_t PowerOfTwoAtLeast(size_t v)
{
    size_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

size_t VHeapEngine::UsableSize(size_t size, size_t alignment, bool* large)
{
    if (size <= kHeapSmallMax && alignment <= kHeapSmallAlignMax)
    {
        *large = false;
        return size ? RoundUp(size, kHeapUnit) : kHeapUnit;
    }
    *large = true;
    return RoundUp(size > alignment ? size : alignment, 8);
}

void VHeapEngine::Init(VMemoryHeapImpl* heap, VSystemAllocator* system, uint32_t minAlignment, size_t limit,
                       VHeapEngineMode mode, bool locked)
{
    m_heap = heap;
    m_system = system;
    m_minAlignment = uint32_t(PowerOfTwoAtLeast(minAlignment < 4 ? 4 : minAlignment));
    m_limit = limit;
    m_mode = mode;
    m_locked = locked;
    m_keepAllowed = mode == VHeapEngineMode::Pages && (!locked || VPlatformProcessFence::Available());
    m_fastMax = m_keepAllowed && m_minAlignment <= kHeapUnit ? kHeapSmallMax : 0;
}

size_t VHeapEngine::PageCount() const { return m_pageCount; }

size_t VHeapEngine::KeptUnits() const
{
    size_t units = 0;
    for (unsigned n = 1; n <= 32; ++n)
        units += size_t(KeptCount(n)) * n;
    return units;
}

size_t VHeapEngine::KeptBlocks() const
{
    size_t blocks = 0;
    for (unsigned n = 1; n <= 32; ++n)
        blocks += KeptCount(n);
    return blocks;
}

// ---------------------------------------------------------------------------------
// Free blocks, bins and the block map

static inline VHeapFreeBlock* NextOf(const VHeapFreeBlock* b)
{
    return reinterpret_cast<VHeapFreeBlock*>(b->nextAndSize & ~uintptr_t(15));
}
static inline VHeapFreeBlock* PrevOf(const VHeapFreeBlock* b)
{
    return reinterpret_cast<VHeapFreeBlock*>(b->prevAndSize & ~uintptr_t(15));
}
static inline void SetNext(VHeapFreeBlock* b, VHeapFreeBlock* n)
{
    b->nextAndSize = reinterpret_cast<uintptr_t>(n) | (b->nextAndSize & 15);
}
static inline void SetPrev(VHeapFreeBlock* b, VHeapFreeBlock* p)
{
    b->prevAndSize = reinterpret_cast<uintptr_t>(p) | (b->prevAndSize & 15);
}
static inline unsigned SizeOf(const VHeapFreeBlock* b)
{
    return unsigned(b->nextAndSize & 15) | unsigned((b->prevAndSize & 15) << 4);
}
static inline void WriteFree(VHeapFreeBlock* b, unsigned units)
{
    b->nextAndSize = units & 15;
    b->prevAndSize = units >> 4;
    VHeapFreeBlock* tag = b + (units - 1);
    tag->nextAndSize = units & 15;
    tag->prevAndSize = units >> 4;
}

static inline unsigned BinOf(unsigned units) { return units >= 32 ? 31 : units - 1; }

static inline VHeapFreeBlock* UnitPtr(const VHeapPage* page, unsigned u)
{
    return reinterpret_cast<VHeapFreeBlock*>(page->usable + size_t(u) * kHeapUnit);
}
static inline unsigned UnitOf(const VHeapPage* page, const void* p)
{
    return unsigned((static_cast<const unsigned char*>(p) - page->usable) / kHeapUnit);
}

// Writes `count` consecutive codes (at most 16, packed 2 bits each, first unit lowest)
// from unit a on, touching each map word once. The word after the first is always
// written, unchanged where no code reaches it, and the map's last word stands in for it
// at the end of the map: a branch on whether the codes cross a word would be
// mispredicted for one block in four or so. Only writers hold the heap's lock, so a word
// rewritten as it was read loses nothing.
static inline void SetCodes(uint32_t* map, unsigned a, unsigned count, uint32_t codes)
{
    using namespace VHeapMap;
    unsigned w = a >> 4;
    unsigned shift = (a & 15) * 2;
    uint64_t mask = ((uint64_t(1) << (2 * count)) - 1) << shift;
    uint64_t bits = uint64_t(codes) << shift;
    SetWord(map, w, uint32_t((Word(map, w) & ~mask) | bits));
    unsigned next = w < 15 ? w + 1 : 15;
    SetWord(map, next, uint32_t((Word(map, next) & ~(mask >> 32)) | (bits >> 32)));
}

// The codes at the start of a block of 1 to 37 units, and how many units they cover: a
// table rather than a branch on the size, because the sizes carved one after another
// vary as a program's requests do.
struct VHeapStartCodes
{
    uint8_t count[38];
    uint16_t codes[38];
    constexpr VHeapStartCodes() : count(), codes()
    {
        for (unsigned n = 1; n <= 37; ++n)
        {
            if (n == 1)
            {
                count[n] = 1;
                codes[n] = 1;
            }
            else if (n == 2)
            {
                count[n] = 2;
                codes[n] = 2 | 1 << 2;
            }
            else if (n <= 5)
            {
                count[n] = 2;
                codes[n] = uint16_t(3 | (n - 3) << 2);
            }
            else
            {
                unsigned k = n - 6;
                count[n] = 5;
                codes[n] = uint16_t(3 | 3 << 2 | (k >> 4) << 4 | ((k >> 2) & 3) << 6 | (k & 3) << 8);
            }
        }
    }
};
static constexpr VHeapStartCodes kStartCodes{};

// Size codes of an allocated block of n units starting at unit a: the size at its
// start, and code 1 on its last unit so that a freed neighbour never merges with it
// (for blocks of one or two units the start codes already end in it).
static void WriteSize(uint32_t* map, unsigned a, unsigned n)
{
    using namespace VHeapMap;
    if (n <= 37)
        SetCodes(map, a, kStartCodes.count[n], kStartCodes.codes[n]);
    else
    {
        SetCodes(map, a, 3, 63);
        // This word covers only units a+3 to a+33, all inside the block.
        SetWord(map, (2 * a + 37) / 32, n);
    }
    Set(map, a + n - 1, 1);
}

using VHeapMap::ReadSize;

// Records a block of n units at unit a of the page: in the map and in the table of
// block starts.
static void WriteBlock(VHeapPage* page, unsigned a, unsigned n)
{
    WriteSize(page->map, a, n);
    VHeapSetStartSize(page, reinterpret_cast<uintptr_t>(page->usable) + size_t(a) * kHeapUnit, n);
}

static inline void AddToCount(VHeapPage* page, int delta)
{
    for (VHeapPageMarker* m : page->marker)
        if (m)
            m->blockCount = uint16_t(m->blockCount + delta);
    __atomic_store_n(&page->blocks, uint16_t(page->blocks + delta), __ATOMIC_RELAXED);
}
static inline unsigned CountOf(const VHeapPage* page) { return VHeapPageBlockCount(page); }

void VHeapEngine::Push(VHeapFreeBlock* b, unsigned units)
{
    unsigned k = BinOf(units);
    VHeapFreeBlock* head = m_bins.heads[k];
    if (!head)
    {
        SetNext(b, b);
        SetPrev(b, b);
        m_bins.mask |= 1u << k;
    }
    else
    {
        VHeapFreeBlock* prev = PrevOf(head);
        SetNext(b, head);
        SetPrev(b, prev);
        SetNext(prev, b);
        SetPrev(head, b);
    }
    m_bins.heads[k] = b;
}

void VHeapEngine::Unlink(VHeapFreeBlock* b, unsigned units)
{
    unsigned k = BinOf(units);
    VHeapFreeBlock* next = NextOf(b);
    if (next == b)
    {
        m_bins.heads[k] = nullptr;
        m_bins.mask &= ~(1u << k);
        return;
    }
    VHeapFreeBlock* prev = PrevOf(b);
    SetNext(prev, next);
    SetPrev(next, prev);
    if (m_bins.heads[k] == b)
        m_bins.heads[k] = prev;
}

// ---------------------------------------------------------------------------------
// Allocation

void* VHeapEngine::Alloc(size_t size)
{
    if (m_minAlignment > kHeapUnit)
        return AllocAligned(size, m_minAlignment);
    if (size > kMaxRequest)
        return nullptr;
    bool large;
    size_t usable = UsableSize(size, kHeapUnit, &large);
    if (large || m_mode == VHeapEngineMode::Direct)
        return AllocTracked(usable, kHeapUnit);
    return AllocSmall(unsigned(usable / kHeapUnit));
}

void* VHeapEngine::AllocAligned(size_t size, size_t alignment)
{
    if (size > kMaxRequest || alignment > kMaxRequest)
        return nullptr;
    alignment = PowerOfTwoAtLeast(alignment);
    if (alignment < m_minAlignment)
        alignment = m_minAlignment;
    if (alignment < kHeapUnit)
        alignment = kHeapUnit;
    bool large;
    size_t usable = UsableSize(size, alignment, &large);
    if (large || m_mode == VHeapEngineMode::Direct)
        return AllocTracked(usable, alignment);
    unsigned units = unsigned(usable / kHeapUnit);
    if (alignment == kHeapUnit)
        return AllocSmall(units);
    return AllocSmallAligned(units, alignment);
}

void* VHeapEngine::AllocSmall(unsigned units)
{
    if (VHeapRecycledBlock* r = m_recycled[units])
    {
        if (KeepsRecycled())
        {
            Unkeep(&m_recycled[units], units);
            return r;
        }
    }
    for (;;)
    {
        uint32_t mask = m_bins.mask >> (units - 1);
        if (mask)
        {
            unsigned k = units - 1 + unsigned(__builtin_ctz(mask));
            VHeapFreeBlock* block = m_bins.heads[k];
            unsigned blockUnits = SizeOf(block);
            Unlink(block, blockUnits);
            return CarveSmall(block, blockUnits, 0, units);
        }
        if (AddPage() == Grow::Fail)
            return nullptr;
    }
}

void* VHeapEngine::AllocSmallAligned(unsigned units, size_t alignment)
{
    for (;;)
    {
        for (unsigned k = units - 1; k < 32; ++k)
        {
            VHeapFreeBlock* head = m_bins.heads[k];
            if (!head)
                continue;
            VHeapFreeBlock* b = head;
            do
            {
                unsigned size = SizeOf(b);
                uintptr_t start = reinterpret_cast<uintptr_t>(b);
                uintptr_t aligned = RoundUp(start, alignment);
                if (aligned + size_t(units) * kHeapUnit <= start + size_t(size) * kHeapUnit)
                {
                    Unlink(b, size);
                    return CarveSmall(b, size, unsigned((aligned - start) / kHeapUnit), units);
                }
                b = NextOf(b);
            } while (b != head);
        }
        if (AddPage() == Grow::Fail)
            return nullptr;
    }
}

void* VHeapEngine::CarveSmall(VHeapFreeBlock* block, unsigned blockUnits, unsigned offsetUnits, unsigned units)
{
    VHeapPage* page = VHeapRegistry::Instance->FindPage(block);
    uint32_t* map = page->map;
    unsigned a0 = UnitOf(page, block);
    if (offsetUnits)
    {
        WriteFree(block, offsetUnits);
        Push(block, offsetUnits);
        VHeapMap::Set(map, a0, 0);
        VHeapMap::Set(map, a0 + offsetUnits - 1, 0);
    }
    unsigned a = a0 + offsetUnits;
    WriteBlock(page, a, units);
    unsigned rest = blockUnits - offsetUnits - units;
    if (rest)
    {
        VHeapFreeBlock* r = UnitPtr(page, a + units);
        WriteFree(r, rest);
        Push(r, rest);
        VHeapMap::Set(map, a + units, 0);
        VHeapMap::Set(map, a + units + rest - 1, 0);
    }
    AddToCount(page, 1);
    m_usedSpace += size_t(units) * kHeapUnit;
    ++m_blockCount;
    return UnitPtr(page, a);
}

VHeapEngine::Grow VHeapEngine::AddPage()
{
    if (m_limit && m_handler && m_footprint + kHeapPageSize > m_limit)
    {
        // Memory kept for reuse is tried before the handler is troubled.
        if (KeepsRecycled() && KeptBlocks())
        {
            FlushRecycled(nullptr);
            return Grow::Retry;
        }
        return m_handler->OnLimitExceeded(m_heap, m_footprint + kHeapPageSize - m_limit) ? Grow::Retry : Grow::Fail;
    }
    VHeapRegistry* registry = VHeapRegistry::Instance;
    VHeapLockGuard guard(registry->Lock());
    VHeapPage* page = registry->AllocPage(m_heap);
    if (!page)
        return Grow::Fail;
    if (page->lowerEnd > page->lowerStart)
    {
        unsigned n = page->lowerEnd - page->lowerStart;
        VHeapFreeBlock* b = UnitPtr(page, page->lowerStart);
        WriteFree(b, n);
        Push(b, n);
    }
    if (page->upperEnd > page->upperStart)
    {
        unsigned n = page->upperEnd - page->upperStart;
        VHeapFreeBlock* b = UnitPtr(page, page->upperStart);
        WriteFree(b, n);
        Push(b, n);
    }
    if (!m_pages)
    {
        page->prev = page->next = page;
        m_pages = page;
    }
    else
    {
        page->prev = m_pages->prev;
        page->next = m_pages;
        m_pages->prev->next = page;
        m_pages->prev = page;
    }
    m_footprint += kHeapPageSize;
    ++m_pageCount;
    return Grow::Added;
}

void VHeapEngine::ReleasePage(VHeapPage* page)
{
    // With no block left, each free range is one merged free block.
    if (page->lowerEnd > page->lowerStart)
        Unlink(UnitPtr(page, page->lowerStart), page->lowerEnd - page->lowerStart);
    if (page->upperEnd > page->upperStart)
        Unlink(UnitPtr(page, page->upperStart), page->upperEnd - page->upperStart);
    GiveBackPage(page);
}

void VHeapEngine::GiveBackPage(VHeapPage* page)
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    VHeapLockGuard guard(registry->Lock());
    if (page->next == page)
        m_pages = nullptr;
    else
    {
        page->prev->next = page->next;
        page->next->prev = page->prev;
        if (m_pages == page)
            m_pages = page->next;
    }
    registry->FreePage(page);
    m_footprint -= kHeapPageSize;
    --m_pageCount;
}

bool VHeapEngine::AskHandler(size_t extra)
{
    while (m_limit && m_handler && m_footprint + extra > m_limit)
    {
        if (!m_handler->OnLimitExceeded(m_heap, m_footprint + extra - m_limit))
            return false;
    }
    return true;
}

void VHeapEngine::LinkTracked(VLargeBlockTrailer* t)
{
    t->prev = nullptr;
    t->next = m_tracked;
    if (m_tracked)
        m_tracked->prev = t;
    m_tracked = t;
}

void VHeapEngine::UnlinkTracked(VLargeBlockTrailer* t)
{
    if (t->prev)
        t->prev->next = t->next;
    else
        m_tracked = t->next;
    if (t->next)
        t->next->prev = t->prev;
    t->prev = t->next = nullptr;
}

void* VHeapEngine::AllocTracked(size_t usable, size_t alignment)
{
    bool direct = m_mode == VHeapEngineMode::Direct;
    size_t offset = direct ? RoundUp(sizeof(VLargeBlockTrailer), alignment) : 0;
    size_t total = direct ? offset + usable : usable + sizeof(VLargeBlockTrailer);
    // The over-limit handler is asked before the registry lock is taken.
    if (!AskHandler(total))
        return nullptr;
    VHeapRegistry* registry = VHeapRegistry::Instance;
    VHeapLockGuard guard(registry->Lock());
    unsigned char* base = static_cast<unsigned char*>(m_system->Alloc(total, alignment));
    if (!base)
        return nullptr;
    unsigned char* data = base + offset;
    void* at = direct ? data - sizeof(VLargeBlockTrailer) : data + usable;
    VLargeBlockTrailer* t = new (at) VLargeBlockTrailer{};
    t->heap = m_heap;
    t->key = reinterpret_cast<uintptr_t>(data + usable);
    t->dataSize = usable;
    t->systemSize = total;
    t->alignment = uint32_t(alignment);
    t->headerOffset = uint32_t(offset);
    registry->AddLargeBlock(t);
    LinkTracked(t);
    m_footprint += total;
    m_usedSpace += usable;
    ++m_blockCount;
    return data;
}

// ---------------------------------------------------------------------------------
// Free

void VHeapEngine::Free(const VHeapBlockRef& ref, void* p)
{
    if (ref.trailer)
    {
        // An interior pointer names the block but does not own it.
        if (p == ref.trailer->Data())
            FreeTracked(ref.trailer);
        return;
    }
    if (ref.page)
        FreeSmall(ref.page, p);
}

void VHeapEngine::FreeTracked(VLargeBlockTrailer* t)
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    VHeapLockGuard guard(registry->Lock());
    registry->RemoveLargeBlock(t);
    UnlinkTracked(t);
    unsigned char* block = t->SystemBlock();
    size_t total = t->systemSize;
    size_t alignment = t->alignment;
    m_footprint -= total;
    m_usedSpace -= t->dataSize;
    --m_blockCount;
    m_system->Free(block, total, alignment);
}

void VHeapEngine::FreeSmall(VHeapPage* page, void* p)
{
    if ((static_cast<unsigned char*>(p) - page->usable) % kHeapUnit != 0)
        return;
    unsigned a = UnitOf(page, p);
    // The map alone cannot tell the last unit of a longer block from a one-unit block;
    // the table of block starts can.
    unsigned n = VHeapStartSize(page, reinterpret_cast<uintptr_t>(p));
    if (n == 0)
        return; // a unit that starts no live block: freed twice, or not a block
    // Another thread leaves the kept blocks alone: a page holding some stays until
    // the keeping thread returns them.
    if (!KeepsRecycled())
    {
        if (m_locked && LiveFloor() < 2)
            SharePages();
        if (VHeapPageKeptCount(page) && CountOf(page) - VHeapPageKeptCount(page) <= 1)
            TakeBackKept(page);
        if (FreeSmallNow(page, a, n))
            return;
        // Pairs with the fence behind the keeping thread's lock-free keep (FreeFast): of
        // this read and that thread's read of the block count, one sees the other's
        // write. Acquired, so that a keep seen here shows the mark of its step.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        unsigned kept = __atomic_load_n(&page->recycled, __ATOMIC_ACQUIRE);
        if (CountOf(page) - kept <= 1)
            SettleWithKeeper(page);
        return;
    }
    auto* r = static_cast<VHeapRecycledBlock*>(p);
    // Freed twice in a row. (Looking through the whole list would read the block's
    // memory on every free, which costs more than the rest of the free.)
    if (n <= 32 && m_recycled[n] == r)
        return;
    unsigned kept = VHeapPageKeptCount(page);
    unsigned live = CountOf(page) - kept;
    if (live > 1 && n <= 32 && KeptCount(n) < kRecycledPerSize)
    {
        Keep(page, r, n, KeptCount(n), kept);
        return;
    }
    if (live == 1 && kept)
    {
        ReleasePageWithKept(page, n);
        return;
    }
    FreeSmallNow(page, a, n);
}

// Takes every kept block of `page` out of the kept lists and calls take(first, units)
// for each size with some, `first` starting a null-ended chain of those blocks. Only the
// lists of the sizes the page has kept are walked, and each walk stops as soon as the
// page has no kept block left. The page's blocks lie anywhere in a list, so each list is
// split in one pass that picks a block's side without a branch (a branch on the page
// would be mispredicted at nearly every block).
template <typename Take>
void VHeapEngine::TakeKeptOfPage(VHeapPage* page, Take take)
{
    uint32_t sizes = page->keptSizes;
    unsigned remaining = VHeapPageKeptCount(page);
    while (sizes && remaining)
    {
        unsigned n = unsigned(__builtin_ctz(sizes)) + 1;
        sizes &= sizes - 1;
        // heads[0]: the blocks that stay, heads[1]: the page's; tails by the same index.
        VHeapRecycledBlock* heads[2] = {nullptr, nullptr};
        VHeapRecycledBlock** tails[2] = {&heads[0], &heads[1]};
        unsigned count = 0;
        VHeapRecycledBlock* r = m_recycled[n];
        while (r && count < remaining)
        {
            VHeapRecycledBlock* next = r->next;
            unsigned mine = r->page == page;
            *tails[mine] = r;
            tails[mine] = &r->next;
            count += mine;
            r = next;
        }
        *tails[0] = r; // the part of the list not looked at
        *tails[1] = nullptr;
        m_recycled[n] = heads[0];
        remaining -= count;
        SetKeptCount(n, KeptCount(n) - count);
        VHeapSetPageKeptCount(page, VHeapPageKeptCount(page) - count);
        if (count)
            take(heads[1], n);
    }
    page->keptSizes = 0;
}

// The page's last live block (of n units) is being freed and every other block of the
// page is kept: the page goes back as it is. Merging each block into the bins first
// would only be undone a moment later, so the kept blocks just leave their lists and
// the page's free blocks their bins.
void VHeapEngine::ReleasePageWithKept(VHeapPage* page, unsigned n)
{
    size_t units = n;
    size_t blocks = 1;
    // The page's kept blocks go with it, so they are only unlinked, not gathered: each
    // block is linked in where the list goes on, and the link moves past it only when it
    // stays, so a taken block's place is filled by whatever comes next. Neither step
    // branches on the block's page.
    uint32_t sizes = page->keptSizes;
    unsigned remaining = VHeapPageKeptCount(page);
    while (sizes && remaining)
    {
        unsigned size = unsigned(__builtin_ctz(sizes)) + 1;
        sizes &= sizes - 1;
        unsigned count = 0;
        VHeapRecycledBlock** link = &m_recycled[size];
        VHeapRecycledBlock* r = *link;
        while (r && count < remaining)
        {
            VHeapRecycledBlock* next = r->next;
            bool mine = r->page == page;
            *link = r;
            link = mine ? link : &r->next;
            count += mine;
            r = next;
        }
        *link = r;
        remaining -= count;
        units += size_t(size) * count;
        blocks += count;
        SetKeptCount(size, KeptCount(size) - count);
    }
    VHeapSetPageKeptCount(page, 0);
    page->keptSizes = 0;
    const uint32_t* map = page->map;
    const uint16_t ranges[2][2] = {{page->lowerStart, page->lowerEnd}, {page->upperStart, page->upperEnd}};
    for (const auto& range : ranges)
    {
        for (unsigned u = range[0]; u < range[1];)
        {
            VHeapFreeBlock* b = UnitPtr(page, u);
            if (VHeapMap::Get(map, u) == 0)
            {
                unsigned size = SizeOf(b);
                Unlink(b, size);
                u += size;
            }
            else
            {
                // A kept block or the live one, both small; a block's codes always give
                // a size of at least one unit, so the walk moves on.
                unsigned size = VHeapMap::ReadSmallSize(map, u);
                u += size ? size : ReadSize(map, u);
            }
        }
    }
    m_usedSpace -= units * kHeapUnit;
    m_blockCount -= blocks;
    GiveBackPage(page);
}

// Returns the kept blocks of `page` (of every page when null) to the bins.
void VHeapEngine::FlushRecycled(VHeapPage* page)
{
    if (page)
    {
        // The blocks are taken out of the lists first and freed afterwards: the last free
        // may give the page back, and its descriptor is not touched after that. A taken
        // block carries its size in the word that held its page.
        struct Taken
        {
            Taken* next;
            uintptr_t units;
        };
        static_assert(sizeof(Taken) <= kHeapUnit, "a taken block fits in one unit");
        Taken* taken = nullptr;
        TakeKeptOfPage(page, [&taken](VHeapRecycledBlock* first, unsigned units) {
            for (VHeapRecycledBlock* r = first; r;)
            {
                VHeapRecycledBlock* next = r->next;
                taken = new (r) Taken{taken, units};
                r = next;
            }
        });
        while (taken)
        {
            Taken* next = taken->next;
            FreeSmallNow(page, UnitOf(page, taken), unsigned(taken->units));
            taken = next;
        }
        return;
    }
    for (unsigned n = 1; n <= 32; ++n)
    {
        while (VHeapRecycledBlock* r = m_recycled[n])
        {
            VHeapPage* owner = r->page;
            Unkeep(&m_recycled[n], n);
            owner->keptSizes = 0;
            FreeSmallNow(owner, UnitOf(owner, r), n);
        }
    }
}
// Run by a thread that does not keep the heap's blocks, under the heap's lock when it
// has one. The keeping thread's own steps on the kept blocks take no lock, so it is
// shut out first: the keeper is cleared (its next step then takes the lock and waits),
// every thread passes a barrier (so a step it has begun shows its mark) and a step in
// progress is waited out. A one-thread heap is used by one thread at a time, so no step
// can be in progress. The keeper gets its blocks, but those of `page`, back afterwards.
void VHeapEngine::TakeBackKept(VHeapPage* page)
{
    uintptr_t keeper = m_keeper.load(std::memory_order_relaxed);
    if (keeper == 0)
        return;
    if (keeper != VHeapLock::Self() && m_locked)
    {
        m_keeper.store(0, std::memory_order_relaxed);
        VPlatformProcessFence::Run();
        auto* record = reinterpret_cast<VHeapLock::ThreadRecord*>(keeper);
        while (record->inLockFreeStep.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    FlushRecycled(page);
    m_keeper.store(keeper, std::memory_order_relaxed);
}

void VHeapEngine::SharePages()
{
    m_liveFloor.store(2, std::memory_order_relaxed);
    uintptr_t keeper = m_keeper.load(std::memory_order_relaxed);
    // Nobody becomes the keeper meanwhile: that happens under the lock this thread holds.
    if (keeper == 0 || keeper == VHeapLock::Self())
        return;
    // As in TakeBackKept: after the barrier, a step that began before the store shows
    // its mark, and every later step reads the new floor.
    VPlatformProcessFence::Run();
    auto* record = reinterpret_cast<VHeapLock::ThreadRecord*>(keeper);
    while (record->inLockFreeStep.load(std::memory_order_acquire))
        std::this_thread::yield();
}

void VHeapEngine::SettleWithKeeper(VHeapPage* page)
{
    uintptr_t keeper = m_keeper.load(std::memory_order_relaxed);
    if (keeper == 0 || keeper == VHeapLock::Self())
        return;
    // The keeping thread keeps a block without the lock only while two more of its page
    // are live, so a step that began before this free may still keep the last one. (A
    // one-thread heap has no step running beside this call.)
    if (m_locked)
    {
        auto* record = reinterpret_cast<VHeapLock::ThreadRecord*>(keeper);
        while (record->inLockFreeStep.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    unsigned kept = VHeapPageKeptCount(page);
    if (kept && CountOf(page) == kept)
        TakeBackKept(page);
}

// A block kept for reuse right behind a growing block is free for the growth.
void VHeapEngine::ReclaimRecycled(VHeapPage* page, unsigned u)
{
    unsigned n = ReadSize(page->map, u);
    if (n == 0 || n > 32)
        return;
    VHeapRecycledBlock* target = reinterpret_cast<VHeapRecycledBlock*>(UnitPtr(page, u));
    for (VHeapRecycledBlock** link = &m_recycled[n]; *link; link = &(*link)->next)
    {
        if (*link != target)
            continue;
        Unkeep(link, n);
        FreeSmallNow(page, u, n);
        return;
    }
}

// Returns the n units at unit a to the bins, merged with free neighbours.
bool VHeapEngine::FreeSmallNow(VHeapPage* page, unsigned a, unsigned n)
{
    using namespace VHeapMap;
    uint32_t* map = page->map;
    Set(map, a, 0);
    Set(map, a + n - 1, 0);
    VHeapSetStartSize(page, reinterpret_cast<uintptr_t>(UnitPtr(page, a)), 0);
    unsigned start = a;
    unsigned len = n;
    if (a > 0 && Get(map, a - 1) == 0)
    {
        unsigned prevUnits = SizeOf(UnitPtr(page, a - 1));
        start = a - prevUnits;
        Unlink(UnitPtr(page, start), prevUnits);
        len += prevUnits;
    }
    if (a + n < page->units && Get(map, a + n) == 0)
    {
        VHeapFreeBlock* next = UnitPtr(page, a + n);
        unsigned nextUnits = SizeOf(next);
        Unlink(next, nextUnits);
        len += nextUnits;
    }
    VHeapFreeBlock* b = UnitPtr(page, start);
    WriteFree(b, len);
    Push(b, len);
    m_usedSpace -= size_t(n) * kHeapUnit;
    --m_blockCount;
    AddToCount(page, -1);
    if (CountOf(page) != 0)
        return false;
    ReleasePage(page);
    return true;
}

void VHeapEngine::StopKeeping(uintptr_t keeper)
{
    if (m_keeper.load(std::memory_order_relaxed) != keeper)
        return;
    FlushRecycled(nullptr);
    m_keeper.store(0, std::memory_order_relaxed);
}

namespace
{
// Blocks a thread keeps would stay out of every bin after it ends, and their pages with
// them; the thread's last act is to return them.
struct VHeapKeeperExit
{
    ~VHeapKeeperExit()
    {
        if (VMemory::GlobalHeap && VHeapRegistry::Instance)
            static_cast<VMemoryHeapImpl*>(VMemory::GlobalHeap)->ReturnKeptBlocks(VHeapLock::Self());
    }
};
thread_local VHeapKeeperExit t_keeperExit;
}

void VHeapEngine::NoteKeeperThread() { (void)&t_keeperExit; }

void VHeapEngine::ReleaseAll()
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    VHeapLockGuard guard(registry->Lock());
    while (m_tracked)
    {
        VLargeBlockTrailer* t = m_tracked;
        registry->RemoveLargeBlock(t);
        UnlinkTracked(t);
        m_system->Free(t->SystemBlock(), t->systemSize, t->alignment);
    }
    while (m_pages)
    {
        VHeapPage* page = m_pages;
        if (page->next == page)
            m_pages = nullptr;
        else
        {
            page->prev->next = page->next;
            page->next->prev = page->prev;
            m_pages = page->next;
        }
        registry->FreePage(page);
    }
    m_bins = VHeapFreeBins{};
    for (unsigned n = 0; n <= 32; ++n)
    {
        m_recycled[n] = nullptr;
        SetKeptCount(n, 0);
    }
    m_footprint = 0;
    m_usedSpace = 0;
    m_blockCount = 0;
    m_pageCount = 0;
}

// ---------------------------------------------------------------------------------
// Reallocation and sizes

size_t VHeapEngine::GetBlockSize(const VHeapBlockRef& ref, const void* p) const
{
    if (ref.trailer)
        return ref.trailer->dataSize;
    if (!ref.page)
        return 0;
    return size_t(ReadSize(ref.page->map, UnitOf(ref.page, p))) * kHeapUnit;
}

void* VHeapEngine::Realloc(const VHeapBlockRef& ref, void* p, size_t newSize)
{
    if (newSize > kMaxRequest)
        return nullptr;
    if (ref.trailer)
        return ReallocTracked(ref.trailer, newSize);
    if (!ref.page)
        return nullptr;
    if (newSize <= kHeapInPlaceMax)
    {
        if (void* q = ReallocSmallInPlace(ref.page, p, newSize))
            return q;
    }
    size_t oldSize = GetBlockSize(ref, p);
    void* q = Alloc(newSize);
    if (!q)
        return nullptr;
    memcpy(q, p, oldSize < newSize ? oldSize : newSize);
    FreeSmall(ref.page, p);
    return q;
}

void* VHeapEngine::ReallocSmallInPlace(VHeapPage* page, void* p, size_t newSize)
{
    using namespace VHeapMap;
    uint32_t* map = page->map;
    unsigned a = UnitOf(page, p);
    unsigned n = ReadSize(map, a);
    unsigned m = newSize ? unsigned(RoundUp(newSize, kHeapUnit) / kHeapUnit) : 1;
    if (n == 0)
        return nullptr;
    if (m == n)
        return p;
    if (m < n)
    {
        WriteBlock(page, a, m);
        unsigned tail = a + m;
        unsigned len = n - m;
        if (a + n < page->units && Get(map, a + n) == 0)
        {
            VHeapFreeBlock* next = UnitPtr(page, a + n);
            unsigned nextUnits = SizeOf(next);
            Unlink(next, nextUnits);
            len += nextUnits;
        }
        VHeapFreeBlock* b = UnitPtr(page, tail);
        WriteFree(b, len);
        Push(b, len);
        Set(map, tail, 0);
        Set(map, tail + len - 1, 0);
        m_usedSpace -= size_t(n - m) * kHeapUnit;
        return p;
    }
    if (a + n >= page->units)
        return nullptr;
    if (Get(map, a + n) != 0 && KeepsRecycled() && VHeapPageKeptCount(page))
        ReclaimRecycled(page, a + n);
    if (Get(map, a + n) != 0)
        return nullptr;
    VHeapFreeBlock* next = UnitPtr(page, a + n);
    unsigned nextUnits = SizeOf(next);
    if (n + nextUnits < m)
        return nullptr;
    Unlink(next, nextUnits);
    WriteBlock(page, a, m);
    unsigned rest = n + nextUnits - m;
    if (rest)
    {
        VHeapFreeBlock* r = UnitPtr(page, a + m);
        WriteFree(r, rest);
        Push(r, rest);
        Set(map, a + m, 0);
        Set(map, a + m + rest - 1, 0);
    }
    m_usedSpace += size_t(m - n) * kHeapUnit;
    return p;
}

void* VHeapEngine::ReallocTracked(VLargeBlockTrailer* t, size_t newSize)
{
    bool direct = t->headerOffset != 0;
    size_t usable;
    if (direct)
    {
        bool large;
        usable = UsableSize(newSize, t->alignment > kHeapSmallAlignMax ? t->alignment : kHeapUnit, &large);
    }
    else
    {
        usable = RoundUp(newSize ? newSize : 1, 8);
    }
    size_t offset = t->headerOffset;
    size_t newTotal = direct ? offset + usable : usable + sizeof(VLargeBlockTrailer);
    if (newTotal > t->systemSize && !AskHandler(newTotal - t->systemSize))
        return nullptr;

    VHeapRegistry* registry = VHeapRegistry::Instance;
    VHeapLockGuard guard(registry->Lock());
    VLargeBlockTrailer saved = *t;
    registry->RemoveLargeBlock(t);
    UnlinkTracked(t);
    unsigned char* base = static_cast<unsigned char*>(
        m_system->Realloc(saved.SystemBlock(), saved.systemSize, newTotal, saved.alignment));
    if (!base)
    {
        registry->AddLargeBlock(t);
        LinkTracked(t);
        return nullptr;
    }
    unsigned char* data = base + offset;
    void* at = direct ? data - sizeof(VLargeBlockTrailer) : data + usable;
    VLargeBlockTrailer* nt = new (at) VLargeBlockTrailer{};
    nt->heap = saved.heap;
    nt->key = reinterpret_cast<uintptr_t>(data + usable);
    nt->dataSize = usable;
    nt->systemSize = newTotal;
    nt->alignment = saved.alignment;
    nt->headerOffset = saved.headerOffset;
    registry->AddLargeBlock(nt);
    LinkTracked(nt);
    m_footprint = m_footprint - saved.systemSize + newTotal;
    m_usedSpace = m_usedSpace - saved.dataSize + usable;
    return data;
}
