#include "script/vm/objects/VASObjectMembers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "script/vm/objects/VASScriptObject.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
// The object's table and the hash table it must behave like, side by side in the heap
// (both place their blocks in the heap that owns them).
struct Tables : VHeapObject
{
    VASObjectMembers members;
    VASMemberTable reference;
};

struct Seen
{
    VASAtomNode* name;
    double value;
    uint8_t attributes;
    bool operator==(const Seen& o) const { return name == o.name && value == o.value && attributes == o.attributes; }
};

std::vector<Seen> Enumerate(VASObjectMembers& members)
{
    std::vector<Seen> seen;
    members.ForEach([&](const VASAtom& name, VASVariant& value) {
        seen.push_back({name.GetNode(), value.GetNumber(), value.GetAttributes()});
    });
    return seen;
}

std::vector<Seen> Enumerate(const VASMemberTable& table)
{
    std::vector<Seen> seen;
    for (auto it = table.Begin(); !it.IsEnd(); it.Advance())
        seen.push_back({it.GetKey().GetNode(), it.GetValue().GetNumber(), it.GetValue().GetAttributes()});
    return seen;
}

class VASObjectMembersTest : public ScriptTest
{
protected:
    // Names in pairs that differ only in case, so that case-insensitive lookups meet
    // twins sharing one chain.
    std::vector<VASAtom> Names(uint32_t pairs)
    {
        std::vector<VASAtom> names;
        char text[16];
        for (uint32_t i = 0; i < pairs; ++i)
        {
            std::snprintf(text, sizeof text, "m%u", unsigned(i));
            names.push_back(Atom(text));
            std::snprintf(text, sizeof text, "M%u", unsigned(i));
            names.push_back(Atom(text));
        }
        return names;
    }
};

// Random adds, overwrites and removals over a pool of names: after every step the
// object's table enumerates the same members in the same order, with the same values and
// attributes, as the hash table, and every lookup (exact and through twins) finds the
// same member. Pools from a few names (the small table with collisions and removals of
// chain heads) to many (growth into the full table and removals there).
TEST_F(VASObjectMembersTest, EnumeratesAndFindsLikeTheHashTableThroughGrowthAndRemoval)
{
    struct Row
    {
        uint32_t pairs;
        uint32_t seed;
        int addPercent;
    };
    const Row rows[] = {{2, 1, 60}, {4, 2, 55}, {5, 3, 70}, {8, 4, 60}, {12, 5, 75}, {40, 6, 65}, {40, 7, 90}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "pairs " << row.pairs << " seed " << row.seed);
        std::vector<VASAtom> names = Names(row.pairs);
        Tables* tables = new (heap) Tables();
        ASSERT_NE(tables, nullptr);
        std::mt19937 rng(row.seed);
        double nextValue = 1;
        for (int step = 0; step < 400; ++step)
        {
            const VASAtom& name = names[rng() % names.size()];
            if (int(rng() % 100) < row.addPercent)
            {
                const uint8_t attributes = uint8_t(rng() % 8);
                VASVariant* mine = tables->members.FindOrAdd(name);
                VASVariant* theirs = tables->reference.FindOrAdd(name);
                ASSERT_NE(mine, nullptr);
                ASSERT_NE(theirs, nullptr);
                mine->SetNumber(nextValue);
                theirs->SetNumber(nextValue);
                mine->SetAttributes(attributes);
                theirs->SetAttributes(attributes);
                ++nextValue;
            }
            else
            {
                const bool caseSensitive = (rng() % 2) != 0;
                const VASNameKey key{name.GetNode(), caseSensitive};
                ASSERT_EQ(tables->members.Remove(key), tables->reference.Remove(key)) << "step " << step;
            }
            ASSERT_EQ(tables->members.Size(), tables->reference.Size()) << "step " << step;
            ASSERT_TRUE(Enumerate(tables->members) == Enumerate(tables->reference)) << "step " << step;
            for (const VASAtom& probe : names)
            {
                for (bool caseSensitive : {true, false})
                {
                    const VASNameKey key{probe.GetNode(), caseSensitive};
                    VASVariant* mine = tables->members.Find(key);
                    VASVariant* theirs = tables->reference.Find(key);
                    ASSERT_EQ(mine != nullptr, theirs != nullptr) << "step " << step << " " << probe.GetText();
                    if (mine)
                        ASSERT_EQ(mine->GetNumber(), theirs->GetNumber()) << "step " << step << " " << probe.GetText();
                }
            }
        }
        delete tables;
    }
}

