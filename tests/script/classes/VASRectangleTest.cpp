/*
 * Runs flash.geom.Rectangle through short scripts and compares their text output, then drives the
 * same objects through the native calls. Each table row pairs a script with its expected text:
 * traced values come first, the value of the last expression comes last, joined by "|". Only x, y,
 * width and height are stored; edges, corners and size are worked out from them on reading and
 * turned back into them on writing. The later tests fetch the script's own object from level0 to
 * reach what a script cannot ask for, such as a read-only write.
 */
#include "script/vm/VASClassServices.h"
#include "tests/script/classes/GeomScriptFixture.h"

// Adds nothing of its own: RunRows, Run, ctx, level0 and the other helpers come from the base
// fixture, and the class gives the tests their suite name.
class VASRectangleTest : public GeomScriptTest
{
};

TEST_F(VASRectangleTest, ConstructionStoresFourValuesUnconverted)
{
    // The zero defaults hold only for a call with no arguments at all. With two arguments, width
    // and height stay undefined instead of becoming 0. A string argument keeps its type, and a
    // call without new also makes a rectangle.
    RunRows({
        {"r = new flash.geom.Rectangle(); trace(typeof r.x); r", "number|(x=0, y=0, width=0, height=0)"},
        {"r = new flash.geom.Rectangle(1, 2); r", "(x=1, y=2, width=undefined, height=undefined)"},
        {"r = new flash.geom.Rectangle('a', 2, 3, 4); typeof r.x", "string"},
        {"r = flash.geom.Rectangle(1, 2, 3, 4); r", "(x=1, y=2, width=3, height=4)"},
        {"(new flash.geom.Rectangle(1/3, 2, 3, 4)).toString()", "(x=0.333333, y=2, width=3, height=4)"},
    });
}

TEST_F(VASRectangleTest, ComputedEdgesAndCornersReadFromTheFourMembers)
{
    // For (1, 2, 10, 20) the right edge is 1 + 10 = 11 and the bottom edge 2 + 20 = 22, while size
    // hands back width and height as a point.
    RunRows({
        {"r = new flash.geom.Rectangle(1, 2, 10, 20); trace(r.left); trace(r.top); trace(r.right); r.bottom",
         "1|2|11|22"},
        {"r = new flash.geom.Rectangle(1, 2, 10, 20); trace(r.topLeft); trace(r.bottomRight); r.size",
         "(x=1, y=2)|(x=11, y=22)|(x=10, y=20)"},
        // Names are compared case-sensitively in every version.
        {"r = new flash.geom.Rectangle(1, 2, 10, 20); r.Left", "undefined"},
        // A new point on each read: changing it leaves the rectangle.
        {"r = new flash.geom.Rectangle(1, 2, 10, 20); p = r.topLeft; p.x = 50; trace(r.topLeft === r.topLeft); r.x",
         "false|1"},
        // The prototype's own names read plainly.
        {"flash.geom.Rectangle.prototype.right", "0"},
    });
}

TEST_F(VASRectangleTest, ComputedWritesKeepTheOppositeEdge)
{
    // Writing right or bottom changes only width or height. Writing left or top moves the origin
    // and adjusts the extent so that the far edge stays put: left = 5 on a width of 10 gives x =
    // 5, width = 5. In the third row top = -5 first makes the height 15, then bottom = 30 makes it
    // 30 - (-5) = 35.
    RunRows({
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); r.right = 20; r", "(x=0, y=0, width=20, height=10)"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); r.left = 5; r", "(x=5, y=0, width=5, height=10)"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); r.top = -5; r.bottom = 30; r", "(x=0, y=-5, width=10, height=35)"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); r.size = new flash.geom.Point(3, 4); r",
         "(x=0, y=0, width=3, height=4)"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); r.topLeft = {x: 2, y: 4}; r", "(x=2, y=4, width=8, height=6)"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); r.bottomRight = {x: 2, y: 4}; r", "(x=0, y=0, width=2, height=4)"},
        // A value that is no object stores the edges unchanged, as numbers.
        {"r = new flash.geom.Rectangle('1', 0, 10, 10); r.size = 5; typeof r.x", "number"},
        // The names never become own members.
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); r.right = 20; delete r.right", "false"},
    });
}

