/*
 * Checks the two ways of stroking a polyline against plain geometry: QvxStrokeBuilder, which
 * produces an outline to be filled, and QvxStroker, which produces triangles directly. A test puts
 * its line into the shared path set with SetLine, then calls Outline, Stroke or both. Outline runs
 * builder and tessellator and returns a triangle list, while Stroke leaves its result in the
 * stroker for StrokerCovers to query. Results are judged by area, by vertex distance, or by
 * sampling points on a grid and comparing coverage with the distance to the line.
 */
#include "render/stroke/QvxStroker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxTessellator.h"
#include "render/stroke/QvxStrokeBuilder.h"
#include "tests/render/TessCheck.h"
#include "tests/support/KernelFixture.h"

using tesscheck::TriCross;

namespace
{
using Line = std::vector<VPointF>;

// Takes the smallest distance over all segments. A single point has no segment and is measured
// directly; an empty line leaves 1e300, farther than any sample.
double DistanceToLine(const Line& line, double x, double y)
{
    double best = 1e300;
    for (size_t i = 0; i + 1 < line.size(); ++i)
    {
        tesscheck::Segment s{line[i].x, line[i].y, line[i + 1].x, line[i + 1].y, 0, 0};
        best = std::min(best, tesscheck::DistanceToSegment(s, x, y));
    }
    if (line.size() == 1)
        best = std::hypot(line[0].x - x, line[0].y - y);
    return best;
}

// Each cross product tells on which side of an edge the point lies. Only mixed signs mean outside,
// so either winding works, and a zero counts for neither sign, which makes points on an edge count
// as inside.
bool InTriangle(const VPointF& a, const VPointF& b, const VPointF& c, double x, double y)
{
    double d1 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    double d2 = (c.x - b.x) * (y - b.y) - (c.y - b.y) * (x - b.x);
    double d3 = (a.x - c.x) * (y - c.y) - (a.y - c.y) * (x - c.x);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}
}

class StrokeTest : public KernelTest
{
protected:
    // The objects are created after the base fixture is up and deleted before it goes down. They
    // are new for each test, so settings such as tags and miter limits do not leak between tests,
    // though they do persist within one.
    void SetUp() override
    {
        KernelTest::SetUp();
        paths = new QvxFlatPathSet;
        outline = new QvxFlatPathSet;
        builder = new QvxStrokeBuilder;
        stroker = new QvxStroker;
        tess = new QvxTessellator;
    }
    void TearDown() override
    {
        delete paths;
        delete outline;
        delete builder;
        delete stroker;
        delete tess;
        KernelTest::TearDown();
    }
    // Replaces the previous line. The path gets line style 0, the style that Outline and Stroke
    // ask for, and -1 on both fill sides.
    void SetLine(const Line& line, bool close = false)
    {
        paths->Reset();
        paths->BeginPath(-1, -1, 0);
        for (const VPointF& p : line)
            paths->AddPoint(p.x, p.y);
        if (close)
            paths->ClosePath();
    }
    // The builder's outline, tessellated under the non-zero rule.
    tesscheck::Result Outline(float halfWidth, int join, int cap, bool open = true, float tolerance = 0.25f)
    {
        // The miter limit is not set here, so a test that depends on it must set it on the builder
        // first.
        builder->m_joinKind = join;
        builder->m_startCap = builder->m_endCap = cap;
        builder->SetHalfWidth(halfWidth);
        outline->Reset();
        outline->SetTolerance(tolerance);
        builder->StrokePathSet(*paths, 0, *outline, open);
        tess->m_evenOdd = false;
        tess->Tessellate(*outline, 1);
        tesscheck::Result r;
        for (uint32_t i = 0; i < tess->VertexCount(); ++i)
            r.vertices.push_back(tess->Vertex(i));
        for (uint32_t p = 0; p < tess->PieceCount(); ++p)
        {
            // The tessellator's triangle list belongs to the piece triangulated last, so each
            // piece is copied out before the next one. The vertices are shared by all pieces and
            // were copied once above.
            tess->TriangulatePiece(p);
            for (uint32_t t = 0; t < tess->TriangleCount(); ++t)
                r.triangles.push_back({{tess->Triangle(t).v[0], tess->Triangle(t).v[1], tess->Triangle(t).v[2]}, 1});
        }
        return r;
    }
    // The sum is signed: a triangle wound the wrong way is subtracted, so it shows up as a wrong
    // area instead of being hidden by an absolute value.
    double Area(const tesscheck::Result& r)
    {
        double a = 0;
        for (const auto& t : r.triangles)
            a += -0.5 * TriCross(r.vertices, t.v);
        return a;
    }
    bool Covered(const tesscheck::Result& r, double x, double y)
    {
        for (const auto& t : r.triangles)
            if (InTriangle(r.vertices[t.v[0]], r.vertices[t.v[1]], r.vertices[t.v[2]], x, y))
                return true;
        return false;
    }
    // Tests every triangle, fringe included, so with a fringe the covered band is wider than the
    // half width.
    bool StrokerCovers(double x, double y)
    {
        for (uint32_t i = 0; i < stroker->TriangleCount(); ++i)
        {
            const QvxStrokeTriangle& t = stroker->Triangle(i);
            const QvxStrokeVertex &a = stroker->Vertex(t.v[0]), &b = stroker->Vertex(t.v[1]), &c = stroker->Vertex(t.v[2]);
            if (InTriangle({a.x, a.y}, {b.x, b.y}, {c.x, c.y}, x, y))
                return true;
        }
        return false;
    }
    // Applies the same half width and fringe to both sides. Tags and miter limit stay as the test
    // left them.
    void Stroke(float halfWidth, float fringe, int join, int cap, float tolerance = 0.25f)
    {
        stroker->m_joinKind = join;
        stroker->m_startCap = stroker->m_endCap = cap;
        stroker->m_tolerance = tolerance;
        stroker->SetHalfWidths(halfWidth, halfWidth);
        stroker->SetFringeWidths(fringe, fringe);
        stroker->StrokePathSet(*paths, 0);
    }

