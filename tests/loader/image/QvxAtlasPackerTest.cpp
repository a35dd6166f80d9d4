#include "loader/image/QvxAtlasPacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImagePackingState.h"
#include "loader/image/QvxImageRegionResource.h"
#include "loader/resource/QvxLockedHandleArray.h"
#include "loader/resource/QvxResourceBinding.h"
#include "render/QvxRendererState.h"
#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/KernelFixture.h"

namespace
{
constexpr uint32_t kFirstBindId = 0x90000;

// Pixel bytes that differ from image to image and from pixel to pixel, never zero.
uint8_t PixelByte(uint32_t tag, uint32_t x, uint32_t y, uint32_t channel)
{
    return uint8_t(1 + (tag * 37 + x * 11 + y * 5 + channel * 67) % 254);
}

QvxImage* MakeImage(uint32_t format, uint32_t width, uint32_t height, uint32_t tag)
{
    QvxImage* image = QvxImage::Create(format, width, height);
    if (!image)
        return nullptr;
    uint32_t channels = QvxImage::BytesPerPixel(format);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                image->Row(y)[x * channels + c] = PixelByte(tag, x, y, c);
    return image;
}

// Whether the texture shows the image at (x, y): RGB pixels with alpha 255.
bool ShowsImage(const QvxImage& texture, const QvxImage& image, uint32_t x, uint32_t y)
{
    uint32_t channels = QvxImage::BytesPerPixel(image.GetFormat());
    for (uint32_t row = 0; row < image.GetHeight(); ++row)
        for (uint32_t col = 0; col < image.GetWidth(); ++col)
        {
            const uint8_t* t = texture.Row(y + row) + (x + col) * 4;
            const uint8_t* s = image.Row(row) + col * channels;
            for (uint32_t c = 0; c < 4; ++c)
                if (t[c] != (c < channels ? s[c] : 255))
                    return false;
        }
    return true;
}

// Finds substitution images by export name and counts the questions.
class MapFinder : public QvxSubstitutionFinder
{
public:
    ~MapFinder() override
    {
        for (auto& entry : images)
            entry.second->Release();
    }
    QvxImage* FindImage(const char* exportName) override
    {
        asked.push_back(exportName);
        auto it = images.find(exportName);
        if (it == images.end())
            return nullptr;
        it->second->AddRef();
        return it->second;
    }
    std::map<std::string, QvxImage*> images;
    std::vector<std::string> asked;
};

class QvxAtlasPackerTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        maker = new QvxImageMaker(true);
        binding = new QvxResourceBinding;
    }
    void TearDown() override
    {
        for (QvxResource* r : resources)
            r->Release();
        if (packer)
            packer->Release();
        delete binding;
        maker->Release();
        if (rendererState)
            rendererState->Release();
        KernelTest::TearDown();
    }

    QvxAtlasPacker* MakePacker(int32_t textureWidth, int32_t textureHeight, uint32_t rule,
                               QvxSubstitutionFinder* finder = nullptr)
    {
        QvxPackingParams params;
        params.textureWidth = textureWidth;
        params.textureHeight = textureHeight;
        params.sizeRule = rule;
        params.finder = finder;
        QvxImagePackingState* state = new QvxImagePackingState(params);
        QvxImageCreationRecord record;
        record.rendererState = rendererState;
        packer = state->CreatePacker(&idCounter, maker, record);
        state->Release();
        packer->SetTarget(binding);
        return packer;
    }

    // A bitmap resource over an image holder of the image, as binding makes them.
    QvxBitmapResource* MakeBitmap(QvxImage* image)
    {
        QvxImageHolder* holder = new QvxImageHolder(image, false);
        QvxBitmapResource* bitmap = new QvxBitmapResource(holder, kQvxImageUseBitmap);
        holder->Release();
        resources.push_back(bitmap);
        return bitmap;
    }

    // Makes a bitmap of the image, maps it to the binding index and offers it.
    QvxBitmapResource* Offer(QvxImage* image, uint32_t bindIndex, const char* exportName = nullptr)
    {
        QvxBitmapResource* bitmap = MakeBitmap(image);
        packer->MapId(bindIndex, bitmap);
        packer->CollectImage(bitmap, exportName);
        return bitmap;
    }

    // The region resource filed at a binding index, or null.
    QvxImageRegionResource* RegionAt(uint32_t index)
    {
        QvxBindingEntry entry;
        binding->GetResourceData(&entry, index);
        if (!entry.resource)
            return nullptr;
        EXPECT_EQ(entry.binding, binding);
        EXPECT_TRUE(QvxBitmapResource::IsImageResource(entry.resource));
        // Only the packer files resources in this binding.
        return static_cast<QvxImageRegionResource*>(entry.resource);
    }

    static QvxImage* TextureOf(QvxImageRegionResource* region)
    {
        QvxImageInfo* info = region->GetImageInfo();
        return info && info->GetParent() ? info->GetParent()->GetImage() : nullptr;
    }

    QvxImageMaker* maker = nullptr;
    QvxResourceBinding* binding = nullptr;
    QvxAtlasPacker* packer = nullptr;
    QvxRendererState* rendererState = nullptr;
    uint32_t idCounter = kFirstBindId;
    std::vector<QvxResource*> resources;
};

