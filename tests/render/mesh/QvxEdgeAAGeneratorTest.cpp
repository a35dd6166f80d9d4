/*
 * Feeds small polygons through flattening, tessellation and edge anti-aliasing, then checks the
 * positions, colours, factors and areas of the triangles that come out. Run writes a single mesh
 * and RunBatches writes a list of meshes split by fill mode and styles; both read the result back
 * into fixture members that the tests then inspect. Each test therefore calls one of the two
 * first. The shapes have whole-number corners, so expected offsets can be compared exactly, and
 * area sums show whether the pieces fit together.
 */
#include "render/mesh/QvxEdgeAAGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <map>
#include <tuple>
#include <set>
#include <utility>
#include <vector>

#include "render/fill/QvxFillStyle.h"
#include "render/mesh/QvxFillMesh.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxTessellator.h"
#include "render/mesh/QvxVertexFormat.h"
#include "tests/render/TessCheck.h"
#include "tests/support/KernelFixture.h"

using namespace tesscheck;

namespace
{
// One written vertex, decoded through the accessors of its format. The colour has red and blue
// exchanged compared with the value given to Solid: 0xFF336699 comes back as 0xFF996633.
struct OutVertex
{
    float x, y;
    uint32_t color, factor;
    bool operator<(const OutVertex& o) const
    {
        return std::make_tuple(x, y, color, factor) < std::make_tuple(o.x, o.y, o.color, o.factor);
    }
};

// Runs the tessellator and the generator over a shape and reads the written mesh back.
class QvxEdgeAAGeneratorTest : public KernelTest
{
protected:
    void Run(const Shape& shape, std::vector<QvxFillStyle> fills, float width, int mode, uint32_t kind,
             uint32_t factor = 0)
    {
        m_fills = std::move(fills);
        QvxFlatPathSet* set = new QvxFlatPathSet;
        Fill(*set, shape);
        QvxTessellator* t = new QvxTessellator;
        t->m_evenOdd = false;
        // The pieces must be sorted by style after tessellation and before Build reads them; both
        // helpers keep this order.
        t->Tessellate(*set, 1);
        t->SortPiecesByStyle();
        QvxEdgeAAGenerator* g = new QvxEdgeAAGenerator;
        g->Build(*t, m_fills.empty() ? nullptr : m_fills.data(), uint32_t(m_fills.size()), width, mode, factor);
        QvxVertexArray* a = new QvxVertexArray;
        a->Init(nullptr, kind, 0);
        QvxFillMesh* mesh = new QvxFillMesh;
        // A scale of 1 keeps the written positions in the units of the shape, so tests can name
        // coordinates directly.
        ASSERT_TRUE(g->WriteMesh(*a, *mesh, 1.0f));
        m_vertices.clear();
        for (uint32_t i = 0; i < a->Count(); ++i)
        {
            OutVertex v;
            a->Format().ops->GetXY(a->Vertex(i), &v.x, &v.y);
            v.color = a->Format().ops->GetColor(a->Vertex(i));
            v.factor = a->Format().ops->GetFactor(a->Vertex(i));
            m_vertices.push_back(v);
        }
        m_triangles.clear();
        // Adding 2 to i, instead of subtracting 2 from the count, keeps the unsigned comparison
        // right for an empty mesh: 2 < 0 is false, while 0 - 2 would wrap to a huge bound.
        for (uint32_t i = 0; i + 2 < mesh->IndexCount(); i += 3)
        {
            std::array<uint32_t, 3> tri = {mesh->Index(i), mesh->Index(i + 1), mesh->Index(i + 2)};
            // The indices are checked here because Area and the tests use them on m_vertices
            // without a range check.
            for (uint32_t v : tri)
                ASSERT_LT(v, m_vertices.size());
            m_triangles.push_back(tri);
        }
        m_generatorVertices = g->GetVertexCount();
        delete mesh;
        delete a;
        delete g;
        delete t;
        delete set;
    }

