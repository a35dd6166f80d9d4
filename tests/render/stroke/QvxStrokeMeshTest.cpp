#include "render/stroke/QvxStrokeMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/mesh/QvxFillMesh.h"
#include "tests/render/MeshTestSupport.h"
#include "tests/support/KernelFixture.h"

using namespace meshtest;

namespace
{
// Line flags: butt caps at both ends, bevel joins.
constexpr uint16_t kButtBevel = 0x0040 | 0x0100 | kQvxLineJoinBevel;

class QvxStrokeMeshTest : public KernelTest
{
protected:
    // A stroke record over the paths of one line style, at coordinate scale 1.
    static QvxStrokeMesh* Record(const std::vector<std::vector<VPointF>>& paths, bool noAntialias = false)
    {
        QvxFlatPathSet* set = new QvxFlatPathSet;
        for (const auto& p : paths)
            AddPath(*set, -1, -1, 0, p);
        QvxStrokeMesh* stroke = new QvxStrokeMesh(noAntialias);
        for (uint32_t i = 0; i < set->PathCount(); ++i)
            stroke->AddPath(*set, i, 1.0f);
        delete set;
        return stroke;
    }

    static double Area(const QvxStrokeMesh& s)
    {
        double sum = 0;
        for (uint32_t i = 0; i < s.SegmentCount(); ++i)
            sum += TriangleArea(s.Vertices(), *s.SegmentMesh(i), s.SegmentBase(i));
        return sum;
    }

    static float MaxAbsY(const QvxStrokeMesh& s)
    {
        float m = 0;
        for (uint32_t i = 0; i < s.Vertices().Count(); ++i)
        {
            float x, y;
            s.Vertices().Format().ops->GetXY(s.Vertices().Vertex(i), &x, &y);
            m = std::fmax(m, std::fabs(y));
        }
        return m;
    }

    static VMatrix2D Scale(float sx, float sy)
    {
        VMatrix2D m;
        m.sx = sx;
        m.sy = sy;
        return m;
    }
};

TEST_F(QvxStrokeMeshTest, LineOfWidthZeroIsDrawnAsLineStripsAndCountsAsNotDrawn)
{
    Pass pass;
    QvxStrokeMesh* s = Record({{{0, 0}, {100, 0}, {100, 100}}, {{0, 50}, {10, 50}}});
    QvxStrokeStyle line = Line(0, 0xFF112233);
    EXPECT_FALSE(s->BuildMesh(pass.info, line, VMatrix2D(), 1.0f, 15.0f, false, false, false));
    const std::vector<std::string> expected = {"SetLineColor ff112233",
                                               "SetVertexData data count 5 kind 1 cached true", "DrawLineStrip 0 2",
                                               "DrawLineStrip 3 1"};
    EXPECT_EQ(pass.renderer->Calls(), expected);
    std::vector<uint8_t> bytes = pass.renderer->LastVertexBytes();
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes[4], 100);  // the second point's x, 16-bit little-endian
    delete s;
}

TEST_F(QvxStrokeMeshTest, LineStripStrokeModeDrawsHairlinesWhateverTheWidth)
{
    Pass pass(kQvxCapStrokeLineStrips);
    QvxStrokeMesh* s = Record({{{0, 0}, {100, 0}}});
    QvxStrokeStyle line = Line(200, 0xFF112233);
    EXPECT_FALSE(s->BuildMesh(pass.info, line, VMatrix2D(), 1.0f, 15.0f, false, false, false));
    EXPECT_TRUE(pass.renderer->HasCall("DrawLineStrip 0 1"));
    EXPECT_EQ(pass.renderer->CountCalls("DrawIndexedTriangleList"), 0u);
    delete s;
}