struct RectExpect
{
    int32_t left, top, right, bottom;
};

void ExpectRect(const QvxImageRect& got, const RectExpect& want)
{
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

TEST_F(QvxAtlasPackerTest, TwoSmallBitmapsShareOneTextureAsRegions)
{
    MakePacker(64, 64, kQvxTextureSizePowerOfTwo);
    HeldImage first(MakeImage(Image_RGB, 30, 30, 1));
    HeldImage second(MakeImage(Image_RGBA, 30, 30, 2));
    Offer(first.get(), 3);
    Offer(second.get(), 5);
    EXPECT_EQ(packer->GetCollectedCount(), 2u);
    packer->PackAll();

    QvxImageRegionResource* a = RegionAt(3);
    QvxImageRegionResource* b = RegionAt(5);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetTextureId(), kFirstBindId);
    EXPECT_EQ(b->GetTextureId(), kFirstBindId);
    EXPECT_EQ(idCounter, kFirstBindId + 1);
    EXPECT_EQ(a->GetUse(), uint32_t(kQvxImageUseBitmap));
    EXPECT_EQ(a->TypeCode(), 0x101);
    // Both orders of two equal squares are a valid layout.
    QvxImageRegionResource* left = a->GetRegion().left == 0 ? a : b;
    QvxImageRegionResource* right = left == a ? b : a;
    ExpectRect(left->GetRegion(), {0, 0, 30, 30});
    ExpectRect(right->GetRegion(), {32, 0, 62, 30});
    ExpectRect(right->GetImageInfo()->GetRect(), {32, 0, 62, 30});

    QvxImage* texture = TextureOf(a);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(TextureOf(b), texture);
    EXPECT_EQ(texture->GetFormat(), uint32_t(Image_RGBA));
    EXPECT_EQ(texture->GetWidth(), 64u);
    EXPECT_EQ(texture->GetHeight(), 32u);
    EXPECT_EQ(a->GetImageInfo()->GetWidth(), 64u);
    QvxImage* leftImage = left == a ? first.get() : second.get();
    QvxImage* rightImage = left == a ? second.get() : first.get();
    EXPECT_TRUE(ShowsImage(*texture, *leftImage, 0, 0));
    EXPECT_TRUE(ShowsImage(*texture, *rightImage, 32, 0));
}

TEST_F(QvxAtlasPackerTest, ABitmapLargerThanTheTextureSizeGetsATextureOfItsOwn)
{
    struct Case
    {
        uint32_t rule;
        uint32_t side;
    };
    const Case cases[] = {{kQvxTextureSizePowerOfTwo, 128}, {kQvxTextureSizeExact, 100}, {kQvxTextureSizeMultipleOf4, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rule);
        if (packer)
            packer->Release();
        delete binding;
        binding = new QvxResourceBinding;
        MakePacker(64, 64, c.rule);
        HeldImage big(MakeImage(Image_RGB, 100, 100, 4));
        HeldImage small(MakeImage(Image_RGB, 10, 10, 5));
        Offer(big.get(), 0);
        Offer(small.get(), 1);
        uint32_t counterBefore = idCounter;
        packer->PackAll();
        QvxImageRegionResource* bigRegion = RegionAt(0);
        QvxImageRegionResource* smallRegion = RegionAt(1);
        ASSERT_TRUE(bigRegion && smallRegion);
        ExpectRect(bigRegion->GetRegion(), {0, 0, 100, 100});
        QvxImage* texture = TextureOf(bigRegion);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), c.side);
        EXPECT_EQ(texture->GetHeight(), c.side);
        EXPECT_TRUE(ShowsImage(*texture, *big, 0, 0));
        // Bins are filed first, the oversized image after them.
        EXPECT_EQ(smallRegion->GetTextureId(), counterBefore);
        EXPECT_EQ(bigRegion->GetTextureId(), counterBefore + 1);
        EXPECT_EQ(idCounter, counterBefore + 2);
    }
}