    QvxFlatPathSet* paths = nullptr;
    QvxFlatPathSet* outline = nullptr;
    QvxStrokeBuilder* builder = nullptr;
    QvxStroker* stroker = nullptr;
    QvxTessellator* tess = nullptr;
};

// Collects the polylines of one line style and checks how near, repeated and non-finite points are
// merged or dropped.
TEST_F(StrokeTest, PolylinesJoinNearPathsAndCloseOnTheirStart)
{
    QvxStrokePolyline line;
    struct Case
    {
        std::vector<Line> paths;
        uint32_t polylines, vertices;
        bool closed;
    };
    // The tiny offsets survive as floats: neighbouring values near 10 are about 0.00000095 apart,
    // so 10.00001f really differs from 10.
    Case cases[] = {
        // The second path starts 0.00005 from the first's end: one polyline.
        {{{{0, 0}, {10, 0}}, {{10.00005f, 0}, {10, 10}}}, 1, 3, false},
        // A closed square of five points: four vertices, closed.
        {{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, 1, 4, true},
        // Three points whose last is the first: open, two vertices.
        {{{{0, 0}, {10, 0}, {0, 0}}}, 1, 2, false},
        // A segment of 0.00001 inside a polyline disappears.
        {{{{0, 0}, {10, 0}, {10.00001f, 0}, {10, 10}}}, 1, 3, false},
        // Far apart: two polylines.
        {{{{0, 0}, {10, 0}}, {{20, 0}, {30, 0}}}, 2, 2, false},
        // Points that are not finite are left out.
        {{{{0, 0}, {NAN, 3}, {10, 0}, {INFINITY, 0}}}, 1, 2, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        paths->Reset();
        for (const Line& l : cases[i].paths)
        {
            paths->BeginPath(-1, -1, 3);
            for (const VPointF& p : l)
                paths->AddPoint(p.x, p.y);
        }
        uint32_t count = 0, vertices = 0;
        bool closed = false;
        // Runs once per polyline. Only count adds up; vertices and closed keep the values of the
        // last polyline, which is what the two-polyline case compares.
        line.Collect(*paths, 3, false, [&](QvxStrokePolyline& l) {
            ++count;
            vertices = l.Size();
            closed = l.IsClosed();
        });
        EXPECT_EQ(count, cases[i].polylines) << "case " << i;
        EXPECT_EQ(vertices, cases[i].vertices) << "case " << i;
        EXPECT_EQ(closed, cases[i].closed) << "case " << i;
    }
    line.ReleaseMemory();
}

// Eight equal steps over a half circle are 22.5 degrees each. At radius 10 such a chord strays 10
// x (1 - cos 11.25°), about 0.19, from the arc, inside the tolerance of 1.
TEST_F(StrokeTest, RoundCapOfHalfWidthTenTakesEightSteps)
{
    SetLine({{0, 0}, {100, 0}});
    builder->m_startCap = builder->m_endCap = kQvxCapRound;
    builder->SetHalfWidth(10);
    outline->Reset();
    outline->SetTolerance(1.0f);
    builder->StrokePathSet(*paths, 0, *outline, true);
    ASSERT_EQ(outline->PathCount(), 1u);
    // Two half circles of 8 steps (9 points each), closed with the first point again.
    EXPECT_EQ(outline->Path(0).count, 19u);
    // Only the left side carries a fill index; the right holds the -1 that SetLine gives to both
    // sides of its paths.
    EXPECT_EQ(outline->Path(0).leftFill, 0);
    EXPECT_EQ(outline->Path(0).rightFill, -1);
}

// With w = 5 and s = 100 the closed square gives 110 x 110 - 90 x 90 = 4000, which is 8sw. Bevels
// cut a triangle of 12.5 off each of its four corners, leaving 3950; round joins turn four 5 x 5
// corners into quarter discs, leaving about 3978.5. In the L, the 5 x 5 overlap inside the corner
// equals the miter square outside it, so the area stays 2000. Arcs are made of chords, hence the
// looser tolerance of the round cases.
TEST_F(StrokeTest, OutlineAreasMatchTheOffsetPolygons)
{
    constexpr float w = 5, s = 100;
    struct Case
    {
        Line line;
        bool close;
        int join, cap;
        double area;
        double tolerance;  // relative
    };
    Case cases[] = {
        {{{0, 0}, {s, 0}}, false, kQvxJoinRound, kQvxCapButt, s * 2 * w, 1e-5},
        {{{0, 0}, {s, 0}}, false, kQvxJoinRound, kQvxCapSquare, (s + 2 * w) * 2 * w, 1e-5},
        {{{0, 0}, {s, 0}}, false, kQvxJoinRound, kQvxCapRound, s * 2 * w + M_PI * w * w, 2e-3},
        {{{0, 0}, {s, 0}, {s, s}, {0, s}}, true, kQvxJoinMiterBevel, kQvxCapButt, 8 * s * w, 1e-5},
        {{{0, 0}, {s, 0}, {s, s}, {0, s}}, true, kQvxJoinBevel, kQvxCapButt, 8 * s * w - 2 * w * w, 1e-5},
        {{{0, 0}, {s, 0}, {s, s}, {0, s}}, true, kQvxJoinRound, kQvxCapButt, 8 * s * w + (M_PI - 4) * w * w, 2e-3},
        // An L with a miter: the outer corner square, the inner corner cut.
        {{{0, 0}, {s, 0}, {s, s}}, false, kQvxJoinMiterCut, kQvxCapButt, 2 * s * 2 * w, 1e-5},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        SetLine(cases[i].line, cases[i].close);
        double area = Area(Outline(float(w), cases[i].join, cases[i].cap));
        EXPECT_NEAR(area, cases[i].area, cases[i].tolerance * cases[i].area) << "case " << i;
    }
}

TEST_F(StrokeTest, ForcedClosedOutlinesOffsetToTheSideOfTheSign)
{
    // A square path outlined without the open flag is closed by force and offset: a
    // positive half width grows it on its normal side, a negative one on the other.
    SetLine({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    // The last argument clears the open flag, so the result is the whole offset square and not a
    // band along its edge: 12100 for the grown one, where a band of the same half width would have
    // 4000.
    double plus = Area(Outline(5, kQvxJoinMiterBevel, kQvxCapButt, false));
    double minus = Area(Outline(-5, kQvxJoinMiterBevel, kQvxCapButt, false));
    // Sorted because which sign grows the square depends on its winding; the test only asks that
    // one result is the larger square and the other the smaller.
    double areas[2] = {plus, minus};
    std::sort(areas, areas + 2);
    EXPECT_NEAR(areas[0], 90.0 * 90.0, 1e-2);
    EXPECT_NEAR(areas[1], 110.0 * 110.0, 1e-2);
    EXPECT_EQ(Area(Outline(0, kQvxJoinMiterBevel, kQvxCapButt, false)), 0.0);
}

// With round joins and caps a stroke is the set of points within w of the line, so distance alone
// decides coverage, even where the line crosses itself.
TEST_F(StrokeTest, RoundStrokesCoverExactlyThePointsWithinTheHalfWidth)
{
    // The fixed seed repeats the same lines on each run. The twelve lines have 2 to 6 points.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(0, 100);
    const float w = 6;
    for (int n = 0; n < 12; ++n)
    {
        Line line;
        int count = 2 + n % 5;
        for (int i = 0; i < count; ++i)
            line.push_back({coord(rng), coord(rng)});
        SetLine(line);
        tesscheck::Result outlineMesh = Outline(w, kQvxJoinRound, kQvxCapRound);
        Stroke(w, 0, kQvxJoinRound, kQvxCapRound);
        int wrongOutline = 0, wrongStroker = 0;
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 40; ++j)
            {
                // Samples run from about -9 to 108, past the -6 to 106 that a stroke of half width
                // 6 around coordinates 0 to 100 can reach. The fractions 0.37 and 0.61 keep them
                // off round coordinates.
                double x = -10 + 120.0 * (i + 0.37) / 40, y = -10 + 120.0 * (j + 0.61) / 40;
                double d = DistanceToLine(line, x, y);
                // Chords replace the arcs, so a point this close to the border may fall on either
                // side; it is left out.
                if (std::fabs(d - w) < 0.1)
                    continue;
                bool inside = d < w;
                // Counts both kinds of error: a point missed inside and a point covered outside.
                wrongOutline += Covered(outlineMesh, x, y) != inside;
                wrongStroker += StrokerCovers(x, y) != inside;
            }
        EXPECT_EQ(wrongOutline, 0) << "line " << n;
        EXPECT_EQ(wrongStroker, 0) << "line " << n;
    }
}

// Checks two bounds for every join kind: coverage must include the body of each segment and must
// not reach past the miter limit. At the near reversal an unlimited miter of half width 4 would
// run out about 360 units; the limit of 4 stops it at 16.
TEST_F(StrokeTest, SharpJoinsStayBetweenTheDiscAndTheMiterLimit)
{
    // A zigzag with turns from gentle to a near reversal (179 degrees).
    Line line = {{0, 0}, {60, 0}, {20, 30}, {80, 35}, {80, 90}, {0, 90.7f}, {60, 91.5f}};
    SetLine(line);
    const float w = 4, limit = 4;
    for (int join : {kQvxJoinMiterCut, kQvxJoinMiterBevel, kQvxJoinMiterRound, kQvxJoinRound, kQvxJoinBevel})
    {
        builder->m_miterLimit = limit;
        stroker->m_miterLimit = limit;
        tesscheck::Result mesh = Outline(w, join, kQvxCapButt);
        Stroke(w, 0, join, kQvxCapButt);
        for (int i = 0; i < 50; ++i)
            for (int j = 0; j < 50; ++j)
            {
                double x = -20 + 120.0 * (i + 0.41) / 50, y = -20 + 130.0 * (j + 0.53) / 50;
                double d = DistanceToLine(line, x, y);
                // Every join covers the rectangles of its two segments (a bevel cuts the
                // disc round the corner off, so only a round join covers all of it).
                double rect = 1e300;
                for (size_t k = 0; k + 1 < line.size(); ++k)
                {
                    double ex = line[k + 1].x - line[k].x, ey = line[k + 1].y - line[k].y;
                    // t is the position of the sample's projection along the segment, 0 at its
                    // start and 1 at its end. Points that project outside the segment are skipped,
                    // since there the join or cap decides. For the first segment, (30, 3) gives t
                    // = 0.5 and a distance of 3, so it must be covered.
                    double t = ((x - line[k].x) * ex + (y - line[k].y) * ey) / (ex * ex + ey * ey);
                    if (t > 0.001 && t < 0.999)
                        rect = std::min(rect, std::fabs((x - line[k].x) * ey - (y - line[k].y) * ex) / std::hypot(ex, ey));
                }
                if (rect < w - 0.05)
                {
                    EXPECT_TRUE(Covered(mesh, x, y)) << "join " << join << " outline misses " << x << "," << y;
                    EXPECT_TRUE(StrokerCovers(x, y)) << "join " << join << " stroker misses " << x << "," << y;
                }
                if (d > limit * w + 0.1)
                {
                    EXPECT_FALSE(Covered(mesh, x, y)) << "join " << join << " outline past the limit " << x << "," << y;
                    EXPECT_FALSE(StrokerCovers(x, y)) << "join " << join << " stroker past the limit " << x << "," << y;
                }
            }
    }
}

// Outer vertices must lie at 3 + 0.5 = 3.5 from the line and carry tag -1; inner ones lie at 3 and
// carry the left or right tag. Arc vertices sit on the curve itself, only the chords between them
// fall inside, so a tolerance of 0.001 is enough.
TEST_F(StrokeTest, FringeVerticesLieAtTheOuterWidthAndCarryNoTag)
{
    // A zigzag that never comes near itself, so that a vertex's distance to the line is
    // its distance to its own segments.
    Line line = {{0, 0}, {40, 30}, {80, 0}, {120, 40}, {160, 10}, {200, 50}};
    SetLine(line);
    stroker->m_leftTag = 7;
    stroker->m_rightTag = 9;
    for (bool closed : {false, true})
    {
        SetLine(line, closed);
        Stroke(3, 0.5f, kQvxJoinRound, kQvxCapRound, 0.25f);
        ASSERT_GT(stroker->TriangleCount(), 0u);
        for (uint32_t i = 0; i < stroker->VertexCount(); ++i)
        {
            const QvxStrokeVertex& v = stroker->Vertex(i);
            double d = DistanceToLine(line, v.x, v.y);
            // Closing adds a segment from the last point back to the first that the line itself
            // does not list.
            if (closed)
                d = std::min(d, DistanceToLine({line.back(), line.front()}, v.x, v.y));
            if (v.tag == -1)
                EXPECT_NEAR(d, 3.5, 1e-3) << "outer vertex " << i;
            else
            {
                EXPECT_TRUE(v.tag == 7 || v.tag == 9) << v.tag;
                EXPECT_NEAR(d, 3.0, 1e-3) << "inner vertex " << i;
            }
        }
        // Each index must name an existing vertex, since StrokerCovers and other readers look
        // vertices up by it unchecked.
        for (uint32_t i = 0; i < stroker->TriangleCount(); ++i)
            for (uint32_t k : stroker->Triangle(i).v)
                EXPECT_LT(k, stroker->VertexCount());
    }
}

TEST_F(StrokeTest, HairlineFringeStrokeHasOneCentreVertexAcross)
{
    // No inner width and equal tags: the centre line carries one vertex per point, and
    // the fringe alone covers the line.
    SetLine({{0, 0}, {50, 0}, {50, 50}});
    stroker->m_leftTag = stroker->m_rightTag = 0;
    Stroke(0, 1.0f, kQvxJoinMiterBevel, kQvxCapButt);
    int centre = 0;
    for (uint32_t i = 0; i < stroker->VertexCount(); ++i)
        if (stroker->Vertex(i).tag == 0)
            ++centre;
    EXPECT_EQ(centre, 3);
    // The first two samples lie 0.5 from the line, inside the fringe of 1; the third lies 1.5
    // away, outside it.
    EXPECT_TRUE(StrokerCovers(25, 0.5));
    EXPECT_TRUE(StrokerCovers(49.5, 25));
    EXPECT_FALSE(StrokerCovers(25, 1.5));
}
