/*
 * Checks how a fill style finds the texture that a shape or canvas draws with. The image handle in
 * a fill either holds a binding index, looked up through the resource binding on the display pass,
 * or is empty, in which case a gradient fill renders an image when first asked and keeps it. The
 * tests put a binding or cache on a pass, query or display the fill, and count the recorded
 * uploads and textured fills. Those counts accumulate until ClearCalls.
 */
#include <gtest/gtest.h>

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/resource/QvxResourceBinding.h"
#include "render/QvxDrawingCanvas.h"
#include "render/QvxRenderer.h"
#include "render/fill/QvxFillStyle.h"
#include "render/fill/QvxGradientDef.h"
#include "render/fill/QvxGradientMaker.h"
#include "tests/render/DisplayTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using namespace displaytest;

class FillTextureTest : public KernelTest
{
};

// A DefineShape3 radial gradient fill, red at the centre to blue, whose square is moved
// by (1000, 500) twips.
std::vector<uint8_t> RadialFillRecord()
{
    // The order is type, matrix, record count, then a ratio and colour for each record. Colours
    // here are 0xRRGGBBAA, so 0xFF0000FF is red; in the 0xAARRGGBB gradient records used further
    // down the same number is blue.
    SwfWriter w;
    w.U8(0x12);
    w.Matrix(false, 0, 0, false, 0, 0, 1000, 500);
    w.U8(0x02);
    w.U8(0);
    w.Rgba(0xFF0000FF);
    w.U8(255);
    w.Rgba(0x0000FFFF);
    return w.Take();
}

VPointF Map(const VMatrix2D& m, float x, float y)
{
    VPointF p;
    m.TransformPoint(p, VPointF{x, y});
    return p;
}

// The text ends right after the id with the brace still open, so CountCalls has to match it
// against a longer call text.
std::string TexturedFill(const QvxTexture* texture)
{
    return "SetTexturedFill {Texture#" + std::to_string(texture->GetTextureId());
}

// A 4 x 2 image already on a texture, as a bitmap of a movie.
struct Bitmap
{
    explicit Bitmap(RecordingRenderer* renderer)
    {
        texture = renderer->CreateTexture();
        uint8_t pixels[4 * 2 * 4] = {};
        // Four bytes a pixel give a pitch of 16 and 32 bytes in all. The buffer is gone once the
        // constructor returns, so the upload must be finished with it by then.
        QvxImageDesc desc;
        desc.format = 1;
        desc.width = 4;
        desc.height = 2;
        desc.pitch = 16;
        desc.pixels = pixels;
        desc.dataSize = sizeof pixels;
        texture->Upload(desc, 0);
        holder = new QvxImageHolder(texture, 4, 2);
        resource = new QvxBitmapResource(holder, 1);
    }
    ~Bitmap()
    {
        resource->Release();
        holder->Release();
        texture->Release();
    }
    // A copy would release the same three objects a second time.
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    QvxTexture* texture;
    QvxImageHolder* holder;
    QvxBitmapResource* resource;
};

