#include "render/mesh/QvxTessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "render/mesh/QvxFlatPathSet.h"
#include "tests/render/TessCheck.h"
#include "tests/support/KernelFixture.h"

using namespace tesscheck;

namespace
{
// Outline made of quadratic curves through the path set's flattening, read back as
// points so that the checks see exactly what the tessellator sees.
std::vector<VPointF> CurvedOutline(float cx, float cy, float rx, float ry, int quads, bool reverse)
{
    QvxFlatPathSet* set = new QvxFlatPathSet;
    set->SetTolerance(0.5f);
    double step = 2.0 * M_PI / quads * (reverse ? -1 : 1);
    set->BeginPathAt(0, -1, -1, cx + rx, cy);
    for (int i = 0; i < quads; ++i)
    {
        double a0 = step * i, a1 = step * (i + 1), am = 0.5 * (a0 + a1);
        double k = 1.0 / std::cos(0.5 * step);
        set->AddQuadCurve(float(cx + rx * k * std::cos(am)), float(cy + ry * k * std::sin(am)),
                          float(cx + rx * std::cos(a1)), float(cy + ry * std::sin(a1)));
    }
    std::vector<VPointF> pts;
    for (uint32_t i = 0; i < set->PointCount(); ++i)
        pts.push_back(set->Point(i));
    pts.pop_back();  // Polygon() closes it again
    delete set;
    return pts;
}

// An edge of a SWF-style shape, carrying the fills on both of its sides.
Path Edge(std::vector<VPointF> pts, int32_t left, int32_t right)
{
    Path p;
    p.points = std::move(pts);
    p.left = left;
    p.right = right;
    return p;
}

struct NamedShape
{
    const char* name;
    Shape shape;
    // A copy closer than the vertex merge distance: the sliver between it and its
    // original collapses onto their shared vertices, so the exact area is out of reach
    // by up to the sliver (under non-zero just within the exact check's tolerance, under
    // even-odd beyond it). Such shapes take the exact check under the non-zero rule
    // only, and the check that allows for the merge distance under both
    // (CopiesCloserThanTheMergeDistance...).
    bool nonZeroOnly = false;
};

// Edges that only meet the top and bottom lines and cross each other at many heights
// between them.
std::vector<VPointF> Ladder()
{
    std::vector<VPointF> ladder;
    for (int i = 0; i < 8; ++i)
    {
        ladder.push_back({float(10 * i), 0});
        ladder.push_back({float(100 - 7 * i), 100});
    }
    return ladder;
}

// The ladder and a copy of it moved right by `nudge` with the next style.
Shape LadderBesideCopy(float nudge)
{
    std::vector<VPointF> nudged = Ladder();
    for (VPointF& q : nudged)
        q.x += nudge;
    return {Polygon(Ladder(), -1, 0), Polygon(nudged, -1, 1)};
}

std::vector<NamedShape> HandMadeShapes()
{
    std::vector<NamedShape> shapes;
    shapes.push_back({"square", {Polygon(Rect(0, 0, 100, 100), -1, 0)}});
    shapes.push_back({"ring", {Polygon(Rect(0, 0, 100, 100), -1, 0), Polygon(Reversed(Rect(30, 30, 70, 70)), -1, 0)}});
    shapes.push_back({"overlapping squares", {Polygon(Rect(0, 0, 60, 60), -1, 0), Polygon(Rect(30, 30, 90, 90), -1, 1)}});
    shapes.push_back({"overlapping squares reversed order",
                      {Polygon(Rect(30, 30, 90, 90), -1, 1), Polygon(Rect(0, 0, 60, 60), -1, 0)}});
    shapes.push_back({"figure eight", {Polygon({{0, 0}, {100, 100}, {100, 0}, {0, 100}}, -1, 0)}});
    std::vector<VPointF> star;
    for (int i = 0; i < 5; ++i)
    {
        double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({float(50 + 50 * std::cos(a)), float(50 + 50 * std::sin(a))});
    }
    shapes.push_back({"star", {Polygon(star, -1, 0)}});
    shapes.push_back({"doubled square", {Polygon(Rect(0, 0, 50, 50), -1, 0), Polygon(Rect(0, 0, 50, 50), -1, 0)}});
    shapes.push_back({"glyph O", {Polygon(CurvedOutline(50, 50, 40, 60, 8, false), -1, 0),
                                  Polygon(CurvedOutline(50, 50, 25, 45, 8, true), -1, 0)}});
    // A "B": a stem with two bowls, each with a hole.
    Shape b;
    b.push_back(Polygon({{0, 0}, {60, 0}, {90, 20}, {90, 40}, {70, 50}, {95, 65}, {95, 85}, {65, 100}, {0, 100}}, -1, 0));
    b.push_back(Polygon(Reversed({{20, 15}, {55, 15}, {70, 28}, {55, 42}, {20, 42}}), -1, 0));
    b.push_back(Polygon(Reversed({{20, 58}, {60, 58}, {75, 72}, {60, 86}, {20, 86}}), -1, 0));
    shapes.push_back({"glyph B", b});
    // Two squares sharing an edge, written as SWF edges with a fill on each side.
    shapes.push_back({"shared edge",
                      {Edge({{0, 0}, {10, 0}, {20, 0}}, -1, 0), Edge({{20, 0}, {20, 10}}, -1, 1),
                       Edge({{20, 10}, {10, 10}, {0, 10}}, -1, 0), Edge({{0, 10}, {0, 0}}, -1, 0),
                       Edge({{10, 0}, {10, 10}}, 1, 0)}});
    shapes.push_back({"horizontal steps", {Polygon({{0, 0}, {10, 0}, {10, 10}, {30, 10}, {30, 20}, {5, 20}, {5, 30},
                                                    {40, 30}, {40, 40}, {-10, 40}, {-10, 25}, {0, 25}},
                                                   -1, 0)}});
    shapes.push_back({"comb", {Polygon({{0, 0}, {10, 0}, {10, 50}, {20, 50}, {20, 0}, {30, 0}, {30, 50}, {40, 50},
                                        {40, 0}, {50, 0}, {50, 60}, {0, 60}},
                                       -1, 0)}});
    shapes.push_back({"many crossings", {Polygon({{0, 0}, {100, 10}, {0, 20}, {100, 30}, {0, 40}, {100, 50}, {50, -10},
                                                  {20, 60}},
                                                 -1, 0)}});
    // Many styles: a grid of overlapping circles.
    Shape circles;
    for (int i = 0; i < 12; ++i)
        circles.push_back(Polygon(Circle(float(20 * (i % 4)), float(20 * (i / 4)), 17, 24, 0.1f * i), -1, i));
    shapes.push_back({"many styles", circles});
    shapes.push_back({"collinear and zero length", {Polygon({{0, 0}, {0, 0}, {50, 0}, {100, 0}, {100, 0}, {100, 100},
                                                             {50, 100}, {50, 100}, {0, 100}, {0, 50}},
                                                            -1, 0)}});
    shapes.push_back({"touching diamonds", {Polygon({{50, 0}, {100, 50}, {50, 100}, {0, 50}}, -1, 0),
                                            Polygon({{150, 0}, {200, 50}, {150, 100}, {100, 50}}, -1, 1)}});
    // Edges that only meet the top and bottom lines and cross each other at many
    // heights between them: one beam with many groups of crossings, the boundaries
    // moving a few at a time.
    std::vector<VPointF> ladder = Ladder();
    shapes.push_back({"crossings at many heights in one beam", {Polygon(ladder, -1, 0)}});
    // The same under a square of a higher style, so that chains that are no boundary lie
    // between the boundaries that cross; and beside a copy a hair to the right, whose
    // boundaries stand within the vertex merge distance of the originals.
    shapes.push_back({"crossings among covered chains",
                      {Polygon(ladder, -1, 0), Polygon(Rect(20, -10, 60, 110), -1, 1)}});
    shapes.push_back({"crossings beside a copy a hair away", LadderBesideCopy(0.0004f), true});
    // Three edges through one point, and two edges crossing exactly on the height of
    // another path's corner, where a third path starts and ends.
    shapes.push_back({"three edges through one point",
                      {Polygon({{0, 0}, {100, 100}, {100, 0}, {0, 100}}, -1, 0),
                       Polygon({{50, -20}, {60, -20}, {40, 120}, {50, 120}}, -1, 1)}});
    shapes.push_back({"crossing on a corner's height", {Polygon({{0, 0}, {100, 100}, {100, 0}, {0, 100}}, -1, 0),
                                                         Polygon({{120, 20}, {150, 50}, {120, 80}}, -1, 1),
                                                         Polygon({{-30, 50}, {-10, 50}, {-20, 60}}, -1, 0)}});
    return shapes;
}
}

