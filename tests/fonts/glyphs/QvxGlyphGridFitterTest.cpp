/*
 * Feeds small hand-made outlines to the grid fitter and checks which edges it snaps and where
 * points land. Each test runs the same sequence: Clear, SetResolution, the points, FitGlyph, then
 * queries of the mapping. At resolution 768 and size 12 a pixel is 768 / 12 = 64 units, so the
 * fitted targets are multiples of 64. The mapping table begins and ends with a sentinel, and an
 * outline that is not fitted leaves it empty, so coordinates come back unchanged.
 */
#include "fonts/glyphs/QvxGlyphGridFitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"

namespace
{
class QvxGlyphGridFitterTest : public KernelTest
{
};

// An axis-aligned box, y up, wound clockwise: up the left side, right along the top.
struct Box
{
    // x0, y0 is the lower left corner and x1, y1 the upper right; the orientation checks rely on
    // that order.
    int16_t x0, y0, x1, y1;
};

void AddBox(QvxGlyphGridFitter& fitter, const Box& b, bool closeWithRepeat)
{
    fitter.MoveTo(b.x0, b.y0);
    fitter.LineTo(b.x0, b.y1);
    fitter.LineTo(b.x1, b.y1);
    fitter.LineTo(b.x1, b.y0);
    // Without the repeat the outline ends at the lower right corner and the fitter must supply the
    // closing side itself.
    if (closeWithRepeat)
        fitter.LineTo(b.x0, b.y0);
}

std::vector<int32_t> Sources(const QvxGlyphGridFitter& fitter)
{
    std::vector<int32_t> sources;
    // Leave the two sentinels out.
    for (uint32_t i = 1; i + 1 < fitter.MappingCount(true); ++i)
        sources.push_back(fitter.MappingAt(true, i).source);
    return sources;
}

// At 12 pixels (r = 768, a pixel = 64 units). Each row: boxes, heights, and the edges that
// must be snapped (source -> target) and those that must not appear.
TEST_F(QvxGlyphGridFitterTest, EdgeRulesOfTheLowerThirdUpperTwoThirdsAndHeightZones)
{
    struct Row
    {
        const char* what;
        std::vector<Box> boxes;
        int32_t cap, xHeight;
        std::vector<std::pair<int32_t, int32_t>> snapped;
        std::vector<int32_t> absent;
    } rows[] = {
        {"of two bottoms within a pixel in the lower third only the lower is kept",
         {{0, 0, 100, 700}, {200, 100, 300, 160}, {400, 130, 500, 190}},
         0,
         0,
         {{0, 0}, {100, 128}, {700, 704}},
         {130}},
        {"of two tops within a pixel in the upper two thirds only the upper is kept",
         {{0, 0, 100, 700}, {200, 440, 300, 500}, {400, 470, 500, 540}},
         0,
         0,
         {{0, 0}, {540, 576}, {700, 704}},
         {500, 440, 470}},
        {"tops in the x-height and cap-height zones snap to the rounded heights",
         {{0, 0, 100, 650}, {200, 0, 300, 330}},
         590,
         300,
         {{0, 0}, {330, 320}, {650, 640}},
         {}},
        {"without an x-height tops go to the grid line above",
         {{0, 0, 100, 650}, {200, 0, 300, 330}},
         590,
         0,
         {{0, 0}, {330, 384}, {650, 704}},
         {}},
    };
    for (const Row& row : rows)
    {
        // The second round repeats the first point at the end, which must change neither the
        // orientation nor the snapped edges.
        for (int repeat = 0; repeat < 2; ++repeat)
        {
            QvxGlyphGridFitter fitter;
            fitter.Clear();
            fitter.SetResolution(768);
            for (const Box& box : row.boxes)
                AddBox(fitter, box, repeat == 1);
            fitter.FitGlyph(12, 0, row.cap, row.xHeight);
            // The expected targets are multiples of a 64 unit step, so the test stops here if the
            // step differs.
            ASSERT_EQ(fitter.YStep(), 64) << row.what;
            EXPECT_EQ(fitter.Orientation(), 1) << row.what;
            const std::vector<int32_t> sources = Sources(fitter);
            for (auto [source, target] : row.snapped)
            {
                // MapY answers for in-between points as well, so the table is searched to prove
                // that the edge itself was snapped.
                EXPECT_NE(std::find(sources.begin(), sources.end(), source), sources.end())
                    << row.what << ": edge " << source << " snapped";
                EXPECT_EQ(fitter.MapY(source), target) << row.what << ": edge " << source;
                EXPECT_EQ(target % 64, 0) << row.what;
            }
            for (int32_t source : row.absent)
                EXPECT_EQ(std::find(sources.begin(), sources.end(), source), sources.end())
                    << row.what << ": edge " << source << " must not be snapped";
            // Between snapped edges points move linearly and never fold over.
            for (int32_t y = fitter.MinY(); y < fitter.MaxY(); ++y)
                EXPECT_LE(fitter.MapY(y), fitter.MapY(y + 1)) << row.what << " at " << y;
            // x is not fitted without an x size.
            EXPECT_EQ(fitter.MapX(37), 37);
        }
    }
}

TEST_F(QvxGlyphGridFitterTest, OppositeWindingGivesTheSameSnapping)
{
    // The same two boxes wound counter-clockwise: orientation 2 swaps the edge bits back.
    QvxGlyphGridFitter fitter;
    fitter.Clear();
    fitter.SetResolution(768);
    for (Box b : {Box{0, 0, 100, 650}, Box{200, 0, 300, 330}})
    {
        fitter.MoveTo(b.x0, b.y0);
        fitter.LineTo(b.x1, b.y0);
        fitter.LineTo(b.x1, b.y1);
        fitter.LineTo(b.x0, b.y1);
    }
    // These are the boxes and heights of the third row above, so 330 and 650 must again land on
    // 320 and 640.
    fitter.FitGlyph(12, 0, 590, 300);
    EXPECT_EQ(fitter.Orientation(), 2);
    EXPECT_EQ(fitter.MapY(330), 320);
    EXPECT_EQ(fitter.MapY(650), 640);
    EXPECT_EQ(fitter.MapY(0), 0);
}

TEST_F(QvxGlyphGridFitterTest, FlatOutlineAndZeroSizesAreNotFitted)
{
    QvxGlyphGridFitter fitter;
    fitter.Clear();
    fitter.SetResolution(768);
    // All three points lie at y = 100, so the outline has no height to fit.
    fitter.MoveTo(0, 100);
    fitter.LineTo(300, 100);
    fitter.LineTo(500, 100);
    fitter.FitGlyph(12, 0, 590, 300);
    EXPECT_EQ(fitter.MappingCount(true), 0u);
    EXPECT_EQ(fitter.MapY(100), 100);

    fitter.Clear();
    fitter.SetResolution(768);
    AddBox(fitter, Box{0, 10, 100, 650}, false);
    // The y size is zero here; 650 is not a multiple of 64, so any snapping would show.
    fitter.FitGlyph(0, 0, 590, 300);
    EXPECT_EQ(fitter.MappingCount(true), 0u);
    EXPECT_EQ(fitter.MapY(650), 650);
}

TEST_F(QvxGlyphGridFitterTest, OutlineFarBelowTheOffsetStillSnapsToTheGrid)
{
    // Descenders deeper than the grid offset: quotients of negative numbers round down.
    QvxGlyphGridFitter fitter;
    fitter.Clear();
    fitter.SetResolution(768);
    AddBox(fitter, Box{0, -2000, 100, -1000}, false);
    AddBox(fitter, Box{200, -1900, 300, -1500}, false);
    fitter.FitGlyph(12, 0, 0, 0);
    // Adding 2048, which is 32 * 64, keeps the grid and makes the dividend positive, since C++
    // division truncates toward zero. Here (2048 - 2000 + 32) / 64 is 1, giving -2048 + 64 =
    // -1984, the grid line nearest to -2000.
    EXPECT_EQ(fitter.MapY(-2000), -2048 + 64 * ((2048 - 2000 + 32) / 64));
    EXPECT_EQ(fitter.MapY(-2000) % 64, 0);
    EXPECT_EQ(fitter.MapY(-1000) % 64, 0);
    EXPECT_GT(fitter.MapY(-1000), -1000);
}

TEST_F(QvxGlyphGridFitterTest, XAxisIsFittedWhenGivenAnXSize)
{
    QvxGlyphGridFitter fitter;
    fitter.Clear();
    fitter.SetResolution(768);
    AddBox(fitter, Box{10, 0, 100, 650}, false);
    AddBox(fitter, Box{300, 0, 390, 650}, false);
    fitter.FitGlyph(12, 12, 0, 0);
    // Left sides of ink (the low edges of x) are rounded to whole pixels.
    EXPECT_EQ(fitter.MapX(10), 0);
    // 300 / 64 is about 4.7, so the nearest pixel is 5 and the target 5 * 64 = 320.
    EXPECT_EQ(fitter.MapX(300), 320);
    // Two entries would be the sentinels alone.
    EXPECT_GT(fitter.MappingCount(false), 2u);
}
}
