/*
 * Checks the system allocator from two sides: as the allocator the kernel is started on again and
 * again, and called directly for aligned blocks. The first test runs three full rounds of start,
 * use and shutdown on one allocator object. The second fills a block at each alignment, grows it
 * and looks for the same bytes.
 */
#include "sdk/AlignedSysAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kernel/VKernel.h"
#include "kernel/heap/VHeapRegistry.h"
#include "profiler/QvxKlyServer.h"
#include "sdk/SdkSystem.h"
#include "tests/support/KernelFixture.h"

TEST(AlignedSysAllocatorTest, KernelRestartsOnTheSameAllocatorAfterItsHeapsWereDestroyed)
{
    AlignedSysAllocator* allocator = AlignedSysAllocator::Instance();
    EXPECT_EQ(AlignedSysAllocator::Instance(), allocator);
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), allocator)) << round;
        StartSdkParts();
        EXPECT_EQ(VKernel::InstalledAllocator, allocator);
        EXPECT_NE(QvxKlyServer::Current(), nullptr);
        // Both blocks are freed before Shutdown, after which GlobalHeap is expected to be null.
        void* small = VMemory::Alloc(64);
        void* large = VMemory::Alloc(10000);
        ASSERT_NE(small, nullptr);
        ASSERT_NE(large, nullptr);
        VMemory::Free(small);
        VMemory::Free(large);
        VKernel::Shutdown();
        EXPECT_EQ(VHeapRegistry::Instance, nullptr);
        EXPECT_EQ(VMemory::GlobalHeap, nullptr);
        // Still the same live object, ready for the next start.
        EXPECT_EQ(AlignedSysAllocator::Instance(), allocator);
    }
}

TEST(AlignedSysAllocatorTest, AlignmentAndReallocContentsOverATable)
{
    VSystemAllocator* allocator = AlignedSysAllocator::Instance();
    const size_t alignments[] = {4, 8, 16, 64, 256, 4096};
    for (size_t alignment : alignments)
    {
        auto* p = static_cast<unsigned char*>(allocator->Alloc(100, alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
        for (int i = 0; i < 100; ++i)
            p[i] = static_cast<unsigned char>(i);
        auto* q = static_cast<unsigned char*>(allocator->Realloc(p, 100, 5000, alignment));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % alignment, 0u) << alignment;
        // Only the first 100 bytes were written before the growth, so the other 4900 have no
        // expected value.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(q[i], i) << alignment;
        // The size given is now 5000, the one Realloc was asked for, not the first 100.
        allocator->Free(q, 5000, alignment);
    }
}