TEST_F(FillTextureTest, SwfGradientAndBitmapFillsHeldAsBindingIndicesGetTheirTexturesThroughThePassBinding)
{
    Display d;
    ImageStates images(d);
    ShapeLoadTestContext load(RadialFillRecord());
    StyledShape* shape = new StyledShape();
    QvxFillStyle* gradientFill = shape->Fills().PushBackDefault();
    // 32 is the tag code of DefineShape3. Reading builds no image: the fill receives a binding
    // index and the gradient is set aside in deferredGradients for the binding step below.
    gradientFill->Read(&load, 32);
    ASSERT_EQ(gradientFill->Type(), kQvxFillRadialGradient);
    ASSERT_EQ(gradientFill->Image().GetKind(), uint32_t(QvxResourceHandle::kBindIndex));
    ASSERT_EQ(load.deferredGradients.size(), 1u);

    // What binding does for the movie: the gradient's image under its index, and a
    // bitmap under another.
    QvxResourceBinding binding;
    QvxState* maker = d.states->FetchState(kQvxStateImageMaker);
    QvxResource* image = QvxGradientMaker::MakeImageResource(load.deferredGradients[0].second, images.cache->Table(),
                                                             nullptr, static_cast<QvxImageMaker*>(maker), d.state,
                                                             nullptr, false);
    maker->Release();
    ASSERT_NE(image, nullptr);
    Bitmap bitmap(d.renderer);
    const uint32_t gradientIndex = gradientFill->Image().GetBindIndex();
    ASSERT_TRUE(binding.SetResourceData(gradientIndex, image, &binding));
    ASSERT_TRUE(binding.SetResourceData(gradientIndex + 1, bitmap.resource, &binding));
    image->Release();
    QvxFillStyle* bitmapFill = shape->Fills().PushBackDefault();
    VMatrix2D pixelsAt;
    pixelsAt.tx = 2.0f;
    bitmapFill->SetBitmap(kQvxFillRepeatingBitmapHard, nullptr, pixelsAt);
    bitmapFill->Image().SetBindIndex(gradientIndex + 1);
    // Fill numbers in AddRect count from 1, so 1 and 2 mean Fills()[0] and Fills()[1].
    shape->AddRect(0, 0, 2000, 1000, 1);
    shape->AddRect(3000, 0, 4000, 1000, 2);
    shape->ValidateBounds();

    // Answered while binding runs and from the bound table once it is complete.
    for (bool complete : {false, true})
    {
        if (complete)
            ASSERT_TRUE(binding.Complete());
        QvxDisplayPass* pass = d.NewPass();
        pass->SetResourceBinding(&binding);
        // Cleared in each round, so the zero uploads expected below do not include the one made by
        // Bitmap.
        d.renderer->ClearCalls();
        QvxFillTexture out;
        ASSERT_TRUE(shape->Fills()[0].GetFillTexture(&out, pass, 1.0f, nullptr)) << complete;
        ASSERT_NE(out.texture, nullptr);
        // Made without parameters: sized for its colour change (255 over the whole square).
        EXPECT_EQ(out.texture->GetWidth(), 32u);
        EXPECT_TRUE(out.clamp);
        EXPECT_TRUE(out.smooth);
        // The gradient square, centred on (1000, 500), onto the unit square.
        const VPointF corner = Map(out.matrix, 1000.0f - 16384.0f, 500.0f - 16384.0f);
        // The square is 32768 units wide, so x maps to (x - 1000 + 16384) / 32768: 0 at the
        // corner, 16384 / 32768 = 0.5 here and 1 at the far corner.
        const VPointF centre = Map(out.matrix, 1000.0f, 500.0f);
        const VPointF far = Map(out.matrix, 1000.0f + 16384.0f, 500.0f + 16384.0f);
        EXPECT_NEAR(corner.x, 0.0f, 1e-5f);
        EXPECT_NEAR(corner.y, 0.0f, 1e-5f);
        EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
        EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
        EXPECT_NEAR(far.x, 1.0f, 1e-5f);
        EXPECT_NEAR(far.y, 1.0f, 1e-5f);
        // Kept because the next GetFillTexture call writes the bitmap's result over out.
        QvxTexture* gradientTexture = out.texture;

        ASSERT_TRUE(shape->Fills()[1].GetFillTexture(&out, pass, 1.0f, nullptr)) << complete;
        EXPECT_EQ(out.texture, bitmap.texture);
        // The images behind both fills, through the same binding.
        EXPECT_EQ(shape->Fills()[1].GetFillImage(pass), bitmap.resource->GetImageInfo()) << complete;
        QvxImageInfo* gradientImage = shape->Fills()[0].GetFillImage(pass);
        ASSERT_NE(gradientImage, nullptr) << complete;
        EXPECT_EQ(gradientImage->GetTexture(d.renderer), gradientTexture) << complete;
        // A solid fill has none.
        QvxFillStyle solid;
        EXPECT_EQ(solid.GetFillImage(pass), nullptr);
        // out still holds the result of the bitmap fill, since the solid fill was not given it.
        EXPECT_FALSE(out.clamp);
        EXPECT_FALSE(out.smooth);
        // The bitmap matrix counts in pixels of 20 twips while points are in twips, so x maps to
        // (x / 20 - 2) / 4 and y to (y / 20) / 2. At x = 120 that is (6 - 2) / 4 = 1.
        EXPECT_FLOAT_EQ(Map(out.matrix, 40.0f, 0.0f).x, 0.0f);
        EXPECT_FLOAT_EQ(Map(out.matrix, 120.0f, 40.0f).x, 1.0f);
        EXPECT_FLOAT_EQ(Map(out.matrix, 120.0f, 40.0f).y, 1.0f);

        // The character does not use up the test's reference: the shape is needed again after the
        // character is released, and has its own Release at the end.
        ShapeCharacter* c = new ShapeCharacter(shape);
        c->Display(pass);
        EXPECT_GE(d.renderer->CountCalls(TexturedFill(gradientTexture)), 1u) << complete;
        EXPECT_GE(d.renderer->CountCalls(TexturedFill(bitmap.texture)), 1u) << complete;
        // Bound fills never make images of their own.
        EXPECT_EQ(CountUploads(d.renderer), 0u) << complete;
        c->Release();
        delete pass;
    }
    // Looking up the image leaves the index in the fill, so each pass resolves it through the
    // binding that pass carries.
    EXPECT_EQ(shape->Fills()[0].Image().GetKind(), uint32_t(QvxResourceHandle::kBindIndex));
    shape->Release();
}

