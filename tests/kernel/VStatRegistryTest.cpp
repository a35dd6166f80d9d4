/*
 * Checks the table of statistic descriptors, the tree linked from their parent ids, and the bags
 * that gather values for them. Find maps an id to its descriptor, BuildTree links children to
 * parents, and a VStatBag places values inside storage given by the caller. How a value is added,
 * compared or read out depends on the kind in its descriptor. The registry is static and shared by
 * all tests, so the racing test resets the tree before each round.
 */
#include "kernel/VStatRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
std::vector<uint32_t> ChildrenOf(uint32_t id)
{
    std::vector<uint32_t> ids;
    // The child links exist only once the tree is built. Calling this again on a built tree is
    // fine, and the tests do so repeatedly.
    VStatRegistry::BuildTree();
    // The id must belong to a descriptor, because the result of Find is used without a null check.
    for (const VStatDesc* c = VStatRegistry::Find(id)->firstChild; c; c = c->next)
        ids.push_back(c->id);
    return ids;
}
}

TEST(VStatRegistryTest, AllEightyFourDescriptorsAreFoundIncludingTheFirstGroupPlaced)
{
    unsigned found = 0;
    for (uint32_t id = 0; id < VStatId::Limit; ++id)
        if (const VStatDesc* d = VStatRegistry::Find(id))
        {
            EXPECT_EQ(d->id, id);
            ++found;
        }
    EXPECT_EQ(found, 84u);
    // Ids 16 to 23 were placed first, in group 0.
    ASSERT_NE(VStatRegistry::Find(16), nullptr);
    EXPECT_STREQ(VStatRegistry::Find(16)->name, "Heap Summary");
    // Storage is handed out in groups of 8 ids: 15 groups give 120 slots for 84 descriptors, so
    // some slots stay empty.
    EXPECT_EQ(VStatRegistry::SlotCount(), 15u * 8);
    // Id 11 shares its group of 8 with ids 8 to 10, so the group exists but the slot is empty. The
    // two larger ids must also give null.
    EXPECT_EQ(VStatRegistry::Find(11), nullptr);
    EXPECT_EQ(VStatRegistry::Find(4095), nullptr);
    EXPECT_EQ(VStatRegistry::Find(5000), nullptr);
}

TEST(VStatRegistryTest, DescriptorsCarryTheirNamesKindsFlagsAndParents)
{
    struct Row
    {
        uint32_t id;
        const char* name;
        uint32_t kindWord;
        uint32_t parent;
    };
    // The kind word joins the kind with its flag bits, so both are compared at once. Default names
    // itself as its parent, yet it does not appear among its own children in the sibling test.
    const Row rows[] = {
        {0, "Default", kStatGroup | kStatFlag100, 0},
        {1, "Used Memory", kStatMemory | kStatFlag100 | kStatFlag400, 0},
        {2, "General", kStatMemory, 1},
        {10, "StatBag", kStatMemory, 7},
        {17, "Total Footprint", kStatCounter, 16},
        {28, "Reserve", kStatCounter, 16},
        {65, "Renderer", kStatMemory | kStatFlag100 | kStatFlag200, 1},
        {72, "DP", kStatCounter | kStatFlag100 | kStatFlag400, 69},
        {74, "Triangle DP", kStatCounter, 72},
        {138, "RG_Other", kStatMemory, 129},
        {196, "FC_Other", kStatMemory, 193},
        {266, "Time", kStatTimer | kStatFlag100 | kStatFlag200, 0},
        {268, "Bind", kStatTimer, 266},
        {326, "MV_Other", kStatMemory, 321},
        {329, "Action", kStatTimer | kStatFlag100 | kStatFlag200, 328},
        {332, "Mouse", kStatTimer, 331},
        {333, "Script Communication", kStatTimer | kStatFlag100 | kStatFlag400, 327},
        {339, "GradientGen", kStatTimer, 337},
        {513, "IME", kStatMemory, 1},
    };
    for (const Row& r : rows)
    {
        const VStatDesc* d = VStatRegistry::Find(r.id);
        ASSERT_NE(d, nullptr) << r.id;
        EXPECT_STREQ(d->name, r.name) << r.id;
        EXPECT_EQ(d->kindWord, r.kindWord) << r.id;
        EXPECT_EQ(d->parentId, r.parent) << r.id;
    }
}

