// The memory policy of a movie instance heap (the memory context's over-limit handler).

#include <gtest/gtest.h>

#include <vector>

#include "loader/movie/QvxMovieDefinition.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Reclaimers are plain functions with an untyped owner, so the counter passes its own address and
// casts it back. It frees nothing, which means each collection looks fruitless to the policy.
struct ReclaimCounter
{
    int calls = 0;
    static void Reclaim(void* owner) { ++static_cast<ReclaimCounter*>(owner)->calls; }
};
} // namespace

// Runs the policy on a bare child heap without a movie. Each test calls Make first and fills the
// heap through AllocateMegabyte.
class MovieMemoryPolicyTest : public KernelTest
{
protected:
    // An instance heap of the given host limit, with the policy's starting limit.
    void Make(uint32_t hostLimit)
    {
        VHeapDesc heapDesc;
        heapDesc.limit = 0x20000;
        heap = VMemory::GlobalHeap->CreateChildHeap("policy", heapDesc);
        ASSERT_NE(heap, nullptr);
        QvxInstanceMemoryDesc desc;
        desc.heap.limit = hostLimit;
        // The context lives in the heap it governs, which fixes the order in TearDown: callback
        // detached, context released, heap released last.
        context = new (heap) QvxMovieMemoryContext(heap, desc);
        context->ResetLimit(0x20000);
        context->SetReclaimer(&ReclaimCounter::Reclaim, &counter);
        heap->SetOverLimitCallback(context);
    }
    void TearDown() override
    {
        for (void* p : blocks)
            heap->Free(p);
        // Null when Make was not called or could not create the heap; the context is then null as
        // well.
        if (heap)
        {
            heap->SetOverLimitCallback(nullptr);
            context->Release();
            heap->Release();
        }
        KernelTest::TearDown();
    }
    bool AllocateMegabyte()
    {
        // 256 blocks of 4000 bytes are 1,024,000 bytes, nearly eight times the starting limit of
        // 131,072. Blocks obtained before a failure stay in the list, so TearDown frees them.
        for (int i = 0; i < 256; ++i)
        {
            void* p = heap->Alloc(4000);
            if (!p)
                return false;
            blocks.push_back(p);
        }
        return true;
    }

    VMemoryHeap* heap = nullptr;
    QvxMovieMemoryContext* context = nullptr;
    ReclaimCounter counter;
    std::vector<void*> blocks;
};

TEST_F(MovieMemoryPolicyTest, InstanceHeapGrowsPastItsFirstLimitInsteadOfFailing)
{
    Make(0);
    EXPECT_TRUE(AllocateMegabyte()) << "an instance heap over its limit used to fail every allocation";
    EXPECT_GE(context->CurrentLimit(), heap->GetFootprint());
    EXPECT_GT(counter.calls, 0) << "fast growth makes the runtime collect first";
}

TEST_F(MovieMemoryPolicyTest, HostLimitMakesTheRuntimeCollectBeforeGrowing)
{
    Make(0x30000);
    // Read after Make, so collections during the setup are not counted.
    const int before = counter.calls;
    EXPECT_TRUE(AllocateMegabyte()) << "the host's limit is passed only by what a collection could not free";
    EXPECT_GT(counter.calls, before + 3) << "every step past the host's limit collects";
}

namespace
{
struct RefusalCounter
{
    int calls = 0;
    static void Notice(void* owner) { ++static_cast<RefusalCounter*>(owner)->calls; }
};
} // namespace

TEST_F(MovieMemoryPolicyTest, CeilingRefusesAllocationsPastItAndCollectsOnlyWhenSomethingWasGivenBack)
{
    Make(0);
    RefusalCounter refusals;
    // Room for 512 KB more, about half of what AllocateMegabyte asks for, so it must fail partway.
    context->SetCeiling(heap->GetFootprint() + 512 * 1024);
    context->SetRefusalNotice(&RefusalCounter::Notice, &refusals);
    EXPECT_FALSE(AllocateMegabyte()) << "the heap grew past its ceiling";
    EXPECT_LE(heap->GetFootprint(), context->Ceiling());
    // AllocateMegabyte stops at its first null, hence exactly one notice; the two requests below
    // bring it to three.
    EXPECT_EQ(refusals.calls, 1);
    const int collections = counter.calls;
    EXPECT_EQ(heap->Alloc(64 * 1024), nullptr);
    EXPECT_EQ(heap->Alloc(64 * 1024), nullptr);
    EXPECT_EQ(counter.calls, collections) << "a heap at its ceiling collected at every refused allocation";
    EXPECT_EQ(refusals.calls, 3);

    // Memory given back makes room again.
    for (void* p : blocks)
        heap->Free(p);
    // Without this TearDown would free the same blocks a second time.
    blocks.clear();
    void* block = heap->Alloc(64 * 1024);
    EXPECT_NE(block, nullptr) << "freed memory did not make room under the ceiling";
    heap->Free(block);
    // The counter is a local of this test, while the context lives on until TearDown, so the
    // notice is detached here.
    context->SetRefusalNotice(nullptr, nullptr);
}
