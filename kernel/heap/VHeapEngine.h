#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/heap/VHeapLock.h"

class VMemoryHeapImpl;
class VSystemAllocator;
class VHeapLimitHandler;

// The allocation engine behind every kernel heap.
//
// Accounting, the same in both modes: a heap's footprint is what it holds from the
// system allocator (4096 per page, and the whole system block of every block of its
// own: data plus record); its used space is what callers hold (small blocks at their
// size rounded up to 16, others at their size rounded up to 8). Blocks of up to 512
// bytes with an alignment up to 128 are small; everything else is large. Requests with
// an alignment of 256 or more are always large: no page could ever place them.
//
// 64-bit layout: the structures below widen every link and pointer to 8 bytes. No two
// fields share memory; the layouts are given with each structure. Large-block data is
// rounded up to 8 (not 4) so that the trailer behind it is aligned.

// How an engine carves the memory of its heap. Chosen when the heap is created.
enum class VHeapEngineMode : uint8_t
{
    // Blocks of up to 512 bytes come from shared 4096-byte pages in 16-byte units;
    // larger ones are system blocks of their own with a trailer behind the data.
    Pages = 0,
    // Every block is its own system allocation with its record in front of the data,
    // sized exactly to the block, so that memory checkers see every overflow.
    Direct = 1,
};

constexpr size_t kHeapPageSize = 4096;
constexpr size_t kHeapUnit = 16;
constexpr size_t kHeapSmallMax = 512;       // larger requests never touch pages
constexpr size_t kHeapInPlaceMax = 2047;    // a small block grows in place up to this
constexpr size_t kHeapSmallAlignMax = 128;  // larger alignments take the large path
constexpr uint16_t kHeapPageMark = 0x5FC0;

// 16 bytes at a 4096-byte boundary inside a page (below it, above it, or both), by
// which the page of any small block is found without a per-block header:
//   0  u16 mark 0x5FC0     2  u16 blocks allocated in the page
//   4  u32 descriptor index (table | position << 7)
//   8  u32 zero           12  u32 left alone
struct VHeapPageMarker
{
    uint16_t mark;
    uint16_t blockCount;
    uint32_t index;
    uint32_t zero;
    uint32_t untouched;
};
static_assert(sizeof(VHeapPageMarker) == 16, "page marker layout");

// Page descriptor, 88 bytes on 64-bit. Lives in the registry's descriptor tables.
// Units are numbered from `usable` (the page start rounded up to 16); the lower free
// range is units [lowerStart, lowerEnd), the upper one [upperStart, upperEnd); an empty
// range has start == end. Every other unit (markers, block map, slack) reads as an
// allocated one-unit block in the map and is never merged. What every free reads comes
// first, so that it shares one cache line as often as the table's stride allows.
struct VHeapPage
{
    unsigned char* memory;      // the 4096 bytes from the system; null while free
    VMemoryHeapImpl* heap;      // null while free
    unsigned char* usable;      // unit 0
    uint32_t* map;              // 64-byte block map: 2 bits per unit
    // The markers' block count, repeated here because every free reads it and the
    // descriptor is read anyway, while the markers may be a cache line of their own.
    uint16_t blocks;
    uint16_t recycled;          // blocks of the page waiting in the heap's recycling lists
    // Bit n - 1 set: blocks of n units of this page may be waiting in the recycling
    // list of that size (only the keeping thread reads and writes it).
    uint32_t keptSizes;
    VHeapPage* prev;            // free list of the registry, or the heap's page list
    VHeapPage* next;
    VHeapPageMarker* marker[2]; // lower and upper marker (null where the side is too short)
    uint32_t index;
    uint16_t lowerStart, lowerEnd;
    uint16_t upperStart, upperEnd;
    uint16_t units;             // units in the usable range (255 or 256)
};

// A page descriptor in its table, with the page's side tables in the cache lines in
// front of it, so that a free reaches all of them from the descriptor's address alone
// (no load of a pointer first) and the processor can fetch them side by side.
//   starts: for each 16-byte unit of the page, indexed by bits 4 to 11 of the unit's
//     address, the size in units of the small block that starts there (0 when none
//     does). A page spans 4096 bytes, so those bits name each of its units once, and a
//     free reads its block's size from its address without first reading where the
//     page starts. Only the block map decides merges; this table answers "which size
//     is the block at this address", and stays exact for block starts because every
//     write of a block's size to the map writes it here too.
//   map: the block map (below); its last word is read 8 bytes at a time, reaching into
//     the descriptor.
struct alignas(64) VHeapPageEntry
{
    uint8_t starts[256];
    uint32_t map[16];
    VHeapPage page;
};