class TessellatorTest : public KernelTest
{
};

TEST_F(TessellatorTest, HandMadeShapesKeepEveryPropertyUnderBothRules)
{
    for (const NamedShape& s : HandMadeShapes())
        for (bool evenOdd : {false, true})
            for (int mode = 0; mode < 3 && !(evenOdd && s.nonZeroOnly); ++mode)
            {
                bool quality = mode == 1, regroup = mode >= 1;
                std::vector<std::string> faults = CheckShape(s.shape, evenOdd, quality, regroup);
                EXPECT_TRUE(faults.empty()) << s.name << (evenOdd ? " even-odd" : " non-zero") << " mode " << mode
                                            << ": " << faults.front();
            }
}

TEST_F(TessellatorTest, RandomShapesKeepEveryPropertyUnderBothRules)
{
    int failures = 0;
    for (uint32_t seed = 1; seed <= 200 && failures < 5; ++seed)
    {
        Shape shape = RandomShape(seed);
        bool evenOdd = seed % 2 == 0;
        std::vector<std::string> faults = CheckShape(shape, evenOdd, seed % 3 != 0, seed % 5 != 0, 23);
        if (!faults.empty())
        {
            ++failures;
            ADD_FAILURE() << "seed " << seed << (evenOdd ? " even-odd" : " non-zero") << ": " << faults.front();
        }
    }
}

