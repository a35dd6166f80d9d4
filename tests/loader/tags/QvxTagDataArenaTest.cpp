/*
 * Checks how the arena divides heap memory between shared pages and blocks of their own. Requests
 * of up to 4090 bytes are packed one after another into pages with 8180 usable bytes; a larger
 * request gets a separate block, which PageCount counts as well. Each test makes a fresh arena on
 * the global heap, so no counts carry over.
 */
#include "loader/tags/QvxTagDataArena.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "tests/support/KernelFixture.h"

namespace
{
class QvxTagDataArenaTest : public KernelTest
{
};
}

TEST_F(QvxTagDataArenaTest, BlocksUpTo4090BytesShareA8180BytePage)
{
    QvxTagDataArena arena(VMemory::GlobalHeap);
    char* a = static_cast<char*>(arena.Alloc(4090));
    char* b = static_cast<char*>(arena.Alloc(4090));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(arena.PageCount(), 1u);
    EXPECT_EQ(b, a + 4090) << "two 4090-byte blocks fill the 8180 usable bytes of one page";
    EXPECT_EQ(arena.BytesLeft(), 0u);
    std::memset(a, 1, 4090);
    std::memset(b, 2, 4090);
    ASSERT_NE(arena.Alloc(4090), nullptr);
    EXPECT_EQ(arena.PageCount(), 2u);
}

TEST_F(QvxTagDataArenaTest, BlockOf4091BytesGetsItsOwnBlockAndLeavesThePageAlone)
{
    QvxTagDataArena arena(VMemory::GlobalHeap);
    ASSERT_NE(arena.Alloc(16), nullptr);
    size_t left = arena.BytesLeft();
    char* big = static_cast<char*>(arena.Alloc(4091));
    ASSERT_NE(big, nullptr);
    std::memset(big, 3, 4091);
    EXPECT_EQ(arena.PageCount(), 2u);
    EXPECT_EQ(arena.BytesLeft(), left);
    ASSERT_NE(arena.Alloc(16), nullptr);
    EXPECT_EQ(arena.PageCount(), 2u) << "the next small block still comes from the first page";
}

TEST_F(QvxTagDataArenaTest, RecordsHoldingPointersAreAlignedForThem)
{
    QvxTagDataArena arena(VMemory::GlobalHeap);
    // Three bytes leave the next free position off an 8-byte boundary, so the 24-byte record has
    // to skip some bytes.
    ASSERT_NE(arena.Alloc(3), nullptr);
    void* record = arena.Alloc(24);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 8, 0u);
    void* odd = arena.Alloc(5);
    EXPECT_EQ(static_cast<char*>(odd), static_cast<char*>(record) + 24) << "odd sizes pack without gaps";
}

TEST_F(QvxTagDataArenaTest, HeapWithoutPagesGivesNull)
{
    QvxTagDataArena arena(VMemory::GlobalHeap);
    ASSERT_NE(arena.Alloc(100), nullptr);
    Allocator().FailAfter(0);
    void* big = arena.Alloc(100000);
    // 8000 bytes would fit in what the first 100 left of 8180, but a request above 4090 goes to
    // the heap, which now refuses.
    void* page = arena.Alloc(8000);
    Allocator().FailAfter(-1);
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(page, nullptr);
}
