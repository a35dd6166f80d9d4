/*
 * Checks how Qvx_LayoutMorphPaths pairs the edges of a start and an end outline. The walk goes
 * through both edge by edge and begins a new render path wherever either side begins a path.
 * PathsWithEdges writes outlines whose path starts are easy to recognise, and Layout reduces the
 * result to edges per render path.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/shape/QvxMorphRenderPath.h"
#include "tests/render/ShapeTestSupport.h"
#include "tests/support/KernelFixture.h"

namespace
{
class MorphLayoutTest : public KernelTest
{
};

// Packed records of paths with the given edge counts, each started by a move.
std::vector<uint8_t> PathsWithEdges(const std::vector<int>& counts, int fill = 1)
{
    // Paths start at (0, 7), (1000, 7) and so on, and their edges are 10 long, so a start point
    // tells which path it came from.
    SwfWriter w;
    SwfShapeWriter s(w);
    s.Begin(4, 0);
    int x = 0;
    for (int count : counts)
    {
        SwfShapeWriter::Change c;
        c.move = true;
        c.x = x;
        c.y = 7;
        c.fill0 = fill;
        s.StyleChange(c);
        for (int i = 0; i < count; ++i)
            s.Line(10, 0);
        x += 1000;
    }
    s.End();
    return MakePackedBlock(w.Data());
}

std::vector<uint32_t> Layout(const std::vector<int>& start, const std::vector<int>& end, uint32_t fills = 5)
{
    std::vector<uint8_t> a = PathsWithEdges(start);
    std::vector<uint8_t> b = PathsWithEdges(end);
    TestPackedShape* sa = new TestPackedShape(a);
    TestPackedShape* sb = new TestPackedShape(b);
    QvxMorphRenderPaths paths;
    EXPECT_TRUE(Qvx_LayoutMorphPaths(sa, sb, fills, 0, &paths));
    std::vector<uint32_t> counts;
    for (const QvxMorphRenderPath& p : paths)
        counts.push_back(p.edges.Size());
    sa->Release();
    sb->Release();
    return counts;
}

TEST_F(MorphLayoutTest, PathsArePairedEdgeByEdge)
{
    // For {1, 3} against {2, 2} the start breaks after edge 1 and the end after edge 2, which
    // gives 1, 1 and 2.
    struct
    {
        std::vector<int> start, end;
        std::vector<uint32_t> paths;
    } cases[] = {
        {{3}, {1, 2}, {1, 2}},
        {{2, 2}, {4}, {2, 2}},
        {{1, 3}, {2, 2}, {1, 1, 2}},
        {{}, {}, {}},
        // Different edge totals end the walk instead of looping: the longer side's rest
        // gets paths of its own.
        {{3}, {1}, {1, 2}},
        {{1}, {2, 4}, {1, 1, 4}},
        {{}, {2}, {2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Layout(c.start, c.end), c.paths);
}

TEST_F(MorphLayoutTest, RenderPathsTakeTheStartPathsStylesAndStart)
{
    std::vector<uint8_t> a = PathsWithEdges({1, 1}, 3);
    std::vector<uint8_t> b = PathsWithEdges({2}, 3);
    TestPackedShape* sa = new TestPackedShape(a);
    TestPackedShape* sb = new TestPackedShape(b);
    QvxMorphRenderPaths paths;
    ASSERT_TRUE(Qvx_LayoutMorphPaths(sa, sb, 3, 0, &paths));
    ASSERT_EQ(paths.Size(), 2u);
    EXPECT_EQ(paths[0].fill0, 3);
    // The second start path's own move, although the end path runs on there.
    EXPECT_EQ(paths[1].startX, 1000.0f);
    EXPECT_EQ(paths[1].startY, 7.0f);
    // A style beyond the morph's styles is none.
    QvxMorphRenderPaths fewer;
    // Fill indices count from 1, so 3 is valid among three fills but beyond two.
    ASSERT_TRUE(Qvx_LayoutMorphPaths(sa, sb, 2, 0, &fewer));
    EXPECT_EQ(fewer[0].fill0, 0);
    sa->Release();
    sb->Release();
}
}
