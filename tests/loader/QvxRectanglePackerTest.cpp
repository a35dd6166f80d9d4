/*
 * Checks the rectangle packer by queuing rectangles, calling Pack and reading back the bins. Pack
 * sorts the queue tallest first and splits the space around a placed rectangle into a part to its
 * right and a part below. Rectangles that are empty or larger than the bin end up in a rejected
 * list, and Pack still returns true. Fixed cases pin exact positions, while the random test checks
 * rules that hold for any layout. Results are meaningful only after Pack, and Clear must come
 * before an unrelated set is queued in the same packer.
 */
#include "loader/QvxRectanglePacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "tests/support/KernelFixture.h"

namespace
{
class QvxRectanglePackerTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        packer = new QvxRectanglePacker;
    }
    void TearDown() override
    {
        // Deleted while the kernel is still up, because the packer's lists live in kernel heaps.
        delete packer;
        KernelTest::TearDown();
    }

    struct Placed
    {
        uint32_t bin;
        int32_t x, y, id;
    };

    std::vector<Placed> Results() const
    {
        std::vector<Placed> out;
        for (uint32_t b = 0; b < packer->GetBinCount(); ++b)
        {
            const QvxRectanglePacker::Bin& bin = packer->GetBin(b);
            for (uint32_t i = 0; i < bin.count; ++i)
            {
                // Packed rectangles are numbered across all bins, so the place within a bin is
                // added to the bin's first index. With bins of 2 and 1 rectangles, the second bin
                // has first 2 and its only rectangle is number 2.
                const QvxRectanglePacker::PackedRect& r = packer->GetPacked(bin.first + i);
                out.push_back(Placed{b, r.x, r.y, r.id});
            }
        }
        return out;
    }

    QvxRectanglePacker* packer = nullptr;
};

struct Rect
{
    int32_t width, height, id;
};

// An id of -1 means that the id is not compared, for equal rectangles whose order is left open.
struct Expected
{
    uint32_t bin;
    int32_t x, y, id;
};

