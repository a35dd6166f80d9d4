/*
 * Checks filter tables, rescaling and DDS writing on small pictures whose pixels come from
 * formulas, so expected values can be worked out in the test itself. A picture goes from MakeImage
 * or Ramps into the resampler; the result is compared pixel by pixel, or written to a file object
 * whose bytes are checked as a DDS header, read back with ReadDds, or compared with another file.
 * Where a test loops over modes, filters or cases, one resampler serves all passes, so a setting
 * that stuck from an earlier pass would show up in a later one.
 */
#include "tool/formats/ImageResampler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "loader/image/QvxImage.h"
#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/tool/DxtDecode.h"
#include "tool/args/ExportSettings.h"
#include "tool/formats/DdsOutput.h"

namespace
{
class ImageResamplerTest : public KernelTest
{
};

// Pixels from a function of (x, y, channel).
template <class F>
QvxImage* MakeImage(uint32_t format, uint32_t w, uint32_t h, F value)
{
    // The caller takes over the returned image; the tests put it into a HeldImage at once.
    QvxImage* image = QvxImage::Create(format, w, h);
    const uint32_t channels = QvxImage::BytesPerPixel(format);
    // Values are cut to their low byte, so the function must stay within 0 to 255 unless wrapping
    // is wanted. Channels of a pixel lie side by side: in RGB, pixel 2 of a row starts at byte 6.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                image->Row(y)[x * channels + c] = uint8_t(value(x, y, c));
    return image;
}

// Every channel gets a different gradient, so swapped channels or swapped axes change the picture.
// A one-channel alpha image gets only case 0, the left-to-right ramp.
QvxImage* Ramps(uint32_t format, uint32_t w, uint32_t h)
{
    return MakeImage(format, w, h, [w, h](uint32_t x, uint32_t y, uint32_t c) {
        switch (c)
        {
        // A side of 1 would divide by zero, so the divisor falls back to 1. A width of 3 gives 0,
        // 127 and 255.
        case 0:
            return x * 255 / (w > 1 ? w - 1 : 1);
        case 1:
            return y * 255 / (h > 1 ? h - 1 : 1);
        // Stays below 255 because x + y is at most w + h - 2: the last pixel of an 8 x 8 picture
        // gets 14 * 255 / 16 = 223.
        case 2:
            return (x + y) * 255 / (w + h);
        // Alpha falls from 255 in the top row to 0 in the bottom one, so RGBA pictures hold partly
        // transparent pixels too.
        default:
            return 255 - y * 255 / (h > 1 ? h - 1 : 1);
        }
    });
}

// DDS header fields are little-endian; putting them together byte by byte gives the same result on
// any host. The caller must make sure that at + 3 is inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Packs the first character into the lowest byte, the order Le32 reads, so the two results compare
// directly: "DXT3" becomes 0x33545844.
constexpr uint32_t FourCC(const char* s)
{
    return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
}
}

TEST_F(ImageResamplerTest, EveryFilterKernelIsNormalisedWithItsTaps)
{
    ImageResampler resampler;
    // Walks the codes as a plain range, so the filter constants must stay consecutive from
    // kFilterBox to kFilterBilinear.
    for (int32_t code = kFilterBox; code <= kFilterBilinear; ++code)
    {
        ASSERT_TRUE(resampler.SetFilter(code));
        const QvxResampleKernel& kernel = resampler.Kernel();
        RescaleFilterShape shape(code);
        // The kernel reaches Radius() to both sides of a sample and a fraction needs a whole tap:
        // a radius of 1.5 gives 2 * 2 = 4 taps. A filter without a kernel must report 0 taps.
        const uint32_t taps = shape.HasKernel() ? 2 * uint32_t(std::ceil(shape.Radius())) : 0;
        ASSERT_EQ(kernel.GetTaps(), taps) << "code " << code;
        // With 0 taps the loop ends at once, since there are no weights to add up.
        for (uint32_t phase = 0; phase < 256 && taps; ++phase)
        {
            // Weights are fixed-point numbers with 16384 (2 to the 14th) standing for 1.0, so the
            // weights of one phase have to add up to about that.
            int32_t sum = 0;
            for (uint32_t k = 0; k < taps; ++k)
                sum += kernel.Weight(k, phase);
            // The kernel mirrors its table after normalising, which may move a phase by a
            // unit or two.
            ASSERT_LE(std::abs(sum - 16384), 2) << "code " << code << " phase " << phase;
        }
    }
}