    // The same through WriteBatches into the colour-and-factor format.
    void RunBatches(const Shape& shape, std::vector<QvxFillStyle> fills)
    {
        m_fills = std::move(fills);
        QvxFlatPathSet* set = new QvxFlatPathSet;
        Fill(*set, shape);
        QvxTessellator* t = new QvxTessellator;
        t->Tessellate(*set, 1);
        t->SortPiecesByStyle();
        QvxEdgeAAGenerator* g = new QvxEdgeAAGenerator;
        g->Build(*t, m_fills.data(), uint32_t(m_fills.size()), -1.0f, QvxEdgeAAGenerator::kBlend, 0);
        // Both callers include a bitmap fill, which one mesh with plain vertex colours cannot
        // express.
        EXPECT_TRUE(g->NeedsBatches());
        // Taken from the generator before anything is written, so that a test can compare it with
        // the sum over the batches and notice lost or doubled triangles.
        m_generatorTriangles = g->GetTriangleCount();
        QvxVertexArray* a = new QvxVertexArray;
        a->Init(nullptr, kQvxVertexXY16ColorFactor, 0);
        QvxFillMeshList* meshes = new QvxFillMeshList;
        uint32_t added = g->WriteBatches(*a, *meshes, 1.0f);
        // The list starts empty, so the number reported as added has to equal its size.
        EXPECT_EQ(added, meshes->Size());
        m_vertices.clear();
        for (uint32_t i = 0; i < a->Count(); ++i)
        {
            OutVertex v;
            a->Format().ops->GetXY(a->Vertex(i), &v.x, &v.y);
            v.color = a->Format().ops->GetColor(a->Vertex(i));
            v.factor = a->Format().ops->GetFactor(a->Vertex(i));
            m_vertices.push_back(v);
        }
        m_batches.clear();
        for (QvxFillMesh* mesh : *meshes)
        {
            // The mode, styles and indices are copied out because the mesh is deleted at the end
            // of this pass; the list is deleted separately after the loop.
            Batch b{mesh->m_fillMode, {mesh->m_styles[0], mesh->m_styles[1], mesh->m_styles[2]}, {}};
            for (uint32_t i = 0; i + 2 < mesh->IndexCount(); i += 3)
                b.triangles.push_back({mesh->Index(i), mesh->Index(i + 1), mesh->Index(i + 2)});
            m_batches.push_back(b);
            delete mesh;
        }
        delete meshes;
        delete a;
        delete g;
        delete t;
        delete set;
    }

    // A copy of one written mesh. Unused style slots hold -1, and the triangle indices refer to
    // m_vertices. RunBatches does not check their range, so tests assert it before using them.
    struct Batch
    {
        uint32_t mode;
        std::array<int32_t, 3> styles;
        std::vector<std::array<uint32_t, 3>> triangles;
    };
    std::vector<Batch> m_batches;
    // Set by RunBatches alone; Run leaves it unchanged.
    uint32_t m_generatorTriangles = 0;

    // Half the absolute cross product of two edges. Dropping the sign makes the winding
    // irrelevant, and a folded-over triangle adds to the sum instead of cancelling another. The
    // work is done in double so that whole-number corners give exact areas.
    double Area(const std::array<uint32_t, 3>& t) const
    {
        const OutVertex& a = m_vertices[t[0]];
        const OutVertex& b = m_vertices[t[1]];
        const OutVertex& c = m_vertices[t[2]];
        return std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2;
    }

    // Overlapping triangles count twice, so a sum equal to the area of the expected outline speaks
    // for a tiling without overlaps or gaps.
    double TotalArea() const
    {
        double sum = 0;
        for (const auto& t : m_triangles)
            sum += Area(t);
        return sum;
    }

    // Tells the two rims apart by alpha: zero is the outer rim of the band, anything else the
    // inner one. This works for the colour format, where coverage is in the alpha; in the factor
    // format the colour keeps its alpha on both rims. Being a set, it merges vertices that share a
    // position.
    std::set<std::pair<float, float>> Positions(bool outer) const
    {
        std::set<std::pair<float, float>> out;
        for (const OutVertex& v : m_vertices)
            if (((v.color >> 24) == 0) == outer)
                out.insert({v.x, v.y});
        return out;
    }

    static QvxFillStyle Solid(uint32_t argb)
    {
        QvxFillStyle f;
        f.SetColor(argb);
        return f;
    }