TEST_F(QvxRectanglePackerTest, LayoutsAreTheSplitTreeInNodeOrder)
{
    struct Case
    {
        const char* name;
        int32_t binWidth, binHeight;
        std::vector<Rect> rects;
        std::vector<Expected> placed; // bin after bin, in node order
    };
    // The second case traced: by height the order is 10, 13, 11, 12. Rectangle 10 takes 60 x 60 at
    // the corner and leaves 40 x 60 on its right and 100 x 40 below. 13 fills the lower part, 11
    // takes the top 30 rows of the right part, and 12 goes under it at (60, 30).
    const Case cases[] = {
        {"two squares share a row", 66, 66, {{32, 32, 1}, {32, 32, 2}}, {{0, 0, 0, -1}, {0, 32, 0, -1}}},
        // Node order is not placement order: the right part of the first rectangle is
        // node 1 and its own parts come after the root's lower part (node 2).
        {"right part's children follow the lower part",
         100,
         100,
         {{40, 20, 12}, {60, 60, 10}, {40, 30, 11}, {100, 40, 13}},
         {{0, 0, 0, 10}, {0, 60, 0, 11}, {0, 0, 60, 13}, {0, 60, 30, 12}}},
        // The last rectangle in sorted order is 50 x 10, so the 20-pixel-wide right part of
        // the first one is never searched, although 20 x 30 would fit there.
        {"nodes narrower than the last sorted rectangle are skipped",
         100,
         100,
         {{80, 50, 1}, {20, 30, 2}, {50, 10, 3}},
         {{0, 0, 0, 1}, {0, 0, 50, 2}, {0, 20, 50, 3}}},
        {"rectangles that cannot share a bin get one each",
         100,
         100,
         {{60, 60, 1}, {70, 70, 2}, {80, 80, 3}},
         {{0, 0, 0, 3}, {1, 0, 0, 2}, {2, 0, 0, 1}}},
        {"a rectangle as large as the bin fills it", 8, 4, {{8, 4, 7}, {1, 1, 8}}, {{0, 0, 0, 7}, {1, 0, 0, 8}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One packer serves all cases, so the rectangles of the case before have to go first.
        packer->Clear();
        packer->SetBinSize(c.binWidth, c.binHeight);
        for (const Rect& r : c.rects)
            ASSERT_TRUE(packer->AddRectangle(r.width, r.height, r.id));
        ASSERT_TRUE(packer->Pack());
        std::vector<Placed> got = Results();
        // Stops the test on a mismatch, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(got.size(), c.placed.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].bin, c.placed[i].bin) << i;
            EXPECT_EQ(got[i].x, c.placed[i].x) << i;
            EXPECT_EQ(got[i].y, c.placed[i].y) << i;
            if (c.placed[i].id != -1)
                EXPECT_EQ(got[i].id, c.placed[i].id) << i;
        }
        EXPECT_EQ(packer->GetRejectedCount(), 0u);
    }
}

TEST_F(QvxRectanglePackerTest, EqualSquaresGoSideBySideWhicheverComesFirst)
{
    packer->SetBinSize(66, 66);
    ASSERT_TRUE(packer->AddRectangle(32, 32, 1));
    ASSERT_TRUE(packer->AddRectangle(32, 32, 2));
    ASSERT_TRUE(packer->Pack());
    ASSERT_EQ(packer->GetBinCount(), 1u);
    EXPECT_EQ(packer->GetBin(0).first, 0u);
    EXPECT_EQ(packer->GetBin(0).count, 2u);
    // Equal squares may come out in either order, so the test asks only that both are there.
    EXPECT_NE(packer->GetPacked(0).id, packer->GetPacked(1).id);
    EXPECT_EQ(packer->GetPlacedCount(), 2u);
}

TEST_F(QvxRectanglePackerTest, EmptyAndOversizedRectanglesAreRejectedAndPlacedNowhere)
{
    packer->SetBinSize(64, 32);
    // Ids 1 to 5 each break one limit: no width, no height, negative width, one pixel too wide,
    // one too tall. Id 6 is exactly the size of the bin and fits, which leaves no room for id 7,
    // so that one opens a second bin.
    const Rect rects[] = {{0, 10, 1}, {10, 0, 2}, {-5, 10, 3}, {65, 1, 4}, {1, 33, 5}, {64, 32, 6}, {3, 3, 7}};
    for (const Rect& r : rects)
        ASSERT_TRUE(packer->AddRectangle(r.width, r.height, r.id));
    ASSERT_TRUE(packer->Pack());
    ASSERT_EQ(packer->GetRejectedCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(packer->GetRejected(i), int32_t(i + 1));
    std::vector<Placed> got = Results();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, 6);
    EXPECT_EQ(got[1].id, 7);
    EXPECT_EQ(got[1].bin, 1u);
}

TEST_F(QvxRectanglePackerTest, NoRectangleGivesNoBins)
{
    ASSERT_TRUE(packer->Pack());
    EXPECT_EQ(packer->GetBinCount(), 0u);
    EXPECT_EQ(packer->GetPackedCount(), 0u);
    // No bin size is set in this test, so it relies on 2000 being wider than the bin the packer
    // starts with.
    ASSERT_TRUE(packer->AddRectangle(2000, 10, 1));
    ASSERT_TRUE(packer->Pack());
    EXPECT_EQ(packer->GetBinCount(), 0u);
    EXPECT_EQ(packer->GetRejectedCount(), 1u);
}

// The ids are the caller's: one with the top bit set, or -1, is packed like any other.
TEST_F(QvxRectanglePackerTest, IdsWithTheTopBitSetAreStillPacked)
{
    packer->SetBinSize(10, 10);
    ASSERT_TRUE(packer->AddRectangle(5, 5, INT32_MIN));
    // One pixel lower than the first, so the sort order is fixed: INT32_MIN goes to x 0 and -1
    // beside it at x 5.
    ASSERT_TRUE(packer->AddRectangle(5, 4, -1));
    ASSERT_TRUE(packer->Pack());
    std::vector<Placed> got = Results();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, INT32_MIN);
    EXPECT_EQ(got[1].id, -1);
    EXPECT_EQ(got[1].x, 5);
}

