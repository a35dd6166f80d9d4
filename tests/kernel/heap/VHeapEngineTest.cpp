#include "kernel/heap/VHeapEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "kernel/heap/VHeapRegistry.h"
#include "kernel/heap/VMemoryHeapImpl.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Behaviour that only the page engine has.
class PageHeapTest : public KernelTest
{
protected:
    PageHeapTest() { m_mode = VHeapEngineMode::Pages; }
    VMemoryHeap* Global() { return VMemory::GlobalHeap; }
};

VMemoryHeapImpl* Impl(VMemoryHeap* heap) { return static_cast<VMemoryHeapImpl*>(heap); }

VHeapDesc ChildDesc()
{
    VHeapDesc desc;
    desc.heapId = 4;
    return desc;
}

}

TEST_F(PageHeapTest, SmallBlockGrowsInPlaceWhenTheNextBlockIsFree)
{
    // Where the page lands decides its layout (marker and map in front or behind), so the
    // test places it on a boundary instead of trusting the C runtime's choice.
    Allocator().AlignPagesToBoundary(true);
    VMemoryHeap* child = Global()->CreateChildHeap("InPlace", ChildDesc());
    void* a = child->Alloc(16);
    void* b = child->Alloc(16);
    void* c = child->Alloc(16);
    child->Free(b);
    // b's unit plus whatever follows c cannot both be reached; a grows into b's unit.
    void* grown = child->Realloc(a, 32);
    EXPECT_EQ(grown, a);
    a = grown ? grown : a;
    EXPECT_EQ(child->GetBlockSize(a), 32u);
    void* shrunk = child->Realloc(a, 16);
    EXPECT_EQ(shrunk, a);
    a = shrunk ? shrunk : a;
    EXPECT_EQ(child->GetUsedSpace(), 32u);
    // Growing up to 2047 bytes in place when the space behind is free.
    void* big = child->Realloc(c, 2047);
    EXPECT_EQ(big, c);
    c = big ? big : c;
    EXPECT_EQ(child->GetBlockSize(c), 2048u);
    void* cut = child->Realloc(c, 700);
    EXPECT_EQ(cut, c);
    c = cut ? cut : c;
    EXPECT_EQ(child->GetBlockSize(c), 704u);
    // Free what Realloc handed back: a failed in-place grow moves the block.
    child->Free(a);
    child->Free(c);
    EXPECT_EQ(child->GetFootprint(), 0u);
    child->Release();
}

