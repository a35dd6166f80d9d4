/*
 * Checks image creation, pixel writes, row conversion, hashing, comparison, copying and mip lookup
 * against fixed expected numbers. The tests build small images, put known bytes into them and
 * compare the results, so a changed layout rule shows up as a wrong size, offset or byte. Images
 * are reference counted: Create, new and ConvertTo hand the caller one reference, which ImageRef
 * or an explicit Release gives back. The layout rules tested first, RGB rows padded to 4 bytes and
 * DXT data counted in 4 x 4 blocks, return in the offsets and sizes of the later tests.
 */
#include "loader/image/QvxImage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/KernelFixture.h"

namespace
{
class QvxImageTest : public KernelTest
{
};

// Releases an image at the end of a test.
struct ImageRef
{
    // Holds one reference taken over from the caller, so the constructor adds none. Null is
    // allowed, which lets a test wrap a failed result and then check it. Copying the holder would
    // give the same reference back twice.
    QvxImage* image;
    explicit ImageRef(QvxImage* i) : image(i) {}
    ~ImageRef()
    {
        if (image)
            image->Release();
    }
    QvxImage* operator->() const { return image; }
    QvxImage* get() const { return image; }
};

TEST_F(QvxImageTest, PitchAndBlockSizesFollowTheFormatTable)
{
    struct Case
    {
        uint32_t format, width, height;
        // A pitch of 0 goes with the DXT formats, whose size counts blocks rounded up in both
        // directions. DXT1 at 5 x 5 needs 2 x 2 blocks of 8 bytes, 32 in all; DXT5 at 9 x 1 needs
        // 3 x 1 blocks of 16, 48 in all. Their bytesPerPixel can't be used to work out a size:
        // DXT1 at 1 x 1 has 2 there but takes 8 bytes.
        uint32_t bytesPerPixel, pitch, dataSize;
    };
    const Case cases[] = {
        {Image_RGBA, 5, 3, 4, 20, 60},
        {Image_RGB, 5, 3, 3, 16, 48}, // rows padded to 4 bytes
        {Image_RGB, 4, 2, 3, 12, 24},
        {Image_L8, 7, 2, 1, 7, 14},
        {Image_A8, 7, 2, 1, 7, 14},
        {Image_Indexed, 3, 3, 1, 3, 9},
        {Image_DXT1, 1, 1, 2, 0, 8},
        {Image_DXT1, 5, 5, 2, 0, 32},
        {Image_DXT3, 4, 4, 1, 0, 16},
        {Image_DXT5, 5, 5, 1, 0, 64},
        {Image_DXT5, 9, 1, 1, 0, 48},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
        EXPECT_EQ(QvxImage::BytesPerPixel(c.format), c.bytesPerPixel);
        EXPECT_EQ(QvxImage::PitchFor(c.format, c.width), c.pitch);
        EXPECT_EQ(QvxImage::DataSizeFor(c.format, c.width, c.height), c.dataSize);
        ImageRef image(QvxImage::Create(c.format, c.width, c.height));
        ASSERT_NE(image.get(), nullptr);
        EXPECT_EQ(image->GetPitch(), c.pitch);
        EXPECT_EQ(image->GetDataSize(), c.dataSize);
        EXPECT_EQ(image->GetMipLevels(), 1u);
        for (uint32_t i = 0; i < c.dataSize; ++i)
            ASSERT_EQ(image->GetPixels()[i], 0) << "pixels start cleared";
    }
    // An unknown format gives 0 from both helpers. A pitch of 0 alone doesn't prove the format
    // unknown, since DXT has it too.
    EXPECT_EQ(QvxImage::BytesPerPixel(7), 0u);
    EXPECT_EQ(QvxImage::PitchFor(7, 10), 0u);
}

TEST_F(QvxImageTest, CreateRefusesEmptyUnknownAndOversizedImages)
{
    EXPECT_EQ(QvxImage::Create(Image_RGBA, 0, 4), nullptr);
    EXPECT_EQ(QvxImage::Create(Image_RGBA, 4, 0), nullptr);
    EXPECT_EQ(QvxImage::Create(7, 4, 4), nullptr);
    // 4 x 2^32 x 2^32 bytes wraps to a small number in 32 bits; it must be refused, not
    // allocated small.
    EXPECT_EQ(QvxImage::Create(Image_RGBA, 0x80000000u, 0x80000002u), nullptr);
    EXPECT_EQ(QvxImage::Create(Image_RGBA, 65535, 65535), nullptr);
    // Three bytes for each of 2^32 - 1 pixels, rounded up to a multiple of 4, is exactly 3 x 2^32.
    // Its low 32 bits are all zero, so a row size cut to 32 bits would look empty instead of huge.
    EXPECT_EQ(QvxImage::Create(Image_RGB, 0xFFFFFFFFu, 1), nullptr);
    // The pitch is worked out in 64 bits and returned without a refusal: 0x40000001 x 4 is
    // 0x100000004, which 32 bits would cut to 4.
    EXPECT_EQ(QvxImage::PitchFor(Image_RGBA, 0x40000001u), uint64_t(0x40000001u) * 4);
}

// The uncleared and the size-only images are refused where Create refuses, and have the
// layout Create gives; padded rows come cleared, as no writer fills the padding.
TEST_F(QvxImageTest, UnclearedAndSizeOnlyImagesKeepCreatesSizesAndRefusals)
{
    using Maker = QvxImage* (*)(uint32_t, uint32_t, uint32_t, VMemoryHeap*);
    // A function pointer carries no default arguments, so the heap is passed as null here, while
    // the direct calls below leave it out.
    for (Maker make : {Maker(&QvxImage::CreateUncleared), Maker(&QvxImage::CreateWithoutPixels)})
    {
        EXPECT_EQ(make(Image_RGBA, 0, 4, nullptr), nullptr);
        EXPECT_EQ(make(Image_RGBA, 4, 0, nullptr), nullptr);
        EXPECT_EQ(make(7, 4, 4, nullptr), nullptr);
        EXPECT_EQ(make(Image_RGBA, 0x80000000u, 0x80000002u, nullptr), nullptr);
        EXPECT_EQ(make(Image_RGBA, 65535, 65535, nullptr), nullptr);
        EXPECT_EQ(make(Image_RGB, 0xFFFFFFFFu, 1, nullptr), nullptr);
    }
    for (uint32_t format : {uint32_t(Image_RGBA), uint32_t(Image_RGB), uint32_t(Image_A8), uint32_t(Image_DXT1)})
    {
        SCOPED_TRACE(format);
        ImageRef cleared(QvxImage::Create(format, 5, 3));
        {
            // A block of the same size left dirty, which the uncleared image may be given.
            ImageRef dirty(QvxImage::Create(format, 5, 3));
            ASSERT_TRUE(dirty.get());
            std::memset(dirty->GetPixels(), 0xAB, dirty->GetDataSize());
        }
        ImageRef uncleared(QvxImage::CreateUncleared(format, 5, 3));
        ASSERT_TRUE(cleared.get());
        ASSERT_TRUE(uncleared.get());
        EXPECT_EQ(uncleared->GetFormat(), format);
        EXPECT_EQ(uncleared->GetPitch(), cleared->GetPitch());
        EXPECT_EQ(uncleared->GetDataSize(), cleared->GetDataSize());
        ASSERT_NE(uncleared->GetPixels(), nullptr);
        if (format == Image_RGB)
        {
            // Rows of 15 bytes padded to 16: the padding byte of every row is cleared.
            ASSERT_EQ(uncleared->GetPitch(), 16u);
            for (uint32_t y = 0; y < 3; ++y)
                EXPECT_EQ(uncleared->Row(y)[15], 0) << "row " << y << " padding is cleared";
        }
        if (format == Image_DXT1)
            continue;
        ImageRef sized(QvxImage::CreateWithoutPixels(format, 5, 3));
        ASSERT_TRUE(sized.get());
        EXPECT_EQ(sized->GetFormat(), format);
        EXPECT_EQ(sized->GetWidth(), 5u);
        EXPECT_EQ(sized->GetHeight(), 3u);
        EXPECT_EQ(sized->GetPixels(), nullptr);
        EXPECT_EQ(sized->GetDataSize(), 0u);
        EXPECT_EQ(sized->ComputeHash(), 0u);
        // The target must differ from the image's own format, because converting to the same
        // format hands back the image itself and has no row to convert.
        ImageRef converted(sized->ConvertTo(format == Image_RGBA ? Image_RGB : Image_RGBA));
        EXPECT_FALSE(converted.get()) << "nothing to convert";
    }
    EXPECT_EQ(QvxImage::CreateWithoutPixels(Image_DXT1, 4, 4), nullptr);
}

// Every byte of every row's padding comes cleared whatever its length (none to three
// bytes), in a block that held other bytes before, and in every row of a tall image.
TEST_F(QvxImageTest, UnclearedRowsHaveEveryPaddingByteClearedAndNothingElse)
{
    // Padding length repeats every four widths: 1, 2, 3 and 4 pixels take 3, 6, 9 and 12 bytes,
    // which leave 1, 2, 3 and 0 bytes up to the next multiple of 4. Nine widths go through that
    // cycle twice and begin it again.
    for (uint32_t width = 1; width <= 9; ++width)
    {
        for (uint32_t height : {1u, 2u, 7u})
        {
            SCOPED_TRACE(testing::Message() << "width " << width << " height " << height);
            {
                ImageRef dirty(QvxImage::Create(Image_RGB, width, height));
                ASSERT_TRUE(dirty.get());
                std::memset(dirty->GetPixels(), 0xAB, dirty->GetDataSize());
            }
            ImageRef image(QvxImage::CreateUncleared(Image_RGB, width, height));
            ASSERT_TRUE(image.get());
            const uint32_t rowBytes = width * 3;
            const uint32_t pitch = (rowBytes + 3) & ~3u;
            ASSERT_EQ(image->GetPitch(), pitch);
            ASSERT_EQ(image->GetDataSize(), pitch * height);
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t i = rowBytes; i < pitch; ++i)
                    EXPECT_EQ(image->Row(y)[i], 0) << "row " << y << " padding byte " << i - rowBytes;
        }
    }
}

