/*
 * Runs short scripts against flash.geom.Point and compares the text they produce. Most tests hand
 * RunRows pairs of script and expected text, where the output of each trace call comes first and
 * the value of the last expression ends it, joined by bars. Tests that need the error log or
 * computed numbers call Run and read ScriptErrors themselves. The last test also looks at the
 * prototype's slots directly, because their attributes are not fully visible from a script.
 */
#include <cmath>

#include "tests/script/classes/GeomScriptFixture.h"

namespace
{
// The text the machine traces for a double.
std::string Traced(double value)
{
    // Expected values with long fractions go through the machine's own formatter, so they match
    // digit for digit.
    char buffer[32];
    return VAS_NumberToString(value, buffer, sizeof buffer, 10);
}
}  // namespace

class VASPointTest : public GeomScriptTest
{
};

TEST_F(VASPointTest, ConstructionKeepsArgumentsUnconvertedAndCallsWithoutNewMakeAPoint)
{
    // With no arguments both coordinates are 0, but with one argument y stays undefined instead of
    // becoming 0. Strings are stored as strings.
    RunRows({
        {"p = new flash.geom.Point(); trace(p.x); trace(typeof p.x); p.y", "0|number|0"},
        {"p = new flash.geom.Point(3); trace(p.x); p.y", "3|undefined"},
        {"p = new flash.geom.Point('a', 'b'); trace(typeof p.x); p.y", "string|b"},
        {"P = flash.geom.Point; p = P(1, 2); trace(p.toString()); p.length", "(x=1, y=2)|" + Traced(std::sqrt(5.0))},
    });
}

TEST_F(VASPointTest, TheDeclaredClassIsBuiltWhenAScriptFirstReadsIt)
{
    // The rows reach the class in three ways: by naming it, through a static method and through
    // its prototype.
    RunRows({
        {"typeof flash.geom.Point", "function"},
        {"flash.geom.Point.distance(new flash.geom.Point(0, 0), new flash.geom.Point(3, 4))", "5"},
        {"typeof flash.geom.Point.prototype.add", "function"},
    });
}

TEST_F(VASPointTest, LengthIsComputedFromTheCoordinatesAndIgnoresAnOwnLength)
{
    // Assigning 100 to length does not stick: with x 6 and y 8 the result is the root of 36 + 64,
    // which is 10. The name is case-sensitive, and string coordinates are converted only for the
    // calculation, so 'x' gives NaN.
    RunRows({
        {"p = new flash.geom.Point(3, 4); p.length", "5"},
        {"p = new flash.geom.Point(3, 4); p.length = 100; p.x = 6; p.y = 8; p.length", "10"},
        {"p = new flash.geom.Point(3, 4); p.Length", "undefined"},
        {"flash.geom.Point.prototype.length", "0"},
        {"p = new flash.geom.Point('3', 'x'); p.length", "NaN"},
    });
}

TEST_F(VASPointTest, AddSubtractAndEqualsTakeAnyObjectButEqualsOnlyAPoint)
{
    // add and subtract read x and y from any object, so 1 - 10 and 2 - 20 give -9 and -18; a
    // missing or primitive argument gives NaN for both. equals refuses a plain object even with
    // equal coordinates, and a point with a NaN coordinate does not equal itself.
    RunRows({
        {"p = new flash.geom.Point(1, 2); p.add(new flash.geom.Point(10, 20))", "(x=11, y=22)"},
        {"p = new flash.geom.Point(1, 2); p.subtract({x: 10, y: 20})", "(x=-9, y=-18)"},
        {"p = new flash.geom.Point(1, 2); p.add({x: 1, y: 2})", "(x=2, y=4)"},
        {"p = new flash.geom.Point(1, 2); p.add()", "(x=NaN, y=NaN)"},
        {"p = new flash.geom.Point(1, 2); p.add(5)", "(x=NaN, y=NaN)"},
        {"p = new flash.geom.Point(1, 2); p.subtract('a')", "(x=NaN, y=NaN)"},
        {"p = new flash.geom.Point(1, 2); p.equals({x: 1, y: 2})", "false"},
        {"p = new flash.geom.Point(1, 2); p.equals(new flash.geom.Point(1, 2))", "true"},
        {"p = new flash.geom.Point(1, 2); p.equals(new flash.geom.Point(1, 3))", "false"},
        {"p = new flash.geom.Point(0/0, 2); p.equals(p)", "false"},
        {"p = new flash.geom.Point(1, 2); p.equals()", "false"},
    });
}

TEST_F(VASPointTest, CloneCopiesValuesUnconvertedAndIsANewObject)
{
    // Changing the clone's x to 5 leaves the source at 'a', so the two share no storage.
    RunRows({
        {"p = new flash.geom.Point('a', 2); c = p.clone(); trace(typeof c.x); trace(c === p); c.x = 5; p.x", "string|false|a"},
    });
}

TEST_F(VASPointTest, NormalizeAndOffsetChangeThePointInPlace)
{
    // normalize scales to the given length: (3, 4) has length 5, so 10 doubles it to (6, 8). A
    // zero-length point has no direction and becomes NaN, as does any coordinate computed from a
    // missing argument.
    RunRows({
        {"p = new flash.geom.Point(3, 4); trace(p.normalize(10)); p", "undefined|(x=6, y=8)"},
        {"p = new flash.geom.Point(0, 0); p.normalize(1); p", "(x=NaN, y=NaN)"},
        {"p = new flash.geom.Point(3, 4); p.normalize(); p", "(x=NaN, y=NaN)"},
        {"p = new flash.geom.Point(3, 4); p.offset(1, -1); p", "(x=4, y=3)"},
        {"p = new flash.geom.Point(3, 4); p.offset(1); p", "(x=4, y=NaN)"},
    });
}