TEST_F(PageHeapTest, PageOnABoundaryHasOnlyTheUpperMarkerAndMapBehindIt)
{
    Allocator().AlignPagesToBoundary(true);
    VMemoryHeap* heap = Global()->CreateChildHeap("Boundary", ChildDesc());
    std::vector<unsigned char*> blocks;
    while (Impl(heap)->PageCount() < 2)
    {
        auto* p = static_cast<unsigned char*>(heap->Alloc(16));
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    // Marker (1 unit) and block map (4 units) leave 251 units for blocks.
    EXPECT_EQ(blocks.size(), 252u);
    uintptr_t page = reinterpret_cast<uintptr_t>(blocks[0]) & ~uintptr_t(4095);
    for (size_t i = 0; i < 251; ++i)
    {
        uintptr_t a = reinterpret_cast<uintptr_t>(blocks[i]);
        EXPECT_EQ(a & ~uintptr_t(4095), page) << i;
        EXPECT_GE(a - page, 80u) << i;
        EXPECT_EQ(Global()->FindOwnerHeap(blocks[i] + 15), heap) << i;
    }
    const VHeapPageMarker* marker = reinterpret_cast<const VHeapPageMarker*>(page);
    EXPECT_EQ(marker->mark, kHeapPageMark);
    EXPECT_EQ(marker->blockCount, 251u);
    for (unsigned char* p : blocks)
        heap->Free(p);
    EXPECT_EQ(heap->GetFootprint(), 0u);
    heap->Release();
}

TEST_F(PageHeapTest, PagesFailOnceTheLastDescriptorTableIsUsedUp)
{
    VHeapRegistry::Instance->SetTableLimit(1);
    VMemoryHeap* heap = Global()->CreateChildHeap("Tables", ChildDesc());
    std::vector<void*> blocks;
    for (;;)
    {
        void* p = heap->Alloc(512);
        if (!p)
            break;
        blocks.push_back(p);
        ASSERT_LT(blocks.size(), 10000u) << "pages never run out";
    }
    EXPECT_EQ(VHeapRegistry::Instance->TableCount(), 1u);
    EXPECT_LE(Impl(heap)->PageCount(), 128u);
    EXPECT_GT(Impl(heap)->PageCount(), 100u);
    // Large blocks need no page.
    void* large = heap->Alloc(1000);
    EXPECT_NE(large, nullptr);
    heap->Free(large);
    // A freed page's descriptor is taken again.
    size_t pages = Impl(heap)->PageCount();
    while (Impl(heap)->PageCount() == pages)
    {
        heap->Free(blocks.back());
        blocks.pop_back();
    }
    while (Impl(heap)->PageCount() < pages)
    {
        void* p = heap->Alloc(512);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    for (void* p : blocks)
        heap->Free(p);
    VHeapRegistry::Instance->SetTableLimit(VHeapRegistry::kTableSlots);
    heap->Release();
}

TEST_F(PageHeapTest, InteriorPointersOfSmallBlocksFindTheirHeapThroughTheMarks)
{
    VMemoryHeap* a = Global()->CreateChildHeap("A", ChildDesc());
    VMemoryHeap* b = Global()->CreateChildHeap("B", ChildDesc());
    std::vector<std::pair<unsigned char*, VMemoryHeap*>> blocks;
    for (int i = 0; i < 400; ++i)
    {
        VMemoryHeap* heap = i % 3 ? a : b;
        size_t size = 16 + (i * 37) % 497;
        blocks.push_back({static_cast<unsigned char*>(heap->Alloc(size)), heap});
    }
    for (auto& [p, heap] : blocks)
    {
        size_t size = heap->GetBlockSize(p);
        for (size_t off : {size_t(0), size / 2, size - 1})
            ASSERT_EQ(Global()->FindOwnerHeap(p + off), heap);
    }
    for (auto& [p, heap] : blocks)
        VMemory::Free(p);
    EXPECT_EQ(a->GetFootprint() + b->GetFootprint(), 0u);
    a->Release();
    b->Release();
}

// Large blocks are found by their start before they are linked into the address tree,
// and linked only when an address inside one is asked about; enough of them share start
// slots that some are pushed into the tree by others. Every one must be found by its
// start and by its inside, freed by its start, whichever of those states it is in.
TEST_F(PageHeapTest, LargeBlocksAreFoundByStartAndInsideWhetherLinkedOrWaiting)
{
    VMemoryHeap* a = Global()->CreateChildHeap("A", ChildDesc());
    VMemoryHeap* b = Global()->CreateChildHeap("B", ChildDesc());
    struct Block
    {
        unsigned char* p;
        VMemoryHeap* heap;
        size_t size;
    };
    std::mt19937 rng(11);
    std::vector<Block> blocks;
    auto allocate = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            VMemoryHeap* heap = rng() % 2 ? a : b;
            size_t size = 513 + rng() % 6000;
            auto* p = static_cast<unsigned char*>(heap->Alloc(size));
            ASSERT_NE(p, nullptr);
            blocks.push_back({p, heap, size});
        }
    };
    auto checkStarts = [&] {
        for (const Block& k : blocks)
        {
            ASSERT_EQ(Global()->FindOwnerHeap(k.p), k.heap);
            ASSERT_EQ(Global()->GetBlockSize(k.p), (k.size + 7) / 8 * 8);
        }
    };
    auto checkInsides = [&] {
        for (const Block& k : blocks)
        {
            ASSERT_EQ(Global()->FindOwnerHeap(k.p + k.size / 2), k.heap);
            ASSERT_EQ(Global()->FindOwnerHeap(k.p + k.size - 1), k.heap);
        }
    };
    allocate(900);
    checkStarts(); // nothing linked yet but what lost its slot
    int outside = 0;
    EXPECT_EQ(Global()->FindOwnerHeap(&outside), nullptr);
    checkInsides();
    allocate(300); // these wait again beside the linked ones
    std::shuffle(blocks.begin(), blocks.end(), rng);
    for (int i = 0; i < 600; ++i)
    {
        VMemory::Free(blocks.back().p);
        blocks.pop_back();
    }
    checkStarts();
    checkInsides();
    for (const Block& k : blocks)
        VMemory::Free(k.p);
    EXPECT_EQ(a->GetFootprint() + b->GetFootprint(), 0u);
    EXPECT_EQ(a->GetUsedSpace() + b->GetUsedSpace(), 0u);
    a->Release();
    b->Release();
}

TEST_F(PageHeapTest, OwnerOfAnAddressWhosePageDescriptorMovedElsewhereIsNotTheNewPagesHeap)
{
    VMemoryHeap* a = Global()->CreateChildHeap("A", ChildDesc());
    VMemoryHeap* b = Global()->CreateChildHeap("B", ChildDesc());
    auto* p = static_cast<unsigned char*>(a->Alloc(48));
    ASSERT_NE(p, nullptr);
    VHeapPage* descriptor = VHeapRegistry::Instance->FindPage(p);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(Global()->FindOwnerHeap(p + 20), a);
    a->Free(p);
    ASSERT_EQ(a->GetFootprint(), 0u);
    // The system memory of the old page is taken by someone else, so B's page (which
    // gets the same descriptor back) lies elsewhere.
    void* taken = Allocator().Alloc(4096, 16);
    ASSERT_NE(taken, nullptr);
    memset(taken, 0, 4096);
    void* q = b->Alloc(48);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(VHeapRegistry::Instance->FindPage(q), descriptor);
    uintptr_t start = reinterpret_cast<uintptr_t>(descriptor->memory);
    uintptr_t at = reinterpret_cast<uintptr_t>(p + 20);
    VMemoryHeap* expected = at - start < 4096 ? b : nullptr;
    EXPECT_EQ(Global()->FindOwnerHeap(p + 20), expected);
    EXPECT_EQ(Global()->FindOwnerHeap(q), b);
    b->Free(q);
    Allocator().Free(taken, 4096, 16);
    a->Release();
    b->Release();
}