namespace
{
// Wide shapes whose scan lines cross many chains while only a few of them change at a
// time: smooth rings of several styles (most lines only move one chain to its next
// segment), long self-crossing polygons (crossings inside beams), and copies of paths
// laid exactly on the original or a hair beside it (within the vertex merge distance)
// with another style. Work confined to the chains that change must
// still give every piece all its vertices.
Shape ManyChainShape(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Shape shape;
    int rings = 4 + int(seed % 5);
    for (int i = 0; i < rings; ++i)
    {
        float cx = 1000.0f * unit(rng), cy = 1000.0f * unit(rng), r = 60.0f + 250.0f * unit(rng);
        int32_t style = int32_t(rng() % 4);
        shape.push_back(Polygon(Circle(cx, cy, r, 40 + int(rng() % 40), unit(rng)), -1, style));
        if (rng() % 2)
            shape.push_back(Polygon(Reversed(Circle(cx, cy, r * 0.5f, 30, unit(rng))), -1, style));
    }
    std::vector<VPointF> crossing;
    for (int k = 0; k < 25; ++k)
        crossing.push_back({std::floor(1000.0f * unit(rng)), std::floor(1000.0f * unit(rng))});
    shape.push_back(Polygon(crossing, int32_t(rng() % 3), -1));
    const size_t originals = shape.size();
    for (size_t i = 0; i < originals; i += 2)
    {
        Path copy = shape[i];
        float offset = seed % 2 == 0 ? 0.0f : 0.004f;
        for (VPointF& q : copy.points)
            q.x += offset;
        copy.left = copy.left < 0 ? -1 : (copy.left + 1) % 5;
        copy.right = copy.right < 0 ? -1 : (copy.right + 1) % 5;
        shape.push_back(copy);
    }
    return shape;
}
}

TEST_F(TessellatorTest, ManyChainShapesKeepEveryPropertyWhereFewChainsChange)
{
    int failures = 0;
    for (uint32_t seed = 1; seed <= 32 && failures < 5; ++seed)
    {
        Shape shape = ManyChainShape(seed);
        // Even-odd only over exact copies: the copies a hair apart (odd seeds) stand
        // within the merge distance, and beside their edges lie empty slivers narrower
        // than the crack check's probe reaches (which then lands in the filled region
        // beyond). CopiesCloserThanTheMergeDistance... checks them under both rules.
        bool evenOdd = seed % 4 == 0;
        std::vector<std::string> faults = CheckShape(shape, evenOdd, seed % 3 != 0, seed % 4 != 0, 31);
        if (!faults.empty())
        {
            ++failures;
            ADD_FAILURE() << "seed " << seed << (evenOdd ? " even-odd" : " non-zero") << ": " << faults.front();
        }
    }
}

