#include "render/QvxCoverageRasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "render/mesh/QvxFlatPathSet.h"
#include "tests/render/reference/ReferenceRasterizers.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Outlines in 1/256 pixel: a list of closed contours.
using ReferenceRasterizers::Contour;
using ReferenceRasterizers::Outline;

// Coverage of a pixel frame, -1 where nothing was written.
struct Image
{
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int> pixels;

    void Frame(int32_t x0, int32_t y0, int32_t w, int32_t h)
    {
        minX = x0;
        minY = y0;
        width = w;
        height = h;
        pixels.assign(size_t(w) * size_t(h), 0);
    }
    int& At(int32_t x, int32_t y) { return pixels[size_t(y - minY) * width + size_t(x - minX)]; }
    int Get(int32_t x, int32_t y) const
    {
        if (x < minX || y < minY || x >= minX + width || y >= minY + height)
            return 0;
        return pixels[size_t(y - minY) * width + size_t(x - minX)];
    }
};

Image Sweep(QvxCoverageRasterizer& r)
{
    Image image;
    if (!r.SortCells())
        return image;
    image.Frame(r.MinX(), r.MinY(), int32_t(r.Width()), int32_t(r.RowCount()));
    std::vector<uint8_t> row(r.Width());
    for (uint32_t y = 0; y < r.RowCount(); ++y)
    {
        std::fill(row.begin(), row.end(), 0);
        r.SweepScanline(y, row.data(), 1);
        for (uint32_t x = 0; x < r.Width(); ++x)
            image.pixels[size_t(y) * image.width + x] = row[x];
    }
    return image;
}

Image Ours(const Outline& outline, uint32_t rule)
{
    QvxCoverageRasterizer r;
    r.SetFillRule(rule);
    for (const Contour& c : outline)
    {
        r.MoveToFixed(c[0].first, c[0].second);
        for (size_t i = 1; i < c.size(); ++i)
            r.LineToFixed(c[i].first, c[i].second);
        r.ClosePath();
    }
    return Sweep(r);
}

Image Reference(bool agg, const Outline& outline, uint32_t rule, const Image& frame)
{
    Image image;
    image.Frame(frame.minX, frame.minY, frame.width, frame.height);
    auto sink = [&](int x, int y, int coverage) {
        if (x >= image.minX && x < image.minX + image.width && y >= image.minY && y < image.minY + image.height)
            image.At(x, y) = coverage;
        else
            ADD_FAILURE() << (agg ? "AGG" : "FreeType") << " pixel outside our frame at " << x << "," << y;
    };
    if (agg)
        ReferenceRasterizers::Agg(outline, rule == kQvxFillEvenOdd, sink);
    else
        EXPECT_TRUE(ReferenceRasterizers::FreeType(outline, rule == kQvxFillEvenOdd, sink));
    return image;
}

// Random outlines: a few contours of random vertices, with a step that puts them on a
// grid of `step` units of 1/256 pixel.
Outline RandomOutline(std::mt19937& rng, int32_t extent, int32_t step)
{
    std::uniform_int_distribution<int> contours(1, 4);
    std::uniform_int_distribution<int> vertices(3, 24);
    std::uniform_int_distribution<int32_t> coord(-extent / step, extent / step);
    Outline outline;
    for (int c = contours(rng); c > 0; --c)
    {
        Contour contour;
        for (int v = vertices(rng); v > 0; --v)
            contour.push_back({coord(rng) * step, coord(rng) * step});
        outline.push_back(contour);
    }
    return outline;
}

// Thin, nearly axis-parallel and many-pixel edges: the cases where the stepping carries.
Outline SliverOutline(std::mt19937& rng, int32_t step)
{
    std::uniform_int_distribution<int32_t> coord(-4000 / step, 4000 / step);
    std::uniform_int_distribution<int32_t> small(-3, 3);
    int32_t x = coord(rng) * step, y = coord(rng) * step;
    int32_t x2 = coord(rng) * step, y2 = coord(rng) * step;
    return Outline{Contour{{x, y}, {x2, y2 + small(rng) * step}, {x2 + small(rng) * step, y2}},
                   Contour{{x, y}, {x, y2}, {x + step, y2}}};
}

class CoverageRasterizerTest : public KernelTest
{
};

void ExpectSameImage(const Image& ours, const Image& ref, int tolerance, const char* what, int seed)
{
    ASSERT_EQ(ours.pixels.size(), ref.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < ours.pixels.size(); ++i)
        worst = std::max(worst, std::abs(ours.pixels[i] - ref.pixels[i]));
    EXPECT_LE(worst, tolerance) << what << " differs, outline " << seed;
}
}