TEST_F(PageHeapTest, PageGoesBackWhenItsLastLiveBlockIsFreedEvenWithBlocksKeptForReuse)
{
    VMemoryHeap* heap = Global()->CreateChildHeap("Reuse", ChildDesc());
    std::vector<void*> first;
    while (Impl(heap)->PageCount() < 2)
        first.push_back(heap->Alloc(48));
    void* inSecond = first.back();
    first.pop_back();
    // Most of these are kept for reuse; the last one empties the page.
    for (void* p : first)
        heap->Free(p);
    EXPECT_EQ(Impl(heap)->PageCount(), 1u);
    EXPECT_EQ(heap->GetFootprint(), 4096u);
    EXPECT_EQ(heap->GetUsedSpace(), 48u);
    heap->Free(inSecond);
    EXPECT_EQ(heap->GetFootprint(), 0u);
    heap->Release();
}

TEST_F(PageHeapTest, BlocksKeptForReuseAreReturnedBeforeTheLimitHandlerIsAsked)
{
    VHeapDesc desc = ChildDesc();
    desc.limit = 3 * 4096;
    VMemoryHeap* heap = Global()->CreateChildHeap("Limited", desc);
    struct Refuse : VHeapLimitHandler
    {
        int calls = 0;
        bool OnLimitExceeded(VMemoryHeap*, size_t) override
        {
            ++calls;
            return false;
        }
    } handler;
    heap->SetOverLimitCallback(&handler);
    std::vector<void*> blocks;
    while (void* p = heap->Alloc(32))
        blocks.push_back(p);
    ASSERT_EQ(Impl(heap)->PageCount(), 3u);
    handler.calls = 0;
    // Free pairs of neighbours: every page keeps live blocks, the freed ones are kept
    // for reuse and would merge in pairs once returned.
    std::vector<void*> live;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (i < 64 && (i % 4 == 1 || i % 4 == 2)) // few enough to be kept, all of them
            heap->Free(blocks[i]);
        else
            live.push_back(blocks[i]);
    }
    // A size never freed needs room the bins do not have until the kept blocks merge.
    std::vector<void*> more;
    for (int i = 0; i < 10; ++i)
    {
        void* p = heap->Alloc(64);
        ASSERT_NE(p, nullptr) << i;
        more.push_back(p);
    }
    EXPECT_EQ(handler.calls, 0);
    EXPECT_LE(heap->GetFootprint(), 3u * 4096);
    for (void* p : live)
        heap->Free(p);
    for (void* p : more)
        heap->Free(p);
    EXPECT_EQ(heap->GetFootprint(), 0u);
    heap->Release();
}

TEST_F(PageHeapTest, LastLiveBlockGivesThePageBackWithKeptBlocksOfEverySize)
{
    // Kept blocks of one page sit in the lists of their own sizes; freeing the page's
    // last live block must find every one of them, whatever their sizes.
    const size_t sizes[] = {16, 512, 48, 32, 200, 16, 100, 64, 480, 48, 256, 17};
    VMemoryHeap* heap = Global()->CreateChildHeap("Sizes", ChildDesc());
    void* anchor = heap->Alloc(40);
    std::vector<void*> blocks;
    size_t bytes = 0;
    for (size_t size : sizes)
    {
        blocks.push_back(heap->Alloc(size));
        bytes += (size + 15) / 16 * 16;
    }
    ASSERT_EQ(Impl(heap)->PageCount(), 1u);
    EXPECT_EQ(heap->GetUsedSpace(), 48u + bytes);
    for (void* p : blocks)
        heap->Free(p);
    EXPECT_EQ(heap->GetUsedSpace(), 48u);
    EXPECT_EQ(Impl(heap)->BlockCount(), 1u);
    EXPECT_EQ(heap->GetFootprint(), 4096u);
    heap->Free(anchor);
    EXPECT_EQ(Impl(heap)->PageCount(), 0u);
    EXPECT_EQ(heap->GetFootprint(), 0u);
    EXPECT_EQ(heap->GetUsedSpace(), 0u);
    heap->Release();
}

TEST_F(PageHeapTest, EveryBlockSizeReadsBackFromTheMapBesideItsNeighbours)
{
    // Blocks of up to 37 units carry their size in the codes at their start, larger ones
    // (grown in place) in a map word of their own. Three blocks of each size lie side by
    // side from different units of a word, so a code written into the wrong unit or word
    // shows in the size read back from a neighbour, and the page still goes back whole.
    VMemoryHeap* heap = Global()->CreateChildHeap("Sizes", ChildDesc());
    for (unsigned units = 1; units <= 32; ++units)
    {
        void* pad = units % 3 ? heap->Alloc(16 * (units % 3)) : nullptr;
        std::vector<void*> blocks;
        for (int i = 0; i < 3; ++i)
            blocks.push_back(heap->Alloc(units * 16));
        for (void* p : blocks)
            EXPECT_EQ(heap->GetBlockSize(p), units * 16u) << units;
        unsigned grown = units * 4 < 120 ? units * 4 + 1 : 120;
        void* big = heap->Realloc(blocks[2], grown * 16);
        ASSERT_NE(big, nullptr) << units;
        blocks[2] = big;
        EXPECT_EQ(heap->GetBlockSize(big), grown * 16u) << units;
        EXPECT_EQ(heap->GetBlockSize(blocks[0]), units * 16u) << units;
        EXPECT_EQ(heap->GetBlockSize(blocks[1]), units * 16u) << units;
        for (void* p : blocks)
            heap->Free(p);
        heap->Free(pad);
        EXPECT_EQ(heap->GetUsedSpace(), 0u) << units;
        EXPECT_EQ(heap->GetFootprint(), 0u) << units;
    }
    heap->Release();
}

