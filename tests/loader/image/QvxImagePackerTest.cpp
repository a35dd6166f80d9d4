/*
 * Checks the packing of RGB and RGBA images into RGBA textures, from the rounding of one texture
 * side and the copy of one image with its border up to random sets of images. The packer is driven
 * in a fixed order: AddImage collects the images, Layout assigns them to pages and placements, and
 * BuildTexture then renders one page. The source pixels come from a formula that never gives zero,
 * so a texel of zero means that nothing was written there. CountRingMismatches compares a texture
 * with the image it should show, border included, and serves both the direct copies and the built
 * pages.
 */
#include "loader/image/QvxImagePacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/KernelFixture.h"

namespace
{
class QvxImagePackerTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        packer = new QvxImagePacker;
    }
    void TearDown() override
    {
        // The packer goes before the base class tears down, the reverse of SetUp, so its life
        // stays inside that of the base fixture.
        delete packer;
        KernelTest::TearDown();
    }

    // Owned by the fixture. Tests that need an empty packer for each round delete this one and
    // store a new one here, and TearDown then frees the last.
    QvxImagePacker* packer = nullptr;
};

// Pixel bytes that differ from image to image and from pixel to pixel, never zero.
uint8_t PixelByte(uint32_t tag, uint32_t x, uint32_t y, uint32_t channel)
{
    // The remainder is 0 to 253, so the result is 1 to 254: never the 0 of an untouched texel and
    // never the 255 that stands for the alpha of RGB pixels. For tag 1, x 0, y 0, channel 2 it is
    // 1 + (37 + 134) % 254 = 172.
    return uint8_t(1 + (tag * 37 + x * 11 + y * 5 + channel * 67) % 254);
}

// The caller owns the returned reference and must release it, or hand it to a HeldImage. Null
// means that Create failed. Pixels are written through Row, so any padding at the end of a row
// stays as Create left it.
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

// The RGBA value the texture must hold for pixel (x, y) of an image.
uint32_t SourcePixel(const QvxImage& image, uint32_t x, uint32_t y)
{
    // Three bytes are read whatever the format, so the image must be RGB or RGBA. The first byte
    // lands in the lowest bits, as in TexturePixel, which lets the two results be compared
    // directly.
    const uint8_t* p = image.Row(y) + x * QvxImage::BytesPerPixel(image.GetFormat());
    uint8_t alpha = image.GetFormat() == Image_RGBA ? p[3] : 255;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(alpha) << 24;
}

