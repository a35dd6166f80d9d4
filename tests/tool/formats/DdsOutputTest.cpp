/*
 * Runs a DDS compressor on small synthetic images and inspects the bytes it emits. Pixels are
 * generated as B, G, R, A, go through CompressDds in a chosen format and land in an in-memory
 * sink, where the first 128 bytes are read as header fields and the rest as surfaces.
 * Block-compressed surfaces are decoded and compared within a tolerance, uncompressed ones byte
 * for byte. The sink can also refuse writes to drive the failure tests, and the last error is
 * state that outlives a call.
 */
#include "tool/formats/DdsOutput.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/DxtDecode.h"
#include "tool/args/ExportSettings.h"

namespace
{
constexpr uint32_t kRgba = 1, kRgb = 2, kA8 = 9, kL8 = 8;

// Collects what the compressor writes; refuses every write after `acceptWrites` of them.
class MemoryOutput : public DdsSink
{
public:
    void BeginImage(int, int, int, int, int, int) override { ++surfaces; }
    // The limit is tested before the counter moves, so writes holds accepted calls only: with
    // acceptWrites = 1 the first call is stored and the second returns false, leaving bytes as it
    // was.
    bool WriteData(const void* data, int size) override
    {
        if (acceptWrites >= 0 && writes >= acceptWrites)
            return false;
        ++writes;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    uint32_t At(size_t offset) const
    {
        // Assembles a little-endian value, whatever the host's byte order. There is no bounds
        // check: offset + 3 must lie inside bytes.
        return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
               uint32_t(bytes[offset + 3]) << 24;
    }

    std::vector<uint8_t> bytes;
    int writes = 0;
    int surfaces = 0;
    int acceptWrites = -1;
};

// Puts the first character in the lowest byte, the same order At() reads: "DXT1" gives 0x31545844.
// The string needs at least four characters.
constexpr uint32_t FourCC(const char* s) { return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24; }

// B, G, R, A pixels: smooth ramps, and an alpha that is either a ramp or only 0 and 255.
std::vector<uint8_t> MakeBgra(uint32_t w, uint32_t h, bool binaryAlpha)
{
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            // The divisor w - 1 lets the ramp reach 255 in the last column; a one-pixel width uses
            // 1 instead, as 0 would be a division by zero.
            p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = uint8_t((x + y) * 255 / (w + h));
            // The binary pattern is a checkerboard of 8 x 8 squares starting with 0, so a 4 x 4
            // block never mixes the two alpha values.
            p[3] = binaryAlpha ? ((x / 8 + y / 8) % 2 ? 255 : 0) : uint8_t(255 - y * 255 / (h > 1 ? h - 1 : 1));
        }
    return px;
}

struct HeaderCase
{
    int32_t format;
    bool mipmaps;
    uint32_t width, height;
    uint32_t flags, pitchOrLinearSize, mipCount;
    uint32_t pixelFlags, fourCC, bits, red, green, blue, alpha;
    uint32_t caps;
    size_t surfaceBytes;
};

// The size field is one row for kDdsRgba (8 * 4 = 32) and the whole top level for the others: 5 *
// 3 = 15 for alpha, and four 4 x 4 blocks of 8 or 16 bytes for an 8 x 8 DXT image. Levels below 4
// x 4 still take a whole block, so the DXT5 chain 8, 4, 2, 1 adds up to 64 + 16 + 16 + 16.
const HeaderCase kHeaders[] = {
    {kDdsRgba, false, 8, 4, 0x100F, 32, 0, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x1000, 128},
    {kDdsAlpha8, false, 256, 128, 0x81007, 32768, 0, 0x2, 0, 8, 0, 0, 0, 0xFF, 0x1000, 32768},
    {kDdsAlpha8, true, 5, 3, 0xA1007, 15, 3, 0x2, 0, 8, 0, 0, 0, 0xFF, 0x401008, 15 + 2 + 1},
    {kDdsDxt1, false, 8, 8, 0x81007, 32, 0, 0x4, FourCC("DXT1"), 0, 0, 0, 0, 0, 0x1000, 32},
    {kDdsDxt1a, false, 8, 8, 0x81007, 32, 0, 0x4, FourCC("DXT1"), 0, 0, 0, 0, 0, 0x1000, 32},
    {kDdsDxt3, false, 8, 8, 0x81007, 64, 0, 0x4, FourCC("DXT3"), 0, 0, 0, 0, 0, 0x1000, 64},
    {kDdsDxt5, true, 8, 8, 0xA1007, 64, 4, 0x4, FourCC("DXT5"), 0, 0, 0, 0, 0, 0x401008, 64 + 16 + 16 + 16},
};

// The image pixel format and options that pick each DDS format.
uint32_t SourceFormatFor(int32_t format) { return format == kDdsAlpha8 ? kA8 : format == kDdsDxt1 ? kRgb : kRgba; }
// Formats that no variant selects also get 5; for those the test passes uncompressed, the alpha
// image format or the dxt1 switch, which decide instead.
int32_t VariantFor(int32_t format) { return format == kDdsDxt1a ? 1 : format == kDdsDxt3 ? 3 : 5; }

class DdsOutputTest : public ::testing::Test
{
};
}

