/*
 * Checks the size estimates that the TGA, DDS and ORIG formats give before anything is written,
 * and the text line that reports them. Each case fills an ImageEstimateInput, asks its format for
 * an estimate and compares the formatted line, so size rule, byte count and column layout are
 * tested together. The expected figures are pixel data only, without file headers.
 */
#include "tool/formats/ImageSizeEstimate.h"

#include <gtest/gtest.h>

#include "loader/image/QvxImage.h"
#include "tests/support/KernelFixture.h"
#include "tool/args/ExportSettings.h"
#include "tool/formats/DdsFileFormat.h"
#include "tool/formats/OrigFileFormat.h"
#include "tool/formats/TgaFileFormat.h"

namespace
{
class ImageSizeEstimateTest : public KernelTest
{
};
}

TEST_F(ImageSizeEstimateTest, EachFormatCountsItsOwnFile)
{
    struct Case
    {
        const char* what;
        ImageFileFormat* format;
        uint32_t width, height, pixelFormat;
        int32_t mode;
        bool d0, mipmap, d1c;
        const char* line;
    };
    // The pixel format a format must not count is alpha, so counting the wrong one shows:
    // TGA and DDS count the kind's pixel format, ORIG the image's as the movie holds it.
    TgaFileFormat tga;
    DdsFileFormat dds;
    OrigFileFormat orig;
    // TGA takes whole bytes per pixel, with RGB rows padded to 4 bytes but alpha rows not: 7 x 2
    // stays 14. DDS counts 1 byte a pixel when compressed to 128 x 64, 4 with -d0. DXT1 takes 8
    // bytes per 4 x 4 block, and small levels still cost a whole block: 2048 + 512 + 128 + 32 + 8
    // + 8 + 8 = 2744. ORIG ignores the rescale mode: 100 * 60 * 3 = 18000.
    const Case cases[] = {
        {"TGA as it is", &tga, 100, 60, Image_RGBA, kRescaleNone, false, false, false,
         " 100 x  60  estimated size (bytes) :    24,000\n"},
        {"TGA rescaled, RGB rows padded", &tga, 100, 60, Image_RGB, kRescaleHi, false, false, false,
         " 128 x  64  estimated size (bytes) :    24,576\n"},
        {"TGA RGB rows of 15 bytes take 16", &tga, 5, 3, Image_RGB, kRescaleNone, false, false, false,
         "   5 x   3  estimated size (bytes) :        48\n"},
        {"TGA alpha", &tga, 7, 2, Image_A8, kRescaleNone, false, false, false,
         "   7 x   2  estimated size (bytes) :        14\n"},
        {"DDS rescales to powers of two without a mode", &dds, 100, 60, Image_RGBA, kRescaleNone, false,
         false, false, " 128x  64  estimated size (bytes) :     8,192\n"},
        {"DDS -d0 still estimates the power-of-two size", &dds, 100, 60, Image_RGBA, kRescaleNone, true,
         false, false, " 128x  64  estimated size (bytes) :    32,768\n"},
        {"DDS with the image's mode", &dds, 100, 60, Image_RGBA, kRescaleLow, false, false, false,
         "  64x  32  estimated size (bytes) :     2,048\n"},
        {"DDS alpha is 8 bits a pixel", &dds, 256, 128, Image_A8, kRescaleNone, false, false, false,
         " 256x 128  estimated size (bytes) :    32,768\n"},
        {"DDS DXT1 with mipmaps", &dds, 64, 64, Image_RGB, kRescaleNone, false, true, true,
         "  64x  64  estimated size (bytes) :     2,744\n"},
        {"ORIG as stored", &orig, 100, 60, Image_RGB, kRescaleHi, false, false, false,
         " 100x  60  estimated size (bytes) :    18,000\n"},
    };
    for (const Case& c : cases)
    {
        // Puts the case's format into the field this file format should read and alpha into the
        // other. If ORIG read the wrong one, it would report 6,000 bytes instead of 18,000.
        const bool stored = c.format == &orig;
        ImageEstimateInput input;
        input.width = c.width;
        input.height = c.height;
        input.storedPixelFormat = stored ? c.pixelFormat : uint32_t(Image_A8);
        input.targetPixelFormat = stored ? uint32_t(Image_A8) : c.pixelFormat;
        input.rescaleMode = c.mode;
        input.uncompressed = c.d0;
        input.mipmaps = c.mipmap;
        input.dxt1Permitted = c.d1c;
        const ImageSizeEstimate estimate = c.format->EstimateFile(input);
        EXPECT_STREQ(FormatImageSizeLine(estimate).ToCStr(), c.line) << c.what;
    }
}

TEST_F(ImageSizeEstimateTest, DigitsAreGroupedByThree)
{
    // The values sit on both sides of the first comma, have leading groups of one, two and three
    // digits, and end with the largest 64-bit number, which needs six commas.
    const struct
    {
        uint64_t value;
        const char* text;
    } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {65536, "65,536"}, {1234567890, "1,234,567,890"},
                 {18446744073709551615ull, "18,446,744,073,709,551,615"}};
    for (const auto& c : cases)
        EXPECT_STREQ(GroupDigits(c.value).ToCStr(), c.text);
    // Numbers wider than their column must push the line out, not be cut: 4096 fills its four
    // places, and the byte count is longer than the nine kept for it.
    ImageSizeEstimate big;
    big.width = 4096;
    big.height = 4096;
    big.bytes = 1234567890;
    EXPECT_STREQ(FormatImageSizeLine(big).ToCStr(), "4096x4096  estimated size (bytes) : 1,234,567,890\n");
}
