/*
 * Checks how a waitable object keeps its state listeners, which are pairs of a callback and a data
 * pointer. A notification calls each registered pair once, a listener may remove itself while that
 * is going on, and a removal takes out one matching pair. The callbacks cast the data pointer to
 * Calls without a check, so a listener must be registered with the address of a live Calls.
 */
#include "kernel/thread/VWaitable.h"

#include <gtest/gtest.h>

#include "tests/support/KernelFixture.h"

namespace
{
class VWaitableTest : public KernelTest
{
};

struct Calls
{
    int count = 0;
    VWaitable* removeFrom = nullptr;
    void* removeData = nullptr;
};

void Count(VWaitable*, void* data) { ++static_cast<Calls*>(data)->count; }

void CountAndRemoveSelf(VWaitable* object, void* data)
{
    auto* calls = static_cast<Calls*>(data);
    ++calls->count;
    // The pair is matched by callback and data, so this must pass on the same pointer it was
    // registered with.
    object->RemoveStateListener(CountAndRemoveSelf, data);
}
}

TEST_F(VWaitableTest, ListenerRemovingItselfDuringNotificationSkipsNoOther)
{
    VWaitable* object = new VWaitable(true);
    Calls first, second, third;
    ASSERT_TRUE(object->AddStateListener(CountAndRemoveSelf, &first));
    ASSERT_TRUE(object->AddStateListener(Count, &second));
    ASSERT_TRUE(object->AddStateListener(Count, &third));
    // The first listener leaves during this call. If the others moved up a slot and the walk went
    // on by index, the second would be missed and its count would stay 0.
    object->NotifyStateListeners();
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(third.count, 1);
    object->NotifyStateListeners();
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 2);
    EXPECT_EQ(third.count, 2);
    object->Release();
}

TEST_F(VWaitableTest, RemoveTakesTheFirstEqualPairOnly)
{
    VWaitable* object = new VWaitable(true);
    Calls calls;
    // More pairs than one growth step of the list.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(object->AddStateListener(Count, &calls));
    object->NotifyStateListeners();
    EXPECT_EQ(calls.count, 20);
    // 20 equal pairs less 19 leave one, so the next notification counts exactly 1.
    for (int i = 0; i < 19; ++i)
        ASSERT_TRUE(object->RemoveStateListener(Count, &calls));
    calls.count = 0;
    object->NotifyStateListeners();
    EXPECT_EQ(calls.count, 1);
    EXPECT_TRUE(object->RemoveStateListener(Count, &calls));
    EXPECT_FALSE(object->RemoveStateListener(Count, &calls));
    object->Release();
}

TEST_F(VWaitableTest, ObjectWithoutListenerListRefusesListeners)
{
    VWaitable* object = new VWaitable(false);
    Calls calls;
    EXPECT_FALSE(object->AddStateListener(Count, &calls));
    EXPECT_FALSE(object->RemoveStateListener(Count, &calls));
    object->NotifyStateListeners();
    EXPECT_EQ(calls.count, 0);
    // The base can always be taken, list or not.
    EXPECT_TRUE(object->WaitUntilReady(0));
    EXPECT_TRUE(object->GetAcquirable()->TryTake());
    object->Release();
}
