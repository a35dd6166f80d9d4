/*
 * Pins down the heap interface one rule at a time: block sizes, ownership lookup, reference
 * counts, reallocation, alignment, footprint limits, totals, statistics and shutdown. A typical
 * test creates child heaps under the global heap, allocates, compares the reported figures with
 * values worked out by hand, then frees the blocks and releases the heaps. Several tests compare
 * exact reference counts of the global heap, so a child heap left unreleased would upset them. The
 * HeapTest cases run once per engine mode and check page counts and exact footprints mostly in
 * Pages mode, while the report tests run in the fixture's own mode.
 */
#include "kernel/heap/VMemoryHeapImpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "kernel/VStatRegistry.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/heap/VHeapRegistry.h"
#include "profiler/QvxKlyServer.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Works for any nonzero step, not just powers of two: RoundUp(513, 8) is 520 / 8 * 8 = 520.
size_t RoundUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// The usable size a request gets, the same in both engine modes.
size_t ExpectedBlockSize(size_t size)
{
    // Small requests grow in steps of 16 and larger ones in steps of 8: 17 gives 32, 512 stays
    // 512, 513 gives 520. A request for 0 bytes still gets a real block of 16.
    if (size <= 512)
        return size ? RoundUp(size, 16) : 16;
    return RoundUp(size, 8);
}

VMemoryHeapImpl* Impl(VMemoryHeap* heap) { return static_cast<VMemoryHeapImpl*>(heap); }

// A limit of 0 means that no limit is in force. The heap id 4 is read back by the test on names
// and descriptions.
VHeapDesc ChildDesc(uint32_t flags = 0, uint32_t limit = 0)
{
    VHeapDesc desc;
    desc.flags = flags;
    desc.limit = limit;
    desc.heapId = 4;
    return desc;
}

class HeapTest : public KernelTest, public testing::WithParamInterface<VHeapEngineMode>
{
protected:
    HeapTest() { m_mode = GetParam(); }
    bool Pages() const { return GetParam() == VHeapEngineMode::Pages; }
    VMemoryHeap* Global() { return VMemory::GlobalHeap; }
};

std::string ModeName(const testing::TestParamInfo<VHeapEngineMode>& info)
{
    return info.param == VHeapEngineMode::Pages ? "Pages" : "Direct";
}

// Answering true makes the heap try the allocation again, answering false makes it fail. With a
// release list set, each call frees one block and takes it off the list, so the test's clean-up
// does not free it twice; once the list is empty, the fixed answer applies. The Free happens
// inside the heap's own callback, so the heap must accept that.
struct Handler : VHeapLimitHandler
{
    bool answer = false;
    int calls = 0;
    size_t lastOver = 0;
    std::vector<void*>* release = nullptr; // blocks to free before answering
    bool OnLimitExceeded(VMemoryHeap* heap, size_t over) override
    {
        ++calls;
        lastOver = over;
        if (release && !release->empty())
        {
            heap->Free(release->back());
            release->pop_back();
            return true;
        }
        return answer;
    }
};

struct Object : VHeapObject
{
    char payload[40];
};
}