uint32_t TexturePixel(const QvxImage& texture, uint32_t x, uint32_t y)
{
    // The step of four bytes a pixel is right only for an RGBA texture.
    const uint8_t* p = texture.Row(y) + x * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Counts the texture pixels in the image's area and its one-pixel ring that differ from
// the image clamped to its edges: the image itself, its borders repeating the edge
// pixels (corners included).
int CountRingMismatches(const QvxImage& texture, const QvxImage& image, uint32_t x, uint32_t y)
{
    // Signed 64-bit values let the loops start at -1 when the image lies at 0 and let tx - x go
    // negative on the left border. In uint32_t both would wrap to huge numbers.
    int64_t w = image.GetWidth(), h = image.GetHeight();
    int mismatches = 0;
    for (int64_t ty = int64_t(y) - 1; ty <= int64_t(y) + h; ++ty)
        for (int64_t tx = int64_t(x) - 1; tx <= int64_t(x) + w; ++tx)
        {
            // Ring texels outside the texture are skipped and not counted: an image at (0, 0) has
            // no left column and no top row to check.
            if (tx < 0 || ty < 0 || tx >= int64_t(texture.GetWidth()) || ty >= int64_t(texture.GetHeight()))
                continue;
            // For an image 3 wide at x = 2, tx runs from 1 to 5 and tx - x from -1 to 3, which the
            // clamp turns into source columns 0, 0, 1, 2, 2.
            int64_t sx = std::clamp<int64_t>(tx - x, 0, w - 1);
            int64_t sy = std::clamp<int64_t>(ty - y, 0, h - 1);
            if (TexturePixel(texture, uint32_t(tx), uint32_t(ty)) != SourcePixel(image, uint32_t(sx), uint32_t(sy)))
                ++mismatches;
        }
    return mismatches;
}

TEST_F(QvxImagePackerTest, TextureSidesAreRoundedByTheRule)
{
    struct Case
    {
        // Wider than the 32-bit result, so that a case can ask for a side that does not fit: 2^31
        // + 1 would round up to 2^32 and has to give 0.
        uint64_t value;
        uint32_t rule;
        uint32_t expected;
    };
    // Zero still yields a side of 1 under the power-of-two rule, and values that already obey a
    // rule stay as they are. The rule value 9 passes 77 through unrounded, just as the exact rule
    // would.
    const Case cases[] = {
        {62, kQvxTextureSizePowerOfTwo, 64},
        {30, kQvxTextureSizePowerOfTwo, 32},
        {64, kQvxTextureSizePowerOfTwo, 64},
        {1, kQvxTextureSizePowerOfTwo, 1},
        {0, kQvxTextureSizePowerOfTwo, 1},
        {100, kQvxTextureSizeExact, 100},
        {5, kQvxTextureSizeMultipleOf4, 8},
        {8, kQvxTextureSizeMultipleOf4, 8},
        {1, kQvxTextureSizeMultipleOf4, 4},
        {77, 9, 77},
        {uint64_t(1) << 31, kQvxTextureSizePowerOfTwo, 1u << 31},
        // Sides that 32 bits cannot hold describe no texture.
        {(uint64_t(1) << 31) + 1, kQvxTextureSizePowerOfTwo, 0},
        {uint64_t(UINT32_MAX), kQvxTextureSizeMultipleOf4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qvx_RoundTextureSide(c.value, c.rule), c.expected) << c.value << " rule " << c.rule;
}

TEST_F(QvxImagePackerTest, CopiesRepeatTheEdgesWhereverTheBorderLiesInsideTheTexture)
{
    struct Case
    {
        const char* name;
        uint32_t format;
        uint32_t textureWidth, textureHeight;
        uint32_t x, y;
    };
    // A 3 x 2 image (RGB rows are padded, so the pitch is not width x 3).
    const Case cases[] = {
        {"interior, all four borders", Image_RGB, 9, 7, 2, 3},
        {"at the origin: no left column, no top row", Image_RGB, 6, 5, 0, 0},
        {"at the far corner: no right column, no bottom row", Image_RGBA, 6, 5, 3, 3},
        {"filling the texture: no border at all", Image_RGBA, 3, 2, 0, 0},
        {"touching the right edge only", Image_RGB, 5, 6, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case copies the same 3 x 2 pattern, so only the format, the texture size and the
        // position decide which borders exist.
        HeldImage image(MakeImage(c.format, 3, 2, 7));
        HeldImage texture(QvxImage::Create(Image_RGBA, c.textureWidth, c.textureHeight));
        ASSERT_TRUE(image && texture);
        ASSERT_TRUE(Qvx_CopyImageToAtlas(texture.get(), *image, c.x, c.y));
        EXPECT_EQ(CountRingMismatches(*texture, *image, c.x, c.y), 0);
        // Nothing outside the ring is touched.
        for (uint32_t ty = 0; ty < c.textureHeight; ++ty)
            for (uint32_t tx = 0; tx < c.textureWidth; ++tx)
            {
                // Written with additions because c.x - 1 would wrap at 0. For c.x = 2 the ring
                // covers columns 1 to 5: tx + 1 >= 2 and tx <= 2 + 3.
                bool inRing = tx + 1 >= c.x && tx <= c.x + 3 && ty + 1 >= c.y && ty <= c.y + 2;
                if (!inRing)
                    EXPECT_EQ(TexturePixel(*texture, tx, ty), 0u) << tx << "," << ty;
            }
    }
}

TEST_F(QvxImagePackerTest, RgbPixelsBecomeOpaqueAndRgbaKeepsItsAlpha)
{
    HeldImage rgb(MakeImage(Image_RGB, 1, 1, 1));
    HeldImage rgba(MakeImage(Image_RGBA, 1, 1, 2));
    rgba->Row(0)[3] = 0x40;
    // One row of four texels: the first image is column 0 with its right border in column 1, the
    // second is column 2 with its borders in columns 1 and 3.
    HeldImage texture(QvxImage::Create(Image_RGBA, 4, 1));
    ASSERT_TRUE(Qvx_CopyImageToAtlas(texture.get(), *rgb, 0, 0));
    ASSERT_TRUE(Qvx_CopyImageToAtlas(texture.get(), *rgba, 2, 0));
    const uint8_t* row = texture->Row(0);
    EXPECT_EQ(row[0], PixelByte(1, 0, 0, 0));
    EXPECT_EQ(row[1], PixelByte(1, 0, 0, 1));
    EXPECT_EQ(row[2], PixelByte(1, 0, 0, 2));
    EXPECT_EQ(row[3], 255);
    EXPECT_EQ(row[2 * 4 + 0], PixelByte(2, 0, 0, 0));
    EXPECT_EQ(row[2 * 4 + 3], 0x40);
    // The right border of the first image and the left border of the second share column 1:
    // the later copy wins, as the padding between packed rectangles never lets them meet.
    EXPECT_EQ(row[1 * 4 + 3], 0x40);
}

TEST_F(QvxImagePackerTest, CopiesThatWouldLeaveTheTextureAreRefused)
{
    HeldImage image(MakeImage(Image_RGBA, 4, 4, 3));
    HeldImage l8(QvxImage::Create(Image_L8, 2, 2));
    HeldImage texture(QvxImage::Create(Image_RGBA, 8, 8));
    HeldImage rgbTexture(QvxImage::Create(Image_RGB, 8, 8));
    // An image 4 wide at x = 5 would end at 9, one past the 8 columns of the texture. The next
    // call does the same for the rows.
    EXPECT_FALSE(Qvx_CopyImageToAtlas(texture.get(), *image, 5, 0));
    EXPECT_FALSE(Qvx_CopyImageToAtlas(texture.get(), *image, 0, 5));
    // In 32 bits UINT32_MAX - 1 + 4 wraps to 2, which a plain sum would take for a position inside
    // the texture.
    EXPECT_FALSE(Qvx_CopyImageToAtlas(texture.get(), *image, UINT32_MAX - 1, 0));
    // From here on the position is fine and the kind of image is not: an L8 source, then an RGB
    // target, then no target.
    EXPECT_FALSE(Qvx_CopyImageToAtlas(texture.get(), *l8, 0, 0));
    EXPECT_FALSE(Qvx_CopyImageToAtlas(rgbTexture.get(), *image, 0, 0));
    EXPECT_FALSE(Qvx_CopyImageToAtlas(nullptr, *image, 0, 0));
    // A refusal has to come before the first write: this texture was the target of four refused
    // copies and must still be all zero.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(TexturePixel(*texture, x, y), 0u);
}

TEST_F(QvxImagePackerTest, OnlyRgbAndRgbaImagesWithPixelsAreTaken)
{
    HeldImage rgb(MakeImage(Image_RGB, 2, 2, 1));
    HeldImage a8(QvxImage::Create(Image_A8, 2, 2));
    HeldImage dxt(QvxImage::Create(Image_DXT1, 4, 4));
    HeldImage empty(new QvxImage);
    EXPECT_TRUE(packer->AddImage(rgb.get()));
    EXPECT_FALSE(packer->AddImage(a8.get()));
    EXPECT_FALSE(packer->AddImage(dxt.get()));
    EXPECT_FALSE(packer->AddImage(empty.get()));
    EXPECT_FALSE(packer->AddImage(nullptr));
    EXPECT_EQ(packer->GetImageCount(), 1u);
    // One reference belongs to the HeldImage and the other to the packer, so an accepted image
    // outlives the release by its caller.
    EXPECT_EQ(rgb->GetRefCount(), 2);
}

// What one page must look like after Layout. The placements stand in the order the packer stores
// them, each as image index, x and y.
struct PageExpect
{
    uint32_t width, height;
    std::vector<QvxImagePacker::Placement> placements;
};

TEST_F(QvxImagePackerTest, PagesTakeTheExtentOfTheirImagesRoundedByTheRule)
{
    struct Case
    {
        const char* name;
        int32_t textureWidth, textureHeight;
        uint32_t rule;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        std::vector<PageExpect> pages;
    };
    // In the first case the second image starts at 30 + 2 = 32, as two columns are left between
    // neighbours for their borders, and ends at 62. The extent of 62 x 30 becomes 64 x 32 as
    // powers of two and stays as it is under the exact rule. In the multiple-of-4 case 70 x 5 is
    // too wide for 64 and gets its own 72 x 8 page, listed after the 12 x 12 page of the small
    // image although it was added first.
    const Case cases[] = {
        {"two 30 x 30 images share a 64 x 32 texture",
         64, 64, kQvxTextureSizePowerOfTwo, {{30, 30}, {30, 30}}, {{64, 32, {{0, 0, 0}, {1, 32, 0}}}}},
        {"the same under the exact rule is 62 x 30",
         64, 64, kQvxTextureSizeExact, {{30, 30}, {30, 30}}, {{62, 30, {{0, 0, 0}, {1, 32, 0}}}}},
        {"an image larger than the texture size gets its own power-of-two texture",
         64, 64, kQvxTextureSizePowerOfTwo, {{100, 100}}, {{128, 128, {{0, 0, 0}}}}},
        {"and its own exact one", 64, 64, kQvxTextureSizeExact, {{100, 100}}, {{100, 100, {{0, 0, 0}}}}},
        // An image of exactly the texture size fits: the bins are two pixels larger.
        {"an image of the texture size fits a bin", 64, 64, kQvxTextureSizeExact, {{64, 64}}, {{64, 64, {{0, 0, 0}}}}},
        {"bins come first, then the oversized images in the order added",
         64, 64, kQvxTextureSizeMultipleOf4, {{70, 5}, {10, 10}, {5, 90}},
         {{12, 12, {{1, 0, 0}}}, {72, 8, {{0, 0, 0}}}, {8, 92, {{2, 0, 0}}}}},
        {"a texture size below 1 leaves every image alone",
         0, 64, kQvxTextureSizeExact, {{3, 4}, {5, 6}}, {{3, 4, {{0, 0, 0}}}, {5, 6, {{1, 0, 0}}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Images and layout of the previous case go with the old packer, so the image indices
        // start at 0 again.
        delete packer;
        packer = new QvxImagePacker;
        std::vector<QvxImage*> images;
        for (size_t i = 0; i < c.sizes.size(); ++i)
        {
            QvxImage* image = MakeImage(Image_RGB, c.sizes[i].first, c.sizes[i].second, uint32_t(i));
            ASSERT_NE(image, nullptr);
            ASSERT_TRUE(packer->AddImage(image));
            // The packer has its own reference by now, so the one from MakeImage can be dropped.
            image->Release();
        }
        ASSERT_TRUE(packer->Layout(c.textureWidth, c.textureHeight, c.rule));
        ASSERT_EQ(packer->GetPageCount(), c.pages.size());
        for (uint32_t p = 0; p < c.pages.size(); ++p)
        {
            const QvxImagePacker::Page& page = packer->GetPage(p);
            EXPECT_EQ(page.width, c.pages[p].width) << "page " << p;
            EXPECT_EQ(page.height, c.pages[p].height) << "page " << p;
            ASSERT_EQ(page.count, c.pages[p].placements.size()) << "page " << p;
            for (uint32_t k = 0; k < page.count; ++k)
            {
                // The placements of all pages share one index range: page.first is where the run
                // of this page starts and page.count is its length.
                const QvxImagePacker::Placement& got = packer->GetPlacement(page.first + k);
                const QvxImagePacker::Placement& want = c.pages[p].placements[k];
                EXPECT_EQ(got.image, want.image);
                EXPECT_EQ(got.x, want.x);
                EXPECT_EQ(got.y, want.y);
            }
        }
    }
}

TEST_F(QvxImagePackerTest, TwoImagesInOneTextureKeepTheirPixelsAndBorders)
{
    HeldImage left(MakeImage(Image_RGB, 30, 30, 1));
    HeldImage right(MakeImage(Image_RGBA, 30, 30, 2));
    ASSERT_TRUE(packer->AddImage(left.get()));
    ASSERT_TRUE(packer->AddImage(right.get()));
    ASSERT_TRUE(packer->Layout(64, 64, kQvxTextureSizePowerOfTwo));
    ASSERT_EQ(packer->GetPageCount(), 1u);
    HeldImage texture(packer->BuildTexture(0, nullptr));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetFormat(), uint32_t(Image_RGBA));
    EXPECT_EQ(texture->GetWidth(), 64u);
    EXPECT_EQ(texture->GetHeight(), 32u);
    // Both images lie on the single page, so the placement indices are simply 0 and 1.
    for (uint32_t k = 0; k < 2; ++k)
    {
        const QvxImagePacker::Placement& p = packer->GetPlacement(k);
        EXPECT_EQ(CountRingMismatches(*texture, *packer->GetImage(p.image), p.x, p.y), 0) << k;
    }
    // The second image lies at x = 32: its right border is column 62 and column 63 stays
    // empty; the bottom border is row 30 and row 31 stays empty.
    EXPECT_EQ(TexturePixel(*texture, 62, 5), SourcePixel(*right, 29, 5));
    EXPECT_EQ(TexturePixel(*texture, 63, 5), 0u);
    EXPECT_EQ(TexturePixel(*texture, 5, 30), SourcePixel(*left, 5, 29));
    EXPECT_EQ(TexturePixel(*texture, 5, 31), 0u);
    // Index 1 is one past the only page, which gives null.
    EXPECT_EQ(packer->BuildTexture(1, nullptr), nullptr);
}

// Every image of every page, built into its texture, shows its own pixels and borders:
// no later copy overwrites an earlier image or its ring, and every image lands on
// exactly one page inside the texture.
TEST_F(QvxImagePackerTest, RandomImageSetsBuildTexturesWhereEveryImageSurvives)
{
    // The fixed seed repeats the same sets from run to run with one standard library; the
    // distributions themselves may draw differently in another.
    std::mt19937 random(77);
    const uint32_t rules[] = {kQvxTextureSizeExact, kQvxTextureSizeMultipleOf4, kQvxTextureSizePowerOfTwo};
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(round);
        delete packer;
        packer = new QvxImagePacker;
        int32_t textureSide = std::uniform_int_distribution<int32_t>(8, 96)(random);
        uint32_t rule = rules[round % 3];
        uint32_t count = std::uniform_int_distribution<uint32_t>(1, 40)(random);
        // At most a third of the texture side, so that several images can share a page. The
        // smallest texture side, 8, still leaves a range of 1 to 2.
        std::uniform_int_distribution<uint32_t> side(1, uint32_t(textureSide) / 3);
        std::uniform_int_distribution<uint32_t> pick(0, 9);
        for (uint32_t i = 0; i < count; ++i)
        {
            // About one image in ten is 1 to 10 pixels wider than the texture side, so ordinary
            // and oversized images are mixed in one set.
            uint32_t w = pick(random) == 0 ? uint32_t(textureSide) + 1 + pick(random) : side(random);
            uint32_t h = side(random);
            HeldImage image(MakeImage(i % 2 ? Image_RGB : Image_RGBA, w, h, i));
            ASSERT_TRUE(image);
            ASSERT_TRUE(packer->AddImage(image.get()));
        }
        ASSERT_TRUE(packer->Layout(textureSide, textureSide, rule));

        // Counts how often each image index turns up over all pages. At the end 0 would mean a
        // lost image and 2 one that was placed twice.
        std::vector<int> seen(count, 0);
        for (uint32_t p = 0; p < packer->GetPageCount(); ++p)
        {
            const QvxImagePacker::Page& page = packer->GetPage(p);
            ASSERT_GE(page.count, 1u);
            HeldImage texture(packer->BuildTexture(p, nullptr));
            ASSERT_TRUE(texture);
            // A rounded side must not change when it is rounded again: 64 stays 64 as a power of
            // two, while an unrounded 62 would become 64.
            EXPECT_EQ(Qvx_RoundTextureSide(page.width, rule), page.width);
            for (uint32_t k = 0; k < page.count; ++k)
            {
                const QvxImagePacker::Placement& placement = packer->GetPlacement(page.first + k);
                const QvxImage& image = *packer->GetImage(placement.image);
                ++seen[placement.image];
                ASSERT_LE(placement.x + image.GetWidth(), page.width);
                ASSERT_LE(placement.y + image.GetHeight(), page.height);
                // An oversized image sits alone on its page and may exceed the texture side, so
                // the bound applies only to pages that several images share.
                if (page.count > 1)
                {
                    // A bin is two pixels larger than the texture side and each image takes two
                    // more than its size, so the last image may end flush with the texture side.
                    ASSERT_LE(placement.x + image.GetWidth() + 2, uint32_t(textureSide) + 2);
                    ASSERT_LE(placement.y + image.GetHeight() + 2, uint32_t(textureSide) + 2);
                }
                // Checked after the whole page has been built, so a later copy that ran over this
                // image or its ring shows up here.
                EXPECT_EQ(CountRingMismatches(*texture, image, placement.x, placement.y), 0)
                    << "image " << placement.image << " on page " << p;
            }
        }
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(seen[i], 1) << "image " << i;
    }
}
}
