/*
 * Checks the script class flash.geom.Matrix by running short scripts and comparing the text they
 * trace, then reads matrices from C++ through VAS_GetMatrix. Members keep whatever the constructor
 * was given, strings included, until a method writes the coefficients back as single-precision
 * floats. Expected values are therefore computed in float arithmetic and printed by the machine's
 * own number formatter, so that the texts can be compared exactly.
 */
#include <cmath>

#include "kernel/math/VMatrix2D.h"
#include "script/vm/VASClassServices.h"
#include "tests/script/classes/GeomScriptFixture.h"

namespace
{
const double kPi = 3.141592653589793;

// The text the machine traces for a float coefficient widened to a number.
std::string F(float value)
{
    // The result is copied into the returned string before this local buffer goes out of scope.
    char buffer[32];
    return VAS_NumberToString(double(value), buffer, sizeof buffer, 10);
}

// The six coefficients traced as "a|b|c|d|tx|ty".
const char kTraceSix[] = "; trace(m.a); trace(m.b); trace(m.c); trace(m.d); trace(m.tx); trace(m.ty)";

std::string Six(float a, float b, float c, float d, float tx, float ty)
{
    return F(a) + "|" + F(b) + "|" + F(c) + "|" + F(d) + "|" + F(tx) + "|" + F(ty);
}
}  // namespace

class VASMatrixTest : public GeomScriptTest
{
protected:
    // The appended text starts with a semicolon, so the script passed in must end without one.
    std::string RunSix(const std::string& script) { return Run(script + kTraceSix); }
};

TEST_F(VASMatrixTest, ConstructionStoresTheGivenArgumentsOverTheIdentity)
{
    // Missing arguments come from the identity and a seventh is ignored: m.a + m.ty is 1 + 6 = 7.
    // Arguments are stored unconverted, so 'x' stays a string, and a call without new builds a
    // matrix as well.
    RunRows({
        {"m = new flash.geom.Matrix(); m", "(a=1, b=0, c=0, d=1, tx=0, ty=0)"},
        {"m = new flash.geom.Matrix(2); m", "(a=2, b=0, c=0, d=1, tx=0, ty=0)"},
        {"m = new flash.geom.Matrix(1, 2, 3, 4, 5, 6, 7); trace(m.a + m.ty); m", "7|(a=1, b=2, c=3, d=4, tx=5, ty=6)"},
        {"m = new flash.geom.Matrix('x'); typeof m.a", "string"},
        {"m = flash.geom.Matrix(3, 0, 0, 3); m", "(a=3, b=0, c=0, d=3, tx=0, ty=0)"},
    });
}

TEST_F(VASMatrixTest, MethodsWriteAllSixBackInSinglePrecision)
{
    // Moving by zero changes no position, but the write-back still narrows 0.1 to the nearest
    // float, which prints differently from 0.1.
    EXPECT_EQ(Run("m = new flash.geom.Matrix(0.1); m.translate(0, 0); m.a"), F(0.1f));
    EXPECT_EQ(Run("m = new flash.geom.Matrix('x', 0.3); m.identity(); trace(m.a); m.b"), "1|0");
    // The string becomes NaN when the coefficients are read for the calculation; identity in the
    // row above does not need the old values and so clears it.
    EXPECT_EQ(Run("m = new flash.geom.Matrix('x', 0.3); m.translate(1, 1); trace(m.a); m.b"), "NaN|" + F(0.3f));
    // The x factor multiplies a, c and tx and the y factor b, d and ty: 1, 3, 5 times 2 give 2, 6,
    // 10, and 2, 4, 6 times 3 give 6, 12, 18.
    EXPECT_EQ(RunSix("m = new flash.geom.Matrix(1, 2, 3, 4, 5, 6); m.scale(2, 3)"), Six(2, 6, 6, 12, 10, 18));
    EXPECT_EQ(RunSix("m = new flash.geom.Matrix(1, 2, 3, 4, 5, 6); m.translate(0.1, -6)"),
              Six(1, 2, 3, 4, 5.0f + 0.1f, 0));
}