inline uint8_t* VHeapPageStarts(VHeapPage* page)
{
    return reinterpret_cast<uint8_t*>(page) - offsetof(VHeapPageEntry, page) + offsetof(VHeapPageEntry, starts);
}
inline unsigned VHeapStartSlot(uintptr_t address) { return unsigned(address >> 4) & 255; }
// The size in units of the block starting at `address` of `page` (0 when none starts
// there). Read without the heap's lock by the thread freeing its own live block; other
// threads change only the bytes of other blocks meanwhile.
inline unsigned VHeapStartSize(VHeapPage* page, uintptr_t address)
{
    return __atomic_load_n(VHeapPageStarts(page) + VHeapStartSlot(address), __ATOMIC_RELAXED);
}
inline void VHeapSetStartSize(VHeapPage* page, uintptr_t address, unsigned units)
{
    // Realloc in place makes blocks of up to 128 units; larger never happen in a page.
    __atomic_store_n(VHeapPageStarts(page) + VHeapStartSlot(address), uint8_t(units), __ATOMIC_RELAXED);
}

// Record of a block that is its own system allocation (large blocks in page mode,
// every block in direct mode). 80 bytes on 64-bit:
//    0  parent        8  child 0      16  child 1     (address tree)
//   24  owning heap  32  key: one past the caller's data
//   40  data size (what GetBlockSize answers)
//   48  bytes taken from the system   56  u32 system alignment, u32 header offset
//   64  previous     72  next         (the heap's list of such blocks)
// In page mode the record is a trailer: the system block holds the data (rounded up to
// 8) and the record right behind it, so the key is the record's own address. In direct
// mode it is a header: the data starts `headerOffset` bytes into the system block (the
// record size rounded up to the block's alignment) and the record sits just in front
// of the data, so nothing follows the data inside the system block.
struct VLargeBlockTrailer
{
    VLargeBlockTrailer* parent;
    VLargeBlockTrailer* child[2];
    VMemoryHeapImpl* heap;
    uintptr_t key;
    size_t dataSize;
    size_t systemSize;
    uint32_t alignment;
    uint32_t headerOffset; // 0 for trailers
    VLargeBlockTrailer* prev;
    VLargeBlockTrailer* next;

    unsigned char* Data() const { return reinterpret_cast<unsigned char*>(key - dataSize); }
    unsigned char* SystemBlock() const { return Data() - headerOffset; }
};
static_assert(sizeof(VLargeBlockTrailer) == 80, "trailer layout");

// A free block inside a page (at least one unit), 64-bit layout:
//   word 0 (8 bytes): next block of its bin ring, low 4 bits = size in units, low half
//   word 1 (8 bytes): previous block of the ring, low 4 bits = size in units, high half
// The last 16 bytes of the block repeat the two words (the boundary tag through which
// the free block before any unit is found; only its size bits are read). A one-unit
// block is its own tag. Links are 16-byte aligned, so their low 4 bits are free; a
// free block holds at most 255 units. The page of a free block is found through the
// page marks, so no third word is needed and head and tag never overlap.
struct VHeapFreeBlock
{
    uintptr_t nextAndSize;
    uintptr_t prevAndSize;
};
static_assert(sizeof(VHeapFreeBlock) == kHeapUnit, "free block layout");

// Bin k (0 to 30) holds free blocks of exactly k + 1 units, bin 31 those of 32 units
// and more; each bin is a ring; a mask bit is set while its bin is not empty.
struct VHeapFreeBins
{
    uint32_t mask;
    VHeapFreeBlock* heads[32];
};