TEST_F(PageHeapTest, PageWithKeptBlocksBetweenFreeOnesGoesBackWhole)
{
    // A page whose last live block is freed while its other blocks are partly kept for
    // reuse and partly free in the bins (freed by another thread, or past what a size
    // may keep) goes back with everything in it: no kept block may stay in a list and no
    // free block in a bin, or a later request would be served from the returned page.
    struct Case
    {
        const char* name;
        bool onBoundary;  // one free range, or two around the marks
        unsigned keptMax; // blocks of one size this thread frees (a size keeps up to 32)
    };
    const Case cases[] = {{"Straddling", false, 8}, {"OnABoundary", true, 8}, {"PastWhatASizeKeeps", false, 40}};
    for (const Case& c : cases)
    {
        Allocator().AlignPagesToBoundary(c.onBoundary);
        VMemoryHeap* heap = Global()->CreateChildHeap(c.name, ChildDesc());
        const size_t sizes[] = {16, 16, 48, 16, 32, 80, 16, 16, 64, 16, 160, 16};
        std::vector<void*> blocks;
        for (size_t i = 0; Impl(heap)->PageCount() < 2; ++i)
            blocks.push_back(heap->Alloc(c.keptMax > 32 ? 16 : sizes[i % (sizeof sizes / sizeof sizes[0])]));
        heap->Free(blocks.back()); // alone in the second page
        blocks.pop_back();
        ASSERT_EQ(Impl(heap)->PageCount(), 1u) << c.name;
        ASSERT_GT(blocks.size(), 60u) << c.name;
        size_t outstanding = Allocator().OutstandingBytes();
        void* last = blocks[blocks.size() / 2];
        // This thread frees first, so it is the one that keeps blocks.
        heap->Free(blocks[1]);
        std::vector<void*> theirs;
        std::vector<void*> mine;
        for (size_t i = 2; i < blocks.size(); ++i)
        {
            if (blocks[i] == last)
                continue;
            if (i % 3 == 0 || mine.size() >= c.keptMax)
                theirs.push_back(blocks[i]);
            else
                mine.push_back(blocks[i]);
        }
        std::thread other([&] {
            for (void* p : theirs)
                heap->Free(p);
        });
        other.join();
        for (void* p : mine)
            heap->Free(p);
        heap->Free(blocks[0]);
        EXPECT_EQ(Impl(heap)->BlockCount(), 1u) << c.name;
        EXPECT_EQ(heap->GetUsedSpace(), heap->GetBlockSize(last)) << c.name;
        EXPECT_EQ(heap->GetFootprint(), 4096u) << c.name;
        heap->Free(last);
        EXPECT_EQ(Impl(heap)->PageCount(), 0u) << c.name;
        EXPECT_EQ(heap->GetFootprint(), 0u) << c.name;
        EXPECT_EQ(heap->GetUsedSpace(), 0u) << c.name;
        EXPECT_EQ(Impl(heap)->BlockCount(), 0u) << c.name;
        EXPECT_EQ(Allocator().OutstandingBytes(), outstanding - 4096) << c.name;
        // Every size again: each block lies in a page of the heap, apart from the others,
        // and keeps what is written into it.
        std::vector<std::pair<unsigned char*, size_t>> again;
        for (size_t i = 0; i < 300; ++i)
        {
            size_t size = 16 + (i * 37) % 497;
            auto* p = static_cast<unsigned char*>(heap->Alloc(size));
            ASSERT_NE(p, nullptr) << c.name;
            EXPECT_EQ(Global()->FindOwnerHeap(p), heap) << c.name << " block " << i;
            memset(p, int(i & 0xFF), size);
            again.push_back({p, size});
        }
        std::vector<std::pair<unsigned char*, size_t>> sorted = again;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); ++i)
            EXPECT_LE(sorted[i - 1].first + sorted[i - 1].second, sorted[i].first) << c.name;
        for (size_t i = 0; i < again.size(); ++i)
        {
            auto [p, size] = again[i];
            EXPECT_TRUE(std::all_of(p, p + size, [i](unsigned char b) { return b == (i & 0xFF); }))
                << c.name << " block " << i;
            heap->Free(p);
        }
        EXPECT_EQ(heap->GetFootprint(), 0u) << c.name;
        heap->Release();
    }
    Allocator().AlignPagesToBoundary(false);
}

namespace
{
// Frees `mine` on this thread and `theirs` on another, both starting together so that
// their frees of one page overlap.
void FreeTogether(VMemoryHeap* heap, const std::vector<void*>& mine, const std::vector<void*>& theirs)
{
    std::atomic<int> ready{0};
    std::thread other([&] {
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
        for (void* p : theirs)
            heap->Free(p);
    });
    ready.fetch_add(1);
    while (ready.load() < 2)
        std::this_thread::yield();
    for (void* p : mine)
        heap->Free(p);
    other.join();
}
}

