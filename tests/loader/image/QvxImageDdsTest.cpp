/*
 * Checks QvxImage::ReadDds against two sources of DDS bytes: headers assembled by hand in Dds, and
 * files produced on the spot by NVIDIA Texture Tools. A test changes some fields of a Dds, Bytes()
 * serialises it and Read() passes it through the loader; input that must be refused has to come
 * back as a null image. For the compressor's files, Picture() supplies the pixels and Compress()
 * returns the file in memory. The block decoders written here then turn loaded blocks back into
 * colours, so that comparison does not lean on the loader's own idea of the format.
 */
#include <gtest/gtest.h>

#include <nvtt/nvtt.h>

#include <cstdlib>
#include <cstring>

#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/KernelFixture.h"

namespace
{
class QvxImageDdsTest : public KernelTest
{
};

// A DDS header of our own making.
struct Dds
{
    uint32_t flags = 0x1007; // caps, height, width, pixel format
    uint32_t height = 4;
    uint32_t width = 4;
    uint32_t pitchOrLinearSize = 0;
    uint32_t mipCount = 0;
    uint32_t formatSize = 32;
    uint32_t pixelFlags = 0x4;
    uint32_t fourCC = 0x31545844; // "DXT1"
    uint32_t bits = 0;
    uint32_t masks[4] = {};
    uint32_t magic = 0x20534444;
    uint32_t headerSize = 124;
    std::vector<uint8_t> data;

