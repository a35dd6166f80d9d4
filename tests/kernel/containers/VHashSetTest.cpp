/*
 * Exercises a hash set that keeps its collision chains inside one power-of-two table, checking
 * both what callers see and where entries lie. GoldenKey feeds the real hashes with scattered but
 * repeatable keys, while IdSet uses identity hashes so that an entry's home can be read off its
 * key; KeyOrder and Layout turn the resulting table into plain vectors to compare. Other tests run
 * the same operations on counted objects, strings and child heaps, and follow references and heap
 * use to see who owns what. The expected orders depend on the exact sequence of insertions and
 * removals, so reordering calls within a test changes its results.
 */
#include "kernel/containers/VHashSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/heap/VHeapObject.h"
#include "kernel/text/VString.h"
#include "tests/kernel/ContainerTestDoubles.h"
#include "tests/support/KernelFixture.h"

using namespace ContainerDoubles;

namespace
{
// Starts each test with an empty destroyed list. Tests compare that list as a whole, so a single
// id left from an earlier test would fail them.
class VHashSetTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        destroyed.clear();
    }
};

// Iteration skips unused entries and goes up through the table, so the result is table order, not
// insertion order. An empty set gives an empty vector.
template <class Set>
std::vector<uint32_t> KeyOrder(const Set& set)
{
    std::vector<uint32_t> keys;
    for (const auto& entry : set)
        keys.push_back(uint32_t(entry.key));
    return keys;
}

// Keys whose hashes collide in the low bits often enough to build chains, displace
// foreign entries and remove chain heads.
uint32_t GoldenKey(uint32_t i)
{
    // The multiplier is odd, so multiplying modulo 2^32 gives different keys for different i, and
    // adding a new index is never refused as a duplicate. Index 0 gives 2654435761; index 1 gives
    // 5308871522 - 4294967296 = 1013904226.
    return uint32_t((uint64_t(i + 1) * 2654435761u) & 0xFFFFFFFFu);
}

std::vector<uint32_t> GoldenKeys(const std::vector<int>& indices)
{
    std::vector<uint32_t> keys;
    for (int i : indices)
        keys.push_back(GoldenKey(uint32_t(i)));
    return keys;
}

