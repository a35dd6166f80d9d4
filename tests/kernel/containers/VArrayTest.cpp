/*
 * Checks a growable array whose element handling, storage and growth are chosen by template
 * parameters. Elements are plain bytes, values moved bitwise, values relocated by copying, counted
 * pointers or objects destroyed in place, and the storage comes from the global heap or from the
 * heap that holds the array. The tests follow capacities through growth and shrinking, and use
 * reference counts and the shared list destroyed to show that nothing is lost, released twice or
 * released in the wrong order. Elements leave the array last first.
 */
#include "kernel/containers/VArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/heap/VHeapObject.h"
#include "kernel/text/VString.h"
#include "tests/kernel/ContainerTestDoubles.h"
#include "tests/support/KernelFixture.h"

using namespace ContainerDoubles;

namespace
{
class VArrayTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        destroyed.clear();
        // The counter is static, so without this a test would see what earlier ones counted.
        HostValue::movedBitwise = 0;
    }
};

using IntArray = VArray<int32_t>;

IntArray MakeInts(uint32_t count)
{
    IntArray a;
    // Values start at 1 so that a real element can be told from one filled with zero.
    for (uint32_t i = 0; i < count; ++i)
        a.PushBack(int32_t(i + 1));
    return a;
}

TEST_F(VArrayTest, PushGrowsByAQuarterFromFourInMultiplesOfFour)
{
    // Capacity after each push, 1 to 28.
    const uint32_t expected[] = {4,  4,  4,  8,  8,  8,  8,  12, 12, 12, 12, 16, 16, 16,
                                 16, 20, 20, 20, 20, 28, 28, 28, 28, 28, 28, 28, 28, 36};
    IntArray a;
    for (uint32_t i = 0; i < 28; ++i)
    {
        ASSERT_TRUE(a.PushBack(int32_t(i)));
        // Growth happens when the new size reaches the capacity, not when it passes it. The new
        // block holds the size plus a quarter, rounded up to a multiple of 4: push 4 gives 4 + 1 =
        // 5, so 8, and push 20 gives 20 + 5 = 25, so 28.
        EXPECT_EQ(a.Capacity(), expected[i]) << "after push " << i + 1;
    }
    for (uint32_t i = 0; i < 28; ++i)
        EXPECT_EQ(a[i], int32_t(i));
}

TEST_F(VArrayTest, ResizeShrinksOnlyBelowHalfAndGrowsAtExactCapacity)
{
    struct Case
    {
        uint32_t pushes;  // builds the starting array
        uint32_t resizeTo;
        uint32_t capacityBefore;
        uint32_t capacityAfter;
    };
    // The quarter is added for growth but not for shrinking. Growing from empty to 4 gives 4 + 1 =
    // 5, so 8, while shrinking from 8 elements to 5 gives 8 from the 5 alone.
    const Case cases[] = {
        {8, 6, 12, 12},   // 6 is not below half of 12
        {8, 5, 12, 8},    // below half: shrinks to 5 rounded up
        {8, 12, 12, 16},  // exactly the capacity grows to 12 + 3, rounded
        {8, 11, 12, 12},
        {8, 0, 12, 0},    // nothing left: the block is freed
        {0, 3, 0, 4},     // growth from empty covers the wanted size
        {0, 1, 0, 4},
        {0, 4, 0, 8},
        {4, 4, 8, 8},     // same size below capacity: nothing changes
        {3, 4, 4, 8},
    };
    for (const Case& c : cases)
    {
        IntArray a = MakeInts(c.pushes);
        ASSERT_EQ(a.Capacity(), c.capacityBefore) << c.pushes << " pushes";
        ASSERT_TRUE(a.Resize(c.resizeTo));
        EXPECT_EQ(a.Size(), c.resizeTo);
        EXPECT_EQ(a.Capacity(), c.capacityAfter) << c.pushes << " pushes, resize to " << c.resizeTo;
        // The data pointer is null exactly when the capacity is zero.
        EXPECT_EQ(a.Data() == nullptr, c.capacityAfter == 0);
        // Contents are compared up to the smaller of the two sizes, since elements beyond the
        // pushed ones were never given a value here.
        for (uint32_t i = 0; i < c.resizeTo && i < c.pushes; ++i)
            EXPECT_EQ(a[i], int32_t(i + 1));
    }
}

