/*
 * Decodes SWF bitmap tags with the loader and compares the pixels with a second decoder built here
 * directly on libjpeg, libpng and zlib. One test does this for the bitmap tags of a corpus of real
 * movies; the others build small movies in memory to reach padding, palettes, alpha, odd sizes and
 * broken data. Both kinds go through ForEachTag, which reads the header, walks the tags and hands
 * over each body together with the stream placed at its start. Un-premultiplying is checked by
 * itself against a plain version of the rule, since its result depends on neighbouring pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "kernel/file/VOsFile.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxJpegCodec.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/states/QvxZlibState.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxBitmapTagLoaders.h"
#include "loader/tags/QvxTagBodyFile.h"
#include "loader/tags/QvxTagWalk.h"
#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/Corpus.h"
#include "tests/support/Inflate.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
// --- An independent decoder: libjpeg, libpng and zlib called directly -------------------

struct RefImage
{
    bool ok = false;
    uint32_t width = 0, height = 0;
    // Rows are packed with no padding, so pixel (x, y) starts at (y * width + x) * 4. The loader's
    // rows may be padded, which is why comparisons fetch them with Row.
    std::vector<uint8_t> rgba; // 4 bytes a pixel
};

// The libjpeg manager has to be the first member: the library passes back a pointer to it, and the
// exit handler casts that pointer to the whole struct to find the jump buffer.
struct RefJpegError
{
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg expects its error exit not to return, and the standard one ends the process. Jumping
// back to the decoder turns a fatal error into a failed result.
void RefJpegExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<RefJpegError*>(info->err)->jump, 1);
}

void RefJpegSilence(j_common_ptr, int) {}

// SWF JPEG data sometimes begins with a stray end marker before the start marker.
std::vector<uint8_t> StripSwfJpegPrefix(std::vector<uint8_t> data)
{
    static const uint8_t prefix[4] = {0xFF, 0xD9, 0xFF, 0xD8};
    // Four bytes are removed, the start marker among them, so the data has to go on with a start
    // marker of its own.
    if (data.size() >= 4 && memcmp(data.data(), prefix, 4) == 0)
        data.erase(data.begin(), data.begin() + 4);
    return data;
}

// `tables` may be empty. The image stream may start with tables of its own.
RefImage RefDecodeJpeg(const std::vector<uint8_t>& tablesIn, const std::vector<uint8_t>& imageIn)
{
    RefImage out;
    std::vector<uint8_t> tables = StripSwfJpegPrefix(tablesIn);
    std::vector<uint8_t> image = StripSwfJpegPrefix(imageIn);
    jpeg_decompress_struct info;
    RefJpegError error;
    // Fills in the standard handlers first; the two assignments below then replace the ones that
    // would end the process or print.
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = RefJpegExit;
    error.mgr.emit_message = RefJpegSilence;
    // Declared ahead of setjmp, because a jump back over the scope of an object with a destructor
    // is undefined.
    std::vector<uint8_t> row;
    // Reached a second time, with a nonzero value, when libjpeg reports a fatal error. The
    // decompressor is destroyed there because the normal path that does it was cut short.
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&info);
        out.ok = false;
        return out;
    }
    jpeg_create_decompress(&info);
    if (!tables.empty())
    {
        jpeg_mem_src(&info, tables.data(), (unsigned long)tables.size());
        // A tables-only stream leaves its quantization and Huffman tables in the decompressor. The
        // same object then reads the image, which may lack them.
        jpeg_read_header(&info, FALSE);
    }
    jpeg_mem_src(&info, image.data(), (unsigned long)image.size());
    // An image stream may open with a tables-only section that has its own end marker. The header
    // is read again until one with a picture turns up.
    while (jpeg_read_header(&info, FALSE) == JPEG_HEADER_TABLES_ONLY)
    {
    }
    // Set after the header has been read, since reading it resets the output parameters to their
    // defaults.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    out.rgba.resize(size_t(out.width) * out.height * 4);
    row.resize(size_t(out.width) * 3);
    for (uint32_t y = 0; y < out.height; ++y)
    {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (uint32_t x = 0; x < out.width; ++x)
        {
            uint8_t* p = &out.rgba[(size_t(y) * out.width + x) * 4];
            p[0] = row[x * 3];
            p[1] = row[x * 3 + 1];
            p[2] = row[x * 3 + 2];
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out.ok = true;
    return out;
}

RefImage RefDecodePng(const std::vector<uint8_t>& data)
{
    RefImage out;
    png_image image;
    memset(&image, 0, sizeof image);
    // The simplified libpng interface requires a zeroed struct with the version filled in before
    // the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return out;
    // The format has to be chosen before the buffer is sized, as the size macro works from it.
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
    return out;
}

// Inflates exactly `size` bytes (fewer when the data ends early: the rest stays zero).
std::vector<uint8_t> RefInflate(const uint8_t* data, size_t length, size_t size)
{
    std::vector<uint8_t> out = InflateBytes(data, length, size);
    out.resize(size);
    return out;
}

// Premultiplied to straight colour, as the loader defines it.
void RefUnpremultiply(RefImage& image)
{
    // Neighbours are read from this copy. The image changes as the loop goes, and results must not
    // feed into later pixels.
    const std::vector<uint8_t> src = image.rgba;
    auto at = [&](int64_t x, int64_t y, int c) -> uint32_t {
        // Pixels outside the image count as transparent black, so they add nothing to a sum.
        if (x < 0 || y < 0 || x >= int64_t(image.width) || y >= int64_t(image.height))
            return 0;
        return src[(size_t(y) * image.width + size_t(x)) * 4 + c];
    };
    for (int64_t y = 0; y < int64_t(image.height); ++y)
        for (int64_t x = 0; x < int64_t(image.width); ++x)
        {
            uint8_t* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
            uint32_t a = at(x, y, 3);
            if (a > 15)
            {
                // 65280 is 255 * 256, so the factor is about 256 * 255 / alpha and the shift takes
                // the 256 out again. With alpha 128 the factor is 510 and a colour of 64 becomes
                // 64 * 510 >> 8 = 127. Limiting the colour to the alpha first keeps the result
                // within 255.
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t((std::min(at(x, y, c), a) * (65280 / a)) >> 8);
                continue;
            }
            // With alpha 15 or less a division would be too coarse, so the colour comes from the 3
            // x 3 block around the pixel, itself included, as summed colour over summed alpha.
            uint32_t sum[4] = {};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += at(x + dx, y + dy, c);
            // With no alpha anywhere in the block there is nothing to divide by, and the pixel
            // keeps its colour.
            if (sum[3] != 0)
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(std::min<uint32_t>(255, sum[c] * 256 / sum[3]));
        }
}

// The body of a DefineBitsLossless tag (behind the id) decoded by the SWF rules.
RefImage RefDecodeLossless(uint32_t tagCode, const std::vector<uint8_t>& body)
{
    RefImage out;
    // The body starts with a format byte and the width and height, low byte first; only format 3
    // has one more byte in front of the zlib data.
    uint8_t format = body[0];
    out.width = body[1] | body[2] << 8;
    out.height = body[3] | body[4] << 8;
    const bool alpha = tagCode == 36;
    out.rgba.assign(size_t(out.width) * out.height * 4, 0);
    size_t pos = 5;
    uint32_t entries = 0;
    size_t rowBytes = 0;
    if (format == 3)
    {
        // The table size is stored less one, so a byte of 255 means 256 entries.
        entries = body[pos++] + 1u;
        // Rows are rounded up to a multiple of four bytes: a width of 5 takes 8.
        rowBytes = (out.width + 3) & ~3u;
    }
    else if (format == 4)
        rowBytes = (out.width * 2 + 3) & ~3u;
    else if (format == 5)
        rowBytes = out.width * 4;
    // The colour table is compressed together with the pixels and stands in front of the first
    // row. Its entries have an alpha byte only in tag 36.
    size_t tableBytes = entries * (alpha ? 4 : 3);
    std::vector<uint8_t> data =
        RefInflate(body.data() + pos, body.size() - pos, tableBytes + rowBytes * out.height);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
        {
            const uint8_t* in = &data[tableBytes + y * rowBytes];
            uint8_t* p = &out.rgba[(size_t(y) * out.width + x) * 4];
            p[3] = 255;
            if (format == 3)
            {
                uint32_t i = in[x];
                if (i < entries)
                    memcpy(p, &data[i * (alpha ? 4 : 3)], alpha ? 4 : 3);
                else
                    memset(p, 0, 4);
            }
            else if (format == 5)
            {
                // Pixels are stored with alpha first and are moved to red, green, blue, alpha. In
                // tag 20 the first byte is not used and the pixel is opaque.
                p[0] = in[x * 4 + 1];
                p[1] = in[x * 4 + 2];
                p[2] = in[x * 4 + 3];
                p[3] = alpha ? in[x * 4] : 255;
            }
        }
    // Only direct 32-bit pixels are divided by their alpha; palette colours are taken as they are
    // stored.
    if (alpha && format == 5)
        RefUnpremultiply(out);
    out.ok = true;
    return out;
}

// Compares a decoded image with the reference; answers a description of the first
// difference, or an empty text.
std::string Compare(const QvxImage* image, const RefImage& ref, bool withAlpha)
{
    if (!image)
        return "no image";
    if (image->GetWidth() != ref.width || image->GetHeight() != ref.height)
        return "size " + std::to_string(image->GetWidth()) + "x" + std::to_string(image->GetHeight()) + " vs " +
               std::to_string(ref.width) + "x" + std::to_string(ref.height);
    uint32_t bpp = image->GetFormat() == Image_RGBA ? 4 : 3;
    // An image without an alpha channel would pass the loop below on its colours alone, so a
    // caller that expects alpha asks for it here.
    if (withAlpha && bpp != 4)
        return "not RGBA";
    for (uint32_t y = 0; y < ref.height; ++y)
        for (uint32_t x = 0; x < ref.width; ++x)
        {
            const uint8_t* p = image->Row(y) + x * bpp;
            const uint8_t* q = &ref.rgba[(size_t(y) * ref.width + x) * 4];
            // Covers as many channels as the loader's image has. For an RGB image the reference's
            // alpha is therefore left out.
            for (uint32_t c = 0; c < bpp; ++c)
                if (p[c] != q[c])
                {
                    char text[128];
                    snprintf(text, sizeof text, "pixel (%u, %u) channel %u: %u vs %u", x, y, c, p[c], q[c]);
                    return text;
                }
        }
    return "";
}

// Holds one set of decoder states for a whole test, so several tags, and in the corpus test
// several movies, are decoded with the same zlib, JPEG and PNG states.
class QvxBitmapTagLoadersTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_log = new CapturingLog;
        m_zlib = new QvxZlibState;
        m_jpeg = QvxJpegSystem::Create();
        m_png = new QvxPNGState;
    }
    void TearDown() override
    {
        // Released in the reverse order of creation, before the base class tears down.
        m_png->Release();
        m_jpeg->Release();
        m_zlib->Release();
        m_log->Release();
        KernelTest::TearDown();
    }

    // Takes the members as they are at the time of the call, so a test can clear one of them to
    // see how a loader does without it.
    QvxBitmapDecodeContext Context(QvxStream* stream) const
    {
        QvxBitmapDecodeContext context;
        context.stream = stream;
        context.zlib = m_zlib;
        context.jpeg = m_jpeg;
        context.png = m_png;
        return context;
    }

    // Opens a movie (memory bytes or a file) and calls `onTag` for every tag of its
    // top level and its sprites, with the body bytes.
    template <class OnTag>
    void ForEachTag(VFile* file, OnTag&& onTag)
    {
        // Created without a source. Reading the movie header through the record makes the stream
        // ready, and the record also brings back where the tags end.
        QvxStream stream(nullptr, nullptr, nullptr);
        QvxHeaderReadRecord record;
        record.stream = &stream;
        record.file = file;
        record.log = m_log;
        record.zlib = m_zlib;
        // A failed assertion returns from this helper and not from the test, which goes on without
        // a single tag delivered.
        ASSERT_TRUE(Qvx_ReadMovieHeader(&record));
        Qvx_WalkTags(stream, record.tagStreamEnd, [&](QvxStream& s, const QvxTagInfo& info, bool) {
            std::vector<uint8_t> body(size_t(info.TagLength));
            if (!body.empty())
                s.ReadBytes(body.data(), body.size());
            // The body was copied out for the reference decoder. Going back to its start lets the
            // loader read the same bytes through the stream.
            s.Seek(info.TagDataOffset);
            onTag(s, info, body);
            return true;
        });
    }

    // One test movie of the given tags, as a file in memory.
    static MemoryFile* MovieFile(const SwfTags& tags, char signature = 'F')
    {
        SwfMovie movie;
        movie.tags = tags;
        return new MemoryFile(movie.Build(signature));
    }

    // Decodes the first tag of the code in a movie of the given tags.
    QvxImage* DecodeFirst(const SwfTags& tags, uint32_t code)
    {
        QvxImage* result = nullptr;
        HeldFile file(MovieFile(tags));
        ForEachTag(file.get(), [&](QvxStream& s, const QvxTagInfo& info, const std::vector<uint8_t>&) {
            // Tags after the first decoded one are passed over. The caller takes ownership of the
            // image, or gets null if none was decoded.
            if (info.TagType != code || result)
                return;
            // The loaders expect the stream behind the 2-byte character id, which they are given
            // as an argument.
            uint32_t id = s.ReadU16();
            QvxBitmapDecodeContext context = Context(&s);
            if (code == 20 || code == 36)
                result = Qvx_ReadLosslessImage(context, code, id);
            else if (code == 21)
                result = Qvx_ReadJpeg2Image(context, id);
            else if (code == 35)
                result = Qvx_ReadJpeg3Image(context, id);
        });
        return result;
    }

    static std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data)
    {
        uLongf size = compressBound(uLong(data.size()));
        // compress needs room for the worst case on entry and writes the real length into size, to
        // which the buffer is then cut.
        std::vector<uint8_t> out(size);
        compress(out.data(), &size, data.data(), uLong(data.size()));
        out.resize(size);
        return out;
    }

    static std::vector<uint8_t> LosslessBody(uint16_t id, uint8_t format, uint16_t width, uint16_t height,
                                             const std::vector<uint8_t>& raw, int tableSize = -1)
    {
        SwfWriter w;
        w.U16(id);
        w.U8(format);
        w.U16(width);
        w.U16(height);
        // The table size is stored less one, and the default of -1 leaves the byte out for formats
        // that have no table.
        if (tableSize >= 0)
            w.U8(uint8_t(tableSize - 1));
        w.Bytes(Deflate(raw));
        return w.Take();
    }

    CapturingLog* m_log = nullptr;
    QvxZlibState* m_zlib = nullptr;
    QvxJpegSystem* m_jpeg = nullptr;
    QvxPNGState* m_png = nullptr;
};

// --- Corpus: every bitmap tag decodes as the independent decoder sees it ----------------

TEST_F(QvxBitmapTagLoadersTest, CorpusBitmapsDecodeAsLibjpegLibpngAndZlibSeeThem)
{
    // Counts comparisons by kind of bitmap. Without it a corpus lacking some kind, or a skipped
    // branch, would let the test pass unnoticed.
    std::map<std::string, int> checked;
    int files = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        bool hasBitmaps = false;
        for (int code : {6, 20, 21, 35, 36})
            hasBitmaps |= entry.tagCounts.count(code) > 0;
        // Movies without bitmap tags are skipped from the manifest's counts without being opened,
        // and so are those with the ZWS signature, which marks LZMA compression.
        if (!hasBitmaps || entry.signature == "ZWS")
            continue;
        ++files;
        std::string path = Corpus::Dir() + "/" + entry.file;
        HeldFile osFile;
        VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
        ASSERT_TRUE(file->IsOpen()) << path;
        // Both belong to the current movie: the raw bytes serve the reference and the loaded
        // object serves the loader. They are filled when the tables tag is met and used by the tag
        // 6 images after it.
        std::vector<uint8_t> tables;
        std::unique_ptr<QvxJpegTables> qvxTables;
        ForEachTag(file, [&](QvxStream& s, const QvxTagInfo& info, const std::vector<uint8_t>& body) {
            QvxBitmapDecodeContext context = Context(&s);
            const uint32_t code = info.TagType;
            SCOPED_TRACE(entry.file + " tag " + std::to_string(code) + " at " + std::to_string(info.TagOffset));
            if (code == 8)
            {
                tables = body;
                // An empty tables tag leaves no object, and that choice also picks the loader
                // function and the reference's tables for tag 6 below.
                qvxTables.reset(info.TagLength > 0 ? QvxJpegTables::Create(m_jpeg, &s) : nullptr);
                return;
            }
            if (code != 6 && code != 20 && code != 21 && code != 35 && code != 36)
                return;
            uint32_t id = s.ReadU16();
            std::vector<uint8_t> rest(body.begin() + 2, body.end());
            RefImage ref;
            HeldImage image;
            bool withAlpha = false;
            std::string kind;
            switch (code)
            {
            case 6:
                // A JPEGTables tag of length 0 leaves complete JPEG streams to DefineBits.
                image.Reset(qvxTables ? qvxTables->ReadImage(context) : Qvx_ReadDefineBitsImage(context));
                ref = RefDecodeJpeg(qvxTables ? tables : std::vector<uint8_t>(), rest);
                kind = qvxTables ? "jpeg+tables" : "jpeg+empty tables";
                break;
            case 21:
                image.Reset(Qvx_ReadJpeg2Image(context, id));
                // Tag 21 may hold a PNG in place of a JPEG, so the reference looks at the first
                // bytes to choose its decoder.
                if (rest.size() > 4 && rest[0] == 0x89 && rest[1] == 'P')
                {
                    ref = RefDecodePng(rest);
                    // The alpha is compared only if the loader made an RGBA image; otherwise the
                    // three colour channels are enough.
                    withAlpha = image && image->GetFormat() == Image_RGBA;
                    kind = "png";
                }
                else
                {
                    ref = RefDecodeJpeg({}, rest);
                    kind = "jpeg";
                }
                break;
            case 35:
            {
                image.Reset(Qvx_ReadJpeg3Image(context, id));
                // The body starts with the length of the JPEG part, low byte first. Behind that
                // part come the zlib-compressed alpha values, one byte a pixel.
                uint32_t alphaOffset = rest[0] | rest[1] << 8 | rest[2] << 16 | uint32_t(rest[3]) << 24;
                std::vector<uint8_t> jpeg(rest.begin() + 4, rest.begin() + 4 + alphaOffset);
                ref = RefDecodeJpeg({}, jpeg);
                ASSERT_TRUE(ref.ok);
                const uint8_t* alpha = rest.data() + 4 + alphaOffset;
                std::vector<uint8_t> plane =
                    RefInflate(alpha, rest.size() - 4 - alphaOffset, size_t(ref.width) * ref.height);
                // JPEG itself has no alpha, so the plane replaces the 255 that the decoder put in
                // each pixel. This must come before the division, which depends on it.
                for (size_t i = 0; i < plane.size(); ++i)
                    ref.rgba[i * 4 + 3] = plane[i];
                RefUnpremultiply(ref);
                withAlpha = true;
                kind = "jpeg+alpha";
                break;
            }
            default:
                image.Reset(Qvx_ReadLosslessImage(context, code, id));
                ref = RefDecodeLossless(code, rest);
                withAlpha = code == 36;
                kind = "lossless" + std::to_string(code) + "/" + std::to_string(rest[0]);
                break;
            }
            // Fails here if the reference itself could not decode, so that such a case is not
            // mistaken for a difference in the loader.
            ASSERT_TRUE(ref.ok) << "the reference decoder failed";
            EXPECT_EQ(Compare(image.get(), ref, withAlpha), "");
            ++checked[kind];
        });
        file->Release();
    }
    EXPECT_GT(files, 20);
    // Every kind the corpus holds was seen.
    for (const char* kind : {"jpeg+tables", "jpeg", "png", "jpeg+alpha", "lossless20/3", "lossless20/5", "lossless36/5"})
        EXPECT_GT(checked[kind], 0) << kind;
}

// --- Lossless formats --------------------------------------------------------------------

TEST_F(QvxBitmapTagLoadersTest, Rgb15PixelsAreBitFieldsMostSignificantByteFirst)
{
    // Pixels: pure red, pure green, pure blue, and 0x7FFF (white whatever the byte order).
    // A row of 4 pixels is 8 bytes, no padding.
    const std::vector<uint8_t> raw = {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x7F, 0xFF};
    SwfTags tags;
    tags.Add(20, LosslessBody(1, 4, 4, 1, raw));
    HeldImage image(DecodeFirst(tags, 20));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->GetFormat(), uint32_t(Image_RGB));
    // Five bits are widened by shifting: a full channel is 31 << 3 = 0xF8, not 0xFF. The word 7C
    // 00 read high byte first has its five red bits set; with the bytes swapped it would be
    // 0x007C, and another colour.
    const uint8_t expected[4][3] = {{0xF8, 0, 0}, {0, 0xF8, 0}, {0, 0, 0xF8}, {0xF8, 0xF8, 0xF8}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(image->Row(0)[x * 3 + c], expected[x][c]) << "pixel " << x << " channel " << c;
}

TEST_F(QvxBitmapTagLoadersTest, Rgb15RowsArePaddedToFourBytes)
{
    // 3 pixels a row: 6 bytes of pixels and 2 of padding.
    const std::vector<uint8_t> raw = {0x7C, 0x00, 0x00, 0x00, 0x00, 0x1F, 0xEE, 0xEE,
                                      0x00, 0x1F, 0x7C, 0x00, 0x00, 0x00, 0xEE, 0xEE};
    SwfTags tags;
    tags.Add(36, LosslessBody(1, 4, 3, 2, raw));
    HeldImage image(DecodeFirst(tags, 36));
    ASSERT_TRUE(image);
    // The second row is blue, red, black. Had the two EE bytes not been passed over, they would be
    // taken as its first pixel. Tag 36 gives an RGBA image even for this format, with each pixel
    // opaque.
    EXPECT_EQ(image->Row(1)[0 * 4 + 2], 0xF8); // blue
    EXPECT_EQ(image->Row(1)[1 * 4 + 0], 0xF8); // red
    EXPECT_EQ(image->Row(1)[2 * 4 + 3], 0xFF); // opaque
}

// Colour-mapped and 32-bit rows of every small width, with and without alpha, decode as
// the plain rule gives them (indices past the table included), and the padding of the
// three-byte rows stays clear: no pixel is written past its row.
TEST_F(QvxBitmapTagLoadersTest, LosslessRowsOfEveryWidthMatchTheReferenceAndLeaveThePaddingClear)
{
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (uint32_t code : {20u, 36u})
        for (uint8_t format : {uint8_t(3), uint8_t(5)})
            for (uint16_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 17})
            {
                SCOPED_TRACE(testing::Message() << "tag " << code << " format " << int(format) << " width " << width);
                const uint16_t height = 3;
                const int tableSize = format == 3 ? 7 : -1;
                std::vector<uint8_t> raw;
                if (format == 3)
                {
                    // The table comes first in the raw data, with 7 entries of 4 bytes for tag 36
                    // or 3 bytes for tag 20.
                    for (int i = 0; i < tableSize * (code == 36 ? 4 : 3); ++i)
                        raw.push_back(next());
                    for (uint32_t y = 0; y < height; ++y)
                        for (uint32_t x = 0; x < ((width + 3u) & ~3u); ++x)
                            raw.push_back(uint8_t(next() % 10)); // 7 to 9 lie past the table
                }
                else
                {
                    for (uint32_t i = 0; i < uint32_t(width) * height * 4; ++i)
                        raw.push_back(next());
                }
                SwfTags tags;
                const std::vector<uint8_t> body = LosslessBody(4, format, width, height, raw, tableSize);
                tags.Add(uint16_t(code), body);
                HeldImage image(DecodeFirst(tags, code));
                ASSERT_TRUE(image);
                // The reference expects the body without the 2-byte id.
                const RefImage ref = RefDecodeLossless(code, std::vector<uint8_t>(body.begin() + 2, body.end()));
                ASSERT_TRUE(ref.ok);
                EXPECT_EQ(Compare(image.get(), ref, code == 36), "");
                const uint32_t rowBytes = uint32_t(width) * (code == 36 ? 4 : 3);
                // The bytes between the pixels and the pitch. At width 5 an RGB row has 15 bytes
                // of pixels, so a write of four bytes for the last pixel would spill into byte 15.
                for (uint32_t y = 0; y < height; ++y)
                    for (uint32_t i = rowBytes; i < image->GetPitch(); ++i)
                        EXPECT_EQ(image->Row(y)[i], 0) << "row " << y << " padding byte " << i - rowBytes;
            }
}

TEST_F(QvxBitmapTagLoadersTest, PaletteIndexPastTheTableReadsAsTransparentBlack)
{
    // Two table entries; pixel indices 0, 1, 2, 255 (a row of 4, no padding).
    std::vector<uint8_t> raw = {10, 20, 30, 200, 40, 50, 60, 100, 0, 1, 2, 255};
    for (uint32_t code : {20u, 36u})
    {
        std::vector<uint8_t> data = raw;
        // Tag 20 needs its own data, since a table entry there has no alpha byte and the 200 and
        // 100 would shift the ones behind.
        if (code == 20) // RGB entries
            data = {10, 20, 30, 40, 50, 60, 0, 1, 2, 255};
        SwfTags tags;
        tags.Add(uint16_t(code), LosslessBody(3, 3, 4, 1, data, 2));
        HeldImage image(DecodeFirst(tags, code));
        ASSERT_TRUE(image) << code;
        uint32_t bpp = code == 36 ? 4 : 3;
        const uint8_t* row = image->Row(0);
        // The first entry has alpha 200 in tag 36, and its red is still 10: palette colours are
        // not divided by alpha, which would have given 10 * 326 >> 8 = 12.
        EXPECT_EQ(row[0], 10) << code;
        EXPECT_EQ(row[bpp + 2], 60) << code;
        for (uint32_t x = 2; x < 4; ++x)
            for (uint32_t c = 0; c < bpp; ++c)
                EXPECT_EQ(row[x * bpp + c], 0) << code << " pixel " << x << " channel " << c;
    }
}

TEST_F(QvxBitmapTagLoadersTest, Lossless2ArgbIsReorderedAndUnpremultiplied)
{
    // A 0x80, R 0x40, G 0x80, B 0xFF: blue is limited to the alpha first.
    SwfTags tags;
    tags.Add(36, LosslessBody(1, 5, 1, 1, {0x80, 0x40, 0x80, 0xFF}));
    HeldImage image(DecodeFirst(tags, 36));
    ASSERT_TRUE(image);
    const uint8_t* p = image->Row(0);
    // With alpha 128 the factor is 65280 / 128 = 510. Red gives 64 * 510 >> 8 = 127 and green 128
    // * 510 >> 8 = 255. Blue is first cut from 255 to 128 and so also gives 255, and the alpha
    // stays as it was.
    EXPECT_EQ(p[0], 0x7F);
    EXPECT_EQ(p[1], 0xFF);
    EXPECT_EQ(p[2], 0xFF);
    EXPECT_EQ(p[3], 0x80);
}

// A few bytes of tag must not claim a picture of the size they declare: without pixel
// data there is no image, and the log says why.
TEST_F(QvxBitmapTagLoadersTest, UnknownLosslessFormatIsNoImageRatherThanABlankOneOfItsSize)
{
    m_log->entries.clear();
    SwfTags tags;
    tags.Add(20, LosslessBody(1, 7, 5, 3, {1, 2, 3}));
    HeldImage image(DecodeFirst(tags, 20));
    EXPECT_FALSE(image);
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "Warning: bitmap 1 has an unknown format 7 - image not loaded"));
}

TEST_F(QvxBitmapTagLoadersTest, ZeroSizedOrHostileLosslessSizesGiveNoImageAndAllocateNothingLarge)
{
    struct Case
    {
        uint8_t format;
        // Two cases have an empty side, and the rest declare huge pictures backed by four bytes of
        // data. At 65535 x 65535 and four bytes a pixel the picture would take about 17 GB.
        uint16_t width, height;
    } cases[] = {{5, 0, 10}, {5, 10, 0}, {5, 65535, 65535}, {3, 65535, 65535}, {4, 20000, 20000}};
    for (const Case& c : cases)
    {
        m_log->entries.clear();
        SwfTags tags;
        tags.Add(36, LosslessBody(9, c.format, c.width, c.height, {0, 0, 0, 0}, c.format == 3 ? 1 : -1));
        size_t usedBefore = TotalUsed();
        HeldImage image(DecodeFirst(tags, 36));
        EXPECT_FALSE(image) << c.width << "x" << c.height;
        // Leaves up to 1 MB for small changes in heap use, such as the log entry, which is far
        // below any of the large declared pictures.
        EXPECT_LT(TotalUsed(), usedBefore + (1u << 20));
        // Each case is reported once, neither silently dropped nor warned about at several stages.
        EXPECT_EQ(m_log->Count(kQvxLogWarning), 1u) << m_log->Text();
    }
}

TEST_F(QvxBitmapTagLoadersTest, ShortLosslessDataLeavesTheRestBlack)
{
    // A 16 x 16 image whose zlib data holds only the first row.
    std::vector<uint8_t> raw(16 * 4, 0xFF);
    SwfWriter w;
    w.U16(1);
    w.U8(5);
    w.U16(16);
    w.U16(16);
    w.Bytes(Deflate(raw));
    SwfTags tags;
    tags.Add(20, w.Take());
    HeldImage image(DecodeFirst(tags, 20));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Row(0)[0], 0xFF);
    // Byte 45 is the red of the last pixel, 15 * 3, in the last row, which the data never reached.
    EXPECT_EQ(image->Row(15)[45], 0);
}

TEST_F(QvxBitmapTagLoadersTest, WithoutZlibStateLosslessGivesNoImage)
{
    SwfTags tags;
    tags.Add(20, LosslessBody(1, 5, 1, 1, {0, 1, 2, 3}));
    QvxZlibState* zlib = m_zlib;
    m_zlib = nullptr;
    HeldImage image(DecodeFirst(tags, 20));
    // Put back before the check, because TearDown releases the state through this member.
    m_zlib = zlib;
    EXPECT_FALSE(image);
}

// --- Un-premultiplying -------------------------------------------------------------------

TEST_F(QvxBitmapTagLoadersTest, TransparentPixelTakesTheWeightedColourOfItsNeighbours)
{
    // 3 x 1: opaque red (premultiplied 255,0,0,255), a transparent pixel holding green,
    // and half-transparent blue (0,0,128,128).
    HeldImage image(QvxImage::Create(Image_RGBA, 3, 1));
    // The middle pixel has alpha 0 but a stored green of 99. That colour counts in the sums like
    // its neighbours', so some green remains in the result.
    const uint8_t pixels[12] = {255, 0, 0, 255, 0, 99, 0, 0, 0, 0, 128, 128};
    memcpy(image->Row(0), pixels, 12);
    ASSERT_TRUE(Qvx_UnpremultiplyAlpha(image.get()));
    const uint8_t* p = image->Row(0);
    // Middle: sums R 255, G 99, B 128 over alpha 383.
    EXPECT_EQ(p[4], 255 * 256 / 383);
    EXPECT_EQ(p[5], 99 * 256 / 383);
    EXPECT_EQ(p[6], 128 * 256 / 383);
    EXPECT_EQ(p[7], 0);
    // The blue pixel is divided by its alpha (128 * 510 >> 8 = 255).
    EXPECT_EQ(p[10], 255);
    // A transparent pixel among transparent ones keeps its colour.
    HeldImage lone(QvxImage::Create(Image_RGBA, 3, 3));
    // The red of the centre pixel. The other pixels are left as created, so the alphas around it
    // add up to 0.
    lone->Row(1)[4] = 77;
    ASSERT_TRUE(Qvx_UnpremultiplyAlpha(lone.get()));
    EXPECT_EQ(lone->Row(1)[4], 77);
}

TEST_F(QvxBitmapTagLoadersTest, UnpremultiplyReadsNeighboursFromTheOriginalNotFromResults)
{
    // Two low-alpha pixels side by side: the second must see the first's original colour.
    HeldImage image(QvxImage::Create(Image_RGBA, 2, 1));
    // Alphas of 10 and 0 are both below 16, so both pixels take the neighbourhood sum. The
    // quotient of 256 is then limited to 255.
    const uint8_t pixels[8] = {10, 0, 0, 10, 0, 0, 0, 0};
    memcpy(image->Row(0), pixels, 8);
    ASSERT_TRUE(Qvx_UnpremultiplyAlpha(image.get()));
    EXPECT_EQ(image->Row(0)[0], 255);  // 10 * 256 / 10
    EXPECT_EQ(image->Row(0)[4], 255);  // from the original 10, not the result 255
}

namespace
{
// Un-premultiplying written out plainly over a whole framed copy of the original: the
// rule the loader's version must match byte for byte.
std::vector<uint8_t> ReferenceUnpremultiply(const std::vector<uint8_t>& original, uint32_t width, uint32_t height)
{
    // Signed 64-bit coordinates let the loops below ask for column or row -1, which counts as
    // transparent black like any place outside the image.
    auto at = [&](int64_t x, int64_t y, int c) -> uint32_t {
        if (x < 0 || y < 0 || x >= int64_t(width) || y >= int64_t(height))
            return 0;
        return original[(size_t(y) * width + size_t(x)) * 4 + size_t(c)];
    };
    // Beginning with a copy keeps the alphas, and the pixels with no alpha around them, as they
    // were. Sums are taken from the untouched original.
    std::vector<uint8_t> result = original;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* out = &result[(size_t(y) * width + x) * 4];
            const uint32_t a = at(x, y, 3);
            if (a > 15)
            {
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t((std::min(at(x, y, c), a) * (65280 / a)) >> 8);
                continue;
            }
            uint32_t sum[4] = {};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += at(int64_t(x) + dx, int64_t(y) + dy, c);
            if (sum[3] == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(std::min(sum[c] * 256 / sum[3], 255u));
        }
    return result;
}
}

// Every neighbour is read as it was before any pixel changed, the rows above and below
// as much as the pixels beside, and the edges of the image count as transparent black.
TEST_F(QvxBitmapTagLoadersTest, UnpremultiplyMatchesThePlainRuleOverTheOriginalInEveryDirection)
{
    // Low: mostly low alphas. Sparse: mostly alpha 0, transparent areas holding colour
    // with a few pixels in them. Opaque: mostly alpha 255, broken by single pixels and
    // short runs at every offset.
    enum Alphas
    {
        kLow,
        kSparse,
        kOpaque
    };
    const struct
    {
        uint32_t width, height;
        Alphas alphas;
    } sizes[] = {{1, 1, kLow},     {1, 7, kLow},     {7, 1, kLow},     {2, 2, kLow},
                 {5, 3, kLow},     {13, 17, kLow},   {9, 8, kSparse},  {31, 12, kSparse},
                 {3, 4, kOpaque},  {4, 3, kOpaque},  {7, 5, kOpaque},  {33, 9, kOpaque}};
    // A fixed seed makes the pixels the same in each run, so a failure can be repeated. The
    // sequence runs on from one size to the next.
    uint32_t seed = 12345;
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " alphas " +
                     std::to_string(int(size.alphas)));
        std::vector<uint8_t> pixels(size_t(size.width) * size.height * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            seed = seed * 1103515245u + 12345u;
            const uint8_t v = uint8_t(seed >> 16);
            // Mostly low alphas, so that most pixels take the neighbourhood rule.
            if (i % 4 != 3)
                pixels[i] = v;
            else if (size.alphas == kSparse)
                pixels[i] = uint8_t(v % 11 == 0 ? v : (v % 11 == 1 ? v % 16 : 0));
            else if (size.alphas == kOpaque)
                pixels[i] = uint8_t(v % 7 == 0 ? v % 16 : (v % 7 == 1 ? v : 255));
            else
                pixels[i] = uint8_t(v % 3 == 0 ? v : v % 16);
        }
        HeldImage image(QvxImage::Create(Image_RGBA, size.width, size.height));
        ASSERT_TRUE(image);
        // Copied row by row, since the image's rows may be further apart than the packed pixels.
        for (uint32_t y = 0; y < size.height; ++y)
            memcpy(image->Row(y), &pixels[size_t(y) * size.width * 4], size_t(size.width) * 4);
        ASSERT_TRUE(Qvx_UnpremultiplyAlpha(image.get()));
        const std::vector<uint8_t> expected = ReferenceUnpremultiply(pixels, size.width, size.height);
        for (uint32_t y = 0; y < size.height; ++y)
            ASSERT_EQ(0, memcmp(image->Row(y), &expected[size_t(y) * size.width * 4], size_t(size.width) * 4))
                << "row " << y;
    }
}

// Long transparent and opaque stretches, which are passed many pixels at a time, broken
// by one pixel of another alpha at every place in every row: the pixel itself, and
// every neighbour it has in the rows above, beside and below, must still take the rule,
// however near the stretch's start or end (or the image's edge) it lies.
TEST_F(QvxBitmapTagLoadersTest, UnpremultiplyOfLongStretchesSeesEveryPixelThatBreaksThem)
{
    // Apart from 16, none of these is a multiple of 4, so a routine that takes pixels in groups is
    // left with a remainder at the end of the row.
    const uint32_t widths[] = {15, 16, 17, 18, 19, 33, 35, 50};
    const struct
    {
        uint8_t ground, intruder;
    } cases[] = {{0, 1}, {0, 16}, {0, 254}, {0, 255}, {255, 0}, {255, 1}, {255, 254}, {254, 255}};
    for (uint32_t width : widths)
    {
        const uint32_t height = 4;
        for (const auto& c : cases)
        {
            // Moves the single odd pixel through every column of the four rows, so it stands in
            // the first and last row as well as between two others.
            for (uint32_t at = 0; at < width * height; ++at)
            {
                SCOPED_TRACE(testing::Message() << "width " << width << " ground " << int(c.ground) << " intruder "
                                                << int(c.intruder) << " at " << at % width << ", " << at / width);
                std::vector<uint8_t> pixels(size_t(width) * height * 4);
                for (size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = i % 4 == 3 ? c.ground : uint8_t(i * 37 + 11);
                pixels[size_t(at) * 4 + 3] = c.intruder;
                HeldImage image(QvxImage::Create(Image_RGBA, width, height));
                ASSERT_TRUE(image);
                for (uint32_t y = 0; y < height; ++y)
                    memcpy(image->Row(y), &pixels[size_t(y) * width * 4], size_t(width) * 4);
                ASSERT_TRUE(Qvx_UnpremultiplyAlpha(image.get()));
                const std::vector<uint8_t> expected = ReferenceUnpremultiply(pixels, width, height);
                for (uint32_t y = 0; y < height; ++y)
                    ASSERT_EQ(0, memcmp(image->Row(y), &expected[size_t(y) * width * 4], size_t(width) * 4))
                        << "row " << y;
            }
        }
    }
}

// --- JPEG data -----------------------------------------------------------------------------

TEST_F(QvxBitmapTagLoadersTest, CorruptOrGifJpeg2DataGivesNoImage)
{
    const std::vector<std::vector<uint8_t>> bodies = {
        {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6},                    // a JPEG that breaks off
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 1}, // a PNG that breaks off
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0},           // GIF
        {},
    };
    for (const std::vector<uint8_t>& data : bodies)
    {
        SwfWriter w;
        // The id is present in each case, so the last one is a tag that ends right behind it, with
        // no picture data at all.
        w.U16(4);
        w.Bytes(data);
        SwfTags tags;
        tags.Add(21, w.Take());
        HeldImage image(DecodeFirst(tags, 21));
        EXPECT_FALSE(image) << data.size();
    }
}

TEST_F(QvxBitmapTagLoadersTest, JpegDataCannotReadIntoTheTagsBehindIt)
{
    // A JPEG cut in the middle of its scan, followed by a tag holding the rest of the
    // same JPEG: the decoder must see only the first part (grey-filled by libjpeg), not
    // read the whole picture out of the next tag.
    std::string path = Corpus::Dir() + "/movies/avm2__stage3d_texture__test.swf";
    std::vector<uint8_t> jpeg;
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    ForEachTag(file, [&](QvxStream&, const QvxTagInfo& info, const std::vector<uint8_t>& body) {
        // Behind the id. A later tag 21 would replace an earlier one, so the last in the movie is
        // kept.
        if (info.TagType == 21)
            jpeg.assign(body.begin() + 2, body.end());
    });
    file->Release();
    ASSERT_GT(jpeg.size(), 100000u);
    RefImage whole = RefDecodeJpeg({}, jpeg);
    ASSERT_TRUE(whole.ok);

    // Cut half-way through the entropy-coded data behind the last start-of-scan marker.
    size_t scan = 0;
    // Keeps the last match, so that thumbnails or earlier scans are passed. Within coded data an
    // FF byte is followed by 00, so it cannot be taken for this marker.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            scan = i;
    ASSERT_GT(scan, 0u);
    size_t cut = scan + (jpeg.size() - scan) / 2;
    SwfWriter first;
    first.U16(1);
    first.Bytes(jpeg.data(), cut);
    SwfTags tags;
    tags.Add(21, first.Take(), true);
    // The rest of the JPEG follows as the body of another tag, with only a tag header between the
    // two parts.
    tags.Add(255, std::vector<uint8_t>(jpeg.begin() + long(cut), jpeg.end()), true);
    HeldImage image(DecodeFirst(tags, 21));
    ASSERT_TRUE(image) << m_log->Text();
    // libjpeg fills up a picture that ends early without a fatal error, so the cut data still
    // decodes and gives the expected pixels.
    RefImage cutRef = RefDecodeJpeg({}, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(cut)));
    ASSERT_TRUE(cutRef.ok);
    EXPECT_EQ(Compare(image.get(), cutRef, false), "");
    // Shows that the cut changes the picture. If both decoded alike, the comparison above would
    // prove nothing about where the reading stopped.
    EXPECT_NE(Compare(image.get(), whole, false), "");
}

TEST_F(QvxBitmapTagLoadersTest, TagBodyFileStopsAtItsEnd)
{
    HeldFile memory(new MemoryFile({1, 2, 3, 4, 5, 6, 7, 8}));
    memory->SetPosition64(2, kFileOriginStart);
    // The end is a position in the underlying file and not a length: starting from 2 with the end
    // at 5 leaves three bytes, the values 3, 4 and 5.
    QvxTagBodyFile* view = new QvxTagBodyFile(memory.get(), 5);
    uint8_t buffer[8] = {};
    EXPECT_EQ(view->GetRemaining(), 3);
    EXPECT_EQ(view->ReadBytes(buffer, 8), 3);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[2], 5);
    // At the end a read gives 0 bytes, although the file underneath has three more.
    EXPECT_EQ(view->ReadBytes(buffer, 8), 0);
    // Moving the end makes the view readable again from where it stopped, with no new object
    // needed.
    view->SetEnd(8);
    EXPECT_EQ(view->ReadBytes(buffer, 8), 3);
    view->Release();
}
} // namespace