    // Fields go out in file order, not in order of declaration. The words add up to 8 + 11 + 8 + 5
    // = 32, so pixel data begins at byte 128.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out;
        Put32(out, magic);
        Put32(out, headerSize);
        Put32(out, flags);
        Put32(out, height);
        Put32(out, width);
        Put32(out, pitchOrLinearSize);
        Put32(out, 0);
        Put32(out, mipCount);
        for (int i = 0; i < 11; ++i)
            Put32(out, 0);
        Put32(out, formatSize);
        Put32(out, pixelFlags);
        Put32(out, fourCC);
        Put32(out, bits);
        for (uint32_t m : masks)
            Put32(out, m);
        for (int i = 0; i < 5; ++i)
            Put32(out, 0);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

// The HeldFile lasts only for this call, so checks on the returned image also show that it no
// longer needs the file. The caller takes the image over.
QvxImage* Read(const std::vector<uint8_t>& bytes, VMemoryHeap* heap = nullptr)
{
    HeldFile file(FileOf(bytes));
    return QvxImage::ReadDds(file.get(), heap);
}

// The masks put blue in byte 0, green in byte 1 and red in byte 2 of a pixel; the alpha mask stays
// 0. The data covers exactly one level, so tests with mipmaps or missing bytes resize it.
Dds Rgba32(uint32_t width, uint32_t height)
{
    Dds d;
    d.width = width;
    d.height = height;
    d.pixelFlags = 0x40;
    d.fourCC = 0;
    d.bits = 32;
    d.masks[0] = 0x00FF0000;
    d.masks[1] = 0x0000FF00;
    d.masks[2] = 0x000000FF;
    d.data.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < d.data.size(); ++i)
        d.data[i] = uint8_t(i);
    return d;
}

TEST_F(QvxImageDdsTest, LinearSizeOfABlockFileGivesThePitchOfABlockRow)
{
    Dds d;
    d.flags |= 0x80000;
    d.width = d.height = 64;
    // This is the size of the whole level, not of a row. 64x64 in DXT5 is 16 rows of 16 blocks at
    // 16 bytes, so 4096 / 16 gives the expected pitch of 256.
    d.pitchOrLinearSize = 4096;
    d.fourCC = 0x35545844; // "DXT5"
    d.data.assign(4096, 0x5A);
    HeldImage image(Read(d.Bytes()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat(), uint32_t(Image_DXT5));
    EXPECT_EQ(image->GetPitch(), 256u);
    EXPECT_EQ(image->GetDataSize(), 4096u);
    // A mip count of 0 in the header still means one level.
    EXPECT_EQ(image->GetMipLevels(), 1u);
    EXPECT_EQ(image->GetPixels()[4095], 0x5A);
}

TEST_F(QvxImageDdsTest, MasksPlaceTheColourBytesAndAlphaDefaultsTo255)
{
    Dds d = Rgba32(2, 1);
    d.data = {10, 20, 30, 40, 50, 60, 70, 80};
    HeldImage image(Read(d.Bytes()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat(), uint32_t(Image_RGBA));
    EXPECT_EQ(image->GetPitch(), 8u);
    // The pixel 10, 20, 30, 40 reads as red 30, green 20, blue 10. No mask covers the 40, so alpha
    // becomes 255.
    const uint8_t expected[8] = {30, 20, 10, 255, 70, 60, 50, 255};
    EXPECT_EQ(std::memcmp(image->GetPixels(), expected, 8), 0);

    // With the alpha-pixels flag the alpha mask is used; odd masks shift by their lowest bit.
    d.pixelFlags = 0x41;
    // Red now comes from byte 0, green from byte 3, blue from byte 1 and alpha from byte 2.
    d.masks[0] = 0x000000FF;
    d.masks[1] = 0xFF000000;
    d.masks[2] = 0x0000FF00;
    d.masks[3] = 0x00FF0000;
    HeldImage swizzled(Read(d.Bytes()));
    ASSERT_TRUE(swizzled);
    const uint8_t expectedSwizzled[8] = {10, 40, 20, 30, 50, 80, 60, 70};
    EXPECT_EQ(std::memcmp(swizzled->GetPixels(), expectedSwizzled, 8), 0);
}

TEST_F(QvxImageDdsTest, UnsupportedHeadersAreRefused)
{
    struct Case
    {
        const char* what;
        Dds dds;
    };
    // One 4x4 DXT1 block of 8 bytes, consistent in itself. add() changes a copy, so no case
    // inherits the damage of an earlier one.
    Dds base;
    base.data.assign(8, 0);
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change) {
        Dds d = base;
        change(d);
        cases.push_back({what, d});
    };
    add("magic", [](Dds& d) { d.magic = 0x20534445; });
    add("header size", [](Dds& d) { d.headerSize = 120; });
    add("pixel-format size", [](Dds& d) { d.formatSize = 24; });
    add("FourCC DXT2", [](Dds& d) { d.fourCC = 0x32545844; });
    add("16 bits", [](Dds& d) {
        d.pixelFlags = 0x40;
        d.bits = 16;
    });
    add("8 bits without alpha-only", [](Dds& d) {
        d.pixelFlags = 0x40;
        d.bits = 8;
    });
    add("neither FourCC nor RGB", [](Dds& d) { d.pixelFlags = 0x1; });
    add("no width", [](Dds& d) { d.width = 0; });
    // Levels of 4x4, 2x2 and 1x1 pixels each take a whole block, which makes 24 bytes against the
    // 16 present.
    add("mip chain longer than the data", [](Dds& d) {
        d.flags |= 0x20000;
        d.mipCount = 3; // 8 + 8 + 8 bytes
        d.data.assign(16, 0);
    });
    // At 8 bytes a level this chain would need about 32 GiB, so the reader must turn it down
    // rather than follow the count.
    add("absurd mip count", [](Dds& d) {
        d.flags |= 0x20000;
        d.mipCount = 0xFFFFFFFF;
        d.data.assign(4096, 0);
    });
    add("no data", [](Dds& d) { d.data.clear(); });
    Dds narrow = Rgba32(4, 2);
    narrow.flags |= 0x8;
    narrow.pitchOrLinearSize = 12; // rows of 4 pixels need 16 bytes
    cases.push_back({"pitch below the width", narrow});
    Dds shortRgba = Rgba32(4, 4);
    shortRgba.data.resize(60);
    cases.push_back({"short pixel block", shortRgba});
    for (const Case& c : cases)
    {
        HeldImage image(Read(c.dds.Bytes()));
        EXPECT_FALSE(image) << c.what;
    }
    EXPECT_EQ(QvxImage::ReadDds(nullptr), nullptr);
}

TEST_F(QvxImageDdsTest, EveryTruncationFailsCleanlyAndHugeSizesAreNotAllocated)
{
    // With its header this file has 168 bytes, and each length from 0 to 167 must be refused. The
    // uncut file has to load afterwards, or those refusals would prove nothing.
    Dds d = Rgba32(3, 3);
    d.flags |= 0x20000;
    d.mipCount = 2; // 36 + 4 bytes
    d.data.resize(40);
    std::vector<uint8_t> bytes = d.Bytes();
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        HeldImage image(Read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n))));
        EXPECT_FALSE(image) << "cut at " << n;
    }
    HeldImage whole(Read(bytes));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->GetMipLevels(), 2u);

    // Sizes whose 32-bit products wrap, and one that is merely large: refused on the header.
    LimitedHeap heap(1 << 20);
    // A side of 0x10000 needs 2^34 bytes and 0x80000000 a pitch of 2^33. Both are 0 in 32 bits and
    // would seem to fit the 4 bytes of data. 8000 needs 256,000,000 bytes, which does not wrap.
    for (uint32_t side : {0x10000u, 0x80000000u, 8000u})
    {
        Dds huge = Rgba32(1, 1);
        huge.width = huge.height = side;
        huge.flags |= 0x8;
        huge.pitchOrLinearSize = side * 4;
        HeldImage image(Read(huge.Bytes(), heap.get()));
        EXPECT_FALSE(image) << side;
    }
    EXPECT_EQ(heap.refusals, 0);
}