TEST_F(ImageResamplerTest, ModeNoneAndUnchangedSizesGiveCopiesInTheirFormat)
{
    ImageResampler resampler;
    HeldImage rgb(Ramps(Image_RGB, 64, 64));
    // 64 is a power of two and a multiple of 4, so none of these modes changes the size. Rescale
    // must then hand back a separate image still in RGB, where a real rescale gives RGBA.
    for (int32_t mode : {kRescaleNone, kRescaleHi, kRescaleLow, kRescaleNearest, kRescaleMult4})
    {
        HeldImage copy(resampler.Rescale(rgb.get(), mode, kFilterCubic));
        ASSERT_TRUE(copy) << "mode " << mode;
        EXPECT_NE(copy.get(), rgb.get());
        EXPECT_EQ(copy->GetFormat(), uint32_t(Image_RGB));
        EXPECT_TRUE(copy->Equals(*rgb)) << "mode " << mode;
    }
}

TEST_F(ImageResamplerTest, FlatImageStaysFlatThroughEveryFilter)
{
    // A normalised kernel of any shape keeps a flat colour; a wrong table, a channel mix-up
    // or a missing kernel does not.
    ImageResampler resampler;
    HeldImage flat(MakeImage(Image_RGB, 100, 60, [](uint32_t, uint32_t, uint32_t c) { return 40 + 60 * c; }));
    for (int32_t code = kFilterBox; code <= kFilterBilinear; ++code)
    {
        // Leaves out the codes strictly between cubic and bilinear; the tables of those are still
        // covered by the normalisation test above.
        if (code > kFilterCubic && code != kFilterBilinear)
            continue;
        for (int32_t mode : {kRescaleHi, kRescaleLow, kRescaleNextLow})
        {
            HeldImage scaled(resampler.Rescale(flat.get(), mode, code));
            ASSERT_TRUE(scaled) << "code " << code;
            uint32_t w = 0, h = 0;
            // The expected size comes from the shared size function, so this test checks that
            // Rescale follows it, not that the size rule itself is right.
            ComputeRescaledSize(100, 60, mode, &w, &h);
            ASSERT_EQ(scaled->GetFormat(), uint32_t(Image_RGBA));
            ASSERT_EQ(scaled->GetWidth(), w);
            ASSERT_EQ(scaled->GetHeight(), h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const uint8_t* p = scaled->Row(y) + x * 4;
                    // The colours are 40 + 60 * c for c = 0, 1 and 2. The source has no alpha, so
                    // the result must be opaque. One unit of slack allows for rounding.
                    const int expected[4] = {40, 100, 160, 255};
                    for (int c = 0; c < 4; ++c)
                        ASSERT_LE(std::abs(p[c] - expected[c]), 1)
                            << "code " << code << " mode " << mode << " at " << x << "," << y << " channel " << c;
                }
        }
    }
}

