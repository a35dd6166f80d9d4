/*
 * Drives the TGA reader and writer through files held in memory. Tga turns header fields and data
 * into a file's bytes, Read passes them to the reader, and the tests check pixels, formats,
 * palettes or refusals; the writing tests go the other way and inspect the bytes an image
 * produces. The default Tga describes a 24-bit top-down true-colour file without a colour map, so
 * a test sets only the fields it needs. Files store blue first and rows unpadded, while images
 * hold red first and pad RGB rows to 4 bytes, so stored and expected bytes differ in order and
 * spacing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/KernelFixture.h"

namespace
{
class QvxImageTgaTest : public KernelTest
{
};

struct Tga
{
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = 2;
    uint16_t colourMapLength = 0;
    uint8_t colourMapEntryBits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelBits = 24;
    // Bit 0x20 says that the top row is stored first, and the low four bits count alpha bits, so
    // 0x28 is top-down with 8 bits of alpha and 0x08 is bottom-up.
    uint8_t descriptor = 0x20;
    std::vector<uint8_t> colourMap; // as stored: B, G, R (, A)
    std::vector<uint8_t> pixels;    // rows as stored

    std::vector<uint8_t> Bytes() const
    {
        // The order of these writes is the 18-byte header's layout, with the depth at byte 16 and
        // the descriptor at byte 17. ID, colour map and pixels follow in that order. No length is
        // checked against the header, so a test can build a file that contradicts it.
        std::vector<uint8_t> out = {idLength, colourMapType, imageType};
        Put16(out, 0);
        Put16(out, colourMapLength);
        out.push_back(colourMapEntryBits);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, width);
        Put16(out, height);
        out.push_back(pixelBits);
        out.push_back(descriptor);
        // The ID bytes have values of their own, so a reader that doesn't skip them picks up wrong
        // pixels.
        for (int i = 0; i < idLength; ++i)
            out.push_back(uint8_t(0xA0 + i));
        out.insert(out.end(), colourMap.begin(), colourMap.end());
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};

QvxImage* Read(const std::vector<uint8_t>& bytes, uint32_t requested = 0)
{
    // A requested format of 0 leaves the choice to the file. The file is held only for this call,
    // and the caller takes over the returned image, which may be null.
    HeldFile file(FileOf(bytes));
    return QvxImage::ReadTga(file.get(), requested);
}

// A 2 x 2 32-bit file, stored top row first: red, green / blue, white, alphas 1 to 4.
Tga TrueColour32()
{
    Tga t;
    t.width = 2;
    t.height = 2;
    t.pixelBits = 32;
    t.descriptor = 0x28;
    t.pixels = {0, 0, 255, 1, 0, 255, 0, 2, 255, 0, 0, 3, 255, 255, 255, 4};
    return t;
}

// A colour-mapped file of 3 x 1 indices 0, 1, 2 into a map of three entries.
Tga ColourMapped(uint8_t entryBits)
{
    Tga t;
    t.colourMapType = 1;
    t.imageType = 1;
    t.colourMapLength = 3;
    t.colourMapEntryBits = entryBits;
    t.width = 3;
    t.height = 1;
    t.pixelBits = 8;
    if (entryBits == 32)
        t.colourMap = {30, 20, 10, 100, 60, 50, 40, 200, 90, 80, 70, 255};
    else
        t.colourMap = {30, 20, 10, 60, 50, 40, 90, 80, 70};
    t.pixels = {0, 1, 2};
    return t;
}

TEST_F(QvxImageTgaTest, TrueColourPixelsArriveInRgbOrder)
{
    HeldImage image(Read(TrueColour32().Bytes()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat(), uint32_t(Image_RGBA));
    const uint8_t expected[16] = {255, 0, 0, 1, 0, 255, 0, 2, 0, 0, 255, 3, 255, 255, 255, 4};
    EXPECT_EQ(std::memcmp(image->GetPixels(), expected, 16), 0);

    Tga rgb;
    rgb.width = 3;
    rgb.height = 1;
    rgb.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    HeldImage image24(Read(rgb.Bytes()));
    ASSERT_TRUE(image24);
    EXPECT_EQ(image24->GetFormat(), uint32_t(Image_RGB));
    const uint8_t expected24[9] = {3, 2, 1, 6, 5, 4, 9, 8, 7};
    EXPECT_EQ(std::memcmp(image24->GetPixels(), expected24, 9), 0);
}

TEST_F(QvxImageTgaTest, BottomUpAndTopDownFilesGiveTheSameImage)
{
    Tga top = TrueColour32();
    Tga bottom = top;
    bottom.descriptor = 0x08;
    bottom.pixels = {255, 0, 0, 3, 255, 255, 255, 4, 0, 0, 255, 1, 0, 255, 0, 2};
    // An ID field is skipped.
    bottom.idLength = 5;
    HeldImage a(Read(top.Bytes()));
    HeldImage b(Read(bottom.Bytes()));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->Equals(*b));
}

TEST_F(QvxImageTgaTest, ColourMappedFilesResolveToTheRequestedFormat)
{
    struct Case
    {
        uint8_t entryBits;
        uint32_t requested;
        uint32_t format;
        std::vector<uint8_t> pixels;
    };
    // With no request, the entry size picks the format: RGBA for 32 bits, RGB for 24. A8 takes the
    // entry's alpha if it has one and otherwise the mean of its colours, so 10 20 30 gives 20.
    // Asking for RGBA from a 24-bit map adds alpha 255, and asking for indices leaves the pixels
    // as stored.
    const Case cases[] = {
        {32, 0, Image_RGBA, {10, 20, 30, 100, 40, 50, 60, 200, 70, 80, 90, 255}},
        {24, 0, Image_RGB, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {32, Image_A8, Image_A8, {100, 200, 255}},
        {24, Image_A8, Image_A8, {20, 50, 80}},
        {24, Image_RGBA, Image_RGBA, {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255}},
        {32, Image_RGB, Image_RGB, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {24, Image_Indexed, Image_Indexed, {0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.entryBits) << " bits, requested " << c.requested);
        HeldImage image(Read(ColourMapped(c.entryBits).Bytes(), c.requested));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetFormat(), c.format);
        EXPECT_EQ(std::vector<uint8_t>(image->GetPixels(), image->GetPixels() + c.pixels.size()), c.pixels);
    }
    HeldImage indexed(Read(ColourMapped(32).Bytes(), Image_Indexed));
    ASSERT_TRUE(indexed);
    ASSERT_EQ(indexed->GetPalette().Size(), 3u);
    // The palette is packed as ARGB: alpha 100 is 0x64, and 10, 20, 30 are 0A, 14, 1E.
    EXPECT_EQ(indexed->GetPalette()[0], 0x640A141Eu);
    EXPECT_EQ(indexed->GetPalette()[2], 0xFF46505Au);
}

TEST_F(QvxImageTgaTest, IndicesPastTheColourMapReadAsZero)
{
    Tga t = ColourMapped(32);
    // Index 2 is the last valid entry, 3 the first past the map and 255 the largest a byte can
    // hold. The two outside the map give zero in every channel, alpha included, and the read still
    // succeeds.
    t.pixels = {2, 3, 255};
    HeldImage image(Read(t.Bytes()));
    ASSERT_TRUE(image);
    const uint8_t expected[12] = {70, 80, 90, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(image->GetPixels(), expected, 12), 0);
    // An 8-bit file without a colour map has only such indices.
    Tga bare;
    bare.width = 2;
    bare.height = 1;
    bare.pixelBits = 8;
    bare.pixels = {7, 9};
    HeldImage black(Read(bare.Bytes()));
    ASSERT_TRUE(black);
    EXPECT_EQ(black->GetFormat(), uint32_t(Image_RGB));
    EXPECT_EQ(black->Row(0)[0] | black->Row(0)[3], 0);
}

TEST_F(QvxImageTgaTest, ColourMapOf256EntriesIsTheLargestAccepted)
{
    // The 257-entry file carries its whole map, so it's refused for the length and not for missing
    // bytes. 256 entries are all that an 8-bit index can reach.
    for (uint16_t length : {256, 257})
    {
        Tga t;
        t.colourMapType = 1;
        t.imageType = 1;
        t.colourMapLength = length;
        t.colourMapEntryBits = 24;
        t.colourMap.assign(size_t(length) * 3, 7);
        t.width = 1;
        t.height = 1;
        t.pixelBits = 8;
        t.pixels = {255};
        HeldImage image(Read(t.Bytes()));
        EXPECT_EQ(bool(image), length == 256) << length;
    }
}

TEST_F(QvxImageTgaTest, UnsupportedFilesAndRequestsAreRefused)
{
    struct Case
    {
        const char* what;
        Tga tga;
        uint32_t requested;
    };
    // Each variant starts from a file the reader accepts and changes a field or two, with enough
    // bytes left for what the header asks, so the refusal comes from the header and not from a
    // short read.
    Tga rle = TrueColour32();
    rle.imageType = 10;
    Tga grey = TrueColour32();
    grey.imageType = 3;
    grey.pixelBits = 8;
    Tga sixteen = TrueColour32();
    sixteen.pixelBits = 16;
    Tga mapWithTrueColourType = ColourMapped(24);
    mapWithTrueColourType.imageType = 2;
    Tga mapType2 = ColourMapped(24);
    mapType2.colourMapType = 2;
    Tga entry16 = ColourMapped(24);
    entry16.colourMapEntryBits = 16;
    Tga empty = TrueColour32();
    empty.width = 0;
    const Case cases[] = {
        {"run-length encoded", rle, 0},
        {"grey", grey, 0},
        {"16 bits a pixel", sixteen, 0},
        {"colour map with image type 2", mapWithTrueColourType, 0},
        {"colour-map type 2", mapType2, 0},
        {"16-bit colour-map entries", entry16, 0},
        {"no width", empty, 0},
        {"24-bit data as indices", TrueColour32(), Image_Indexed},
        {"requested L8", TrueColour32(), Image_L8},
        {"requested DXT1", TrueColour32(), Image_DXT1},
    };
    for (const Case& c : cases)
    {
        HeldImage image(Read(c.tga.Bytes(), c.requested));
        EXPECT_FALSE(image) << c.what;
    }
    EXPECT_EQ(QvxImage::ReadTga(nullptr, 0), nullptr);
    HeldFile closed(FileOf(TrueColour32().Bytes()));
    closed->CloseFile();
    EXPECT_EQ(QvxImage::ReadTga(closed.get(), 0), nullptr);
}

TEST_F(QvxImageTgaTest, EveryTruncationFailsCleanly)
{
    for (const Tga& t : {TrueColour32(), ColourMapped(32)})
    {
        std::vector<uint8_t> bytes = t.Bytes();
        // The cuts run from an empty file to one byte short of the end, through header, colour map
        // and pixels. Reading the complete file afterwards shows that the missing bytes were the
        // cause.
        for (size_t n = 0; n < bytes.size(); ++n)
        {
            HeldImage image(Read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n))));
            EXPECT_FALSE(image) << "cut at " << n;
        }
        HeldImage whole(Read(bytes));
        EXPECT_TRUE(whole);
    }
}

TEST_F(QvxImageTgaTest, HugeHeaderWithoutItsRowsIsRefusedBeforeAllocating)
{
    // 8000 x 8000 x 4 bytes lies under the image limit, so only the check against the
    // bytes left in the file keeps the reader from asking for it.
    Tga t = TrueColour32();
    t.width = 8000;
    t.height = 8000;
    // The header claims 256000000 bytes while 16 follow. This 1 MiB heap would refuse such a block
    // and the image would be null either way, so the refusal count is what proves the reader
    // didn't ask.
    LimitedHeap heap(1 << 20);
    HeldFile file(FileOf(t.Bytes()));
    HeldImage image(QvxImage::ReadTga(file.get(), 0, heap.get()));
    EXPECT_FALSE(image);
    EXPECT_EQ(heap.refusals, 0);
}

TEST_F(QvxImageTgaTest, WrittenFilesHaveTheirSizesAndReadBack)
{
    struct Case
    {
        uint32_t format, width, height;
        size_t fileSize;
    };
    // An A8 file carries 768 bytes of colour map, 256 entries of 3 bytes, between header and
    // pixels. RGB at 5 x 3 writes 15 bytes a row although the image keeps 16.
    const Case cases[] = {
        {Image_A8, 5, 3, 18 + 768 + 15},
        {Image_RGB, 5, 3, 18 + 15 * 3}, // the row padding is not written
        {Image_RGBA, 3, 2, 18 + 24},
        // Rows written several at a time: many small padded rows over several pieces, the
        // last one partly filled, and rows each larger than a piece.
        {Image_RGB, 3, 30001, 18 + 30001 * 9},
        {Image_A8, 7, 20000, 18 + 768 + 20000 * 7},
        {Image_RGBA, 17000, 3, 18 + 17000 * 3 * 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        HeldImage image(QvxImage::Create(c.format, c.width, c.height));
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                image->SetPixel(x, y, VColor{0x01000000u * (x + 1) + 0x010203u * (y * 7 + x + 1)});
        HeldFile file(FileOf({}));
        ASSERT_TRUE(image->WriteTga(file.get()));
        EXPECT_EQ(file->Bytes().size(), c.fileSize);
        const std::vector<uint8_t>& b = file->Bytes();
        EXPECT_EQ(b[16], c.format == Image_A8 ? 8 : (c.format == Image_RGB ? 24 : 32));
        EXPECT_EQ(b[17], c.format == Image_RGBA ? 0x28 : 0x20);
        file->SetPosition64(0, kFileOriginStart);
        // The format has to be requested, because an A8 image is stored as 8-bit indices with a
        // 24-bit map, which would otherwise be read as RGB.
        HeldImage back(QvxImage::ReadTga(file.get(), c.format));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->Equals(*image));
    }
}

// Every pixel of a true-colour row goes out blue, green, red (then alpha), whatever the
// row's width: pixels in whole groups (of four, of sixteen) and those left after them
// alike, rows too short for a group, and rows whose padding follows the last pixel.
TEST_F(QvxImageTgaTest, TrueColourRowsAreWrittenBlueFirstAtEveryWidth)
{
    std::vector<uint32_t> widths;
    for (uint32_t width = 1; width <= 40; ++width)
        widths.push_back(width);
    for (uint32_t width : {47u, 48u, 49u, 50u, 51u, 63u, 64u, 65u, 66u, 67u, 255u, 256u, 257u, 1001u})
        widths.push_back(width);
    for (uint32_t format : {Image_RGB, Image_RGBA})
    {
        const uint32_t step = format == Image_RGB ? 3 : 4;
        for (uint32_t width : widths)
        {
            SCOPED_TRACE(testing::Message() << "format " << format << " width " << width);
            const uint32_t height = 2;
            HeldImage image(QvxImage::Create(format, width, height));
            ASSERT_TRUE(image);
            for (uint32_t y = 0; y < height; ++y)
            {
                uint8_t* row = image->Row(y);
                for (uint32_t i = 0; i < width * step; ++i)
                    row[i] = uint8_t(y * 100 + i + 1);
            }
            HeldFile file(FileOf({}));
            ASSERT_TRUE(image->WriteTga(file.get()));
            const std::vector<uint8_t>& b = file->Bytes();
            ASSERT_EQ(b.size(), 18u + size_t(width) * height * step);
            for (uint32_t y = 0; y < height; ++y)
            {
                // Rows are stored top first (descriptor 0x20).
                const uint8_t* written = b.data() + 18 + size_t(y) * width * step;
                // Image rows advance by the padded pitch, file rows by width x step: at RGB width
                // 5, row 1 starts at byte 16 in memory but at byte 15 of the stored pixels.
                const uint8_t* row = image->Row(y);
                for (uint32_t x = 0; x < width; ++x)
                {
                    const uint8_t* in = row + x * step;
                    const uint8_t* out = written + x * step;
                    EXPECT_EQ(out[0], in[2]) << x;
                    EXPECT_EQ(out[1], in[1]) << x;
                    EXPECT_EQ(out[2], in[0]) << x;
                    if (step == 4)
                        EXPECT_EQ(out[3], in[3]) << x;
                }
            }
        }
    }
}

TEST_F(QvxImageTgaTest, WritingFailsWhenTheFileStopsTakingBytes)
{
    HeldImage image(QvxImage::Create(Image_RGBA, 16, 16));
    // The limits stop the file before anything, inside the header, right after it, inside the
    // second row of 64 bytes, and one byte before the end, so even a failure on the last byte must
    // be reported.
    for (int64_t limit : {0, 10, 18, 100, 18 + 16 * 64 - 1})
    {
        HeldFile file(FileOf({}));
        file->writeLimit = limit;
        EXPECT_FALSE(image->WriteTga(file.get())) << limit;
    }
    HeldFile readOnly(new MemoryFile({}, false));
    EXPECT_FALSE(image->WriteTga(readOnly.get()));
    HeldImage dxt(QvxImage::Create(Image_DXT1, 4, 4));
    HeldFile file(FileOf({}));
    EXPECT_FALSE(dxt->WriteTga(file.get()));
    // A width of 70000 cut to 16 bits would be stored as 4464.
    HeldImage wide(QvxImage::Create(Image_A8, 70000, 1));
    EXPECT_FALSE(wide->WriteTga(file.get())) << "the header holds 16-bit sizes";
}
}

TEST_F(QvxImageTgaTest, EmptyColourMapGivesAnIndexedImageWithoutPalette)
{
    Tga t;
    t.colourMapType = 1;
    t.imageType = 1;
    // A colour-map type of 1 with no entries is accepted, and the single pixel byte follows the
    // header directly. Its index 3 points at no entry, yet the request for indices still succeeds.
    t.colourMapLength = 0;
    t.colourMapEntryBits = 24;
    t.width = 1;
    t.height = 1;
    t.pixelBits = 8;
    t.pixels = {3};
    HeldImage image(Read(t.Bytes(), Image_Indexed));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPalette().Size(), 0u);
}
