#include "script/vm/VASValueStack.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
class VASValueStackTest : public ScriptTest
{
protected:
    // A stack living in the test's child heap, as a clip's stack lives in its movie's.
    VASValueStack* MakeStack()
    {
        void* place = heap->Alloc(sizeof(VASValueStack));
        return place ? new (place) VASValueStack() : nullptr;
    }
    void DropStack(VASValueStack* stack)
    {
        stack->~VASValueStack();
        heap->Free(stack);
    }
};

struct ReleaseRow
{
    const char* name;
    std::function<void(VASValueStack&)> fill;
    bool released;
    uint32_t pagesLeft;  // when not released
    uint32_t topIndex;
    int32_t topValue;    // when not released and the top is a number
};

TEST_F(VASValueStackTest, ReleaseGivesPagesBackOnlyWhenNothingButAnUndefinedBottomIsLeft)
{
    const uint32_t border = VASValueStack::kFirstPageValues;
    const ReleaseRow rows[] = {
        {"never used", [](VASValueStack&) {}, true, 0, 0, 0},
        {"emptied after crossing two pages",
         [](VASValueStack& s) {
             for (int32_t i = 1; i <= 45; ++i)
                 s.Push(VASVariant(i));
             s.Pop(45);
         },
         true, 0, 0, 0},
        {"popped past the bottom",
         [](VASValueStack& s) {
             s.Push(VASVariant(int32_t(1)));
             s.Pop(3);
         },
         true, 0, 0, 0},
        {"a value left on the first page", [](VASValueStack& s) { s.Push(VASVariant(int32_t(7))); }, false, 1, 1, 7},
        {"values left on the second page",
         [](VASValueStack& s) {
             for (uint32_t i = 1; i <= VASValueStack::kFirstPageValues + 1; ++i)
                 s.Push(VASVariant(int32_t(i)));
         },
         false, 2, border + 1, int32_t(border + 1)},
        // Actions that work on the top in place can write the bottom value itself; a
        // later script must still find it there.
        {"bottom value written in place", [](VASValueStack& s) { s.Top().SetInt(5); }, false, 1, 0, 5},
        {"bottom value written, then popped",
         [](VASValueStack& s) {
             s.Top().SetInt(5);
             s.Pop(1);
         },
         true, 0, 0, 0},
    };
    for (const ReleaseRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const size_t usedBefore = heap->GetUsedSpace();
        VASValueStack* stack = MakeStack();
        ASSERT_NE(stack, nullptr);
        const size_t usedEmpty = heap->GetUsedSpace();
        row.fill(*stack);
        EXPECT_EQ(stack->ReleaseStorage(), row.released);
        if (row.released)
        {
            EXPECT_EQ(stack->GetPageCount(), 0u);
            EXPECT_EQ(stack->GetFreePageCount(), 0u);
            EXPECT_EQ(heap->GetUsedSpace(), usedEmpty) << "pages were kept in the heap";
        }
        else
        {
            EXPECT_EQ(stack->GetPageCount(), row.pagesLeft);
            EXPECT_EQ(stack->GetTopIndex(), row.topIndex);
            EXPECT_EQ(stack->Top().GetInt(), row.topValue);
            stack->Pop(stack->GetTopIndex() + 1);
            EXPECT_TRUE(stack->ReleaseStorage()) << "once emptied";
        }

        // A released stack starts again as new: an undefined bottom value, values that
        // cross both page borders and stay in place, and a second release.
        EXPECT_EQ(stack->GetTopIndex(), 0u);
        EXPECT_TRUE(stack->Top().IsUndefined());
        for (int32_t i = 1; i <= 45; ++i)
            ASSERT_TRUE(stack->Push(VASVariant(i)));
        EXPECT_EQ(stack->GetPageCount(), 3u);
        EXPECT_TRUE(stack->At(0)->IsUndefined());
        for (uint32_t i = 1; i <= 45; ++i)
            ASSERT_EQ(stack->At(i)->GetInt(), int32_t(i)) << i;
        EXPECT_EQ(stack->Second().GetInt(), 44);
        stack->Pop(45 - border);
        EXPECT_EQ(stack->Second().GetInt(), int32_t(border - 1));
        stack->Pop(border);
        EXPECT_TRUE(stack->ReleaseStorage());
        EXPECT_EQ(heap->GetUsedSpace(), usedEmpty);
        DropStack(stack);
        EXPECT_EQ(heap->GetUsedSpace(), usedBefore);
    }
}
} // namespace