TEST_P(HeapTest, BlockSizesUsedSpaceAndOwnersOverTheSizeTable)
{
    // The values sit on both sides of the borders: 15, 16 and 17 around one step of 16, and 511,
    // 512 and 513 around the change from small to large.
    const size_t sizes[] = {0, 1, 15, 16, 17, 100, 511, 512, 513, 1000, 2047, 2048, 5000, 100000};
    VMemoryHeap* heap = Global()->CreateChildHeap("Sizes", ChildDesc());
    ASSERT_NE(heap, nullptr);
    for (size_t size : sizes)
    {
        size_t before = heap->GetUsedSpace();
        unsigned char* p = static_cast<unsigned char*>(heap->Alloc(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        size_t block = heap->GetBlockSize(p);
        EXPECT_EQ(block, ExpectedBlockSize(size)) << size;
        EXPECT_EQ(heap->GetUsedSpace() - before, block) << size;
        memset(p, 0xA5, block); // the whole usable size belongs to the caller
        EXPECT_EQ(Global()->FindOwnerHeap(p), heap) << size;
        // An owner lookup has to work for the middle and the last byte of a block, not just its
        // start.
        EXPECT_EQ(Global()->FindOwnerHeap(p + block / 2), heap) << size;
        EXPECT_EQ(Global()->FindOwnerHeap(p + block - 1), heap) << size;
        EXPECT_EQ(Global()->GetBlockSize(p), block) << size;
        // Freed through the global heap although the child owns the block; the child's used space
        // must drop all the same.
        Global()->Free(p);
        EXPECT_EQ(heap->GetUsedSpace(), before) << size;
    }
    EXPECT_EQ(heap->GetFootprint(), 0u);
    heap->Release();
}

TEST_P(HeapTest, Request513IsLargeAnd512IsSmall)
{
    VMemoryHeap* heap = Global()->CreateChildHeap("Edge", ChildDesc());
    void* large = heap->Alloc(513);
    EXPECT_EQ(heap->GetBlockSize(large), 520u);
    if (Pages())
    {
        EXPECT_EQ(Impl(heap)->PageCount(), 0u);
        // In Pages mode a large block costs its rounded size plus one trailer and takes no page.
        EXPECT_EQ(heap->GetFootprint(), 520u + sizeof(VLargeBlockTrailer));
    }
    void* small = heap->Alloc(512);
    EXPECT_EQ(heap->GetBlockSize(small), 512u);
    if (Pages())
    {
        EXPECT_EQ(Impl(heap)->PageCount(), 1u);
        // The first small block brings in a whole page of 4096 bytes, although just 512 of them
        // are used.
        EXPECT_EQ(heap->GetFootprint(), 4096u + 520u + sizeof(VLargeBlockTrailer));
    }
    // 520 for the large block plus 512 for the small one; page and trailer overhead belong to the
    // footprint, not to used space.
    EXPECT_EQ(heap->GetUsedSpace(), 1032u);
    heap->Free(large);
    heap->Free(small);
    EXPECT_EQ(heap->GetFootprint(), 0u);
    EXPECT_EQ(heap->GetUsedSpace(), 0u);
    heap->Release();
}

TEST_P(HeapTest, LastFreeOfAPageGivesItBackAtOnce)
{
    VMemoryHeap* heap = Global()->CreateChildHeap("Pages", ChildDesc());
    std::vector<void*> blocks;
    // Seven sizes from 16 to 112 bytes are mixed. Freeing the even entries first and the odd ones
    // later leaves holes between live blocks, so the pages are not simply emptied in the order
    // they were filled.
    for (int i = 0; i < 600; ++i)
        blocks.push_back(heap->Alloc(16 + (i % 7) * 16));
    size_t peak = heap->GetFootprint();
    EXPECT_GT(peak, 0u);
    for (size_t i = 0; i < blocks.size(); i += 2)
        heap->Free(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2)
        heap->Free(blocks[i]);
    EXPECT_EQ(heap->GetFootprint(), 0u);
    EXPECT_EQ(Impl(heap)->BlockCount(), 0u);
    if (Pages())
    {
        EXPECT_EQ(Impl(heap)->PageCount(), 0u);
    }
    heap->Release();
}

TEST_P(HeapTest, ChildHeapCopiesItsNameAndHoldsItsParent)
{
    char name[16] = "Movie data";
    VMemoryHeap* child = Global()->CreateChildHeap(name, ChildDesc(4));
    ASSERT_NE(child, nullptr);
    // Overwriting the caller's buffer shows that the heap keeps its own copy of the name.
    strcpy(name, "changed");
    EXPECT_STREQ(child->GetName(), "Movie data");
    EXPECT_EQ(Impl(Global())->RefCount(), 3); // creator, KLY, this child
    VHeapDescRecord record;
    child->GetDesc(&record);
    EXPECT_EQ(record.parent, Global());
    EXPECT_EQ(record.desc.flags, 4u);
    EXPECT_EQ(record.desc.heapId, 4u);

    VMemoryHeap* grandchild = child->CreateChildHeap("Images", ChildDesc());
    // The child's count is 2: one for its creator and one held by the grandchild, which gives it
    // back when it is destroyed.
    EXPECT_EQ(Impl(child)->RefCount(), 2);
    grandchild->Release();
    EXPECT_EQ(Impl(child)->RefCount(), 1);
    child->Release();
    EXPECT_EQ(Impl(Global())->RefCount(), 2);
}

TEST_P(HeapTest, OwnerHeapAllocationFollowsTheOwnerIntoItsHeap)
{
    VMemoryHeap* child = Global()->CreateChildHeap("Child", ChildDesc());
    // One owner of the small kind and one of the large kind, since the address lookup has to cover
    // both.
    for (size_t ownerSize : {48u, 3000u})
    {
        unsigned char* owner = static_cast<unsigned char*>(child->Alloc(ownerSize));
        // An interior address of the owner names the same heap.
        void* member = Global()->AllocInOwnerHeap(owner + ownerSize - 8, 24, &VAllocInfo::General);
        void* aligned = Global()->AllocInOwnerHeapAligned(owner + 1, 24, 64);
        EXPECT_EQ(Global()->FindOwnerHeap(member), child) << ownerSize;
        EXPECT_EQ(Global()->FindOwnerHeap(aligned), child) << ownerSize;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
        void* viaHelper = VAllocFromOwnerHeap(16, owner);
        EXPECT_EQ(Global()->FindOwnerHeap(viaHelper), child);
        // The object lands in the heap that owns the given address, and a plain delete must return
        // it there.
        Object* object = new (VInOwnerHeap{owner}) Object;
        EXPECT_EQ(Global()->FindOwnerHeap(object), child);
        delete object;
        VMemory::Free(viaHelper);
        VMemory::Free(aligned);
        VMemory::Free(member);
        VMemory::Free(owner);
    }
    EXPECT_EQ(child->GetUsedSpace(), 0u);
    child->Release();
}

TEST_P(HeapTest, AddressesOutsideEveryHeapAreHandledSafely)
{
    // A stack address belongs to no heap, so lookups answer null or 0, Realloc returns null and
    // Free does nothing.
    int onStack = 0;
    EXPECT_EQ(Global()->FindOwnerHeap(&onStack), nullptr);
    EXPECT_EQ(Global()->FindOwnerHeap(nullptr), nullptr);
    EXPECT_EQ(Global()->GetBlockSize(&onStack), 0u);
    EXPECT_EQ(Global()->Realloc(&onStack, 10), nullptr);
    Global()->Free(&onStack); // ignored
    Global()->Free(nullptr);
    VMemoryHeap* child = Global()->CreateChildHeap("Child", ChildDesc());
    // No owning heap: the heap called upon serves the block.
    void* p = child->AllocInOwnerHeap(&onStack, 32);
    EXPECT_EQ(Global()->FindOwnerHeap(p), child);
    // One past a large block's data is not inside it.
    unsigned char* large = static_cast<unsigned char*>(child->Alloc(4000));
    // 4000 is a multiple of 8, so the data ends exactly there, and the probe lies 64 bytes past
    // the trailer. The test asks for "not child" rather than null, because another heap may own
    // that address.
    EXPECT_NE(Global()->FindOwnerHeap(large + 4000 + sizeof(VLargeBlockTrailer) + 64), child);
    VMemory::Free(large);
    VMemory::Free(p);
    child->Release();
}

TEST_P(HeapTest, SecondFreeOfABlockIsIgnored)
{
    VMemoryHeap* heap = Global()->CreateChildHeap("Twice", ChildDesc());
    for (size_t size : {32u, 3000u})
    {
        void* keep = heap->Alloc(size); // keeps the page in use
        void* p = heap->Alloc(size);
        heap->Free(p);
        size_t used = heap->GetUsedSpace();
        heap->Free(p);
        EXPECT_EQ(heap->GetUsedSpace(), used) << size;
        // Had the second free put the block on offer twice, these two allocations could both
        // receive the same address.
        void* a = heap->Alloc(size);
        void* b = heap->Alloc(size);
        EXPECT_NE(a, b) << size;
        heap->Free(a);
        heap->Free(b);
        heap->Free(keep);
    }
    EXPECT_EQ(heap->GetUsedSpace(), 0u);
    heap->Release();
}

TEST_P(HeapTest, FreeingTheOwnerObjectReleasesItsHeapOnce)
{
    VMemoryHeap* child = Global()->CreateChildHeap("Owned", ChildDesc());
    // The owner object lives inside the heap it owns, so deleting it both frees a block of the
    // heap and drops a reference to that heap.
    Object* owner = new (child) Object;
    child->SetOwnerObject(owner);
    EXPECT_EQ(Impl(Global())->RefCount(), 3);
    child->AddRef(); // a second holder keeps the heap alive past the owner
    delete owner;
    // Creation gave one reference and AddRef a second; deleting the owner took one away.
    EXPECT_EQ(Impl(child)->RefCount(), 1);
    // A new block at the owner's old address does not release the heap again.
    void* again = child->Alloc(sizeof(Object));
    VMemory::Free(again);
    EXPECT_EQ(Impl(child)->RefCount(), 1);
    child->Release();
    EXPECT_EQ(Impl(Global())->RefCount(), 2);
}

TEST_P(HeapTest, ReallocKeepsContentsAcrossEveryKindOfMove)
{
    struct Step
    {
        size_t from, to;
    };
    // The pairs cross the 512 border in both directions, as with 500 to 600 and 600 to 500, and
    // also stay on one side of it. 0 to 1 and 48 to 48 need no larger block, since a request for 0
    // already has 16 usable bytes.
    const Step steps[] = {{16, 32},   {32, 16},   {100, 2000}, {2000, 100}, {500, 600},
                          {600, 500}, {700, 9000}, {9000, 40}, {0, 1},     {48, 48}};
    VMemoryHeap* child = Global()->CreateChildHeap("Realloc", ChildDesc());
    for (const Step& s : steps)
    {
        unsigned char* p = static_cast<unsigned char*>(child->Alloc(s.from));
        size_t keep = s.from < s.to ? s.from : s.to;
        for (size_t i = 0; i < s.from; ++i)
            p[i] = static_cast<unsigned char>(i * 7 + 3);
        // Called on the global heap: the owning heap does the work.
        unsigned char* q = static_cast<unsigned char*>(Global()->Realloc(p, s.to));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(Global()->FindOwnerHeap(q), child);
        EXPECT_GE(child->GetBlockSize(q), s.to);
        for (size_t i = 0; i < keep; ++i)
            ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 3)) << s.from << "->" << s.to << " at " << i;
        // The heap holds one block at this point, so any surplus would mean the old block was not
        // given back.
        EXPECT_EQ(child->GetUsedSpace(), child->GetBlockSize(q));
        // Writes the whole usable size, not just the requested bytes, so a block size reported too
        // large would damage memory outside the block.
        memset(q, 0, child->GetBlockSize(q));
        VMemory::Free(q);
    }
    EXPECT_EQ(child->GetFootprint(), 0u);
    child->Release();
}

