/*
 * Runs the tessellator over a fixed list of awkward shapes and over seeded random ones, and leaves
 * the judging to CheckShape, whose list of fault texts is empty when a shape passes. Hand-made
 * outlines are closed by Polygon or pieced together from open Edge paths, and the curved ones are
 * first flattened by a QvxFlatPathSet. Both tests vary the fill rule, the quality triangulation
 * and the regrouping of triangles.
 */
#include "render/QvxTessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/QvxFlatPathSet.h"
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
        // The control point lies where the tangents at the two ends of the quad meet, at 1 /
        // cos(half step) times the radius. With 8 quads the step is 45 degrees and k about 1.082,
        // so a radius of 40 puts it 43.3 from the centre. Cosine is even, so a reversed outline
        // gets the same k.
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
    // The points stay open here, whereas Polygon appends the first one, so the caller's edges have
    // to close the outline between them.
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
};

std::vector<NamedShape> HandMadeShapes()
{
    std::vector<NamedShape> shapes;
    shapes.push_back({"square", {Polygon(Rect(0, 0, 100, 100), -1, 0)}});
    // The hole runs the other way round, so under non-zero its crossing cancels the outer one (1 -
    // 1 = 0). Under even-odd it would be empty in either direction.
    shapes.push_back({"ring", {Polygon(Rect(0, 0, 100, 100), -1, 0), Polygon(Reversed(Rect(30, 30, 70, 70)), -1, 0)}});
    // Both styles are present in the overlap, where the higher one has to win. The next shape
    // swaps the paths to show that their order does not decide it.
    shapes.push_back({"overlapping squares", {Polygon(Rect(0, 0, 60, 60), -1, 0), Polygon(Rect(30, 30, 90, 90), -1, 1)}});
    shapes.push_back({"overlapping squares reversed order",
                      {Polygon(Rect(30, 30, 90, 90), -1, 1), Polygon(Rect(0, 0, 60, 60), -1, 0)}});
    // The outline crosses itself at (50, 50) and its two lobes wind in opposite directions, so one
    // counts +1 and the other -1. Both are filled under either rule.
    shapes.push_back({"figure eight", {Polygon({{0, 0}, {100, 100}, {100, 0}, {0, 100}}, -1, 0)}});
    std::vector<VPointF> star;
    for (int i = 0; i < 5; ++i)
    {
        // Steps of 144 degrees visit every second tip of the star, so the pentagon in the middle
        // is wound twice: filled under non-zero, empty under even-odd.
        double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({float(50 + 50 * std::cos(a)), float(50 + 50 * std::sin(a))});
    }
    shapes.push_back({"star", {Polygon(star, -1, 0)}});
    // Coincident edges: the count inside is 2, which is filled under non-zero and leaves nothing
    // under even-odd.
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
    // Four columns and three rows, 20 apart with radius 17, so neighbours overlap. The growing
    // phase turns each circle a little further than the one before.
    for (int i = 0; i < 12; ++i)
        circles.push_back(Polygon(Circle(float(20 * (i % 4)), float(20 * (i / 4)), 17, 24, 0.1f * i), -1, i));
    shapes.push_back({"many styles", circles});
    shapes.push_back({"collinear and zero length", {Polygon({{0, 0}, {0, 0}, {50, 0}, {100, 0}, {100, 0}, {100, 100},
                                                             {50, 100}, {50, 100}, {0, 100}, {0, 50}},
                                                            -1, 0)}});
    // The diamonds have a single point in common, (100, 50).
    shapes.push_back({"touching diamonds", {Polygon({{50, 0}, {100, 50}, {50, 100}, {0, 50}}, -1, 0),
                                            Polygon({{150, 0}, {200, 50}, {150, 100}, {100, 50}}, -1, 1)}});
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
            for (int mode = 0; mode < 3; ++mode)
            {
                // Mode 0 has both options off, mode 1 both on, and mode 2 regroups without
                // quality. The random test also reaches quality without regrouping, for instance
                // at seed 5.
                bool quality = mode == 1, regroup = mode >= 1;
                std::vector<std::string> faults = CheckShape(s.shape, evenOdd, quality, regroup);
                // The streamed text is evaluated only when the expectation fails, so front() is
                // not called on an empty list.
                EXPECT_TRUE(faults.empty()) << s.name << (evenOdd ? " even-odd" : " non-zero") << " mode " << mode
                                            << ": " << faults.front();
            }
}

TEST_F(TessellatorTest, RandomShapesKeepEveryPropertyUnderBothRules)
{
    int failures = 0;
    // Gives up after five failing seeds to keep the log short.
    for (uint32_t seed = 1; seed <= 300 && failures < 5; ++seed)
    {
        Shape shape = RandomShape(seed);
        bool evenOdd = seed % 2 == 0;
        // The divisors 2, 3 and 5 make the eight combinations of rule, quality and regrouping
        // recur every 30 seeds. The sample grid is 23 x 23 instead of the default 37 x 37, which
        // keeps 300 shapes affordable.
        std::vector<std::string> faults = CheckShape(shape, evenOdd, seed % 3 != 0, seed % 5 != 0, 23);
        if (!faults.empty())
        {
            ++failures;
            ADD_FAILURE() << "seed " << seed << (evenOdd ? " even-odd" : " non-zero") << ": " << faults.front();
        }
    }
}
