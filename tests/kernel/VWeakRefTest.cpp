/*
 * Checks weak references, which reach their target through a separately counted proxy. The target
 * creates the proxy on the first request and holds one reference to it, and each weak holder has
 * another. When the target dies the proxy stays as an empty marker until its last holder lets go,
 * so a holder can still ask and get null. Destroyed targets add their id to a shared list that is
 * cleared before each test.
 */
#include "kernel/VWeakRef.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/KernelFixture.h"

namespace
{
std::vector<int> destroyedTargets;

class Target : public VWeakRefTarget
{
public:
    explicit Target(int targetId) : id(targetId) {}
    ~Target() override { destroyedTargets.push_back(id); }
    int id;
};

// A holder that lives in the global heap while its target lives in a child heap.
struct Watcher : VHeapObject
{
    VWeakPtr<Target> target;
};

class VWeakRefTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        destroyedTargets.clear();
        VHeapDesc desc;
        m_child = VMemory::GlobalHeap->CreateChildHeap("Targets", desc);
        ASSERT_NE(m_child, nullptr);
    }
    void TearDown() override
    {
        if (m_child)
            m_child->Release();
        KernelTest::TearDown();
    }

    VMemoryHeap* m_child = nullptr;
};

TEST_F(VWeakRefTest, SecondRequestReturnsTheSameProxyWithCountThree)
{
    Target* target = new Target(1);
    VWeakRefProxy* first = target->GetWeakProxy();
    ASSERT_NE(first, nullptr);
    // One reference belongs to the target and one to the caller, which must release what
    // GetWeakProxy returned.
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(first->GetObject(), target);
    VWeakRefProxy* second = target->GetWeakProxy();
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 3);
    first->Release();
    second->Release();
    target->Release();
}

TEST_F(VWeakRefTest, GetPtrOnALiveTargetAddsOneReference)
{
    Target* target = new Target(2);
    VWeakPtr<Target> weak(target);
    // The strong pointer comes with a reference of its own, so the count goes from 1 to 2 and the
    // caller has to release it.
    Target* strong = weak.GetPtr();
    EXPECT_EQ(strong, target);
    EXPECT_EQ(target->GetRefCount(), 2);
    strong->Release();
    // The weak pointer is still in scope here but does not keep the target alive.
    target->Release();
    EXPECT_EQ(destroyedTargets, std::vector<int>{2});
}

TEST_F(VWeakRefTest, HoldersInAnotherHeapSeeNullAndTheLastOneFreesTheProxy)
{
    size_t before = m_child->GetUsedSpace();
    Target* target = new (m_child) Target(3);
    ASSERT_NE(target, nullptr);
    Watcher* first = new Watcher;
    Watcher* second = new Watcher;
    first->target = target;
    second->target = first->target;
    // GetProxy adds no reference: the 3 below are the target and the two watchers. The raw pointer
    // is therefore good only while one of them remains.
    VWeakRefProxy* proxy = first->target.GetProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(proxy), m_child);
    EXPECT_EQ(proxy->GetRefCount(), 3);

    // The dying target clears the proxy's object and gives up its own reference, which takes the
    // count from 3 to 2.
    target->Release();
    EXPECT_EQ(destroyedTargets, std::vector<int>{3});
    EXPECT_EQ(proxy->GetObject(), nullptr);
    EXPECT_EQ(proxy->GetRefCount(), 2);
    EXPECT_GT(m_child->GetUsedSpace(), before);  // the tombstone is still held

    // Asking for a dead target also drops this holder's proxy, so the count falls from 2 to 1.
    EXPECT_EQ(first->target.GetPtr(), nullptr);
    EXPECT_FALSE(first->target.HasProxy());
    EXPECT_EQ(proxy->GetRefCount(), 1);

    delete second;  // the last holder lets the proxy go
    EXPECT_EQ(m_child->GetUsedSpace(), before);
    EXPECT_EQ(first->target.GetPtr(), nullptr);
    delete first;
}

TEST_F(VWeakRefTest, ResolveFormBehavesLikeGetPtr)
{
    Target* target = new Target(4);
    VWeakRefProxy* holder = target->GetWeakProxy();
    VWeakRefTarget* out = nullptr;
    // The holder is passed by address so that Resolve can release the proxy and set the holder to
    // null once the target has gone.
    EXPECT_TRUE(VWeakRefProxy::Resolve(&holder, &out));
    EXPECT_EQ(out, target);
    EXPECT_EQ(target->GetRefCount(), 2);
    out->Release();
    target->Release();
    EXPECT_FALSE(VWeakRefProxy::Resolve(&holder, &out));
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(out, nullptr);
    VWeakRefProxy* none = nullptr;
    // A holder without a proxy is accepted and gives the same answer as a dead target.
    EXPECT_FALSE(VWeakRefProxy::Resolve(&none, &out));
}

TEST_F(VWeakRefTest, ReassigningAHolderKeepsProxyCountsRight)
{
    Target* a = new Target(5);
    Target* b = new Target(6);
    VWeakPtr<Target> weak(a);
    weak = a;  // the same target again: the proxy must not go in between
    VWeakRefProxy* proxyA = weak.GetProxy();
    EXPECT_EQ(proxyA->GetRefCount(), 2);
    {
        VWeakPtr<Target> copy(weak);
        EXPECT_EQ(proxyA->GetRefCount(), 3);
        // Pointing weak at another target releases one reference to the old proxy, from 3 to 2.
        // What remains is a and copy.
        weak = b;
        EXPECT_EQ(proxyA->GetRefCount(), 2);
        // The move hands over the reference that copy had, so the count does not change.
        VWeakPtr<Target> moved(std::move(copy));
        EXPECT_FALSE(copy.HasProxy());
        EXPECT_EQ(proxyA->GetRefCount(), 2);
    }
    // The end of the scope destroyed moved, which leaves the reference held by the target itself.
    EXPECT_EQ(proxyA->GetRefCount(), 1);
    weak = nullptr;
    EXPECT_FALSE(weak.HasProxy());
    a->Release();
    b->Release();
    EXPECT_EQ(destroyedTargets, (std::vector<int>{5, 6}));
}
}