// ---------------------------------------------------------------------------------------
// Files written by NVIDIA Texture Tools

struct MemoryOutput : nvtt::OutputHandler
{
    // Appending the pieces in call order yields the complete file, header first. beginImage() has
    // nothing to add, since the levels simply follow each other.
    std::vector<uint8_t> bytes;
    void beginImage(int, int, int, int, int, int) override {}
    bool writeData(const void* data, int size) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
};

// A smooth picture with varying alpha, as B, G, R, A words for the compressor.
std::vector<uint8_t> Picture(uint32_t width, uint32_t height)
{
    // Both sides must be at least 2, since the ramps divide by width - 1 and height - 1. Red stays
    // within 128 to 143, while alpha falls from 255 in the first corner to 0 in the last.
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(255 * x / (width - 1));
            p[1] = uint8_t(255 * y / (height - 1));
            p[2] = uint8_t(128 + (x + y) % 16);
            p[3] = uint8_t(255 - 255 * (x + y) / (width + height - 2));
        }
    return bgra;
}

// bits matters only for Format_RGBA, where 24 selects a layout without alpha. A failed run is
// reported through EXPECT_TRUE, and whatever was written up to then is still returned.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height, nvtt::Format format,
                              bool mipmaps, uint32_t bits = 32)
{
    nvtt::InputOptions input;
    input.setTextureLayout(nvtt::TextureType_2D, int(width), int(height));
    input.setMipmapData(bgra.data(), int(width), int(height));
    input.setMipmapGeneration(mipmaps);
    nvtt::CompressionOptions compression;
    compression.setFormat(format);
    compression.setQuality(nvtt::Quality_Fastest);
    if (format == nvtt::Format_RGBA && bits == 24)
        compression.setPixelFormat(24, 0xFF0000, 0xFF00, 0xFF, 0);
    MemoryOutput output;
    nvtt::OutputOptions options;
    options.setOutputHandler(&output);
    nvtt::Compressor compressor;
    compressor.enableCudaAcceleration(false);
    EXPECT_TRUE(compressor.process(input, compression, options));
    return output.bytes;
}

// Stretches the 5- and 6-bit fields to 0 to 255, rounding down: 31 gives 255, and 16 gives 16 *
// 255 / 31 = 131.
void Colour565(uint16_t c, int rgb[3])
{
    rgb[0] = (c >> 11 & 31) * 255 / 31;
    rgb[1] = (c >> 5 & 63) * 255 / 63;
    rgb[2] = (c & 31) * 255 / 31;
}