TEST_F(QvxImageTest, SetPixelStoresTheWordLowestByteFirstNotAsArgbChannels)
{
    // Bytes 1, 2, 3, 4, lowest first: stored in that order, L8 keeps the lowest, A8 the top.
    const VColor colour{0x04030201u};
    struct Case
    {
        uint32_t format;
        uint8_t expected[4];
        uint32_t bytes;
    };
    const Case cases[] = {
        {Image_RGBA, {1, 2, 3, 4}, 4},
        {Image_RGB, {1, 2, 3}, 3},
        {Image_L8, {1}, 1},
        {Image_A8, {4}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        ImageRef image(QvxImage::Create(c.format, 3, 2));
        ASSERT_NE(image.get(), nullptr);
        image->SetPixel(1, 1, colour);
        const uint8_t* p = image->Row(1) + QvxImage::BytesPerPixel(c.format);
        EXPECT_EQ(std::memcmp(p, c.expected, c.bytes), 0);
        // Outside the image nothing changes.
        std::vector<uint8_t> before(image->GetPixels(), image->GetPixels() + image->GetDataSize());
        // Both points lie one step past an edge. Without a check on x, the first would land at
        // byte 12 of the RGBA image, where row 1 begins, and overwrite pixel (0, 1); the second
        // would land just past the block.
        image->SetPixel(3, 0, colour);
        image->SetPixel(0, 2, colour);
        EXPECT_EQ(std::memcmp(before.data(), image->GetPixels(), before.size()), 0);
    }
    ImageRef dxt(QvxImage::Create(Image_DXT1, 4, 4));
    dxt->SetPixel(0, 0, colour);
    for (uint32_t i = 0; i < dxt->GetDataSize(); ++i)
        EXPECT_EQ(dxt->GetPixels()[i], 0);
}

TEST_F(QvxImageTest, RowConverterMapsEverySupportedPair)
{
    QvxPixelPalette palette;
    const uint32_t argb[2] = {0x80102030u, 0xFF0A141Eu};
    // The last argument decides where A8 values come from: true takes each entry's stored alpha,
    // here 0x80 and 255, false the mean of its three colours, here 0x20 and 20.
    palette.SetFromArgb(argb, 2, true);
    QvxPixelPalette opaque;
    opaque.SetFromArgb(argb, 2, false);

    struct Case
    {
        uint32_t from, to;
        std::vector<uint8_t> source;
        std::vector<uint8_t> expected; // empty: refused
        const QvxPixelPalette* palette;
    };
    // RGB becomes A8 as the mean of the three bytes, rounded down: (30 + 60 + 91) / 3 gives 60,
    // and (255 + 255 + 254) / 3 gives 254, where taking green would give 255. A8 spreads to RGB as
    // grey, but to RGBA as white with that alpha. Indexed pixels are refused without a palette.
    const Case cases[] = {
        {Image_RGBA, Image_A8, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 8}, nullptr},
        {Image_RGBA, Image_RGB, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}, nullptr},
        {Image_RGB, Image_A8, {30, 60, 91, 255, 255, 254}, {60, 254}, nullptr},
        {Image_RGB, Image_RGBA, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}, nullptr},
        {Image_Indexed, Image_RGBA, {1, 0}, {10, 20, 30, 255, 0x10, 0x20, 0x30, 0x80}, &palette},
        {Image_Indexed, Image_RGB, {0, 1}, {0x10, 0x20, 0x30, 10, 20, 30}, &palette},
        {Image_Indexed, Image_A8, {0, 1}, {0x80, 255}, &palette},
        {Image_Indexed, Image_A8, {0, 1}, {0x20, 20}, &opaque},
        {Image_Indexed, Image_RGBA, {5}, {0, 0, 0, 0}, &palette}, // past the entries: zero
        {Image_Indexed, Image_RGBA, {0}, {}, nullptr},
        {Image_A8, Image_RGB, {7, 9}, {7, 7, 7, 9, 9, 9}, nullptr},
        {Image_A8, Image_RGBA, {7}, {255, 255, 255, 7}, nullptr},
        {Image_L8, Image_RGBA, {7}, {}, nullptr},
        {Image_RGBA, Image_L8, {1, 2, 3, 4}, {}, nullptr},
        {Image_RGB, Image_Indexed, {1, 2, 3}, {}, nullptr},
        {Image_DXT1, Image_RGBA, {1, 2, 3, 4}, {}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        uint32_t fromBpp = QvxImage::BytesPerPixel(c.from);
        uint32_t toBpp = QvxImage::BytesPerPixel(c.to);
        std::vector<uint8_t> out(c.expected.empty() ? 16 : c.expected.size(), 0xEE);
        // Depths are passed in bits and lengths in bytes, with the two sides interleaved:
        // destination depth and row, then source format, length, row and depth, then destination
        // format and length.
        bool ok = Qvx_ConvertPixelRow(8 * toBpp, out.data(), c.from, uint32_t(c.source.size()), c.source.data(),
                                      8 * fromBpp, c.to, uint32_t(out.size()), c.palette);
        EXPECT_EQ(ok, !c.expected.empty());
        if (!c.expected.empty())
            EXPECT_EQ(out, c.expected);
    }

    // The shorter row decides how many pixels are converted.
    uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t dest[3] = {0, 0, 0xEE};
    // Twelve source bytes are 3 RGBA pixels, but the destination length of 2 leaves room for 2, so
    // alphas 4 and 8 are written and the third byte keeps its 0xEE.
    EXPECT_TRUE(Qvx_ConvertPixelRow(8, dest, Image_RGBA, 12, source, 32, Image_A8, 2, nullptr));
    EXPECT_EQ(dest[0], 4);
    EXPECT_EQ(dest[1], 8);
    EXPECT_EQ(dest[2], 0xEE);
}