// The block map of a page: 2 bits per unit, unit u in bits 2u and 2u+1 of the map read
// as 32-bit words, least significant bit first.
//
// The thread that keeps a heap's recycled blocks reads the map of a block it frees
// without the heap's lock while another thread may change the codes of other units in
// the same word under the lock; the words are therefore read and written whole (the
// codes of a live block never change under its owner's feet).
namespace VHeapMap
{
inline uint32_t Word(const uint32_t* map, unsigned w) { return __atomic_load_n(map + w, __ATOMIC_RELAXED); }
inline void SetWord(uint32_t* map, unsigned w, uint32_t v) { __atomic_store_n(map + w, v, __ATOMIC_RELAXED); }
inline unsigned Get(const uint32_t* map, unsigned u) { return (Word(map, u >> 4) >> ((u & 15) * 2)) & 3; }
inline void Set(uint32_t* map, unsigned u, unsigned code)
{
    unsigned shift = (u & 15) * 2;
    SetWord(map, u >> 4, (Word(map, u >> 4) & ~(3u << shift)) | (code << shift));
}

// The size in units of the block starting at unit a; 0 when no block starts there.
// Every free reads it, so the codes of units a to a+4 come from one or two whole
// words at once (a block's codes never reach past the map's last word).
inline unsigned ReadSize(const uint32_t* map, unsigned a)
{
    unsigned w = a >> 4;
    uint64_t bits = Word(map, w);
    if ((a & 15) > 11 && w < 15)
        bits |= uint64_t(Word(map, w + 1)) << 32;
    bits >>= (a & 15) * 2;
    unsigned c0 = unsigned(bits) & 3;
    if (c0 != 3)
        return c0;
    unsigned c1 = unsigned(bits >> 2) & 3;
    if (c1 != 3)
        return c1 + 3;
    unsigned c2 = unsigned(bits >> 4) & 3;
    if (c2 == 3)
        return Word(map, (2 * a + 37) / 32);
    return 6 + (c2 << 4) + ((unsigned(bits >> 6) & 3) << 2) + (unsigned(bits >> 8) & 3);
}

// ReadSize for blocks of up to 37 units (0 for larger ones, which the caller leaves to
// the locked path), decoded without a branch on the codes: the sizes that a program
// frees vary from one free to the next, and a mispredicted branch costs more than a
// table look-up. The five codes that can carry such a size (ten bits) index a table
// of the sizes they give.
struct VHeapSmallSizeTable
{
    uint8_t size[1024];
    constexpr VHeapSmallSizeTable() : size()
    {
        for (unsigned k = 0; k < 1024; ++k)
        {
            unsigned c0 = k & 3, c1 = (k >> 2) & 3, c2 = (k >> 4) & 3, c3 = (k >> 6) & 3, c4 = (k >> 8) & 3;
            if (c0 != 3)
                size[k] = uint8_t(c0);
            else if (c1 != 3)
                size[k] = uint8_t(c1 + 3);
            else if (c2 != 3)
                size[k] = uint8_t(6 + (c2 << 4) + (c3 << 2) + c4);
            else
                size[k] = 0;
        }
    }
};
inline constexpr VHeapSmallSizeTable kHeapSmallSizes{};

// The keeping thread reads here, without the lock, the codes of a live block of its own,
// which no other thread changes; the two words are read at once (the second may lie
// past the map, in the descriptor that follows it, where only bits that no block's codes
// reach are taken).
inline unsigned ReadSmallSize(const uint32_t* map, unsigned a)
{
    uint64_t bits;
    memcpy(&bits, map + (a >> 4), sizeof bits);
    return kHeapSmallSizes.size[(bits >> ((a & 15) * 2)) & 1023];
}
}

// Blocks allocated in a page (the count its markers carry). Read without the heap's lock
// by the thread that keeps the recycled blocks, so read and written whole.
inline unsigned VHeapPageBlockCount(const VHeapPage* page) { return __atomic_load_n(&page->blocks, __ATOMIC_RELAXED); }
// Blocks of a page kept for reuse. Written by the keeping thread only, read by others
// when they free beside them, so read and written whole.
inline unsigned VHeapPageKeptCount(const VHeapPage* page) { return __atomic_load_n(&page->recycled, __ATOMIC_RELAXED); }
inline void VHeapSetPageKeptCount(VHeapPage* page, unsigned count)
{
    // Released: a thread that reads the new count also sees the mark of the step that
    // wrote it.
    __atomic_store_n(&page->recycled, uint16_t(count), __ATOMIC_RELEASE);
}