TEST_F(DdsOutputTest, FormatFollowsImageFormatAndOptions)
{
    struct Case
    {
        uint32_t imageFormat;
        bool uncompressed;
        int32_t variant;
        bool dxt1;
        int32_t expected;
    };
    // Uncompressed gives kDdsRgba for both colour formats even with dxt1 set, yet an alpha image
    // stays kDdsAlpha8. With variant 1 an RGBA image gets kDdsDxt1a, while an RGB image gets
    // kDdsDxt1 if dxt1 is set and falls to kDdsDxt5 if not.
    const Case cases[] = {
        {kRgba, true, 5, true, kDdsRgba},     {kRgba, false, 1, false, kDdsDxt1a}, {kRgba, false, 3, false, kDdsDxt3},
        {kRgba, false, 5, false, kDdsDxt5},   {kRgba, false, 3, true, kDdsDxt3},   {kRgb, true, 3, true, kDdsRgba},
        {kRgb, false, 1, true, kDdsDxt1},     {kRgb, false, 3, false, kDdsDxt3},   {kRgb, false, 1, false, kDdsDxt5},
        {kRgb, false, 5, false, kDdsDxt5},    {kA8, false, 3, true, kDdsAlpha8},   {kA8, true, 5, false, kDdsAlpha8},
        {kL8, false, 3, false, kDdsLibraryDefault},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDdsFormat(c.imageFormat, c.uncompressed, c.variant, c.dxt1), c.expected)
            << "image format " << c.imageFormat << " d0 " << c.uncompressed << " variant " << c.variant;
}

TEST_F(DdsOutputTest, HeadersOfEveryFormatAreExact)
{
    for (const HeaderCase& c : kHeaders)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " mipmaps " << c.mipmaps);
        std::vector<uint8_t> px = MakeBgra(c.width, c.height, false);
        MemoryOutput out;
        DdsCompression compression;
        compression.format = c.format;
        compression.mipmaps = c.mipmaps;
        ASSERT_TRUE(CompressDds(px.data(), c.width, c.height, compression, &out));
        // The 4-byte magic and the 124-byte header make up the 128. Stopping here on a wrong size
        // keeps the At() calls below inside the buffer.
        ASSERT_EQ(out.bytes.size(), 128 + c.surfaceBytes);
        EXPECT_EQ(std::memcmp(out.bytes.data(), "DDS ", 4), 0);
        EXPECT_EQ(out.At(4), 124u);
        EXPECT_EQ(out.At(8), c.flags);
        EXPECT_EQ(out.At(12), c.height);
        EXPECT_EQ(out.At(16), c.width);
        EXPECT_EQ(out.At(20), c.pitchOrLinearSize);
        EXPECT_EQ(out.At(28), c.mipCount);
        EXPECT_EQ(out.At(76), 32u);
        EXPECT_EQ(out.At(80), c.pixelFlags);
        EXPECT_EQ(out.At(84), c.fourCC);
        EXPECT_EQ(out.At(88), c.bits);
        EXPECT_EQ(out.At(92), c.red);
        EXPECT_EQ(out.At(96), c.green);
        EXPECT_EQ(out.At(100), c.blue);
        EXPECT_EQ(out.At(104), c.alpha);
        EXPECT_EQ(out.At(108), c.caps);
        // The estimate counts the same surfaces.
        EXPECT_EQ(EstimateDdsSize(c.width, c.height, SourceFormatFor(c.format), VariantFor(c.format),
                                  c.format == kDdsRgba, c.mipmaps, c.format == kDdsDxt1),
                  int64_t(c.surfaceBytes));
    }
}

