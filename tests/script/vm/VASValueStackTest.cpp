#include "script/vm/VASValueStack.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "kernel/VMemoryHeap.h"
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