namespace
{
// The checks that hold for paths closer to each other than the merge distance: heights
// within epsY share a scan line and boundaries within epsX share a vertex (eps being
// 1e-5 of the largest coordinate), so the fill may move by up to that much beside every
// edge and a sliver narrower than it may vanish. Farther from every edge the output
// must be the exact fill, each point in one triangle of the right style; each style's
// area may differ from the exact one by at most the band beside the edges; and the
// pieces and triangles keep their structure and winding.
std::vector<std::string> CheckBesideMergeDistance(const Shape& shape, bool evenOdd, bool quality, bool regroup,
                                                  int grid)
{
    QvxTessellator* tess = new QvxTessellator;
    QvxFlatPathSet* set = new QvxFlatPathSet;
    Result r = tesscheck::Run(*tess, *set, shape, evenOdd, quality, regroup);
    delete tess;
    delete set;
    std::vector<std::string> faults = r.faults;
    std::vector<Segment> segs = Segments(shape);
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300, length = 0;
    for (const Segment& s : segs)
    {
        minX = std::min({minX, s.x0, s.x1});
        maxX = std::max({maxX, s.x0, s.x1});
        minY = std::min({minY, s.y0, s.y1});
        maxY = std::max({maxY, s.y0, s.y1});
        length += std::hypot(s.x1 - s.x0, s.y1 - s.y0);
    }
    const double scale = std::max({std::fabs(minX), std::fabs(maxX), std::fabs(minY), std::fabs(maxY)});
    // A vertex moves by at most epsY when snapped to its line and by at most epsX when
    // merged with a neighbour.
    const double band = 2.0 * 1e-5 * scale;

    for (const Result::Tri& t : r.triangles)
        if (TriCross(r.vertices, t.v) > 1e-5 * scale * scale)
        {
            faults.push_back("triangle wound the wrong way");
            break;
        }

    std::map<int32_t, double> expected = ReferenceAreas(segs, evenOdd);
    std::map<int32_t, double> got;
    for (const Result::Tri& t : r.triangles)
        got[t.style] += -0.5 * TriCross(r.vertices, t.v);
    double total = 0;
    for (auto& [style, area] : expected)
        total += area;
    const double tolerance = 2.0 * band * length + 1e-4 * total;
    std::map<int32_t, bool> styles;
    for (auto& [style, area] : expected)
        styles[style] = true;
    for (auto& [style, area] : got)
        styles[style] = true;
    for (auto& [style, unused] : styles)
    {
        const double e = expected.count(style) ? expected[style] : 0.0;
        const double g = got.count(style) ? got[style] : 0.0;
        if (std::fabs(e - g) > tolerance)
            faults.push_back("area of style " + std::to_string(style) + ": expected " + std::to_string(e) + ", got " +
                             std::to_string(g));
    }

    int wrong = 0;
    std::string firstWrong;
    for (int i = 0; i < grid; ++i)
        for (int j = 0; j < grid; ++j)
        {
            const double px = minX + (maxX - minX) * (i + 0.5 + 0.31 * std::sin(1.7 * j + 0.3 * i)) / grid;
            const double py = minY + (maxY - minY) * (j + 0.5 + 0.29 * std::cos(2.3 * i + 0.7 * j)) / grid;
            bool nearEdge = false;
            for (const Segment& s : segs)
                if (DistanceToSegment(s, px, py) < band)
                {
                    nearEdge = true;
                    break;
                }
            if (nearEdge)
                continue;
            const int32_t want = ReferenceStyle(segs, px, py, evenOdd);
            int32_t have = 0;
            int hits = 0;
            for (const Result::Tri& t : r.triangles)
                if (InsideTriangle(r.vertices, t, px, py, 1e-9 * scale) != 0)
                {
                    ++hits;
                    have = t.style;
                }
            if (hits > 1 || have != want)
            {
                if (wrong++ == 0)
                    firstWrong = "sample (" + std::to_string(px) + ", " + std::to_string(py) + ") want " +
                                 std::to_string(want) + " have " + std::to_string(have) + " hits " +
                                 std::to_string(hits);
            }
        }
    if (wrong)
        faults.push_back(std::to_string(wrong) + " wrong samples, first " + firstWrong);
    return faults;
}
}

TEST_F(TessellatorTest, CopiesCloserThanTheMergeDistanceDifferOnlyBesideTheirEdges)
{
    // The ladder's copy 0.0004 and 0.0008 to the right (epsX is 0.001 there) under both
    // rules, and the many-chain shapes whose copies lie 0.004 beside their originals
    // (epsX about 0.01) under even-odd: their non-zero runs take the exact check in
    // ManyChainShapesKeepEveryPropertyWhereFewChainsChange.
    struct Case
    {
        std::string name;
        Shape shape;
        bool quality, regroup;
        int grid;
        bool nonZeroToo;
    };
    std::vector<Case> cases;
    for (float nudge : {0.0004f, 0.0008f})
        cases.push_back({"ladder beside a copy " + std::to_string(nudge), LadderBesideCopy(nudge), true, true, 61, true});
    for (uint32_t seed = 1; seed <= 31; seed += 2)
        cases.push_back({"many chains seed " + std::to_string(seed), ManyChainShape(seed), seed % 3 != 0, seed % 4 != 1,
                         31, false});
    for (const Case& c : cases)
        for (bool evenOdd : {false, true})
        {
            if (!evenOdd && !c.nonZeroToo)
                continue;
            std::vector<std::string> faults = CheckBesideMergeDistance(c.shape, evenOdd, c.quality, c.regroup, c.grid);
            for (const std::string& fault : faults)
                ADD_FAILURE() << c.name << (evenOdd ? " even-odd" : " non-zero") << ": " << fault;
        }
}