TEST_F(DdsOutputTest, Alpha8SurfacesAreTheAlphaBytesWithoutRowPadding)
{
    // Widths that are no multiple of 4 would get padded rows from the library.
    for (uint32_t width : {1u, 3u, 5u, 6u, 7u, 13u})
    {
        const uint32_t height = 3;
        std::vector<uint8_t> px(size_t(width) * height * 4);
        // Pixel i gets alpha 28 * i + 22 modulo 256. These values are distinct for the at most 39
        // pixels used here, and no colour byte equals any of them, so a wrong channel or a shifted
        // pixel shows up.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint8_t(i * 7 + 1);
        MemoryOutput out;
        DdsCompression compression;
        compression.format = kDdsAlpha8;
        ASSERT_TRUE(CompressDds(px.data(), width, height, compression, &out));
        // Width 5 must give 15 surface bytes, where rows rounded up to 8 would give 24.
        ASSERT_EQ(out.bytes.size(), 128 + size_t(width) * height) << "width " << width;
        EXPECT_EQ(out.At(20), width * height);
        for (size_t i = 0; i < size_t(width) * height; ++i)
            ASSERT_EQ(out.bytes[128 + i], px[i * 4 + 3]) << "width " << width << " pixel " << i;
    }
}

TEST_F(DdsOutputTest, Alpha8MipLevelsHaveTheirOwnUnpaddedSizes)
{
    const uint32_t width = 10, height = 6;
    std::vector<uint8_t> px(width * height * 4, 200);
    MemoryOutput out;
    DdsCompression compression;
    compression.format = kDdsAlpha8;
    compression.mipmaps = true;
    ASSERT_TRUE(CompressDds(px.data(), width, height, compression, &out));
    // 10x6, 5x3, 2x1, 1x1.
    EXPECT_EQ(out.surfaces, 4);
    EXPECT_EQ(out.At(28), 4u);
    ASSERT_EQ(out.bytes.size(), 128u + 60 + 15 + 2 + 1);
    // A flat alpha stays flat on every level.
    for (size_t i = 128; i < out.bytes.size(); ++i)
        ASSERT_EQ(out.bytes[i], 200) << "byte " << i;
    EXPECT_EQ(EstimateDdsSize(width, height, kA8, 3, false, true, false), 78);
}

TEST_F(DdsOutputTest, CompressedSurfacesDecodeCloseToTheSource)
{
    const uint32_t w = 64, h = 32;
    for (int32_t format : {kDdsRgba, kDdsDxt1, kDdsDxt1a, kDdsDxt3, kDdsDxt5})
    {
        SCOPED_TRACE(testing::Message() << "format " << format);
        // DXT1a can only tell opaque from transparent, so its source alpha is limited to 0 and 255
        // and can be compared exactly.
        const bool binaryAlpha = format == kDdsDxt1a;
        std::vector<uint8_t> px = MakeBgra(w, h, binaryAlpha);
        MemoryOutput out;
        DdsCompression compression;
        compression.format = format;
        ASSERT_TRUE(CompressDds(px.data(), w, h, compression, &out));
        std::vector<uint8_t> rgba;
        const uint8_t* surface = out.bytes.data() + 128;
        if (format == kDdsRgba)
        {
            ASSERT_EQ(out.bytes.size(), 128 + size_t(w) * h * 4);
            // The file's masks put B, G, R, A in memory order: the source bytes exactly.
            EXPECT_EQ(std::memcmp(surface, px.data(), px.size()), 0);
            continue;
        }
        const int dxt = format == kDdsDxt3 ? 3 : format == kDdsDxt5 ? 5 : 1;
        rgba = dxt::Decode(dxt, surface, w, h);
        long long sum = 0;
        int worst = 0;
        for (size_t i = 0; i < size_t(w) * h; ++i)
        {
            const uint8_t* s = &px[i * 4];
            const uint8_t* d = &rgba[i * 4];
            // The decoder yields R, G, B, A while the source is B, G, R, A, hence the crossed
            // indices 0 and 2. Plain DXT1 must decode as opaque whatever the source alpha is.
            const int diff[4] = {std::abs(d[0] - s[2]), std::abs(d[1] - s[1]), std::abs(d[2] - s[0]),
                                 std::abs(d[3] - (format == kDdsDxt1 ? 255 : s[3]))};
            // A transparent DXT1a pixel has no colour.
            const int channels = binaryAlpha && s[3] == 0 ? 3 : 0;
            for (int k = channels; k < 4; ++k)
            {
                sum += diff[k];
                worst = diff[k] > worst ? diff[k] : worst;
            }
            if (binaryAlpha)
                ASSERT_EQ(d[3], s[3]) << "pixel " << i;
        }
        // Three ramps in different directions lose a few levels per channel in 4 x 4
        // blocks of two end colours (and DXT3 keeps 4 bits of alpha).
        EXPECT_LT(double(sum) / (w * h * 4), 4.0);
        EXPECT_LE(worst, 40);
    }
}