TEST_F(VASRectangleTest, ContainsTreatsRightAndBottomEdgesAsOutside)
{
    // Points on the left or top edge are inside, points on the right or bottom edge are not. A
    // contained rectangle may still share the far edges: x 1 plus width 9 ends at 10 and passes, x
    // 1 plus width 10 ends at 11 and fails. An argument lacking a needed member gives undefined,
    // not false.
    RunRows({
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); trace(r.contains(0, 0)); trace(r.contains(10, 5)); "
         "trace(r.contains(5, 10)); trace(r.contains(9.5, 9.5)); r.contains(-1, 5)",
         "true|false|false|true|false"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); r.contains(5)", "false"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); trace(r.containsPoint({x: 1, y: 1})); "
         "trace(r.containsPoint({x: 1})); trace(r.containsPoint(5)); r.containsPoint(new flash.geom.Point(10, 1))",
         "true|undefined|undefined|false"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); trace(r.containsRectangle({x: 1, y: 1, width: 9, height: 9})); "
         "trace(r.containsRectangle(new flash.geom.Rectangle(1, 1, 10, 1))); r.containsRectangle({x: 1, y: 1})",
         "true|false|undefined"},
    });
    // contains decides on its argument count before it looks at `this`.
    EXPECT_EQ(Run("o = {f: flash.geom.Rectangle.prototype.contains}; o.f(5)"), "false");
    // Has to be checked before the next call, so that the one error counted below belongs to the
    // two-argument call.
    EXPECT_TRUE(ScriptErrors().empty());
    // With both arguments present the method goes on to check `this`, finds a plain object,
    // reports the error and answers undefined.
    EXPECT_EQ(Run("o = {f: flash.geom.Rectangle.prototype.contains}; o.f(5, 5)"), "undefined");
    ASSERT_EQ(ScriptErrors().size(), 1u);
    EXPECT_EQ(ScriptErrors()[0], "Error: Null or invalid 'this' is used for a method of Rectangle class.\n");
}

TEST_F(VASRectangleTest, TouchingRectanglesDoNotIntersect)
{
    // The overlap takes the larger left and top and the smaller right and bottom. In the second
    // row that is left 5, top 0, right 10 and bottom 5, hence width 5 and height 5. Without an
    // overlap the result is all zeros, not a zero-width strip at the shared edge. An x that is no
    // number counts as no intersection.
    RunRows({
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); s = new flash.geom.Rectangle(10, 0, 5, 5); "
         "trace(r.intersects(s)); r.intersection(s)",
         "false|(x=0, y=0, width=0, height=0)"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); s = {x: 5, y: -5, width: 10, height: 10}; "
         "trace(r.intersects(s)); r.intersection(s)",
         "true|(x=5, y=0, width=5, height=5)"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); trace(r.intersects()); r.intersection(new flash.geom.Rectangle(20, 20, 1, 1))",
         "false|(x=0, y=0, width=0, height=0)"},
        {"r = new flash.geom.Rectangle(0, 0, 10, 10); r.intersects({x: 'a', y: 0, width: 5, height: 5})", "false"},
    });
}

TEST_F(VASRectangleTest, UnionTakesTheOuterEdgesAndNaNFromTheArgument)
{
    // In the first row the right edge is the larger of 10 and 5 + 10, so the width is 15. A
    // missing argument and one that is no object both turn all four results into NaN. In the last
    // row the bad x spoils the left edge and the width, while the height is still 1 + 20 - 0 = 21.
    RunRows({
        {"(new flash.geom.Rectangle(0, 0, 10, 10)).union(new flash.geom.Rectangle(5, 5, 10, 10))",
         "(x=0, y=0, width=15, height=15)"},
        {"(new flash.geom.Rectangle(0, 0, 10, 10)).union()", "(x=NaN, y=NaN, width=NaN, height=NaN)"},
        {"(new flash.geom.Rectangle(0, 0, 10, 10)).union(5)", "(x=NaN, y=NaN, width=NaN, height=NaN)"},
        // A NaN comparison keeps this rectangle's left and top, the argument's right and
        // bottom; a NaN x or y of the argument then makes left or top NaN.
        {"(new flash.geom.Rectangle(0, 0, 10, 10)).union({x: 5, y: 1, width: 'a', height: 20})",
         "(x=0, y=0, width=NaN, height=21)"},
        {"(new flash.geom.Rectangle(0, 0, 10, 10)).union({x: 'a', y: 1, width: 5, height: 20})",
         "(x=NaN, y=0, width=NaN, height=21)"},
    });
}