namespace
{
struct SwingRow
{
    const char* name;
    uint32_t base;   // values held under the swing
    uint32_t swing;  // values pushed and popped again each round
};

TEST_F(VASValueStackTest, DepthSwingingAcrossPageEndsKeepsValuesAndReusesItsPages)
{
    // A compare function called for every pair of a sort pushes and pops the same few
    // values over and over; where that crosses a page's end each round, the values under
    // it and those pushed must read back exactly, and after the first round the stack
    // must step between pages it already has.
    const uint32_t first = VASValueStack::kFirstPageValues;
    const uint32_t page = VASValueStack::kPageValues;
    const SwingRow rows[] = {
        {"across the first page's end by one", first - 1, 1},
        {"across the first page's end by a few", first - 3, 6},
        {"from the first page's top onto the next", first - 1, 2},
        {"across the second page's end", first + page - 2, 5},
        {"across two page ends at once", first - 2, page + 4},
        {"on one page, never crossing", 1, 3},
    };
    for (const SwingRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        VASValueStack* stack = MakeStack();
        ASSERT_NE(stack, nullptr);
        for (uint32_t i = 1; i <= row.base; ++i)
            ASSERT_TRUE(stack->Push(VASVariant(int32_t(i))));
        size_t usedAfterFirstRound = 0;
        uint32_t pagesAtDepth = 0;
        for (int round = 0; round < 50; ++round)
        {
            SCOPED_TRACE(round);
            for (uint32_t k = 1; k <= row.swing; ++k)
            {
                // Texts hold references: a value left behind or released twice shows up
                // in the heap's count or under the sanitizers.
                if (k % 2)
                    ASSERT_TRUE(stack->Push(VASVariant(int32_t(1000 * round + int32_t(k)))));
                else
                    ASSERT_NE(stack->PushUndefined(), nullptr);
                if (!(k % 2))
                    stack->Top().SetAtom(Atom(("s" + std::to_string(k)).c_str()));
            }
            ASSERT_EQ(stack->GetTopIndex(), row.base + row.swing);
            for (uint32_t i = 1; i <= row.base; ++i)
                ASSERT_EQ(stack->At(i)->GetInt(), int32_t(i)) << i;
            for (uint32_t k = 1; k <= row.swing; ++k)
            {
                const VASVariant* value = stack->Peek(row.swing - k);
                ASSERT_NE(value, nullptr);
                if (k % 2)
                    ASSERT_EQ(value->GetInt(), int32_t(1000 * round + int32_t(k))) << k;
                else
                    ASSERT_EQ(std::string(value->GetAtom().GetText()), "s" + std::to_string(k)) << k;
            }
            if (row.swing >= 2)
                EXPECT_EQ(&stack->Second(), stack->Peek(1));
            if (round == 0)
                pagesAtDepth = stack->GetPageCount();
            EXPECT_EQ(stack->GetPageCount(), pagesAtDepth);

            // Down again, one by one on odd rounds, all at once on even ones.
            if (round % 2)
                for (uint32_t k = 0; k < row.swing; ++k)
                    stack->Pop();
            else
                stack->Pop(row.swing);
            ASSERT_EQ(stack->GetTopIndex(), row.base);
            if (row.base > 0)
                ASSERT_EQ(stack->Top().GetInt(), int32_t(row.base));
            if (row.base > 1)
                ASSERT_EQ(stack->Second().GetInt(), int32_t(row.base - 1));
            // The pages left stay kept: in use and kept together do not change.
            EXPECT_EQ(stack->GetPageCount() + stack->GetFreePageCount(), pagesAtDepth);
            if (round == 0)
                usedAfterFirstRound = heap->GetUsedSpace();
            EXPECT_EQ(heap->GetUsedSpace(), usedAfterFirstRound) << "the crossing allocated or freed";
        }
        stack->Pop(row.base);
        EXPECT_EQ(stack->GetTopIndex(), 0u);
        EXPECT_TRUE(stack->Top().IsUndefined());
        EXPECT_EQ(stack->GetPageCount(), 1u);
        EXPECT_TRUE(stack->ReleaseStorage());
        EXPECT_EQ(stack->GetFreePageCount(), 0u);
        DropStack(stack);
    }
}
} // namespace

