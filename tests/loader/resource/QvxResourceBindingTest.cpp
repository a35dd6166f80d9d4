/*
 * The tests drive the locked handle array and the binding built on it, counting references on a
 * plain resource to show who holds one. A handle either carries a resource directly or names a
 * bind index, and an index means something only once it is resolved against a binding. The binding
 * takes entries until Complete is called, after which lookups go on working but changes are
 * refused.
 */
#include "loader/resource/QvxResourceBinding.h"

#include <gtest/gtest.h>

#include "loader/resource/QvxLockedHandleArray.h"
#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceHandle.h"
#include "tests/support/KernelFixture.h"

namespace
{
class PlainResource : public QvxResource
{
public:
    uint16_t TypeCode() const override { return kQvxResourceImage + 1; }
};

class QvxResourceBindingTest : public KernelTest
{
};
}

TEST_F(QvxResourceBindingTest, LockedArrayGrowsInSteps16AndEmptyPastTheEnd)
{
    QvxLockedHandleArray array;
    auto resource = new PlainResource;
    struct Case
    {
        uint32_t index;
        // Sizes round up to the next multiple of 16 that covers the index, so index 15 still fits
        // in 16 while 40 needs 48.
        uint32_t size;
    } cases[] = {{0, 16}, {15, 16}, {16, 32}, {40, 48}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(array.Set(c.index, QvxBindingEntry(resource, nullptr)));
        EXPECT_EQ(array.Size(), c.size) << c.index;
    }
    // One reference from new plus one for each of the four filled positions.
    EXPECT_EQ(resource->GetRefCount(), 5);
    QvxBindingEntry entry;
    array.Get(&entry, 16);
    EXPECT_EQ(entry.resource, resource);
    // Position 17 lies within the size of 48 but was never set.
    array.Get(&entry, 17);
    EXPECT_EQ(entry.resource, nullptr);
    array.Get(&entry, 1000);
    EXPECT_EQ(entry.resource, nullptr);
    array.Clear();
    EXPECT_EQ(resource->GetRefCount(), 1);
    resource->Release();
}

TEST_F(QvxResourceBindingTest, HandlesCountTheirResourceAndResolveThroughTheBinding)
{
    auto held = new PlainResource;
    auto bound = new PlainResource;
    QvxResourceBinding binding;
    ASSERT_TRUE(binding.SetResourceData(3, bound, &binding));
    {
        QvxResourceHandle direct(held);
        QvxResourceHandle copy = direct;
        EXPECT_EQ(held->GetRefCount(), 3);
        QvxResourceHandle index = QvxResourceHandle::FromBindIndex(3);
        // Assigning the index handle drops the reference that copy had on held, so 3 becomes 2.
        copy = index;
        EXPECT_EQ(held->GetRefCount(), 2);
        EXPECT_EQ(direct.Resolve(&binding), held);
        EXPECT_EQ(index.Resolve(&binding), bound);
        EXPECT_EQ(index.Resolve(nullptr), nullptr);
        EXPECT_EQ(QvxResourceHandle::FromBindIndex(4).Resolve(&binding), nullptr);

        // Readers get the same answers from the bound table after binding ended.
        ASSERT_TRUE(binding.Complete());
        EXPECT_EQ(binding.BoundCount(), 16u);
        EXPECT_EQ(index.Resolve(&binding), bound);
        // ResolveHandle returns a reference the caller must release.
        QvxResource* counted = binding.ResolveHandle(index);
        EXPECT_EQ(counted, bound);
        counted->Release();
        EXPECT_FALSE(binding.SetResourceData(5, bound, &binding)) << "the bound table no longer changes";
    }
    EXPECT_EQ(held->GetRefCount(), 1);
    held->Release();
    bound->Release();
}
