#include "render/QvxScale9Mapping.h"

#include <gtest/gtest.h>

#include <string>

#include "render/mesh/QvxFillMesh.h"
#include "render/mesh/QvxMeshSet.h"
#include "tests/render/MeshTestSupport.h"
#include "tests/support/KernelFixture.h"

using namespace meshtest;

namespace
{
class QvxScale9MappingTest : public KernelTest
{
protected:
    void TearDown() override
    {
        if (m_mapping)
            m_mapping->Release();
        KernelTest::TearDown();
    }

    // A grid in content 0..100 x 0..100 whose character is shown through `outer`.
    QvxScale9Mapping& Make(const VRectF& grid, const VMatrix2D& outer, const VMatrix2D& inner = VMatrix2D(),
                           const VRectF& bounds = VRectF{0, 0, 100, 100})
    {
        if (m_mapping)
            m_mapping->Release();
        m_mapping = new QvxScale9Mapping(grid, outer, inner, 1.0f, bounds);
        m_mapping->Setup();
        return *m_mapping;
    }

    static VMatrix2D Scale(float sx, float sy)
    {
        VMatrix2D m;
        m.sx = sx;
        m.sy = sy;
        return m;
    }

    QvxScale9Mapping* m_mapping = nullptr;
};

TEST_F(QvxScale9MappingTest, ContentBoundsAreKeptStrictlyOutsideTheGrid)
{
    // The grid reaches the content on the left and on the right; top and bottom keep
    // their margins.
    QvxScale9Mapping& m = Make(VRectF{0, 10, 100, 80}, Scale(2, 2));
    EXPECT_FLOAT_EQ(m.Bounds().left, -0.1f);
    EXPECT_FLOAT_EQ(m.Bounds().right, 100.1f);
    EXPECT_FLOAT_EQ(m.Bounds().top, 0.0f);
    EXPECT_FLOAT_EQ(m.Bounds().bottom, 100.0f);
    QvxScale9Mapping& n = Make(VRectF{10, 0, 80, 100}, Scale(2, 2));
    EXPECT_FLOAT_EQ(n.Bounds().top, -0.1f);
    EXPECT_FLOAT_EQ(n.Bounds().bottom, 100.1f);
    EXPECT_FLOAT_EQ(n.Bounds().left, 0.0f);
}

TEST_F(QvxScale9MappingTest, PointsOnTheInnerEdgesBelongToTheCentre)
{
    QvxScale9Mapping& m = Make(VRectF{30, 10, 40, 80}, Scale(1, 1));
    struct Row
    {
        float x, y;
        int region;
    };
    const Row rows[] = {
        {10, 5, 0},  {50, 5, 1},  {80, 5, 2},  {10, 50, 3}, {50, 50, 4}, {80, 50, 5},
        {10, 95, 6}, {50, 95, 7}, {80, 95, 8}, {30, 50, 4}, {70, 50, 4}, {50, 10, 4},
        {50, 90, 4}, {29.9f, 50, 3},           {70.1f, 50, 5},           {30, 10, 4},
    };
    for (const Row& row : rows)
        EXPECT_EQ(m.RegionOf(row.x, row.y), row.region) << row.x << "," << row.y;
}

// Content 100 grid units wide shown 50 display units wide with margins of 30: the margins
// do not both fit, so each takes 0.6 / 1.25 = 0.48 of the width, 24 display units or 48
// grid units once the ordinary matrix is undone.
TEST_F(QvxScale9MappingTest, MarginsThatDoNotFitShareTheWidth)
{
    QvxScale9Mapping& m = Make(VRectF{30, 10, 40, 80}, Scale(0.5f, 1.0f));
    struct Row
    {
        float x, mappedX;
    };
    const Row rows[] = {{0, 0}, {15, 24}, {30, 48}, {50, 50}, {70, 52}, {100, 100}};
    for (const Row& row : rows)
    {
        float x = row.x, y = 50;
        m.MapPoint(&x, &y);
        EXPECT_NEAR(x, row.mappedX, 1e-3f) << row.x;
        EXPECT_NEAR(y, 50.0f, 1e-3f);
    }
}

TEST_F(QvxScale9MappingTest, CornersKeepTheirSizeWhenTheGridIsStretched)
{
    // Shown twice as wide and three times as tall: the 10-unit corner stays 10 display
    // units, 5 and 3.33 grid units.
    QvxScale9Mapping& m = Make(VRectF{10, 10, 80, 80}, Scale(2, 3));
    float x = 10, y = 10;
    m.MapPoint(&x, &y);
    EXPECT_NEAR(x, 5.0f, 1e-3f);
    EXPECT_NEAR(y, 10.0f / 3.0f, 1e-3f);
    x = 100;
    y = 100;
    m.MapPoint(&x, &y);
    EXPECT_NEAR(x, 100.0f, 1e-3f);
    EXPECT_NEAR(y, 100.0f, 1e-3f);
    VRectF r = m.MapBounds(VRectF{0, 0, 90, 90});
    EXPECT_NEAR(r.left, 0.0f, 1e-3f);
    EXPECT_NEAR(r.right, 95.0f, 1e-3f);
    EXPECT_NEAR(r.bottom, 100.0f - 10.0f / 3.0f, 1e-3f);
}

TEST_F(QvxScale9MappingTest, BitmapCoveringOnlyTheCentreCellMakesOneCell)
{
    QvxScale9Mapping& m = Make(VRectF{30, 10, 40, 80}, Scale(2, 2));
    QvxTexture9Grid* grid = new QvxTexture9Grid;
    grid->Build(m, VRectF{40, 20, 60, 80}, 10.0f, 3);
    ASSERT_EQ(grid->CellCount(), 1u);
    EXPECT_EQ(grid->FillIndex(), 3);
    const QvxTexturedCell& cell = grid->Cell(0);
    float x0 = 40, y0 = 20, x1 = 60, y1 = 80;
    m.MapPoint(&x0, &y0);
    m.MapPoint(&x1, &y1);
    EXPECT_FLOAT_EQ(cell.x0, x0 * 10.0f);
    EXPECT_FLOAT_EQ(cell.y1, y1 * 10.0f);
    EXPECT_FLOAT_EQ(cell.s0, 0.0f);
    EXPECT_FLOAT_EQ(cell.t1, 1.0f);

    // A bitmap over the whole content: nine cells, texture coordinates cut at the grid.
    grid->Build(m, VRectF{0, 0, 100, 100}, 1.0f, 0);
    ASSERT_EQ(grid->CellCount(), 9u);
    EXPECT_FLOAT_EQ(grid->Cell(4).s0, 0.3f);
    EXPECT_FLOAT_EQ(grid->Cell(4).s1, 0.7f);
    EXPECT_FLOAT_EQ(grid->Cell(4).t0, 0.1f);
    EXPECT_FLOAT_EQ(grid->Cell(8).t1, 1.0f);
    delete grid;
}

TEST_F(QvxScale9MappingTest, FillExtentsSkipSolidFillsAndStyleIndicesOutsideTheFills)
{
    QvxScale9Mapping& m = Make(VRectF{30, 10, 40, 80}, Scale(0.5f, 1.0f));
    QvxFillStyle fills[2] = {Solid(0xFF000000), QvxFillStyle()};
    fills[1].SetType(kQvxFillClippedBitmap);
    QvxFlatPathSet* paths = new QvxFlatPathSet;
    AddPath(*paths, 0, 1, -1, Square(10, 20, 90, 60), true);
    AddPath(*paths, 7, -1, -1, Square(0, 0, 100, 100), true);  // no such fill
    AddPath(*paths, -1, 0x7FFFFFFF, -1, Square(0, 0, 100, 100), true);
    m.CollectFillExtents(*paths, fills, 2);
    m.ComputeFillMatrices();
    ASSERT_EQ(m.FillExtentCount(), 2u);
    // The solid fill keeps the identity; the bitmap's extent maps onto its mapped corners.
    const VMatrix2D& solid = m.FillMatrix(0);
    EXPECT_EQ(solid.sx, 1.0f);
    EXPECT_EQ(solid.tx, 0.0f);
    const VMatrix2D& bitmap = m.FillMatrix(1);
    float x = 90, y = 60;
    m.MapPoint(&x, &y);
    EXPECT_NEAR(bitmap.sx * 90 + bitmap.shx * 60 + bitmap.tx, x, 1e-3f);
    EXPECT_NEAR(bitmap.shy * 90 + bitmap.sy * 60 + bitmap.ty, y, 1e-3f);
    delete paths;
}

// The nine-bitmap case draws its first fill clipped and rescaled. The mesh set draws its
// own copy; the shape's fill, shared by every instance and every other mesh set, stays as
// it was.
TEST_F(QvxScale9MappingTest, NineBitmapFillIsReplacedInTheMeshSetNotInTheShape)
{
    Pass pass;
    RecordingTexture* texture = static_cast<RecordingTexture*>(pass.renderer->CreateTexture());
    pass.textures.texture = texture;
    QvxFillStyle fills[1];
    fills[0].SetType(kQvxFillRepeatingBitmap);
    QvxScale9Mapping& m = Make(VRectF{30, 10, 40, 80}, Scale(2, 2));
    QvxMeshSet* set = new QvxMeshSet(20.0f, 5.0f, false, false);
    QvxFillStyle clipped = fills[0];
    clipped.SetType(kQvxFillClippedBitmap);
    VMatrix2D hundredth = Scale(0.01f, 0.01f);
    clipped.SetMatrix(hundredth);
    ASSERT_TRUE(set->SetFillOverride(0, clipped));
    QvxTexture9Grid* grid = new (VInOwnerHeap{set}) QvxTexture9Grid;
    grid->Build(m, VRectF{0, 0, 100, 100}, set->CoordScale(), 0);
    ASSERT_TRUE(set->AddScale9Image(grid));
    ASSERT_EQ(set->GroupCount(), 1u);
    EXPECT_EQ(set->Group(0).imageEntry, 0);

    QvxMeshDrawContext context;
    context.pass = &pass.info;
    context.fills = fills;
    context.fillCount = 1;
    pass.renderer->ClearCalls();
    set->Display(context, true);
    EXPECT_EQ(pass.textures.lastFill, set->FillOverride(0));
    EXPECT_EQ(fills[0].Type(), kQvxFillRepeatingBitmap);
    EXPECT_EQ(fills[0].Matrix().sx, 1.0f);
    ASSERT_EQ(pass.renderer->Calls().size(), 4u);
    EXPECT_EQ(pass.renderer->Calls()[0].rfind("SetColorTransform", 0), 0u);
    EXPECT_EQ(pass.renderer->Calls()[1].rfind("DrawTexturedCells texture " + std::to_string(texture->GetTextureId()), 0),
              0u);
    EXPECT_EQ(pass.renderer->Calls()[2], "SetVertexData null count 0 kind 0 cached false");
    EXPECT_EQ(pass.renderer->Calls()[3], "SetIndexData null count 0 format 0 cached false");
    delete set;
    texture->Release();
}
}
