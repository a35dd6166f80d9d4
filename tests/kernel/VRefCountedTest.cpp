/*
 * Checks intrusive reference counting: an object starts with one reference, Release answers the
 * count that remains, and the last one destroys the object and returns its memory to the heap it
 * came from. The fixture supplies a child heap, and the probes append their id to the shared list
 * destroyed, which is emptied before each test.
 */
#include "kernel/VRefCounted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/kernel/ContainerTestDoubles.h"
#include "tests/support/KernelFixture.h"

using namespace ContainerDoubles;

namespace
{
class VRefCountedTest : public KernelTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the child heap is made from the global heap.
        KernelTest::SetUp();
        destroyed.clear();
        VHeapDesc desc;
        m_child = VMemory::GlobalHeap->CreateChildHeap("Counted", desc);
        ASSERT_NE(m_child, nullptr);
    }
    void TearDown() override
    {
        // The child goes before the base tears down its parent. It can be null here, as gtest also
        // calls TearDown after a failed assertion in SetUp.
        if (m_child)
            m_child->Release();
        KernelTest::TearDown();
    }

    // Both kinds behave alike apart from interlocking.
    template <class Probe>
    void CheckLastReleaseFreesIntoChildHeap()
    {
        size_t before = m_child->GetUsedSpace();
        // The heap is named only at creation. Release gets no heap, so the used space returning to
        // its old value shows that the owner was found.
        Probe* probe = new (m_child) Probe(7);
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(probe), m_child);
        EXPECT_EQ(probe->GetRefCount(), 1);
        EXPECT_GT(m_child->GetUsedSpace(), before);

        probe->AddRef();
        EXPECT_EQ(probe->Release(), 1);
        EXPECT_TRUE(destroyed.empty());
        EXPECT_EQ(probe->Release(), 0);
        EXPECT_EQ(destroyed, std::vector<int>{7});
        EXPECT_EQ(m_child->GetUsedSpace(), before);
    }

    VMemoryHeap* m_child = nullptr;
};

TEST_F(VRefCountedTest, LastReleaseFreesIntoTheChildHeapThatOwnsTheObject)
{
    CheckLastReleaseFreesIntoChildHeap<CountedProbe>();
}

TEST_F(VRefCountedTest, PlainLastReleaseFreesIntoTheChildHeapThatOwnsTheObject)
{
    CheckLastReleaseFreesIntoChildHeap<PlainProbe>();
}

TEST_F(VRefCountedTest, CopyOfACountedObjectStartsWithItsOwnCount)
{
    CountedProbe* original = new CountedProbe(1);
    original->AddRef();
    CountedProbe* copy = new CountedProbe(*original);
    // The original stands at 2 here. Taking that count over would leave the copy alive after its
    // single Release.
    EXPECT_EQ(copy->GetRefCount(), 1);
    *copy = *original;
    EXPECT_EQ(copy->GetRefCount(), 1);
    copy->Release();
    original->Release();
    original->Release();
    EXPECT_EQ(destroyed, (std::vector<int>{1, 1}));
}

TEST_F(VRefCountedTest, ConcurrentAddRefAndReleaseLoseNoCount)
{
    CountedProbe* probe = new CountedProbe(3);
    std::vector<std::thread> threads;
    // The creator's reference stays until the end, so 4 * 20000 pairs of calls never bring the
    // count to zero. A lost update would leave it different from 1.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([probe] {
            for (int i = 0; i < 20000; ++i)
            {
                probe->AddRef();
                probe->Release();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(probe->GetRefCount(), 1);
    EXPECT_TRUE(destroyed.empty());
    probe->Release();
    EXPECT_EQ(destroyed, std::vector<int>{3});
}
}