TEST_F(CoverageRasterizerTest, CoverageEqualsAggOnTheSubpixelGrid)
{
    std::mt19937 rng(1234);
    for (int n = 0; n < 400; ++n)
    {
        Outline outline = n % 4 == 3 ? SliverOutline(rng, 1) : RandomOutline(rng, n % 2 ? 6000 : 40 * 256, 1);
        for (uint32_t rule : {kQvxFillNonZero, kQvxFillEvenOdd})
        {
            Image ours = Ours(outline, rule);
            ASSERT_GT(ours.width, 0);
            Image agg = Reference(true, outline, rule, ours);
            ExpectSameImage(ours, agg, 0, "AGG", n);
        }
    }
}

// FreeType is a second, independent reference with its own line stepping: it rounds the
// point where an edge leaves a cell on its own, so where several edges share a pixel
// their rounding differences add up. The comparison therefore allows one level almost
// everywhere and two at the rare pixels where edges meet. Outlines are wound the way
// FreeType counts as positive: for negative windings FreeType takes -coverage - 1,
// one level below the absolute value that the rasterizer here (and AGG) takes.
struct FreeTypeComparison
{
    size_t pixels = 0;
    size_t offByMoreThanOne = 0;
    int worst = 0;

    void Add(const Image& ours, const Image& ref)
    {
        ASSERT_EQ(ours.pixels.size(), ref.pixels.size());
        for (size_t i = 0; i < ours.pixels.size(); ++i)
        {
            int d = std::abs(ours.pixels[i] - ref.pixels[i]);
            if (ours.pixels[i] == 0 && ref.pixels[i] == 0)
                continue;
            ++pixels;
            offByMoreThanOne += d > 1;
            worst = std::max(worst, d);
        }
    }
    void Check() const
    {
        EXPECT_GT(pixels, 10000u);
        EXPECT_LE(worst, 2);
        EXPECT_LE(double(offByMoreThanOne), double(pixels) * 0.001) << offByMoreThanOne << " of " << pixels;
    }
};

// A star-shaped contour around (cx, cy) in pixels, on FreeType's 1/64 grid, wound the way
// FreeType counts as positive.
Contour StarContour(std::mt19937& rng, double cx, double cy, double radius, int vertices)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> angles;
    for (int i = 0; i < vertices; ++i)
        angles.push_back(unit(rng) * 6.283185307179586);
    std::sort(angles.begin(), angles.end(), std::greater<double>());
    Contour contour;
    for (double a : angles)
    {
        double r = radius * (0.2 + 0.8 * unit(rng));
        contour.push_back({int32_t(std::lround((cx + r * std::cos(a)) * 64.0)) * 4,
                           int32_t(std::lround((cy + r * std::sin(a)) * 64.0)) * 4});
    }
    return contour;
}

TEST_F(CoverageRasterizerTest, CoverageAgreesWithFreeTypeWithinOne)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    FreeTypeComparison comparison;
    for (int n = 0; n < 600; ++n)
    {
        Outline outline;
        for (int c = 0; c <= n % 4; ++c)
            outline.push_back(StarContour(rng, (unit(rng) - 0.5) * 60.0, (unit(rng) - 0.5) * 60.0,
                                          2.0 + unit(rng) * 30.0, 3 + int(rng() % 20)));
        Image ours = Ours(outline, kQvxFillNonZero);
        ASSERT_GT(ours.width, 0);
        comparison.Add(ours, Reference(false, outline, kQvxFillNonZero, ours));
    }
    comparison.Check();
}

