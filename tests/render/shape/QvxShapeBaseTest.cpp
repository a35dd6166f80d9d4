/*
 * Checks the geometry shared by shapes stored as path arrays and as packed records: bounds, hit
 * tests, comparison and flattening. HitTest first compares the point with the bounds and, if the
 * exact test is asked for, looks at the edges to the left of it, one style group at a time;
 * strokes are tested against their outline. Coordinates are in twips, and edges are written as
 * deltas from the pen position.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/shape/QvxShapeBase.h"
#include "tests/render/ShapeTestSupport.h"
#include "tests/support/KernelFixture.h"

namespace
{
class ShapeBaseTest : public KernelTest
{
};

// A path shape from (fill 0, fill 1, start, edges) paths.
TestPathShape* Square(uint32_t fill0, uint32_t fill1, int32_t x, int32_t y, int32_t size)
{
    TestPathShape* shape = new TestPathShape();
    // Control delta, anchor delta, flag. With 1 the edge is straight and both pairs hold the whole
    // step; with 0 it is a curve and the anchor counts from the control point.
    std::vector<QvxPathEdgeDelta> edges = {
        {size, 0, size, 0, 1}, {0, size, 0, size, 1}, {-size, 0, -size, 0, 1}, {0, -size, 0, -size, 1}};
    shape->AddPath(fill0, fill1, 0, x, y, edges.data(), 4);
    return shape;
}

TEST_F(ShapeBaseTest, ComputeBoundWithoutEdgesKeepsTheEmptyExtremes)
{
    TestPathShape* shape = new TestPathShape();
    VRectF r;
    shape->ComputeBound(&r);
    // The extremes are inverted, so the first point merged in by minimum and maximum replaces all
    // four.
    EXPECT_EQ(r.left, 1e10f);
    EXPECT_EQ(r.top, 1e10f);
    EXPECT_EQ(r.right, -1e10f);
    EXPECT_EQ(r.bottom, -1e10f);
    shape->Release();
}

TEST_F(ShapeBaseTest, ComputeBoundIncludesTheCurveExtremeNotTheControlPoint)
{
    TestPathShape* shape = new TestPathShape();
    // (0, 0) over control (50, 100) to (100, 0): the curve peaks at y 50.
    std::vector<QvxPathEdgeDelta> edges = {{50, 100, 50, -100, 0}};
    shape->AddPath(1, 0, 0, 0, 0, edges.data(), 1);
    VRectF r;
    shape->ComputeBound(&r);
    EXPECT_EQ(r.left, 0.0f);
    EXPECT_EQ(r.right, 100.0f);
    EXPECT_EQ(r.top, 0.0f);
    EXPECT_FLOAT_EQ(r.bottom, 50.0f);
    shape->Release();
}

TEST_F(ShapeBaseTest, CurvePointAtInterpolatesTwice)
{
    // First along both legs, to (12.5, 25) and (62.5, 75), then a quarter of the way between
    // these: (25, 37.5).
    VPointF p = Qvx_CurvePointAt(0, 0, 50, 100, 100, 0, 0.25f);
    EXPECT_FLOAT_EQ(p.x, 25.0f);
    EXPECT_FLOAT_EQ(p.y, 37.5f);
}

TEST_F(ShapeBaseTest, HitTestInsideAFillHitsOutsideMisses)
{
    TestPathShape* shape = Square(1, 0, 0, 0, 100);
    struct
    {
        float x, y;
        bool shapeTest;
        bool hit;
    } cases[] = {
        {50, 50, true, true},
        {150, 50, true, false},  // outside the bounds
        {100, 100, false, true}, // on the bounds, no exact test
        {100, 50, true, true},   // on the right edge: only the left edge lies left of it
        {0, 50, true, false},    // on the left edge: no edge lies left of it
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape->HitTest(VPointF{c.x, c.y}, c.shapeTest, nullptr), c.hit) << c.x << "," << c.y;
    shape->Release();
}

TEST_F(ShapeBaseTest, HitTestIgnoresPathsWithBothFillSides)
{
    // A fill on both sides makes the outline a border between two fills. The exact test leaves
    // such paths out, so the point passes the bounds test alone.
    TestPathShape* shape = Square(1, 2, 0, 0, 100);
    EXPECT_TRUE(shape->HitTest(VPointF{50, 50}, false, nullptr));
    EXPECT_FALSE(shape->HitTest(VPointF{50, 50}, true, nullptr));
    shape->Release();
}

TEST_F(ShapeBaseTest, HitTestFollowsCurvedEdges)
{
    // A lens: up along a curve bulging right, back down along a straight edge.
    TestPathShape* shape = new TestPathShape();
    std::vector<QvxPathEdgeDelta> edges = {{100, 50, -100, 50, 0}, {0, -100, 0, -100, 1}};
    shape->AddPath(1, 0, 0, 0, 0, edges.data(), 2);
    // At height y the curve is at t = y / 100 with x = 200 * t * (1 - t). That is 50 at y 50, so
    // 45 is inside and 55 outside, and 18 at y 10.
    EXPECT_TRUE(shape->HitTest(VPointF{20, 50}, true, nullptr));
    EXPECT_TRUE(shape->HitTest(VPointF{45, 50}, true, nullptr));
    EXPECT_FALSE(shape->HitTest(VPointF{55, 50}, true, nullptr));
    EXPECT_FALSE(shape->HitTest(VPointF{-5, 50}, true, nullptr));
    // Near the tips the curve is close to the straight edge.
    EXPECT_TRUE(shape->HitTest(VPointF{5, 10}, true, nullptr));
    EXPECT_FALSE(shape->HitTest(VPointF{25, 10}, true, nullptr));
    shape->Release();
}

TEST_F(ShapeBaseTest, HitTestCountsEachStyleGroupOnItsOwn)
{
    // Two overlapping squares in two groups: a point in both is still inside (the first
    // group's result is kept at the boundary).
    TestPathShape* shape = Square(1, 0, 0, 0, 100);
    std::vector<QvxPathEdgeDelta> edges = {
        {100, 0, 100, 0, 1}, {0, 100, 0, 100, 1}, {-100, 0, -100, 0, 1}, {0, -100, 0, -100, 1}};
    shape->AddGroupMarker();
    shape->AddPath(1, 0, 0, 50, 50, edges.data(), 4);
    // Left of (75, 75) lie the left edges of both squares, x 0 and x 50. Counted together they
    // would cancel out in an even-odd test; counted per group, each square has one.
    EXPECT_TRUE(shape->HitTest(VPointF{75, 75}, true, nullptr));
    EXPECT_TRUE(shape->HitTest(VPointF{25, 25}, true, nullptr));
    EXPECT_TRUE(shape->HitTest(VPointF{125, 125}, true, nullptr));
    EXPECT_FALSE(shape->HitTest(VPointF{125, 25}, true, nullptr));
    shape->Release();
}

TEST_F(ShapeBaseTest, EqualPathShapesShareHashAndCompareEqual)
{
    TestPathShape* a = Square(1, 0, 10, 10, 100);
    TestPathShape* b = Square(1, 0, 10, 10, 100);
    TestPathShape* c = Square(1, 0, 10, 10, 101);
    // Same outline, other fill: the comparison covers the style indices too. Its hash is not
    // checked, since equal hashes of different shapes would be no error.
    TestPathShape* d = Square(2, 0, 10, 10, 100);
    EXPECT_EQ(a->GeometryHash(), b->GeometryHash());
    EXPECT_TRUE(a->SameGeometryAs(b));
    EXPECT_NE(a->GeometryHash(), c->GeometryHash());
    EXPECT_FALSE(a->SameGeometryAs(c));
    EXPECT_FALSE(a->SameGeometryAs(d));
    a->Release();
    b->Release();
    c->Release();
    d->Release();
}

TEST_F(ShapeBaseTest, PackedShapesCompareTheirBytes)
{
    SwfWriter w;
    SwfShapeWriter s(w);
    s.Begin(1, 0);
    s.MoveTo(3, 4);
    s.Line(10, 10);
    s.End();
    // Separate copies, so a match has to come from the contents and not from a shared address.
    std::vector<uint8_t> one = MakePackedBlock(w.Data());
    std::vector<uint8_t> two = one;
    std::vector<uint8_t> three = one;
    // One flipped bit must be enough to tell the blocks apart.
    three[7] ^= 1;
    TestPackedShape* a = new TestPackedShape(one);
    TestPackedShape* b = new TestPackedShape(two);
    TestPackedShape* c = new TestPackedShape(three);
    TestPathShape* path = Square(1, 0, 0, 0, 10);
    EXPECT_TRUE(a->SameGeometryAs(b));
    EXPECT_EQ(a->GeometryHash(), b->GeometryHash());
    EXPECT_FALSE(a->SameGeometryAs(c));
    EXPECT_NE(a->GeometryHash(), c->GeometryHash());
    // Different storage kinds never compare equal.
    EXPECT_FALSE(a->SameGeometryAs(path));
    EXPECT_FALSE(path->SameGeometryAs(a));
    a->Release();
    b->Release();
    c->Release();
    path->Release();
}
}

#include "render/mesh/QvxFlatPathSet.h"

namespace
{
class TestStyledPathShape : public QvxPathStyledShape
{
};

TEST_F(ShapeBaseTest, StrokedPathsAreHitInsideTheirOutline)
{
    TestStyledPathShape* shape = new TestStyledPathShape();
    QvxStrokeStyle* line = shape->Lines().PushBackDefault();
    line->SetWidth(100);
    line->SetLineFlags(1 << 6 | 1 << 8); // no caps
    std::vector<QvxPathEdgeDelta> edges = {{1000, 0, 1000, 0, 1}};
    shape->AddPath(0, 0, 1, 0, 0, edges.data(), 1);
    // The line runs from x 0 to 1000 at y 0 and reaches 50 to each side. (-30, 0) and (1030, 0)
    // would be hit if the ends had caps.
    struct
    {
        float x, y;
        bool hit;
    } cases[] = {{500, 30, true}, {500, -49, true}, {500, 60, false}, {-30, 0, false}, {1030, 0, false}};
    for (const auto& c : cases)
    {
        shape->ClearFlags(kQvxShapeBoundsValid);
        // The bounds test comes first: make it pass so that the exact test decides.
        shape->SetBoundsField(VRectF{-100, -100, 1100, 100});
        shape->AddFlags(kQvxShapeBoundsValid);
        EXPECT_EQ(shape->HitTest(VPointF{c.x, c.y}, true, nullptr), c.hit) << c.x << "," << c.y;
    }
    // Thin lines are hit as if 20 twips wide.
    shape->Lines()[0].SetWidth(2);
    // The half width is 10 instead of 1, so 8 is hit and 12 is not. The bounds set in the loop
    // still hold.
    EXPECT_TRUE(shape->HitTest(VPointF{500, 8}, true, nullptr));
    EXPECT_FALSE(shape->HitTest(VPointF{500, 12}, true, nullptr));
    shape->Release();
}

TEST_F(ShapeBaseTest, CollectPathsFlattensEveryPathWithZeroBasedStyles)
{
    TestPathShape* shape = new TestPathShape();
    std::vector<QvxPathEdgeDelta> first = {{100, 0, 100, 0, 1}, {0, 100, 0, 100, 1}};
    std::vector<QvxPathEdgeDelta> curve = {{50, 100, 50, -100, 0}};
    shape->AddPath(1, 0, 2, 0, 0, first.data(), 2);
    shape->AddGroupMarker();
    shape->AddPath(0, 3, 0, 0, 0, curve.data(), 1);
    shape->m_flags |= kQvxShapeNonZero;
    QvxFlatPathSet* set = new QvxFlatPathSet();
    shape->CollectPaths(set, 1.0f);
    // The group marker adds no path of its own.
    ASSERT_EQ(set->PathCount(), 2u);
    EXPECT_EQ(set->Path(0).leftFill, 0);
    // Style 0 means none and becomes -1; the others move down by one, 1 to 0, 2 to 1 and 3 to 2.
    EXPECT_EQ(set->Path(0).rightFill, -1);
    EXPECT_EQ(set->Path(0).lineStyle, 1);
    // The start point and two anchors.
    EXPECT_EQ(set->Path(0).count, 3u);
    EXPECT_EQ(set->Path(1).rightFill, 2);
    EXPECT_GT(set->Path(1).count, 4u); // the curve is subdivided
    EXPECT_EQ(set->m_tessellationFlag, 1);
    // However the curve is divided, the last point must be its exact end, not a rounded one.
    const VPointF& last = set->Point(set->Path(1).first + set->Path(1).count - 1);
    EXPECT_EQ(last.x, 100.0f);
    EXPECT_EQ(last.y, 0.0f);
    delete set;
    shape->Release();
}
}