// Unlike Rescale, which keeps the source format when the size does not change, RescaleCopy gives
// RGBA in both cases.
TEST_F(ImageResamplerTest, RescaleCopyConvertsToRgba)
{
    ImageResampler resampler;
    HeldImage alpha(MakeImage(Image_A8, 6, 5, [](uint32_t x, uint32_t y, uint32_t) { return x * 40 + y; }));
    HeldImage same(resampler.RescaleCopy(alpha.get(), kRescaleNone, kFilterCubic));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->GetFormat(), uint32_t(Image_RGBA));
    EXPECT_EQ(same->GetWidth(), 6u);
    // Looks at the alpha byte of the last pixel, x = 5 and y = 4, which must still hold the source
    // value 204 after the conversion.
    EXPECT_EQ(same->Row(4)[5 * 4 + 3], 5 * 40 + 4);
    // Both sides go up to the next multiple of 4: 6 and 5 each become 8.
    HeldImage scaled(resampler.RescaleCopy(alpha.get(), kRescaleMult4, kFilterCatrom));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->GetFormat(), uint32_t(Image_RGBA));
    EXPECT_EQ(scaled->GetWidth(), 8u);
    EXPECT_EQ(scaled->GetHeight(), 8u);
}

TEST_F(ImageResamplerTest, DdsSizeAndFormatFollowTheImageAndOptions)
{
    // The first fields describe the picture and the options, the last four what the file header
    // must say. A compressed file has a fourCC and 0 bits; an uncompressed one has fourCC 0 and
    // its bits per pixel.
    struct Case
    {
        const char* what;
        uint32_t format, width, height;
        int32_t mode, variant;
        bool uncompressed, mipmaps, dxt1;
        uint32_t fileWidth, fileHeight, fourCC, bits;
    };
    const Case cases[] = {
        {"compressed image rescaled to powers of two", Image_RGBA, 3, 200, kRescaleNone, 3, false, false, false, 4, 256,
         FourCC("DXT3"), 0},
        {"a side below 4 is written uncompressed", Image_RGBA, 2, 2, kRescaleNone, 5, false, false, false, 2, 2, 0, 32},
        {"-d0 keeps the size", Image_RGBA, 100, 60, kRescaleNone, 3, true, false, false, 100, 60, 0, 32},
        {"-d0 with mipmaps rescales", Image_RGB, 100, 60, kRescaleNone, 3, true, true, false, 128, 64, 0, 32},
        {"-rescale low", Image_RGBA, 100, 60, kRescaleLow, 5, false, false, false, 64, 32, FourCC("DXT5"), 0},
        {"RGB with -d1a is DXT1", Image_RGB, 8, 8, kRescaleNone, 1, false, false, true, 8, 8, FourCC("DXT1"), 0},
        {"RGBA with -d1c alone is DXT3", Image_RGBA, 8, 8, kRescaleNone, 3, false, false, true, 8, 8, FourCC("DXT3"), 0},
        {"RGBA with -d1a is DXT1a", Image_RGBA, 8, 8, kRescaleNone, 1, false, false, true, 8, 8, FourCC("DXT1"), 0},
        {"alpha is 8-bit whatever the options", Image_A8, 12, 5, kRescaleNone, 5, false, false, true, 12, 5, 0, 8},
    };
    ImageResampler resampler;
    for (const Case& c : cases)
    {
        HeldImage image(Ramps(c.format, c.width, c.height));
        HeldFile file(FileOf({}));
        DdsWriteOptions options;
        options.rescaleMode = c.mode;
        options.dxtVariant = c.variant;
        options.uncompressed = c.uncompressed;
        options.mipmaps = c.mipmaps;
        options.dxt1Permitted = c.dxt1;
        ASSERT_TRUE(resampler.WriteDds(image.get(), file.get(), options)) << c.what;
        const std::vector<uint8_t>& bytes = file->Bytes();
        // The magic number and header take 128 bytes; the check has to stop the test here, because
        // the reads below go up to byte 91.
        ASSERT_GE(bytes.size(), 128u) << c.what;
        // Offsets count from the start of the file with its 4-byte magic number: height is at 12,
        // before width at 16, and the pixel format's fourCC and bit count are at 84 and 88.
        EXPECT_EQ(Le32(bytes, 16), c.fileWidth) << c.what;
        EXPECT_EQ(Le32(bytes, 12), c.fileHeight) << c.what;
        EXPECT_EQ(Le32(bytes, 84), c.fourCC) << c.what;
        EXPECT_EQ(Le32(bytes, 88), c.bits) << c.what;
    }
}