TEST_F(QvxImageTest, ConvertToOwnFormatSharesTheImageAndOtherFormatsConvertEveryRow)
{
    ImageRef rgb(QvxImage::Create(Image_RGB, 5, 2));
    rgb->SetPixel(4, 1, VColor{30u | 60u << 8 | 91u << 16}); // bytes 30 60 91
    // Returns the same object with one more reference, two in all, so the caller must release it
    // just like a new image. Writing through either pointer changes both.
    QvxImage* same = rgb->ConvertTo(Image_RGB);
    EXPECT_EQ(same, rgb.get());
    EXPECT_EQ(rgb->GetRefCount(), 2);
    same->Release();

    ImageRef alpha(rgb->ConvertTo(Image_A8));
    ASSERT_NE(alpha.get(), nullptr);
    EXPECT_EQ(alpha->GetFormat(), uint32_t(Image_A8));
    EXPECT_EQ(alpha->Row(1)[4], 60);
    EXPECT_EQ(alpha->Row(0)[0], 0);

    ImageRef rgba(rgb->ConvertTo(Image_RGBA));
    ASSERT_NE(rgba.get(), nullptr);
    const uint8_t expected[4] = {30, 60, 91, 255};
    EXPECT_EQ(std::memcmp(rgba->Row(1) + 16, expected, 4), 0);

    EXPECT_EQ(rgb->ConvertTo(Image_L8), nullptr);
    EXPECT_EQ(rgb->ConvertTo(Image_DXT5), nullptr);
}