TEST_F(CoverageRasterizerTest, FlattenedCurvesAgreeWithFreeTypeWithinOne)
{
    // Glyph-like outlines: round contours of quadratic curves flattened by the path set,
    // the points put on FreeType's grid and fed to ours through AddPathSet.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    QvxFlatPathSet* set = new QvxFlatPathSet;
    FreeTypeComparison comparison;
    for (int n = 0; n < 300; ++n)
    {
        set->Reset();
        set->SetTolerance(0.1f);
        const float cx = (unit(rng) - 0.5f) * 40.0f;
        const float cy = (unit(rng) - 0.5f) * 40.0f;
        const float radius = 3.0f + unit(rng) * 25.0f;
        const int segments = 3 + int(rng() % 8);
        const float step = -6.2831853f / float(segments);
        auto at = [&](float angle, float r) { return VPointF{cx + r * std::cos(angle), cy + r * std::sin(angle)}; };
        VPointF start = at(0.0f, radius);
        set->BeginPathAt(0, -1, -1, start.x, start.y);
        for (int k = 0; k < segments; ++k)
        {
            float r = radius * (0.7f + 0.3f * unit(rng));
            VPointF control = at(step * (float(k) + 0.5f), r / std::cos(step * 0.5f));
            VPointF end = k + 1 == segments ? start : at(step * float(k + 1), r);
            set->AddQuadCurve(control.x, control.y, end.x, end.y);
        }
        Outline outline(1);
        for (uint32_t i = 0; i < set->PointCount(); ++i)
        {
            VPointF& p = set->Point(i);
            p.x = std::round(p.x * 64.0f) / 64.0f;
            p.y = std::round(p.y * 64.0f) / 64.0f;
            outline[0].push_back({int32_t(p.x * 256.0f), int32_t(p.y * 256.0f)});
        }
        QvxCoverageRasterizer r;
        r.AddPathSetScaled(*set, 1.0f, -1);
        Image ours = Sweep(r);
        ASSERT_GT(ours.width, 0);
        comparison.Add(ours, Reference(false, outline, kQvxFillNonZero, ours));
    }
    comparison.Check();
    delete set;
}

TEST_F(CoverageRasterizerTest, SimpleFiguresGiveTheirCoverage)
{
    struct Case
    {
        const char* name;
        Outline outline;
        uint32_t rule;
        int32_t x, y;
        int expected;
    };
    const Outline overlap{{{0, 0}, {512, 0}, {512, 256}, {0, 256}}, {{256, 0}, {768, 0}, {768, 256}, {256, 256}}};
    const Case cases[] = {
        {"unit square", {{{0, 0}, {256, 0}, {256, 256}, {0, 256}}}, kQvxFillNonZero, 0, 0, 255},
        {"half square", {{{0, 0}, {128, 0}, {128, 256}, {0, 256}}}, kQvxFillNonZero, 0, 0, 128},
        {"overlap non-zero", overlap, kQvxFillNonZero, 1, 0, 255},
        {"overlap even-odd", overlap, kQvxFillEvenOdd, 1, 0, 0},
        {"overlap even-odd outside", overlap, kQvxFillEvenOdd, 0, 0, 255},
        {"reversed square", {{{0, 0}, {0, 256}, {256, 256}, {256, 0}}}, kQvxFillNonZero, 0, 0, 255},
    };
    for (const Case& c : cases)
    {
        Image image = Ours(c.outline, c.rule);
        EXPECT_EQ(image.Get(c.x, c.y), c.expected) << c.name;
    }
}

TEST_F(CoverageRasterizerTest, NegativeCoordinatesTruncateTowardZeroBeforeTheShift)
{
    QvxCoverageRasterizer r;
    r.MoveTo(-0.5f, 0.0f);
    r.LineTo(0.0f, 0.0f);
    r.LineTo(0.0f, 1.0f);
    r.LineTo(-0.5f, 1.0f);
    r.ClosePath();
    ASSERT_TRUE(r.SortCells());
    EXPECT_EQ(r.MinX(), -1);
    Image image = Sweep(r);
    EXPECT_EQ(image.Get(-1, 0), 128);
    // -0.3 pixel is -76.8 units, truncated to -76, not floored to -77.
    QvxCoverageRasterizer t;
    t.MoveTo(-0.3f, 0.0f);
    t.LineTo(0.0f, 0.0f);
    t.LineTo(0.0f, 1.0f);
    t.LineTo(-0.3f, 1.0f);
    t.ClosePath();
    EXPECT_EQ(Sweep(t).Get(-1, 0), 76);
}

TEST_F(CoverageRasterizerTest, GammaTableShapesHalfCoverage)
{
    QvxCoverageRasterizer r;
    r.SetGamma(2.0f);
    r.MoveTo(0, 0);
    r.LineTo(0.5f, 0);
    r.LineTo(0.5f, 1);
    r.LineTo(0, 1);
    r.ClosePath();
    EXPECT_EQ(Sweep(r).Get(0, 0), 64);
    r.Reset();
    r.SetGamma(1.0f);
    r.MoveTo(0, 0);
    r.LineTo(0.5f, 0);
    r.LineTo(0.5f, 1);
    r.LineTo(0, 1);
    r.ClosePath();
    EXPECT_EQ(Sweep(r).Get(0, 0), 128);
}

TEST_F(CoverageRasterizerTest, SortOnEmptyOutlineFailsAndSecondSortSucceeds)
{
    QvxCoverageRasterizer r;
    EXPECT_FALSE(r.SortCells());
    r.MoveTo(0, 0);
    r.LineTo(3, 0);
    r.LineTo(3, 3);
    r.ClosePath();
    EXPECT_TRUE(r.SortCells());
    EXPECT_TRUE(r.SortCells());
    // A line that only moves within its row adds no coverage: still nothing to sweep.
    r.Reset();
    r.MoveTo(0, 0.5f);
    r.LineTo(10, 0.5f);
    EXPECT_FALSE(r.SortCells());
}