TEST_F(QvxAtlasPackerTest, BitmapsThatMayNotBePackedKeepTheirEntriesEmpty)
{
    MakePacker(256, 256, kQvxTextureSizePowerOfTwo);
    HeldImage rgb(MakeImage(Image_RGB, 8, 8, 1));
    HeldImage a8(QvxImage::Create(Image_A8, 8, 8));
    Offer(rgb.get(), 0, "logo-nopack");
    Offer(rgb.get(), 1, "-nopack");
    Offer(a8.get(), 2, "alpha");
    // Offered without having been mapped.
    packer->CollectImage(MakeBitmap(rgb.get()), "plain");
    // An image info that is not an image holder: a sub-image of one.
    QvxImageHolder* holder = new QvxImageHolder(rgb.get(), false);
    QvxImageInfo* sub = holder->CreateSubImage(QvxImageRect{0, 0, 4, 4}, nullptr);
    QvxBitmapResource* cut = new QvxBitmapResource(sub, kQvxImageUseBitmap);
    sub->Release();
    holder->Release();
    resources.push_back(cut);
    packer->MapId(3, cut);
    packer->CollectImage(cut, "cut");
    // A holder without an image.
    QvxImageHolder* empty = new QvxImageHolder(static_cast<QvxImage*>(nullptr), false);
    QvxBitmapResource* hollow = new QvxBitmapResource(empty, kQvxImageUseBitmap);
    empty->Release();
    resources.push_back(hollow);
    packer->MapId(4, hollow);
    packer->CollectImage(hollow, nullptr);
    // The one that may be packed, mapped twice (the later index wins) and offered twice.
    QvxBitmapResource* packed = MakeBitmap(rgb.get());
    packer->MapId(5, packed);
    packer->MapId(6, packed);
    packer->CollectImage(packed, "ok");
    packer->CollectImage(packed, "ok");

    EXPECT_EQ(packer->GetCollectedCount(), 1u);
    packer->PackAll();
    for (uint32_t index = 0; index <= 5; ++index)
        EXPECT_EQ(RegionAt(index), nullptr) << index;
    ASSERT_NE(RegionAt(6), nullptr);
    EXPECT_EQ(idCounter, kFirstBindId + 1);
}

TEST_F(QvxAtlasPackerTest, SubstitutionImagesOfTheSameSizeReplaceTheEmbeddedPixels)
{
    MapFinder finder;
    finder.images["same"] = MakeImage(Image_RGBA, 6, 4, 20);
    finder.images["other"] = MakeImage(Image_RGB, 7, 4, 21);
    MakePacker(64, 64, kQvxTextureSizeExact, &finder);
    HeldImage same(MakeImage(Image_RGB, 6, 4, 1));
    HeldImage other(MakeImage(Image_RGB, 6, 4, 2));
    HeldImage missing(MakeImage(Image_RGB, 6, 4, 3));
    HeldImage unnamed(MakeImage(Image_RGB, 6, 4, 4));

    testing::internal::CaptureStderr();
    Offer(same.get(), 0, "same");
    Offer(other.get(), 1, "other");
    Offer(missing.get(), 2, "missing");
    Offer(unnamed.get(), 3, nullptr);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors,
              "\nWarning: Substitution image for 'other' has different resolution.\n Embedded image will be used.\n"
              "\nWarning: Can't find substitution image for 'missing'.\n ");
    // Bitmaps without an export name are not looked up.
    EXPECT_EQ(finder.asked, (std::vector<std::string>{"same", "other", "missing"}));

    packer->PackAll();
    const QvxImage* expected[] = {finder.images["same"], other.get(), missing.get(), unnamed.get()};
    for (uint32_t index = 0; index < 4; ++index)
    {
        SCOPED_TRACE(index);
        QvxImageRegionResource* region = RegionAt(index);
        ASSERT_NE(region, nullptr);
        QvxImage* texture = TextureOf(region);
        ASSERT_NE(texture, nullptr);
        const QvxImageRect& rect = region->GetRegion();
        EXPECT_TRUE(ShowsImage(*texture, *expected[index], uint32_t(rect.left), uint32_t(rect.top)));
    }
}