// Marks the calling thread as inside a lock-free step on kept blocks for as long as it
// lives. The mark is made before the step looks at whether the thread still keeps the
// blocks; a thread that takes them back clears the keeper first and then waits for the
// mark to go (after a barrier on every thread, so that a mark already made is seen).
class VHeapLockFreeStep
{
public:
    VHeapLockFreeStep() : m_record(VHeapLock::Record())
    {
        m_record->inLockFreeStep.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~VHeapLockFreeStep() { m_record->inLockFreeStep.store(0, std::memory_order_release); }
    uintptr_t Self() const { return reinterpret_cast<uintptr_t>(m_record); }
    VHeapLockFreeStep(const VHeapLockFreeStep&) = delete;
    VHeapLockFreeStep& operator=(const VHeapLockFreeStep&) = delete;

private:
    VHeapLock::ThreadRecord* m_record;
};

// A freed small block kept for reuse: it stays allocated in the block map (so it is
// never merged) and counts in its page's markers, but no longer in the heap's used
// space or block count. 16 bytes, so any small block can hold it.
struct VHeapRecycledBlock
{
    VHeapRecycledBlock* next;
    VHeapPage* page;
};
static_assert(sizeof(VHeapRecycledBlock) == kHeapUnit, "recycled block layout");

// Where a live block is recorded: its page, or its large-block record.
struct VHeapBlockRef
{
    VHeapPage* page = nullptr;
    VLargeBlockTrailer* trailer = nullptr;
};

// The allocation engine of one heap. Called with the heap's lock held when the heap
// is thread-safe; takes the registry lock itself around page, tree and system calls.
//
// Freed small blocks are kept for reuse by one thread only: the first thread that frees
// a small block of the heap. That thread pushes and pops them in AllocFast and FreeFast
// without the heap's lock, which is what makes the heap as fast as the C runtime when a
// program frees and allocates the same sizes over and over. Other threads take the
// lock and work on the bins and the map, never on the kept blocks; a kept block stays
// allocated in the map and in its page's count, so no thread merges it or gives its
// page back while it is kept. When another thread frees the last live block of a page
// that holds kept blocks, it takes those blocks back itself (TakeBackKept), so the page
// goes back at once even while the keeping thread sleeps.
class VHeapEngine
{
public:
    // The mode given to heaps created from now on.
    static VHeapEngineMode DefaultMode();
    static void SetDefaultMode(VHeapEngineMode mode);

    // `locked`: the heap serialises its calls with its lock (else one thread at a time
    // calls it, by the caller's contract).
    void Init(VMemoryHeapImpl* heap, VSystemAllocator* system, uint32_t minAlignment, size_t limit,
              VHeapEngineMode mode, bool locked);

    // Without the heap's lock: a kept block of the size, or null (then take the lock and
    // call Alloc).
    inline void* AllocFast(size_t size);
    // Without the heap's lock: keeps the small block p of `page` (a page of this heap)
    // for reuse, or ignores it when it was just kept; false when the call must take the
    // lock and go through Free.
    inline bool FreeFast(VHeapPage* page, void* p);

    void* Alloc(size_t size);
    void* AllocAligned(size_t size, size_t alignment);
    void Free(const VHeapBlockRef& ref, void* p);
    // Null on failure; the old block is then unchanged.
    void* Realloc(const VHeapBlockRef& ref, void* p, size_t newSize);
    size_t GetBlockSize(const VHeapBlockRef& ref, const void* p) const;
    // Gives every page and system block still held back to the system allocator.
    void ReleaseAll();
    // When `keeper` is the thread that keeps this heap's recycled blocks: returns them
    // to the bins (giving back pages left empty) and lets the next thread to free a
    // small block keep them. For a thread that ends.
    void StopKeeping(uintptr_t keeper);

    VHeapEngineMode Mode() const { return m_mode; }
    size_t Footprint() const { return m_footprint; }
    // Kept blocks count as allocated inside the engine and as free to the heap's users.
    size_t UsedSpace() const
    {
        size_t kept = KeptUnits() * kHeapUnit;
        return m_usedSpace > kept ? m_usedSpace - kept : 0;
    }
    size_t BlockCount() const
    {
        size_t kept = KeptBlocks();
        return m_blockCount > kept ? m_blockCount - kept : 0;
    }
    size_t Limit() const { return m_limit; }
    void SetLimit(size_t limit) { m_limit = limit; }
    void SetHandler(VHeapLimitHandler* handler) { m_handler = handler; }
    size_t PageCount() const;

    // The usable size of a block for a request (size, alignment): small blocks in
    // 16-byte units, large ones (above 512 bytes, or alignment above 128) rounded to 8
    // and at least as large as the alignment. The same in both modes.
    static size_t UsableSize(size_t size, size_t alignment, bool* large);

private:
    enum class Grow { Added, Retry, Fail };