// Decodes the colour part of a block (8 bytes) into 16 R, G, B triples.
void DecodeColourBlock(const uint8_t* block, bool fourColour, int out[16][3])
{
    uint16_t c0 = uint16_t(block[0] | block[1] << 8);
    uint16_t c1 = uint16_t(block[2] | block[3] << 8);
    int palette[4][3];
    Colour565(c0, palette[0]);
    Colour565(c1, palette[1]);
    for (int i = 0; i < 3; ++i)
    {
        // DXT1 signals its mode by the order of the two end colours; DXT3 and DXT5 use four
        // colours whatever the order, hence the flag. From 255 and 0 in a channel, four-colour
        // mode derives 170 and 85, the other mode 127 and 0.
        if (fourColour || c0 > c1)
        {
            palette[2][i] = (2 * palette[0][i] + palette[1][i]) / 3;
            palette[3][i] = (palette[0][i] + 2 * palette[1][i]) / 3;
        }
        else
        {
            palette[2][i] = (palette[0][i] + palette[1][i]) / 2;
            palette[3][i] = 0;
        }
    }
    // Two bits per pixel, the first pixel lowest. A first index byte of 0xE4 gives pixels 0 to 3
    // the palette entries 0, 1, 2 and 3.
    uint32_t indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 | uint32_t(block[7]) << 24;
    for (int p = 0; p < 16; ++p)
        std::memcpy(out[p], palette[indices >> (2 * p) & 3], sizeof(out[p]));
}

// Reads the first 8 bytes of a 16-byte block. A format other than DXT3 is decoded as DXT5, so DXT1
// blocks must not be passed.
void DecodeAlphaBlock(const uint8_t* block, nvtt::Format format, int out[16])
{
    if (format == nvtt::Format_DXT3)
    {
        // Low half of each byte first; the factor 17 stretches 15 to 255. The byte 0xF0 gives 0,
        // then 255.
        for (int p = 0; p < 16; ++p)
            out[p] = ((block[p / 2] >> (4 * (p % 2))) & 15) * 17;
        return;
    }
    int a[8] = {block[0], block[1]};
    // The order of the two end values selects the ramp. 70 and 0 give six steps from 60 down to
    // 10; 0 and 50 give four steps from 10 up to 40, followed by the fixed 0 and 255.
    for (int i = 2; i < 8; ++i)
        a[i] = a[0] > a[1] ? ((8 - i) * a[0] + (i - 1) * a[1]) / 7
                           : (i < 6 ? ((6 - i) * a[0] + (i - 1) * a[1]) / 5 : (i == 6 ? 0 : 255));
    // The 3-bit codes cross byte borders, the third pixel's taking bits 6 to 8, so the six bytes
    // are joined first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int p = 0; p < 16; ++p)
        out[p] = a[bits >> (3 * p) & 7];
}