TEST_F(TessellatorTest, CopiesBeyondTheMergeDistanceKeepTheirSliver)
{
    // A little more than epsX apart the copy's boundaries get vertices of their own, and
    // the slivers between the ladder and its copy keep their exact area in every mode.
    for (float nudge : {0.0015f, 0.002f, 0.004f})
        for (bool evenOdd : {false, true})
            for (int mode = 0; mode < 3; ++mode)
            {
                std::vector<std::string> faults = CheckShape(LadderBesideCopy(nudge), evenOdd, mode == 1, mode >= 1);
                EXPECT_TRUE(faults.empty()) << nudge << (evenOdd ? " even-odd" : " non-zero") << " mode " << mode
                                            << ": " << faults.front();
            }
}

namespace
{
// Style of the output at a point (0 when no triangle holds it), and how many hold it.
int32_t StyleAt(const Result& r, double x, double y, int* hits = nullptr)
{
    int32_t style = 0;
    int count = 0;
    for (const Result::Tri& t : r.triangles)
        if (InsideTriangle(r.vertices, t, x, y, 1e-6) > 0)
        {
            style = t.style;
            ++count;
        }
    if (hits)
        *hits = count;
    return style;
}

double AreaOfStyle(const Result& r, int32_t style)
{
    double area = 0;
    for (const Result::Tri& t : r.triangles)
        if (t.style == style)
            area += -0.5 * TriCross(r.vertices, t.v);
    return area;
}
}

class TessellatorCaseTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        tess = new QvxTessellator;
        set = new QvxFlatPathSet;
    }
    void TearDown() override
    {
        delete tess;
        delete set;
        KernelTest::TearDown();
    }
    Result Tessellate(const Shape& shape, bool evenOdd = false)
    {
        return tesscheck::Run(*tess, *set, shape, evenOdd, true, true);
    }
    QvxTessellator* tess = nullptr;
    QvxFlatPathSet* set = nullptr;
};

TEST_F(TessellatorCaseTest, OverlapTakesTheHigherStyleWhateverThePathOrder)
{
    Shape a = {Polygon(Rect(0, 0, 60, 60), -1, 0), Polygon(Rect(30, 30, 90, 90), -1, 1)};
    Shape b = {a[1], a[0]};
    for (const Shape& shape : {a, b})
    {
        Result r = Tessellate(shape);
        EXPECT_NEAR(AreaOfStyle(r, 2), 3600.0, 1e-3);
        EXPECT_NEAR(AreaOfStyle(r, 1), 3600.0 - 900.0, 1e-3);
        EXPECT_EQ(StyleAt(r, 44, 47), 2);
        EXPECT_EQ(StyleAt(r, 14, 17), 1);
    }
}

TEST_F(TessellatorCaseTest, FillRulesDecideSelfCrossingPaths)
{
    std::vector<VPointF> star;
    for (int i = 0; i < 5; ++i)
    {
        double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({float(50 + 50 * std::cos(a)), float(50 + 50 * std::sin(a))});
    }
    Shape eight = {Polygon({{0, 0}, {100, 100}, {100, 0}, {0, 100}}, -1, 0)};
    struct Case
    {
        Shape shape;
        bool evenOdd;
        float x, y;
        int32_t style;
    };
    Case cases[] = {
        {eight, false, 90, 50, 1}, {eight, false, 10, 50, 1}, {eight, true, 90, 50, 1}, {eight, true, 10, 50, 1},
        {eight, false, 50, 10, 0}, {{Polygon(star, -1, 0)}, true, 50, 52, 0}, {{Polygon(star, -1, 0)}, false, 50, 52, 1},
        {{Polygon(star, -1, 0)}, true, 50, 10, 1},
    };
    for (const Case& c : cases)
    {
        Result r = Tessellate(c.shape, c.evenOdd);
        EXPECT_EQ(StyleAt(r, c.x, c.y), c.style) << c.x << "," << c.y << (c.evenOdd ? " even-odd" : " non-zero");
    }
}