TEST_F(PageHeapTest, PagesEmptiedByTwoThreadsAtOnceGoBack)
{
    // The thread that keeps freed blocks and another thread free the blocks of the same
    // pages at the same time, so either may free a page's last live block while the
    // other is freeing beside it. Every page must go back, whichever thread empties it,
    // and nothing freed may be handed out twice afterwards.
    struct Case
    {
        const char* name;
        size_t sizes[4];
    };
    const Case cases[] = {{"OneSize", {16, 16, 16, 16}}, {"MixedSizes", {16, 48, 112, 32}}, {"Large", {256, 512, 80, 16}}};
    for (const Case& c : cases)
    {
        VMemoryHeap* heap = Global()->CreateChildHeap(c.name, ChildDesc());
        for (int round = 0; round < 30; ++round)
        {
            std::vector<void*> mine;
            std::vector<void*> theirs;
            for (size_t i = 0; i < 240; ++i)
                (i % 2 ? theirs : mine).push_back(heap->Alloc(c.sizes[i % 4]));
            // The first free makes this thread the keeping one (and is kept: the page
            // has other live blocks).
            heap->Free(mine.back());
            mine.pop_back();
            FreeTogether(heap, mine, theirs);
            ASSERT_EQ(heap->GetUsedSpace(), 0u) << c.name << " round " << round;
            ASSERT_EQ(Impl(heap)->BlockCount(), 0u) << c.name << " round " << round;
            ASSERT_EQ(heap->GetFootprint(), 0u) << c.name << " round " << round;
            ASSERT_EQ(Impl(heap)->PageCount(), 0u) << c.name << " round " << round;
        }
        // The heap still serves every size from pages of its own, with blocks apart.
        std::vector<std::pair<unsigned char*, size_t>> again;
        for (size_t i = 0; i < 200; ++i)
        {
            size_t size = c.sizes[i % 4];
            auto* p = static_cast<unsigned char*>(heap->Alloc(size));
            ASSERT_NE(p, nullptr) << c.name;
            EXPECT_EQ(Global()->FindOwnerHeap(p), heap) << c.name;
            again.push_back({p, size});
        }
        std::sort(again.begin(), again.end());
        for (size_t i = 1; i < again.size(); ++i)
            EXPECT_LE(again[i - 1].first + again[i - 1].second, again[i].first) << c.name;
        for (auto& [p, size] : again)
            heap->Free(p);
        EXPECT_EQ(heap->GetFootprint(), 0u) << c.name;
        heap->Release();
    }
}

TEST_F(PageHeapTest, PagesGoBackWhenAnotherThreadFreesIntoTheHeapForTheFirstTime)
{
    // Until another thread frees into a heap, the keeping thread keeps a block beside a
    // single other live block of its page without the lock. The first free by another
    // thread changes that while the keeping thread may be in the middle of such a step;
    // each round therefore starts on a fresh heap, with both threads emptying the same
    // pages at once. Every page must go back, whichever thread empties it.
    const size_t sizes[][2] = {{16, 16}, {48, 16}, {112, 256}};
    for (const auto& pair : sizes)
    {
        for (int round = 0; round < 40; ++round)
        {
            VMemoryHeap* heap = Global()->CreateChildHeap("FirstShare", ChildDesc());
            std::vector<void*> mine;
            std::vector<void*> theirs;
            for (size_t i = 0; i < 160; ++i)
                (i % 2 ? theirs : mine).push_back(heap->Alloc(pair[i % 2]));
            heap->Free(mine.back()); // makes this thread the keeping one
            mine.pop_back();
            FreeTogether(heap, mine, theirs);
            EXPECT_EQ(heap->GetUsedSpace(), 0u) << pair[0] << " round " << round;
            EXPECT_EQ(Impl(heap)->PageCount(), 0u) << pair[0] << " round " << round;
            EXPECT_EQ(heap->GetFootprint(), 0u) << pair[0] << " round " << round;
            heap->Release();
        }
    }
}