TEST_F(ImageResamplerTest, FontTextureAlphaIsWrittenUnpaddedAndReadsBack)
{
    ImageResampler resampler;
    HeldImage texture(MakeImage(Image_A8, 256, 128, [](uint32_t x, uint32_t y, uint32_t) { return (x * 3 + y * 7) & 255; }));
    HeldFile file(FileOf({}));
    DdsWriteOptions options;
    options.dxtVariant = 5;
    ASSERT_TRUE(resampler.WriteDds(texture.get(), file.get(), options));
    // One byte a pixel: 256 * 128 = 32768 after the 128-byte header. Variant 5 is set, yet alpha
    // must not be block-compressed.
    ASSERT_EQ(file->Bytes().size(), 128u + 32768u);

    HeldFile in(FileOf(file->Bytes()));
    HeldImage back(QvxImage::ReadDds(in.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetFormat(), uint32_t(Image_A8));
    EXPECT_TRUE(back->Equals(*texture));

    // 5 x 3 rows would have padding in the library's own layout.
    HeldImage odd(MakeImage(Image_A8, 5, 3, [](uint32_t x, uint32_t y, uint32_t) { return 10 * x + y; }));
    HeldFile oddFile(FileOf({}));
    options.mipmaps = true;
    ASSERT_TRUE(resampler.WriteDds(odd.get(), oddFile.get(), options));
    HeldFile oddIn(FileOf(oddFile->Bytes()));
    HeldImage oddBack(QvxImage::ReadDds(oddIn.get()));
    ASSERT_TRUE(oddBack);
    // Mipmaps rescale to 8 x 4 first; every level reads back where the reader expects it.
    EXPECT_EQ(oddBack->GetWidth(), 8u);
    EXPECT_EQ(oddBack->GetHeight(), 4u);
    EXPECT_EQ(oddBack->GetMipLevels(), 4u);
    // The levels are 8 x 4, 4 x 2, 2 x 1 and 1 x 1. Padding rows to 4 bytes would make the last
    // two larger.
    EXPECT_EQ(oddFile->Bytes().size(), 128u + 32 + 8 + 2 + 1);
}

TEST_F(ImageResamplerTest, CompressedFilesReadBackCloseToTheSource)
{
    ImageResampler resampler;
    for (int32_t variant : {1, 3, 5})
    {
        HeldImage image(Ramps(Image_RGBA, 32, 16));
        // The variant 1 file is checked against alpha that is either 0 or 255, so the ramp gives
        // way to stripes 8 pixels wide: columns 0 to 7 are clear, 8 to 15 opaque. Each 4 x 4 block
        // then falls into a single stripe.
        if (variant == 1)
            for (uint32_t y = 0; y < 16; ++y)
                for (uint32_t x = 0; x < 32; ++x)
                    image->Row(y)[x * 4 + 3] = (x / 8) % 2 ? 255 : 0;
        HeldFile file(FileOf({}));
        DdsWriteOptions options;
        options.dxtVariant = variant;
        options.quality = kQualityProduction;
        ASSERT_TRUE(resampler.WriteDds(image.get(), file.get(), options));
        HeldFile in(FileOf(file->Bytes()));
        HeldImage back(QvxImage::ReadDds(in.get()));
        ASSERT_TRUE(back) << "variant " << variant;
        const int format = back->GetFormat() == Image_DXT1 ? 1 : back->GetFormat() == Image_DXT3 ? 3 : 5;
        EXPECT_EQ(format, variant);
        // The sides are already powers of two, so the file keeps 32 x 16 and source and decoded
        // pixels can be compared at the same position.
        std::vector<uint8_t> rgba = dxt::Decode(format, back->GetPixels(), 32, 16);
        long long sum = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x)
            {
                const uint8_t* s = image->Row(y) + x * 4;
                const uint8_t* d = &rgba[(y * 32 + x) * 4];
                // The colour of a clear pixel does not survive in variant 1, so only its alpha is
                // compared there.
                for (int c = variant == 1 && s[3] == 0 ? 3 : 0; c < 4; ++c)
                {
                    // Blocks with transparent pixels have only three colours.
                    ASSERT_LE(std::abs(d[c] - s[c]), variant == 1 ? 64 : 40)
                        << "variant " << variant << " at " << x << "," << y;
                    sum += std::abs(d[c] - s[c]);
                }
            }
        // The limit per channel catches single bad pixels, the average a picture that is slightly
        // off everywhere. Skipped colour channels add nothing to the sum but still count in the
        // divisor.
        EXPECT_LT(double(sum) / (32 * 16 * 4), 6.0) << "variant " << variant;
    }
}