TEST_F(QvxImageTest, IndexedImageConvertsThroughItsArgbPalette)
{
    ImageRef indexed(QvxImage::Create(Image_Indexed, 2, 1));
    ASSERT_TRUE(indexed->GetPalette().PushBack(0x40112233u));
    ASSERT_TRUE(indexed->GetPalette().PushBack(0xFF445566u));
    indexed->Row(0)[0] = 1;
    indexed->Row(0)[1] = 0;
    ImageRef rgba(indexed->ConvertTo(Image_RGBA));
    ASSERT_NE(rgba.get(), nullptr);
    const uint8_t expected[8] = {0x44, 0x55, 0x66, 0xFF, 0x11, 0x22, 0x33, 0x40};
    EXPECT_EQ(std::memcmp(rgba->GetPixels(), expected, 8), 0);
    ImageRef alpha(indexed->ConvertTo(Image_A8));
    ASSERT_NE(alpha.get(), nullptr);
    EXPECT_EQ(alpha->Row(0)[0], 0xFF);
    EXPECT_EQ(alpha->Row(0)[1], 0x40);
}

TEST_F(QvxImageTest, HashCoversSizesMipCountAndPixelsFromTheLastByte)
{
    ImageRef l8(QvxImage::Create(Image_L8, 3, 1));
    l8->Row(0)[0] = 0x10;
    l8->Row(0)[1] = 0x20;
    l8->Row(0)[2] = 0x30;
    // The fixed value holds the hash algorithm itself in place: a different hash might still tell
    // images apart but would fail here.
    EXPECT_EQ(l8->ComputeHash(), 0xB65AA046u);

    ImageRef a8(QvxImage::Create(Image_A8, 256, 2));
    EXPECT_EQ(a8->GetDataSize(), 512u);
    EXPECT_EQ(a8->ComputeHash(), 0xA93A2467u);

    QvxImage* empty = new QvxImage();
    EXPECT_EQ(empty->ComputeHash(), 0u);
    empty->Release();
}