TEST_F(VArrayTest, ResizeGivesZeroNotOldContentsToRegrownElements)
{
    IntArray a = MakeInts(4);  // capacity 8: shrinking to 3 keeps the block and its old bytes
    ASSERT_TRUE(a.Resize(3));
    ASSERT_TRUE(a.Resize(6));
    const int32_t expected[] = {1, 2, 3, 0, 0, 0};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(a[i], expected[i]) << i;

    // Elements of a class type must also come up empty, with no payload that a later destructor
    // would try to release.
    VArray<ScriptValue> values;
    ASSERT_TRUE(values.Resize(3));
    for (const ScriptValue& v : values)
    {
        EXPECT_EQ(v.type, 0u);
        EXPECT_EQ(v.payload, nullptr);
    }
}

TEST_F(VArrayTest, ScriptValuesReleasedLastFirstOnShrinkAndDestruction)
{
    Payload payload;
    {
        VArray<ScriptValue> a;
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(a.PushBack(ScriptValue(i, &payload)));
        destroyed.clear();  // the temporaries
        // Each temporary released its own reference when it died, so the five left belong to the
        // array.
        EXPECT_EQ(payload.refs, 5);

        // Going from 5 to 2 also falls below half the capacity of 8, so the block shrinks. Moving
        // the two survivors must not show up in the list.
        ASSERT_TRUE(a.Resize(2));
        EXPECT_EQ(destroyed, (std::vector<int>{4, 3, 2}));
        EXPECT_EQ(payload.refs, 2);
        destroyed.clear();
    }
    EXPECT_EQ(destroyed, (std::vector<int>{1, 0}));
    EXPECT_EQ(payload.refs, 0);
}

TEST_F(VArrayTest, ScriptValueGrowthMovesWithoutTouchingReferences)
{
    Payload payload;
    VArray<ScriptValue> a;
    // A named value is pushed, not a temporary, so nothing should be destroyed during the loop.
    // Its own reference and the 40 copies make 41.
    ScriptValue v(7, &payload);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(a.PushBack(v));
    EXPECT_EQ(payload.refs, 41);
    // Growth relocated the block several times without copying or destroying a value.
    EXPECT_TRUE(destroyed.empty());
}

TEST_F(VArrayTest, HostValuesRelocateByCopyAndKeepReferencesBalanced)
{
    Payload payload;
    {
        VArray<HostValue> a;
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(a.PushBack(HostValue(i, &payload)));
        EXPECT_EQ(payload.refs, 30);
        // After the insert the ids begin 0, 1, 2, 100, 3, 4. Removing two from the front and
        // cutting to four leaves 2, 100, 3, 4.
        ASSERT_TRUE(a.Insert(3, HostValue(100, &payload)));
        a.RemoveAt(0, 2);
        ASSERT_TRUE(a.Resize(4));
        EXPECT_EQ(payload.refs, 4);
        const int ids[] = {2, 100, 3, 4};
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(a[i].id, ids[i]);
    }
    EXPECT_EQ(payload.refs, 0);
    // These elements have to be relocated by copying and destroying, so the count of bitwise moves
    // must stay at zero through growth, insertion, removal and shrinking.
    EXPECT_EQ(HostValue::movedBitwise, 0);
}

TEST_F(VArrayTest, CountedPointersHoldOneReferenceEachAndReleaseLastFirst)
{
    using Counted = VArray<CountedProbe*, VCountedPtrTraits<CountedProbe>>;
    CountedProbe* probes[4];
    for (int i = 0; i < 4; ++i)
        probes[i] = new CountedProbe(i);
    {
        Counted a;
        for (CountedProbe* p : probes)
            ASSERT_TRUE(a.PushBack(p));
        // A null pointer is a valid element and has no count to change.
        ASSERT_TRUE(a.PushBack(nullptr));
        for (CountedProbe* p : probes)
            EXPECT_EQ(p->GetRefCount(), 2);

        Counted copy(a);
        EXPECT_EQ(probes[0]->GetRefCount(), 3);
        // The copy gives up all but probe 0, so probe 3 falls from 3 back to 2: its creator and a.
        ASSERT_TRUE(copy.Resize(1));
        EXPECT_EQ(probes[3]->GetRefCount(), 2);

        // Drop the creators' references: the arrays keep the objects alive.
        for (CountedProbe* p : probes)
            p->Release();
        EXPECT_TRUE(destroyed.empty());

        // This drops the null element and then probes 3 and 2, whose last references were held
        // here.
        ASSERT_TRUE(a.Resize(2));
        EXPECT_EQ(destroyed, (std::vector<int>{3, 2}));
        destroyed.clear();
    }
    // The copy is destroyed before a and held only probe 0, which a still kept alive. Then a
    // releases 1 and after it 0.
    EXPECT_EQ(destroyed, (std::vector<int>{1, 0}));
}

