/*
 * Exercises a heap whose small blocks are packed into 4096-byte pages counted in 16-byte units,
 * with the engine mode set to Pages. Each test makes child heaps under the global heap, fills them
 * until a wanted page layout appears, and then checks block addresses, owner lookup and page
 * counts. Blocks are freed before their heap is released, and a footprint of zero shows that the
 * pages went back as well.
 */
#include "kernel/VHeapEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/VHeapRegistry.h"
#include "kernel/VMemoryHeapImpl.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Behaviour that only the page engine has.
class PageHeapTest : public KernelTest
{
protected:
    // The mode is set in the constructor because gtest runs that before SetUp, so the choice
    // stands when the base fixture sets up.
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
    VMemoryHeap* child = Global()->CreateChildHeap("InPlace", ChildDesc());
    void* a = child->Alloc(16);
    void* b = child->Alloc(16);
    void* c = child->Alloc(16);
    child->Free(b);
    // b's unit plus whatever follows c cannot both be reached; a grows into b's unit.
    EXPECT_EQ(child->Realloc(a, 32), a);
    EXPECT_EQ(child->GetBlockSize(a), 32u);
    EXPECT_EQ(child->Realloc(a, 16), a);
    // Shrinking a gave b's old unit back, so what counts is 16 bytes for a and 16 for c.
    EXPECT_EQ(child->GetUsedSpace(), 32u);
    // Growing up to 2047 bytes in place when the space behind is free.
    EXPECT_EQ(child->Realloc(c, 2047), c);
    // Sizes round up to whole 16-byte units: 2047 becomes 128 units or 2048 bytes, and 700 below
    // becomes 44 units or 704 bytes.
    EXPECT_EQ(child->GetBlockSize(c), 2048u);
    EXPECT_EQ(child->Realloc(c, 700), c);
    EXPECT_EQ(child->GetBlockSize(c), 704u);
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
    // Filling stops with the block that forces a second page. That block is counted too, hence 251
    // blocks on the first page plus one.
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
        // The 5 units at the front of the page take 5 * 16 = 80 bytes, so no block may start below
        // that offset.
        EXPECT_GE(a - page, 80u) << i;
        // The last byte of a 16-byte block must lead to the same heap as its first.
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
    // One descriptor table caps the heap at 128 pages. The lower bound shows that the table ran
    // out, not something much earlier.
    EXPECT_LE(Impl(heap)->PageCount(), 128u);
    EXPECT_GT(Impl(heap)->PageCount(), 100u);
    // Large blocks need no page.
    void* large = heap->Alloc(1000);
    EXPECT_NE(large, nullptr);
    heap->Free(large);
    // A freed page's descriptor is taken again.
    size_t pages = Impl(heap)->PageCount();
    // Blocks are freed from the newest back until one page empties. The next loop can reach the
    // old page count only if that page's descriptor can be reused, since the table limit still
    // holds.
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
        // Sizes run from 16 to 512, as the remainder is at most 496. For example, i = 1 gives 16 +
        // 37 = 53.
        size_t size = 16 + (i * 37) % 497;
        blocks.push_back({static_cast<unsigned char*>(heap->Alloc(size)), heap});
    }
    for (auto& [p, heap] : blocks)
    {
        size_t size = heap->GetBlockSize(p);
        for (size_t off : {size_t(0), size / 2, size - 1})
            ASSERT_EQ(Global()->FindOwnerHeap(p + off), heap);
    }
    // This free gets no heap, so the owner has to be found from the pointer. A wrong owner would
    // leave one of the footprints above zero.
    for (auto& [p, heap] : blocks)
        VMemory::Free(p);
    EXPECT_EQ(a->GetFootprint() + b->GetFootprint(), 0u);
    a->Release();
    b->Release();
}