// A second Pack over the same rectangles gives the same layout: nothing stays marked.
TEST_F(QvxRectanglePackerTest, PackingTwiceGivesTheSameLayout)
{
    packer->SetBinSize(50, 50);
    // Widths run from 5 to 21 and heights from 3 to 13, so all fit. As 17 and 11 share no factor,
    // the 40 sizes all differ and no tie in the sort can change the layout.
    for (int32_t i = 0; i < 40; ++i)
        ASSERT_TRUE(packer->AddRectangle(5 + i % 17, 3 + i % 11, i));
    ASSERT_TRUE(packer->Pack());
    std::vector<Placed> first = Results();
    ASSERT_TRUE(packer->Pack());
    std::vector<Placed> second = Results();
    ASSERT_EQ(first.size(), 40u);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ(first[i].bin, second[i].bin);
        EXPECT_EQ(first[i].x, second[i].x);
        EXPECT_EQ(first[i].y, second[i].y);
        EXPECT_EQ(first[i].id, second[i].id);
    }
}

// Thousands of one-pixel-wide rectangles in a wide bin make a long chain of right parts;
// the fill must not recurse once per rectangle.
TEST_F(QvxRectanglePackerTest, LongRowsOfNarrowRectanglesFillOneBin)
{
    const int32_t count = 100000;
    // The bin has exactly one pixel for each rectangle, so a single one misplaced would open a
    // second bin.
    packer->SetBinSize(count, 1);
    for (int32_t i = 0; i < count; ++i)
        ASSERT_TRUE(packer->AddRectangle(1, 1, i));
    ASSERT_TRUE(packer->Pack());
    ASSERT_EQ(packer->GetBinCount(), 1u);
    EXPECT_EQ(packer->GetBin(0).count, uint32_t(count));
}