TEST_F(ImageResamplerTest, DdsWriteRefusedByTheFileFails)
{
    ImageResampler resampler;
    // Set against the 128-byte header, 100 lies inside it and 300 beyond it, so a refusal is tried
    // at the start, early and later on. Each must make WriteDds return false and leave the
    // file-write error behind.
    for (int32_t limit : {0, 100, 300})
    {
        HeldImage image(Ramps(Image_RGBA, 16, 16));
        HeldFile file(FileOf({}));
        file->writeLimit = limit;
        DdsWriteOptions options;
        EXPECT_FALSE(resampler.WriteDds(image.get(), file.get(), options)) << "limit " << limit;
        EXPECT_EQ(LastDdsError(), kDdsErrorFileWrite);
    }
}

// The library hands over one block at a time; the file must get large pieces, and an RGB
// picture (read without a converted copy) must give the file of its RGBA twin.
TEST_F(ImageResamplerTest, DdsOfRgbMatchesItsRgbaTwinAndIsWrittenInLargePieces)
{
    ImageResampler resampler;
    // The compression library's first block compression in a process can differ in an
    // index bit from later ones (seen with a rescaled 64 x 48 picture): write once first
    // so that both twins below meet the same library state.
    {
        HeldImage warm(Ramps(Image_RGBA, 64, 48));
        HeldFile file(FileOf({}));
        DdsWriteOptions options;
        options.dxtVariant = 5;
        ASSERT_TRUE(resampler.WriteDds(warm.get(), file.get(), options));
    }
    struct Case
    {
        uint32_t width, height;
        bool uncompressed, mipmaps;
    };
    // Covers compressed with mipmaps, uncompressed, and a larger compressed picture of 64 * 64 =
    // 4096 blocks, where writing block by block would be plain to see.
    for (const Case& c : {Case{64, 48, false, true}, Case{40, 30, true, false}, Case{256, 256, false, false}})
    {
        HeldImage rgb(Ramps(Image_RGB, c.width, c.height));
        // The twin is converted from the RGB picture rather than made by Ramps, whose RGBA form
        // would have an alpha gradient and so a different file.
        HeldImage rgba(rgb->ConvertTo(Image_RGBA));
        DdsWriteOptions options;
        options.uncompressed = c.uncompressed;
        options.mipmaps = c.mipmaps;
        options.dxtVariant = 5;
        HeldFile fromRgb(FileOf({})), fromRgba(FileOf({}));
        ASSERT_TRUE(resampler.WriteDds(rgb.get(), fromRgb.get(), options)) << c.width;
        ASSERT_TRUE(resampler.WriteDds(rgba.get(), fromRgba.get(), options)) << c.width;
        EXPECT_EQ(fromRgb->Bytes(), fromRgba->Bytes()) << c.width;
        // The division counts the full buffers; the 2 leaves room for a partly filled last one and
        // one further write.
        EXPECT_LE(fromRgb->writes.size(), fromRgb->Bytes().size() / DdsOutputHandler::kBufferSize + 2) << c.width;
    }
}
