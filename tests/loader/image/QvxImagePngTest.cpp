/*
 * Tests the reading and writing of PNG files by QvxImage, with libpng used directly to make the
 * input and to judge the output. For reading, a PngPicture goes through EncodePng to file bytes,
 * Read passes them to ReadPng as an in-memory file, and PixelsOf strips the row padding before the
 * comparison. For writing, WritePng fills a memory file whose bytes DecodeRgba turns back into
 * pixels. The failure tests start from a valid file and cut it, flip bits or patch its header,
 * renewing the header checksum where a check behind it is to be reached. Further tests cover the
 * side limit, which yields an image with its size and format but no pixels.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <zlib.h>

#include <csetjmp>
#include <cstring>

#include "loader/image/QvxPNGState.h"
#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/KernelFixture.h"

namespace
{
class QvxImagePngTest : public KernelTest
{
};

// A PNG written by libpng itself.
struct PngPicture
{
    uint32_t width = 2;
    uint32_t height = 2;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    // Rows of equal length without padding between them. EncodePng divides the size by the height
    // to find the row length, so the size must be a multiple of the height.
    std::vector<uint8_t> rows; // packed rows as libpng takes them
    std::vector<png_color> palette;
    // May be shorter than the palette; PNG treats the entries beyond it as opaque.
    std::vector<uint8_t> transparency; // tRNS alphas of palette entries
    bool interlaced = false;
    // Zero means that no gAMA chunk is written.
    double gamma = 0.0;
};

// Write callback for libpng, which calls it with successive pieces of the file. The I/O pointer is
// the output vector that EncodePng registers, so the pieces simply add up to the file.
void AppendBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

std::vector<uint8_t> EncodePng(const PngPicture& picture)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a write error by jumping back to this point, so one branch frees both structs
    // and returns an empty file with the test marked as failed.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colourType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), int(picture.palette.size()));
    if (!picture.transparency.empty())
        png_set_tRNS(png, info, picture.transparency.data(), int(picture.transparency.size()), nullptr);
    if (picture.gamma > 0.0)
        png_set_gAMA(png, info, picture.gamma);
    // Writes the header together with the palette, transparency and gamma chunks, so all of them
    // have to be set before this call.
    png_write_info(png, info);
    // Works for packed pixels too: a row of eight 1-bit pixels is one byte, and 1 / 1 gives a row
    // length of 1.
    size_t rowBytes = picture.rows.size() / picture.height;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < picture.height; ++y)
        rows.push_back(const_cast<png_bytep>(picture.rows.data() + y * rowBytes));
    // Goes through all Adam7 passes by itself when interlacing was chosen, so the rows are handed
    // over once in either case.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// libpng's own reading of a file, as 8-bit R, G, B, A.
std::vector<uint8_t> DecodeRgba(const std::vector<uint8_t>& bytes, uint32_t* width, uint32_t* height)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    // The simplified libpng interface needs the version set and the other fields zero before the
    // header is read.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return {};
    // Belongs between the two calls: the first fills in the format of the file, while
    // PNG_IMAGE_SIZE and the finishing call go by the value stored here. Asking for RGBA makes
    // libpng convert any colour type to four 8-bit channels.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which is why callers can index pixels as y *
    // width + x.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    *width = image.width;
    *height = image.height;
    return pixels;
}

// The memory file is dropped on return, while the image belongs to the caller. Null means that
// reading failed.
QvxImage* Read(const std::vector<uint8_t>& bytes, VMemoryHeap* heap = nullptr)
{
    HeldFile file(FileOf(bytes));
    return QvxImage::ReadPng(file.get(), heap);
}

std::vector<uint8_t> PixelsOf(const QvxImage& image)
{
    std::vector<uint8_t> out;
    // The pitch may be larger than the pixels of a row, so rows are copied one by one and the
    // padding is left out.
    const uint32_t rowBytes = image.GetWidth() * QvxImage::BytesPerPixel(image.GetFormat());
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        out.insert(out.end(), image.Row(y), image.Row(y) + rowBytes);
    return out;
}

TEST_F(QvxImagePngTest, EveryColourTypeReadsAsEightBitRgbOrRgba)
{
    struct Case
    {
        const char* what;
        PngPicture picture;
        uint32_t format;
        std::vector<uint8_t> pixels;
    };
    std::vector<Case> cases;
    {
        PngPicture s;
        s.width = 3;
        s.height = 1;
        s.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        cases.push_back({"RGB", s, Image_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9}});
    }
    {
        PngPicture s;
        s.width = 2;
        s.height = 1;
        s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        s.rows = {1, 2, 3, 4, 5, 6, 7, 8};
        cases.push_back({"RGBA", s, Image_RGBA, {1, 2, 3, 4, 5, 6, 7, 8}});
    }
    {
        PngPicture s;
        s.width = 3;
        s.height = 1;
        s.colourType = PNG_COLOR_TYPE_PALETTE;
        s.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
        // Covers only the first two of three entries. The indices 2, 1, 0 therefore come out with
        // alpha 255, 128 and 0, and having any transparency at all turns the result from RGB into
        // RGBA.
        s.transparency = {0, 128};
        s.rows = {2, 1, 0};
        cases.push_back({"palette with transparency", s, Image_RGBA, {70, 80, 90, 255, 40, 50, 60, 128, 10, 20, 30, 0}});
    }
    {
        PngPicture s;
        s.width = 2;
        s.height = 1;
        s.colourType = PNG_COLOR_TYPE_PALETTE;
        s.bitDepth = 4;
        s.palette = {{10, 20, 30}, {40, 50, 60}};
        // Two 4-bit indices in one byte, the high half first: entry 1, then entry 0.
        s.rows = {0x10};
        cases.push_back({"4-bit palette", s, Image_RGB, {40, 50, 60, 10, 20, 30}});
    }
    {
        PngPicture s;
        s.width = 2;
        s.height = 1;
        s.colourType = PNG_COLOR_TYPE_GRAY;
        s.rows = {7, 200};
        cases.push_back({"grey", s, Image_RGB, {7, 7, 7, 200, 200, 200}});
    }
    {
        PngPicture s;
        s.width = 8;
        s.height = 1;
        s.colourType = PNG_COLOR_TYPE_GRAY;
        s.bitDepth = 1;
        // 0xA0 is 1010 0000 and the highest bit is the leftmost pixel, so pixels 0 and 2 are
        // white. A set bit has to be stretched to 255, not left at 1.
        s.rows = {0xA0};
        std::vector<uint8_t> expected(24, 0);
        for (int i : {0, 2})
            expected[size_t(i) * 3] = expected[size_t(i) * 3 + 1] = expected[size_t(i) * 3 + 2] = 255;
        cases.push_back({"1-bit grey", s, Image_RGB, expected});
    }
    {
        PngPicture s;
        s.width = 1;
        s.height = 1;
        s.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        s.rows = {9, 99};
        cases.push_back({"grey with alpha", s, Image_RGBA, {9, 9, 9, 99}});
    }
    {
        PngPicture s;
        s.width = 2;
        s.height = 1;
        s.bitDepth = 16;
        // PNG stores 16-bit samples with the high byte first. The expected result is that high
        // byte: 0x1234 becomes 0x12 and 0x0001 becomes 0x00.
        s.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00};
        cases.push_back({"16-bit RGB", s, Image_RGB, {0x12, 0x56, 0x9A, 0xFF, 0x00, 0x80}});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HeldImage image(Read(EncodePng(c.picture)));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetFormat(), c.format);
        EXPECT_EQ(PixelsOf(*image), c.pixels);
    }
}

TEST_F(QvxImagePngTest, InterlacedAndGammaTaggedFilesMatchLibpngsOwnReading)
{
    PngPicture s;
    // Neither 13 nor 11 is a multiple of 8, so the 8 x 8 pattern of the Adam7 passes is cut off at
    // the right and bottom edges.
    s.width = 13;
    s.height = 11;
    s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    for (uint32_t i = 0; i < s.width * s.height; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            s.rows.push_back(uint8_t(i * 13 + c * 61));
    s.interlaced = true;
    std::vector<uint8_t> interlaced = EncodePng(s);
    HeldImage image(Read(interlaced));
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelsOf(*image), s.rows);

    // A file gamma of 1 / 2.2 against the screen gamma of 2.2 leaves the values as they are.
    s.interlaced = false;
    s.gamma = 1.0 / 2.2;
    HeldImage neutral(Read(EncodePng(s)));
    ASSERT_TRUE(neutral);
    EXPECT_EQ(PixelsOf(*neutral), s.rows);

    // Another gamma changes them; the colours differ from the stored ones.
    s.gamma = 1.0;
    HeldImage linear(Read(EncodePng(s)));
    ASSERT_TRUE(linear);
    EXPECT_NE(PixelsOf(*linear), s.rows);
}

TEST_F(QvxImagePngTest, WrittenFilesReadBackThroughLibpng)
{
    struct Case
    {
        uint32_t format;
        uint8_t colourType;
    };
    const Case cases[] = {{Image_RGBA, PNG_COLOR_TYPE_RGB_ALPHA}, {Image_RGB, PNG_COLOR_TYPE_RGB},
                          {Image_L8, PNG_COLOR_TYPE_GRAY}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        HeldImage image(QvxImage::Create(c.format, 5, 3));
        // The pixels only: row padding stays zero, as the reader leaves it.
        const uint32_t rowBytes = 5 * QvxImage::BytesPerPixel(c.format);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t i = 0; i < rowBytes; ++i)
                image->Row(y)[i] = uint8_t((y * rowBytes + i) * 37 + 11);
        HeldFile file(FileOf({}));
        ASSERT_TRUE(image->WritePng(file.get()));
        std::vector<uint8_t> bytes = file->Bytes();
        ASSERT_GT(bytes.size(), 26u);
        // The colour type is at offset 25: 8 bytes of signature, 8 of chunk length and type, 4 of
        // width, 4 of height and 1 of bit depth come before it.
        EXPECT_EQ(bytes[25], c.colourType);
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> rgba = DecodeRgba(bytes, &w, &h);
        ASSERT_EQ(rgba.size(), size_t(5 * 3 * 4));
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 5; ++x)
            {
                const uint8_t* p = &rgba[(y * 5 + x) * 4];
                const uint8_t* s = image->Row(y) + x * QvxImage::BytesPerPixel(c.format);
                // A grey file decodes to three equal colours with full alpha. For the other
                // formats only the bytes the image itself has are compared, so RGB leaves the
                // alpha out.
                if (c.format == Image_L8)
                    ASSERT_TRUE(p[0] == s[0] && p[1] == s[0] && p[2] == s[0] && p[3] == 255);
                else
                    ASSERT_EQ(std::memcmp(p, s, QvxImage::BytesPerPixel(c.format)), 0);
            }
        // And through the reader: RGB and RGBA come back equal.
        if (c.format != Image_L8)
        {
            // L8 is left out because a grey file reads back as RGB, so the formats would differ.
            HeldImage back(Read(bytes));
            ASSERT_TRUE(back);
            EXPECT_TRUE(back->Equals(*image));
        }
    }
}

TEST_F(QvxImagePngTest, AlphaImageIsWrittenAsWhiteWithItsAlpha)
{
    HeldImage image(QvxImage::Create(Image_A8, 3, 2));
    // Fills the two rows of three as one run of six bytes, which matches the pixels only as long
    // as A8 rows of this width have no padding. The alphas run from 0 to 200.
    for (uint32_t i = 0; i < 6; ++i)
        image->GetPixels()[i] = uint8_t(40 * i);
    HeldFile file(FileOf({}));
    ASSERT_TRUE(image->WritePng(file.get()));
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba = DecodeRgba(file->Bytes(), &w, &h);
    ASSERT_EQ(rgba.size(), 24u);
    for (uint32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(rgba[i * 4], 255);
        EXPECT_EQ(rgba[i * 4 + 1], 255);
        EXPECT_EQ(rgba[i * 4 + 2], 255);
        EXPECT_EQ(rgba[i * 4 + 3], 40 * i);
    }
    HeldImage dxt(QvxImage::Create(Image_DXT1, 4, 4));
    EXPECT_FALSE(dxt->WritePng(file.get())) << "no conversion from blocks";
}

TEST_F(QvxImagePngTest, WritingFailsWhenTheFileStopsTakingBytes)
{
    HeldImage image(QvxImage::Create(Image_RGBA, 64, 64));
    // The file must be longer than the largest limit below for the writing to fail, so the bytes
    // vary enough to keep compression from shrinking them under 200.
    for (uint32_t i = 0; i < image->GetDataSize(); ++i)
        image->GetPixels()[i] = uint8_t(i * 7919 >> 3);
    // 0 stops the writing at once, 8 lets through just the signature, 33 the signature and the
    // whole 25-byte header chunk, and 200 ends somewhere after that.
    for (int64_t limit : {0, 8, 33, 200})
    {
        HeldFile file(FileOf({}));
        file->writeLimit = limit;
        EXPECT_FALSE(image->WritePng(file.get())) << limit;
    }
    HeldFile readOnly(new MemoryFile({}, false));
    EXPECT_FALSE(image->WritePng(readOnly.get()));
}

TEST_F(QvxImagePngTest, TruncatedAndDamagedFilesFailCleanly)
{
    PngPicture s;
    s.width = 7;
    s.height = 5;
    s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    s.rows.assign(7 * 5 * 4, 0);
    for (size_t i = 0; i < s.rows.size(); ++i)
        s.rows[i] = uint8_t(i * 31);
    std::vector<uint8_t> bytes = EncodePng(s);
    // The last cut lacks a single byte, so even a file whose pixels are complete must fail when
    // its closing chunk is not.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        HeldImage image(Read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n))));
        EXPECT_FALSE(image) << "cut at " << n;
    }
    // A damaged image data checksum.
    std::vector<uint8_t> damaged = bytes;
    // The file ends with the 12-byte IEND chunk, and the 4 bytes before that are the checksum of
    // the image data chunk. Offset size - 20 is then the first byte of the checksum that closes
    // the zlib stream, so this change upsets both.
    damaged[bytes.size() - 20] ^= 0x55;
    HeldImage image(Read(damaged));
    EXPECT_FALSE(image);
    std::vector<uint8_t> notPng = bytes;
    // Replaces the P in the PNG signature and leaves everything else intact.
    notPng[1] = 'Q';
    HeldImage other(Read(notPng));
    EXPECT_FALSE(other);
}

TEST_F(QvxImagePngTest, HugeDimensionsAreRefusedBeforeAllocating)
{
    // A valid header for 20000 x 20000 RGBA followed by almost nothing.
    PngPicture s;
    s.width = 1;
    s.height = 1;
    s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    s.rows = {1, 2, 3, 4};
    std::vector<uint8_t> bytes = EncodePng(s);
    // IHDR data starts at 16; patch the size and its checksum.
    auto put32 = [&](size_t at, uint32_t v) {
        // PNG numbers are stored with the highest byte first, hence the shifts by 24, 16, 8 and 0.
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    put32(16, 20000);
    put32(20, 20000);
    // The checksum covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is
    // stored right behind them at 29. With the old value the header would count as damaged and the
    // size would not be what decides.
    put32(29, uint32_t(crc32(0, bytes.data() + 12, 17)));
    LimitedHeap heap(1 << 20);
    HeldImage image(Read(bytes, heap.get()));
    EXPECT_FALSE(image);
    // The pixels would take 20000 x 20000 x 4 = 1.6 billion bytes against a heap of one megabyte.
    // No refusal by the heap means that nobody asked it for them.
    EXPECT_EQ(heap.refusals, 0);
}

TEST_F(QvxImagePngTest, PictureOverTheSideLimitComesWithItsSizeAndNoPixels)
{
    enum Outcome
    {
        kDecoded,
        kSizeOnly,
    };
    struct Case
    {
        const char* what;
        PngPicture picture;
        uint32_t limit;
        Outcome outcome;
        uint32_t format;
    };
    auto picture = [](uint32_t width, uint32_t height, int colourType) {
        PngPicture s;
        s.width = width;
        s.height = height;
        s.colourType = colourType;
        const uint32_t channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
        for (uint32_t i = 0; i < width * height * channels; ++i)
            s.rows.push_back(uint8_t(i * 29 % 3));
        return s;
    };
    PngPicture palette = picture(5, 1, PNG_COLOR_TYPE_PALETTE);
    palette.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    palette.transparency = {0, 128};
    // One side over the limit is enough to skip the pixels, a side equal to it is still decoded,
    // and 0 switches the limit off.
    const Case cases[] = {
        {"wider than the limit", picture(5, 1, PNG_COLOR_TYPE_RGB), 4, kSizeOnly, Image_RGB},
        {"taller, with alpha", picture(1, 5, PNG_COLOR_TYPE_RGB_ALPHA), 4, kSizeOnly, Image_RGBA},
        {"palette with transparency", palette, 4, kSizeOnly, Image_RGBA},
        {"grey", picture(5, 2, PNG_COLOR_TYPE_GRAY), 4, kSizeOnly, Image_RGB},
        {"at the limit", picture(4, 4, PNG_COLOR_TYPE_RGB), 4, kDecoded, Image_RGB},
        {"no limit", picture(5, 1, PNG_COLOR_TYPE_RGB), 0, kDecoded, Image_RGB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = EncodePng(c.picture);
        // Read without a limit, this is the reference both for the format a skipped picture must
        // report and for the pixels of a decoded one.
        HeldImage full(Read(bytes));
        ASSERT_TRUE(full);
        HeldFile file(FileOf(bytes));
        HeldImage image(QvxImage::ReadPng(file.get(), nullptr, c.limit));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetFormat(), c.format);
        EXPECT_EQ(image->GetFormat(), full->GetFormat()) << "the format decoding gives";
        EXPECT_EQ(image->GetWidth(), c.picture.width);
        EXPECT_EQ(image->GetHeight(), c.picture.height);
        if (c.outcome == kDecoded)
        {
            EXPECT_TRUE(image->Equals(*full));
            continue;
        }
        // A skipped picture is recognised by its null pixel pointer; data size and pitch are zero
        // along with it, while width, height and format are set.
        EXPECT_EQ(image->GetPixels(), nullptr);
        EXPECT_EQ(image->GetDataSize(), 0u);
        EXPECT_EQ(image->GetPitch(), 0u);
    }
}

TEST_F(QvxImagePngTest, SideLimitSkipsThePixelsButNotTheHeaderChecks)
{
    PngPicture s;
    // Wider than the limit of 0xFFFF = 65535 used below. The single RGB row alone takes 210000
    // bytes.
    s.width = 70000;
    s.height = 1;
    s.rows.assign(size_t(s.width) * 3, 9);
    const std::vector<uint8_t> bytes = EncodePng(s);
    auto readLimited = [](const std::vector<uint8_t>& file, VMemoryHeap* heap, uint32_t limit) {
        HeldFile in(FileOf(file));
        return QvxImage::ReadPng(in.get(), heap, limit);
    };

    // No pixel block is allocated: a heap far too small for one is enough.
    LimitedHeap heap(4096);
    HeldImage sized(readLimited(bytes, heap.get(), 0xFFFF));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->GetWidth(), 70000u);
    EXPECT_EQ(sized->GetPixels(), nullptr);
    // The heap was never asked for more than it has, so the pixel block was not tried and then
    // given up.
    EXPECT_EQ(heap.refusals, 0);
    // The same heap with the limit switched off: 210000 bytes do not fit into 4096, so the whole
    // read fails.
    HeldImage decoded(readLimited(bytes, heap.get(), 0));
    EXPECT_FALSE(decoded) << "decoding needs the pixels";

    // Damage in the pixel data is not seen when the pixels are skipped: such a picture
    // is given by its size, where decoding it fails.
    std::vector<uint8_t> damagedData = bytes;
    damagedData[bytes.size() - 20] ^= 0x55;
    HeldImage damagedSized(readLimited(damagedData, nullptr, 0xFFFF));
    ASSERT_TRUE(damagedSized);
    EXPECT_EQ(damagedSized->GetWidth(), 70000u);
    HeldImage damagedDecoded(readLimited(damagedData, nullptr, 0));
    EXPECT_FALSE(damagedDecoded);

    // A damaged header fails as before.
    std::vector<uint8_t> damagedHeader = bytes;
    // The checksum occupies bytes 29 to 32, so the size fields stay readable and only the check
    // over them fails.
    damagedHeader[30] ^= 0x01; // the header's checksum
    HeldImage refused(readLimited(damagedHeader, nullptr, 0xFFFF));
    EXPECT_FALSE(refused);

    // A picture beyond the image size limit is refused as decoding refuses it.
    std::vector<uint8_t> enormous = bytes;
    for (int i = 0; i < 4; ++i)
        enormous[20 + size_t(i)] = uint8_t(100000u >> (24 - 8 * i)); // height 100000
    // Renewed after the height was patched, so the refusal comes from the size of 70000 x 100000
    // and not from a checksum error as in the case before.
    const uint32_t crc = uint32_t(crc32(0, enormous.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        enormous[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    HeldImage tooLarge(readLimited(enormous, nullptr, 0xFFFF));
    EXPECT_FALSE(tooLarge);
}

TEST_F(QvxImagePngTest, PngStateReadsThroughTheCodec)
{
    PngPicture s;
    s.width = 1;
    s.height = 1;
    s.rows = {5, 6, 7};
    HeldFile file(FileOf(EncodePng(s)));
    Held<QvxPNGState> state(new QvxPNGState());
    EXPECT_EQ(state->GetStateId(), 33u);
    HeldImage image(state->ReadImage(file.get(), nullptr));
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelsOf(*image), (std::vector<uint8_t>{5, 6, 7}));
    // Two pixels wide against the limit of 1 passed below, so the state object has to hand the
    // limit on for the pixels to be left out.
    s.width = 2;
    s.rows = {5, 6, 7, 8, 9, 10};
    HeldFile wide(FileOf(EncodePng(s)));
    HeldImage sized(state->ReadImage(wide.get(), nullptr, 1));
    ASSERT_TRUE(sized) << "the side limit reaches the codec";
    EXPECT_EQ(sized->GetWidth(), 2u);
    EXPECT_EQ(sized->GetPixels(), nullptr);
}
}
