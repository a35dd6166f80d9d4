/*
 * Checks the builder that collects bytes in one growing block and then hands that block to a
 * string. Text goes in through Append, AppendByte, AppendChar or Extend, and leaves through MoveTo
 * or Take, after which the builder is empty and can be used again. A string of the same heap
 * receives the block itself, a string of another heap a copy. A refused append leaves the earlier
 * text in place but marks the builder as failed, and a failed builder gives out no text until it
 * is cleared.
 */
#include "kernel/text/VStringBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "kernel/heap/VMemoryHeap.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Refuses every allocation past the heap's limit.
struct Refuse : VHeapLimitHandler
{
    // False means that the limit is not raised, so the request that hit it fails and the builder
    // sees an allocation failure.
    bool OnLimitExceeded(VMemoryHeap*, size_t) override { return false; }
};

// Copies by size, without relying on a terminator. It must run before MoveTo or Take, which empty
// the builder.
std::string Built(const VStringBuilder& b)
{
    return std::string(b.GetText(), b.GetSize());
}

class VStringBuilderTest : public KernelTest
{
};
}  // namespace

TEST_F(VStringBuilderTest, ManySmallAppendsGrowTheRoomByDoublingNotByTheirCount)
{
    VStringBuilder b;
    std::string expected;
    std::set<size_t> capacities;
    for (int i = 0; i < 100000; ++i)
    {
        ASSERT_TRUE(b.Append("0123456789", 10));
        expected += "0123456789";
        // The set keeps each capacity once, so its size at the end is the number of different
        // block sizes used.
        capacities.insert(b.GetCapacity());
    }
    ASSERT_TRUE(b.AppendByte('!'));
    ASSERT_TRUE(b.AppendChar(0x20AC));
    expected += "!\xE2\x82\xAC";
    EXPECT_EQ(Built(b), expected);
    // A million bytes in doublings from 64: 15 sizes. Growth by a fixed step would take
    // thousands (and copy the text as many times).
    EXPECT_LE(capacities.size(), 16u);
    VString out;
    ASSERT_TRUE(b.MoveTo(out));
    EXPECT_EQ(std::string(out.ToCStr()), expected);
    EXPECT_EQ(out.GetSize(), expected.size());
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetCapacity(), 0u) << "the block went to the string";
}

TEST_F(VStringBuilderTest, FinishedBlockBecomesTheStringWithoutACopy)
{
    VStringBuilder b;
    ASSERT_TRUE(b.Reserve(5));
    // Extend makes the text five bytes longer at once and returns where they begin; the caller has
    // to fill them before the text is used.
    char* at = b.Extend(5);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, "hello", 5);
    // Remembered before the move. If the string's text has the same address afterwards, the block
    // was handed over and not copied.
    const char* text = b.GetText();
    VString out("old");
    ASSERT_TRUE(b.MoveTo(out));
    EXPECT_EQ(out.ToCStr(), text);
    EXPECT_EQ(out, "hello");
    EXPECT_EQ(out.GetData()->GetRefCount(), 1);

    // Taking the text again gives the empty string; the builder is reusable.
    VString empty("x");
    ASSERT_TRUE(b.MoveTo(empty));
    EXPECT_EQ(empty.GetData(), &VString::EmptyData);
    ASSERT_TRUE(b.Append("again"));
    EXPECT_EQ(b.Take(), "again");
}