TEST_F(QvxStrokeMeshTest, ShapeSpaceStrokeIsAtLeastOnePixelWide)
{
    // Stroke mode 1: a 10-twip line shown at scale 0.5 would be 5 twips on screen; it is
    // drawn 40 twips wide in shape space, one pixel at that scale.
    Pass pass(kQvxCapStrokeShapeSpace);
    QvxStrokeMesh* s = Record({{{0, 0}, {1000, 0}}});
    QvxStrokeStyle line = Line(10, 0xFF000000, kButtBevel);
    EXPECT_TRUE(s->BuildMesh(pass.info, line, Scale(0.5f, 0.5f), 1.0f, 15.0f, false, false, false));
    EXPECT_NEAR(MaxAbsY(*s), 20.0f, 1.0f);
    delete s;

    // In screen space (mode 0) the width is the shape's width times the scale.
    Pass screen(kQvxCapStrokeScreenSpace);
    s = Record({{{0, 0}, {1000, 0}}});
    line = Line(100, 0xFF000000, kButtBevel);
    EXPECT_TRUE(s->BuildMesh(screen.info, line, Scale(0.5f, 0.5f), 1.0f, 15.0f, false, false, false));
    // Built at screen size (50 wide) and mapped back: 25 on each side in shape space.
    EXPECT_NEAR(MaxAbsY(*s), 50.0f, 1.0f);
    delete s;
}

TEST_F(QvxStrokeMeshTest, TranslucentWideLinesAreOutlinedSoThatOverlapsAreCoveredOnce)
{
    struct Row
    {
        uint16_t width;
        bool translucent;
        double coverFactor;  // area / (width x 1000)
    };
    // The path runs to 1000 and back to 100: 900 of its 1000 are covered twice by the
    // triangle stroker, once by a filled outline. 20 twips is within 20 x the threshold.
    const Row rows[] = {{100, false, 1.9}, {100, true, 1.0}, {20, true, 1.9}, {20, false, 1.9}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.width) + (row.translucent ? " translucent" : " opaque"));
        Pass pass;
        QvxStrokeMesh* s = Record({{{0, 0}, {1000, 0}, {100, 0}}});
        QvxStrokeStyle line = Line(row.width, 0xFF000000, kButtBevel);
        EXPECT_TRUE(s->BuildMesh(pass.info, line, VMatrix2D(), 1.0f, 15.0f, false, row.translucent, false));
        EXPECT_NEAR(Area(*s) / (row.width * 1000.0), row.coverFactor, 0.06);
        delete s;
    }
}

TEST_F(QvxStrokeMeshTest, StrokeMeshIsReusedWhileWidthAndScaleStayClose)
{
    struct Row
    {
        VMatrix2D matrix;
        bool rebuilt;
    };
    const Row rows[] = {
        {Scale(1.0f, 1.0f), true},           // first build
        {Scale(1.0000001f, 1.0000001f), false},
        {Scale(-1.0f, 1.0f), false},         // mirrored: same column lengths
        {Scale(1.5f, 1.5f), true},
        {Scale(1.5f, 1.5f), false},
    };
    Pass pass;
    QvxStrokeMesh* s = Record({{{0, 0}, {1000, 0}, {1000, 1000}}});
    QvxStrokeStyle line = Line(100, 0xFF000000);
    for (const Row& row : rows)
    {
        uint32_t before = pass.triangles;
        EXPECT_TRUE(s->BuildMesh(pass.info, line, row.matrix, 1.0f, 15.0f, false, false, false));
        EXPECT_EQ(pass.triangles != before, row.rebuilt) << row.matrix.sx;
    }
    delete s;
}

