/*
 * Checks the 4x4 matrix used with row vectors: a point multiplies from the left, translation sits
 * in the last row, and the left operand of a product acts first. That is the reverse of the 2D
 * matrix's MultiplyRight, and one test ties the two conventions together. Small builders make
 * translations, scales and turns, and Product chains them for the inverse, rotation-angle and
 * perspective tests. Aliased operands, singular matrices and collapsed axes are covered along with
 * ordinary input.
 */
#include "kernel/math/VMatrix4x4.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{
// The nearest float to a quarter turn. The gimbal-lock test compares against it exactly, so the
// digits matter.
const float kHalfPi = 1.5707964f;

VMatrix4x4 Translation(float x, float y, float z)
{
    // A new matrix starts as identity, so only the offsets in the last row need setting.
    VMatrix4x4 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

VMatrix4x4 Scale(float x, float y, float z)
{
    VMatrix4x4 m;
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

// Rotation about Z, in the same row-vector convention as the X and Y rotations.
VMatrix4x4 RotationZ(float angle)
{
    // The first row (c, s) is where the x axis lands, so a positive angle turns x toward y.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return VMatrix4x4{{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// The result maps a point through a first and then through b.
VMatrix4x4 Product(const VMatrix4x4& a, const VMatrix4x4& b)
{
    VMatrix4x4 r;
    r.SetProduct(a, b);
    return r;
}

void ExpectMatrixNear(const VMatrix4x4& a, const VMatrix4x4& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}
}

TEST(VMatrix4x4Test, SetIdentityClearsEveryElement)
{
    VMatrix4x4 m;
    // Fills the matrix with a value that identity doesn't contain, so an element left unwritten
    // would show.
    for (float& e : m.m)
        e = 7;
    m.SetIdentity();
    // Elements are stored row by row, so the diagonal falls at 0, 5, 10 and 15, the multiples of
    // 5.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

TEST(VMatrix4x4Test, FromMatrix2DTransformsLikeThe2DMatrix)
{
    const VMatrix2D m2{1.5f, -0.25f, 40, 0.75f, 2, -60};
    VMatrix4x4 m;
    for (float& e : m.m)
        e = 9;
    m.SetFromMatrix2D(m2);
    // The 2D values land transposed: sx and shy form the first row, shx and sy the second, and the
    // translation goes to elements 12 and 13. Every other element must be reset to identity,
    // replacing the 9s.
    const float expected[16] = {1.5f, 0.75f, 0, 0, -0.25f, 2, 0, 0, 0, 0, 1, 0, 40, -60, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], expected[i]) << i;

    const VPointF points[] = {{0, 0}, {10, -20}, {-3.5f, 7.25f}};
    for (const VPointF& p : points)
    {
        VPointF a, b;
        m2.TransformPoint(a, p);
        m.TransformPoint(b, p, false);
        EXPECT_FLOAT_EQ(a.x, b.x);
        EXPECT_FLOAT_EQ(a.y, b.y);
        m.TransformPoint(b, p, true);  // w stays 1
        EXPECT_FLOAT_EQ(a.x, b.x);
        EXPECT_FLOAT_EQ(a.y, b.y);
    }
}

TEST(VMatrix4x4Test, ProductAppliesLeftOperandFirst)
{
    // Translate by 10, then scale by 2: (1, 0) -> (22, 0).
    const VMatrix4x4 m = Product(Translation(10, 0, 0), Scale(2, 2, 1));
    VPointF p;
    m.TransformPoint(p, VPointF{1, 0}, false);
    EXPECT_FLOAT_EQ(p.x, 22);
    EXPECT_FLOAT_EQ(p.y, 0);

    // The 4x4 product of two embedded 2D matrices is the 2D product in the other order.
    const VMatrix2D a{1, 2, 3, 4, 5, 6};
    const VMatrix2D b{-1, 0.5f, 7, 2, 3, -8};
    VMatrix4x4 fa, fb, expected;
    fa.SetFromMatrix2D(a);
    fb.SetFromMatrix2D(b);
    // b.MultiplyRight(a) applies a first, as Product(fa, fb) does, so the operand order flips
    // between the two classes. The values are small multiples of one half, which lets the
    // comparison be exact.
    VMatrix2D ba = b;
    ba.MultiplyRight(a);
    expected.SetFromMatrix2D(ba);
    ExpectMatrixNear(Product(fa, fb), expected, 0);

    // Operands may be the result.
    VMatrix4x4 self = Translation(1, 2, 3);
    // Each output element depends on a whole row and a whole column, so writing into an operand
    // before it has been read would spoil later elements.
    self.SetProduct(self, self);
    ExpectMatrixNear(self, Translation(2, 4, 6), 0);
}

TEST(VMatrix4x4Test, CofactorSignsFollowRowPlusColumn)
{
    // Rows 0 and 1 of the identity swapped: determinant -1.
    const VMatrix4x4 swap{{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    EXPECT_EQ(VMatrix4x4::Cofactor(swap, 0, 0), 0);
    EXPECT_EQ(VMatrix4x4::Cofactor(swap, 0, 1), -1);
    EXPECT_EQ(VMatrix4x4::Cofactor(swap, 1, 0), -1);
    EXPECT_EQ(VMatrix4x4::Cofactor(swap, 2, 2), -1);

    const VMatrix4x4 diagonal = Scale(2, 3, 4);
    // The product of the diagonal entries that remain: 3 x 4 x 1 = 12.
    EXPECT_EQ(VMatrix4x4::Cofactor(diagonal, 0, 0), 12);
    EXPECT_EQ(VMatrix4x4::Cofactor(diagonal, 1, 1), 8);
    EXPECT_EQ(VMatrix4x4::Cofactor(diagonal, 3, 3), 24);
    // Row or column indices outside 0..3 give 0 and don't read past the matrix.
    EXPECT_EQ(VMatrix4x4::Cofactor(diagonal, -1, 0), 0);
    EXPECT_EQ(VMatrix4x4::Cofactor(diagonal, 0, 4), 0);
}

TEST(VMatrix4x4Test, InverseOfTranslationAndSingularMatrices)
{
    // The two singular rows fall back to an identity with the last row's offsets negated. That
    // holds even in the second row, where element 15 is 0. The scales are powers of two, so their
    // reciprocals are exact.
    struct Case
    {
        VMatrix4x4 m;
        VMatrix4x4 expected;
    } const cases[] = {
        {Translation(5, 6, 7), Translation(-5, -6, -7)},
        {VMatrix4x4{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0}}, Translation(-1, -2, -3)},
        // Flat in z: singular, so only the translation is undone.
        {Product(Scale(2, 3, 0), Translation(4, 5, 6)), Translation(-4, -5, -6)},
        {Scale(2, 4, 0.5f), Scale(0.5f, 0.25f, 2)},
    };
    for (const Case& c : cases)
    {
        VMatrix4x4 inv;
        inv.SetInverseOf(c.m);
        ExpectMatrixNear(inv, c.expected, 0);
    }
}

TEST(VMatrix4x4Test, MatrixTimesInverseIsIdentity)
{
    VMatrix4x4 rx, ry, perspective;
    rx.SetRotationX(0.7f);
    ry.SetRotationY(-1.2f);
    // A perspective row: w depends on z.
    perspective = VMatrix4x4{{1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.01f, -1, 0, 0, -2.01f, 0}};
    const VMatrix4x4 cases[] = {
        Product(Product(Scale(2, 0.5f, 3), rx), Product(ry, Translation(100, -50, 25))),
        perspective,
        Product(Product(rx, ry), perspective),
        VMatrix4x4{{4, 7, 2, 3, 0, 5, -1, 8, 6, 1, 9, 2, -3, 2, 0, 7}},
    };
    for (const VMatrix4x4& m : cases)
    {
        VMatrix4x4 inv;
        inv.SetInverseOf(m);
        ExpectMatrixNear(Product(m, inv), VMatrix4x4{}, 1e-4f);
        // Multiplying on both sides checks the result as a left and a right inverse; rounding need
        // not affect the two products equally.
        ExpectMatrixNear(Product(inv, m), VMatrix4x4{}, 1e-4f);
        VMatrix4x4 inPlace = m;
        // Repeats the inversion with source and target the same, and demands exactly the result of
        // the separate call.
        inPlace.SetInverseOf(inPlace);
        ExpectMatrixNear(inPlace, inv, 0);
    }
}

TEST(VMatrix4x4Test, RotationsFollowRowVectorConvention)
{
    VMatrix4x4 m;
    // A positive X rotation turns the y axis toward z; a positive Y rotation turns the z axis
    // toward x. The zero tolerance needs the same single-precision sine and cosine as used here.
    m.SetRotationX(0.5f);
    const float cx = std::cos(0.5f), sx = std::sin(0.5f);
    ExpectMatrixNear(m, VMatrix4x4{{1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1}}, 0);
    m.SetRotationY(0.25f);
    const float cy = std::cos(0.25f), sy = std::sin(0.25f);
    ExpectMatrixNear(m, VMatrix4x4{{cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1}}, 0);
}

TEST(VMatrix4x4Test, RotationAnglesRecoverXAndYThroughScaleAndTranslation)
{
    struct Case
    {
        float scaleX, scaleY, angleX, angleY;
    } const cases[] = {
        {1, 1, 0.5f, 0},   {1, 1, 0, 0.5f},    {2, 0.5f, 0.3f, -0.8f},
        {1, 1, -2.5f, 1}, {3, 3, 1.2f, 1.4f}, {0.1f, 4, -0.4f, -1.3f},
    };
    for (const Case& c : cases)
    {
        // The display list's order: scale, X rotation, Y rotation, translation.
        VMatrix4x4 rx, ry;
        rx.SetRotationX(c.angleX);
        ry.SetRotationY(c.angleY);
        // Because the scale comes first it multiplies whole rows, so it drops out once the rows
        // are normalised. The first row is then (cos y, 0, -sin y); its zero middle element means
        // no Z turn. The translation only touches the last row.
        const VMatrix4x4 m =
            Product(Product(Product(Scale(c.scaleX, c.scaleY, 1), rx), ry), Translation(30, 40, 50));
        // The 99s make sure all three outputs are written.
        float x = 99, y = 99, z = 99;
        m.GetRotationAngles(&x, &y, &z);
        EXPECT_NEAR(x, c.angleX, 1e-5f) << c.angleX << " " << c.angleY;
        EXPECT_NEAR(y, c.angleY, 1e-5f) << c.angleX << " " << c.angleY;
        EXPECT_NEAR(z, 0, 1e-6f);
    }
}

TEST(VMatrix4x4Test, RotationAnglesInGimbalLockReportZAsQuarterTurn)
{
    // When the first row points almost along y, X and Z turns can't be told apart, so X is
    // reported as 0 and Z as exactly a quarter turn with the sign of sinZ. Even 0.999, whose true
    // angle is about 1.526, is reported that way. The third row is still (sin y, 0, cos y) times
    // the scale, so the Y angle survives.
    struct Case
    {
        float sinZ, angleY, expectedZ;
    } const cases[] = {
        {0.999f, 0.6f, kHalfPi},
        {1.0f, -0.3f, kHalfPi},
        {-0.999f, 1.1f, -kHalfPi},
    };
    for (const Case& c : cases)
    {
        VMatrix4x4 ry;
        ry.SetRotationY(c.angleY);
        const VMatrix4x4 m = Product(Product(RotationZ(std::asin(c.sinZ)), ry), Scale(2, 2, 2));
        // Confirms that the normalised element 1 really is sinZ before the angles are judged; the
        // uniform scale of 2 cancels in the division.
        ASSERT_NEAR(m.m[1] / std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2]), c.sinZ, 1e-6f);
        float x = 99, y = 99, z = 99;
        m.GetRotationAngles(&x, &y, &z);
        EXPECT_EQ(x, 0);
        EXPECT_NEAR(y, c.angleY, 1e-5f);
        EXPECT_EQ(z, c.expectedZ);
    }
    // Just inside the ordinary case.
    const VMatrix4x4 m = RotationZ(std::asin(0.99f));
    float z = 0;
    // Null pointers are accepted for angles the caller doesn't want. At 0.99 the actual angle
    // comes back, so the switch to a quarter turn lies somewhere between 0.99 and 0.999.
    m.GetRotationAngles(nullptr, nullptr, &z);
    EXPECT_NEAR(z, std::asin(0.99f), 1e-5f);
}

TEST(VMatrix4x4Test, RotationAnglesOfCollapsedRowsAreZeroNotNaN)
{
    // A zero scale leaves a row of length 0, and dividing by that length would turn the angles
    // into NaN.
    const VMatrix4x4 cases[] = {Scale(0, 1, 1), Scale(1, 0, 1), Scale(1, 1, 0), Scale(0, 0, 0)};
    for (const VMatrix4x4& m : cases)
    {
        float x = 99, y = 99, z = 99;
        m.GetRotationAngles(&x, &y, &z);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(z, 0);
    }
}

TEST(VMatrix4x4Test, PerspectiveDividesByW)
{
    VMatrix4x4 m = Translation(1, 2, 0);
    m.m[3] = 0.5f;  // w = 0.5 x + 1
    m.m[7] = 0.25f; // ... + 0.25 y
    VPointF out;
    // With the flag off, w is ignored and the point is only shifted, to (3, 6). With it on, the
    // same sums are divided by w = 3, giving (1, 2).
    m.TransformPoint(out, VPointF{2, 4}, false);
    EXPECT_FLOAT_EQ(out.x, 3);
    EXPECT_FLOAT_EQ(out.y, 6);
    m.TransformPoint(out, VPointF{2, 4}, true);  // w = 1 + 1 + 1
    EXPECT_FLOAT_EQ(out.x, 1);
    EXPECT_FLOAT_EQ(out.y, 2);

    // m8 and m9 enter as z = 1.
    VMatrix4x4 z;
    // These elements are 0 in a matrix made from a 2D one, so the fixed z doesn't affect those.
    z.m[8] = 5;
    z.m[9] = -5;
    z.TransformPoint(out, VPointF{1, 1}, false);
    EXPECT_FLOAT_EQ(out.x, 6);
    EXPECT_FLOAT_EQ(out.y, -4);
}

TEST(VMatrix4x4Test, RectCornersKeepTheirOrderAndBoundsCoverThem)
{
    VMatrix4x4 m;
    m.SetFromMatrix2D(VMatrix2D{0, -1, 100, 1, 0, 0});  // (x, y) -> (100 - y, x)
    const VRectF rect{10, 20, 30, 60};
    VPointF corners[4];
    m.TransformRectCorners(corners, rect, false);
    // The order is left-top, right-top, right-bottom, left-bottom of the source rectangle, even
    // though the turn puts the first corner on the right.
    const VPointF expected[4] = {{80, 10}, {80, 30}, {40, 30}, {40, 10}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(corners[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(corners[i].y, expected[i].y) << i;
    }
    VRectF bounds;
    m.TransformRectBounds(bounds, rect, false);
    EXPECT_FLOAT_EQ(bounds.left, 40);
    EXPECT_FLOAT_EQ(bounds.top, 10);
    EXPECT_FLOAT_EQ(bounds.right, 80);
    EXPECT_FLOAT_EQ(bounds.bottom, 30);

    // With perspective the far side shrinks: w = 1 + x / 100.
    VMatrix4x4 p;
    p.m[3] = 0.01f;
    // At x = 100, w is 2, so that edge lands at x = 50 with y from -25 to 25. The box has to be
    // taken after the division; before it, the right side would be 100.
    p.TransformRectBounds(bounds, VRectF{0, -50, 100, 50}, true);
    EXPECT_FLOAT_EQ(bounds.left, 0);
    EXPECT_FLOAT_EQ(bounds.top, -50);
    EXPECT_FLOAT_EQ(bounds.right, 50);
    EXPECT_FLOAT_EQ(bounds.bottom, 50);
}

TEST(VMatrix4x4Test, IsFiniteRejectsInfinityAndNaNInAnyElement)
{
    const float bad[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 16; ++i)
        for (float v : bad)
        {
            VMatrix4x4 m;
            m.m[i] = v;
            EXPECT_FALSE(m.IsFinite()) << i << " " << v;
        }
    VMatrix4x4 big;
    // Every element is at the edge of the float range, so the check can't rely on products of
    // elements, which would overflow.
    for (int i = 0; i < 16; ++i)
        big.m[i] = i % 2 ? FLT_MAX : -FLT_MAX;
    EXPECT_TRUE(big.IsFinite());
}