TEST(VStatRegistryTest, SiblingsFollowRegistrationOrder)
{
    // The order is not numeric: 257 comes before 2. Sorting the children by id would break this.
    EXPECT_EQ(ChildrenOf(VStatId::UsedMemory),
              (std::vector<uint32_t>{257, 321, 513, 193, 65, 2, 3, 4, 5, 6, 7, 129}));
    EXPECT_EQ(ChildrenOf(VStatId::Default), (std::vector<uint32_t>{16, 266, 327, 66, 69, 1}));
    EXPECT_EQ(ChildrenOf(VStatId::Counters), (std::vector<uint32_t>{70, 71, 72, 75, 76, 77, 78}));
    EXPECT_EQ(ChildrenOf(VStatId::Advance), (std::vector<uint32_t>{329, 330, 331}));
    EXPECT_EQ(ChildrenOf(VStatId::Mouse), (std::vector<uint32_t>{}));
}

TEST(VStatRegistryTest, BagAddsValuesOfEachKind)
{
    // The bag puts its values straight into this array, and some of them are 64-bit, hence the
    // alignment.
    alignas(8) unsigned char storage[512];
    VStatBag bag(storage, sizeof storage);
    uint32_t five = 5;
    // The first call creates the value and the second adds to it, so 5 becomes 10.
    ASSERT_TRUE(bag.AddValue(VStatId::ChildHeaps, &five));
    ASSERT_TRUE(bag.AddValue(VStatId::ChildHeaps, &five));
    EXPECT_EQ(*static_cast<const uint32_t*>(bag.Find(VStatId::ChildHeaps)), 10u);

    // Doubling the largest 32-bit number needs a 33rd bit, so the sum is right only if timer
    // values are held in 64 bits.
    uint64_t ticks = 0xFFFFFFFFull;
    ASSERT_TRUE(bag.AddValue(VStatId::Display, &ticks));
    ASSERT_TRUE(bag.AddValue(VStatId::Display, &ticks));
    EXPECT_EQ(*static_cast<const uint64_t*>(bag.Find(VStatId::Display)), 0x1FFFFFFFEull);

    // Memory values add up field by field: {1, 2, 3} twice gives {2, 4, 6}.
    VStatMemoryValue mem{1, 2, 3};
    ASSERT_TRUE(bag.AddValue(VStatId::General, &mem));
    ASSERT_TRUE(bag.AddValue(VStatId::General, &mem));
    const auto* held = static_cast<const VStatMemoryValue*>(bag.Find(VStatId::General));
    EXPECT_EQ(held->allocated, 2u);
    EXPECT_EQ(held->used, 4u);
    EXPECT_EQ(held->allocCount, 6u);

    // An id that was never added gives null, not a zero value.
    EXPECT_EQ(bag.Find(VStatId::Image), nullptr);
    // Groups carry no value.
    EXPECT_FALSE(bag.AddValue(VStatId::HeapSummary, &five));
    EXPECT_FALSE(bag.AddValue(VStatId::Default, &five));
}