TEST_F(PageHeapTest, PagesEmptiedByBothThreadsInStepGoBackInEveryRound)
{
    // The pattern above in a tight loop, so that it fails far more often when it can.
    // Both threads live through every round and free in step: this thread frees its
    // i-th block once the other has freed i - 1 of its own, so the two keep freeing
    // beside each other on the same page. In each round, on a fresh heap, the keeping
    // thread keeps blocks without the lock while the other thread frees the rest of the
    // page, each deciding on the page's counts just as the other changes them; the first
    // of those frees is also the first by another thread in the heap. A page must go
    // back however they interleave. (The step counts are read and written without a full
    // fence, so that they order nothing that the heap does not order itself.)
    const size_t sizes[][2] = {{48, 16}, {112, 256}, {16, 16}};
    for (const auto& pair : sizes)
    {
        VMemoryHeap* heap = nullptr;
        std::vector<void*> mine;
        std::vector<void*> theirs;
        std::atomic<int> go{0};
        std::atomic<int> freed{0};
        std::atomic<bool> stop{false};
        std::thread other([&] {
            for (int round = 1;; ++round)
            {
                while (go.load(std::memory_order_acquire) < round && !stop.load(std::memory_order_relaxed))
                    std::this_thread::yield();
                if (stop.load(std::memory_order_relaxed))
                    return;
                int count = 0;
                for (void* p : theirs)
                {
                    heap->Free(p);
                    freed.store(++count, std::memory_order_release);
                }
                freed.store(-round, std::memory_order_release);
            }
        });
        int failed = -1;
        for (int round = 1; round <= 2000 && failed < 0; ++round)
        {
            heap = Global()->CreateChildHeap("InStep", ChildDesc());
            mine.clear();
            theirs.clear();
            for (size_t i = 0; i < 24; ++i)
                (i % 2 ? theirs : mine).push_back(heap->Alloc(pair[i % 2]));
            heap->Free(mine.back()); // makes this thread the keeping one
            mine.pop_back();
            freed.store(0, std::memory_order_relaxed);
            go.store(round, std::memory_order_release);
            for (int i = 0; i < int(mine.size()); ++i)
            {
                int seen;
                while ((seen = freed.load(std::memory_order_acquire)) >= 0 && seen < i)
                    std::this_thread::yield(); // cheap with a core to spare, and a machine without one still moves on
                heap->Free(mine[i]);
            }
            while (freed.load(std::memory_order_acquire) != -round)
                std::this_thread::yield();
            if (Impl(heap)->PageCount() != 0 || heap->GetFootprint() != 0 || heap->GetUsedSpace() != 0)
                failed = round;
            heap->Release();
        }
        stop.store(true);
        other.join();
        EXPECT_EQ(failed, -1) << pair[0] << "/" << pair[1] << ": a page stayed after round " << failed;
    }
}

TEST_F(PageHeapTest, OtherThreadsSeeKeptBlocksAsFreeAndFreeBesideThem)
{
    VMemoryHeap* heap = Global()->CreateChildHeap("Shared", ChildDesc());
    std::vector<void*> mine;
    std::vector<void*> theirs;
    for (int i = 0; i < 20; ++i)
    {
        mine.push_back(heap->Alloc(16 + 24 * i));
        theirs.push_back(heap->Alloc(16 + 24 * i));
    }
    size_t used = heap->GetUsedSpace();
    size_t freed = 0;
    // This thread frees first, so it keeps its blocks for reuse.
    for (size_t i = 0; i + 1 < mine.size(); ++i)
    {
        freed += heap->GetBlockSize(mine[i]);
        heap->Free(mine[i]);
    }
    size_t seenUsed = 0;
    size_t seenBlocks = 0;
    std::thread other([&] {
        seenUsed = heap->GetUsedSpace();
        seenBlocks = Impl(heap)->BlockCount();
        // Blocks freed here go straight back to the bins, beside the kept ones.
        for (void* p : theirs)
            heap->Free(p);
    });
    other.join();
    EXPECT_EQ(seenUsed, used - freed);
    EXPECT_EQ(seenBlocks, 21u);
    EXPECT_EQ(heap->GetUsedSpace(), heap->GetBlockSize(mine.back()));
    EXPECT_EQ(Impl(heap)->BlockCount(), 1u);
    // The kept blocks are reused for the sizes they have: the one beside the live block
    // is still kept (the pages left with kept blocks only went back when the other
    // thread freed their last live blocks).
    void* neighbour = mine[mine.size() - 2];
    ASSERT_EQ(VHeapRegistry::Instance->FindPage(neighbour), VHeapRegistry::Instance->FindPage(mine.back()));
    void* again = heap->Alloc(16 + 24 * (mine.size() - 2));
    EXPECT_EQ(again, neighbour);
    heap->Free(again);
    heap->Free(mine.back());
    EXPECT_EQ(heap->GetUsedSpace(), 0u);
    EXPECT_EQ(heap->GetFootprint(), 0u);
    // Nothing is left for the keeping thread to return when it ends.
    Impl(heap)->ReturnKeptBlocks(VHeapLock::Self());
    EXPECT_EQ(heap->GetFootprint(), 0u);
    EXPECT_EQ(Impl(heap)->PageCount(), 0u);
    heap->Release();
}