TEST_F(QvxAtlasPackerTest, ARendererStateAsksForPowerOfTwoUnlessItAllowsExactSizes)
{
    struct Case
    {
        bool withRenderer;
        uint32_t renderFlags;
        uint32_t paramsRule;
        uint32_t expectedRule;
        uint32_t expectedWidth;
    };
    const Case cases[] = {
        {false, 0, kQvxTextureSizeExact, kQvxTextureSizeExact, 30},
        {false, 0, kQvxTextureSizeMultipleOf4, kQvxTextureSizeMultipleOf4, 32},
        {true, 0, kQvxTextureSizeExact, kQvxTextureSizePowerOfTwo, 32},
        {true, kQvxRenderExactTextureSizes, kQvxTextureSizePowerOfTwo, kQvxTextureSizeExact, 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expectedWidth);
        if (packer)
            packer->Release();
        packer = nullptr;
        if (rendererState)
            rendererState->Release();
        rendererState = c.withRenderer ? new QvxRendererState(0, c.renderFlags, 0) : nullptr;
        delete binding;
        binding = new QvxResourceBinding;
        MakePacker(64, 64, c.paramsRule);
        EXPECT_EQ(packer->EffectiveSizeRule(), c.expectedRule);
        HeldImage image(MakeImage(Image_RGB, 30, 17, 1));
        Offer(image.get(), 0);
        packer->PackAll();
        QvxImageRegionResource* region = RegionAt(0);
        ASSERT_NE(region, nullptr);
        ASSERT_NE(TextureOf(region), nullptr);
        EXPECT_EQ(TextureOf(region)->GetWidth(), c.expectedWidth);
    }
}

TEST_F(QvxAtlasPackerTest, PackingNeedsATargetAndRunsOnce)
{
    MakePacker(64, 64, kQvxTextureSizePowerOfTwo);
    HeldImage image(MakeImage(Image_RGB, 5, 5, 1));
    packer->SetTarget(nullptr);
    Offer(image.get(), 0);
    packer->PackAll();
    EXPECT_EQ(idCounter, kFirstBindId);
    packer->SetTarget(binding);
    packer->PackAll();
    EXPECT_EQ(idCounter, kFirstBindId + 1);
    ASSERT_NE(RegionAt(0), nullptr);
    packer->PackAll();
    EXPECT_EQ(idCounter, kFirstBindId + 1);
}

// An image creator that cannot give image infos (it keeps no image data and there is no
// renderer) leaves every bitmap without a region.
TEST_F(QvxAtlasPackerTest, WithoutTextureImageInfosNothingIsFiled)
{
    maker->Release();
    maker = new QvxImageMaker(false);
    MakePacker(64, 64, kQvxTextureSizePowerOfTwo);
    HeldImage image(MakeImage(Image_RGB, 5, 5, 1));
    Offer(image.get(), 0);
    packer->PackAll();
    EXPECT_EQ(RegionAt(0), nullptr);
}

// Textures, their image infos and every resource the packer makes live in the heap of
// the creation record (the definition's heap), not in the global heap.
TEST_F(QvxAtlasPackerTest, EverythingThePackerMakesLivesInTheRecordsHeap)
{
    VHeapDesc desc;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("Definition", desc);
    ASSERT_NE(heap, nullptr);
    QvxPackingParams params;
    params.textureWidth = 64;
    params.textureHeight = 64;
    QvxImageCreationRecord record;
    record.heap = heap;
    packer = new QvxAtlasPacker(params, &idCounter, maker, record);
    packer->SetTarget(binding);
    HeldImage image(MakeImage(Image_RGB, 12, 9, 1));
    Offer(image.get(), 0);
    packer->PackAll();
    QvxImageRegionResource* region = RegionAt(0);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(region), heap);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(region->GetImageInfo()), heap);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(region->GetImageInfo()->GetParent()), heap);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(TextureOf(region)), heap);
    packer->Release();
    packer = nullptr;
    delete binding;
    binding = nullptr;
    heap->Release();
}

TEST_F(QvxAtlasPackerTest, ThePackingStateCarriesItsParameters)
{
    QvxPackingParams params;
    params.textureWidth = 512;
    params.textureHeight = 256;
    params.sizeRule = kQvxTextureSizeMultipleOf4;
    QvxImagePackingState* state = new QvxImagePackingState(params);
    EXPECT_EQ(state->GetStateId(), uint32_t(kQvxStateImagePacking));
    EXPECT_EQ(state->GetParams().textureWidth, 512);
    EXPECT_EQ(state->GetParams().textureHeight, 256);
    EXPECT_EQ(state->GetParams().sizeRule, uint32_t(kQvxTextureSizeMultipleOf4));
    state->Release();
}
}
