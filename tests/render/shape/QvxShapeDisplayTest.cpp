/*
 * Displays characters through a display pass and a recording renderer and checks which meshes are
 * made and which calls come out. A displayed shape is looked up in the mesh cache by its outline
 * and scale step and tessellated if it is not found; transparent, degenerate or off-screen ones
 * stop before that, and a pre-tessellated one bypasses the cache. Later tests follow masks,
 * filters, scale-9 images and bitmap fills on the same path. A new entry can be read through
 * NewestSet, which ends the frame first, and clean-up deletes the pass before releasing characters
 * and shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "render/QvxFilterDesc.h"
#include "render/QvxScale9Mapping.h"
#include "render/mesh/QvxMeshSet.h"
#include "tests/render/DisplayTestSupport.h"
#include "tests/render/MeshTestSupport.h"
#include "tests/support/KernelFixture.h"

using namespace displaytest;

namespace
{
class ShapeDisplayTest : public KernelTest
{
};

StyledShape* RedRect()
{
    // 2000 by 1000 twips with fill 1, the first of the list, as indices count from 1.
    // ValidateBounds comes after the rectangle, since there is nothing to measure before.
    StyledShape* shape = new StyledShape();
    shape->Fills().PushBack(meshtest::Solid(0xFFFF0000));
    shape->AddRect(0, 0, 2000, 1000, 1);
    shape->ValidateBounds();
    return shape;
}

VMatrix2D Scale(float s)
{
    VMatrix2D m;
    m.sx = m.sy = s;
    return m;
}

// The mesh set made last: entries of a frame join the recent list when the frame ends.
QvxMeshSet* NewestSet(Display& d)
{
    d.cache->EndDisplay();
    return d.Cache()->MostRecent();
}

double FilledArea(QvxMeshSet* set)
{
    double area = 0;
    // `mesh` runs on across the groups because fill meshes are numbered through the whole set,
    // while vertices are found from each group's own base vertex.
    for (uint32_t g = 0, mesh = 0; g < set->GroupCount(); ++g)
        for (uint32_t i = 0; i < set->Group(g).fillMeshCount; ++i, ++mesh)
            area += meshtest::TriangleArea(set->Vertices(), set->FillMesh(mesh), set->Group(g).baseVertex);
    // Back to square twips: at a coordinate scale of 0.5 the rectangle's mesh covers 500000, and
    // dividing by 0.25 gives 2000000.
    const double s = set->CoordScale();
    return area / (s * s);
}
}

TEST_F(ShapeDisplayTest, ShapeIsTessellatedOnceAndDrawnFromTheCacheWithinAScaleStep)
{
    Display d;
    StyledShape* shape = RedRect();
    ShapeCharacter* c = new ShapeCharacter(shape);
    QvxDisplayPass* pass = d.NewPass();

    c->Display(pass);
    ASSERT_EQ(d.Cache()->EntryCount(), 1u);
    QvxMeshSet* first = NewestSet(d);
    ASSERT_NE(first, nullptr);
    // A tolerance of one thousandth of the area leaves room for rounded vertices.
    EXPECT_NEAR(FilledArea(first), 2000.0 * 1000.0, 2000.0);
    // TakeCalls also empties the record, so the next comparison sees the second display alone.
    std::vector<std::string> drawn = d.TakeCalls();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "SetSolidFill ffff0000"), 1);
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(),
                            [](const std::string& s) { return s.rfind("DrawIndexedTriangleList", 0) == 0; }),
              1);

    // The same scale step (without anti-aliasing factors of 4 from 0.5 on): the same
    // meshes, drawn the same way.
    c->Display(pass);
    EXPECT_EQ(d.TakeCalls(), drawn);
    // 1.0 and 1.9 fall into the step from 0.5 up to 2; 2.0 begins the next one, which ends at 8.
    c->SetMatrix(Scale(1.9f));
    c->Display(pass);
    EXPECT_EQ(d.Cache()->EntryCount(), 1u);
    EXPECT_EQ(NewestSet(d), first);

    // Another step: a second mesh set of the same outline.
    c->SetMatrix(Scale(2.0f));
    d.renderer->ClearCalls();
    c->Display(pass);
    EXPECT_EQ(d.Cache()->EntryCount(), 2u);
    QvxMeshSet* second = NewestSet(d);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NEAR(FilledArea(second), 2000.0 * 1000.0, 2000.0);
    EXPECT_EQ(d.renderer->CountCalls("DrawIndexedTriangleList"), 1u);

    // A changed shape drops its meshes with the next frame's end.
    shape->DropMeshes();
    d.cache->EndDisplay();
    EXPECT_EQ(d.Cache()->EntryCount(), 0u);
    delete pass;
    c->Release();
    shape->Release();
}

TEST_F(ShapeDisplayTest, InvisibleDegenerateAndOffScreenShapesCostNoTessellation)
{
    struct Case
    {
        const char* what;
        VMatrix2D matrix;
        float alphaMultiply;
        // The second case adds 0.5 to the alpha, yet the shape counts as invisible: the multiplier
        // decides.
        float alphaAdd;
        bool offScreen;
    };
    VMatrix2D zero = Scale(0.0f);
    // Comparisons such as less or greater are false for a NaN, so a test like `scale < limit`
    // alone would let this one through.
    VMatrix2D nan = Scale(std::nanf(""));
    const Case cases[] = {
        {"alpha 0", VMatrix2D(), 0.0f, 0.0f, false},
        {"alpha below 0.001", VMatrix2D(), 0.0005f, 0.5f, false},
        {"scale 0", zero, 1.0f, 0.0f, false},
        {"scale not a number", nan, 1.0f, 0.0f, false},
        {"off screen", VMatrix2D(), 1.0f, 0.0f, true},
    };
    for (const Case& k : cases)
    {
        // A new display for each case, so the entry and call counts start from zero.
        Display d;
        StyledShape* shape = RedRect();
        ShapeCharacter* c = new ShapeCharacter(shape);
        c->SetMatrix(k.matrix);
        VColorTransform cx;
        cx.alphaMultiply = k.alphaMultiply;
        cx.alphaAdd = k.alphaAdd;
        c->SetColorTransform(cx);
        // Far from the rectangle, which ends at (2000, 1000).
        if (k.offScreen)
            c->SetVisibleRect(VRectF{5000, 5000, 6000, 6000});
        QvxDisplayPass* pass = d.NewPass();
        c->Display(pass);
        EXPECT_EQ(d.Cache()->EntryCount(), 0u) << k.what;
        EXPECT_EQ(d.renderer->CountCalls("Draw"), 0u) << k.what;
        delete pass;
        c->Release();
        shape->Release();
    }
}

TEST_F(ShapeDisplayTest, TransparentShapeStillDrawsIntoAMaskAndCullingCanBeSwitchedOff)
{
    // Two reasons to skip a shape, alpha 0 and a visible rectangle elsewhere, have no effect here:
    // a mask counts by its outline, and the capability turns the rectangle test off.
    Display d(kQvxCapNoCulling);
    StyledShape* shape = RedRect();
    ShapeCharacter* mask = new ShapeCharacter(shape);
    VColorTransform clear;
    clear.alphaMultiply = 0.0f;
    mask->SetColorTransform(clear);
    mask->SetVisibleRect(VRectF{5000, 5000, 6000, 6000});
    QvxDisplayPass* pass = d.NewPass();
    pass->PushMask(mask);
    pass->PopMask();
    const std::vector<std::string> calls = d.TakeCalls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), "BeginMask 0");
    EXPECT_EQ(calls.back(), "DisableMask");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& s) { return s.rfind("DrawIndexedTriangleList", 0) == 0; }),
              1);
    delete pass;
    mask->Release();
    shape->Release();
}

TEST_F(ShapeDisplayTest, MaskThreeDimensionalAndFilterCallsReachTheRendererInOrder)
{
    Display d;
    GroupCharacter* sprite = new GroupCharacter();
    VMatrix4x4 own;
    own.m[14] = 100.0f;
    // Gives the sprite a 3D matrix of its own, so that SetWorldMatrix3D calls appear.
    ASSERT_TRUE(sprite->SetMatrix3D(&own));
    StyledShape* shape = RedRect();
    ShapeCharacter* content = new ShapeCharacter(shape, sprite);
    StyledShape* maskShape = new StyledShape();
    maskShape->Fills().PushBack(meshtest::Solid(0xFF00FF00));
    maskShape->AddRect(0, 0, 500, 500, 1);
    maskShape->ValidateBounds();
    ShapeCharacter* mask = new ShapeCharacter(maskShape, sprite);
    QvxFilterDesc blur;
    blur.kindFlags = kQvxFilterBlur;
    blur.blurX = blur.blurY = 2.0f;

    QvxDisplayPass* pass = d.NewPass();
    QvxCharacterState saved;
    VMatrix2D m;
    VMatrix4x4 w;
    VColorTransform cx;
    // Nesting matters: state, then filters, then mask, undone in reverse order. The pass is inside
    // the sprite throughout, which is the parent of content and mask.
    pass->ApplyCharacterState(&saved, sprite, &m, &w, &cx);
    QvxFilterRecord filters;
    ASSERT_TRUE(pass->BeginFilters(&filters, sprite, &blur, 1));
    pass->PushMask(mask);
    content->Display(pass);
    pass->PopMask();
    pass->RenderFilterChain(&filters, sprite, &blur, 1, false);
    pass->RestoreCharacterState(saved);

    // Draw lists and other calls missing here are dropped before the comparison.
    const std::set<std::string> structural = {
        "SetWorldMatrix3D", "PrepareFilterTarget", "PushRenderTarget", "PopRenderTarget", "PushBlendMode",
        "PopBlendMode",     "BeginMask",           "EndMaskDefinition", "DisableMask",   "SetSolidFill",
        "DrawFilter"};
    std::vector<std::string> calls;
    for (const std::string& call : d.TakeCalls())
    {
        // Without a space, find gives npos and substr returns the whole call.
        const std::string word = call.substr(0, call.find(' '));
        // Arguments stay where they tell calls apart: the matrix being set or cleared, the mask's
        // green fill and the content's red one.
        if (structural.count(word))
            calls.push_back(word == "SetWorldMatrix3D" || word == "SetSolidFill" ? call : word);
    }
    const std::string world = "SetWorldMatrix3D " + RecordingRenderer::Text(w);
    // The matrix is cleared while drawing into the filter target and set again before the target
    // is popped, so it applies to DrawFilter and not to the content a second time. Restoring the
    // sprite's state clears it at the end.
    const std::vector<std::string> expected = {
        world,          "PrepareFilterTarget", "PushRenderTarget",         "SetWorldMatrix3D null",
        "PushBlendMode", "BeginMask",           "PushBlendMode",            "SetSolidFill ff00ff00",
        "PopBlendMode",  "EndMaskDefinition",   "SetSolidFill ffff0000",    "DisableMask",
        world,          "PopRenderTarget",     "PopBlendMode",             "DrawFilter",
        "SetWorldMatrix3D null"};
    EXPECT_EQ(calls, expected);
    delete pass;
    mask->Release();
    maskShape->Release();
    content->Release();
    shape->Release();
    sprite->Release();
}

TEST_F(ShapeDisplayTest, PreTessellatedShapeIsDrawnFromItsKeptMeshesAtEveryScale)
{
    Display d;
    StyledShape* shape = RedRect();
    shape->PreTessellateImpl(1.0f, d.state, shape->ScaleValue());
    ASSERT_NE(shape->KeptMeshSet(), nullptr);
    ShapeCharacter* c = new ShapeCharacter(shape);
    QvxDisplayPass* pass = d.NewPass();
    // The three scales belong to different steps; without the kept set they would make three cache
    // entries.
    for (float s : {1.0f, 8.0f, 0.1f})
    {
        c->SetMatrix(Scale(s));
        c->Display(pass);
    }
    EXPECT_EQ(d.Cache()->EntryCount(), 0u);
    EXPECT_EQ(d.renderer->CountCalls("DrawIndexedTriangleList"), 3u);
    // A second pre-tessellation keeps the first set.
    QvxMeshSet* kept = shape->KeptMeshSet();
    shape->PreTessellateImpl(2.0f, d.state, shape->ScaleValue());
    EXPECT_EQ(shape->KeptMeshSet(), kept);
    delete pass;
    c->Release();
    shape->Release();
}

namespace
{
// Nine bitmap-filled rectangles of `cell` twips, laid out 3 x 3 from 0 with `step`.
StyledShape* NineImages(float cell, float step)
{
    StyledShape* shape = new StyledShape();
    for (uint32_t i = 0; i < 9; ++i)
    {
        QvxFillStyle* fill = shape->Fills().PushBackDefault();
        fill->SetType(kQvxFillRepeatingBitmap);
        // One bitmap pixel to 20 twips.
        fill->SetMatrix(Scale(20.0f));
    }
    for (uint32_t i = 0; i < 9; ++i)
    {
        // Column i % 3 and row i / 3: for i = 5 the rectangle starts at (2 * step, step).
        float x = step * float(i % 3), y = step * float(i / 3);
        shape->AddRect(x, y, x + cell, y + cell, i + 1);
    }
    shape->ValidateBounds();
    return shape;
}
}

TEST_F(ShapeDisplayTest, NineTilingBitmapsUnderAScale9GridDrawAsOneImage)
{
    struct Case
    {
        float cell;
        float step;
        bool oneImage;
    };
    // Tiling exactly, and overlapping by 100 x 300 twips per neighbour (beyond 1600).
    const Case cases[] = {{300.0f, 300.0f, true}, {400.0f, 300.0f, false}};
    for (const Case& k : cases)
    {
        Display d;
        GroupCharacter* sprite = new GroupCharacter();
        sprite->bounds = VRectF{0, 0, 900, 900};
        // The grid splits the sprite into cells of 300, the same borders as the nine rectangles
        // when they tile.
        const VRectF grid{300, 300, 600, 600};
        sprite->SetScale9Grid(&grid);
        sprite->SetMatrix(Scale(2.0f));
        StyledShape* shape = NineImages(k.cell, k.step);
        ShapeCharacter* c = new ShapeCharacter(shape, sprite);
        // The grid belongs to the sprite, the flag to the child that is drawn under it.
        c->SetFlags(c->GetFlags() | kQvxCharacterScale9);
        QvxDisplayPass* pass = d.NewPass();
        QvxCharacterState saved;
        VMatrix2D m;
        VMatrix4x4 w;
        VColorTransform cx;
        pass->ApplyCharacterState(&saved, sprite, &m, &w, &cx);
        c->Display(pass);
        pass->RestoreCharacterState(saved);
        ASSERT_EQ(d.Cache()->EntryCount(), 1u);
        QvxMeshSet* set = NewestSet(d);
        ASSERT_NE(set, nullptr);
        // Meshes made under a grid are kept under a key kind of their own.
        EXPECT_EQ(set->KeyKind(), kQvxMeshKeyScale9);
        if (k.oneImage)
        {
            // Nine fills become one group with one image entry of nine cells.
            ASSERT_EQ(set->GroupCount(), 1u);
            EXPECT_EQ(set->Group(0).imageEntry, 0);
            ASSERT_NE(set->ImageEntry(0), nullptr);
            EXPECT_EQ(set->ImageEntry(0)->CellCount(), 9u);
            // The stretched, clipped image is the set's own copy; the shared shape keeps its fill.
            const QvxFillStyle* stretched = set->FillOverride(0);
            ASSERT_NE(stretched, nullptr);
            EXPECT_EQ(stretched->Type(), kQvxFillClippedBitmap);
            EXPECT_FLOAT_EQ(stretched->Matrix().sx, 0.01f);
            EXPECT_EQ(shape->Fills()[0].Type(), kQvxFillRepeatingBitmap);
            EXPECT_NE(shape->Fills()[0].Matrix().sx, 0.01f);
        }
        else
        {
            // The overlapping rectangles count as separate images, so the set has no merged entry.
            EXPECT_EQ(shape->Fills()[0].Type(), kQvxFillRepeatingBitmap);
            EXPECT_EQ(set->ImageEntry(0), nullptr);
        }
        delete pass;
        c->Release();
        shape->Release();
        sprite->Release();
    }
}

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"

TEST_F(ShapeDisplayTest, BitmapFillsDrawWithTheirTextureMappedFromTheFillMatrix)
{
    Display d;
    QvxTexture* texture = d.renderer->CreateTexture();
    ASSERT_NE(texture, nullptr);
    uint8_t pixels[4 * 2 * 4] = {};
    QvxImageDesc desc;
    desc.format = 1;
    desc.width = 4;
    desc.height = 2;
    desc.pitch = 16;
    desc.pixels = pixels;
    desc.dataSize = sizeof pixels;
    ASSERT_TRUE(texture->Upload(desc, 0));
    QvxImageHolder* holder = new QvxImageHolder(texture, 4, 2);
    QvxBitmapResource* bitmap = new QvxBitmapResource(holder, 1);

    StyledShape* shape = new StyledShape();
    QvxFillStyle* fill = shape->Fills().PushBackDefault();
    VMatrix2D pixelsAt;
    pixelsAt.tx = 2.0f; // the image starts 2 pixels (40 twips) right
    fill->SetBitmap(kQvxFillClippedBitmap, bitmap, pixelsAt);
    // 4 by 2 pixels at 20 twips each, beginning at the shifted image corner, so the rectangle
    // shows exactly the whole image.
    shape->AddRect(40, 0, 120, 40, 1);
    shape->ValidateBounds();

    QvxDisplayPass* pass = d.NewPass();
    QvxFillTexture out;
    // 2.0 is the number of twips per mesh unit.
    ASSERT_TRUE(shape->Fills()[0].GetFillTexture(&out, pass, 2.0f, nullptr));
    EXPECT_EQ(out.texture, texture);
    // A clipped bitmap does not repeat, so its texture coordinates are clamped.
    EXPECT_TRUE(out.clamp);
    EXPECT_TRUE(out.smooth);
    // Mesh coordinates are half the twips here: (20, 0) is the image's corner, (60, 20)
    // the opposite one.
    VPointF p;
    out.matrix.TransformPoint(p, VPointF{20, 0});
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    // (60, 20) is (120, 40) in twips or pixel (6, 2). Less the shift of 2 pixels that is (4, 2),
    // the image's size, hence (1, 1) in texture coordinates.
    out.matrix.TransformPoint(p, VPointF{60, 20});
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);

    ShapeCharacter* c = new ShapeCharacter(shape);
    c->Display(pass);
    EXPECT_EQ(d.renderer->CountCalls("SetTexturedFill {Texture#" + std::to_string(texture->GetTextureId())), 1u);
    delete pass;
    c->Release();
    shape->Release();
    // The local references go last, after the shape that uses them: bitmap, then holder, then
    // texture.
    bitmap->Release();
    holder->Release();
    texture->Release();
}