// The bounds take the cells of both ends of every line, contour starts included, even
// where the line itself adds no coverage there; a move alone widens nothing. A start
// left out would make the sweep write before its row buffer.
TEST_F(CoverageRasterizerTest, BoundsTakeEveryLineEndIncludingContourStarts)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::pair<float, float>>> contours;  // first point: move
        bool close;
        int32_t minX, minY, maxX, maxY;
    };
    const Case cases[] = {
        // A flat first line: the start's cell has no coverage but is inside the bounds.
        {"flat start", {{{-3.5f, 2.5f}, {4.5f, 2.5f}, {4.5f, 6.5f}, {1.5f, 6.5f}}}, true, -4, 2, 4, 6},
        // The second contour starts far outside the first and comes back within a cell.
        {"second contour start",
         {{{0.5f, 0.5f}, {3.5f, 0.5f}, {3.5f, 3.5f}}, {{9.5f, -7.5f}, {2.2f, 1.2f}, {2.8f, 2.9f}}},
         true, 0, -8, 9, 3},
        // Lines inside the cell where the last one ended, after a move back into it.
        {"start in current cell",
         {{{0.5f, 0.5f}, {5.5f, 0.5f}, {5.5f, 5.5f}}, {{5.2f, 5.2f}, {5.7f, 5.9f}, {-2.5f, 5.9f}}},
         true, -3, 0, 5, 5},
        // A final move without a line widens nothing.
        {"lone move", {{{1.5f, 1.5f}, {4.5f, 1.5f}, {4.5f, 4.5f}}, {{-20.0f, -20.0f}}}, false, 1, 1, 4, 4},
        // An open contour: the start is only reached by its first line.
        {"open contour", {{{-6.5f, 3.5f}, {2.5f, 0.5f}, {2.5f, 8.5f}}}, false, -7, 0, 2, 8},
    };
    for (const Case& c : cases)
    {
        QvxCoverageRasterizer r;
        for (const auto& contour : c.contours)
        {
            r.MoveTo(contour[0].first, contour[0].second);
            for (size_t i = 1; i < contour.size(); ++i)
                r.LineTo(contour[i].first, contour[i].second);
            if (c.close && contour.size() > 1)
                r.ClosePath();
        }
        ASSERT_TRUE(r.SortCells()) << c.name;
        EXPECT_EQ(r.MinX(), c.minX) << c.name;
        EXPECT_EQ(r.MinY(), c.minY) << c.name;
        EXPECT_EQ(r.MaxX(), c.maxX) << c.name;
        EXPECT_EQ(r.MaxY(), c.maxY) << c.name;
        // Every row sweeps inside a buffer of exactly the bounds' width.
        const Image image = Sweep(r);
        EXPECT_EQ(image.width, c.maxX - c.minX + 1) << c.name;
    }
}

TEST_F(CoverageRasterizerTest, SweepLeavesUntouchedPixelsAndWritesEveryByteOfAPixel)
{
    QvxCoverageRasterizer r;
    // A ring: the hole's pixels get no write at all.
    r.MoveTo(0, 0);
    r.LineTo(4, 0);
    r.LineTo(4, 4);
    r.LineTo(0, 4);
    r.ClosePath();
    r.MoveTo(1, 1);
    r.LineTo(1, 3);
    r.LineTo(3, 3);
    r.LineTo(3, 1);
    r.ClosePath();
    ASSERT_TRUE(r.SortCells());
    // Lines ending on x = 4 reach into column 4, which nothing covers.
    ASSERT_EQ(r.Width(), 5u);
    std::vector<uint8_t> row(r.Width() * 3, 7);
    r.SweepScanline(1, row.data(), 3);
    const std::vector<uint8_t> expected{255, 255, 255, 7, 7, 7, 7, 7, 7, 255, 255, 255, 7, 7, 7};
    EXPECT_EQ(row, expected);
    std::vector<uint8_t> beyond(5, 9);
    r.SweepScanline(r.RowCount(), beyond.data(), 1);
    EXPECT_EQ(beyond, std::vector<uint8_t>(5, 9));
}

