/*
 * Checks how paths are collected as points: curve flattening, snapping, bounds, hit tests and
 * memory reuse. The fixture gives each test a fresh set; a test begins a path, adds points or
 * curves to it, and reads back the points or queries the set. Some tests call Reset to go through
 * several cases on one set.
 */
#include "render/mesh/QvxFlatPathSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/support/KernelFixture.h"

class FlatPathSetTest : public KernelTest
{
protected:
    // The set is created after the base fixture is up and deleted before it goes down, so it never
    // outlives what the base provides.
    void SetUp() override
    {
        KernelTest::SetUp();
        set = new QvxFlatPathSet;
    }
    void TearDown() override
    {
        delete set;
        KernelTest::TearDown();
    }
    QvxFlatPathSet* set = nullptr;
};

// The control point (5, 5) lies on the chord from (0, 0) to (10, 10). The second point counted is
// the curve's end; the first came from BeginPathAt.
TEST_F(FlatPathSetTest, StraightCurveAddsOnlyItsEndPoint)
{
    set->BeginPathAt(0, -1, -1, 0, 0);
    set->AddQuadCurve(5, 5, 10, 10);
    ASSERT_EQ(set->PointCount(), 2u);
    EXPECT_EQ(set->Point(1).x, 10.0f);
    EXPECT_EQ(set->Point(1).y, 10.0f);
}

TEST_F(FlatPathSetTest, ControlPointWithinAQuarterToleranceIsNotSubdivided)
{
    struct Case
    {
        float bulge;
        bool subdivided;
    };
    // The control point sits over the middle of the chord, so the bulge is its distance from it.
    // At a tolerance of 1 the limit is 0.25: 0.24 stays a single line, 0.3 is split.
    for (Case c : {Case{0.2f, false}, Case{0.24f, false}, Case{0.3f, true}, Case{5.0f, true}})
    {
        set->Reset();
        set->SetTolerance(1.0f);
        set->BeginPathAt(0, -1, -1, 0, 0);
        set->AddQuadCurve(50, c.bulge, 100, 0);
        EXPECT_EQ(set->PointCount() > 2, c.subdivided) << "bulge " << c.bulge;
    }
}

TEST_F(FlatPathSetTest, CurvesFlattenWithinTheTolerance)
{
    // A fixed seed repeats the same curves from run to run, so a failure can be reproduced by its
    // tolerance and number.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-500, 500);
    for (float tolerance : {0.25f, 1.0f, 4.0f})
        for (int n = 0; n < 50; ++n)
        {
            set->Reset();
            set->SetTolerance(tolerance);
            float x0 = coord(rng), y0 = coord(rng), cx = coord(rng), cy = coord(rng), x1 = coord(rng), y1 = coord(rng);
            set->BeginPathAt(0, -1, -1, x0, y0);
            set->AddQuadCurve(cx, cy, x1, y1);
            uint32_t count = set->PointCount();
            ASSERT_GE(count, 2u);
            // The end must be stored exactly, not merely within the tolerance, so that a following
            // curve starts where this one was meant to end.
            EXPECT_EQ(set->Point(count - 1).x, x1);
            // Every point of the true curve lies within the tolerance of the polyline.
            double worst = 0;
            for (int k = 0; k <= 400; ++k)
            {
                double t = k / 400.0, u = 1 - t;
                double px = u * u * x0 + 2 * u * t * cx + t * t * x1;
                double py = u * u * y0 + 2 * u * t * cy + t * t * y1;
                double best = 1e300;
                for (uint32_t i = 1; i < count; ++i)
                {
                    VPointF a = set->Point(i - 1), b = set->Point(i);
                    double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
                    // Projects the sample onto the segment and clamps to its ends, so the distance
                    // is to the segment and not to the infinite line. The length check avoids
                    // dividing by zero when two neighbouring points coincide.
                    double s = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0;
                    best = std::min(best, std::hypot(a.x + s * dx - px, a.y + s * dy - py));
                }
                worst = std::max(worst, best);
            }
            // The bound is a quarter of the tolerance, stricter than the tolerance itself; the
            // 0.001 absorbs float rounding. For a tolerance of 4 it comes to 1.001.
            EXPECT_LE(worst, tolerance * 0.25 + 1e-3) << "tolerance " << tolerance << " curve " << n;
            // No finer than needed: a curve needs no more than twice the points that a
            // chord of one tolerance per step would give.
            double length = std::hypot(cx - x0, cy - y0) + std::hypot(x1 - cx, y1 - cy);
            // Uses the length of the control polygon, which is at least that of the curve. A
            // length of 100 at tolerance 1 allows 2 + 8 x 10 = 82 points.
            EXPECT_LE(count, 2 + 2 * std::sqrt(length / tolerance) * 4);
        }
}

// With a tolerance of 0 a flatness test may never pass, squares of values near 3e38 overflow to
// infinity, and ordered comparisons with NaN are false. Subdivision therefore needs a limit that
// does not depend on those comparisons.
TEST_F(FlatPathSetTest, HostileCurvesEnd)
{
    float nan = std::nanf("");
    float inf = INFINITY;
    set->SetTolerance(0.0f);
    set->BeginPathAt(0, -1, -1, 0, 0);
    set->AddQuadCurve(1e30f, -1e30f, 3e38f, 0);
    set->AddQuadCurve(nan, 0, 1, 1);
    set->AddQuadCurve(inf, -inf, 2, 2);
    EXPECT_LT(set->PointCount(), 100000u);
}