// Every rectangle that fits a bin is placed exactly once, inside its bin, overlapping no
// other rectangle of the bin; every other one is listed as rejected; the bins list is
// contiguous; and the queued rectangles end sorted tallest first, widest first.
TEST_F(QvxRectanglePackerTest, RandomSetsNeverOverlapAndStayInsideTheBin)
{
    // The fixed seed makes a failing round come back on the next run, and the trace below names
    // that round.
    std::mt19937 random(20240611);
    for (int round = 0; round < 400; ++round)
    {
        SCOPED_TRACE(round);
        std::uniform_int_distribution<int32_t> binSide(1, 300);
        int32_t binWidth = binSide(random);
        int32_t binHeight = binSide(random);
        int32_t count = std::uniform_int_distribution<int32_t>(0, 300)(random);
        // Mostly small rectangles, some as large as the bin, a few that never fit.
        int32_t maxSide = std::max(binWidth, binHeight);
        // A bin side under 6 would give 0 as the upper limit, below the lower limit of 1, which
        // the distribution does not allow. A side of 5 gives the range 1 to 1.
        std::uniform_int_distribution<int32_t> small(1, std::max(1, maxSide / 6));
        // Reaches from below zero to past the longer side, so both empty and oversized rectangles
        // turn up.
        std::uniform_int_distribution<int32_t> any(-2, maxSide + 3);
        std::uniform_int_distribution<int32_t> pick(0, 9);

        packer->Clear();
        packer->SetBinSize(binWidth, binHeight);
        std::map<int32_t, Rect> byId;
        std::vector<int32_t> expectRejected;
        for (int32_t id = 0; id < count; ++id)
        {
            // About one rectangle in ten is drawn from the wide range.
            bool large = pick(random) == 0;
            int32_t w = large ? any(random) : small(random);
            int32_t h = large ? any(random) : small(random);
            byId[id] = Rect{w, h, id};
            // The fitting rule stated apart from the packer. Ids are queued in rising order, so
            // this list can be compared with the rejected one entry by entry.
            if (w <= 0 || h <= 0 || w > binWidth || h > binHeight)
                expectRejected.push_back(id);
            ASSERT_TRUE(packer->AddRectangle(w, h, id));
        }
        ASSERT_TRUE(packer->Pack());

        ASSERT_EQ(packer->GetRejectedCount(), expectRejected.size());
        for (uint32_t i = 0; i < expectRejected.size(); ++i)
            EXPECT_EQ(packer->GetRejected(i), expectRejected[i]);

        for (uint32_t i = 1; i < packer->GetInputCount(); ++i)
        {
            const QvxRectanglePacker::InputRect& a = packer->GetInput(i - 1);
            const QvxRectanglePacker::InputRect& b = packer->GetInput(i);
            // Width only decides between equal heights: 20 x 9 may follow 5 x 10, but 20 x 10 may
            // not.
            ASSERT_TRUE(a.height > b.height || (a.height == b.height && a.width >= b.width)) << i;
        }

        std::vector<int> seen(size_t(count), 0);
        uint32_t nextFirst = 0;
        for (uint32_t b = 0; b < packer->GetBinCount(); ++b)
        {
            const QvxRectanglePacker::Bin& bin = packer->GetBin(b);
            // Each bin starts where the one before ended, so no packed rectangle is left out or
            // shared by two bins.
            ASSERT_EQ(bin.first, nextFirst);
            ASSERT_GE(bin.count, 1u);
            nextFirst += bin.count;
            // A coverage map of the bin shows any overlap.
            std::vector<uint8_t> cover(size_t(binWidth) * size_t(binHeight), 0);
            for (uint32_t i = 0; i < bin.count; ++i)
            {
                const QvxRectanglePacker::PackedRect& p = packer->GetPacked(bin.first + i);
                // The id is used as an index into the list of seen ids, so its range is checked
                // first.
                ASSERT_GE(p.id, 0);
                ASSERT_LT(p.id, count);
                ++seen[size_t(p.id)];
                const Rect& r = byId[p.id];
                // These four checks also keep the loops below inside the coverage map.
                ASSERT_GE(p.x, 0);
                ASSERT_GE(p.y, 0);
                ASSERT_LE(p.x + r.width, binWidth);
                ASSERT_LE(p.y + r.height, binHeight);
                int overlaps = 0;
                for (int32_t y = p.y; y < p.y + r.height; ++y)
                    for (int32_t x = p.x; x < p.x + r.width; ++x)
                    {
                        // Cells are stored row after row: x 3, y 2 in a bin 10 wide is cell 23.
                        // The old value is added before the cell is marked, so the sum counts the
                        // pixels some earlier rectangle had already taken.
                        uint8_t& cell = cover[size_t(y) * size_t(binWidth) + size_t(x)];
                        overlaps += cell;
                        cell = 1;
                    }
                ASSERT_EQ(overlaps, 0) << "id " << p.id << " in bin " << b;
            }
        }
        EXPECT_EQ(nextFirst, packer->GetPackedCount());
        EXPECT_EQ(packer->GetPlacedCount(), packer->GetPackedCount());
        for (int32_t id = 0; id < count; ++id)
        {
            bool rejected = std::find(expectRejected.begin(), expectRejected.end(), id) != expectRejected.end();
            // A rectangle placed twice would show 2 here and a lost one 0.
            EXPECT_EQ(seen[size_t(id)], rejected ? 0 : 1) << "id " << id;
        }
    }
}

// The lists grow in the heap that owns the packer.
TEST_F(QvxRectanglePackerTest, ListsLiveInTheHeapOfThePacker)
{
    VHeapDesc desc;
    VMemoryHeap* child = VMemory::GlobalHeap->CreateChildHeap("Packer", desc);
    ASSERT_NE(child, nullptr);
    // Built in the child heap, so that the lists have a heap to follow other than the global one.
    QvxRectanglePacker* owned = new (child) QvxRectanglePacker;
    ASSERT_NE(owned, nullptr);
    // Measured after the packer itself exists, so any growth comes from its lists.
    size_t before = child->GetUsedSpace();
    for (int32_t i = 0; i < 600; ++i)
        ASSERT_TRUE(owned->AddRectangle(1 + i % 7, 1 + i % 5, i));
    ASSERT_TRUE(owned->Pack());
    EXPECT_GT(child->GetUsedSpace(), before);
    // The address of the first packed rectangle shows which heap holds that list; a higher use of
    // the child heap alone would not.
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(&owned->GetPacked(0)), child);
    // The packer has to go before the heap that its memory came from.
    delete owned;
    child->Release();
}
}