TEST_F(CoverageRasterizerTest, PathSetStyleSelectsTheSidesOfOneFill)
{
    QvxFlatPathSet* set = new QvxFlatPathSet;
    // Square A (fill 0 inside, on the left) and square B next to it (fill 1 on the right
    // of a reversed contour); the shared edge has fill 0 and fill 1 on its two sides.
    set->BeginPathAt(0, -1, -1, 0, 0);
    set->AddPoint(0, 2);
    set->AddPoint(2, 2);
    set->AddPoint(2, 0);
    set->AddPoint(0, 0);
    set->BeginPathAt(-1, 1, -1, 2, 0);
    set->AddPoint(2, 2);
    set->AddPoint(4, 2);
    set->AddPoint(4, 0);
    set->AddPoint(2, 0);
    set->BeginPathAt(3, 3, -1, 0, 0); // both sides equal: left out
    set->AddPoint(8, 8);
    struct Case
    {
        int32_t style;
        int a;
        int b;
    };
    for (Case c : {Case{-1, 255, 255}, Case{0, 255, 0}, Case{1, 0, 255}, Case{3, -1, -1}})
    {
        QvxCoverageRasterizer r;
        r.AddPathSet(*set, 1.0f, 1.0f, 0.0f, 0.0f, c.style);
        if (c.a < 0)
        {
            EXPECT_FALSE(r.SortCells()) << c.style;
            continue;
        }
        Image image = Sweep(r);
        EXPECT_EQ(image.Get(0, 0), c.a) << c.style;
        EXPECT_EQ(image.Get(3, 1), c.b) << c.style;
    }
    // Scale and offset map every vertex.
    QvxCoverageRasterizer r;
    r.AddPathSet(*set, 2.0f, 0.5f, 10.0f, 20.0f, 0);
    ASSERT_TRUE(r.SortCells());
    EXPECT_EQ(r.MinX(), 10);
    EXPECT_EQ(r.MinY(), 20);
    EXPECT_EQ(Sweep(r).Get(13, 20), 255);
    delete set;
}

TEST_F(CoverageRasterizerTest, HostileCoordinatesAreBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Coordinates that are not numbers count as 0; huge ones are held to the limit, and
    // outlines beyond the row and column limits are dropped rather than allocated.
    QvxCoverageRasterizer r;
    r.MoveTo(nan, 0);
    r.LineTo(2, 0);
    r.LineTo(2, nan);
    r.ClosePath();
    EXPECT_FALSE(r.SortCells()); // a degenerate triangle with no area

    r.Reset();
    r.MoveTo(0, 0);
    r.LineTo(inf, 1e30f);
    r.LineTo(-inf, -1e30f);
    r.ClosePath();
    EXPECT_FALSE(r.SortCells());
    EXPECT_TRUE(r.Overflowed());

    // Long edges just inside the limits keep exact 64-bit stepping: a wide slanted
    // band agrees with itself shifted by whole pixels.
    r.Reset();
    r.MoveTo(0, 0);
    r.LineTo(900000.0f, 3.0f);
    r.LineTo(900000.0f, 4.0f);
    r.LineTo(0, 1.0f);
    r.ClosePath();
    ASSERT_TRUE(r.SortCells());
    EXPECT_EQ(r.Width(), 900001u);
    // The band runs from y = x / 300000 to one pixel below; every sampled pixel of row 1
    // gets the band's share of it.
    std::vector<uint8_t> row(r.Width(), 0);
    r.SweepScanline(1, row.data(), 1);
    for (uint32_t x : {100u, 150000u, 299999u, 300000u, 450000u, 599999u, 700000u, 899999u})
    {
        double top = (double(x) + 0.5) / 300000.0;
        double overlap = std::min(top + 1.0, 2.0) - std::max(top, 1.0);
        EXPECT_NEAR(row[x], 255.0 * std::max(overlap, 0.0), 1.0) << x;
    }
    r.Reset();
    EXPECT_FALSE(r.Overflowed());
    r.MoveTo(0, 0);
    r.LineTo(1, 0);
    r.LineTo(1, 1);
    r.ClosePath();
    EXPECT_TRUE(r.SortCells());
}