TEST_F(PageHeapTest, PageGoesBackWhenAnotherThreadFreesItsLastLiveBlockBesideKeptBlocks)
{
    // The thread that keeps freed blocks for reuse stays alive and idle while another
    // thread empties the page: nothing of the page is in use, so it must go back then,
    // not when the keeping thread next comes by.
    struct Case
    {
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {{"Locked", 0}, {"OneThread", kHeapFlagNoLocking}};
    for (const Case& c : cases)
    {
        VHeapDesc desc = ChildDesc();
        desc.flags = c.flags;
        VMemoryHeap* heap = Global()->CreateChildHeap(c.name, desc);
        std::vector<void*> blocks;
        for (size_t size : {16, 48, 16, 200, 32, 64})
            blocks.push_back(heap->Alloc(size));
        ASSERT_EQ(Impl(heap)->PageCount(), 1u) << c.name;
        void* last = blocks.back();
        blocks.pop_back();
        // This thread frees first, so these are kept for reuse and the page keeps them.
        for (void* p : blocks)
            heap->Free(p);
        ASSERT_EQ(heap->GetFootprint(), 4096u) << c.name;
        std::thread other([&] { heap->Free(last); });
        other.join();
        EXPECT_EQ(heap->GetUsedSpace(), 0u) << c.name;
        EXPECT_EQ(Impl(heap)->BlockCount(), 0u) << c.name;
        EXPECT_EQ(Impl(heap)->PageCount(), 0u) << c.name;
        EXPECT_EQ(heap->GetFootprint(), 0u) << c.name;
        // The heap still works for both threads afterwards.
        void* again = heap->Alloc(48);
        ASSERT_NE(again, nullptr) << c.name;
        std::thread freer([&] { heap->Free(again); });
        freer.join();
        EXPECT_EQ(heap->GetFootprint(), 0u) << c.name;
        heap->Release();
    }
}

// A free finds its block's size by the block's start address. Resizing in place moves
// where blocks start and end: a block that shrank is freed at its new size, and an
// address where a swallowed neighbour used to start is now inside a live block, so
// freeing it changes nothing.
TEST_F(PageHeapTest, FreeAfterResizingInPlaceUsesTheNewSizeAndIgnoresSwallowedStarts)
{
    struct Case
    {
        size_t from, to;
        bool freeNeighbourFirst; // gives the block room to grow into
    };
    const Case cases[] = {
        {16, 32, true},   // swallows the one-unit neighbour: its start is now a last unit
        {16, 64, true},   // swallows it and free room behind: its start is inside
        {48, 16, false},  // the cut tail goes back, the block is freed as one unit
        {64, 40, false},  // shrinks to three units
        {16, 600, true},  // grows past the small sizes
        {600, 16, false}, // and is cut back to one unit (made in place first)
    };
    Allocator().AlignPagesToBoundary(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        VMemoryHeap* heap = Global()->CreateChildHeap("Resized", ChildDesc());
        void* anchor = heap->Alloc(16); // keeps the page while the others come and go
        auto* a = static_cast<unsigned char*>(heap->Alloc(c.from > 512 ? 16 : c.from));
        if (c.from > 512)
            ASSERT_EQ(heap->Realloc(a, c.from), a);
        void* neighbour = heap->Alloc(16);
        ASSERT_EQ(static_cast<unsigned char*>(neighbour), a + heap->GetBlockSize(a));
        size_t rounded = (c.to + 15) / 16 * 16;
        void* swallowed = c.freeNeighbourFirst ? neighbour : nullptr;
        if (swallowed)
            heap->Free(swallowed);
        ASSERT_EQ(heap->Realloc(a, c.to), a);
        ASSERT_EQ(heap->GetBlockSize(a), rounded);
        size_t before = heap->GetUsedSpace();
        if (swallowed)
        {
            heap->Free(swallowed); // an address inside a now
            EXPECT_EQ(heap->GetUsedSpace(), before);
            EXPECT_EQ(heap->GetBlockSize(a), rounded);
            EXPECT_EQ(heap->FindOwnerHeap(swallowed), heap);
        }
        heap->Free(a);
        EXPECT_EQ(heap->GetUsedSpace(), before - rounded);
        // Requests of the new size get the block back; none overlaps another.
        std::vector<unsigned char*> taken;
        for (int i = 0; i < 4; ++i)
            taken.push_back(static_cast<unsigned char*>(heap->Alloc(c.to)));
        if (c.to <= 512)
            EXPECT_NE(std::find(taken.begin(), taken.end(), a), taken.end());
        std::vector<std::pair<unsigned char*, size_t>> spans;
        for (unsigned char* p : taken)
            spans.push_back({p, heap->GetBlockSize(p)});
        if (!swallowed)
            spans.push_back({static_cast<unsigned char*>(neighbour), 16});
        spans.push_back({static_cast<unsigned char*>(anchor), 16});
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE(spans[i - 1].first + spans[i - 1].second, spans[i].first);
        for (unsigned char* p : taken)
            heap->Free(p);
        if (!swallowed)
            heap->Free(neighbour);
        heap->Free(anchor);
        EXPECT_EQ(heap->GetFootprint(), 0u);
        EXPECT_EQ(heap->GetUsedSpace(), 0u);
        heap->Release();
    }
}

TEST_F(PageHeapTest, HeapsOfBothModesLiveSideBySide)
{
    VHeapEngine::SetDefaultMode(VHeapEngineMode::Direct);
    VMemoryHeap* direct = Global()->CreateChildHeap("Direct", ChildDesc());
    VHeapEngine::SetDefaultMode(VHeapEngineMode::Pages);
    VMemoryHeap* pages = Global()->CreateChildHeap("Pages", ChildDesc());
    EXPECT_EQ(Impl(direct)->Mode(), VHeapEngineMode::Direct);
    EXPECT_EQ(Impl(pages)->Mode(), VHeapEngineMode::Pages);
    std::vector<std::pair<unsigned char*, VMemoryHeap*>> blocks;
    for (int i = 0; i < 200; ++i)
    {
        VMemoryHeap* heap = i % 2 ? direct : pages;
        blocks.push_back({static_cast<unsigned char*>(heap->Alloc(8 + i * 13)), heap});
    }
    for (auto& [p, heap] : blocks)
    {
        size_t size = heap->GetBlockSize(p);
        EXPECT_EQ(Global()->FindOwnerHeap(p + size - 1), heap);
    }
    EXPECT_EQ(Impl(direct)->PageCount(), 0u);
    EXPECT_GT(Impl(pages)->PageCount(), 0u);
    for (auto& [p, heap] : blocks)
        VMemory::Free(p);
    EXPECT_EQ(direct->GetFootprint() + pages->GetFootprint(), 0u);
    direct->Release();
    pages->Release();
}

// The address tree branches only on the bits after the prefix its keys share, and is
// rebuilt when a key outside that prefix arrives. Records far apart (as the C runtime's
// mapped and heap regions are) must still be found, in order, before and after the
// rebuilds and while they leave in any order; so must questions about keys outside the
// prefix, whose answer is the tree's smallest key or none.
TEST_F(PageHeapTest, AddressTreeFindsSuccessorsOfKeysInsideAndOutsideTheSharedPrefix)
{
    VHeapRegistry* registry = VHeapRegistry::Instance;
    VHeapLockGuard guard(registry->Lock());
    // The kernel holds a few large blocks of its own; they stay in the tree throughout.
    registry->LinkWaitingBlocks();
    std::set<uintptr_t> present;
    for (VLargeBlockTrailer* t = registry->FindSuccessor(0); t; t = registry->FindSuccessor(t->key + 1))
        present.insert(t->key);
    const std::set<uintptr_t> ownKeys = present;

    // Keys of made-up records (never dereferenced): a cluster of the shape of a process's
    // heap addresses, then clusters that share ever fewer leading bits with it (the last
    // ones lie where no process's memory does, so that they never meet a real key).
    std::mt19937 rng(7);
    std::vector<uintptr_t> keys;
    std::set<uintptr_t> made;
    while (made.size() < 150)
    {
        uintptr_t k = uintptr_t(0x123456000000) + (rng() & 0xFFFFF8u);
        if (made.insert(k).second)
            keys.push_back(k);
    }
    const size_t firstCluster = keys.size();
    for (uintptr_t i = 0; i < 30; ++i)
        keys.push_back(uintptr_t(0x040000000000) + i * 0x30000);
    const size_t secondCluster = keys.size();
    for (uintptr_t i = 0; i < 30; ++i)
        keys.push_back(uintptr_t(0x0000800000000000) + i * 0x1000);
    for (uintptr_t i = 0; i < 30; ++i)
        keys.push_back(uintptr_t(0xFFFF800000000000) + i * 0x18);
    std::vector<VLargeBlockTrailer> records(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        records[i].key = keys[i];
        records[i].dataSize = 16;
    }

    auto check = [&](const char* stage) {
        std::vector<uintptr_t> probes = {0, 1, UINTPTR_MAX, uintptr_t(0x123456700000) - 1, uintptr_t(0x7fffffffffff)};
        for (uintptr_t k : keys)
        {
            probes.push_back(k);
            probes.push_back(k - 8);
            probes.push_back(k + 8);
        }
        for (int i = 0; i < 200; ++i)
        {
            probes.push_back((uintptr_t(rng()) << 16 | rng() % 0x10000) & uintptr_t(0x7fffffffffff));
            probes.push_back(uintptr_t(rng()) << 32 | rng());
        }
        for (uintptr_t probe : probes)
        {
            auto it = present.lower_bound(probe);
            VLargeBlockTrailer* found = registry->FindSuccessor(probe);
            uintptr_t got = found ? found->key : 0;
            uintptr_t want = it == present.end() ? 0 : *it;
            ASSERT_EQ(got, want) << stage << ": successor of 0x" << std::hex << probe;
        }
    };

    for (size_t i = 0; i < keys.size(); ++i)
    {
        registry->InsertTrailer(&records[i]);
        present.insert(keys[i]);
        if (i + 1 == firstCluster)
            check("one cluster");
        if (i + 1 == secondCluster)
            check("two clusters");
    }
    check("all clusters");

    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t n = 0; n < order.size(); ++n)
    {
        registry->RemoveTrailer(&records[order[n]]);
        present.erase(keys[order[n]]);
        if (n % 25 == 0)
            check("while removing");
    }
    check("all removed");
    EXPECT_EQ(present, ownKeys);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VZ_ADDRESS_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VZ_ADDRESS_CHECKER 1
#endif

#ifdef VZ_ADDRESS_CHECKER
// Sub-allocation would hide this write inside a page; a block of its own cannot.
TEST(DirectHeapDeathTest, WritePastTheUsableSizeIsCaughtByTheAddressChecker)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestSystemAllocator allocator;
            VHeapEngine::SetDefaultMode(VHeapEngineMode::Direct);
            VKernel::Startup(GlobalHeapDesc(), &allocator);
            auto* p = static_cast<volatile unsigned char*>(VMemory::Alloc(24));
            size_t size = VMemory::GlobalHeap->GetBlockSize(const_cast<unsigned char*>(p));
            p[size] = 1;
        },
        "heap-buffer-overflow");
}
#endif