TEST_F(VASPointTest, ToStringPrintsSixSignificantDigitsAndValuesAsTheyAre)
{
    // One third is cut to six digits, but the whole number 1234567 keeps all seven. Joining a
    // point to a string gives the same form as toString.
    RunRows({
        {"(new flash.geom.Point(1.5, 2)).toString()", "(x=1.5, y=2)"},
        {"(new flash.geom.Point(1/3, 1234567)).toString()", "(x=0.333333, y=1234567)"},
        {"(new flash.geom.Point('a')).toString()", "(x=a, y=undefined)"},
        {"'' + new flash.geom.Point(1, -2)", "(x=1, y=-2)"},
    });
}

TEST_F(VASPointTest, StaticInterpolateDistanceAndPolarFollowTheirArgumentRules)
{
    // The interpolation factor is the weight of the first point: 1 gives a, 0 gives b, and 0.5
    // between (0, 0) and (10, 20) gives (5, 10). distance needs a Point in at least one of its two
    // places; two plain objects give undefined, while one Point with nothing beside it gives NaN.
    RunRows({
        {"a = new flash.geom.Point(0, 0); b = new flash.geom.Point(10, 20); flash.geom.Point.interpolate(a, b, 0.5)",
         "(x=5, y=10)"},
        {"a = new flash.geom.Point(1, 2); b = new flash.geom.Point(10, 20); flash.geom.Point.interpolate(a, b, 1)",
         "(x=1, y=2)"},
        {"a = new flash.geom.Point(1, 2); b = {x: 10, y: 20}; flash.geom.Point.interpolate(a, b, 0)", "(x=10, y=20)"},
        {"a = new flash.geom.Point(1, 2); flash.geom.Point.interpolate(a, a)", "(x=NaN, y=NaN)"},
        {"flash.geom.Point.distance(new flash.geom.Point(1, 1))", "NaN"},
        {"flash.geom.Point.distance({x: 0, y: 0}, {x: 3, y: 4})", "undefined"},
        {"flash.geom.Point.distance({x: 0, y: 0}, new flash.geom.Point(3, 4))", "5"},
        {"flash.geom.Point.distance(new flash.geom.Point('1', 1), {x: '4', y: 5})", "5"},
        {"flash.geom.Point.polar(2, 0)", "(x=2, y=0)"},
        {"flash.geom.Point.polar(2)", "(x=NaN, y=NaN)"},
    });
    // x and y are traced one by one because the point's own text keeps only six digits. The
    // expected values show that polar takes the length first and then the angle in radians.
    EXPECT_EQ(Run("p = flash.geom.Point.polar(2, 1); trace(p.x); p.y"),
              Traced(2 * std::cos(1.0)) + "|" + Traced(2 * std::sin(1.0)));
}

TEST_F(VASPointTest, MethodsNeedAPointAsThisAndLogTheClassName)
{
    // Having x and y is not enough: the borrowed method wants a real Point as `this`.
    EXPECT_EQ(Run("o = {x: 1, y: 2, f: flash.geom.Point.prototype.toString}; o.f()"), "undefined");
    ASSERT_EQ(ScriptErrors().size(), 1u);
    EXPECT_EQ(ScriptErrors()[0], "Error: Null or invalid 'this' is used for a method of Point class.\n");
    // add decides on its argument before it looks at `this`.
    EXPECT_EQ(Run("o = {x: 1, y: 2, f: flash.geom.Point.prototype.add}; o.f(5)"), "(x=NaN, y=NaN)");
    // The list covers only the latest Run, so the error from the first script is no longer in it.
    EXPECT_TRUE(ScriptErrors().empty());
    // An object argument passes the first check, so now the wrong `this` is noticed, logged and
    // answered with undefined.
    EXPECT_EQ(Run("o = {x: 1, y: 2, f: flash.geom.Point.prototype.add}; o.f({x: 1, y: 1})"), "undefined");
    EXPECT_EQ(ScriptErrors().size(), 1u);
}

TEST_F(VASPointTest, PrototypeMembersEnumerateAndAreProtected)
{
    // Neither delete succeeds, and assigning 5 to add is ignored, so it is still a function.
    RunRows({
        {"pr = flash.geom.Point.prototype; trace(delete pr.add); trace(delete pr.length); pr.add = 5; typeof pr.add",
         "false|false|function"},
    });
    VASVariant prototype = Member(Member(Member(Global("flash"), "geom"), "Point"), "prototype");
    VASScriptObject* object = prototype.ToObject(ctx);
    ASSERT_NE(object, nullptr);
    for (const char* name : {"add", "clone", "equals", "normalize", "offset", "subtract", "toString"})
    {
        VASVariant* slot = object->FindOwnSlot(ctx.GetLookup(), Atom(name));
        ASSERT_NE(slot, nullptr) << name;
        // The exact match also shows that DontEnum is absent, which is what lets the methods
        // enumerate.
        EXPECT_EQ(slot->GetAttributes(), kVASAttrDontDelete | kVASAttrReadOnly) << name;
    }
    VASVariant* length = object->FindOwnSlot(ctx.GetLookup(), Atom("length"));
    ASSERT_NE(length, nullptr);
    // Unlike the methods, length is not marked read-only.
    EXPECT_EQ(length->GetAttributes(), kVASAttrDontDelete);
}
