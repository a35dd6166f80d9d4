/*
 * Checks a JPEG codec against libjpeg itself: generated pictures are compressed with the library,
 * the streams are decoded once through the codec and once through Reference, and the pixels must
 * agree to the last bit. What the encoder writes is compared with the library's output byte for
 * byte. Streams are also cut short, corrupted, placed behind a shared tables stream or handed out
 * in small pieces, and then the outcome must be the library's own result or no image at all. Where
 * one decoder serves several images, each read needs the file positioned first and the decoder's
 * input discarded second.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "loader/image/QvxJpegCodec.h"
#include "tests/loader/image/JpegTestSupport.h"

namespace
{
// Adds nothing to its base; it only gives these tests a suite name of their own, while the shared
// helpers come in through the base class and the support header.
class QvxJpegCodecTest : public JpegSystemTest
{
};

struct EncodeOptions
{
    // Passed to jpeg_set_quality with baseline forced, which keeps quantiser values within 8 bits
    // even at low quality.
    int quality = 85;
    bool progressive = false;
    int components = 3; // 1 grey, 3 RGB, 4 CMYK
    // Looked at only for three components. True leaves the library's default, which halves the
    // chroma in both directions; false sets the sampling factors to 1, giving 4:4:4.
    bool subsample = true;
};

// Builds a deterministic test picture, tightly packed: a ramp across x, a slope down y that is
// steeper for later components, and a 4 x 4 checker that leaves component 0 alone. With width 8,
// the sample at x 4, y 0, component 1 is 4 * 255 / 8 = 127 plus 60 for the checker, so 187. Sums
// above 255 wrap, which adds sharp edges.
std::vector<uint8_t> Picture(uint32_t width, uint32_t height, int components)
{
    std::vector<uint8_t> pixels(size_t(width) * height * size_t(components));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(size_t(y) * width + x) * size_t(components) + size_t(c)] =
                    uint8_t((x * 255 / width + y * (c + 1) * 7 + ((x / 4 + y / 4) % 2) * 60 * c) & 255);
    return pixels;
}

// Compresses tightly packed pixels with libjpeg alone, so the result can serve both as decoder
// input and as the expected output of the codec's encoder. The pixel vector must hold width *
// height * o.components bytes.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                            const EncodeOptions& o = {})
{
    const J_COLOR_SPACE space = o.components == 1 ? JCS_GRAYSCALE : (o.components == 4 ? JCS_CMYK : JCS_RGB);
    // The callback edits comp_info, which libjpeg fills in when it sets its defaults, so
    // LibraryEncode has to call it after the defaults and before compression starts.
    return LibraryEncode(pixels, width, height, o.components, space, [&o](jpeg_compress_struct& cinfo) {
        jpeg_set_quality(&cinfo, o.quality, TRUE);
        if (o.progressive)
            jpeg_simple_progression(&cinfo);
        if (!o.subsample && o.components == 3)
            for (int c = 0; c < 3; ++c)
                cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    });
}

// A tables-only stream and abbreviated image streams that need it, as in JPEGTables and
// DefineBits tags.
struct Abbreviated
{
    // Only quantisation and Huffman tables between a start and an end marker; it holds no frame.
    std::vector<uint8_t> tables;
    // Streams with frame and scan but no tables. They decode only after the tables above have been
    // read into the same decompressor.
    std::vector<std::vector<uint8_t>> images;
};

// Uses one compressor for the tables and for the pictures after them, because the library
// remembers in that object which tables it has already written. The pictures must all be RGB of
// the given size.
Abbreviated EncodeAbbreviated(const std::vector<std::vector<uint8_t>>& pictures, uint32_t width, uint32_t height)
{
    Abbreviated out;
    jpeg_compress_struct cinfo;
    LibraryError error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = OnLibraryError;
    jpeg_create_compress(&cinfo);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Has to come before the tables are written: setting the quality builds new quantisation
    // tables and marks them as not yet sent.
    jpeg_set_quality(&cinfo, 70, TRUE);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    // Writes the tables and marks them as sent, which is what lets the images below leave them
    // out.
    jpeg_write_tables(&cinfo);
    out.tables.assign(buffer, buffer + size);
    std::free(buffer);
    for (const std::vector<uint8_t>& pixels : pictures)
    {
        // The last buffer has been freed, so the pointer is cleared to make jpeg_mem_dest allocate
        // a new one rather than write into the old.
        buffer = nullptr;
        size = 0;
        jpeg_mem_dest(&cinfo, &buffer, &size);
        // FALSE keeps the sent marks, so tables already written are omitted. TRUE would write them
        // again and turn each image into a complete stream.
        jpeg_start_compress(&cinfo, FALSE);
        for (uint32_t y = 0; y < height; ++y)
        {
            // Rows are packed without padding, so at width 24 row 2 starts at byte 144. The cast
            // is there because the library's row type is not const, although compression only
            // reads the row.
            JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(y) * width * 3]);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        // The buffer and size variables are final only after this call, which flushes the stream
        // and stores the result in them.
        jpeg_finish_compress(&cinfo);
        out.images.emplace_back(buffer, buffer + size);
        std::free(buffer);
    }
    jpeg_destroy_compress(&cinfo);
    return out;
}

// Two abbreviated images of one size that differ in every byte (the second is the
// first's negative), with their tables.
Abbreviated EncodeTwoAbbreviated(uint32_t width, uint32_t height)
{
    std::vector<std::vector<uint8_t>> pictures = {Picture(width, height, 3), Picture(width, height, 3)};
    // 255 is odd, so no byte equals its negative: 127 becomes 128. Mixing up the two images
    // therefore cannot go unnoticed.
    for (uint8_t& b : pictures[1])
        b = uint8_t(255 - b);
    return EncodeAbbreviated(pictures, width, height);
}

struct Decoded
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // empty when the library refused
};

// Decodes the picture whose header has already been read into cinfo, always as packed RGB, one row
// at a time.
void ReadRows(jpeg_decompress_struct* cinfo, Decoded* out)
{
    // Must sit between reading the header, which resets this to a default, and starting
    // decompression, which fixes it. Grey streams are expanded to three equal channels this way.
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    out->width = cinfo->output_width;
    out->height = cinfo->output_height;
    std::vector<uint8_t> rgb(size_t(out->width) * out->height * 3);
    // The library advances output_scanline itself, so the row pointer must be worked out afresh on
    // each turn.
    while (cinfo->output_scanline < cinfo->output_height)
    {
        JSAMPROW row = &rgb[size_t(cinfo->output_scanline) * out->width * 3];
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    // Handed over only once the library has finished, so a non-empty rgb means that the whole
    // picture was read.
    out->rgb.swap(rgb);
}

// libjpeg's decoding of `image`, with the tables of `tables` read first when given.
Decoded Reference(const std::vector<uint8_t>& image, const std::vector<uint8_t>* tables = nullptr)
{
    Decoded out;
    jpeg_decompress_struct cinfo;
    LibraryError error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = OnLibraryError;
    error.pub.output_message = Quiet;
    // A fatal library error comes back here through the error handler instead of ending the
    // process. The caller then gets an empty Decoded, which stands for a refusal.
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&cinfo);
        return Decoded();
    }
    jpeg_create_decompress(&cinfo);
    if (tables)
    {
        jpeg_mem_src(&cinfo, tables->data(), tables->size());
        // FALSE accepts a stream without an image. The tables stay in cinfo and it is ready for
        // another source, so the next header is read with them in place.
        jpeg_read_header(&cinfo, FALSE);
    }
    jpeg_mem_src(&cinfo, image.data(), image.size());
    // TRUE makes a stream that holds no image an error, which ends in the refusal branch above.
    jpeg_read_header(&cinfo, TRUE);
    ReadRows(&cinfo, &out);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// Copies width * 3 bytes from each row and drops any padding behind them, because the reference
// pixels are packed and a plain copy of the image memory could differ.
std::vector<uint8_t> RgbOf(const QvxImage& image)
{
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        out.insert(out.end(), image.Row(y), image.Row(y) + image.GetWidth() * 3);
    return out;
}

// Requires an RGB image with the reference's size and pixels. The ASSERT lines leave only this
// helper, so a test goes on after a failure here.
void ExpectSameAsReference(QvxImage* image, const Decoded& reference)
{
    ASSERT_NE(image, nullptr);
    // Without this check a stream that the library refused would be compared with nothing, and a
    // badly made test stream could go unnoticed.
    ASSERT_FALSE(reference.rgb.empty());
    EXPECT_EQ(image->GetFormat(), uint32_t(Image_RGB));
    EXPECT_EQ(image->GetWidth(), reference.width);
    EXPECT_EQ(image->GetHeight(), reference.height);
    EXPECT_TRUE(RgbOf(*image) == reference.rgb);
}

TEST_F(QvxJpegCodecTest, DecodingEqualsTheLibrarysOwnForEveryKindOfFile)
{
    struct Case
    {
        const char* what;
        uint32_t width, height;
        EncodeOptions options;
    };
    EncodeOptions progressive;
    progressive.progressive = true;
    EncodeOptions grey;
    grey.components = 1;
    EncodeOptions full;
    full.subsample = false;
    full.quality = 100;
    // Sizes such as 37 x 23 are not multiples of the 16-pixel units of 4:2:0 (37 = 2 * 16 + 5, 23
    // = 16 + 7), so the padding blocks at the right and bottom edges have to be cropped.
    const Case cases[] = {
        {"baseline 4:2:0", 37, 23, {}},
        {"progressive", 64, 9, progressive},
        {"grey, read as RGB", 17, 17, grey},
        {"4:4:4 at quality 100", 8, 8, full},
        {"one pixel", 1, 1, {}},
        // Rows are handed to the library several at a time, into rows with padding.
        {"tall and narrow", 3, 70, {}},
        {"tall, narrow and progressive", 5, 41, progressive},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> jpeg = Encode(Picture(c.width, c.height, c.options.components), c.width, c.height,
                                           c.options);
        ASSERT_FALSE(jpeg.empty());
        Decoded reference = Reference(jpeg);
        HeldFile file(FileOf(jpeg));
        HeldImage image(System()->ReadImage(file.get(), nullptr));
        ExpectSameAsReference(image.get(), reference);
        // A fresh file for the second entry point, since the first read has moved the position of
        // the other one.
        HeldFile again(FileOf(jpeg));
        HeldImage fromFile(System()->ReadImageFromFile(again.get(), nullptr));
        ExpectSameAsReference(fromFile.get(), reference);
    }
}

// Every colour the conversion can meet: noise from a fixed generator, with runs of
// saturated primaries so that the conversion's clamping is reached at both ends.
std::vector<uint8_t> NoisePicture(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    uint32_t state = 12345;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        // A linear congruential step in wrapping 32-bit arithmetic, the same on each platform. The
        // sample is taken from bits 16 to 23 because the lowest bits of such a generator repeat
        // after short periods.
        state = state * 1103515245u + 12345u;
        pixels[i] = uint8_t(state >> 16);
    }
    static const uint8_t kPrimaries[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                             {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    // Overwrites every fifth row with runs of three pixels of one primary. At y 5 the columns 0 to
    // 2 take entry (0 + 5) % 6 = 5, which is 255, 0, 255.
    for (uint32_t y = 0; y < height; y += 5)
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(&pixels[(size_t(y) * width + x) * 3], kPrimaries[(x / 3 + y) % 6], 3);
    return pixels;
}

// Streams longer than the decoder's input buffer are refilled in the middle of their
// scans, where the library's Huffman decoder switches between its fast and its careful
// path depending on the bytes left; the pixels must be the library's whatever the
// pieces the file hands out, and a stream cut short in the middle still decodes as the
// library decodes it.
TEST_F(QvxJpegCodecTest, LongStreamsDecodeExactlyHoweverTheFileHandsOutTheirBytes)
{
    struct Case
    {
        const char* what;
        uint32_t width, height;
        EncodeOptions options;
    };
    EncodeOptions subsampled;
    subsampled.quality = 95;
    EncodeOptions progressive = subsampled;
    progressive.progressive = true;
    EncodeOptions full = subsampled;
    full.subsample = false;
    const Case cases[] = {
        {"baseline 4:2:0", 560, 360, subsampled},
        {"progressive 4:2:0", 560, 360, progressive},
        {"baseline 4:4:4", 400, 260, full},
    };
    // The largest piece a read may return, then two odd sizes that do not divide a power-of-two
    // buffer, so that refills end at uneven places, down to a few bytes at a time.
    const int32_t pieces[] = {INT32_MAX, 4093, 7};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> jpeg = Encode(NoisePicture(c.width, c.height), c.width, c.height, c.options);
        // Several refills of a buffer of tens of kilobytes.
        ASSERT_GT(jpeg.size(), size_t(150000));
        for (const bool cut : {false, true})
        {
            const std::vector<uint8_t> bytes(jpeg.begin(), jpeg.begin() + long(cut ? jpeg.size() * 2 / 3 : jpeg.size()));
            // Worked out once for each cut, because the expected pixels must not depend on the
            // size of the pieces.
            const Decoded reference = Reference(bytes);
            for (const int32_t piece : pieces)
            {
                SCOPED_TRACE(testing::Message() << "cut " << cut << ", pieces of " << piece);
                Held<PiecemealFile> file(new PiecemealFile(bytes, piece));
                HeldImage image(System()->ReadImage(file.get(), nullptr));
                ExpectSameAsReference(image.get(), reference);
                Held<PiecemealFile> again(new PiecemealFile(bytes, piece));
                HeldImage fromFile(System()->ReadImageFromFile(again.get(), nullptr));
                ExpectSameAsReference(fromFile.get(), reference);
            }
        }
    }
}

// Narrow full-colour images are turned into RGB by the codec itself rather than by the
// library; the pixels must still be the library's to the last bit, in RGB and RGBA, on
// both sides of the width where the codec takes over, for whole and cut-short streams,
// however the rows are asked for.
TEST_F(QvxJpegCodecTest, NarrowFullColourImagesDecodeToTheLibrarysPixels)
{
    struct Case
    {
        const char* what;
        uint32_t width, height;
        int quality;
        bool progressive;
        bool cut; // to three quarters: the headers whole, the scans cut short
    };
    // Widths 64 and 65 stand on the two sides of the switch between the codec's conversion and the
    // library's. Height 13 leaves 5 rows after a full group of 8, and width 9 leaves one column
    // past a full block.
    const Case cases[] = {
        {"one column", 1, 37, 100, false, false},
        {"a partial block wide, progressive", 2, 301, 90, true, false},
        {"one block wide", 8, 16, 100, false, false},
        {"just over a block, rows past the last group", 9, 13, 75, false, false},
        {"widest the codec converts", 64, 21, 100, true, false},
        {"narrowest the library converts", 65, 21, 100, true, false},
        {"low quality", 31, 40, 20, false, false},
        {"cut short", 24, 64, 95, false, true},
        {"progressive cut short", 24, 64, 95, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EncodeOptions options;
        options.subsample = false;
        options.quality = c.quality;
        options.progressive = c.progressive;
        std::vector<uint8_t> jpeg = Encode(NoisePicture(c.width, c.height), c.width, c.height, options);
        ASSERT_FALSE(jpeg.empty());
        if (c.cut)
            jpeg.resize(jpeg.size() * 3 / 4);
        const Decoded reference = Reference(jpeg);
        // Even for a cut stream the library delivers a picture of full size, filling in what is
        // missing. This confirms that the headers survived the cut, and it keeps the indexing
        // below within bounds.
        ASSERT_EQ(reference.rgb.size(), size_t(c.width) * c.height * 3);

        HeldFile file(FileOf(jpeg));
        HeldImage image(System()->ReadImageFromFile(file.get(), nullptr));
        ExpectSameAsReference(image.get(), reference);

        HeldFile rgbaFile(FileOf(jpeg));
        HeldImage rgba(System()->ReadImageRGBA(rgbaFile.get(), nullptr));
        ASSERT_TRUE(rgba);
        ASSERT_EQ(rgba->GetFormat(), uint32_t(Image_RGBA));
        for (uint32_t y = 0; y < c.height; ++y)
        {
            const uint8_t* pixel = rgba->Row(y);
            for (uint32_t x = 0; x < c.width; ++x, pixel += 4)
            {
                // The reference is packed at 3 bytes a pixel while the RGBA row steps by 4: at
                // width 8, pixel x 2, y 1 is compared with reference bytes 30 to 32.
                ASSERT_EQ(std::memcmp(pixel, &reference.rgb[(size_t(y) * c.width + x) * 3], 3), 0)
                    << "RGBA at " << x << "," << y;
                ASSERT_EQ(pixel[3], 255);
            }
        }

        // Single rows and batches mixed, so that row groups are split across calls.
        HeldFile rowFile(FileOf(jpeg));
        // The caller owns the decoder and deletes it. Being non-null is not enough, because a
        // decoder can exist and still have failed on the header, hence the HasFailed check.
        QvxJpegDecoder* decoder = Codec()->CreateDecoder(rowFile.get());
        ASSERT_NE(decoder, nullptr);
        ASSERT_FALSE(decoder->HasFailed());
        const size_t rowBytes = size_t(c.width) * 3;
        // Filled with 0xAA so that a row the decoder never writes shows up as a difference rather
        // than as believable black.
        std::vector<uint8_t> rows(rowBytes * c.height, 0xAA);
        uint32_t y = 0;
        for (; y < 3 && y < c.height; ++y)
            ASSERT_EQ(decoder->ReadScanline(&rows[y * rowBytes]), 1);
        while (y < c.height)
        {
            // After three single rows the batches hold five, or what is left. At height 37 they
            // start at 3, 8, 13 and so on, so rows 13 to 17 cross the block boundary at 16, and
            // the last batch holds 4.
            const uint32_t n = c.height - y < 5 ? c.height - y : 5;
            ASSERT_EQ(decoder->ReadScanlines(&rows[y * rowBytes], uint32_t(rowBytes), n), 1);
            y += n;
        }
        // Called only after the last row has been taken, since the library treats finishing with
        // rows still unread as an error.
        EXPECT_EQ(decoder->FinishImage(), 1);
        delete decoder;
        EXPECT_TRUE(rows == reference.rgb);
    }
}

TEST_F(QvxJpegCodecTest, TablesDecoderServesEveryAbbreviatedImageAfterIt)
{
    const uint32_t width = 24, height = 16;
    Abbreviated streams = EncodeTwoAbbreviated(width, height);
    ASSERT_EQ(streams.images.size(), 2u);

    // As in a movie: the tables, something else, then the image tags.
    std::vector<uint8_t> movie = streams.tables;
    // Filler that is not JPEG data: reading simply on from the tables would land here, so the test
    // depends on the positioning below.
    movie.insert(movie.end(), 13, 0x77);
    const size_t first = movie.size();
    movie.insert(movie.end(), streams.images[0].begin(), streams.images[0].end());
    // Taken before the five filler bytes are added, hence the + 5.
    const size_t second = movie.size() + 5;
    movie.insert(movie.end(), 5, 0x00);
    movie.insert(movie.end(), streams.images[1].begin(), streams.images[1].end());

    HeldFile file(FileOf(movie));
    QvxJpegDecoder* tables = System()->CreateTablesDecoder(file.get());
    ASSERT_NE(tables, nullptr);
    EXPECT_FALSE(tables->HasFailed());
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        // Moving the file does not change what the decoder has already buffered. DiscardInput must
        // follow the move, or the next image would begin with leftover bytes from the old
        // position.
        file->SetPosition64(int64_t(i == 0 ? first : second), kFileOriginStart);
        EXPECT_EQ(tables->DiscardInput(), 1);
        HeldImage image(System()->ReadImageFromDecoder(tables, nullptr));
        // The expected pixels come from a new library decompressor for each image, so nothing
        // carried over from an earlier image can hide in them.
        ExpectSameAsReference(image.get(), Reference(streams.images[size_t(i)], &streams.tables));
    }
    delete tables;

    // Without the tables the abbreviated image cannot be read.
    HeldFile alone(FileOf(streams.images[0]));
    HeldImage image(System()->ReadImage(alone.get(), nullptr));
    EXPECT_FALSE(image);
}

// Each image read through a tables decoder sees the tables of the tables stream and its
// own, as if it were read after the tables in a decoder of its own: the tables an image
// defines for itself (here a complete stream at another quality) neither give way to the
// shared ones nor stay behind for the images after it.
TEST_F(QvxJpegCodecTest, AnImagesOwnTablesDoNotReachTheImagesAfterIt)
{
    const uint32_t width = 24, height = 16;
    Abbreviated streams = EncodeTwoAbbreviated(width, height);
    ASSERT_EQ(streams.images.size(), 2u);
    EncodeOptions own;
    own.quality = 97;
    const std::vector<uint8_t> complete = Encode(NoisePicture(width, height), width, height, own);
    ASSERT_FALSE(complete.empty());

    const std::vector<uint8_t>* first = &streams.images[0];
    const std::vector<uint8_t>* second = &streams.images[1];
    const std::vector<uint8_t>* whole = &complete;
    struct Case
    {
        const char* what;
        std::vector<const std::vector<uint8_t>*> images;
    };
    // The shared tables are of quality 70 and the complete stream is of 97, so dequantising with
    // the wrong set changes the pixels. The last case also reads the complete stream again after
    // an abbreviated one.
    const Case cases[] = {
        {"own tables first", {whole, first, second}},
        {"own tables between", {first, whole, second}},
        {"own tables twice", {whole, second, whole, first}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> movie = streams.tables;
        std::vector<size_t> starts;
        for (const std::vector<uint8_t>* image : c.images)
        {
            movie.insert(movie.end(), 3, 0x55);
            starts.push_back(movie.size());
            movie.insert(movie.end(), image->begin(), image->end());
        }
        HeldFile file(FileOf(movie));
        QvxJpegDecoder* tables = System()->CreateTablesDecoder(file.get());
        ASSERT_NE(tables, nullptr);
        for (size_t i = 0; i < c.images.size(); ++i)
        {
            SCOPED_TRACE(i);
            file->SetPosition64(int64_t(starts[i]), kFileOriginStart);
            EXPECT_EQ(tables->DiscardInput(), 1);
            HeldImage image(System()->ReadImageFromDecoder(tables, nullptr));
            ExpectSameAsReference(image.get(), Reference(*c.images[i], &streams.tables));
        }
        delete tables;
    }
}

// An image that the library refuses, read through a tables decoder, costs only that
// image: the images after it still decode exactly, and a frame header claiming a huge
// size allocates nothing.
TEST_F(QvxJpegCodecTest, TablesDecoderDecodesTheNextImageExactlyAfterACorruptOne)
{
    const uint32_t width = 24, height = 16;
    Abbreviated streams = EncodeTwoAbbreviated(width, height);
    ASSERT_EQ(streams.images.size(), 2u);
    const std::vector<uint8_t>& good = streams.images[1];
    // Finds the baseline frame marker. The bound keeps offset 12, the furthest byte changed below,
    // inside the stream.
    size_t frame = 0;
    while (frame + 12 < good.size() && !(good[frame] == 0xFF && good[frame + 1] == 0xC0))
        ++frame;
    ASSERT_LT(frame + 12, good.size());

    struct Case
    {
        const char* what;
        size_t offset; // from the frame marker
        uint8_t value;
    };
    // Offsets count from the 0xFF of the marker: 2 and 3 hold the length, 5 and 6 the height, 7
    // and 8 the width, 9 the component count and 12 the first component's quantisation table.
    const Case cases[] = {
        {"a quantisation table the tables stream lacks", 12, 3}, // first component's table
        {"a size over the limit", 5, 0xEA},                     // height 60000 and more
        {"a bogus frame header length", 3, 1},
        {"no components", 9, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> corrupt = good;
        corrupt[frame + c.offset] = c.value;
        // Only the high bytes change, so height 16 becomes 0xEA10 = 59920 and width 24 becomes
        // 0xEA18 = 59928. As RGB that would take more than 10 billion bytes.
        if (c.offset == 5)
            corrupt[frame + 7] = 0xEA; // the width too
        std::vector<uint8_t> movie = streams.tables;
        const size_t starts[3] = {movie.size() + 2, movie.size() + 4 + good.size(),
                                  movie.size() + 6 + good.size() + corrupt.size()};
        const std::vector<uint8_t>* const images[3] = {&streams.images[0], &corrupt, &good};
        for (const std::vector<uint8_t>* image : images)
        {
            movie.insert(movie.end(), 2, 0x00);
            movie.insert(movie.end(), image->begin(), image->end());
        }
        HeldFile file(FileOf(movie));
        QvxJpegDecoder* tables = System()->CreateTablesDecoder(file.get());
        ASSERT_NE(tables, nullptr);
        // Declared outside the loop so that it outlives the images allocated from it. One mebibyte
        // is plenty for 24 x 16 pixels and far too little for the claimed size.
        LimitedHeap heap(1 << 20);
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            file->SetPosition64(int64_t(starts[i]), kFileOriginStart);
            EXPECT_EQ(tables->DiscardInput(), 1);
            HeldImage image(System()->ReadImageFromDecoder(tables, heap.get()));
            if (i == 1)
            {
                EXPECT_FALSE(image);
                // A refused image must not leave its claimed size behind for a caller to read.
                EXPECT_EQ(tables->GetWidth(), 0u);
                EXPECT_EQ(tables->GetHeight(), 0u);
            }
            else
            {
                ExpectSameAsReference(image.get(), Reference(i == 0 ? streams.images[0] : good, &streams.tables));
            }
            // Checked after the corrupt image too: a failure belongs to that image, while the
            // decoder with its shared tables stays usable.
            EXPECT_FALSE(tables->HasFailed());
        }
        // Zero refusals shows that the huge size was turned down before memory was asked for, not
        // because the heap ran out.
        EXPECT_EQ(heap.refusals, 0);
        // Some error text is still there after the third image has decoded, so a caller must not
        // take a non-empty text as a sign that the latest read failed.
        EXPECT_STRNE(tables->GetErrorText(), "");
        delete tables;
    }
}

TEST_F(QvxJpegCodecTest, EndMarkerBeforeTheStartReadsAsAnEmptyStreamFirst)
{
    std::vector<uint8_t> jpeg = Encode(Picture(19, 11, 3), 19, 11);
    // An end marker and then a start marker, placed before a complete stream that opens with a
    // start marker of its own.
    std::vector<uint8_t> prefixed = {0xFF, 0xD9, 0xFF, 0xD8};
    prefixed.insert(prefixed.end(), jpeg.begin(), jpeg.end());
    HeldFile file(FileOf(prefixed));
    HeldImage image(System()->ReadImageFromFile(file.get(), nullptr));
    ExpectSameAsReference(image.get(), Reference(jpeg));

    // Where an image is required at the first header, the empty stream is an error.
    HeldFile strict(FileOf(prefixed));
    HeldImage none(System()->ReadImage(strict.get(), nullptr));
    EXPECT_FALSE(none);
}

TEST_F(QvxJpegCodecTest, TruncatedStreamDecodesAsTheLibraryDoesAndEmptyOneGivesNothing)
{
    std::vector<uint8_t> jpeg = Encode(Picture(40, 40, 3), 40, 40);
    // Dropping 2 bytes removes just the end marker. The cut at 700 still lies behind the headers,
    // as the comparison needs a reference that is not empty.
    for (size_t cut : {jpeg.size() - 2, jpeg.size() / 2, size_t(700)})
    {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> part(jpeg.begin(), jpeg.begin() + long(cut));
        Decoded reference = Reference(part);
        HeldFile file(FileOf(part));
        HeldImage image(System()->ReadImage(file.get(), nullptr));
        ExpectSameAsReference(image.get(), reference);
    }
    // A cut below 200 bytes falls inside the headers, before any scan begins, so there is nothing
    // to decode and a null image is expected. Cut 0 is an empty file.
    for (size_t cut = 0; cut < 200; ++cut)
    {
        HeldFile file(FileOf(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(cut))));
        HeldImage image(System()->ReadImageFromFile(file.get(), nullptr));
        EXPECT_FALSE(image) << "a header cut at " << cut;
    }
    HeldFile empty(FileOf({}));
    EXPECT_EQ(System()->ReadImage(empty.get(), nullptr), nullptr);
    EXPECT_EQ(System()->ReadImageRGBA(empty.get(), nullptr), nullptr);
}

TEST_F(QvxJpegCodecTest, RgbaReadingAddsOpaqueAlpha)
{
    std::vector<uint8_t> jpeg = Encode(Picture(9, 7, 3), 9, 7);
    Decoded reference = Reference(jpeg);
    HeldFile file(FileOf(jpeg));
    HeldImage image(System()->ReadImageRGBA(file.get(), nullptr));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat(), uint32_t(Image_RGBA));
    // Walks the pixels as one run, which works because rows of 9 * 4 = 36 bytes follow each other
    // without padding. RGB rows of 27 bytes could not be assumed to do so.
    for (uint32_t i = 0; i < 9 * 7; ++i)
    {
        const uint8_t* p = image->GetPixels() + i * 4;
        ASSERT_EQ(std::memcmp(p, &reference.rgb[i * 3], 3), 0);
        ASSERT_EQ(p[3], 255);
    }
}

// The RGBA rows come from the library's own four-byte output: every kind of stream
// (grey, sub-sampled or full colour, progressive, tall and narrow over many row batches,
// wide, cut short) must give exactly the colours of the RGB reading, every alpha 255,
// and nothing where the RGB reading gives nothing.
TEST_F(QvxJpegCodecTest, RgbaReadingGivesTheColoursOfRgbReadingForEveryKindOfStream)
{
    struct Row
    {
        const char* name;
        uint32_t width;
        uint32_t height;
        EncodeOptions options;
        bool cut; // to three quarters: the headers whole, the scans cut short
    };
    EncodeOptions grey;
    grey.components = 1;
    EncodeOptions full;
    full.subsample = false;
    EncodeOptions progressive;
    progressive.progressive = true;
    EncodeOptions cmyk;
    cmyk.components = 4;
    const Row rows[] = {
        {"grey", 13, 11, grey, false},
        {"sub-sampled colour", 17, 9, EncodeOptions{}, false},
        {"full colour", 16, 16, full, false},
        {"progressive", 21, 19, progressive, false},
        {"tall and narrow", 3, 77, EncodeOptions{}, false},
        {"wide and flat", 301, 2, progressive, false},
        {"cut short", 64, 64, EncodeOptions{}, true},
        {"progressive cut short", 64, 64, progressive, true},
        {"CMYK", 8, 8, cmyk, false},
    };
    for (const Row& row : rows)
    {
        std::vector<uint8_t> jpeg = Encode(Picture(row.width, row.height, row.options.components), row.width,
                                           row.height, row.options);
        ASSERT_FALSE(jpeg.empty()) << row.name;
        if (row.cut)
            jpeg.resize(jpeg.size() * 3 / 4);
        HeldFile rgbFile(FileOf(jpeg));
        HeldImage rgb(System()->ReadImageFromFile(rgbFile.get(), nullptr));
        HeldFile rgbaFile(FileOf(jpeg));
        HeldImage rgba(System()->ReadImageRGBA(rgbaFile.get(), nullptr));
        // Both readings must agree on whether there is an image at all, before either one is used.
        ASSERT_EQ(bool(rgb), bool(rgba)) << row.name;
        if (!rgb)
        {
            // Keeps the skip honest: if another kind of stream failed in both readings, they would
            // agree and the row would otherwise pass without comparing a pixel.
            EXPECT_EQ(row.options.components, 4) << row.name << ": only CMYK has no RGB form";
            continue;
        }
        ASSERT_EQ(rgba->GetFormat(), uint32_t(Image_RGBA)) << row.name;
        ASSERT_EQ(rgba->GetWidth(), row.width) << row.name;
        ASSERT_EQ(rgba->GetHeight(), row.height) << row.name;
        for (uint32_t y = 0; y < row.height; ++y)
        {
            const uint8_t* colour = rgb->Row(y);
            const uint8_t* pixel = rgba->Row(y);
            for (uint32_t x = 0; x < row.width; ++x, colour += 3, pixel += 4)
            {
                ASSERT_EQ(std::memcmp(pixel, colour, 3), 0) << row.name << " at " << x << "," << y;
                ASSERT_EQ(pixel[3], 255) << row.name << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(QvxJpegCodecTest, UnsupportedAndOversizedImagesFailWithoutAllocating)
{
    EncodeOptions cmyk;
    cmyk.components = 4;
    std::vector<uint8_t> cmykJpeg = Encode(Picture(8, 8, 4), 8, 8, cmyk);
    ASSERT_FALSE(cmykJpeg.empty());
    HeldFile file(FileOf(cmykJpeg));
    HeldImage image(System()->ReadImage(file.get(), nullptr));
    EXPECT_FALSE(image) << "CMYK has no RGB form in the library";

    // A frame header claiming 60000 x 60000 pixels.
    std::vector<uint8_t> jpeg = Encode(Picture(8, 8, 3), 8, 8);
    // The bound leaves room for writing up to i + 8, and the loop stops at the first frame marker.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
        {
            // High bytes 0xEA and low bytes 0x60 give 0xEA60 = 60000 both ways. That is below the
            // library's own limit of 65500, so the refusal expected here has to come from the
            // codec.
            jpeg[i + 5] = jpeg[i + 7] = 0xEA;
            jpeg[i + 6] = jpeg[i + 8] = 0x60;
            break;
        }
    LimitedHeap heap(1 << 20);
    HeldFile huge(FileOf(jpeg));
    HeldImage none(System()->ReadImage(huge.get(), heap.get()));
    EXPECT_FALSE(none);
    EXPECT_EQ(heap.refusals, 0);
    HeldFile huge2(FileOf(jpeg));
    HeldImage none2(System()->ReadImageFromFile(huge2.get(), heap.get()));
    EXPECT_FALSE(none2);
}

TEST_F(QvxJpegCodecTest, EncoderWritesWhatTheLibraryWritesForTheSameRows)
{
    const uint32_t width = 21, height = 13;
    std::vector<uint8_t> pixels = Picture(width, height, 3);
    HeldImage image(QvxImage::Create(Image_RGB, width, height));
    // Copied row by row because the image's rows may be padded: 21 pixels take 63 bytes, and the
    // source is packed.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(image->Row(y), &pixels[size_t(y) * width * 3], width * 3);
    for (int quality : {10, 75, 100})
    {
        SCOPED_TRACE(quality);
        HeldFile file(FileOf({}));
        ASSERT_TRUE(System()->WriteImage(file.get(), quality, image.get()));
        EncodeOptions o;
        o.quality = quality;
        // Equal bytes mean equal tables, sampling and headers as well as equal pixels, so changing
        // any default of the codec's encoder breaks this test.
        EXPECT_TRUE(file->Bytes() == Encode(pixels, width, height, o));
        // And it reads back through the decoder.
        file->SetPosition64(0, kFileOriginStart);
        HeldImage back(System()->ReadImage(file.get(), nullptr));
        ExpectSameAsReference(back.get(), Reference(file->Bytes()));
    }
    // Other formats are converted to RGB first.
    HeldImage rgba(image->ConvertTo(Image_RGBA));
    HeldFile file(FileOf({}));
    ASSERT_TRUE(rgba->WriteJpeg(file.get(), 75, Codec()));
    EncodeOptions o;
    o.quality = 75;
    EXPECT_TRUE(file->Bytes() == Encode(pixels, width, height, o));
}

TEST_F(QvxJpegCodecTest, EncoderErrorsReturnFalseInsteadOfEndingTheProcess)
{
    HeldImage image(QvxImage::Create(Image_RGB, 64, 64));
    for (uint32_t i = 0; i < image->GetDataSize(); ++i)
        image->GetPixels()[i] = uint8_t(i * 13);
    // The limits make writing fail at different points, from the first byte onwards. Each one must
    // be too small for this picture at quality 90, since success would fail the test.
    for (int64_t limit : {0, 100, 2048, 2049, 3000})
    {
        HeldFile file(FileOf({}));
        file->writeLimit = limit;
        EXPECT_FALSE(image->WriteJpeg(file.get(), 90, Codec())) << limit;
    }
    // Sizes the library refuses.
    HeldImage wide(QvxImage::Create(Image_RGB, 70000, 1));
    HeldFile file(FileOf({}));
    EXPECT_FALSE(wide->WriteJpeg(file.get(), 90, Codec()));
    EXPECT_EQ(Codec()->CreateEncoder(file.get(), 0, 10, 90), nullptr);
    EXPECT_EQ(Codec()->CreateEncoder(file.get(), 70000, 10, 90), nullptr);
    HeldFile readOnly(new MemoryFile({}, false));
    // A file that cannot be written is turned down when the encoder is created, before any row is
    // accepted.
    EXPECT_EQ(Codec()->CreateEncoder(readOnly.get(), 8, 8, 90), nullptr);
    EXPECT_FALSE(image->WriteJpeg(readOnly.get(), 90, Codec()));
    // A scanline after the last one is refused by the library, not fatal.
    HeldFile small(FileOf({}));
    QvxJpegEncoder* encoder = Codec()->CreateEncoder(small.get(), 2, 1, 90);
    ASSERT_NE(encoder, nullptr);
    // One row of 2 RGB pixels, 2 * 3 = 6 bytes.
    const uint8_t row[6] = {};
    EXPECT_TRUE(encoder->WriteScanline(row));
    EXPECT_FALSE(encoder->WriteScanline(row));
    // The refused extra row leaves the encoder in order: the one row it was promised has been
    // written, which is what finishing requires.
    EXPECT_TRUE(encoder->Finish());
    delete encoder;
}

TEST_F(QvxJpegCodecTest, CoefficientsTranscodeWithoutLoss)
{
    EncodeOptions progressive;
    progressive.progressive = true;
    std::vector<uint8_t> jpeg = Encode(Picture(33, 18, 3), 33, 18, progressive);
    HeldFile in(FileOf(jpeg));
    HeldFile out(FileOf({}));
    QvxJpegDecoder* decoder = Codec()->CreateHeaderDecoder(in.get());
    ASSERT_NE(decoder, nullptr);
    jvirt_barray_control** coefficients = nullptr;
    // Takes the place of StartImage and row reading: the quantised coefficients are fetched
    // without an inverse transform, so nothing is rounded. The arrays belong to the decoder, which
    // must therefore outlive their use.
    ASSERT_EQ(decoder->ReadCoefficients(&coefficients), 1);
    QvxJpegEncoder* encoder = Codec()->CreateTranscodeEncoder(out.get());
    ASSERT_NE(encoder, nullptr);
    // Has to precede writing the coefficients, because they mean something only with the size,
    // sampling and quantisation tables they were made with.
    EXPECT_TRUE(encoder->CopyParametersFrom(decoder));
    EXPECT_TRUE(encoder->WriteCoefficients(coefficients));
    // The library only sets up the output when coefficients are passed in and reads the arrays
    // while finishing. Deleting the decoder before this call would leave the encoder reading freed
    // memory.
    EXPECT_TRUE(encoder->Finish());
    delete encoder;
    EXPECT_EQ(decoder->FinishImage(), 1);
    delete decoder;
    Decoded original = Reference(jpeg);
    Decoded transcoded = Reference(out->Bytes());
    ASSERT_FALSE(transcoded.rgb.empty());
    // Pixels are compared rather than bytes, because the same coefficients may be coded
    // differently in the two files.
    EXPECT_TRUE(original.rgb == transcoded.rgb);
}

TEST_F(QvxJpegCodecTest, MemoryDecoderReadsAHeaderFromABlock)
{
    std::vector<uint8_t> jpeg = Encode(Picture(64, 40, 3), 64, 40);
    QvxJpegDecoder* decoder = Codec()->CreateMemoryDecoder(jpeg.data(), jpeg.size());
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->HasFailed());
    // The width is known before any pixels are asked for, so creating the decoder already reads
    // the header.
    EXPECT_EQ(decoder->GetWidth(), 64u);
    HeldImage image(System()->ReadImageFromDecoder(decoder, nullptr));
    ExpectSameAsReference(image.get(), Reference(jpeg));
    delete decoder;

    // A block cut short ends as if an end marker followed.
    std::vector<uint8_t> part(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
    decoder = Codec()->CreateMemoryDecoder(part.data(), part.size());
    HeldImage half(System()->ReadImageFromDecoder(decoder, nullptr));
    ExpectSameAsReference(half.get(), Reference(part));
    delete decoder;

    const uint8_t junk[5] = {1, 2, 3, 4, 5};
    // Bad data still yields a decoder rather than null, so that the caller can read the error
    // text. It reports width 0 and refuses to start, and it has to be deleted like any other.
    decoder = Codec()->CreateMemoryDecoder(junk, sizeof(junk));
    ASSERT_NE(decoder, nullptr);
    EXPECT_TRUE(decoder->HasFailed());
    EXPECT_STRNE(decoder->GetErrorText(), "");
    EXPECT_EQ(decoder->GetWidth(), 0u);
    EXPECT_EQ(decoder->StartImage(), 0);
    delete decoder;
}
}