TEST_F(CoverageRasterizerTest, EdgesAroundTheShortLineLimitKeepTheirCoverage)
{
    // Edges shorter than 2^22 units are walked in 32-bit arithmetic, longer ones in 64
    // bits. AGG walks edges below that length exactly as this rasterizer does, so those
    // must match it byte for byte. AGG cuts longer edges into pieces, so for them the
    // swept coverage must add up to the triangle's area instead: a walk that overflowed
    // would scatter cells far from it.
    constexpr int32_t kLimit = 1 << 22;
    struct Case
    {
        int32_t dx, dy;
        bool belowLimit;
    };
    const Case cases[] = {
        {kLimit - 1, 3 * 256 + 17, true},     {-(kLimit - 1), 700, true},       {kLimit - 77, -(2 * 256 + 5), true},
        {311, kLimit - 1, true},              {-97, -(kLimit - 3), true},       {kLimit + 3, 600, false},
        {(kLimit << 1) + 5, 900, false},      {-((kLimit << 1) + 9), 555, false}, {130, (kLimit << 1) + 7, false},
        {-(kLimit << 2), -(3 * 256), false},
    };
    for (const Case& c : cases)
    {
        const bool wide = std::abs(c.dx) > std::abs(c.dy);
        // A thin triangle along the long edge; its other edges are shorter than it.
        const int32_t x0 = 1234, y0 = -777;
        const int32_t backX = wide ? (c.dx > 0 ? -1500 : 1500) : 900;
        const int32_t backY = wide ? 400 : (c.dy > 0 ? -1300 : 1300);
        const Outline outline{Contour{{x0, y0}, {x0 + c.dx, y0 + c.dy}, {x0 + c.dx + backX, y0 + c.dy + backY}}};
        for (uint32_t rule : {kQvxFillNonZero, kQvxFillEvenOdd})
        {
            Image ours = Ours(outline, rule);
            ASSERT_GT(ours.width, 0) << c.dx << "," << c.dy;
            if (c.belowLimit)
            {
                Image agg = Reference(true, outline, rule, ours);
                ExpectSameImage(ours, agg, 0, "AGG", c.dx);
                continue;
            }
            double sum = 0.0;
            size_t touched = 0;
            for (int v : ours.pixels)
            {
                sum += v;
                touched += v != 0;
            }
            const double area = 0.5 * std::fabs(double(c.dx) * (c.dy + backY) - double(c.dy) * (c.dx + backX)) / 65536.0;
            // Each touched pixel may be one level off, and 255 levels stand for a whole pixel.
            EXPECT_NEAR(sum / 255.0, area, double(touched) / 255.0 + 1.0) << c.dx << "," << c.dy;
        }
    }
}

TEST_F(CoverageRasterizerTest, OutlineOfShortLinesBeyondTheSpanLimitIsDropped)
{
    // Each line is short, but together they reach past the row or column limit: the
    // outline must be refused as a whole rather than swept into a huge frame.
    const int32_t reach = int32_t(QvxCoverageRasterizer::kMaxRows) + 40;
    for (bool wide : {true, false})
    {
        // A sliver one unit across and `length` along, drawn in lines of at most 10000.
        auto sliver = [wide](QvxCoverageRasterizer& r, int32_t length) {
            auto to = [&](int32_t along, int32_t across, bool move) {
                const float x = float(wide ? along : across);
                const float y = float(wide ? across : along);
                if (move)
                    r.MoveTo(x, y);
                else
                    r.LineTo(x, y);
            };
            to(0, 0, true);
            for (int32_t along = 10000; along < length + 10000; along += 10000)
                to(std::min(along, length), 0, false);
            to(length, 1, false);
            to(0, 1, false);
            r.ClosePath();
        };
        QvxCoverageRasterizer r;
        sliver(r, reach);
        EXPECT_FALSE(r.SortCells()) << wide;
        EXPECT_TRUE(r.Overflowed()) << wide;
        EXPECT_EQ(r.RowCount(), 0u) << wide;

        // Just inside the limit the same outline is swept.
        QvxCoverageRasterizer inside;
        const int32_t most = int32_t(QvxCoverageRasterizer::kMaxRows) - 1;
        sliver(inside, most);
        EXPECT_TRUE(inside.SortCells()) << wide;
        EXPECT_FALSE(inside.Overflowed()) << wide;
        EXPECT_EQ(wide ? inside.Width() : inside.RowCount(), uint32_t(most + 1)) << wide;
    }
}

namespace
{
// The bytes a rasterizer sweeps over a background, with the frame they belong to.
struct Swept
{
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t width = 0;
    int32_t rows = 0;
    uint32_t bytesPerPixel = 1;
    std::vector<uint8_t> bytes;