TEST_F(DdsOutputTest, RefusedWriteFailsTheCompression)
{
    // Refused at the header, and in the middle of the surfaces (which the library itself
    // does not notice).
    for (int32_t format : {kDdsRgba, kDdsAlpha8, kDdsDxt5})
    {
        // A limit of 3 works only because a 16 x 16 image takes more than three writes in each of
        // these formats; with fewer the compression would succeed.
        for (int accept : {0, 1, 3})
        {
            std::vector<uint8_t> px = MakeBgra(16, 16, false);
            MemoryOutput out;
            out.acceptWrites = accept;
            DdsCompression compression;
            compression.format = format;
            EXPECT_FALSE(CompressDds(px.data(), 16, 16, compression, &out)) << "format " << format << " accept " << accept;
            EXPECT_EQ(LastDdsError(), kDdsErrorFileWrite);
            EXPECT_STRNE(LastDdsErrorText(), "");
        }
    }
}

TEST_F(DdsOutputTest, SizesOutOfRangeAreRefusedBeforeAnyWork)
{
    uint8_t pixel[4] = {};
    MemoryOutput out;
    DdsCompression compression;
    compression.format = kDdsDxt5;
    EXPECT_FALSE(CompressDds(pixel, 0, 4, compression, &out));
    EXPECT_FALSE(CompressDds(pixel, 4, 0, compression, &out));
    // Too many pixels for the library's int sizes; the pointer is never read.
    EXPECT_FALSE(CompressDds(pixel, 1u << 15, 1u << 14, compression, &out));
    EXPECT_FALSE(CompressDds(nullptr, 4, 4, compression, &out));
    // One sink serves the four refused calls, so an empty buffer shows that none of them got as
    // far as writing a header.
    EXPECT_TRUE(out.bytes.empty());
    // 2^15 * 2^14 pixels of 4 bytes are 2^31 bytes, one more than a 32-bit int can hold. The
    // estimate reports such a size, and a zero width, as -1 and not as 0 bytes.
    EXPECT_EQ(EstimateDdsSize(1u << 15, 1u << 14, kRgba, 5, false, false, false), -1);
    EXPECT_EQ(EstimateDdsSize(0, 4, kRgba, 5, false, false, false), -1);
}

TEST_F(DdsOutputTest, LastErrorStartsClearedForEachCompression)
{
    // Plants a leftover code, so the 0 checked below can only come from the compression resetting
    // it.
    SetLastDdsError(kDdsErrorFileOpen);
    std::vector<uint8_t> px = MakeBgra(4, 4, false);
    MemoryOutput out;
    DdsCompression compression;
    compression.format = kDdsDxt1;
    ASSERT_TRUE(CompressDds(px.data(), 4, 4, compression, &out));
    EXPECT_EQ(LastDdsError(), 0);
    EXPECT_STREQ(LastDdsErrorText(), "Unknown error");
}