TEST_F(VArrayTest, PlainCountedPointersReleasedByClear)
{
    using Plain = VArray<PlainProbe*, VCountedPtrTraits<PlainProbe>>;
    Plain a;
    for (int i = 0; i < 3; ++i)
    {
        PlainProbe* p = new PlainProbe(i);
        ASSERT_TRUE(a.PushBack(p));
        // After this the array has the only reference, so Clear has to destroy all three.
        p->Release();
    }
    a.Clear();
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(a.Capacity(), 0u);
}

TEST_F(VArrayTest, AssignAddsNewReferencesBeforeDroppingOld)
{
    using Counted = VArray<CountedProbe*, VCountedPtrTraits<CountedProbe>>;
    CountedProbe* keep = new CountedProbe(1);
    CountedProbe* drop = new CountedProbe(2);
    Counted a;
    Counted b;
    a.PushBack(keep);
    a.PushBack(drop);
    b.PushBack(keep);
    keep->Release();
    drop->Release();

    // The object keep is held by both arrays, so its count is 2 before and after. The last
    // reference to drop was the one in a, so it dies.
    ASSERT_TRUE(a.Assign(b));  // element 0 assigned the object it already holds
    EXPECT_EQ(a.Size(), 1u);
    EXPECT_EQ(destroyed, (std::vector<int>{2}));
    EXPECT_EQ(keep->GetRefCount(), 2);
}