TEST_F(VASRectangleTest, EmptinessEqualityAndInPlaceChanges)
{
    // A zero, negative or non-numeric width makes a rectangle empty, but a non-numeric x does not.
    // equals wants a real Rectangle, so a plain object with the same numbers fails. inflate(1, 2)
    // moves the origin out by 1 and 2 and adds twice that to the extent: width 3 + 2 = 5, height 4
    // + 4 = 8. inflatePoint tells no argument (no change) from a bad one (all NaN). offset leaves
    // the string width alone, and clone keeps the string type of x.
    RunRows({
        {"trace((new flash.geom.Rectangle(0, 0, 0, 5)).isEmpty()); trace((new flash.geom.Rectangle(0, 0, 5, -1)).isEmpty()); "
         "trace((new flash.geom.Rectangle(0, 0, 'abc', 5)).isEmpty()); (new flash.geom.Rectangle('q', 0, 1, 1)).isEmpty()",
         "true|true|true|false"},
        {"r = new flash.geom.Rectangle(1, 2, 3, 4); trace(r.equals(new flash.geom.Rectangle(1, 2, 3, 4))); "
         "trace(r.equals({x: 1, y: 2, width: 3, height: 4})); r.equals(new flash.geom.Rectangle(1, 2, 3, 5))",
         "true|false|false"},
        {"r = new flash.geom.Rectangle(1, 2, 3, 4); r.inflate(1, 2); r", "(x=0, y=0, width=5, height=8)"},
        {"r = new flash.geom.Rectangle(1, 2, 3, 4); r.inflatePoint({x: 1, y: 2}); r", "(x=0, y=0, width=5, height=8)"},
        {"r = new flash.geom.Rectangle(1, 2, 3, 4); r.inflatePoint(7); r", "(x=NaN, y=NaN, width=NaN, height=NaN)"},
        {"r = new flash.geom.Rectangle(1, 2, 3, 4); r.inflatePoint(); r", "(x=1, y=2, width=3, height=4)"},
        {"r = new flash.geom.Rectangle(1, 2, 'w', 4); r.offset(10, 20); r", "(x=11, y=22, width=w, height=4)"},
        {"r = new flash.geom.Rectangle(1, 2, 3, 4); r.offsetPoint(new flash.geom.Point(1, 1)); r",
         "(x=2, y=3, width=3, height=4)"},
        {"r = new flash.geom.Rectangle(1, 2, 3, 4); r.offsetPoint({x: 1}); r", "(x=NaN, y=NaN, width=3, height=4)"},
        {"r = new flash.geom.Rectangle(1, 2, 3, 4); r.setEmpty(); trace(typeof r.width); r",
         "number|(x=0, y=0, width=0, height=0)"},
        {"r = new flash.geom.Rectangle('a', 2, 3, 4); c = r.clone(); trace(c === r); trace(typeof c.x); c",
         "false|string|(x=a, y=2, width=3, height=4)"},
    });
}

TEST_F(VASRectangleTest, PrototypeTakesEdgeWritesOnItsOwnMembersAndRefusesReadOnlyRequests)
{
    // The prototype acts as a rectangle over its own members: with x = 1, writing right = 10
    // stores width 10 - 1 = 9.
    RunRows({
        {"pr = flash.geom.Rectangle.prototype; pr.x = 1; pr.width = 4; pr.right = 10; pr.width", "9"},
    });
    VASVariant r;
    Run("r = new flash.geom.Rectangle(0, 0, 10, 10)");
    // Fetches the object the script made, so that the native writes below act on the same
    // rectangle.
    level0->GetMemberRaw(ctx.GetLookup(), Atom("r"), &r);
    VASScriptable* face = r.ToScriptable(ctx);
    ASSERT_NE(face, nullptr);
    // The read-only attribute is refused for a computed name and for a new ordinary name alike,
    // and the return value reports it.
    EXPECT_FALSE(face->SetMember(ctx, Atom("right"), Num(50), kVASAttrReadOnly));
    EXPECT_FALSE(face->SetMember(ctx, Atom("other"), Num(50), kVASAttrReadOnly));
    // Had the write to right gone through, width would now read 50.
    EXPECT_EQ(Text(Member(r, "width")), "10");
    EXPECT_EQ(Text(Member(r, "other")), "undefined");
}

TEST_F(VASRectangleTest, TheRectangleServicesMakeReadAndWriteRectangles)
{
    VASScriptObject* made = VAS_NewRectangle(ctx);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetObjectType(), kVASObjectRectangle);
    // The native calls take edges in the order left, top, right, bottom, not x, y, width, height:
    // 11 - 1 gives width 10 and 22 - 2 gives height 20.
    const double edges[4] = {1, 2, 11, 22};
    VAS_SetRect(made, ctx, edges);
    EXPECT_EQ(Call(Obj(made), "toString").ToAtom(ctx).GetText(), std::string("(x=1, y=2, width=10, height=20)"));
    double out[4] = {};
    // Reading back must give the edges again, so out[2] is 11 and not the stored width of 10.
    ASSERT_TRUE(VAS_GetRect(made, ctx, out));
    EXPECT_EQ(out[2], 11.0);
    EXPECT_EQ(out[3], 22.0);
    made->ReleaseChecked();
    VASScriptObject* plain = VASScriptObject::Create(ctx);
    // An ordinary object is no rectangle, and callers learn that from the return value, so they
    // have to test it before using the output array.
    EXPECT_FALSE(VAS_GetRect(plain, ctx, out));
    plain->ReleaseChecked();
}

TEST_F(VASRectangleTest, MembersAndComputedNamesEnumerate)
{
    Run("r = new flash.geom.Rectangle()");
    VASVariant r;
    level0->GetMemberRaw(ctx.GetLookup(), Atom("r"), &r);
    // The expected names are in alphabetical order and mix the four stored members, the computed
    // names and the methods. A member added to the class has to be put in its place here.
    EXPECT_EQ(EnumeratedNames(ctx, r.ToScriptable(ctx)),
              "bottom,bottomRight,clone,contains,containsPoint,containsRectangle,equals,height,inflate,inflatePoint,"
              "intersection,intersects,isEmpty,left,offset,offsetPoint,right,setEmpty,size,toString,top,topLeft,"
              "union,width,x,y");
}