// The hash leaves out the format, so two images can share a hash and still differ. Code that looks
// images up by hash must confirm a match with Equals.
TEST_F(QvxImageTest, ImagesDifferingOnlyInFormatHashAlikeButAreNotEqual)
{
    ImageRef l8(QvxImage::Create(Image_L8, 4, 4));
    ImageRef a8(QvxImage::Create(Image_A8, 4, 4));
    l8->Row(2)[1] = 9;
    a8->Row(2)[1] = 9;
    EXPECT_EQ(l8->ComputeHash(), a8->ComputeHash());
    EXPECT_FALSE(l8->Equals(*a8.get()));

    ImageRef copy(new QvxImage());
    ASSERT_TRUE(copy->Assign(l8->Desc()));
    EXPECT_TRUE(copy->Equals(*l8.get()));
    EXPECT_NE(copy->GetPixels(), l8->GetPixels());
    copy->Row(3)[3] = 1;
    EXPECT_FALSE(copy->Equals(*l8.get()));
    EXPECT_NE(copy->ComputeHash(), l8->ComputeHash());

    ImageRef empty1(new QvxImage());
    ImageRef empty2(new QvxImage());
    EXPECT_TRUE(empty1->Equals(*empty2.get()));
    EXPECT_FALSE(empty1->Equals(*l8.get()));
    EXPECT_FALSE(l8->Equals(*empty1.get()));
}