    const uint8_t* At(int32_t x, int32_t y) const
    {
        return bytes.data() + (size_t(y - minY) * size_t(width) + size_t(x - minX)) * bytesPerPixel;
    }
    bool Holds(int32_t x, int32_t y) const
    {
        return x >= minX && y >= minY && x < minX + width && y < minY + rows;
    }
};

Swept SweepOver(QvxCoverageRasterizer& r, uint32_t bytesPerPixel, uint8_t background)
{
    Swept s;
    s.bytesPerPixel = bytesPerPixel;
    if (!r.SortCells())
        return s;
    s.minX = r.MinX();
    s.minY = r.MinY();
    s.width = int32_t(r.Width());
    s.rows = int32_t(r.RowCount());
    const size_t stride = size_t(s.width) * bytesPerPixel;
    s.bytes.assign(stride * size_t(s.rows), background);
    for (int32_t row = 0; row < s.rows; ++row)
        r.SweepScanline(uint32_t(row), s.bytes.data() + size_t(row) * stride, bytesPerPixel);
    return s;
}

// Every pixel of `alone` has the same bytes in `other`, whose frame holds it.
void ExpectSameBytes(const Swept& alone, const Swept& other, const char* what, int n)
{
    ASSERT_GT(alone.width, 0) << what << " " << n;
    ASSERT_TRUE(other.Holds(alone.minX, alone.minY) &&
                other.Holds(alone.minX + alone.width - 1, alone.minY + alone.rows - 1))
        << what << " " << n;
    int differing = 0;
    for (int32_t y = alone.minY; y < alone.minY + alone.rows; ++y)
        for (int32_t x = alone.minX; x < alone.minX + alone.width; ++x)
            differing += std::memcmp(alone.At(x, y), other.At(x, y), alone.bytesPerPixel) != 0;
    EXPECT_EQ(differing, 0) << what << ", outline " << n;
}

void Draw(QvxCoverageRasterizer& r, const Outline& outline, bool close, int32_t dx = 0, int32_t dy = 0)
{
    for (const Contour& c : outline)
    {
        r.MoveToFixed(c[0].first + dx, c[0].second + dy);
        for (size_t i = 1; i < c.size(); ++i)
            r.LineToFixed(c[i].first + dx, c[i].second + dy);
        if (close)
            r.ClosePath();
    }
}
}

// Outlines of glyph size are summed per pixel in a window around their first cell;
// cells beyond it go through the sort, and then the window's sums go there too. Either
// way, and on a rasterizer whose window still holds an earlier outline's sums, every
// byte must be the same: open outlines (rows whose covers do not cancel) show where a
// row's last cell is, an uncleared background which pixels are written at all, and
// even-odd with gamma the exact sums.
TEST_F(CoverageRasterizerTest, CellsBeyondTheWindowOrAfterAnotherOutlineKeepTheirCoverage)
{
    struct Setting
    {
        uint32_t rule;
        float gamma;
        uint32_t bytesPerPixel;
        uint8_t background;
        bool close;
    };
    const Setting settings[] = {{kQvxFillNonZero, 1.0f, 1, 0, true},
                                {kQvxFillEvenOdd, 1.0f, 1, 0x5A, true},
                                {kQvxFillNonZero, 1.0f, 1, 0x33, false},
                                {kQvxFillEvenOdd, 0.7f, 3, 0xA5, false},
                                {kQvxFillNonZero, 2.2f, 4, 0x11, true}};
    // A pixel square far from everything: it lands in the sort, or opens the window
    // far from the outline when drawn first.
    const Outline far{Contour{{700000, -300000}, {700256, -300000}, {700256, -299744}}};
    std::mt19937 rng(4321);
    // Rasterizers are reused from one outline to the next, as their users do.
    QvxCoverageRasterizer alone, after, before, reused;
    for (int n = 0; n < 60; ++n)
    {
        // Glyph-sized outlines, outlines wider than the window, and slivers.
        const Outline outline = n % 3 == 2 ? SliverOutline(rng, 1)
                                           : RandomOutline(rng, n % 3 == 0 ? 30 * 256 : 150 * 256, n % 5 + 1);
        const Outline earlier = RandomOutline(rng, 40 * 256, 1);
        for (const Setting& s : settings)
        {
            auto make = [&s](QvxCoverageRasterizer& r) {
                r.Reset();
                r.SetFillRule(s.rule);
                r.SetGamma(s.gamma);
            };
            make(alone);
            Draw(alone, outline, s.close);
            const Swept reference = SweepOver(alone, s.bytesPerPixel, s.background);
            if (reference.width == 0)
                continue;

            make(after);
            Draw(after, outline, s.close);
            Draw(after, far, true);
            ExpectSameBytes(reference, SweepOver(after, s.bytesPerPixel, s.background), "far square after", n);

            make(before);
            Draw(before, far, true);
            Draw(before, outline, s.close);
            ExpectSameBytes(reference, SweepOver(before, s.bytesPerPixel, s.background), "far square first", n);

            // The earlier outline, shifted so that its sums lie under this one's.
            make(reused);
            Draw(reused, earlier, false, outline[0][0].first - earlier[0][0].first + 300,
                 outline[0][0].second - earlier[0][0].second - 200);
            SweepOver(reused, s.bytesPerPixel, s.background);
            reused.Reset();
            Draw(reused, outline, s.close);
            const Swept again = SweepOver(reused, s.bytesPerPixel, s.background);
            EXPECT_EQ(again.width, reference.width) << n;
            EXPECT_EQ(again.rows, reference.rows) << n;
            ExpectSameBytes(reference, again, "after another outline", n);
        }
    }
}