TEST_F(FillTextureTest, BindingIndicesThatResolveToNothingGiveNoTextureAndMakeNoImage)
{
    Display d;
    ImageStates images(d);
    Bitmap bitmap(d.renderer);
    QvxResourceBinding binding;
    ASSERT_TRUE(binding.SetResourceData(0, bitmap.resource, &binding));
    ASSERT_TRUE(binding.SetResourceData(2, nullptr, &binding)); // index 1 never filed
    QvxGradientDef* gradient = new QvxGradientDef(kQvxFillLinearGradient, 2, false);
    gradient->Record(0) = {0, 0xFF000000};
    gradient->Record(1) = {255, 0xFFFFFFFF};
    // Drops the upload made by Bitmap, leaving the final count to the cases.
    d.renderer->ClearCalls();

    struct Case
    {
        const char* name;
        const QvxResourceBinding* binding;
        uint32_t index;
        bool gradient;
    };
    // The rows without a binding use index 0, which the binding does fill, so the missing binding
    // alone makes them fail. With 0xFFFFFFFF, index + 1 wraps to 0 in 32 bits, which a bounds
    // check written that way would let through.
    const Case cases[] = {
        {"no binding on the pass", nullptr, 0, false},
        {"gradient without binding", nullptr, 0, true},
        {"index past the end", &binding, 7, true},
        {"index never filed", &binding, 1, false},
        {"empty entry", &binding, 2, true},
        {"huge index", &binding, 0xFFFFFFFFu, false},
    };
    for (const Case& k : cases)
    {
        StyledShape* shape = new StyledShape();
        QvxFillStyle* fill = shape->Fills().PushBackDefault();
        // A gradient fill with an empty handle would render its own image, so these rows show that
        // an unresolved index prevents that.
        if (k.gradient)
            fill->SetGradient(kQvxFillLinearGradient, gradient, VMatrix2D());
        else
            fill->SetBitmap(kQvxFillClippedBitmap, nullptr, VMatrix2D());
        fill->Image().SetBindIndex(k.index);
        shape->AddRect(0, 0, 100, 100, 1);
        shape->ValidateBounds();
        QvxDisplayPass* pass = d.NewPass();
        pass->SetResourceBinding(k.binding);
        QvxFillTexture out;
        EXPECT_FALSE(shape->Fills()[0].GetFillTexture(&out, pass, 1.0f, nullptr)) << k.name;
        EXPECT_EQ(shape->Fills()[0].GetFillImage(pass), nullptr) << k.name;
        ShapeCharacter* c = new ShapeCharacter(shape);
        c->Display(pass);
        // Calls are not cleared between cases, so a textured fill from an earlier row would make
        // the later rows fail too.
        EXPECT_EQ(d.renderer->CountCalls("SetTexturedFill"), 0u) << k.name;
        EXPECT_EQ(shape->Fills()[0].Image().GetBindIndex(), k.index) << k.name;
        c->Release();
        delete pass;
        shape->Release();
    }
    EXPECT_EQ(CountUploads(d.renderer), 0u);
    gradient->Release();
}

QvxFillStyle& GradientFillOf(QvxDrawingCanvas* canvas)
{
    QvxPathStyledShape::FillArray& fills = canvas->Shape()->Fills();
    return fills[fills.Size() - 1];
}

