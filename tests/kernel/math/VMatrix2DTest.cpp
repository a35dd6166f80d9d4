/*
 * Checks the 2D affine matrix: mapping points and rectangles, multiplying, inverting, blending,
 * building from point pairs, and dumping as text. Expected values are either written out by hand
 * or obtained by a second route, such as mapping a point through two matrices in turn. Several
 * tests pass an object as its own argument, because in-place use has to give the same answer. A
 * matrix that can't be inverted has a defined fallback, which the point mapping inherits.
 */
#include "kernel/math/VMatrix2D.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/KernelFixture.h"

namespace
{
// Arguments run row by row, giving x' = sx x + shx y + tx and y' = shy x + sy y + ty.
VMatrix2D Make(float sx, float shx, float tx, float shy, float sy, float ty)
{
    return VMatrix2D{sx, shx, tx, shy, sy, ty};
}

// With a quarter turn and scales 2 and 3, (1, 0) goes to (0, 2) and (0, 1) goes to (-3, 0), before
// the translation is added.
VMatrix2D Rotation(float angle, float scaleX, float scaleY, float tx, float ty)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Scale first, then rotate: columns are the scaled, rotated axes.
    return Make(c * scaleX, -s * scaleY, tx, s * scaleX, c * scaleY, ty);
}

// A tolerance of 0 asks for equal values but still lets -0 match 0, which inverses can produce.
void ExpectMatrixNear(const VMatrix2D& a, const VMatrix2D& b, float tolerance)
{
    EXPECT_NEAR(a.sx, b.sx, tolerance);
    EXPECT_NEAR(a.shx, b.shx, tolerance);
    EXPECT_NEAR(a.tx, b.tx, tolerance);
    EXPECT_NEAR(a.shy, b.shy, tolerance);
    EXPECT_NEAR(a.sy, b.sy, tolerance);
    EXPECT_NEAR(a.ty, b.ty, tolerance);
}

VPointF Map(const VMatrix2D& m, float x, float y)
{
    VPointF out;
    m.TransformPoint(out, VPointF{x, y});
    return out;
}
}

TEST(VMatrix2DTest, DefaultAndSetIdentityAreIdentity)
{
    VMatrix2D m = Make(3, 4, 5, 6, 7, 8);
    m.SetIdentity();
    ExpectMatrixNear(m, Make(1, 0, 0, 0, 1, 0), 0);
    ExpectMatrixNear(VMatrix2D{}, Make(1, 0, 0, 0, 1, 0), 0);
}

TEST(VMatrix2DTest, TransformPointUsesRowLayout)
{
    // All six values differ, so swapping rows with columns can't go unnoticed: (1, 10) maps to
    // (37, 130).
    const VMatrix2D m = Make(2, 3, 5, 7, 11, 13);
    const VPointF p = Map(m, 1, 10);
    EXPECT_FLOAT_EQ(p.x, 2 * 1 + 3 * 10 + 5);
    EXPECT_FLOAT_EQ(p.y, 7 * 1 + 11 * 10 + 13);
}

