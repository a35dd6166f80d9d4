/*
 * Checks how a mesh set turns flattened paths into shared vertices, fill meshes and stroke
 * records, and how it draws them. AddPathSet appends a group that records where its vertices
 * start; Display then replays the groups against a recording renderer, whose call list the tests
 * compare as text. The coordinate scale chosen by UpdateCoordScale ties the two together: stored
 * positions are multiplied by it, and the drawing matrix and texture scale use its inverse.
 */
#include "render/mesh/QvxMeshSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/mesh/QvxFillMesh.h"
#include "render/stroke/QvxStrokeMesh.h"
#include "tests/render/MeshTestSupport.h"
#include "tests/support/KernelFixture.h"

using namespace meshtest;

namespace
{
class QvxMeshSetTest : public KernelTest
{
};

// The render flags and vertex formats that allow every kind of edge anti-aliasing.
constexpr uint32_t kAllAntialias = kQvxRenderEdgeAntialias | kQvxRenderAntialiasTextured;

TEST_F(QvxMeshSetTest, CoordScaleUsesTheLargestBoundWithAMargin)
{
    struct Row
    {
        VRectF bounds;
        float extra;
        float scale;
    };
    // The scale is 32766, just under the largest signed 16-bit value, divided by the largest
    // absolute bound plus a margin. For 10000 the margin is 2000: the scale is 2.7305 and the
    // bound is stored as 27305. Bounds of almost no size give a scale of 1, whatever the extra
    // value.
    const Row rows[] = {
        {{0.005f, -0.009f, 0.0f, 0.0f}, 500.0f, 1.0f},
        {{-10000, -10000, 10000, 10000}, 0.0f, 32766.0f / 12000.0f},
        {{-100, 0, 5000, 20}, 1000.0f, 32766.0f / (5000.0f + 2070.0f)},
        {{0, 0, 30000, 1}, 100.0f, 32766.0f / 32000.0f},
    };
    for (const Row& row : rows)
    {
        QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
        set->UpdateCoordScale(row.bounds, row.extra);
        EXPECT_FLOAT_EQ(set->CoordScale(), row.scale);
        EXPECT_FLOAT_EQ(set->InverseCoordScale(), 1.0f / row.scale);
        delete set;
    }
}

TEST_F(QvxMeshSetTest, GroupsRecordTheirBaseVertices)
{
    Pass pass;
    QvxFillStyle fills[2] = {Solid(0xFFFF0000), Solid(0xFF00FF00)};
    QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
    set->UpdateCoordScale({0, 0, 1000, 1000}, 0.0f);
    QvxFlatPathSet* paths = new QvxFlatPathSet;
    AddPath(*paths, -1, 0, -1, Square(0, 0, 100, 100), true);
    set->AddPathSet(*paths, fills, 2, &pass.info, pass.state);
    // The path set can be emptied and filled again once AddPathSet has returned, since the mesh
    // set no longer needs it.
    paths->Reset();
    AddPath(*paths, -1, 1, -1, Square(200, 0, 300, 100), true);
    AddPath(*paths, -1, 0, -1, Square(400, 0, 500, 100), true);
    set->AddPathSet(*paths, fills, 2, &pass.info, pass.state);
    ASSERT_EQ(set->GroupCount(), 2u);
    EXPECT_EQ(set->Group(0).baseVertex, 0u);
    EXPECT_EQ(set->Group(0).vertexCount, 4u);
    EXPECT_EQ(set->Group(0).fillMeshCount, 1u);
    // The second group starts after the four vertices of the first square. Its two squares have
    // different fills and so give two meshes.
    EXPECT_EQ(set->Group(1).baseVertex, 4u);
    EXPECT_EQ(set->Group(1).vertexCount, 8u);
    EXPECT_EQ(set->Group(1).fillMeshCount, 2u);  // one per style, in style order
    // Fill meshes are numbered across the whole set: number 0 belongs to the first group, 1 and 2
    // to the second. Style 0 comes first although its path was added last.
    EXPECT_EQ(set->FillMesh(1).m_styles[0], 0);
    EXPECT_EQ(set->FillMesh(2).m_styles[0], 1);
    EXPECT_EQ(set->Vertices().Kind(), uint32_t(kQvxVertexXY16));
    // Three squares of two triangles each are counted in the pass.
    EXPECT_EQ(pass.triangles, 6u);
    // Vertices are twips times the coordinate scale.
    float x, y;
    set->Vertices().Format().ops->GetXY(set->Vertices().Vertex(0), &x, &y);
    EXPECT_NEAR(std::fabs(x) + std::fabs(y), 0.0f, 1.0f);
    delete paths;
    delete set;
}

TEST_F(QvxMeshSetTest, PathsOfOneLineStyleShareAStrokeRecordInOrderOfFirstUse)
{
    Pass pass;
    QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
    QvxFlatPathSet* paths = new QvxFlatPathSet;
    AddPath(*paths, -1, -1, 2, {{0, 0}, {10, 0}});
    AddPath(*paths, -1, -1, 1, {{0, 10}, {10, 10}, {20, 10}});
    AddPath(*paths, -1, -1, 2, {{0, 20}, {10, 20}});
    AddPath(*paths, -1, -1, 3, {{5, 5}});  // one point: no stroke
    set->AddPathSet(*paths, nullptr, 0, &pass.info, pass.state);
    ASSERT_EQ(set->StrokeCount(), 2u);
    EXPECT_EQ(set->Stroke(0).LineStyle(), 2);
    EXPECT_EQ(set->Stroke(0).PathCount(), 2u);
    // Lengths count single values, not points: two points are four values.
    EXPECT_EQ(set->Stroke(0).PathLength(0), 4u);
    // The points of a record lie in one flat array of x and y. The first path takes values 0 to 3,
    // so 4 and 5 are the start of the other path with style 2, at (0, 20).
    EXPECT_EQ(set->Stroke(0).PointValue(5), 20);  // the third path's first y
    EXPECT_EQ(set->Stroke(1).LineStyle(), 1);
    EXPECT_EQ(set->Stroke(1).PathLength(0), 6u);
    // A group exists even without fills, as long as it has strokes to draw.
    ASSERT_EQ(set->GroupCount(), 1u);
    EXPECT_EQ(set->Group(0).strokeCount, 2u);
    EXPECT_EQ(set->Group(0).fillMeshCount, 0u);
    delete paths;
    delete set;
}

TEST_F(QvxMeshSetTest, PathSetTooLargeForSixteenBitIndicesAddsNoGroup)
{
    Pass pass;
    QvxFillStyle fill = Solid(0xFF000000);
    QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
    set->UpdateCoordScale({-10000, -10000, 10000, 10000}, 0.0f);
    QvxFlatPathSet* paths = new QvxFlatPathSet;
    // 65535 points on a radius of 9000 are still more than two stored units apart at this scale,
    // so they do not collapse into fewer vertices.
    AddPath(*paths, -1, 0, 0, Circle(0, 0, 9000, 0xFFFF), true);
    set->AddPathSet(*paths, &fill, 1, &pass.info, pass.state);
    // Nothing may stay behind: the paths also name line style 0, yet neither their stroke nor any
    // vertices are kept without the group.
    EXPECT_EQ(set->GroupCount(), 0u);
    EXPECT_EQ(set->StrokeCount(), 0u);
    EXPECT_EQ(set->Vertices().Count(), 0u);
    delete paths;
    delete set;
}

// Formats through the renderer's own Text function, so expected and recorded numbers are printed
// alike.
std::string MatrixText(float s, float tx = 0.0f, float ty = 0.0f)
{
    VMatrix2D m;
    m.sx = m.sy = s;
    m.tx = tx;
    m.ty = ty;
    return "SetMatrix " + RecordingRenderer::Text(m);
}

TEST_F(QvxMeshSetTest, DisplayOfAPlainSetGivesVerticesMatrixFillsThenStrokesAndClearsAtTheEnd)
{
    Pass pass;
    QvxFillStyle fills[2] = {Solid(0xFFFF0000), Solid(0xFF00FF00)};
    QvxStrokeStyle lines[1] = {Line(40, 0xFF0000FF)};
    QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
    set->UpdateCoordScale({0, 0, 1000, 1000}, 0.0f);
    QvxFlatPathSet* paths = new QvxFlatPathSet;
    AddPath(*paths, -1, 0, -1, Square(0, 0, 100, 100), true);
    AddPath(*paths, -1, 1, 0, Square(200, 0, 300, 100), true);
    set->AddPathSet(*paths, fills, 2, &pass.info, pass.state);

    QvxMeshDrawContext context;
    context.pass = &pass.info;
    context.fills = fills;
    context.fillCount = 2;
    context.lines = lines;
    context.lineCount = 1;
    // Calls made while the set was built are dropped, leaving those of Display for the comparison.
    pass.renderer->ClearCalls();
    // Two fills and one stroke are drawn and the result is 1; fills are not counted in it.
    EXPECT_EQ(set->Display(context, false), 1u);
    float inv = set->InverseCoordScale();
    // The stroke's sizes are read back from the set and put into the expected text, so the test
    // fixes the order of calls without depending on how a line is cut into triangles.
    uint32_t n = set->Stroke(0).Vertices().Count();
    uint32_t t = set->Stroke(0).TriangleCount();
    ASSERT_GT(n, 0u);
    // Both fills draw from one vertex buffer that is set once, with a change of colour and indices
    // between them. The stroke has its own vertices and matrix. The two null calls at the end keep
    // the renderer from holding on to buffers that are deleted with the set.
    const std::vector<std::string> expected = {
        "SetColorTransform 1 0 1 0 1 0 1 0",
        "SetVertexData data count 8 kind 1 cached true",
        MatrixText(inv),
        "SetSolidFill ffff0000",
        "SetIndexData data count 6 format 1 cached true",
        "DrawIndexedTriangleList 0 0 8 0 2",
        "SetSolidFill ff00ff00",
        "SetIndexData data count 6 format 1 cached true",
        "DrawIndexedTriangleList 0 0 8 0 2",
        MatrixText(inv, 5.0f, 5.0f),
        "SetVertexData data count " + std::to_string(n) + " kind 1 cached true",
        "SetSolidFill ff0000ff",
        "SetIndexData data count " + std::to_string(3 * t) + " format 1 cached true",
        "DrawIndexedTriangleList 0 0 " + std::to_string(n) + " 0 " + std::to_string(t),
        "SetVertexData null count 0 kind 0 cached false",
        "SetIndexData null count 0 format 0 cached false",
    };
    EXPECT_EQ(pass.renderer->Calls(), expected);
    delete paths;
    delete set;
}

TEST_F(QvxMeshSetTest, StyleIndicesOutsideTheShapeStylesDrawNothing)
{
    Pass pass;
    QvxFillStyle fills[1] = {Solid(0xFFFF0000)};
    QvxStrokeStyle lines[1] = {Line(40, 0xFF0000FF)};
    QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
    QvxFlatPathSet* paths = new QvxFlatPathSet;
    AddPath(*paths, -1, 0, -1, Square(0, 0, 100, 100), true);
    AddPath(*paths, -1, 3, 5, Square(200, 0, 300, 100), true);
    set->AddPathSet(*paths, fills, 1, &pass.info, pass.state);
    QvxMeshDrawContext context;
    context.pass = &pass.info;
    context.fills = fills;
    context.fillCount = 1;
    context.lines = lines;
    context.lineCount = 1;
    pass.renderer->ClearCalls();
    EXPECT_EQ(set->Display(context, false), 0u);
    EXPECT_EQ(pass.renderer->CountCalls("DrawIndexedTriangleList"), 1u);
    EXPECT_EQ(pass.renderer->CountCalls("SetSolidFill"), 1u);
    delete paths;
    delete set;
}

TEST_F(QvxMeshSetTest, AntialiasedSetDrawsWithVertexColoursAndFillModes)
{
    Pass pass(kQvxCapEdgeAntialias, kQvxRenderEdgeAntialias, 0);
    QvxFillStyle fills[1] = {Solid(0xFFFF0000)};
    QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
    QvxFlatPathSet* paths = new QvxFlatPathSet;
    AddPath(*paths, -1, 0, -1, Square(0, 0, 100, 100), true);
    set->AddPathSet(*paths, fills, 1, &pass.info, pass.state);
    EXPECT_TRUE(set->IsAntialiased());
    EXPECT_EQ(set->Vertices().Kind(), uint32_t(kQvxVertexXY16Color));
    // Four corners, each with an inner and an outer vertex. The 30 indices drawn below are ten
    // triangles: two for the inside and two for the band on each of the four sides.
    EXPECT_EQ(set->Vertices().Count(), 8u);
    QvxMeshDrawContext context;
    context.pass = &pass.info;
    context.fills = fills;
    context.fillCount = 1;
    pass.renderer->ClearCalls();
    set->Display(context, false);
    // Vertex colours instead of a solid fill; fill mode 0 names no texture.
    const std::vector<std::string> expected = {
        "SetColorTransform 1 0 1 0 1 0 1 0",
        "SetVertexData data count 8 kind 3 cached true",
        MatrixText(set->InverseCoordScale()),
        "SetFillTextures 0 null null null",
        "SetIndexData data count 30 format 1 cached true",
        "DrawIndexedTriangleList 0 0 8 0 10",
        "SetVertexData null count 0 kind 0 cached false",
        "SetIndexData null count 0 format 0 cached false",
    };
    EXPECT_EQ(pass.renderer->Calls(), expected);
    delete paths;
    delete set;
}

TEST_F(QvxMeshSetTest, BitmapFillsInTheFactorFormatHandTheRendererTheirTextures)
{
    // Anti-aliasing of textured fills needs the render flag and the colour-and-factor vertex
    // format together; the test above runs with neither.
    Pass pass(kQvxCapEdgeAntialias, kAllAntialias, kQvxVertexColorFactor);
    RecordingTexture* texture = static_cast<RecordingTexture*>(pass.renderer->CreateTexture());
    pass.textures.texture = texture;
    QvxFillStyle fills[2] = {QvxFillStyle(), Solid(0xFF00FF00)};
    fills[0].SetType(kQvxFillClippedBitmap);
    QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
    QvxFlatPathSet* paths = new QvxFlatPathSet;
    AddPath(*paths, -1, 0, -1, Square(0, 0, 100, 100), true);
    AddPath(*paths, -1, 1, -1, Square(100, 0, 200, 100), true);
    set->AddPathSet(*paths, fills, 2, &pass.info, pass.state);
    EXPECT_TRUE(set->IsAntialiased());
    EXPECT_TRUE(set->FactorFlag());
    EXPECT_EQ(set->Vertices().Kind(), uint32_t(kQvxVertexXY16ColorFactor));
    EXPECT_GT(set->FillMeshCount(), 1u);
    QvxMeshDrawContext context;
    context.pass = &pass.info;
    context.fills = fills;
    context.fillCount = 2;
    pass.renderer->ClearCalls();
    set->Display(context, false);
    EXPECT_GT(pass.textures.calls, 0);
    // Vertices are stored multiplied by the coordinate scale, so the texture mapping has to be
    // given the inverse to come back to shape units.
    EXPECT_FLOAT_EQ(pass.textures.lastScale, set->InverseCoordScale());
    bool textured = false;
    // A search from the end limited to position 0 is a test for a prefix. Either mode will do, as
    // long as the bitmap's texture is in the first slot.
    for (const std::string& call : pass.renderer->Calls())
        textured |= call.rfind("SetFillTextures 2 {Texture#1", 0) == 0 || call.rfind("SetFillTextures 1 {Texture#1", 0) == 0;
    EXPECT_TRUE(textured);
    delete paths;
    delete set;
    texture->Release();
}

// Anti-aliasing a group may pass the vertex budget of the set; the group then still gets
// its fills, in the set's colour format.
TEST_F(QvxMeshSetTest, GroupOverTheAntialiasingBudgetStillGetsItsFills)
{
    Pass pass(kQvxCapEdgeAntialias, kQvxRenderEdgeAntialias, 0);
    QvxFillStyle fills[2] = {Solid(0xFFFF0000), Solid(0xFF0000FF)};
    QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
    // At this scale 40000 points on a radius of 9000 are nearly four stored units apart, so
    // rounding does not merge neighbours and the group stays large.
    set->UpdateCoordScale({-10000, -10000, 10000, 10000}, 0.0f);
    QvxFlatPathSet* paths = new QvxFlatPathSet;
    // A small group goes first so that the set is already anti-aliased, and its vertex format
    // settled, before the large one arrives.
    AddPath(*paths, -1, 0, -1, Square(0, 0, 100, 100), true);
    set->AddPathSet(*paths, fills, 2, &pass.info, pass.state);
    ASSERT_TRUE(set->IsAntialiased());
    paths->Reset();
    AddPath(*paths, -1, 1, -1, Circle(0, 0, 9000, 40000), true);
    set->AddPathSet(*paths, fills, 2, &pass.info, pass.state);
    paths->Reset();
    AddPath(*paths, -1, 0, -1, Square(200, 0, 300, 100), true);
    set->AddPathSet(*paths, fills, 2, &pass.info, pass.state);

    ASSERT_EQ(set->GroupCount(), 3u);
    const QvxMeshGroup& big = set->Group(1);
    EXPECT_GT(big.fillMeshCount, 0u);
    EXPECT_GT(big.vertexCount, 30000u);
    // Its vertices carry the fill's colour (red and blue exchanged in memory), opaque.
    const QvxVertexOps* ops = set->Vertices().Format().ops;
    // This group has no band, but it shares the vertex array of the others and is drawn without a
    // solid fill colour, so its vertices must carry the colour themselves.
    EXPECT_EQ(ops->GetColor(set->Vertices().Vertex(big.baseVertex)), 0xFFFF0000u);
    double area = 0;
    for (uint32_t i = 0; i < big.fillMeshCount; ++i)
        area += TriangleArea(set->Vertices(), set->FillMesh(set->Group(0).fillMeshCount + i), big.baseVertex);
    double c = set->CoordScale();
    // Stored lengths are multiplied by the scale, so areas are divided by its square. The circle
    // should cover about 254 million square units, to within one percent.
    EXPECT_NEAR(area / (c * c), M_PI * 9000.0 * 9000.0, 0.01 * M_PI * 9000.0 * 9000.0);
    // The group after it is anti-aliased again.
    EXPECT_EQ(set->Group(2).vertexCount, 8u);
    delete paths;
    delete set;
}

// Points outside the bounds the coordinate scale was chosen for must not wrap around the
// 16-bit range: the scale shrinks and what the set holds already follows.
TEST_F(QvxMeshSetTest, PointsBeyondTheDeclaredBoundsShrinkTheScaleInsteadOfWrapping)
{
    Pass pass;
    QvxFillStyle fill = Solid(0xFF000000);
    QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
    set->UpdateCoordScale({-100, -100, 100, 100}, 0.0f);
    float declaredScale = set->CoordScale();
    QvxFlatPathSet* paths = new QvxFlatPathSet;
    AddPath(*paths, -1, 0, 0, Square(-100, -100, 100, 100), true);
    set->AddPathSet(*paths, &fill, 1, &pass.info, pass.state);
    paths->Reset();
    // For 50000 to fit into a signed 16-bit value the scale must fall below about 0.655, far
    // smaller than bounds of 100 call for.
    AddPath(*paths, -1, 0, 0, Square(-50000, -50000, 50000, 50000), true);
    set->AddPathSet(*paths, &fill, 1, &pass.info, pass.state);
    EXPECT_LT(set->CoordScale(), declaredScale);
    float inv = set->InverseCoordScale();
    const QvxVertexArray& v = set->Vertices();
    float minX = 1e9f, maxX = -1e9f;
    // Both groups are read back with the final scale, so the first one comes out right only if its
    // stored vertices were changed along with it.
    for (uint32_t g = 0; g < 2; ++g)
    {
        float lo = 1e9f, hi = -1e9f;
        for (uint32_t i = 0; i < set->Group(g).vertexCount; ++i)
        {
            float x, y;
            v.Format().ops->GetXY(v.Vertex(set->Group(g).baseVertex + i), &x, &y);
            lo = std::fmin(lo, x * inv);
            hi = std::fmax(hi, x * inv);
        }
        if (g == 0)
        {
            // Two stored units of slack, expressed in shape units, cover the rounding when stored
            // and again when rescaled.
            EXPECT_NEAR(lo, -100.0f, 2 * inv);
            EXPECT_NEAR(hi, 100.0f, 2 * inv);
        }
        // Overwritten in each round, so after the loop these hold the extent of the second group.
        minX = lo;
        maxX = hi;
    }
    EXPECT_NEAR(minX, -50000.0f, 2 * inv);
    EXPECT_NEAR(maxX, 50000.0f, 2 * inv);
    // The stroke points of the first group were scaled along.
    EXPECT_NEAR(set->Stroke(0).PointValue(0) * inv, -100.0f, 2 * inv);
    EXPECT_NEAR(set->Stroke(1).PointValue(0) * inv, -50000.0f, 2 * inv);
    delete paths;
    delete set;
}

TEST_F(QvxMeshSetTest, KeysUpToSixBytesAndLongerOnesMatchExactly)
{
    QvxMeshSet* set = new QvxMeshSet(20.0f, 15.0f, false, false);
    const uint8_t shortKey[3] = {1, 31, 31};
    ASSERT_TRUE(set->SetKey(kQvxMeshKeyPlain, shortKey, 3, nullptr));
    EXPECT_TRUE(set->MatchesKey(kQvxMeshKeyPlain, shortKey, 3));
    const uint8_t other[3] = {1, 32, 31};
    EXPECT_FALSE(set->MatchesKey(kQvxMeshKeyPlain, other, 3));
    // The same bytes under another kind are another key.
    EXPECT_FALSE(set->MatchesKey(kQvxMeshKeyMorph, shortKey, 3));
    uint8_t longKey[88];
    for (int i = 0; i < 88; ++i)
        longKey[i] = uint8_t(i * 7);
    int owner = 0;
    // A set holds one key at a time, so this replaces the short one. The owner is kept as a plain
    // pointer, and the test looks at nothing but its address.
    ASSERT_TRUE(set->SetKey(kQvxMeshKeyScale9, longKey, 88, &owner));
    EXPECT_TRUE(set->MatchesKey(kQvxMeshKeyScale9, longKey, 88));
    EXPECT_EQ(set->KeyOwner(), &owner);
    // A change of one bit in the last byte shows that the comparison reaches the end of a long
    // key.
    longKey[87] ^= 1;
    EXPECT_FALSE(set->MatchesKey(kQvxMeshKeyScale9, longKey, 88));
    // The first 87 bytes still equal those stored, so the length alone has to make the difference.
    EXPECT_FALSE(set->MatchesKey(kQvxMeshKeyScale9, longKey, 87));
    delete set;
}
}