TEST_F(FlatPathSetTest, SnapPointsMovesNearPointsOntoTheirNeighbours)
{
    set->BeginPathAt(0, -1, -1, 0, 0);
    set->AddPoint(0.2f, 0.2f);
    set->AddPoint(5, 5);
    set->AddPoint(5.1f, 5);
    set->SnapPoints(0.5f);
    // The second point moves back onto the first, but the third moves forward onto the last: the
    // ends of this path keep their places, so it still meets whatever was joined to it.
    VPointF expected[] = {{0, 0}, {0, 0}, {5.1f, 5}, {5.1f, 5}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(set->Point(i).x, expected[i].x) << i;
        EXPECT_EQ(set->Point(i).y, expected[i].y) << i;
    }
    // Paths of two points stay as they are.
    set->Reset();
    set->BeginPathAt(0, -1, -1, 0, 0);
    set->AddPoint(0.1f, 0);
    set->SnapPoints(0.5f);
    EXPECT_EQ(set->Point(1).x, 0.1f);
}

TEST_F(FlatPathSetTest, HitTestFollowsFillsAndRules)
{
    // A square with fill 0 inside, drawn twice: non-zero counts it, even-odd cancels.
    auto square = [this](int32_t left, int32_t right) {
        // Left fill, right fill and no line style. ClosePath adds the fourth side.
        set->BeginPathAt(left, right, -1, 0, 0);
        set->AddPoint(10, 0);
        set->AddPoint(10, 10);
        set->AddPoint(0, 10);
        set->ClosePath();
    };
    square(-1, 0);
    EXPECT_TRUE(set->HitTest(5, 5, true));
    EXPECT_TRUE(set->HitTest(5, 5, false));
    EXPECT_FALSE(set->HitTest(15, 5, true));
    // The second copy winds the same way, so the winding number is 2 and still non-zero, while two
    // crossings are even and cancel.
    square(-1, 0);
    EXPECT_TRUE(set->HitTest(5, 5, true));
    EXPECT_FALSE(set->HitTest(5, 5, false));
    // A path whose two fills are equal never counts.
    set->Reset();
    square(2, 2);
    EXPECT_FALSE(set->HitTest(5, 5, true));
    EXPECT_FALSE(set->HitTest(5, 5, false));
}

TEST_F(FlatPathSetTest, BoundsOfAnEmptySetAreAnEmptyBox)
{
    // The minimum (1, 1) lies above the maximum (0, 0), an inverted box that no real set of points
    // gives, so a caller can recognise it.
    float x0, y0, x1, y1;
    set->GetPointBounds(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 1.0f);
    EXPECT_EQ(y0, 1.0f);
    EXPECT_EQ(x1, 0.0f);
    EXPECT_EQ(y1, 0.0f);
    set->BeginPathAt(1, -1, 3, -5, 2);
    set->AddPoint(7, -3);
    set->GetPointBounds(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, -5.0f);
    EXPECT_EQ(y0, -3.0f);
    EXPECT_EQ(x1, 7.0f);
    EXPECT_EQ(y1, 2.0f);
    // The path has fill 1 on one side and -1 on the other. The -1 means no fill and must not
    // become the lowest, nor may line style 3 count as a fill.
    EXPECT_EQ(set->LowestFill(), 1);
    EXPECT_EQ(set->HighestFill(), 1);
}

TEST_F(FlatPathSetTest, PathsTakeTheirPointsAndCloseOnTheirFirst)
{
    EXPECT_FALSE(set->AddPoint(1, 1));  // no path begun
    set->BeginPathAt(0, 1, 2, 0, 0);
    set->ClosePath();  // one point: nothing to close
    set->AddPoint(4, 0);
    set->AddPoint(4, 4);
    set->ClosePath();
    ASSERT_EQ(set->PathCount(), 1u);
    // One point from BeginPathAt, two added, and the copy of the first that closes the path.
    EXPECT_EQ(set->Path(0).count, 4u);
    EXPECT_EQ(set->Point(3).x, 0.0f);
    EXPECT_EQ(set->Path(0).set, set);
    // Scaling comes before the translation: (4, 4) becomes 4 x 2 + 10 = 18 and 4 x 3 + 20 = 32.
    set->Points().ScaleTranslate(2, 3, 10, 20);
    EXPECT_EQ(set->Point(2).x, 18.0f);
    EXPECT_EQ(set->Point(2).y, 32.0f);
}

TEST_F(FlatPathSetTest, ResetKeepsPagesAndReleaseGivesThemBack)
{
    for (int i = 0; i < 1000; ++i)
    {
        // A path has to be begun before the first point is accepted; a new one every ten points
        // also makes the set store 100 path records.
        if (i % 10 == 0)
            set->BeginPath(0, -1, -1);
        set->AddPoint(float(i), 0);
    }
    size_t used = set->UsedMemory();
    EXPECT_GE(used, 4 * QvxPointPages::kPageBytes);
    set->Reset();
    EXPECT_EQ(set->PointCount(), 0u);
    // After a reset there is no path to add to, so the next user must begin one, even though the
    // memory is still held.
    EXPECT_EQ(set->CurrentPath(), nullptr);
    EXPECT_EQ(set->UsedMemory(), used);
    set->ReleaseMemory();
    EXPECT_EQ(set->UsedMemory(), 0u);
}