TEST_F(VASMatrixTest, TooFewArgumentsChangeNothing)
{
    // The string 'x' serves as a probe, since a write-back would turn it into a number. The second
    // row shows that concat ignores a plain object even if it has all six members.
    RunRows({
        {"m = new flash.geom.Matrix('x'); m.scale(2); m.translate(5); m.rotate(); m.createBox(2); "
         "m.createGradientBox(2); m.concat(); typeof m.a",
         "string"},
        {"m = new flash.geom.Matrix(2, 0, 0, 2, 0, 0); m.concat({a: 1, b: 0, c: 0, d: 1, tx: 9, ty: 9}); m.concat(5); m",
         "(a=2, b=0, c=0, d=2, tx=0, ty=0)"},
    });
}

TEST_F(VASMatrixTest, InvertUsesTheInverseOrMovesBackASingularMatrix)
{
    // A singular matrix becomes the identity with its translation negated. In the regular case the
    // scales become 1/2 and 1/4, and the translation -10/2 = -5 and -20/4 = -5.
    RunRows({
        {"m = new flash.geom.Matrix(0, 0, 0, 0, 5, 7); m.invert(); m", "(a=1, b=0, c=0, d=1, tx=-5, ty=-7)"},
        {"m = new flash.geom.Matrix(2, 0, 0, 4, 10, 20); m.invert(); m", "(a=0.5, b=0, c=0, d=0.25, tx=-5, ty=-5)"},
    });
}

TEST_F(VASMatrixTest, ConcatAppliesThisFirstThenTheArgument)
{
    // The same scale and translation are joined in both orders. Scaling first leaves the move at
    // 10; moving first has it scaled to 10 * 2 = 20.
    RunRows({
        {"m = new flash.geom.Matrix(2, 0, 0, 2, 0, 0); m.concat(new flash.geom.Matrix(1, 0, 0, 1, 10, 0)); m",
         "(a=2, b=0, c=0, d=2, tx=10, ty=0)"},
        {"m = new flash.geom.Matrix(1, 0, 0, 1, 10, 0); m.concat(new flash.geom.Matrix(2, 0, 0, 2, 0, 0)); m",
         "(a=2, b=0, c=0, d=2, tx=20, ty=0)"},
    });
}

TEST_F(VASMatrixTest, BoxesAndRotationComputeWithFloatAngles)
{
    // createGradientBox maps the 1638.4-pixel gradient square onto the box.
    const float w = 1638.4f;
    // The factor 0.0006103515625 is 1 / 1638.4, and the translation is half the box because the
    // gradient square is centred on the origin. Starting from fives shows that old values are
    // replaced.
    EXPECT_EQ(RunSix("m = new flash.geom.Matrix(5, 5, 5, 5, 5, 5); m.createGradientBox(1638.4, 1638.4)"),
              Six(w * 0.0006103515625f, 0, 0, w * 0.0006103515625f, w * 0.5f, w * 0.5f));
    EXPECT_EQ(Run("m = new flash.geom.Matrix(); m.createGradientBox(1638.4, 1638.4); m.tx"), F(819.2f));
    // The offset is added to half the size: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
    EXPECT_EQ(RunSix("m = new flash.geom.Matrix(5, 5, 5, 5, 5, 5); m.createGradientBox(100, 50, 0, 10, 20)"),
              Six(100.0f * 0.0006103515625f, 0, 0, 50.0f * 0.0006103515625f, 60, 45));
    EXPECT_EQ(Run("m = new flash.geom.Matrix(7, 7, 7, 7, 7, 7); m.createBox(2, 3); m"),
              "(a=2, b=0, c=0, d=3, tx=0, ty=0)");

    // The angle is narrowed to float before the cosine and sine are taken, and each result is
    // narrowed again. Keeping the angle in double could change a last digit, and the text
    // comparison would fail.
    const float q = float(kPi / 3);
    const float c = float(std::cos(double(q)));
    const float s = float(std::sin(double(q)));
    // Note which factor goes where: b carries the y scale, 3 * sin, and c the negated x scale, -2
    // * sin.
    EXPECT_EQ(RunSix("m = new flash.geom.Matrix(); m.createBox(2, 3, 3.141592653589793 / 3, 10, 20)"),
              Six(2.0f * c, 3.0f * s, -2.0f * s, 3.0f * c, 10, 20));
    // Rotating the identity gives the rotation itself.
    EXPECT_EQ(RunSix("m = new flash.geom.Matrix(); m.rotate(3.141592653589793 / 3)"), Six(c, s, -s, c, 0, 0));
    // A rotation applies after the matrix: the translation turns too.
    EXPECT_EQ(RunSix("m = new flash.geom.Matrix(1, 0, 0, 1, 10, 0); m.rotate(3.141592653589793 / 3)"),
              Six(c, s, -s, c, c * 10.0f, s * 10.0f));
}