TEST_F(TessellatorCaseTest, NearHeightsShareAScanLineAndNearVerticesMerge)
{
    // A corner 1e-4 below the others' height (epsY is 1e-3 here) lies on their line.
    Result r = Tessellate({Polygon({{0, 0}, {100, 0.0001f}, {100, 100}, {0, 100}}, -1, 0)});
    EXPECT_EQ(r.vertices.size(), 4u);
    // Two corners 1e-4 apart on one line (epsX is 1e-3) become one vertex.
    r = Tessellate({Polygon({{0, 0}, {100, 0}, {50.0001f, 100}, {50, 100}}, -1, 0)});
    EXPECT_EQ(r.vertices.size(), 3u);
}

TEST_F(TessellatorCaseTest, SquareDrawnTwiceUnderEvenOddMakesNoPiece)
{
    Shape shape = {Polygon(Rect(0, 0, 50, 50), -1, 0), Polygon(Rect(0, 0, 50, 50), -1, 0)};
    Tessellate(shape, true);
    EXPECT_EQ(tess->PieceCount(), 0u);
    Tessellate(shape, false);
    EXPECT_GT(tess->PieceCount(), 0u);
}

TEST_F(TessellatorCaseTest, TallShapeIsSweptAlongXAndComesBackUpright)
{
    // A comb of tall thin teeth: many points, nearly every edge vertical.
    std::vector<VPointF> pts;
    for (int i = 0; i < 40; ++i)
    {
        pts.push_back({float(i * 10), 0});
        pts.push_back({float(i * 10), 1000});
        pts.push_back({float(i * 10 + 5), 1000});
        pts.push_back({float(i * 10 + 5), 0});
    }
    pts.push_back({395, -10});
    pts.push_back({0, -10});
    Shape shape = {Polygon(pts, -1, 0)};
    Result r = Tessellate(shape);
    EXPECT_TRUE(tess->IsRotated());
    for (const VPointF& v : r.vertices)
    {
        EXPECT_GE(v.x, -1e-3f);
        EXPECT_LE(v.x, 395.001f);
        EXPECT_GE(v.y, -10.001f);
        EXPECT_LE(v.y, 1000.001f);
    }
    std::vector<std::string> faults = CheckShape(shape, false, true, true, 23);
    EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST_F(TessellatorCaseTest, RingLeavesItsHoleEmpty)
{
    Result r = Tessellate({Polygon(Rect(0, 0, 100, 100), -1, 0), Polygon(Reversed(Rect(30, 30, 70, 70)), -1, 0)});
    EXPECT_EQ(StyleAt(r, 51, 48), 0);
    EXPECT_EQ(StyleAt(r, 15, 52), 1);
    EXPECT_EQ(StyleAt(r, 52, 85), 1);
    EXPECT_NEAR(AreaOfStyle(r, 1), 10000.0 - 1600.0, 1e-3);
    EXPECT_GE(tess->PieceCount(), 3u);
}

TEST_F(TessellatorCaseTest, EveryCrossingInsideABeamGetsOneVertex)
{
    // Two bars crossing as an X, both between the same two heights.
    Shape shape = {Polygon({{0, 0}, {10, 0}, {110, 100}, {100, 100}}, -1, 0),
                   Polygon({{100, 0}, {110, 0}, {10, 100}, {0, 100}}, -1, 0)};
    Result r = Tessellate(shape);
    // The crossings of the four edges: (55, 50) for the centre lines' outer edges, and
    // the four corners of the diamond in the middle.
    VPointF crossings[] = {{55, 45}, {55, 55}, {50, 50}, {60, 50}};
    for (VPointF c : crossings)
    {
        int found = 0;
        for (const VPointF& v : r.vertices)
            if (std::fabs(v.x - c.x) < 1e-3f && std::fabs(v.y - c.y) < 1e-3f)
                ++found;
        EXPECT_EQ(found, 1) << c.x << "," << c.y;
    }
}

TEST_F(TessellatorCaseTest, DegenerateInputGivesValidOutput)
{
    float nan = std::nanf("");
    float inf = std::numeric_limits<float>::infinity();
    std::vector<Shape> shapes = {
        {},
        {Polygon({{0, 0}}, -1, 0)},
        {Polygon({{0, 0}, {0, 0}, {0, 0}}, -1, 0)},
        {Polygon({{0, 0}, {10, 10}, {20, 20}, {30, 30}}, -1, 0)},
        {Polygon({{0, 0}, {100, 0}, {200, 0}}, -1, 0)},
        {Polygon({{nan, 0}, {100, nan}, {100, 100}, {0, 100}}, -1, 0)},
        {Polygon({{-inf, 0}, {100, inf}, {100, 100}, {0, 100}}, -1, 0)},
        {Polygon({{-3e38f, -3e38f}, {3e38f, -3e38f}, {3e38f, 3e38f}, {-3e38f, 3e38f}}, -1, 0)},
        {Polygon({{1e9f, 1e9f}, {1e9f + 64, 1e9f}, {1e9f, 1e9f + 64}}, -1, 0)},
        {Polygon({{0, 0}, {1e-30f, 0}, {1e-30f, 1e-30f}, {0, 1e-35f}}, -1, 0)},
        {Polygon(Rect(0, 0, 10, 10), -1, 0x7fffffff), Polygon(Rect(0, 0, 10, 10), -5, 3)},
        {Path{{{0, 0}, {10, 0}, {10, 10}}, -1, 0}},  // open path: the far side is unbounded
    };
    for (size_t i = 0; i < shapes.size(); ++i)
        for (bool evenOdd : {false, true})
        {
            Result r = tesscheck::Run(*tess, *set, shapes[i], evenOdd, i % 2 == 0, true);
            for (const std::string& fault : r.faults)
                ADD_FAILURE() << "shape " << i << ": " << fault;
            for (const VPointF& v : r.vertices)
                EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << "shape " << i;
        }
}

// With many points the scan lines are sorted by their heights' bits; heights on both
// sides of zero must still come out in the order the floats have. A copy of each shape
// whose zero height is written as -0 is sorted by comparisons instead (-0 and +0 compare
// equal, so only that sort may order them), and both runs must give the same output.
TEST_F(TessellatorCaseTest, ManyHeightsAcrossZeroSortAsComparisonsDo)
{
    struct Output
    {
        std::vector<VPointF> vertices;
        std::vector<int32_t> styles;
        std::vector<uint32_t> entries;
        std::vector<uint32_t> triangles;
    };
    auto run = [this](const std::vector<VPointF>& points, bool evenOdd) {
        set->Reset();
        set->SetTolerance(1.0f);
        set->BeginPathAt(0, -1, -1, points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i)
            set->AddPoint(points[i].x, points[i].y);
        set->ClosePath();
        tess->m_allowRotation = false;
        tess->m_evenOdd = evenOdd;
        tess->Tessellate(*set, 1);
        tess->SortPiecesByStyle();
        Output out;
        for (uint32_t v = 0; v < tess->VertexCount(); ++v)
            out.vertices.push_back(tess->Vertex(v));
        for (uint32_t p = 0; p < tess->PieceCount(); ++p)
        {
            out.styles.push_back(tess->PieceStyle(p));
            for (uint32_t e = tess->PieceFirstEntry(p); e != QvxTessellator::kNone; e = tess->EntryNext(e))
                out.entries.push_back(tess->EntryValue(e));
            tess->TriangulatePiece(p);
            for (uint32_t t = 0; t < tess->TriangleCount(); ++t)
                for (uint32_t k = 0; k < 3; ++k)
                    out.triangles.push_back(tess->Triangle(t).v[k]);
        }
        return out;
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int n = 0; n < 20; ++n)
    {
        // A ragged star around the origin, crossing itself now and then.
        std::vector<VPointF> points;
        for (int i = 0; i < 90; ++i)
        {
            const double a = 2.0 * M_PI * i / 90.0;
            const float r = 50.0f + 45.0f * unit(rng);
            points.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
        }
        points[7].y = 0.0f;
        points[50].y = 0.0f;
        std::vector<VPointF> negativeZero = points;
        negativeZero[50].y = -0.0f;
        for (bool evenOdd : {false, true})
        {
            const Output a = run(points, evenOdd);
            const Output b = run(negativeZero, evenOdd);
            ASSERT_FALSE(tess->Failed());
            ASSERT_FALSE(a.triangles.empty()) << "shape " << n;
            ASSERT_EQ(a.vertices.size(), b.vertices.size()) << "shape " << n;
            for (size_t v = 0; v < a.vertices.size(); ++v)
            {
                // Equal as numbers: a zero may keep the sign it had.
                EXPECT_EQ(a.vertices[v].x, b.vertices[v].x) << "shape " << n << " vertex " << v;
                EXPECT_EQ(a.vertices[v].y, b.vertices[v].y) << "shape " << n << " vertex " << v;
            }
            EXPECT_EQ(a.styles, b.styles) << "shape " << n;
            EXPECT_EQ(a.entries, b.entries) << "shape " << n;
            EXPECT_EQ(a.triangles, b.triangles) << "shape " << n;
        }
    }
}

TEST_F(TessellatorCaseTest, RunsReuseTheirMemoryAndReleaseGivesItBack)
{
    Shape shape = RandomShape(42);
    Tessellate(shape);
    size_t afterFirst = TotalUsed();
    size_t held = tess->GetMemoryUsed();
    EXPECT_GT(held, 0u);
    Tessellate(shape);
    EXPECT_EQ(TotalUsed(), afterFirst);
    EXPECT_EQ(tess->GetMemoryUsed(), held);
    tess->ReleaseMemory();
    EXPECT_EQ(tess->GetMemoryUsed(), 0u);
    EXPECT_LT(TotalUsed(), afterFirst);
}

TEST_F(TessellatorCaseTest, ConvexQuadrilateralIsCutAlongItsShorterDiagonal)
{
    // A kite: the horizontal diagonal (40) is shorter than the vertical one (100).
    Shape shape = {Polygon({{50, 0}, {70, 30}, {50, 100}, {30, 30}}, -1, 0)};
    Fill(*set, shape);
    tess->m_qualityTriangulation = true;
    tess->Tessellate(*set, 1);
    ASSERT_EQ(tess->PieceCount(), 1u);
    tess->TriangulatePiece(0);
    ASSERT_EQ(tess->TriangleCount(), 2u);
    // The two triangles share the short diagonal between (30, 30) and (70, 30).
    for (uint32_t t = 0; t < 2; ++t)
    {
        int onDiagonal = 0;
        for (uint32_t k = 0; k < 3; ++k)
            if (tess->Vertex(tess->Triangle(t).v[k]).y == 30.0f)
                ++onDiagonal;
        EXPECT_EQ(onDiagonal, 2);
    }
}

TEST_F(TessellatorCaseTest, OneTrianglePieceYieldsItOnce)
{
    for (bool quality : {false, true})
    {
        Shape shape = {Polygon({{0, 0}, {40, 50}, {-20, 80}}, -1, 0)};
        Fill(*set, shape);
        tess->m_qualityTriangulation = quality;
        tess->Tessellate(*set, 1);
        uint32_t triangles = 0;
        for (uint32_t p = 0; p < tess->PieceCount(); ++p)
        {
            tess->TriangulatePiece(p);
            triangles += tess->TriangleCount();
        }
        EXPECT_EQ(triangles, 1u) << (quality ? "quality" : "plain");
    }
}

TEST_F(TessellatorCaseTest, RegroupedFansKeepAreaAndShortenDiagonals)
{
    // A long thin convex lens whose two sides have vertices at alternating heights:
    // the plain method's fans are re-cut with shorter diagonals.
    std::vector<VPointF> pts;
    for (int i = 0; i <= 20; ++i)
        pts.push_back({float(20 * std::sin(M_PI * i / 20.0)), float(i * 50)});
    for (int i = 19; i >= 1; --i)
        pts.push_back({float(-20 * std::sin(M_PI * (i + 0.5) / 20.0)), float(i * 50 + 25)});
    Shape shape = {Polygon(pts, -1, 0)};
    double total[2] = {0, 0};
    double area[2] = {0, 0};
    for (int regroup = 0; regroup < 2; ++regroup)
    {
        Result r = tesscheck::Run(*tess, *set, shape, false, false, regroup == 1);
        for (const Result::Tri& t : r.triangles)
        {
            area[regroup] += -0.5 * TriCross(r.vertices, t.v);
            for (int k = 0; k < 3; ++k)
            {
                const VPointF& a = r.vertices[t.v[k]];
                const VPointF& b = r.vertices[t.v[(k + 1) % 3]];
                total[regroup] += std::hypot(b.x - a.x, b.y - a.y);
            }
        }
        std::vector<std::string> faults = CheckShape(shape, false, false, regroup == 1);
        EXPECT_TRUE(faults.empty()) << faults.front();
    }
    EXPECT_NEAR(area[0], area[1], 1e-3 * area[0]);
    EXPECT_LE(total[1], total[0]);
}

TEST_F(TessellatorCaseTest, RunPastTheVertexLimitFailsEmpty)
{
    // Many crossing bars make far more vertices than the limit allows.
    Shape shape;
    for (int i = 0; i < 40; ++i)
        shape.push_back(Polygon({{0, float(i * 10)}, {1000, float(400 - i * 10)}, {1000, float(405 - i * 10)},
                                 {0, float(i * 10 + 5)}},
                                -1, i % 3));
    tess->m_vertexLimit = 200;
    Result r = Tessellate(shape);
    EXPECT_TRUE(tess->Failed());
    EXPECT_EQ(tess->VertexCount(), 0u);
    EXPECT_EQ(tess->PieceCount(), 0u);
    tess->m_vertexLimit = 0xFFFF;
    r = Tessellate(shape);
    EXPECT_FALSE(tess->Failed());
    EXPECT_GT(tess->VertexCount(), 200u);
}