TEST_F(VHashSetTest, IntegerHashesAreTheKernelOnes)
{
    struct Case
    {
        uint32_t key;
        uint32_t hash;
    };
    // These results are fixed: another integer hash would move entries to other homes and so break
    // the golden orders below as well.
    const Case cases[] = {
        {0x01020304u, 0xE6EEE087u},
        {0u, 0xB768F005u},
        {0xFFFFFFFFu, 0x8E438F85u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VHashTraits<uint32_t>::Hash(c.key), c.hash) << std::hex << c.key;
    // A signed key hashes by its bit pattern, so -1 must match the unsigned key 0xFFFFFFFF above.
    EXPECT_EQ(VHashTraits<int32_t>::Hash(-1), 0x8E438F85u);
    // 0x40 is 0x1000 shifted right by six: higher address bits are mixed into lower ones.
    EXPECT_EQ(VHashPointer(reinterpret_cast<void*>(uintptr_t(0x1000))), 0x1000u ^ 0x40u);
    // The upper half of a 64-bit address folds into the hash.
    EXPECT_NE(VHashPointer(reinterpret_cast<void*>(uintptr_t(0x1000))),
              VHashPointer(reinterpret_cast<void*>(uintptr_t(0x1000) | (uintptr_t(1) << 40))));
}

TEST_F(VHashSetTest, GoldenOrderThroughGrowthRemovalAndRegrowth)
{
    VHashSet<uint32_t, uint32_t> set;
    struct Step
    {
        uint32_t keysAdded;
        uint32_t tableSize;
        std::vector<int> order;  // indices of GoldenKey in table order
    };
    // Rows are cumulative, each adding to the set the row before left. A table doubles when an
    // insertion finds more than 80 % of it in use: the thirteenth key finds 12 of 16 (75 %) and
    // stays, while a fourteenth finds 13 (81 %) and moves everything to 32. Doubling also changes
    // the relative order of the old keys, as the first two rows show.
    const Step steps[] = {
        {7, 8, {5, 0, 6, 4, 3, 1, 2}},
        {8, 16, {1, 2, 3, 5, 7, 4, 0, 6}},
        {13, 16, {0, 10, 4, 1, 2, 3, 5, 7, 9, 11, 6, 12, 8}},
        {24, 32, {18, 20, 16, 22, 1, 5, 3, 7, 9, 11, 13, 15, 17, 19, 21, 23, 0, 2, 4, 6, 8, 10, 14, 12}},
    };
    uint32_t added = 0;
    for (const Step& step : steps)
    {
        for (; added < step.keysAdded; ++added)
            ASSERT_TRUE(set.Add(GoldenKey(added), added));
        EXPECT_EQ(set.TableSize(), step.tableSize) << added << " keys";
        EXPECT_EQ(KeyOrder(set), GoldenKeys(step.order)) << added << " keys";
    }

    // 5 and 14 head chains of two, 16 ends one, 0 and 20 are alone.
    for (int i : {5, 16, 14, 0, 20})
        ASSERT_TRUE(set.Remove(GoldenKey(uint32_t(i)))) << i;
    EXPECT_EQ(set.Size(), 19u);
    EXPECT_EQ(KeyOrder(set), GoldenKeys({18, 22, 1, 3, 7, 9, 11, 13, 15, 17, 19, 21, 23, 2, 4, 6, 8, 10, 12}));

    // These insertions find 19 to 24 of 32 entries in use, at most 75 %, so there is no rebuild to
    // tidy the table. The new keys have to fit among the gaps and chains that the removals left.
    for (uint32_t i = 24; i < 30; ++i)
        ASSERT_TRUE(set.Add(GoldenKey(i), i));
    EXPECT_EQ(set.TableSize(), 32u);
    EXPECT_EQ(KeyOrder(set), GoldenKeys({18, 24, 22, 28, 1, 26, 3, 7, 9, 11, 13, 15, 17, 19, 21, 23, 27, 25, 29,
                                         4, 2, 6, 8, 10, 12}));

    // The order alone would not reveal a broken chain: an entry can sit in the table and still be
    // out of reach of a lookup. So each key is looked up as well, the removed ones included.
    for (uint32_t i = 0; i < 30; ++i)
    {
        bool removed = i == 5 || i == 16 || i == 14 || i == 0 || i == 20;
        const uint32_t* value = set.Find(GoldenKey(i));
        EXPECT_EQ(value == nullptr, removed) << i;
        if (value)
            EXPECT_EQ(*value, i);
    }
}

TEST_F(VHashSetTest, EighthKeyDoublesTheTable)
{
    VHashSet<uint32_t, uint32_t, VIdentityHashTraits<uint32_t>> set;
    EXPECT_EQ(set.TableSize(), 0u);
    // The first insertion creates the table of 8. The seventh finds 6 of 8 in use (75 %) and fits;
    // the eighth finds 7 of 8 (87.5 %) and doubles it.
    for (uint32_t k = 0; k < 7; ++k)
        ASSERT_TRUE(set.Add(k, k));
    EXPECT_EQ(set.TableSize(), 8u);  // 7 of 8 is more than 80 %, but the check comes before an insertion
    ASSERT_TRUE(set.Add(7, 7));
    EXPECT_EQ(set.TableSize(), 16u);
    EXPECT_EQ(set.Size(), 8u);
}

// Identity hashes make homes visible: key k lives at k & mask unless displaced.
using IdSet = VHashSet<uint32_t, uint32_t, VIdentityHashTraits<uint32_t>>;

TEST_F(VHashSetTest, NewKeyDisplacesForeignChainEntryFromItsHome)
{
    IdSet set;
    set.Add(1, 100);
    set.Add(9, 900);  // home 1 as well: 9 takes the home, 1 moves to 2
    EXPECT_EQ(KeyOrder(set), (std::vector<uint32_t>{9, 1}));
    EXPECT_EQ(set.EntryAt(1).next, 2);

    set.Add(2, 200);  // home 2 holds 1 of chain 1: 1 moves on to 3 and 9 is re-linked
    EXPECT_EQ(KeyOrder(set), (std::vector<uint32_t>{9, 2, 1}));
    // Had 9 kept its old link to 2, its chain would run into key 2, and key 1 would be lost to
    // lookups.
    EXPECT_EQ(set.EntryAt(1).next, 3);
    EXPECT_EQ(set.EntryAt(2).next, IdSet::kEndOfChain);
    // Each value is a hundred times its key, so an entry moved without its value would show here.
    for (uint32_t k : {1u, 2u, 9u})
    {
        ASSERT_NE(set.Find(k), nullptr) << k;
        EXPECT_EQ(*set.Find(k), k * 100);
    }
    EXPECT_EQ(set.Find(17u), nullptr);  // home 1, same chain, absent
    EXPECT_EQ(set.Find(3u), nullptr);   // home 3 holds a foreign entry: absent at once
}

TEST_F(VHashSetTest, RemovingAChainHeadMovesItsSuccessorHome)
{
    IdSet set;
    set.Add(1, 100);
    set.Add(9, 900);  // chain 9 (at 1) -> 1 (at 2)
    // The head cannot just be emptied: a lookup starts at the home, so Find(1) would meet an
    // unused entry and give up. Key 1 is moved from 2 to 1 instead, and entry 2 becomes the free
    // one.
    ASSERT_TRUE(set.Remove(9u));
    EXPECT_EQ(KeyOrder(set), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(set.IsUsed(1));
    EXPECT_FALSE(set.IsUsed(2));
    EXPECT_EQ(set.EntryAt(1).next, IdSet::kEndOfChain);
    EXPECT_EQ(*set.Find(1u), 100u);

    ASSERT_TRUE(set.Remove(1u));
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_FALSE(set.Remove(1u));
    EXPECT_EQ(set.TableSize(), 8u);  // tables never shrink
    EXPECT_TRUE(set.Begin() == set.End());
}

TEST_F(VHashSetTest, RemovingAMiddleEntryRelinksItsPredecessor)
{
    IdSet set;
    // 17 takes home 1 from 9, which has to move; 2 is already held by key 1, so 9 lands at 3 and
    // keeps its link to 2.
    for (uint32_t k : {1u, 9u, 17u})  // chain 17 (at 1) -> 9 (at 3) -> 1 (at 2)
        set.Add(k, k);
    EXPECT_EQ(KeyOrder(set), (std::vector<uint32_t>{17, 1, 9}));
    ASSERT_TRUE(set.Remove(9u));
    EXPECT_EQ(KeyOrder(set), (std::vector<uint32_t>{17, 1}));
    // The head now skips the freed entry 3 and links straight to key 1, which did not have to
    // move.
    EXPECT_EQ(set.EntryAt(1).next, 2);
    EXPECT_EQ(*set.Find(1u), 1u);
    EXPECT_EQ(*set.Find(17u), 17u);
}

// Each used entry of a set's table as {index, key, next}, to compare whole layouts.
template <class Set>
std::vector<std::vector<int64_t>> Layout(const Set& set)
{
    std::vector<std::vector<int64_t>> entries;
    // A set without a table has size 0 and yields no rows. The link is part of each row, so two
    // tables with the same keys in the same places but different chains compare as different.
    for (uint32_t i = 0; i < set.TableSize(); ++i)
        if (set.IsUsed(i))
            entries.push_back({int64_t(i), int64_t(set.EntryAt(i).key), int64_t(set.EntryAt(i).next)});
    return entries;
}

// RemoveIf walks the table in blocks of used-entry bits; a removed chain head takes its
// successor's contents, which may come from a later block or from an earlier place
// after a wrap, and must be asked in turn, while the emptied entry must not be.
TEST_F(VHashSetTest, RemoveIfLeavesTheTableAsRemovingInTableOrderDoes)
{
    struct Case
    {
        const char* name;
        bool (*remove)(uint32_t value);
    };
    // The predicates judge stored values: the index in the two large sets, the key itself in the
    // small one. All four small keys are odd, so the first case empties that set, while the second
    // takes only 9, from the middle of its chain.
    const Case cases[] = {
        {"every other key", [](uint32_t i) { return i % 2 == 1; }},
        {"every third key", [](uint32_t i) { return i % 3 == 0; }},
        {"every key", [](uint32_t) { return true; }},
        {"no key", [](uint32_t) { return false; }},
    };
    // 300 golden keys fill a table of 512 with chains across the 64-entry blocks; in the
    // identity set all 300 keys share the last entry as home, and the chain wraps to the
    // table's start.
    VHashSet<uint32_t, uint32_t> golden;
    IdSet wrapping;
    for (uint32_t i = 0; i < 300; ++i)
    {
        ASSERT_TRUE(golden.Add(GoldenKey(i), i));
        // Each key ends in nine set bits (511, 1023, 1535 and so on), so its home is the last
        // entry in the smaller tables on the way to 512 too.
        ASSERT_TRUE(wrapping.Add(511 + 512 * i, i));
    }
    ASSERT_EQ(golden.TableSize(), 512u);
    ASSERT_TRUE(wrapping.IsUsed(0));
    IdSet small;  // one block shorter than 64: chain 17 (at 1) -> 9 (at 3) -> 1 (at 2), and 7
    for (uint32_t k : {1u, 9u, 17u, 7u})
        ASSERT_TRUE(small.Add(k, k));
    for (const Case& c : cases)
    {
        auto check = [&c](const auto& original) {
            auto walked = original;
            // The same index is asked again until its entry stays or is empty, because removing a
            // head brings its successor there. When every key of the small set goes, index 1 gives
            // up 17, then 9, then 1. An if in place of the while would miss the last two at that
            // index.
            for (uint32_t i = 0; i < walked.TableSize(); ++i)
                while (walked.IsUsed(i) && c.remove(walked.EntryAt(i).value))
                    walked.Remove(walked.EntryAt(i).key);
            auto removedAtOnce = original;
            // The predicate looks the key up in the very set being walked, so the chains must be
            // sound at each call, not just at the end.
            const uint32_t removed = removedAtOnce.RemoveIf(
                [&](const uint32_t& key) { return c.remove(*removedAtOnce.Find(key)); });
            EXPECT_EQ(removed, original.Size() - walked.Size()) << c.name;
            EXPECT_EQ(removedAtOnce.Size(), walked.Size()) << c.name;
            EXPECT_EQ(Layout(removedAtOnce), Layout(walked)) << c.name;
            for (auto it = walked.Begin(); !it.IsEnd(); ++it)
                EXPECT_NE(removedAtOnce.Find(it.GetKey()), nullptr) << c.name;
        };
        check(golden);
        check(wrapping);
        check(small);
    }
    IdSet empty;
    EXPECT_EQ(empty.RemoveIf([](const uint32_t&) { return true; }), 0u);
}

// An insertion that needs a new table it cannot have answers so and changes nothing:
// the keys, their values and the table's order stay, and the set grows once memory is
// back.
TEST_F(VHashSetTest, InsertionWithoutMemoryForTheGrownTableLeavesTheSetAsItWas)
{
    using Set = VHashSet<uint32_t, uint32_t>;
    struct Case
    {
        const char* name;
        bool (*insert)(Set& set, uint32_t key);
    };
    // Brings the three insertions to one signature in which false means that nothing was stored.
    // FindOrAdd reports this with a null pointer.
    const Case cases[] = {
        {"Add", [](Set& set, uint32_t key) { return set.Add(key, key); }},
        {"Set", [](Set& set, uint32_t key) { return set.Set(key, key); }},
        {"FindOrAdd", [](Set& set, uint32_t key) { return set.FindOrAdd(key) != nullptr; }},
    };
    for (const Case& c : cases)
    {
        Set set;
        // 410 keys in 512 entries: the next insertion doubles the table, a block the
        // heap takes from the system.
        for (uint32_t i = 0; i < 410; ++i)
            ASSERT_TRUE(set.Add(GoldenKey(i), i));
        ASSERT_EQ(set.TableSize(), 512u);
        const auto before = Layout(set);

        // The insertion finds 410 of 512 entries in use, 80.08 % and so just over the limit. With
        // one key fewer (79.9 %) it would need no new table, and the refused allocation would go
        // unnoticed.
        Allocator().FailAfter(0);
        EXPECT_FALSE(c.insert(set, GoldenKey(410))) << c.name;
        // Allocation has to work again before the retry below, which still needs the doubled
        // table.
        Allocator().FailAfter(-1);
        EXPECT_EQ(set.Size(), 410u) << c.name;
        EXPECT_EQ(set.TableSize(), 512u) << c.name;
        EXPECT_EQ(Layout(set), before) << c.name;
        EXPECT_EQ(set.Find(GoldenKey(410)), nullptr) << c.name;
        for (uint32_t i = 0; i < 410; ++i)
            ASSERT_EQ(*set.Find(GoldenKey(i)), i) << c.name;

        EXPECT_TRUE(c.insert(set, GoldenKey(410))) << c.name;
        EXPECT_EQ(set.TableSize(), 1024u) << c.name;
        EXPECT_EQ(set.Size(), 411u) << c.name;
    }
}

TEST_F(VHashSetTest, EmptySetIteratesToTheEndAtOnce)
{
    // A fresh set has no table, so lookup, removal, clearing and iteration must all manage without
    // an entry to look at.
    IdSet set;
    EXPECT_TRUE(set.Begin() == set.End());
    EXPECT_EQ(set.Find(3u), nullptr);
    EXPECT_FALSE(set.Remove(3u));
    set.Clear();
    IdSet other;
    EXPECT_TRUE(set.End() == other.End());  // both at the end
    EXPECT_FALSE(set.Begin() != set.End());
}

TEST_F(VHashSetTest, AddRefusesAPresentKeyAndSetReplacesItsValue)
{
    IdSet set;
    EXPECT_TRUE(set.Add(4, 40));
    EXPECT_FALSE(set.Add(4, 41));
    EXPECT_EQ(*set.Find(4u), 40u);
    EXPECT_EQ(set.Size(), 1u);
    EXPECT_TRUE(set.Set(4, 42));
    EXPECT_EQ(*set.Find(4u), 42u);
    EXPECT_TRUE(set.Set(12, 120));
    EXPECT_EQ(set.Size(), 2u);
    // Keys 4, 12 and 20 share home 4, so this adds to an existing chain. An absent key gets a zero
    // value to fill in through the pointer, and a present one gets the pointer to the value it
    // already has. The result is read at once, since a later insertion can move the entry.
    uint32_t* added = set.FindOrAdd(20);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(*added, 0u);
    EXPECT_EQ(set.FindOrAdd(12), set.Find(12u));
}

TEST_F(VHashSetTest, CountedValuesReleasedOnOverwriteRemoveAndClear)
{
    using Table = VHashSet<uint32_t, CountedProbe*, VHashTraits<uint32_t>, VCountedPtrTraits<CountedProbe>>;
    CountedProbe* probes[3];
    for (int i = 0; i < 3; ++i)
        probes[i] = new CountedProbe(i);
    {
        Table table;
        for (uint32_t i = 0; i < 3; ++i)
            ASSERT_TRUE(table.Add(i, probes[i]));
        // With the creator's references gone, the table is the only owner, so from here each
        // destruction shows the moment at which the table lets go.
        for (CountedProbe* p : probes)
            p->Release();
        EXPECT_TRUE(destroyed.empty());

        ASSERT_TRUE(table.Set(0, probes[1]));  // 0's old value goes
        EXPECT_EQ(destroyed, (std::vector<int>{0}));
        ASSERT_TRUE(table.Remove(2u));
        EXPECT_EQ(destroyed, (std::vector<int>{0, 2}));

        Table copy(table);
        // Keys 0 and 1 both hold probe 1 by now, and the copy has taken references of its own.
        // Clearing the source therefore destroys nothing; probe 1 goes when the copy does, at the
        // end of the block.
        table.Clear();
        EXPECT_EQ(destroyed.size(), 2u);  // the copy keeps probe 1
        EXPECT_EQ(copy.Size(), 2u);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{0, 2, 1}));
}

TEST_F(VHashSetTest, RebuildKeepsCountedValuesAlive)
{
    using Table = VHashSet<uint32_t, ScriptValue>;
    Payload payload;
    {
        Table table;
        for (uint32_t i = 0; i < 100; ++i)
            ASSERT_TRUE(table.Add(i, ScriptValue(int32_t(i), &payload)));
        // One reference per entry. The table has doubled from 8 up to 128, so an old entry left
        // unreleased after a rebuild would push the count above 100, and one released twice would
        // pull it below.
        EXPECT_EQ(payload.refs, 100);
        EXPECT_EQ(table.TableSize(), 128u);
        for (uint32_t i = 0; i < 100; ++i)
            ASSERT_EQ(table.Find(i)->id, int32_t(i));
    }
    EXPECT_EQ(payload.refs, 0);
}

TEST_F(VHashSetTest, CopyKeepsTableOrder)
{
    VHashSet<uint32_t, uint32_t> set;
    for (uint32_t i = 0; i < 13; ++i)
        set.Add(GoldenKey(i), i);
    // After a removal, adding the remaining keys afresh need not give the same layout, so equal
    // orders show that the copy follows the source's table.
    set.Remove(GoldenKey(4));
    VHashSet<uint32_t, uint32_t> copy(set);
    EXPECT_EQ(KeyOrder(copy), KeyOrder(set));
    VHashSet<uint32_t, uint32_t> assigned;
    // Assignment must drop what the target held: key 99 is gone afterwards, and the size is 13 - 1
    // = 12.
    assigned.Add(99, 99);
    assigned = set;
    EXPECT_EQ(KeyOrder(assigned), KeyOrder(set));
    EXPECT_EQ(assigned.Size(), 12u);
}

TEST_F(VHashSetTest, SetCapacityRoundsToAPowerOfTwoAndNeverShrinks)
{
    struct Case
    {
        uint32_t request;
        uint32_t tableSize;
    };
    // A request counts table entries, not keys that fit without growth: 8 gives a table of 8,
    // although the eighth key would double it. Requests below 8 give the smallest table.
    const Case cases[] = {{1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {1000, 1024}};
    for (const Case& c : cases)
    {
        IdSet set;
        ASSERT_TRUE(set.SetCapacity(c.request));
        EXPECT_EQ(set.TableSize(), c.tableSize) << c.request;
        EXPECT_EQ(IdSet::TableSizeFor(c.request), c.tableSize) << c.request;
    }
    IdSet set;
    // Keys 0, 8, 16, 24 and 32 share home 0 in a table of 8, but have five separate homes in one
    // of 64. The rebuild must link them anew and not carry the old chain over.
    for (uint32_t k = 0; k < 5; ++k)
        set.Add(k * 8, k);  // one chain
    ASSERT_TRUE(set.SetCapacity(64));
    EXPECT_EQ(set.TableSize(), 64u);
    ASSERT_TRUE(set.SetCapacity(16));
    EXPECT_EQ(set.TableSize(), 64u);
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(*set.Find(k * 8), k);
    // Zero is the exception to never shrinking: the table goes, and the five entries with it.
    ASSERT_TRUE(set.SetCapacity(0));
    EXPECT_EQ(set.TableSize(), 0u);
}

// Refit also shrinks; the entries land as adding them in table order to a new table of
// that size would place them, and every one stays findable. A size below the entries is
// refused with the table as it was.
TEST_F(VHashSetTest, RefitShrinksOrGrowsAsARebuildByAddingInTableOrder)
{
    IdSet set;
    for (uint32_t i = 0; i < 100; ++i)
        set.Add(GoldenKey(i), i);
    // Takes out 34 of the 100 keys, the multiples of three, and leaves 66.
    for (uint32_t i = 0; i < 100; i += 3)
        set.Remove(GoldenKey(i));
    ASSERT_EQ(set.TableSize(), 128u);
    struct Case
    {
        uint32_t request;
        bool accepted;
        uint32_t tableSize;
    };
    // The cases run in order on one set. 65 is below the 66 entries, so it is refused and the 512
    // of the case before stays; 66 and 83 both round up to 128.
    const Case cases[] = {{300, true, 512}, {65, false, 512}, {66, true, 128}, {83, true, 128}, {129, true, 256}};
    for (const Case& c : cases)
    {
        // Built before the call, because Refit rearranges the order it is built from. The capacity
        // is set first so that the additions go straight into a table of the final size; growing
        // through smaller ones could leave another order.
        IdSet expected;
        ASSERT_TRUE(expected.SetCapacity(c.tableSize));
        for (const auto& entry : set)
            expected.Add(entry.key, entry.value);
        EXPECT_EQ(set.Refit(c.request), c.accepted) << c.request;
        EXPECT_EQ(set.TableSize(), c.tableSize) << c.request;
        EXPECT_EQ(set.Size(), 66u) << c.request;
        if (c.accepted)
            EXPECT_EQ(KeyOrder(set), KeyOrder(expected)) << c.request;
        for (uint32_t i = 0; i < 100; ++i)
            EXPECT_EQ(set.Contains(GoldenKey(i)), i % 3 != 0) << i;
    }
}

TEST_F(VHashSetTest, PointerSetAndWideKeys)
{
    int objects[20];
    VHashSet<int*> pointers;
    for (int& o : objects)
        ASSERT_TRUE(pointers.Add(&o));
    EXPECT_FALSE(pointers.Add(&objects[3]));
    EXPECT_TRUE(pointers.Contains(&objects[19]));
    ASSERT_TRUE(pointers.Remove(&objects[19]));
    EXPECT_FALSE(pointers.Contains(&objects[19]));
    EXPECT_EQ(pointers.Size(), 19u);

    VHashSet<uint64_t, uint32_t> wide;
    // Both keys have the same low 32 bits, so a key cut to 32 bits anywhere in the set would make
    // the second look like a duplicate.
    ASSERT_TRUE(wide.Add(0x100000001ull, 1));
    ASSERT_TRUE(wide.Add(0x1ull, 2));
    EXPECT_EQ(*wide.Find(uint64_t(0x100000001ull)), 1u);
    EXPECT_EQ(*wide.Find(uint64_t(1)), 2u);
}

// A set of counted objects in which every key holds a reference.
struct HeldTraits : VHashTraits<CountedProbe*>
{
    using KeyElementTraits = VCountedPtrTraits<CountedProbe>;
};

TEST_F(VHashSetTest, CountedKeysHoldAReferenceUntilRemovedOrCleared)
{
    VHashSet<CountedProbe*, void, HeldTraits> held;
    CountedProbe* probes[12];
    for (int i = 0; i < 12; ++i)
    {
        probes[i] = new CountedProbe(i);
        ASSERT_TRUE(held.Add(probes[i]));  // crosses a rebuild at the eighth
        // Released only after the set has its own reference; the other way round, the object would
        // be destroyed before it was added.
        probes[i]->Release();
    }
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(probes[0]->GetRefCount(), 1);
    // This drops the last reference, so probes[4] must not be dereferenced from here on.
    ASSERT_TRUE(held.Remove(probes[4]));
    EXPECT_EQ(destroyed, std::vector<int>{4});
    held.Clear();
    EXPECT_EQ(destroyed.size(), 12u);
}

TEST_F(VHashSetTest, AddressIdentityHashUsesTheLowBits)
{
    // The alignment makes the low address bits known: cells[0] and cells[64] have home 0 in a
    // table of 8, and cells[3] has home 3.
    alignas(64) static char cells[16 * 64];
    VHashSet<char*, int, VIdentityHashTraits<char*>> byAddress;
    ASSERT_TRUE(byAddress.Add(&cells[0], 0));
    ASSERT_TRUE(byAddress.Add(&cells[3], 3));
    ASSERT_TRUE(byAddress.Add(&cells[64], 64));  // same low three bits as cells[0]
    EXPECT_TRUE(byAddress.IsUsed(reinterpret_cast<uintptr_t>(&cells[3]) & 7));
    EXPECT_EQ(*byAddress.Find(&cells[64]), 64);
    EXPECT_EQ(*byAddress.Find(&cells[0]), 0);
}

// A key that is costly to compare keeps its hash in the entry.
struct NameKey
{
    char text[8];
};
struct NameKeyTraits
{
    static constexpr bool kStoresHash = true;
    // Only the first character counts, so names that share it meet in one chain on purpose. This
    // form and the one for plain text must agree, or a lookup by text would start at the wrong
    // home.
    static uint32_t Hash(const NameKey& k) { return uint32_t(k.text[0]); }
    static bool Equal(const NameKey& a, const NameKey& b) { return std::string(a.text) == b.text; }
    static uint32_t Hash(const char* text) { return uint32_t(text[0]); }
    static bool Equal(const NameKey& a, const char* text) { return std::string(a.text) == text; }
};

TEST_F(VHashSetTest, StoredHashesAndLookupFormsOfTheTraits)
{
    VHashSet<NameKey, int, NameKeyTraits> names;
    ASSERT_TRUE(names.Add(NameKey{"alpha"}, 1));
    // In ASCII 'a' is 97, home 1 of 8, and 'b' is 98, home 2. So apple pushes alpha to 2, and beta
    // then pushes it on to 3.
    ASSERT_TRUE(names.Add(NameKey{"apple"}, 2));  // same hash, same chain
    ASSERT_TRUE(names.Add(NameKey{"beta"}, 3));
    EXPECT_EQ(*names.Find("apple"), 2);
    EXPECT_EQ(*names.Find(NameKey{"alpha"}), 1);
    // The hash matches that of two stored names, so only the full comparison can tell that this
    // one is absent.
    EXPECT_EQ(names.Find("avocado"), nullptr);
    EXPECT_TRUE(names.Remove("alpha"));
    EXPECT_EQ(*names.Find("apple"), 2);
    for (const auto& entry : names)
        EXPECT_EQ(entry.hash, uint32_t(entry.key.text[0]));
}

std::vector<std::string> StringOrder(const VHashSet<VString, int>& set)
{
    std::vector<std::string> names;
    for (const auto& entry : set)
        names.push_back(entry.key.ToCStr());
    return names;
}

TEST_F(VHashSetTest, StringKeysHashFoldedAndKeepGoldenOrder)
{
    EXPECT_EQ(VStringHashTraits::Hash("ABC"), 0x0B874B05u);
    EXPECT_EQ(VStringHashTraits::Hash(VString("abc")), 0x0B874B05u);
    EXPECT_EQ(VStringHashTraits::Hash(""), 5381u);

    // "alpha"/"Alpha" and "delta"/"DELTA" share hashes and chains but are different keys.
    const char* names[] = {"Global", "alpha", "Alpha", "beta", "gamma", "delta", "DELTA", "epsilon",
                           "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu", "nu"};
    VHashSet<VString, int> set;
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(set.Add(VString(names[i]), i));
    EXPECT_EQ(set.TableSize(), 16u);
    EXPECT_EQ(StringOrder(set), (std::vector<std::string>{"delta", "alpha", "gamma", "Alpha", "eta", "iota", "epsilon",
                                                          "beta", "theta", "DELTA", "Global", "zeta"}));
    for (const char* name : {"alpha", "DELTA", "Global"})
        ASSERT_TRUE(set.Remove(name)) << name;
    EXPECT_EQ(StringOrder(set), (std::vector<std::string>{"Alpha", "gamma", "eta", "iota", "epsilon", "beta",
                                                          "theta", "delta", "zeta"}));
    for (int i = 12; i < 16; ++i)
        ASSERT_TRUE(set.Add(VString(names[i]), i));
    EXPECT_EQ(StringOrder(set), (std::vector<std::string>{"delta", "Alpha", "lambda", "gamma", "kappa", "eta", "iota",
                                                          "epsilon", "beta", "theta", "mu", "nu", "zeta"}));
    EXPECT_EQ(*set.Find("Alpha"), 2);
    // Hashes like "Alpha", which is still in the set, but the comparison is exact about case.
    EXPECT_EQ(set.Find("ALPHA"), nullptr);
    // Only the first five characters belong to the range, so this must find "delta" although the
    // text goes on.
    EXPECT_EQ(*set.Find(VStringRange("delta!", 5)), 5);
    EXPECT_EQ(set.Find(VStringRange("delt", 4)), nullptr);
}

TEST_F(VHashSetTest, NoCaseStringKeysMatchWhateverTheCase)
{
    VHashSet<VString, int, VStringNoCaseHashTraits> set;
    ASSERT_TRUE(set.Add(VString("Movie"), 1));
    // Equality ignores case here, just as the hash does, so this is a duplicate and the first
    // value stays.
    EXPECT_FALSE(set.Add(VString("MOVIE"), 2));
    ASSERT_TRUE(set.Add(VString("Sound"), 3));
    EXPECT_EQ(*set.Find("movie"), 1);
    EXPECT_EQ(*set.Find(VString("sOUND")), 3);
    EXPECT_EQ(*set.Find(VStringRange("MoViEs", 5)), 1);
    EXPECT_EQ(set.Find(VStringRange("Movi", 4)), nullptr);
    ASSERT_TRUE(set.Remove("SOUND"));
    EXPECT_EQ(set.Size(), 1u);
}

TEST_F(VHashSetTest, StringKeysAndValuesShareBlocksAndReleaseThem)
{
    VString shared("shared text");
    {
        VHashSet<VString, VString> map;
        for (int i = 0; i < 20; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof(name), "key%d", i);
            ASSERT_TRUE(map.Add(VString(name), shared));  // crosses two rebuilds
        }
        // One reference belongs to the variable and twenty to the values; the rebuilds must leave
        // none behind.
        EXPECT_EQ(shared.GetData()->GetRefCount(), 21);
        ASSERT_TRUE(map.Set(VString("key3"), VString("other")));
        EXPECT_EQ(shared.GetData()->GetRefCount(), 20);
        EXPECT_TRUE(*map.Find("key3") == "other");
    }
    EXPECT_EQ(shared.GetData()->GetRefCount(), 1);
}

struct NamesInHeap : VHeapObject
{
    VHashSet<VStringInOwnerHeap, int, VHashTraits<VStringInOwnerHeap>, VElementTraits<int>, VOwnerStorage<>> names;
};

TEST_F(VHashSetTest, OwnerHeapStringKeysCopyTheirTextIntoTheSetsHeap)
{
    VHeapDesc desc;
    VMemoryHeap* child = VMemory::GlobalHeap->CreateChildHeap("Names", desc);
    ASSERT_NE(child, nullptr);
    NamesInHeap* holder = new (child) NamesInHeap;
    ASSERT_NE(holder, nullptr);
    VString global("a name in the global heap");
    for (int i = 0; i < 10; ++i)
    {
        // Ten keys cross one rebuild, at the eighth, and the texts must still lie in the child
        // heap after it.
        VString key = global + std::to_string(i).c_str();
        ASSERT_TRUE(holder->names.Add(VStringInOwnerHeap(key), i));
    }
    for (const auto& entry : holder->names)
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(entry.key.GetData()), child) << entry.key.ToCStr();
    EXPECT_EQ(*holder->names.Find("a name in the global heap7"), 7);
    // The holder and its key texts lie in the child heap, so they have to go before the heap is
    // released.
    delete holder;
    child->Release();
}

struct MapInHeap : VHeapObject
{
    VHashSet<uint32_t, uint32_t, VHashTraits<uint32_t>, VElementTraits<uint32_t>, VOwnerStorage<323>> map;
};

TEST_F(VHashSetTest, OwnerStorageLandsInTheHeapOfTheContainer)
{
    VHeapDesc desc;
    VMemoryHeap* child = VMemory::GlobalHeap->CreateChildHeap("SetOwner", desc);
    ASSERT_NE(child, nullptr);
    MapInHeap* holder = new (child) MapInHeap;
    ASSERT_NE(holder, nullptr);
    // Measured with the holder in place and its map still empty, so the difference is the map's
    // own storage. Coming back to this figure shows that Clear gives up the table itself, whereas
    // Remove keeps it.
    size_t used = child->GetUsedSpace();
    for (uint32_t i = 0; i < 50; ++i)
        ASSERT_TRUE(holder->map.Add(i, i));
    EXPECT_GT(child->GetUsedSpace(), used);
    holder->map.Clear();
    EXPECT_EQ(child->GetUsedSpace(), used);
    delete holder;
    child->Release();
}
}