namespace
{
TEST_F(VASValueStackTest, ReleasedFirstPageIsTakenByTheNextStackOfTheRuntimeAndFreedWithIt)
{
    // Clips run their handlers one after another: the page one gives back must serve the
    // next without a trip to the heap, never be handed to two stacks at once, and go back
    // to the heap when the runtime ends.
    VASRunContext owner;
    owner.SetLookup(&Runtime(), 7);
    VASValueStack* a = MakeStack();
    VASValueStack* b = MakeStack();
    ASSERT_TRUE(a && b);
    a->SetOwner(&owner);
    b->SetOwner(&owner);
    const size_t usedEmpty = heap->GetUsedSpace();

    ASSERT_TRUE(a->Push(VASVariant(int32_t(1))));
    const VASVariant* page = a->At(0);
    const size_t usedOnePage = heap->GetUsedSpace();
    EXPECT_GT(usedOnePage, usedEmpty);
    a->Pop();
    ASSERT_TRUE(a->ReleaseStorage());
    EXPECT_EQ(a->GetPageCount(), 0u);
    EXPECT_EQ(heap->GetUsedSpace(), usedOnePage) << "the page was not parked";

    ASSERT_TRUE(b->Push(VASVariant(int32_t(2))));
    EXPECT_EQ(b->At(0), page) << "the parked page was not taken";
    EXPECT_TRUE(b->At(0)->IsUndefined());
    EXPECT_EQ(heap->GetUsedSpace(), usedOnePage);
    // While b holds it, a needs a page of its own.
    ASSERT_TRUE(a->Push(VASVariant(int32_t(3))));
    EXPECT_NE(a->At(0), page);
    EXPECT_EQ(b->At(1)->GetInt(), 2);
    EXPECT_EQ(a->At(1)->GetInt(), 3);

    // A stack whose pages come from another heap is not given this heap's page.
    a->Pop();
    ASSERT_TRUE(a->ReleaseStorage());
    const size_t usedParked = heap->GetUsedSpace();
    {
        VASValueStack elsewhere;
        elsewhere.SetOwner(&owner);
        ASSERT_TRUE(elsewhere.Push(VASVariant(int32_t(4))));
        EXPECT_EQ(heap->GetUsedSpace(), usedParked);
        elsewhere.Pop();
        EXPECT_TRUE(elsewhere.ReleaseStorage());
        EXPECT_EQ(heap->GetUsedSpace(), usedParked) << "another heap's page was parked";
    }
    // One page is parked at most: the second release frees its page.
    b->Pop();
    ASSERT_TRUE(b->ReleaseStorage());
    EXPECT_EQ(heap->GetUsedSpace(), usedOnePage);
    DropStack(a);
    DropStack(b);

    // A runtime of its own, ended with a page parked, leaves the heap as it found it.
    const size_t usedBefore = heap->GetUsedSpace();
    {
        RuntimeHolder* second = new (heap) RuntimeHolder(heap, atoms, collector);
        ASSERT_NE(second, nullptr);
        VASRunContext secondOwner;
        secondOwner.SetLookup(&second->runtime, 7);
        VASValueStack* c = MakeStack();
        ASSERT_NE(c, nullptr);
        c->SetOwner(&secondOwner);
        ASSERT_TRUE(c->Push(VASVariant(int32_t(5))));
        c->Pop();
        ASSERT_TRUE(c->ReleaseStorage());
        DropStack(c);
        EXPECT_GT(heap->GetUsedSpace(), usedBefore);
        delete second;
    }
    EXPECT_EQ(heap->GetUsedSpace(), usedBefore) << "the parked page outlived its runtime";
}

struct AtRow
{
    const char* name;
    uint32_t pushed;  // values above the bottom value
};

TEST_F(VASValueStackTest, AtAnswersEveryIndexUpToTheTopOnEachPageAndNothingPastIt)
{
    // The top on the first page, at the last slot of a page, at the first slot of the
    // next, and deep in a later page: the current page is answered in line, earlier
    // pages elsewhere, and an index past the top is none on either way.
    const uint32_t first = VASValueStack::kFirstPageValues;
    const uint32_t page = VASValueStack::kPageValues;
    const AtRow rows[] = {
        {"bottom value only", 0},
        {"top on the first page", 3},
        {"top at the first page's last slot", first - 1},
        {"top at the second page's first slot", first},
        {"top at the second page's last slot", first + page - 1},
        {"top in the third page", first + page + 5},
    };
    for (const AtRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        VASValueStack* stack = MakeStack();
        ASSERT_NE(stack, nullptr);
        for (uint32_t i = 1; i <= row.pushed; ++i)
            ASSERT_TRUE(stack->Push(VASVariant(int32_t(i))));
        ASSERT_EQ(stack->GetTopIndex(), row.pushed);
        ASSERT_NE(stack->At(0), nullptr);
        EXPECT_TRUE(stack->At(0)->IsUndefined());
        for (uint32_t i = 1; i <= row.pushed; ++i)
        {
            ASSERT_NE(stack->At(i), nullptr) << i;
            EXPECT_EQ(stack->At(i)->GetInt(), int32_t(i)) << i;
        }
        EXPECT_EQ(stack->At(row.pushed), &stack->Top());
        for (uint32_t past : {row.pushed + 1, row.pushed + 2, row.pushed + page, 0xFFFFFFFFu})
            EXPECT_EQ(stack->At(past), nullptr) << past;
        stack->Pop(row.pushed);
        DropStack(stack);
    }
}
} // namespace