    void* AllocSmall(unsigned units);
    void* AllocSmallAligned(unsigned units, size_t alignment);
    void* AllocTracked(size_t usable, size_t alignment);
    void* CarveSmall(VHeapFreeBlock* block, unsigned blockUnits, unsigned offsetUnits, unsigned units);
    Grow AddPage();
    void ReleasePage(VHeapPage* page);
    // Takes the page out of the heap's list and gives it back to the registry.
    void GiveBackPage(VHeapPage* page);
    void ReleasePageWithKept(VHeapPage* page, unsigned n);
    template <typename Take>
    void TakeKeptOfPage(VHeapPage* page, Take take);
    void FreeSmall(VHeapPage* page, void* p);
    // True when the page went back to the system with the block.
    bool FreeSmallNow(VHeapPage* page, unsigned a, unsigned n);
    // True on the thread that keeps the recycled blocks; the first thread to ask while
    // none does becomes that thread.
    bool KeepsRecycled()
    {
        if (!m_keepAllowed)
            return false;
        uintptr_t me = VHeapLock::Self();
        uintptr_t keeper = m_keeper.load(std::memory_order_relaxed);
        if (keeper == me)
            return true;
        if (keeper != 0 || !m_keeper.compare_exchange_strong(keeper, me, std::memory_order_relaxed))
            return false;
        NoteKeeperThread();
        return true;
    }
    // Makes the calling thread give back, when it ends, the blocks it keeps in any heap.
    static void NoteKeeperThread();
    // Keeps the block r (n units) of `page`: `count` blocks of its size and `kept` of the
    // page are kept already.
    inline void Keep(VHeapPage* page, VHeapRecycledBlock* r, unsigned n, unsigned count, unsigned kept);
    // After a lock-free keep on a page other threads free into: whether a block of the
    // page besides the `kept` ones is still live.
    static inline bool KeepLeftLiveBlock(const VHeapPage* page, unsigned kept);
    // Another thread's free left `page` with at most one live block: waits out a step of
    // the keeping thread that may be keeping that block, and takes the page's kept
    // blocks back when nothing else is live.
    void SettleWithKeeper(VHeapPage* page);
    // Takes the kept block at *link (a block of n units) out of its list.
    inline void Unkeep(VHeapRecycledBlock** link, unsigned n);
    void FlushRecycled(VHeapPage* page);
    void TakeBackKept(VHeapPage* page);
    void ReclaimRecycled(VHeapPage* page, unsigned u);
    void FreeTracked(VLargeBlockTrailer* t);
    void* ReallocSmallInPlace(VHeapPage* page, void* p, size_t newSize);
    void* ReallocTracked(VLargeBlockTrailer* t, size_t newSize);
    bool AskHandler(size_t extra);

    void Push(VHeapFreeBlock* b, unsigned units);
    void Unlink(VHeapFreeBlock* b, unsigned units);
    void LinkTracked(VLargeBlockTrailer* t);
    void UnlinkTracked(VLargeBlockTrailer* t);