TEST_F(VStringBuilderTest, StringOfAnotherHeapGetsACopyInItsOwnHeap)
{
    VHeapDesc desc;
    VMemoryHeap* child = VMemory::GlobalHeap->CreateChildHeap("BuilderTest", desc);
    ASSERT_NE(child, nullptr);
    {
        VStringBuilder b(child);
        ASSERT_TRUE(b.Append("child text"));
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(b.GetText()), child);
        VString global;
        // The block lies in the child heap, and a global string must not hold such a block, so the
        // text is copied. The inner scope ends builder and strings before the child heap is
        // released.
        ASSERT_TRUE(b.MoveTo(global));
        EXPECT_EQ(global, "child text");
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(global.GetData()), VMemory::GlobalHeap);

        // After MoveTo the builder still allocates from the child heap, so a string of that heap
        // can take over the new block.
        ASSERT_TRUE(b.Append("kept in the child"));
        VStringInHeap inChild(child);
        ASSERT_TRUE(b.MoveTo(inChild));
        EXPECT_EQ(inChild, "kept in the child");
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(inChild.GetData()), child);
    }
    child->Release();
}

TEST_F(VStringBuilderTest, TextFromTheBuilderItselfSurvivesTheGrowth)
{
    VStringBuilder b;
    ASSERT_TRUE(b.Append("0123456789"));
    // Each round appends the whole text to itself, giving 10 * 2^10 = 10240 bytes. The source lies
    // in the block that growth replaces, so its bytes must be copied before that block is given
    // up.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(b.Append(b.GetText(), b.GetSize()));
    EXPECT_EQ(b.GetSize(), 10240u);
    EXPECT_EQ(std::string(b.GetText() + 10230, 10), "0123456789");
}

TEST_F(VStringBuilderTest, FailedGrowthLeavesTheTextAsItWasAndRefusesTheRest)
{
    VHeapDesc desc;
    desc.limit = 0x8000;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("Refused", desc);
    ASSERT_NE(heap, nullptr);
    // The heap is handed a pointer to this handler, so the handler is declared outside the inner
    // scope and outlives the heap's use of it.
    Refuse refuse;
    heap->SetOverLimitCallback(&refuse);
    {
        VStringBuilder b(heap);
        std::string expected;
        const std::string piece(1000, 'x');
        while (b.Append(piece.data(), piece.size()))
        {
            expected += piece;
            // Ends the loop at 0x10000 bytes, twice the heap's limit, should the limit have no
            // effect.
            ASSERT_LT(expected.size(), 0x10000u) << "the limit is never reached";
        }
        EXPECT_TRUE(b.HasFailed());
        EXPECT_FALSE(b.IsTooLong()) << "memory, not the size limit";
        EXPECT_EQ(Built(b), expected);
        // No piece goes in after a missing one, and the unfinished text is never handed out.
        EXPECT_FALSE(b.AppendByte('y'));
        EXPECT_EQ(b.GetSize(), expected.size());
        VString out("before");
        EXPECT_FALSE(b.MoveTo(out));
        EXPECT_EQ(out, "before");
        EXPECT_TRUE(b.Take().IsEmpty());
    }
    heap->Release();
}

TEST_F(VStringBuilderTest, SizeLimitRefusesWithoutAllocating)
{
    VStringBuilder unused;
    // One byte above the largest size is refused before memory is requested, so the capacity is
    // still 0.
    EXPECT_FALSE(unused.Reserve(VStringBuilder::kMaxSize + 1));
    EXPECT_TRUE(unused.IsTooLong());
    EXPECT_EQ(unused.GetCapacity(), 0u);

    VStringBuilder b;
    b.SetMaxSize(100);
    ASSERT_TRUE(b.Append(std::string(60, 'a').c_str()));
    // The length alone refuses: the bytes are never read.
    EXPECT_FALSE(b.Append("short", VStringBuilder::kMaxSize));
    EXPECT_TRUE(b.IsTooLong());
    EXPECT_EQ(Built(b), std::string(60, 'a'));
    // Clear lifts the failed state but keeps the limit of 100: exactly 100 bytes fit afterwards,
    // and one more is refused.
    b.Clear();
    EXPECT_FALSE(b.HasFailed());
    EXPECT_TRUE(b.Append(std::string(100, 'b').c_str()));
    EXPECT_EQ(b.Extend(1), nullptr);
    EXPECT_TRUE(b.IsTooLong());
    EXPECT_EQ(b.GetSize(), 100u);
}
