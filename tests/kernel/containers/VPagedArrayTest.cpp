/*
 * Checks a paged array's element addresses, page counts, page table growth and memory return. The
 * arrays are members of a heap object, and their pages are expected in that object's heap.
 * Elements are added by Append, PushBack or Resize, or pages directly by AllocPage; the tests then
 * compare the counts with values worked out from the template arguments.
 */
#include "kernel/containers/VPagedArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/heap/VHeapObject.h"
#include "tests/support/KernelFixture.h"

namespace
{
class VPagedArrayTest : public KernelTest
{
};

struct Vertex
{
    float x;
    float y;
    float length;
};

// Paged arrays are members of objects that live in a heap.
struct Lists : VHeapObject
{
    // The second argument is the number of elements per page and the third is the step by which
    // the page table grows.
    VPagedArray<Vertex, 256, 64> vertices;  // 3072-byte pages
    VPagedArray<uint64_t, 16, 16> bins;     // 128-byte pages
    VPagedArray<void*, 1024, 5> roots;
};

TEST_F(VPagedArrayTest, ElementsNeverMoveAsPagesAreAdded)
{
    Lists* lists = new Lists;
    // Callers may keep pointers to elements while the array grows; the addresses noted here are
    // compared after three further pages were added.
    std::vector<const Vertex*> addresses;
    for (uint32_t i = 0; i < 1000; ++i)
    {
        Vertex* v = lists->vertices.Append();
        ASSERT_NE(v, nullptr);
        *v = Vertex{float(i), float(i) * 2, 0};
        addresses.push_back(v);
    }
    EXPECT_EQ(lists->vertices.Size(), 1000u);
    // 1000 elements at 256 per page need 4 pages, the last one partly filled; 4 pages fit in the
    // first table step of 64.
    EXPECT_EQ(lists->vertices.PageCount(), 4u);
    EXPECT_EQ(lists->vertices.PageTableCapacity(), 64u);
    for (uint32_t i = 0; i < 1000; ++i)
    {
        EXPECT_EQ(&lists->vertices[i], addresses[i]);
        EXPECT_EQ(lists->vertices[i].x, float(i));
    }
    EXPECT_EQ(sizeof(Vertex) * lists->vertices.kElementsPerPage, 3072u);
    delete lists;
}

TEST_F(VPagedArrayTest, PageTableGrowsByItsStep)
{
    Lists* lists = new Lists;
    struct Case
    {
        uint32_t elements;
        uint32_t pages;
        uint32_t tableCapacity;
    };
    // With 16 elements per page and a table step of 16, 257 elements need 17 pages, one more than
    // 16 entries hold, so the table grows to 32. 513 elements need 33 pages and a table of 48.
    const Case cases[] = {{0, 0, 0}, {1, 1, 16}, {16, 1, 16}, {17, 2, 16}, {256, 16, 16}, {257, 17, 32}, {513, 33, 48}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(lists->bins.Resize(c.elements));
        EXPECT_EQ(lists->bins.PageCount(), c.pages) << c.elements;
        EXPECT_EQ(lists->bins.PageTableCapacity(), c.tableCapacity) << c.elements;
    }
    // Pages are added strictly in order from index 0. Six of them exceed the first step of 5, so
    // the table grows to 10.
    for (uint32_t i = 0; i < 6; ++i)
        ASSERT_NE(lists->roots.AllocPage(i), nullptr);
    EXPECT_EQ(lists->roots.PageTableCapacity(), 10u);
    // Six pages exist, so only index 6 would be accepted; 9 is refused even though the table has
    // an entry for it.
    EXPECT_EQ(lists->roots.AllocPage(9), nullptr);  // only the next page can be added
    delete lists;
}

TEST_F(VPagedArrayTest, ClearFreesEveryPageIntoTheOwnersHeap)
{
    VHeapDesc desc;
    VMemoryHeap* child = VMemory::GlobalHeap->CreateChildHeap("Packer", desc);
    ASSERT_NE(child, nullptr);
    Lists* lists = new (child) Lists;
    // Taken after the Lists object is allocated, so Clear must give back the pages and the page
    // table to reach this value again.
    size_t before = child->GetUsedSpace();
    for (uint32_t i = 0; i < 600; ++i)
        ASSERT_TRUE(lists->vertices.PushBack(Vertex{1, 2, 3}));
    // Element 599 lies in the third page (599 / 256 = 2), so this also covers a page added during
    // growth.
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(&lists->vertices[599]), child);
    EXPECT_GT(child->GetUsedSpace(), before);
    lists->vertices.Clear();
    EXPECT_EQ(child->GetUsedSpace(), before);
    EXPECT_EQ(lists->vertices.Size(), 0u);
    EXPECT_EQ(lists->vertices.PageCount(), 0u);
    EXPECT_EQ(lists->vertices.PageTableCapacity(), 0u);
    delete lists;
    child->Release();
}

TEST_F(VPagedArrayTest, ShrunkThenRegrownElementsAreZero)
{
    Lists* lists = new Lists;
    ASSERT_TRUE(lists->bins.Resize(20));
    for (uint32_t i = 0; i < 20; ++i)
        lists->bins[i] = 0xABCD;
    // 5 elements need a single page, yet the second stays allocated. Elements 5 to 19 still lie in
    // memory that held 0xABCD, so growing again has to zero them rather than rely on fresh pages.
    ASSERT_TRUE(lists->bins.Resize(5));
    EXPECT_EQ(lists->bins.PageCount(), 2u);  // pages are kept
    ASSERT_TRUE(lists->bins.Resize(20));
    EXPECT_EQ(lists->bins[4], 0xABCDu);
    EXPECT_EQ(lists->bins[5], 0u);
    EXPECT_EQ(lists->bins[19], 0u);
    delete lists;
}
}