TEST_F(FillTextureTest, CanvasGradientMakesItsImageOnceAndEqualGradientsShareIt)
{
    Display d;
    ImageStates images(d);
    QvxGradientDef* gradient = new QvxGradientDef(kQvxFillRadialGradient, 2, false);
    gradient->Record(0) = {0, 0xFFFF0000};
    gradient->Record(1) = {255, 0xFF0000FF};
    // Equal in value but a separate object, so sharing cannot rest on comparing pointers.
    QvxGradientDef* same = new QvxGradientDef(kQvxFillRadialGradient, 2, false);
    same->Record(0) = gradient->Record(0);
    same->Record(1) = gradient->Record(1);
    QvxDrawingCanvas* canvases[2] = {new QvxDrawingCanvas(), new QvxDrawingCanvas()};
    for (int i = 0; i < 2; ++i)
    {
        QvxFillStyle* fill = canvases[i]->BeginGradientFill();
        ASSERT_NE(fill, nullptr);
        VMatrix2D m;
        // Shrinks the gradient square of 32768 units to about 328, less than the 400 of the path.
        m.sx = m.sy = 0.01f;
        fill->SetGradient(kQvxFillRadialGradient, i ? same : gradient, m);
        canvases[i]->MoveTo(0, 0);
        canvases[i]->LineTo(400, 0);
        canvases[i]->LineTo(400, 400);
        canvases[i]->LineTo(0, 400);
        canvases[i]->FinishPath(false);
        ASSERT_TRUE(GradientFillOf(canvases[i]).Image().IsEmpty());
    }

    QvxDisplayPass* pass = d.NewPass();
    // The cache is what lets the second canvas find the image made for the first.
    pass->SetResourceCache(images.cache);
    canvases[0]->Display(pass, VMatrix2D(), VColorTransform(), 0, false);
    ASSERT_EQ(CountUploads(d.renderer), 1u);
    QvxResource* image = GradientFillOf(canvases[0]).Image().GetResource();
    ASSERT_NE(image, nullptr);
    ASSERT_NE(d.renderer->LiveTextures().size(), 0u);
    const std::string textured = TexturedFill(d.renderer->LiveTextures().back());
    EXPECT_GE(d.renderer->CountCalls(textured), 1u);

    d.renderer->ClearCalls();
    canvases[0]->Display(pass, VMatrix2D(), VColorTransform(), 0, false);
    canvases[1]->Display(pass, VMatrix2D(), VColorTransform(), 0, false);
    EXPECT_EQ(CountUploads(d.renderer), 0u) << "held by the fill, and shared by the equal gradient";
    EXPECT_EQ(GradientFillOf(canvases[0]).Image().GetResource(), image);
    EXPECT_EQ(GradientFillOf(canvases[1]).Image().GetResource(), image);
    EXPECT_GE(d.renderer->CountCalls(textured), 2u);

    // A new gradient given to the fill must not draw with the old one's image.
    QvxGradientDef* other = new QvxGradientDef(kQvxFillRadialGradient, 2, false);
    other->Record(0) = {0, 0xFF00FF00};
    other->Record(1) = {255, 0xFF000000};
    GradientFillOf(canvases[0]).SetGradient(kQvxFillRadialGradient, other, VMatrix2D());
    EXPECT_TRUE(GradientFillOf(canvases[0]).Image().IsEmpty());
    d.renderer->ClearCalls();
    canvases[0]->Display(pass, VMatrix2D(), VColorTransform(), 0, false);
    EXPECT_EQ(CountUploads(d.renderer), 1u);
    // The second canvas still holds the old image, so its address cannot have been reused and
    // comparing pointers is enough to tell them apart.
    EXPECT_NE(GradientFillOf(canvases[0]).Image().GetResource(), image);

    delete pass;
    for (QvxDrawingCanvas* canvas : canvases)
        canvas->Release();
    other->Release();
    same->Release();
    gradient->Release();
}

TEST_F(FillTextureTest, GradientWithoutCacheStillGetsAnImageOfItsOwn)
{
    Display d;
    ImageStates images(d);
    QvxGradientDef* gradient = new QvxGradientDef(kQvxFillLinearGradient, 1, false);
    gradient->Record(0) = {0, 0xFF336699};
    QvxFillStyle fill;
    fill.SetGradient(kQvxFillLinearGradient, gradient, VMatrix2D());
    QvxDisplayPass* pass = d.NewPass();
    QvxFillTexture out;
    ASSERT_TRUE(fill.GetFillTexture(&out, pass, 1.0f, nullptr));
    EXPECT_EQ(out.texture->GetWidth(), 256u);
    EXPECT_EQ(out.texture->GetHeight(), 1u);
    // Linear gradients vary along x only: the square's left edge is column 0 at any y.
    EXPECT_NEAR(Map(out.matrix, -16384.0f, 9000.0f).x, 0.0f, 1e-6f);
    // Unlike x, y is not shifted by half the square: 9000 / 32768 is about 0.275, not 0.775. With
    // a single row, y selects no other colour.
    EXPECT_NEAR(Map(out.matrix, -16384.0f, 9000.0f).y, 9000.0f / 32768.0f, 1e-6f);
    // The image was kept in the fill by the first call, so the total stays at one upload.
    ASSERT_TRUE(fill.GetFillTexture(&out, pass, 1.0f, nullptr));
    EXPECT_EQ(CountUploads(d.renderer), 1u);
    delete pass;
    gradient->Release();
}
}