TEST(VStatRegistryTest, MinAndMaxWorkFieldByField)
{
    const VStatValueOps* mem = VStatValueOps::ForKind(kStatMemory);
    // Neither value is larger in all fields, so picking one whole value would fail. The highest
    // fields are {3, 2, 3} and the lowest {1, 1, 2}.
    VStatMemoryValue a{1, 2, 3}, b{3, 1, 2};
    VStatMemoryValue hi = a, lo = a;
    // The first argument is both input and result, which is why hi and lo start as copies of a.
    mem->Max(&hi, &b);
    mem->Min(&lo, &b);
    EXPECT_EQ(hi.allocated, 3u);
    EXPECT_EQ(hi.used, 2u);
    EXPECT_EQ(hi.allocCount, 3u);
    EXPECT_EQ(lo.allocated, 1u);
    EXPECT_EQ(lo.used, 1u);
    EXPECT_EQ(lo.allocCount, 2u);

    const VStatValueOps* timer = VStatValueOps::ForKind(kStatTimer);
    // The low 32 bits of t are zero, so comparing just those would wrongly keep u.
    uint64_t t = 0x100000000ull, u = 0xFFFFFFFFull;
    timer->Max(&u, &t);
    EXPECT_EQ(u, 0x100000000ull);

    EXPECT_EQ(VStatValueOps::ForKind(kStatGroup), nullptr);
    VStatValue v;
    // The index selects a field counted from 0, so 2 is the third one, which holds 3 in a.
    ASSERT_TRUE(mem->GetValue(&a, 2, &v));
    EXPECT_STREQ(v.name, "AllocCount");
    EXPECT_EQ(v.type, 1u);
    EXPECT_EQ(v.value, 3u);
    ASSERT_TRUE(timer->GetValue(&t, 0, &v));
    EXPECT_STREQ(v.name, "Ticks");
    EXPECT_EQ(v.type, 2u);
    // A timer has a single field, so index 1 is already out of range.
    EXPECT_FALSE(timer->GetValue(&t, 1, &v));
    EXPECT_EQ(VStatValueOps::ForKind(kStatCounter)->ValueSize(), 4u);
}

TEST(VStatRegistryTest, FullBagRefusesAnotherBlockAndKeepsItsValues)
{
    // The size is chosen so that one value fills the bag exactly: 32 bytes of page plus 8 for the
    // first counter.
    alignas(8) unsigned char storage[40];
    VStatBag bag(storage, sizeof storage);
    uint32_t one = 1;
    EXPECT_TRUE(bag.AddValue(VStatId::ChildHeaps, &one)); // 32-byte page + 8
    EXPECT_EQ(bag.Used(), 40u);
    EXPECT_FALSE(bag.AddValue(VStatId::Counters, &one));   // another block of 16
    EXPECT_FALSE(bag.AddValue(VStatId::Reserve, &one));      // same block, no room for the value
    // The value already has its place, so adding needs no further room even in a full bag.
    EXPECT_TRUE(bag.AddValue(VStatId::ChildHeaps, &one));    // an existing value still adds
    EXPECT_EQ(*static_cast<const uint32_t*>(bag.Find(VStatId::ChildHeaps)), 2u);
    bag.Clear();
    EXPECT_EQ(bag.Find(VStatId::ChildHeaps), nullptr);
}

TEST(VStatRegistryTest, TwoThreadsRacingTheTreeBuildBothAddAndBuildOnce)
{
    for (int round = 0; round < 20; ++round)
    {
        // Without the reset, rounds after the first would find the tree built and there would be
        // no race.
        VStatRegistry::ResetTreeForTesting();
        ASSERT_FALSE(VStatRegistry::IsBuilt());
        std::atomic<int> ready{0};
        bool added[2] = {false, false};
        // Each thread has its own bag and storage, so the registry's tree is what they share.
        alignas(8) unsigned char storage[2][256];
        auto run = [&](int i) {
            VStatBag bag(storage[i], sizeof storage[i]);
            ++ready;
            // Both threads spin here until the other has arrived, so that their first AddValue
            // calls come as close together as possible.
            while (ready.load() < 2)
            {
            }
            uint32_t v = 7;
            added[i] = bag.AddValue(VStatId::TotalFootprint, &v) &&
                       *static_cast<const uint32_t*>(bag.Find(VStatId::TotalFootprint)) == 7;
        };
        std::thread a(run, 0), b(run, 1);
        a.join();
        b.join();
        EXPECT_TRUE(added[0] && added[1]) << round;
        EXPECT_TRUE(VStatRegistry::IsBuilt());
        // A second build could link children twice or break a list, which the exact list here and
        // the count of 12 below would show.
        EXPECT_EQ(ChildrenOf(VStatId::DebugMemory), (std::vector<uint32_t>{8, 9, 10})) << round;
        EXPECT_EQ(ChildrenOf(VStatId::HeapSummary).size(), 12u) << round;
    }
}