// Removing a member and clearing the table release the values they held, also from the
// entries beside the object and from the full table.
TEST_F(VASObjectMembersTest, RemoveAndClearReleaseTheirValues)
{
    const uint32_t counts[] = {1, VASObjectMembers::kInline, VASObjectMembers::kSmallMax, 20};
    for (uint32_t count : counts)
    {
        SCOPED_TRACE(testing::Message() << count << " members");
        std::vector<VASAtom> names = Names(count);
        Tables* tables = new (heap) Tables();
        ASSERT_NE(tables, nullptr);
        VASScriptObject* held = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        ASSERT_NE(held, nullptr);
        for (uint32_t i = 0; i < count; ++i)
        {
            VASVariant* slot = tables->members.FindOrAdd(names[2 * i]);
            ASSERT_NE(slot, nullptr);
            slot->SetObject(held);
        }
        EXPECT_EQ(held->GetCount(), 1 + count);
        EXPECT_TRUE(tables->members.Remove({names[0].GetNode(), true}));
        EXPECT_EQ(held->GetCount(), count);
        EXPECT_FALSE(tables->members.Remove({names[0].GetNode(), true}));
        tables->members.Clear();
        EXPECT_EQ(tables->members.Size(), 0u);
        EXPECT_EQ(held->GetCount(), 1u);
        delete tables;
        held->ReleaseChecked();
    }
}
// A table marked remembered starts a new epoch at every change that may move or drop a
// slot (an added member, a removed one, a clear, the table's end), small and full alike,
// and only then: a value written into an existing member, a lookup, a removal of a name
// it lacks leave the epoch as it is. The mark goes with the epoch it started, and an
// unmarked table never starts one.
TEST_F(VASObjectMembersTest, ARememberedTableStartsAnEpochAtEachChangeOfKeys)
{
    enum Change
    {
        kAdd,
        kRemove,
        kClear,
        kEnd,
        kWriteValue,
        kFind,
        kRemoveAbsent,
        kAddPresentInOtherCase,
    };
    struct Row
    {
        const char* what;
        Change change;
        bool startsEpoch;
    };
    const Row rows[] = {
        {"an added member", kAdd, true},
        {"a removed member", kRemove, true},
        {"a clear", kClear, true},
        {"the table's end", kEnd, true},
        {"a value written into a member", kWriteValue, false},
        {"a lookup", kFind, false},
        {"a removal of a name the table lacks", kRemoveAbsent, false},
        {"an add of a name held in another case (a new key)", kAddPresentInOtherCase, true},
    };
    // Within the small table, and in the full one.
    for (uint32_t count : {3u, 12u})
    {
        for (const Row& row : rows)
        {
            for (bool marked : {true, false})
            {
                SCOPED_TRACE(testing::Message() << row.what << ", " << count << " members, marked " << marked);
                std::vector<VASAtom> names = Names(count + 1);
                Tables* tables = new (heap) Tables();
                ASSERT_NE(tables, nullptr);
                VASObjectMembers& members = tables->members;
                for (uint32_t i = 0; i < count; ++i)
                    ASSERT_NE(members.FindOrAdd(names[2 * i]), nullptr);
                if (marked)
                    members.MarkSlotsRemembered();
                const uint64_t before = VAS_RememberedSlotsEpoch();
                switch (row.change)
                {
                case kAdd: ASSERT_NE(members.FindOrAdd(names[2 * count]), nullptr); break;
                case kRemove: EXPECT_TRUE(members.Remove({names[0].GetNode(), true})); break;
                case kClear: members.Clear(); break;
                case kEnd:
                    delete tables;
                    tables = nullptr;
                    break;
                case kWriteValue: members.FindOrAdd(names[0])->SetNumber(5); break;
                case kFind: EXPECT_NE(members.Find({names[1].GetNode(), false}), nullptr); break;
                case kRemoveAbsent: EXPECT_FALSE(members.Remove({names[2 * count].GetNode(), true})); break;
                case kAddPresentInOtherCase: ASSERT_NE(members.FindOrAdd(names[1]), nullptr); break;
                }
                const uint64_t after = VAS_RememberedSlotsEpoch();
                EXPECT_EQ(after != before, marked && row.startsEpoch);
                if (tables)
                {
                    // The epoch started took the mark with it: the next change starts none.
                    ASSERT_NE(members.FindOrAdd(names[2 * count + 1]), nullptr);
                    EXPECT_EQ(VAS_RememberedSlotsEpoch(), after + (marked && !row.startsEpoch ? 1 : 0));
                    delete tables;
                }
            }
        }
    }
}
} // namespace