TEST(VMatrix2DTest, InverseOfKnownMatrices)
{
    // The inverse translation is the negated original passed through the inverted linear part, so
    // a scale of 2 with tx = 10 gives -10 / 2 = -5.
    struct Case
    {
        VMatrix2D m;
        VMatrix2D expected;
    } cases[] = {
        {Make(2, 0, 10, 0, 2, 20), Make(0.5f, 0, -5, 0, 0.5f, -10)},
        {Make(1, 0, 7, 0, 1, -3), Make(1, 0, -7, 0, 1, 3)},
        // Rotation by 90 degrees: (x, y) -> (-y, x), inverse (x, y) -> (y, -x).
        {Make(0, -1, 0, 1, 0, 0), Make(0, 1, 0, -1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        VMatrix2D inv;
        inv.SetInverseOf(c.m);
        ExpectMatrixNear(inv, c.expected, 1e-6f);
    }
}

TEST(VMatrix2DTest, InverseOfSingularMatrixUndoesOnlyTranslation)
{
    // The first matrix has no linear part and the second has determinant 1 x 4 - 2 x 2 = 0. For
    // both, the result has an identity linear part and the translation negated, with no division
    // by zero.
    const VMatrix2D singular[] = {Make(0, 0, 3, 0, 0, 4), Make(1, 2, 3, 2, 4, 4)};
    for (const VMatrix2D& m : singular)
    {
        VMatrix2D inv;
        inv.SetInverseOf(m);
        ExpectMatrixNear(inv, Make(1, 0, -3, 0, 1, -4), 0);
    }
}

TEST(VMatrix2DTest, InverseTimesMatrixIsIdentity)
{
    const VMatrix2D cases[] = {
        Rotation(0.3f, 2.0f, 0.5f, 100, -40),
        Rotation(-2.5f, 0.01f, 30.0f, -7, 12345),
        Make(1, 0.7f, 3, -0.2f, 1.5f, -9),
    };
    for (const VMatrix2D& m : cases)
    {
        VMatrix2D inv;
        inv.SetInverseOf(m);
        VMatrix2D product = m;
        product.MultiplyRight(inv);
        // Neighbouring floats near 12345 are about 0.001 apart, so the case with that translation
        // can't come back exactly.
        ExpectMatrixNear(product, VMatrix2D{}, 2e-3f);
        VPointF back;
        // Takes the forward matrix m and inverts the mapping itself, so inv isn't involved in this
        // check.
        m.InverseTransformPoint(back, Map(m, 17, -23));
        EXPECT_NEAR(back.x, 17, 2e-2f);
        EXPECT_NEAR(back.y, -23, 2e-2f);
    }
}

TEST(VMatrix2DTest, InverseInPlaceReadsTheOriginalValues)
{
    VMatrix2D m = Make(2, 0, 10, 0, 4, 20);
    // Source and target are the same object. The new translations need the old scales, -10 / 2 =
    // -5 and -20 / 4 = -5, so the old values have to be read before they are overwritten.
    m.SetInverseOf(m);
    ExpectMatrixNear(m, Make(0.5f, 0, -5, 0, 0.25f, -5), 0);
}

TEST(VMatrix2DTest, MultiplyRightAppliesArgumentFirstMultiplyLeftLast)
{
    const VMatrix2D translate = Make(1, 0, 10, 0, 1, 0);
    const VMatrix2D scale = Make(2, 0, 0, 0, 2, 0);

    VMatrix2D right = translate;
    // The scale acts first here: 1 becomes 2, then moves to 12.
    right.MultiplyRight(scale);
    EXPECT_FLOAT_EQ(Map(right, 1, 0).x, 12);
    EXPECT_FLOAT_EQ(Map(right, 1, 0).y, 0);

    VMatrix2D left = translate;
    // The scale acts last here: 1 moves to 11, then doubles to 22.
    left.MultiplyLeft(scale);
    EXPECT_FLOAT_EQ(Map(left, 1, 0).x, 22);
    EXPECT_FLOAT_EQ(Map(left, 1, 0).y, 0);

    // A general pair: the product must equal applying the two in turn.
    const VMatrix2D a = Make(1, 2, 3, 4, 5, 6);
    const VMatrix2D b = Make(-1, 0.5f, 7, 2, 3, -8);
    VMatrix2D ab = a;
    ab.MultiplyRight(b);
    // b takes (3, -2) to (3, -8), and a takes that on to (-10, -22). The single product ab has to
    // reach the same point.
    const VPointF viaB = Map(b, 3, -2);
    const VPointF thenA = Map(a, viaB.x, viaB.y);
    const VPointF direct = Map(ab, 3, -2);
    EXPECT_FLOAT_EQ(direct.x, thenA.x);
    EXPECT_FLOAT_EQ(direct.y, thenA.y);
}

TEST(VMatrix2DTest, MultiplyWithItselfReadsTheOriginalValues)
{
    VMatrix2D m = Make(1, 0, 5, 0, 1, 0);
    // Composing a shift by 5 with itself gives 10, and squaring that gives 20. Both calls read and
    // write the same object.
    m.MultiplyRight(m);
    EXPECT_FLOAT_EQ(m.tx, 10);
    m.MultiplyLeft(m);
    EXPECT_FLOAT_EQ(m.tx, 20);
}

TEST(VMatrix2DTest, SetBlendInterpolatesEachValue)
{
    const VMatrix2D a = Make(1, 0, 0, 0, 1, 0);
    const VMatrix2D b = Make(3, -2, 100, 4, 5, -60);
    VMatrix2D m;
    // The blend works on the six raw values, not on angles or scales: sx is 1 + (3 - 1) x 0.25 =
    // 1.5. The inputs and t are exact in binary, so no tolerance is needed.
    m.SetBlend(a, b, 0.25f);
    ExpectMatrixNear(m, Make(1.5f, -0.5f, 25, 1, 2, -15), 0);
    m.SetBlend(a, b, 1.0f);
    ExpectMatrixNear(m, b, 0);
}

TEST(VMatrix2DTest, ScaleRotationAndTranslationQueries)
{
    // For matrices from Rotation, each scale is the length of a column: (sx, shy) for x and (shx,
    // sy) for y. The angles -2 and 3 lie beyond a quarter turn, so a sine or cosine alone couldn't
    // recover them.
    struct Case
    {
        float angle, scaleX, scaleY;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {0.5236f, 2.0f, 3.0f}, {-2.0f, 0.25f, 0.5f}, {3.0f, 7.0f, 7.0f}};
    for (const Case& c : cases)
    {
        const VMatrix2D m = Rotation(c.angle, c.scaleX, c.scaleY, 40, -60);
        EXPECT_NEAR(m.ScaleX(), c.scaleX, 1e-5f);
        EXPECT_NEAR(m.ScaleY(), c.scaleY, 1e-5f);
        EXPECT_NEAR(m.RotationAngle(), c.angle, 1e-5f);
        EXPECT_NEAR(m.LargestScale(), c.scaleX > c.scaleY ? c.scaleX : c.scaleY, 1e-5f);
        // The getters return the translation as stored, whereas the text dump further down divides
        // it by 20.
        EXPECT_EQ(m.GetTranslateX(), 40);
        EXPECT_EQ(m.GetTranslateY(), -60);
    }
}

TEST(VMatrix2DTest, RectMappingOntoDoubledSquareIsScaleByTwo)
{
    VMatrix2D m = Make(9, 9, 9, 9, 9, 9);
    // Destinations for three corners in order round the rectangle: the first corner, its neighbour
    // along x, then the corner opposite the first. The fourth follows because the map is affine.
    const VPointF destination[3] = {{0, 0}, {20, 0}, {20, 20}};
    m.SetRectMapping(0, 0, 10, 10, destination);
    ExpectMatrixNear(m, Make(2, 0, 0, 0, 2, 0), 1e-6f);
}

TEST(VMatrix2DTest, MappingSendsEachSourcePointToItsDestination)
{
    // Three point pairs give six equations for the six matrix values. In the first row the origin
    // goes to (5, 6), a step along x becomes (2, 0) and a step along y becomes (0, 3).
    struct Case
    {
        VPointF source[3];
        VPointF destination[3];
    } cases[] = {
        {{{0, 0}, {1, 0}, {0, 1}}, {{5, 6}, {7, 6}, {5, 9}}},
        {{{10, 20}, {30, 25}, {12, 40}}, {{-3, 4}, {100, -50}, {8, 8}}},
        {{{-1, -1}, {1, -1}, {1, 1}}, {{0, 0}, {0, 2}, {-2, 2}}},
    };
    for (const Case& c : cases)
    {
        VMatrix2D m;
        m.SetMapping(c.source, c.destination);
        for (int i = 0; i < 3; ++i)
        {
            const VPointF p = Map(m, c.source[i].x, c.source[i].y);
            EXPECT_NEAR(p.x, c.destination[i].x, 1e-3f) << i;
            EXPECT_NEAR(p.y, c.destination[i].y, 1e-3f) << i;
        }
    }
}

TEST(VMatrix2DTest, MappingFromCollinearSourceFollowsSingularInverse)
{
    // These points lie on one line, so no affine map can send them to the three destinations. The
    // result is 10 (x - 1), 10 (y - 1), which takes (2, 2) to (10, 10) and not to (10, 0).
    const VPointF source[3] = {{1, 1}, {2, 2}, {3, 3}};
    const VPointF destination[3] = {{0, 0}, {10, 0}, {0, 10}};
    VMatrix2D m;
    m.SetMapping(source, destination);
    // inverse(S) undoes the source origin only, then D is applied.
    ExpectMatrixNear(m, Make(10, 0, -10, 0, 10, -10), 1e-6f);
    EXPECT_TRUE(m.IsFinite());
}

TEST(VMatrix2DTest, RectBoundsCoverEveryMappedCorner)
{
    // Rectangles are left, top, right, bottom. The result is the upright box round the mapped
    // corners, so it stays ordered even when the matrix mirrors or turns. In the last row the
    // corners land on (0, 0), (1, 1), (0, 2) and (-1, 1).
    struct Case
    {
        VMatrix2D m;
        VRectF rect;
        VRectF expected;
    } cases[] = {
        {Make(2, 0, 10, 0, 3, -5), {1, 2, 4, 6}, {12, 1, 18, 13}},
        // 90 degrees: (x, y) -> (-y, x).
        {Make(0, -1, 0, 1, 0, 0), {0, 0, 10, 20}, {-20, 0, 0, 10}},
        // Mirrored: left and right swap roles.
        {Make(-1, 0, 0, 0, -1, 0), {1, 2, 3, 4}, {-3, -4, -1, -2}},
        // 45 degrees around the origin of a unit square.
        {Make(1, -1, 0, 1, 1, 0), {0, 0, 1, 1}, {-1, 0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        VRectF out;
        c.m.TransformRectBounds(out, c.rect);
        EXPECT_FLOAT_EQ(out.left, c.expected.left);
        EXPECT_FLOAT_EQ(out.top, c.expected.top);
        EXPECT_FLOAT_EQ(out.right, c.expected.right);
        EXPECT_FLOAT_EQ(out.bottom, c.expected.bottom);
    }
}

TEST(VMatrix2DTest, IsFiniteRejectsInfinityAndNaNInAnyValue)
{
    const float bad[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    // Spoils one value at a time and leaves the others at identity, so each field has to be
    // examined on its own.
    for (int slot = 0; slot < 6; ++slot)
        for (float v : bad)
        {
            VMatrix2D m;
            float* values[] = {&m.sx, &m.shx, &m.tx, &m.shy, &m.sy, &m.ty};
            *values[slot] = v;
            EXPECT_FALSE(m.IsFinite()) << slot << " " << v;
        }
    // The largest floats still count as finite; a check that multiplied such values together would
    // overflow and reject them.
    EXPECT_TRUE(Make(FLT_MAX, -FLT_MAX, FLT_MAX, 0, 1, -FLT_MAX).IsFinite());
}

namespace
{
// The dump puts several floating-point fields past the formatter's arena, on the heap.
class VMatrix2DFormatTest : public KernelTest
{
};
}

TEST_F(VMatrix2DFormatTest, DumpShowsTwoRowsWithTranslationsInPixels)
{
    VMatrix2D m;
    // Translations are stored in twentieths of a pixel: 20 prints as 1.0000 and 40 as 2.0000,
    // while the other four values print unscaled.
    m.tx = 20;
    m.ty = 40;
    char buffer[512];
    const char* expected = "| 1.0000 0.0000 1.0000 |\n| 0.0000 1.0000 2.0000 |\n";
    EXPECT_EQ(m.Format(buffer), std::strlen(expected));
    EXPECT_STREQ(buffer, expected);

    const VMatrix2D skew = Make(0.5f, -0.25f, -30, 2, 12.125f, 1);
    // The size can be passed explicitly. The calls without it take it from the array's type, which
    // is how the ten-byte buffer below is respected.
    EXPECT_EQ(skew.Format(buffer, sizeof buffer), 53u);
    EXPECT_STREQ(buffer, "| 0.5000 -0.2500 -1.5000 |\n| 2.0000 12.1250 0.0500 |\n");

    // A short buffer receives the start of the text and the full length is reported.
    char shortBuffer[10];
    // Ten bytes hold nine characters and the terminating null, yet the return value is the length
    // of the whole text, so a caller can detect the cut.
    EXPECT_EQ(m.Format(shortBuffer), std::strlen(expected));
    EXPECT_STREQ(shortBuffer, "| 1.0000 ");
}