TEST_F(QvxImageDdsTest, BlockFilesWrittenByTextureToolsReadBackWithTheirMipChains)
{
    const uint32_t width = 32, height = 16;
    std::vector<uint8_t> bgra = Picture(width, height);
    struct Case
    {
        nvtt::Format format;
        uint32_t expected;
        uint32_t blockBytes;
    };
    const Case cases[] = {{nvtt::Format_DXT1, Image_DXT1, 8},
                          {nvtt::Format_DXT3, Image_DXT3, 16},
                          {nvtt::Format_DXT5, Image_DXT5, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        std::vector<uint8_t> file = Compress(bgra, width, height, c.format, true);
        ASSERT_GT(file.size(), 128u);
        HeldImage image(Read(file));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetFormat(), c.expected);
        EXPECT_EQ(image->GetWidth(), width);
        EXPECT_EQ(image->GetHeight(), height);
        EXPECT_EQ(image->GetMipLevels(), 6u); // 32x16 down to 1x1
        // The levels hold 32, 8, 2, 1, 1 and 1 blocks, together 45: 360 bytes for DXT1 and 720 for
        // the other two.
        EXPECT_EQ(image->GetDataSize(), file.size() - 128);
        EXPECT_EQ(image->Desc().MipChainSize(), image->GetDataSize());
        EXPECT_EQ(std::memcmp(image->GetPixels(), file.data() + 128, image->GetDataSize()), 0);
        QvxMipLevel level;
        ASSERT_TRUE(image->Desc().MipLevel(5, &level));
        EXPECT_EQ(level.width, 1u);
        EXPECT_EQ(level.size, c.blockBytes);

        // The blocks of level 0 decode to the picture, within what the format loses.
        const uint32_t blocksAcross = width / 4;
        long error = 0;
        for (uint32_t by = 0; by < height / 4; ++by)
            for (uint32_t bx = 0; bx < blocksAcross; ++bx)
            {
                const uint8_t* block = image->GetPixels() + (by * blocksAcross + bx) * c.blockBytes;
                int colours[16][3];
                int alphas[16];
                // A 16-byte block has its alpha in the first half and its colours in the second.
                const uint8_t* colourBlock = c.blockBytes == 16 ? block + 8 : block;
                DecodeColourBlock(colourBlock, c.blockBytes == 16, colours);
                if (c.blockBytes == 16)
                    DecodeAlphaBlock(block, c.format, alphas);
                for (int p = 0; p < 16; ++p)
                {
                    // Pixel p lies p / 4 rows down and p % 4 columns into its block. With by = 1,
                    // bx = 2 and p = 6 that is row 5, column 10, at byte (5 * 32 + 10) * 4 = 680.
                    const uint8_t* s = &bgra[((by * 4 + uint32_t(p) / 4) * width + bx * 4 + uint32_t(p) % 4) * 4];
                    error += std::abs(colours[p][0] - s[2]) + std::abs(colours[p][1] - s[1]) +
                             std::abs(colours[p][2] - s[0]);
                    if (c.blockBytes == 16)
                        error += std::abs(alphas[p] - s[3]);
                }
            }
        // The mean per pixel of the absolute differences, summed over three channels or, with
        // alpha, four.
        EXPECT_LT(double(error) / (width * height), 24.0);
    }
}

TEST_F(QvxImageDdsTest, UncompressedFilesWrittenByTextureToolsReadBackLevelByLevel)
{
    for (uint32_t bits : {32u, 24u})
    {
        // Widths whose rows of 3 bytes need padding at some level.
        const uint32_t width = 6, height = 5;
        SCOPED_TRACE(bits);
        std::vector<uint8_t> bgra = Picture(width, height);
        std::vector<uint8_t> file = Compress(bgra, width, height, nvtt::Format_RGBA, true, bits);
        HeldImage image(Read(file));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetFormat(), uint32_t(bits == 32 ? Image_RGBA : Image_RGB));
        EXPECT_EQ(image->GetMipLevels(), 3u);
        EXPECT_EQ(image->GetDataSize(), file.size() - 128);
        // Level 0 is the picture itself.
        const uint32_t bpp = bits / 8;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                const uint8_t* s = &bgra[(y * width + x) * 4];
                const uint8_t* p = image->Row(y) + x * bpp;
                ASSERT_EQ(p[0], s[2]);
                ASSERT_EQ(p[1], s[1]);
                ASSERT_EQ(p[2], s[0]);
                if (bpp == 4)
                    ASSERT_EQ(p[3], s[3]);
            }
        // Every level sits where the file has it, R and B exchanged from the file's order.
        uint32_t filePitch = file[20] | file[21] << 8;
        size_t offset = 128;
        uint32_t w = width, h = height;
        for (uint32_t n = 0; n < 3; ++n)
        {
            QvxMipLevel level;
            ASSERT_TRUE(image->Desc().MipLevel(n, &level)) << n;
            EXPECT_EQ(level.width, w);
            // The header gives a pitch for level 0 only. Smaller levels are expected with rows
            // rounded up to 4 bytes: at 24 bits, 3 pixels are 9 bytes and become 12.
            EXPECT_EQ(level.pitch, n == 0 ? filePitch : ((w * bpp + 3) & ~3u));
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const uint8_t* f = &file[offset + y * level.pitch + x * bpp];
                    const uint8_t* p = level.pixels + y * level.pitch + x * bpp;
                    ASSERT_EQ(p[0], f[2]) << n;
                    ASSERT_EQ(p[2], f[0]) << n;
                }
            offset += size_t(level.pitch) * h;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        // Ending exactly at the file's size shows that nothing follows the last level.
        EXPECT_EQ(offset, file.size());
    }
}
}