TEST_F(VASMatrixTest, TransformPointNeedsAPointAndConvertsItsValues)
{
    // For the point (1, '2') the string counts as 2: x is 2 * 1 + 1 * 2 + 10 = 14 and y is 3 * 2 +
    // 20 = 26. The delta form leaves out the translation and gives 4 and 6.
    RunRows({
        {"m = new flash.geom.Matrix(); m.transformPoint({x: 1, y: 1})", "undefined"},
        {"m = new flash.geom.Matrix(); m.transformPoint(new flash.geom.Point(1, 1))", "(x=1, y=1)"},
        {"m = new flash.geom.Matrix(2, 0, 1, 3, 10, 20); m.transformPoint(new flash.geom.Point(1, '2'))",
         "(x=14, y=26)"},
        {"m = new flash.geom.Matrix(2, 0, 1, 3, 10, 20); m.deltaTransformPoint(new flash.geom.Point(1, 2))",
         "(x=4, y=6)"},
        {"m = new flash.geom.Matrix(); m.deltaTransformPoint(new flash.geom.Point('a', 1))", "(x=NaN, y=NaN)"},
    });
}

TEST_F(VASMatrixTest, ToStringReadsMembersUnroundedWithIdentityForMissingOnes)
{
    // Deleted members print as the identity's 1 and 0, and strings print as they are. A clone is
    // independent of its source, but it converts its values, so 'x' becomes NaN in the copy.
    RunRows({
        {"m = new flash.geom.Matrix(0.1, 1/3); delete m.a; delete m.ty; m.toString()",
         "(a=1, b=0.333333, c=0, d=1, tx=0, ty=0)"},
        {"m = new flash.geom.Matrix(0.1, 'q'); m.valueOf()", "(a=0.1, b=q, c=0, d=1, tx=0, ty=0)"},
        {"m = new flash.geom.Matrix(2); c = m.clone(); trace(c === m); c.a = 5; m", "false|(a=2, b=0, c=0, d=1, tx=0, ty=0)"},
        {"m = new flash.geom.Matrix('x'); m.clone().a", "NaN"},
    });
}

TEST_F(VASMatrixTest, MethodsNeedAMatrixAsThis)
{
    // The borrowed method would have created b with the value 0 had it run on the plain object.
    EXPECT_EQ(Run("o = {a: 1, f: flash.geom.Matrix.prototype.identity}; o.f(); o.b"), "undefined");
    ASSERT_EQ(ScriptErrors().size(), 1u);
    EXPECT_EQ(ScriptErrors()[0], "Error: Null or invalid 'this' is used for a method of Matrix class.\n");
}

TEST_F(VASMatrixTest, TheMatrixServiceReadsOnlyMatricesRoundedToFloat)
{
    Run("m = new flash.geom.Matrix(0.1, 2, 3, 4, 5.5); delete m.d; o = {a: 2}");
    VMatrix2D out;
    // This marker value shows that the successful call below really writes sx.
    out.sx = 99;
    VASVariant m, o;
    level0->GetMemberRaw(ctx.GetLookup(), Atom("m"), &m);
    level0->GetMemberRaw(ctx.GetLookup(), Atom("o"), &o);
    // A member named a is not enough; the object has to be a Matrix.
    EXPECT_FALSE(VAS_GetMatrix(o.ToObject(ctx), ctx, &out));
    ASSERT_TRUE(VAS_GetMatrix(m.ToObject(ctx), ctx, &out));
    EXPECT_EQ(out.sx, 0.1f);
    // The names cross over here: script b is shy and script c is shx.
    EXPECT_EQ(out.shy, 2.0f);
    EXPECT_EQ(out.shx, 3.0f);
    EXPECT_EQ(out.sy, 1.0f);  // missing: the identity's
    EXPECT_EQ(out.tx, 5.5f);
    EXPECT_EQ(out.ty, 0.0f);
}

TEST_F(VASMatrixTest, OnlyTheCoefficientsEnumerate)
{
    Run("m = new flash.geom.Matrix()");
    VASVariant m;
    level0->GetMemberRaw(ctx.GetLookup(), Atom("m"), &m);
    // The methods stay out of the enumeration, and the coefficients come in the order of the
    // constructor's arguments.
    EXPECT_EQ(EnumeratedNames(ctx, m.ToScriptable(ctx)), "a,b,c,d,tx,ty");
}
