/*
 * Checks a reusable buffer whose Reserve takes a wanted length and some slack, and empties the
 * buffer whether or not the block is replaced.
 */
#include "kernel/VScratchBuffer.h"

#include <gtest/gtest.h>

#include "tests/support/KernelFixture.h"

namespace
{
class VScratchBufferTest : public KernelTest
{
};

TEST_F(VScratchBufferTest, ReserveKeepsABigEnoughBlockAndReplacesASmallOne)
{
    VScratchBuffer<uint16_t> weights;
    ASSERT_TRUE(weights.Reserve(0));
    EXPECT_EQ(weights.Data(), nullptr);

    // 10 wanted plus 6 slack gives 16 elements, or 32 bytes at 2 bytes each.
    ASSERT_TRUE(weights.Reserve(10, 6));
    EXPECT_EQ(weights.Capacity(), 16u);
    EXPECT_EQ(weights.Length(), 0u);
    const uint16_t* block = weights.Data();
    ASSERT_NE(block, nullptr);
    EXPECT_GE(VMemory::GlobalHeap->GetBlockSize(block), 32u);

    weights.PushBack(1);
    weights.PushBack(2);
    EXPECT_EQ(weights.Length(), 2u);
    // The slack does not count in the comparison: 16 fits a capacity of 16, although 116 would
    // not.
    ASSERT_TRUE(weights.Reserve(16, 100));
    EXPECT_EQ(weights.Data(), block);  // big enough: kept
    EXPECT_EQ(weights.Length(), 0u);  // but emptied
    EXPECT_EQ(weights.Capacity(), 16u);

    // 17 no longer fits, so a new block of 17 + 3 = 20 is taken.
    ASSERT_TRUE(weights.Reserve(17, 3));
    EXPECT_EQ(weights.Capacity(), 20u);
    // A length above the capacity is cut to it, here from 50 to 20.
    weights.SetLength(50);
    EXPECT_EQ(weights.Length(), 20u);
    for (uint32_t i = 0; i < 20; ++i)
        weights[i] = uint16_t(i);
    weights.SetLength(20);
    EXPECT_FALSE(weights.PushBack(7));  // full: no silent growth past the block
}
}