TEST_F(VArrayTest, PushBackOfOwnElementSurvivesGrowth)
{
    Payload payload;
    VArray<ScriptValue> a;
    for (int i = 0; i < 4; ++i)
        a.PushBack(ScriptValue(i, &payload));
    ASSERT_EQ(a.Size(), a.Capacity() / 2);  // 4 of 8
    // The argument refers to an element inside the block that a push may replace, so its value
    // must not be read from the old block after that is gone. The 4 originals and 20 copies make
    // 24 references.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(a.PushBack(a[0]));  // crosses several reallocations
    for (uint32_t i = 4; i < a.Size(); ++i)
        EXPECT_EQ(a[i].id, 0);
    EXPECT_EQ(payload.refs, 24);

    IntArray ints = MakeInts(4);
    // The source moves while room is made: ints[3] holds 4 and shifts to index 4. Reading it after
    // the shift would insert 3 instead.
    ASSERT_TRUE(ints.Insert(0, ints[3]));
    // Index 5 equals the size, so inserting there appends.
    ASSERT_TRUE(ints.Insert(5, ints[0]));
    const int32_t expected[] = {4, 1, 2, 3, 4, 4};
    ASSERT_EQ(ints.Size(), 6u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(ints[i], expected[i]);
}

TEST_F(VArrayTest, RemoveAtReleasesTheRemovedAndShrinksBelowHalf)
{
    Payload payload;
    VArray<ScriptValue> a;
    for (int i = 0; i < 8; ++i)
        a.PushBack(ScriptValue(i, &payload));
    destroyed.clear();
    ASSERT_EQ(a.Capacity(), 12u);
    // Five elements remain, which is below half of 12, so the block shrinks to 5 rounded up to 8.
    a.RemoveAt(1, 3);
    EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(payload.refs, 5);
    EXPECT_EQ(a.Capacity(), 8u);
    const int ids[] = {0, 4, 5, 6, 7};
    ASSERT_EQ(a.Size(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(a[i].id, ids[i]);
    a.RemoveAt(9);  // past the end: nothing
    EXPECT_EQ(a.Size(), 5u);
}

TEST_F(VArrayTest, CopyConstructionCopiesInOrderWithReferences)
{
    Payload payload;
    VArray<ScriptValue> a;
    for (int i = 0; i < 6; ++i)
        a.PushBack(ScriptValue(i, &payload));
    VArray<ScriptValue> b(a);
    EXPECT_EQ(payload.refs, 12);
    ASSERT_EQ(b.Size(), 6u);
    EXPECT_EQ(b.Capacity(), 8u);  // the source's size, rounded
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(b[i].id, int(i));
}

TEST_F(VArrayTest, OtherSizingPoliciesKeepTheirBlocks)
{
    VArray<void*, VElementTraits<void*>, VGlobalStorage<>, VArrayMin32Sizing> pointers;
    ASSERT_TRUE(pointers.PushBack(nullptr));
    EXPECT_EQ(pointers.Capacity(), 32u);
    // 40 plus a quarter is the 50 that gets rounded. The first push started at 32 because this
    // policy never goes below that.
    ASSERT_TRUE(pointers.Resize(40));
    EXPECT_EQ(pointers.Capacity(), 64u);  // 50 rounded to 16
    pointers.Clear();
    EXPECT_EQ(pointers.Capacity(), 32u);  // shrunk, but a zero request keeps the block
    EXPECT_NE(pointers.Data(), nullptr);

    struct Listener
    {
        void* callback;
        void* user;
    };
    VArray<Listener, VElementTraits<Listener>, VGlobalStorage<>, VArrayGrowOnlySizing> listeners;
    // 20 + 5 = 25 leads to a block of 32, and this policy keeps it even when the array is emptied.
    ASSERT_TRUE(listeners.Resize(20));
    EXPECT_EQ(listeners.Capacity(), 32u);
    listeners.Clear();
    EXPECT_EQ(listeners.Capacity(), 32u);
    EXPECT_NE(listeners.Data(), nullptr);
}

// An object in a child heap whose member array keeps its storage in that heap.
struct HolderInHeap : VHeapObject
{
    VArray<int32_t, VElementTraits<int32_t>, VOwnerStorage<>> values;
};

TEST_F(VArrayTest, OwnerStorageLandsInTheHeapOfTheContainer)
{
    VHeapDesc desc;
    VMemoryHeap* child = VMemory::GlobalHeap->CreateChildHeap("ArrayOwner", desc);
    ASSERT_NE(child, nullptr);
    // The holder is created in the child heap, so its member array lies there too, and the storage
    // follows the address of the array.
    HolderInHeap* holder = new (child) HolderInHeap;
    ASSERT_NE(holder, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(holder->values.PushBack(i));
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(holder->values.Data()), child);
    size_t used = child->GetUsedSpace();
    holder->values.Clear();
    EXPECT_LT(child->GetUsedSpace(), used);
    // The holder lives inside the child heap, so it must be deleted before that heap is released.
    delete holder;
    child->Release();
}

struct WideHolder : VHeapObject
{
    VArray<double, VElementTraits<double>, VOwnerStorage<>> values;
};

TEST_F(VArrayTest, EightByteElementsStayAlignedInAHeapWithSmallAlignment)
{
    VHeapDesc desc;
    // A minimum alignment of 4 is less than a double needs, so the array has to ask for 8 itself.
    desc.minAlignment = 4;
    VMemoryHeap* child = VMemory::GlobalHeap->CreateChildHeap("Packed", desc);
    ASSERT_NE(child, nullptr);
    WideHolder* holder = new (child) WideHolder;
    ASSERT_NE(holder, nullptr);
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_TRUE(holder->values.PushBack(i * 0.5));
        // Checked after each push, because any growth may put the block at a new address.
        ASSERT_EQ(reinterpret_cast<uintptr_t>(holder->values.Data()) % alignof(double), 0u) << i;
    }
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(holder->values.Data()), child);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(holder->values[uint32_t(i)], i * 0.5);
    delete holder;
    child->Release();
}

TEST_F(VArrayTest, StringsMoveBitwiseAndDropTheirReferencesLastFirst)
{
    VString shared("shared text");
    {
        VArray<VString> a;
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(a.PushBack(shared));
        EXPECT_EQ(shared.GetData()->GetRefCount(), 41);
        // The five added elements are empty strings and hold no reference to the shared text.
        ASSERT_TRUE(a.Resize(45));
        EXPECT_TRUE(a[44].IsEmpty());
        ASSERT_TRUE(a.Resize(3));
        // Three elements and the local variable remain, which makes 4.
        EXPECT_EQ(shared.GetData()->GetRefCount(), 4);
        ASSERT_TRUE(a.Insert(1, VString("inserted")));
        a.RemoveAt(0);
        EXPECT_TRUE(a[0] == "inserted");
        EXPECT_TRUE(a[1] == "shared text");
        // The array now holds the inserted text and two shared strings. With the local variable
        // that is 3 references, and the copy adds two more.
        VArray<VString> copy(a);
        EXPECT_EQ(shared.GetData()->GetRefCount(), 5);
    }
    EXPECT_EQ(shared.GetData()->GetRefCount(), 1);
}

TEST_F(VArrayTest, InPlaceDestroyedPointersRunDestructorsWithoutFreeing)
{
    // The probes live in this local array and not in a heap, so the traits must run their
    // destructors without freeing the memory.
    alignas(PlainProbe) unsigned char storage[2][sizeof(PlainProbe)];
    {
        VArray<PlainProbe*, VInPlaceDestroyedPtrTraits<PlainProbe>> a;
        a.PushBack(new (storage[0]) PlainProbe(10));
        a.PushBack(new (storage[1]) PlainProbe(11));
    }
    EXPECT_EQ(destroyed, (std::vector<int>{11, 10}));
}
}