TEST_P(HeapTest, AlignedBlocksOverTheAlignmentTable)
{
    // Each alignment is combined with small sizes and with 600, which is large; the footprint at
    // the end shows that padding is returned as well.
    const size_t alignments[] = {16, 32, 64, 128, 256, 512, 4096};
    const size_t sizes[] = {1, 100, 512, 600};
    VMemoryHeap* child = Global()->CreateChildHeap("Aligned", ChildDesc());
    for (size_t alignment : alignments)
        for (size_t size : sizes)
        {
            unsigned char* p = static_cast<unsigned char*>(child->AllocAligned(size, alignment));
            ASSERT_NE(p, nullptr) << size << "@" << alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << size << "@" << alignment;
            size_t block = child->GetBlockSize(p);
            EXPECT_GE(block, size);
            memset(p, 1, block);
            EXPECT_EQ(Global()->FindOwnerHeap(p + block - 1), child);
            child->Free(p);
        }
    EXPECT_EQ(child->GetUsedSpace(), 0u);
    EXPECT_EQ(child->GetFootprint(), 0u);
    child->Release();
}

TEST_P(HeapTest, SmallRequestsAligned256OrMoreTakeNoPage)
{
    VMemoryHeap* child = Global()->CreateChildHeap("Aligned256", ChildDesc());
    std::vector<void*> blocks;
    for (size_t alignment : {256u, 1024u, 4096u})
        for (int i = 0; i < 20; ++i)
        {
            void* p = child->AllocAligned(16, alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
            blocks.push_back(p);
        }
    // A plain 16-byte request would come from a page, but from an alignment of 256 upwards even
    // such small blocks must be served without one.
    EXPECT_EQ(Impl(child)->PageCount(), 0u);
    for (void* p : blocks)
        child->Free(p);
    child->Release();
}

TEST_P(HeapTest, MinimumAlignmentAbove16AlignsEveryBlock)
{
    VHeapDesc desc = ChildDesc();
    desc.minAlignment = 64;
    VMemoryHeap* child = Global()->CreateChildHeap("Align64", desc);
    std::vector<void*> blocks;
    // These are plain Alloc calls, so the alignment can come only from the heap's description. The
    // sizes cover both sides of the 512 border.
    for (size_t size : {1u, 40u, 300u, 512u, 513u, 3000u})
    {
        void* p = child->Alloc(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << size;
        blocks.push_back(p);
    }
    for (void* p : blocks)
        child->Free(p);
    EXPECT_EQ(child->GetFootprint(), 0u);
    child->Release();
}

TEST_P(HeapTest, SetMaxFootprintNeverCutsBelowTheCurrentFootprint)
{
    VMemoryHeap* limited = Global()->CreateChildHeap("Limited", ChildDesc(0, 0x100000));
    std::vector<void*> blocks;
    // Brings the footprint to at least 0x8000 (32768), so that the limit of 0x1000 (4096) set next
    // is certainly below it.
    while (limited->GetFootprint() < 0x8000)
        blocks.push_back(limited->Alloc(400));
    size_t footprint = limited->GetFootprint();
    limited->SetMaxFootprint(0x1000);
    VHeapDescRecord record;
    limited->GetDesc(&record);
    // The request for 4096 was raised to the current footprint, so the heap is never over its own
    // limit right after the call.
    EXPECT_EQ(record.desc.limit, footprint);
    // Raising is taken as given.
    limited->SetMaxFootprint(0x200000);
    limited->GetDesc(&record);
    EXPECT_EQ(record.desc.limit, 0x200000u);

    // With no limit in force any value is taken as given.
    VMemoryHeap* open = Global()->CreateChildHeap("Open", ChildDesc());
    void* p = open->Alloc(3000);
    // 0x100 is 256, less than the 3000 bytes in use, yet it is stored unchanged because this heap
    // had no limit before.
    open->SetMaxFootprint(0x100);
    open->GetDesc(&record);
    EXPECT_EQ(record.desc.limit, 0x100u);
    open->Free(p);
    open->Release();
    for (void* b : blocks)
        limited->Free(b);
    limited->Release();
}

TEST_P(HeapTest, LimitWithoutHandlerIsNotEnforced)
{
    VMemoryHeap* heap = Global()->CreateChildHeap("NoHandler", ChildDesc(0, 0x8000));
    std::vector<void*> blocks;
    while (heap->GetFootprint() < 0x8000)
        blocks.push_back(heap->Alloc(300));
    // The footprint has already reached the limit, so 3000 more bytes must go past it. With no
    // handler installed the allocation still succeeds.
    void* beyond = heap->Alloc(3000);
    EXPECT_NE(beyond, nullptr);
    EXPECT_GT(heap->GetFootprint(), 0x8000u);
    blocks.push_back(beyond);
    for (void* b : blocks)
        heap->Free(b);
    heap->Release();
}

TEST_P(HeapTest, HandlerAnsweringFalseFailsTheAllocationAndLeavesTheHeap)
{
    VMemoryHeap* heap = Global()->CreateChildHeap("Refused", ChildDesc(0, 0x8000));
    Handler handler;
    heap->SetOverLimitCallback(&handler);
    std::vector<void*> blocks;
    for (;;)
    {
        void* p = heap->Alloc(480);
        if (!p)
            break;
        blocks.push_back(p);
        // Stops a runaway loop: 1000 blocks of 480 bytes are 480000 bytes, far beyond the limit of
        // 32768.
        ASSERT_LT(blocks.size(), 1000u) << "the limit is never reached";
    }
    EXPECT_GE(handler.calls, 1);
    EXPECT_GT(handler.lastOver, 0u);
    // A refused allocation must leave no trace, neither in the footprint nor, as checked below, in
    // the used space.
    EXPECT_LE(heap->GetFootprint(), 0x8000u);
    size_t used = heap->GetUsedSpace();
    // 40000 bytes exceed the limit of 32768 on their own, so this is refused whatever the heap
    // holds.
    EXPECT_EQ(heap->Alloc(40000), nullptr);
    EXPECT_EQ(heap->GetUsedSpace(), used);
    // A growing reallocation is refused too and keeps the block.
    void* first = blocks.front();
    EXPECT_EQ(heap->Realloc(first, 40000), nullptr);
    // 480 is a multiple of 16, so the block is exactly that size; the failed Realloc has neither
    // freed nor changed it.
    EXPECT_EQ(heap->GetBlockSize(first), 480u);
    for (void* b : blocks)
        heap->Free(b);
    heap->Release();
}

TEST_P(HeapTest, HandlerThatFreesMemoryLetsTheAllocationRetry)
{
    VMemoryHeap* heap = Global()->CreateChildHeap("Retried", ChildDesc(0, 0x4000));
    std::vector<void*> blocks;
    // Ends with the footprint above 16384 - 3200 = 13184, too close to the limit for another
    // 3000-byte block, so the next request has to go through the handler.
    while (heap->GetFootprint() + 3200 <= 0x4000)
        blocks.push_back(heap->Alloc(3000));
    Handler handler;
    handler.release = &blocks;
    heap->SetOverLimitCallback(&handler);
    void* p = heap->Alloc(3000);
    EXPECT_NE(p, nullptr);
    EXPECT_GE(handler.calls, 1);
    EXPECT_LE(heap->GetFootprint(), 0x4000u);
    heap->Free(p);
    for (void* b : blocks)
        heap->Free(b);
    heap->SetOverLimitCallback(nullptr);
    heap->Release();
}

TEST_P(HeapTest, TotalsCountKeptApartHeapsOnlyAtTheRoot)
{
    VMemoryHeap* apart = Global()->CreateChildHeap("Apart", ChildDesc(kHeapFlagKeptApart));
    VMemoryHeap* inner = apart->CreateChildHeap("Inner", ChildDesc());
    VMemoryHeap* plain = Global()->CreateChildHeap("Plain", ChildDesc());
    void* a = apart->Alloc(100);
    void* b = inner->Alloc(5000);
    void* c = plain->Alloc(200);
    void* g = Global()->Alloc(64);

    // A kept-apart heap leaves itself out of its own totals, so just the inner heap is counted.
    EXPECT_EQ(apart->GetTotalFootprint(), inner->GetFootprint());
    EXPECT_EQ(apart->GetTotalUsedSpace(), inner->GetUsedSpace());
    // The server's heap is kept apart as well, so its share has to be added to the expected sums
    // below.
    VMemoryHeap* kly = QvxKlyServer::Current()->Heap();
    VHeapTotals totals;
    // A leftover value, set to show that FillRootTotals overwrites the structure instead of adding
    // to it.
    totals.counters[2] = 99;
    size_t used = Global()->FillRootTotals(&totals);
    size_t globalTotalFp = Global()->GetTotalFootprint();
    size_t globalTotalUsed = Global()->GetTotalUsedSpace();
    // Inner counts although its parent is kept apart; the parent's own blocks do not.
    EXPECT_EQ(globalTotalUsed, Global()->GetUsedSpace() + inner->GetUsedSpace() + plain->GetUsedSpace());
    EXPECT_EQ(totals.keptApartUsedSpace, apart->GetUsedSpace() + kly->GetUsedSpace());
    EXPECT_EQ(totals.keptApartFootprint, apart->GetFootprint() + kly->GetFootprint());
    // The root's totals put back what the ordinary totals leave out: ordinary plus kept-apart
    // gives the whole.
    EXPECT_EQ(totals.totalFootprint, globalTotalFp + totals.keptApartFootprint);
    EXPECT_EQ(totals.totalUsedSpace, globalTotalUsed + totals.keptApartUsedSpace);
    EXPECT_EQ(used, totals.totalUsedSpace);
    EXPECT_EQ(totals.counters[2], 0u);
    // Called on any heap, the totals are the root's.
    VHeapTotals fromChild;
    EXPECT_EQ(inner->FillRootTotals(&fromChild), used);

    VMemory::Free(a);
    VMemory::Free(b);
    VMemory::Free(c);
    VMemory::Free(g);
    inner->Release();
    apart->Release();
    plain->Release();
}

INSTANTIATE_TEST_SUITE_P(Modes, HeapTest, testing::Values(VHeapEngineMode::Pages, VHeapEngineMode::Direct), ModeName);

namespace
{
class HeapReportTest : public KernelTest
{
};

// A missing entry yields 0xDEAD rather than 0, so the checks that expect 0 also prove that the
// entry was reported.
uint32_t Counter(const VStatBag& bag, uint32_t id)
{
    const void* v = bag.Find(id);
    return v ? *static_cast<const uint32_t*>(v) : 0xDEADu;
}
}

TEST_F(HeapReportTest, HeapWithoutChildrenReportsNoChildValues)
{
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("Leaf", ChildDesc());
    void* p = heap->Alloc(3000);
    alignas(8) unsigned char storage[1024];
    VStatBag bag(storage, sizeof storage);
    EXPECT_TRUE(heap->ReportStats(&bag));
    EXPECT_EQ(Counter(bag, VStatId::LocalFootprint), heap->GetFootprint());
    EXPECT_EQ(Counter(bag, VStatId::LocalUsedSpace), 3000u);
    EXPECT_EQ(Counter(bag, VStatId::TotalFootprint), heap->GetFootprint());
    for (uint32_t zero : {VStatId::Granularity, VStatId::Reserve, VStatId::Bookkeeping, VStatId::Segments,
                          VStatId::DynamicGranularity, VStatId::SysDirectSpace})
        EXPECT_EQ(Counter(bag, zero), 0u) << zero;
    // Child values are absent from the bag for a heap without children, unlike the entries above,
    // which are present with the value 0.
    EXPECT_EQ(bag.Find(VStatId::ChildHeaps), nullptr);
    EXPECT_EQ(bag.Find(VStatId::ChildFootprint), nullptr);
    heap->Free(p);
    heap->Release();
}

TEST_F(HeapReportTest, ChildValuesLeaveKeptApartChildrenOut)
{
    VMemoryHeap* parent = VMemory::GlobalHeap->CreateChildHeap("Parent", ChildDesc());
    VMemoryHeap* counted = parent->CreateChildHeap("Counted", ChildDesc());
    VMemoryHeap* apart = parent->CreateChildHeap("Apart", ChildDesc(kHeapFlagKeptApart));
    void* a = parent->Alloc(100);
    void* b = counted->Alloc(2000);
    void* c = apart->Alloc(300);
    alignas(8) unsigned char storage[1024];
    VStatBag bag(storage, sizeof storage);
    parent->ReportStats(&bag);
    // The parent has two children, but the kept-apart one is not counted.
    EXPECT_EQ(Counter(bag, VStatId::ChildHeaps), 1u);
    EXPECT_EQ(Counter(bag, VStatId::ChildFootprint), counted->GetTotalFootprint());
    EXPECT_EQ(Counter(bag, VStatId::TotalFootprint), parent->GetFootprint() + counted->GetTotalFootprint());
    VMemory::Free(a);
    VMemory::Free(b);
    VMemory::Free(c);
    counted->Release();
    apart->Release();
    parent->Release();
}

TEST_F(HeapReportTest, ShutdownDestroysTheWholeTreeAndReturnsWhatHeapsStillHold)
{
    // Blocks are left live on purpose below, so the leak check is switched off first.
    m_checkLeaks = false;
    VMemoryHeap* a = VMemory::GlobalHeap->CreateChildHeap("A", ChildDesc());
    VMemoryHeap* b = a->CreateChildHeap("B", ChildDesc());
    VMemoryHeap* c = VMemory::GlobalHeap->CreateChildHeap("C", ChildDesc(kHeapFlagKeptApart));
    // Each heap gets a small, a large and a strongly aligned block, and the pointers are dropped:
    // Shutdown has to find them through the heaps.
    for (VMemoryHeap* h : {VMemory::GlobalHeap, a, b, c})
    {
        h->Alloc(40);
        h->Alloc(7000);
        h->AllocAligned(100, 4096);
    }
    b->AddRef(); // counts do not matter at shutdown
    EXPECT_GT(Allocator().OutstandingBlocks(), 0u);
    // The heaps are gone after this call, whatever their counts, so a, b and c must not be used
    // again. The fixture's allocator is still there to show that all memory came back.
    VKernel::Shutdown();
    EXPECT_EQ(Allocator().OutstandingBlocks(), 0u);
    EXPECT_EQ(Allocator().OutstandingBytes(), 0u);
}