TEST_F(QvxImageTest, AssignCopiesThePaletteAndAnEmptyDescriptionEmptiesTheImage)
{
    ImageRef indexed(QvxImage::Create(Image_Indexed, 2, 2));
    indexed->GetPalette().PushBack(0xFF000000u);
    indexed->GetPalette().PushBack(0xFFFFFFFFu);
    ImageRef copy(new QvxImage());
    ASSERT_TRUE(copy->Assign(indexed->Desc()));
    EXPECT_EQ(copy->GetPalette().Size(), 2u);
    EXPECT_EQ(copy->GetPalette()[1], 0xFFFFFFFFu);
    EXPECT_TRUE(copy->Equals(*indexed.get()));
    indexed->GetPalette()[1] = 0xFFFFFFFEu;
    EXPECT_FALSE(copy->Equals(*indexed.get()));

    QvxImageDesc none;
    // False doesn't mean the image was left alone: an empty description clears format, pixels and
    // palette, and puts the mip count back to 1.
    EXPECT_FALSE(copy->Assign(none));
    EXPECT_EQ(copy->GetFormat(), 0u);
    EXPECT_EQ(copy->GetPixels(), nullptr);
    EXPECT_EQ(copy->GetPalette().Size(), 0u);
    EXPECT_EQ(copy->GetMipLevels(), 1u);
}

TEST_F(QvxImageTest, MipLevelsFollowEachOtherAndStayInsideTheBlock)
{
    ImageRef dxt(new QvxImage());
    // The levels take 32768, 8192, 2048, 512, 128, 32, 8, 8 and 8 bytes, 43704 together; from 4 x
    // 4 down, each still fills one 8-byte block. The format, dimensions and count are then written
    // through the reference that Desc returns.
    ASSERT_TRUE(dxt->AllocatePixels(43704)); // 256 x 256 DXT1, 9 levels
    QvxImageDesc& d = dxt->Desc();
    d.format = Image_DXT1;
    d.width = d.height = 256;
    d.mipLevels = 9;
    EXPECT_EQ(d.MipChainSize(), 43704u);
    QvxMipLevel level;
    ASSERT_TRUE(d.MipLevel(1, &level));
    EXPECT_EQ(level.pixels - d.pixels, 32768);
    EXPECT_EQ(level.width, 128u);
    EXPECT_EQ(level.height, 128u);
    ASSERT_TRUE(d.MipLevel(8, &level));
    EXPECT_EQ(level.width, 1u);
    EXPECT_EQ(level.size, 8u);
    EXPECT_EQ(level.pixels + level.size, d.pixels + d.dataSize);
    // The count is the number of levels: level 9 does not exist.
    EXPECT_FALSE(d.MipLevel(9, &level));
    // Now the count allows level 9, but the data ends with level 8, so the lookup must refuse on
    // the size of the block.
    d.mipLevels = 10;
    EXPECT_FALSE(d.MipLevel(9, &level)) << "a level past the data";

    // Rows of later levels have the pitch their own width needs, also where halving the
    // first pitch would cut them short (RGB 6 wide: 20, then 12 rather than 10; a column
    // one pixel wide keeps 4 bytes a row).
    struct Case
    {
        uint32_t format, width, height, pitch, levels;
        uint32_t pitches[4];
        uint64_t chain;
    };
    // Each level halves width and height, rounding down but not below 1, and works out its pitch
    // anew. RGB 6 x 6 gives rows of 20, 12 and 4 bytes, with 6, 3 and 1 of them. For DXT5 the
    // pitch is one row of blocks, so 16 x 8 gives 64 x 2, 32 x 1, then 16 twice, as a 2-pixel side
    // still takes a whole block.
    const Case cases[] = {
        {Image_RGB, 6, 6, 20, 3, {20, 12, 4}, 120 + 36 + 4},
        {Image_RGBA, 1, 4, 4, 3, {4, 4, 4}, 16 + 8 + 4},
        {Image_DXT5, 16, 8, 64, 4, {64, 32, 16, 16}, 128 + 32 + 16 + 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        ImageRef image(new QvxImage());
        QvxImageDesc& e = image->Desc();
        e.format = c.format;
        e.width = c.width;
        e.height = c.height;
        e.pitch = c.pitch;
        e.mipLevels = c.levels;
        EXPECT_EQ(e.MipChainSize(), c.chain);
        ASSERT_TRUE(image->AllocatePixels(c.chain));
        // Levels are packed without gaps: each begins where the sizes before it end, and the last
        // ends at the chain size.
        uint64_t offset = 0;
        for (uint32_t n = 0; n < c.levels; ++n)
        {
            ASSERT_TRUE(e.MipLevel(n, &level)) << n;
            EXPECT_EQ(level.pitch, c.pitches[n]) << n;
            EXPECT_EQ(uint64_t(level.pixels - e.pixels), offset) << n;
            offset += level.size;
        }
        EXPECT_EQ(offset, c.chain);
    }
}
}