TEST_F(QvxStrokeMeshTest, AntialiasedStrokeFadesToTransparentOuterVertices)
{
    Pass pass(kQvxCapEdgeAntialias, kQvxRenderEdgeAntialias, 0);
    QvxStrokeMesh* s = Record({{{0, 0}, {1000, 0}}});
    QvxStrokeStyle line = Line(100, 0xFF102030, kButtBevel);
    EXPECT_TRUE(s->BuildMesh(pass.info, line, VMatrix2D(), 1.0f, 15.0f, false, false, false));
    EXPECT_TRUE(s->IsAntialiased());
    ASSERT_EQ(s->Vertices().Kind(), uint32_t(kQvxVertexXY16Color));
    int inner = 0, outer = 0;
    for (uint32_t i = 0; i < s->Vertices().Count(); ++i)
    {
        uint32_t color = s->Vertices().Format().ops->GetColor(s->Vertices().Vertex(i));
        if (color == 0xFF302010u)
            ++inner;
        else if (color == 0x00302010u)
            ++outer;
        else
            ADD_FAILURE() << std::hex << color;
    }
    EXPECT_GT(inner, 0);
    EXPECT_GT(outer, 0);
    // Drawn with vertex colours: no solid fill, textures of fill mode 0.
    uint32_t n = s->Vertices().Count(), t = s->TriangleCount();
    const std::vector<std::string> expected = {
        "SetVertexData data count " + std::to_string(n) + " kind 3 cached true",
        "SetFillTextures 0 null null null",
        "SetIndexData data count " + std::to_string(3 * t) + " format 1 cached true",
        "DrawIndexedTriangleList 0 0 " + std::to_string(n) + " 0 " + std::to_string(t),
    };
    EXPECT_EQ(pass.renderer->Calls(), expected);
    delete s;
}

TEST_F(QvxStrokeMeshTest, TranslucentAntialiasedOutlineUsesTheOutlineMode)
{
    Pass pass(kQvxCapEdgeAntialias, kQvxRenderEdgeAntialias, kQvxVertexColorFactor);
    QvxStrokeMesh* s = Record({{{0, 0}, {1000, 0}, {100, 0}}});
    QvxStrokeStyle line = Line(200, 0x80102030, kButtBevel);
    EXPECT_TRUE(s->BuildMesh(pass.info, line, VMatrix2D(), 1.0f, 15.0f, true, true, false));
    EXPECT_TRUE(s->IsAntialiased());
    EXPECT_EQ(s->Vertices().Kind(), uint32_t(kQvxVertexXY16ColorFactor));
    // Covered once (plus the soft band), not twice.
    EXPECT_LT(Area(*s) / (200.0 * 1000.0), 1.3);
    delete s;
}

// 16-bit indices reach 0xFFFE vertices; a larger plain stroke is drawn in segments, never
// with indices that wrap.
TEST_F(QvxStrokeMeshTest, PlainStrokeWithTooManyVerticesIsSplitIntoSegments)
{
    std::vector<VPointF> zigzag;
    for (int i = 0; i < 40000; ++i)
        zigzag.push_back({float(-30000 + i * 1.5), (i & 1) ? 10.0f : 0.0f});
    Pass pass;
    QvxStrokeMesh* s = Record({zigzag});
    QvxStrokeStyle line = Line(4, 0xFF000000, kButtBevel);
    EXPECT_TRUE(s->BuildMesh(pass.info, line, VMatrix2D(), 1.0f, 15.0f, false, false, false));
    ASSERT_GE(s->SegmentCount(), 2u);
    uint32_t triangles = 0;
    for (uint32_t i = 0; i < s->SegmentCount(); ++i)
    {
        const QvxFillMesh& mesh = *s->SegmentMesh(i);
        EXPECT_LE(s->SegmentVertexCount(i), 0xFFFEu);
        EXPECT_EQ(s->SegmentBase(i) + s->SegmentVertexCount(i),
                  i + 1 < s->SegmentCount() ? s->SegmentBase(i + 1) : s->Vertices().Count());
        for (uint32_t k = 0; k < mesh.IndexCount(); ++k)
            ASSERT_LT(mesh.Index(k), s->SegmentVertexCount(i));
        triangles += mesh.TriangleCount();
    }
    EXPECT_EQ(triangles, s->TriangleCount());
    EXPECT_EQ(pass.renderer->CountCalls("DrawIndexedTriangleList"), s->SegmentCount());
    // Every piece of the line is there once: the zigzag's area is that of its segments.
    EXPECT_GT(Area(*s), 40000 * 1.5 * 4 * 0.9);
    delete s;
}
}
