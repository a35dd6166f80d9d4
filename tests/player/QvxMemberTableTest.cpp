/*
 * Checks that a member table sends a get or set for an id to that id's own row and to no other.
 * The table is a constexpr object built from rows of id, getter and setter, and part of the
 * checking is done by static_assert, so a mistake there stops the build. The row functions write
 * their id into the owner they are given, and the test reads that record back to see which row
 * ran.
 */
#include "player/QvxMemberTable.h"

#include <gtest/gtest.h>

#include "script/vm/VASRunContext.h"
#include "tests/support/KernelFixture.h"

namespace
{
// An owner that records which row ran.
struct Owner
{
    // -1 stands for no row having run.
    int lastGet = -1;
    int lastSet = -1;
    double stored = 0;
};
using Table = QvxMemberTable<Owner>;

bool GetX(Owner& o, VASRunContext&, VASVariant* out)
{
    o.lastGet = kQvxMemberX;
    out->SetNumber(o.stored);
    return true;
}
bool SetX(Owner& o, VASRunContext&, const VASVariant& value)
{
    o.lastSet = kQvxMemberX;
    o.stored = value.GetNumber();
    return true;
}
// A member the owner answers only sometimes: never, here.
bool RefuseZ(Owner& o, VASRunContext&, VASVariant*)
{
    o.lastGet = kQvxMemberZ;
    return false;
}
bool SetVersion(Owner& o, VASRunContext&, const VASVariant&)
{
    o.lastSet = kQvxMemberVersion;
    return true;
}

constexpr Table::Row kRows[] = {
    {kQvxMemberVersion, nullptr, SetVersion},
    {kQvxMemberX, GetX, SetX},
    {kQvxMemberZ, RefuseZ, nullptr},
};
static_assert(QvxMemberRowsDistinct(kRows), "distinct rows");
// The rows share an id though they fill different slots, a getter in one and a setter in the
// other; that still counts as a repeat.
constexpr Table::Row kTwice[] = {{kQvxMemberX, GetX, nullptr}, {kQvxMemberX, nullptr, SetX}};
static_assert(!QvxMemberRowsDistinct(kTwice), "a repeated id is caught");
constexpr Table kTable(kRows);
static_assert(kTable.Sets(kQvxMemberX) && kTable.Sets(kQvxMemberVersion) && !kTable.Sets(kQvxMemberZ),
              "the table is built at compile time");

class MemberTableTest : public KernelTest
{
};
} // namespace

TEST_F(MemberTableTest, EachIdReachesItsOwnRowAndOtherIdsReachNothing)
{
    Owner owner;
    VASRunContext ctx;
    VASVariant out;
    ASSERT_TRUE(kTable.Set(owner, ctx, kQvxMemberX, VASVariant(7.5)));
    EXPECT_EQ(owner.lastSet, int(kQvxMemberX));
    ASSERT_TRUE(kTable.Get(owner, ctx, kQvxMemberX, &out));
    EXPECT_EQ(owner.lastGet, int(kQvxMemberX));
    EXPECT_EQ(out.GetNumber(), 7.5);
    EXPECT_TRUE(kTable.Set(owner, ctx, kQvxMemberVersion, VASVariant(1.0)));
    EXPECT_EQ(owner.lastSet, int(kQvxMemberVersion)) << "the last id's row";

    // A getter that refuses passes the refusal on; a missing setter or row takes nothing.
    EXPECT_FALSE(kTable.Get(owner, ctx, kQvxMemberZ, &out));
    EXPECT_EQ(owner.lastGet, int(kQvxMemberZ));
    // Clears the record RefuseZ has just left, so the two -1 checks at the end cover each refused
    // call from here on.
    owner = Owner();
    EXPECT_FALSE(kTable.Set(owner, ctx, kQvxMemberZ, VASVariant(1.0)));
    EXPECT_FALSE(kTable.Get(owner, ctx, kQvxMemberVersion, &out));
    EXPECT_FALSE(kTable.Get(owner, ctx, kQvxMemberY, &out));
    EXPECT_FALSE(kTable.Sets(kQvxMemberY));
    // Ids past the table, as a negative property number becomes one.
    for (uint32_t past : {uint32_t(kQvxMemberCount), uint32_t(kQvxMemberNone), uint32_t(-1)})
    {
        EXPECT_FALSE(kTable.Get(owner, ctx, past, &out)) << past;
        EXPECT_FALSE(kTable.Set(owner, ctx, past, VASVariant(1.0))) << past;
        EXPECT_FALSE(kTable.Sets(past)) << past;
    }
    EXPECT_EQ(owner.lastGet, -1);
    EXPECT_EQ(owner.lastSet, -1);
}
