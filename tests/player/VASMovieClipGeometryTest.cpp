// The geometry methods of MovieClip.prototype on nested, scaled and rotated clips: the
// expected values are computed here from the placement matrices the movie is written with.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/player/MovieClipScript.h"

using namespace clipscript;

namespace
{
class MovieClipGeometryTest : public MovieClipFixture
{
};

// A placement matrix as the SWF stores it: x' = a x + c y + tx, y' = b x + d y + ty (twips).
struct Placed
{
    double a, b, c, d, tx, ty;
    void Apply(double x, double y, double* ox, double* oy) const
    {
        *ox = a * x + c * y + tx;
        *oy = b * x + d * y + ty;
    }
};

double Number(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}
} // namespace

TEST_F(MovieClipGeometryTest, PointsMapThroughEveryPlacementOfNestedScaledAndRotatedClips)
{
    // p: scaled 2 x 0.5 and moved; c inside p: turned a quarter and moved.
    const Placed p{2.0, 0.0, 0.0, 0.5, 2000, 1000};
    const Placed c{0.0, 1.0, -1.0, 0.0, 200, -60};
    SwfMovie movie;
    EmptySprite(movie.tags, 1, 1);
    SwfTags inner;
    Place(inner, 1, 1, "c", true, c.a, c.d, true, c.b, c.c, int32_t(c.tx), int32_t(c.ty));
    inner.ShowFrame();
    movie.tags.AddSprite(2, 1, inner);
    Place(movie.tags, 1, 2, "p", true, p.a, p.d, false, 0, 0, int32_t(p.tx), int32_t(p.ty));
    ActionAssembler a;
    Assign(a, "pt", Value::Object({{"x", Item::Int(10)}, {"y", Item::Int(5)}}));
    Do(a, "p.c", "localToGlobal", {Value::Path("pt")});
    TracePath(a, "pt.x");
    TracePath(a, "pt.y");
    Do(a, "p.c", "globalToLocal", {Value::Path("pt")});
    TracePath(a, "pt.x");
    TracePath(a, "pt.y");
    // A point whose members are not both numbers stays as it is.
    Assign(a, "text", Value::Object({{"x", Item::String("10")}, {"y", Item::Int(5)}}));
    Do(a, "p.c", "localToGlobal", {Value::Path("text")});
    TracePath(a, "text.y");
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    double inP[2], onStage[2];
    c.Apply(10 * 20.0, 5 * 20.0, &inP[0], &inP[1]);
    p.Apply(inP[0], inP[1], &onStage[0], &onStage[1]);
    const Lines& traces = host.FirstStep().traces;
    ASSERT_EQ(traces.size(), 5u);
    EXPECT_NEAR(Number(traces[0]), onStage[0] / 20.0, 1e-3);
    EXPECT_NEAR(Number(traces[1]), onStage[1] / 20.0, 1e-3);
    EXPECT_NEAR(Number(traces[2]), 10.0, 1e-3) << "globalToLocal undoes localToGlobal";
    EXPECT_NEAR(Number(traces[3]), 5.0, 1e-3);
    EXPECT_EQ(traces[4], "5");
}