    VSystemAllocator* m_system = nullptr;
    VMemoryHeapImpl* m_heap = nullptr;
    uint32_t m_minAlignment = 16;
    VHeapEngineMode m_mode = VHeapEngineMode::Pages;
    VHeapFreeBins m_bins = {};
    VHeapPage* m_pages = nullptr;          // the heap's pages, a ring
    VLargeBlockTrailer* m_tracked = nullptr; // the heap's system blocks, a list
    size_t m_footprint = 0;
    size_t m_usedSpace = 0;
    size_t m_limit = 0;
    VHeapLimitHandler* m_handler = nullptr;
    size_t m_blockCount = 0;
    size_t m_pageCount = 0;
    // Freed small blocks by size in units, reused first by the next request of the same
    // size: most programs free and allocate the same sizes over and over, and this
    // skips the map, merge and bin work for them. A page's last live block is never
    // kept, and freeing it first returns the page's kept blocks, so a page still goes
    // back to the system as soon as nothing in it is in use. At most kRecycledPerSize
    // blocks of each size are kept (about 270 KB in all), and a heap at its footprint
    // limit returns them all before it asks its over-limit handler. Only the keeping
    // thread touches the lists and the pages' `recycled` counts, and only it writes the
    // per-size counts; other threads read the counts (whole bytes) for the heap's used
    // space and block count, which is why no running totals are kept on the fast path.
    static constexpr unsigned kRecycledPerSize = 32;
    unsigned KeptCount(unsigned n) const { return __atomic_load_n(&m_recycledCount[n], __ATOMIC_RELAXED); }
    void SetKeptCount(unsigned n, unsigned count)
    {
        __atomic_store_n(&m_recycledCount[n], uint8_t(count), __ATOMIC_RELAXED);
    }
    size_t KeptUnits() const;
    size_t KeptBlocks() const;
    // Requests up to this size may be served without the lock (0 when none may).
    size_t m_fastMax = 0;
    bool m_locked = true;
    // Whether freed blocks are kept at all: a locked heap keeps them only where the
    // system can make every thread pass a barrier (TakeBackKept needs it).
    bool m_keepAllowed = false;
    std::atomic<uintptr_t> m_keeper{0};
    // How many live blocks besides the one being kept a page needs for the keeping
    // thread to keep a block of it without the lock: 1 until a thread that does not keep
    // the blocks frees a small block of a locked heap (SharePages), 2 from then on.
    std::atomic<uint8_t> m_liveFloor{1};
    unsigned LiveFloor() const { return m_liveFloor.load(std::memory_order_relaxed); }
    // Run by the first thread other than the keeping one to free a small block of a
    // locked heap, before it touches any count: raises the floor and waits out a step of
    // the keeping thread that may have begun with the old one.
    void SharePages();
    VHeapRecycledBlock* m_recycled[33] = {};
    uint8_t m_recycledCount[33] = {};
};

inline void* VHeapEngine::AllocFast(size_t size)
{
    // Size 0 wraps round and takes the locked path, which serves it as one unit.
    if (size - 1 >= m_fastMax)
        return nullptr;
    unsigned units = unsigned((size + kHeapUnit - 1) / kHeapUnit);
    VHeapLockFreeStep step;
    if (m_keeper.load(std::memory_order_relaxed) != step.Self())
        return nullptr;
    VHeapRecycledBlock* r = m_recycled[units];
    if (r)
        Unkeep(&m_recycled[units], units);
    return r;
}

inline void VHeapEngine::Unkeep(VHeapRecycledBlock** link, unsigned n)
{
    VHeapRecycledBlock* r = *link;
    *link = r->next;
    SetKeptCount(n, KeptCount(n) - 1);
    VHeapSetPageKeptCount(r->page, VHeapPageKeptCount(r->page) - 1);
}

inline bool VHeapEngine::FreeFast(VHeapPage* page, void* p)
{
    VHeapLockFreeStep step;
    if (m_keeper.load(std::memory_order_relaxed) != step.Self())
        return false;
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    // Units are 16-byte aligned, so an address off that grid starts no block.
    unsigned n = VHeapStartSize(page, a);
    if ((a & (kHeapUnit - 1)) != 0 || n - 1 >= 32)
        return false;
    auto* r = static_cast<VHeapRecycledBlock*>(p);
    VHeapRecycledBlock* head = m_recycled[n];
    // Freed twice in a row. (Looking through the whole list would read the block's
    // memory on every free, which costs more than the rest of the free.)
    if (head == r)
        return true;
    unsigned count = KeptCount(n);
    unsigned kept = VHeapPageKeptCount(page);
    // Without the lock the page's count may be old, by any number of frees, once other
    // threads free blocks of the heap. A block is then kept here only while two more
    // look live beside it (most pages' last blocks go under the lock, where the count is
    // exact), and the keep is checked behind a fence below, which is what makes it safe
    // however old the count. Until then (and in a heap without a lock) only this thread
    // lowers the count, and one more live block beside it is enough.
    unsigned floor = LiveFloor();
    if (count >= kRecycledPerSize || VHeapPageBlockCount(page) - kept <= floor)
        return false;
    Keep(page, r, n, count, kept);
    // The keep must not leave the page with no live block while another thread frees
    // beside it, and neither thread may decide on a count the other has just changed:
    // this thread writes the kept count and then reads the block count behind a full
    // fence; a thread freeing under the lock writes the block count and then reads the
    // kept count behind one too. Of two such steps at least one sees the other's write,
    // so either this thread sees the page all kept and takes its keep back (and frees
    // under the lock), or the other sees it and takes the kept blocks back.
    if (floor > 1 && !KeepLeftLiveBlock(page, kept + 1))
    {
        Unkeep(&m_recycled[n], n);
        return false;
    }
    return true;
}

inline bool VHeapEngine::KeepLeftLiveBlock(const VHeapPage* page, unsigned kept)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return VHeapPageBlockCount(page) > kept;
}

inline void VHeapEngine::Keep(VHeapPage* page, VHeapRecycledBlock* r, unsigned n, unsigned count, unsigned kept)
{
    VHeapRecycledBlock* head = m_recycled[n];
    r->next = head;
    r->page = page;
    m_recycled[n] = r;
    SetKeptCount(n, count + 1);
    VHeapSetPageKeptCount(page, kept + 1);
    page->keptSizes |= 1u << (n - 1);
}