    std::vector<QvxFillStyle> m_fills;
    std::vector<OutVertex> m_vertices;
    std::vector<std::array<uint32_t, 3>> m_triangles;
    // The generator's own count, filled in by Run. It can differ from m_vertices.size(), which
    // counts what was written.
    uint32_t m_generatorVertices = 0;
};

using PointSet = std::set<std::pair<float, float>>;

// With a width of -1 in blend mode the edge moves one unit each way, so a corner at (0, 0) gives
// an opaque vertex at (1, 1) and a transparent one at (-1, -1).
TEST_F(QvxEdgeAAGeneratorTest, SquareCornersMoveInsideAndTheBandReachesTheMiterPointsOutside)
{
    Run({Polygon(Rect(0, 0, 100, 100), -1, 0)}, {Solid(0xFF336699)}, -1.0f, QvxEdgeAAGenerator::kBlend,
        kQvxVertexXY16Color);
    ASSERT_EQ(m_vertices.size(), 8u);
    EXPECT_EQ(Positions(false), (PointSet{{1, 1}, {99, 1}, {99, 99}, {1, 99}}));
    EXPECT_EQ(Positions(true), (PointSet{{-1, -1}, {101, -1}, {101, 101}, {-1, 101}}));
    for (const OutVertex& v : m_vertices)
        EXPECT_EQ(v.color, (v.x == 1 || v.x == 99) ? 0xFF996633u : 0x00996633u);
    // Two fill triangles and two band triangles per side; no corner triangles. Together
    // they tile the square grown by the band, with nothing overlapping.
    EXPECT_EQ(m_triangles.size(), 10u);
    // The inner square gives 98 x 98 = 9604. Each side's band is a trapezoid of (102 + 98) / 2 x 2
    // = 200, and 9604 + 4 x 200 = 10404 = 102 x 102.
    EXPECT_DOUBLE_EQ(TotalArea(), 102.0 * 102.0);
    double inner = 0;
    for (const auto& t : m_triangles)
    {
        int outer = 0;
        for (uint32_t v : t)
            outer += (m_vertices[v].color >> 24) == 0;
        // A triangle with three transparent corners would show nothing, so none may appear. Those
        // with no transparent corner make up the inner square.
        EXPECT_LE(outer, 2);
        if (outer == 0)
            inner += Area(t);
    }
    EXPECT_DOUBLE_EQ(inner, 98.0 * 98.0);
}

// The fill is half transparent on purpose: its alpha of 0x80 must stay in the colour on both rims.
// The top byte of the factor goes from 0xFF inside to 0 outside, while its low 24 bits keep the
// value handed to Build.
TEST_F(QvxEdgeAAGeneratorTest, FactorFormatKeepsColourAndPutsCoverageInTheFactor)
{
    Run({Polygon(Rect(0, 0, 100, 100), -1, 0)}, {Solid(0x80336699)}, -1.0f, QvxEdgeAAGenerator::kBlend,
        kQvxVertexXY16ColorFactor, 0xFFFFFF);
    ASSERT_EQ(m_vertices.size(), 8u);
    for (const OutVertex& v : m_vertices)
    {
        bool inset = v.x == 1 || v.x == 99;
        EXPECT_EQ(v.color, 0x80996633u);
        EXPECT_EQ(v.factor, inset ? 0xFFFFFFFFu : 0x00FFFFFFu);
    }
}

TEST_F(QvxEdgeAAGeneratorTest, TwoSquaresOfDifferentColoursAreJoinedByABridgeCarryingBothColours)
{
    Run({Polygon(Rect(0, 0, 100, 100), -1, 0), Polygon(Rect(100, 0, 200, 100), -1, 1)},
        {Solid(0xFFFF0000), Solid(0xFF0000FF)}, -1.0f, QvxEdgeAAGenerator::kBlend, kQvxVertexXY16Color);
    // The fills 0xFFFF0000 and 0xFF0000FF as they appear in the vertices, after the exchange of
    // red and blue.
    const uint32_t red = 0xFF0000FFu, blue = 0xFFFF0000u;
    // Each square's corners lie inside it; the shared side's corners on both sides of it.
    PointSet redInner, blueInner;
    // Comparing the whole value, alpha included, leaves out the transparent rim vertices, which
    // have the same colour bits but an alpha of 0.
    for (const OutVertex& v : m_vertices)
    {
        if (v.color == red)
            redInner.insert({v.x, v.y});
        if (v.color == blue)
            blueInner.insert({v.x, v.y});
    }
    EXPECT_EQ(redInner, (PointSet{{1, 1}, {99, 1}, {99, 99}, {1, 99}}));
    EXPECT_EQ(blueInner, (PointSet{{101, 1}, {199, 1}, {199, 99}, {101, 99}}));
    // The bridge: opaque triangles touching both fills, filling the gap between x = 99
    // and x = 101 over the inner height.
    double bridge = 0;
    int bridgeTriangles = 0;
    for (const auto& t : m_triangles)
    {
        bool hasRed = false, hasBlue = false, hasOuter = false;
        for (uint32_t v : t)
        {
            hasRed |= m_vertices[v].color == red;
            hasBlue |= m_vertices[v].color == blue;
            hasOuter |= (m_vertices[v].color >> 24) == 0;
        }
        // Triangles of the outer band can also touch both colours near the ends of the shared
        // side; requiring no transparent corner keeps them out of the bridge.
        if (hasRed && hasBlue && !hasOuter)
        {
            bridge += Area(t);
            ++bridgeTriangles;
        }
    }
    EXPECT_EQ(bridgeTriangles, 2);
    EXPECT_DOUBLE_EQ(bridge, 2.0 * 98.0);
    // The outer vertex where the two squares meet the top and bottom boundary serves both
    // fills: it is there once per colour, transparent.
    std::multiset<uint32_t> atTopMiddle;
    // A multiset is needed here, since a set could not show that a colour was written twice at
    // this position.
    for (const OutVertex& v : m_vertices)
        if (v.x == 100 && v.y == -1)
            atTopMiddle.insert(v.color);
    EXPECT_EQ(atTopMiddle, (std::multiset<uint32_t>{red & 0x00FFFFFF, blue & 0x00FFFFFF}));
    // Inner squares 2 x 9604, bridge 196, two outer ends of 200 and the long top and bottom bands
    // of 400 each: 19208 + 196 + 400 + 800 = 20604 = 202 x 102.
    EXPECT_DOUBLE_EQ(TotalArea(), 202.0 * 102.0);
}

// The fade is two units across in both modes. Blend mode spends one on each side of the edge;
// outline mode leaves the opaque rim on the edge itself and puts both outside, giving 104 x 104 in
// total.
TEST_F(QvxEdgeAAGeneratorTest, OutlineModeMakesNoInsetAndABandTwiceAsWide)
{
    Run({Polygon(Rect(0, 0, 100, 100), -1, 0)}, {Solid(0xFF336699)}, -1.0f, QvxEdgeAAGenerator::kOutline,
        kQvxVertexXY16Color);
    EXPECT_EQ(Positions(false), (PointSet{{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
    EXPECT_EQ(Positions(true), (PointSet{{-2, -2}, {102, -2}, {102, 102}, {-2, 102}}));
    EXPECT_DOUBLE_EQ(TotalArea(), 104.0 * 104.0);
}

TEST_F(QvxEdgeAAGeneratorTest, SharpCornerIsPulledBackToTenBandWidths)
{
    // A long thin triangle: the miter at its tip would lie about 100 units out.
    Run({Polygon({{0, 0}, {1000, 10}, {0, 20}}, -1, 0)}, {Solid(0xFF000000)}, -2.0f, QvxEdgeAAGenerator::kOutline,
        kQvxVertexXY16Color);
    float farthest = 0;
    for (const OutVertex& v : m_vertices)
        if ((v.color >> 24) == 0)
            farthest = std::max(farthest, v.x);
    // d = 4 in the outline mode; 10 d = 40 beyond the tip (truncated to 16 bits).
    EXPECT_GE(farthest, 1039.0f);
    EXPECT_LE(farthest, 1040.0f);
}

// Even the interior is left out at this width, yet writing still succeeds and the generator keeps
// one vertex per corner.
TEST_F(QvxEdgeAAGeneratorTest, WidthOfZeroGivesNoTriangles)
{
    Run({Polygon(Rect(0, 0, 100, 100), -1, 0)}, {Solid(0xFF336699)}, 0.0f, QvxEdgeAAGenerator::kBlend,
        kQvxVertexXY16Color);
    EXPECT_TRUE(m_triangles.empty());
    EXPECT_EQ(m_generatorVertices, 4u);
}

// There is one fill, so index 3 has no style behind it. The vertices must still get a defined
// colour, and the band must fade it as usual.
TEST_F(QvxEdgeAAGeneratorTest, FillIndexOutsideTheFillsIsWhite)
{
    Run({Polygon(Rect(0, 0, 100, 100), -1, 3)}, {Solid(0xFF336699)}, -1.0f, QvxEdgeAAGenerator::kBlend,
        kQvxVertexXY16Color);
    ASSERT_EQ(m_vertices.size(), 8u);
    for (const OutVertex& v : m_vertices)
        EXPECT_EQ(v.color, (v.x == 1 || v.x == 99) ? 0xFFFFFFFFu : 0x00FFFFFFu);
}

// Run uses the non-zero rule, so the inner square has to wind the other way to cut a hole. The
// inset goes into the filled part, from 30 to 29, and the band into the hole, from 30 to 31, which
// leaves an opening of 38 x 38.
TEST_F(QvxEdgeAAGeneratorTest, HoleGetsItsOwnInsetAndBand)
{
    Run({Polygon(Rect(0, 0, 100, 100), -1, 0), Polygon(Reversed(Rect(30, 30, 70, 70)), -1, 0)},
        {Solid(0xFF000000)}, -1.0f, QvxEdgeAAGenerator::kBlend, kQvxVertexXY16Color);
    PointSet inner = Positions(false);
    // Membership is tested instead of equality of the whole sets, so further vertices along the
    // edges would be accepted.
    for (auto p : PointSet{{1, 1}, {99, 1}, {99, 99}, {1, 99}, {29, 29}, {71, 29}, {71, 71}, {29, 71}})
        EXPECT_TRUE(inner.count(p)) << p.first << "," << p.second;
    PointSet outer = Positions(true);
    for (auto p : PointSet{{-1, -1}, {101, -1}, {101, 101}, {-1, 101}, {31, 31}, {69, 31}, {69, 69}, {31, 69}})
        EXPECT_TRUE(outer.count(p)) << p.first << "," << p.second;
    EXPECT_DOUBLE_EQ(TotalArea(), 102.0 * 102.0 - 38.0 * 38.0);
}

// Sets the type alone and attaches no bitmap: the type is enough to make the generator ask for
// batches.
QvxFillStyle Bitmap()
{
    QvxFillStyle f;
    f.SetType(kQvxFillClippedBitmap);
    return f;
}

// With a single fill there is nothing to blend between, so one mode 1 batch naming style 0 has to
// hold all the triangles, the band included.
TEST_F(QvxEdgeAAGeneratorTest, BitmapSquareIsOneBatchWhoseInnerVerticesShowTheTextureFully)
{
    RunBatches({Polygon(Rect(0, 0, 100, 100), -1, 0)}, {Bitmap()});
    ASSERT_EQ(m_batches.size(), 1u);
    EXPECT_EQ(m_batches[0].mode, 1u);
    EXPECT_EQ(m_batches[0].styles, (std::array<int32_t, 3>{0, -1, -1}));
    EXPECT_EQ(m_batches[0].triangles.size(), m_generatorTriangles);
    for (const auto& t : m_batches[0].triangles)
        for (uint32_t v : t)
        {
            ASSERT_LT(v, m_vertices.size());
            bool inset = m_vertices[v].x == 1 || m_vertices[v].x == 99;
            EXPECT_EQ(m_vertices[v].factor, inset ? 0xFFFFFFFFu : 0x00FFFFFFu) << m_vertices[v].x << "," << m_vertices[v].y;
        }
}

TEST_F(QvxEdgeAAGeneratorTest, BitmapBesideSolidBlendsTheBridgeInABatchOfBoth)
{
    RunBatches({Polygon(Rect(0, 0, 100, 100), -1, 0), Polygon(Rect(100, 0, 200, 100), -1, 1)},
               {Bitmap(), Solid(0xFF00FF00)});
    size_t triangles = 0;
    bool blended = false;
    for (const Batch& b : m_batches)
    {
        triangles += b.triangles.size();
        EXPECT_LE(b.mode, 3u);
        for (int32_t style : b.styles)
            EXPECT_TRUE(style >= -1 && style <= 1);
        // Mode 2 with the bitmap in the first slot is the batch that draws the bridge between the
        // texture and the solid fill.
        blended |= b.mode == 2 && b.styles[0] == 0;
        for (const auto& t : b.triangles)
            for (uint32_t v : t)
                ASSERT_LT(v, m_vertices.size());
    }
    EXPECT_EQ(triangles, m_generatorTriangles);
    EXPECT_TRUE(blended);
    // Where the bitmap meets the solid fill, the bitmap side's vertices carry the solid
    // colour, so that the factor fades the texture into it.
    bool bridgeColoured = false;
    // The solid square's own inner corners are at x = 101, so green at x = 99 can only belong to
    // the bitmap's side. Green reads the same with red and blue exchanged.
    for (const OutVertex& v : m_vertices)
        bridgeColoured |= v.x == 99 && v.color == 0xFF00FF00u;
    EXPECT_TRUE(bridgeColoured);
}
}