// Sums of many cells in one pixel leave 32 bits: a triangle wound thousands of times,
// whose upright edge crosses whole pixels near their right side (area 128000 a visit).
// Even-odd coverage depends on every bit of them, in the window and through the sort.
TEST_F(CoverageRasterizerTest, PixelSumsBeyondThirtyTwoBitsSurviveTheMoveToTheSort)
{
    Contour wound;
    for (int loop = 0; loop < 20001; ++loop)
    {
        wound.push_back({1274, 40});
        wound.push_back({1274, 1000});
        wound.push_back({100, 500});
    }
    const Outline outline{wound};
    const Outline far{Contour{{-900000, 500000}, {-899744, 500000}, {-899744, 500256}}};
    for (uint32_t rule : {kQvxFillEvenOdd, kQvxFillNonZero})
    {
        QvxCoverageRasterizer alone;
        alone.SetFillRule(rule);
        Draw(alone, outline, true);
        const Swept reference = SweepOver(alone, 1, 0x44);
        ASSERT_GT(reference.width, 0);
        // The middle of the triangle is wound an odd number of times: full either way.
        EXPECT_EQ(*reference.At(3, 2), 255) << rule;

        QvxCoverageRasterizer moved;
        moved.SetFillRule(rule);
        Draw(moved, outline, true);
        Draw(moved, far, true);
        ExpectSameBytes(reference, SweepOver(moved, 1, 0x44), "moved to the sort", int(rule));
    }
}

// The window's corner is placed half a window from the first cell: outlines at the
// coordinate limits must not take it past 32 bits, and give the coverage they give at
// the origin, shifted by whole pixels.
TEST_F(CoverageRasterizerTest, OutlinesAtTheCoordinateLimitsMatchTheirShiftedCopies)
{
    const int32_t limit = QvxCoverageRasterizer::kCoordinateLimit * 256;
    std::mt19937 rng(77);
    for (int n = 0; n < 20; ++n)
    {
        const Outline outline = RandomOutline(rng, 20 * 256, 1);
        QvxCoverageRasterizer origin;
        Draw(origin, outline, true);
        const Swept reference = SweepOver(origin, 1, 0x66);
        ASSERT_GT(reference.width, 0);
        // Shifts that put the outline against each corner of the coordinate range.
        const int32_t near = limit - 21 * 256;
        for (auto [dx, dy] : {std::pair{near, near}, std::pair{-near, -near}, std::pair{near, -near}})
        {
            QvxCoverageRasterizer shifted;
            Draw(shifted, outline, true, dx, dy);
            const Swept s = SweepOver(shifted, 1, 0x66);
            ASSERT_EQ(s.width, reference.width) << n;
            ASSERT_EQ(s.rows, reference.rows) << n;
            EXPECT_EQ(s.minX, reference.minX + dx / 256) << n;
            EXPECT_EQ(s.minY, reference.minY + dy / 256) << n;
            EXPECT_EQ(s.bytes, reference.bytes) << n << " at " << dx << "," << dy;
        }
    }
}

// The cell limit holds for cells summed in the window as for sorted ones.
TEST_F(CoverageRasterizerTest, OutlineOfMoreCellsThanTheLimitIsDroppedInsideTheWindow)
{
    // A triangle across three rows wound again and again: every line leaves its cells
    // with something in them (a line drawn back over itself would cancel).
    for (uint32_t loops : {QvxCoverageRasterizer::kMaxCells / 2, 20000u})
    {
        QvxCoverageRasterizer r;
        r.MoveToFixed(128, 128);
        for (uint32_t i = 0; i < loops; ++i)
        {
            r.LineToFixed(400, 380);
            r.LineToFixed(100, 620);
            r.LineToFixed(128, 128);
        }
        const bool refused = loops > 100000;
        EXPECT_EQ(r.SortCells(), !refused) << loops;
        EXPECT_EQ(r.Overflowed(), refused) << loops;
        EXPECT_EQ(r.CellCount() >= QvxCoverageRasterizer::kMaxCells, refused) << r.CellCount();
        if (!refused)
            EXPECT_GT(r.CellCount(), loops * 3) << loops;
    }
}
