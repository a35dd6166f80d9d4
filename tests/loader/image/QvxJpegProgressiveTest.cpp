#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "loader/image/QvxJpegProgressive.h"
#include "tests/loader/image/JpegTestSupport.h"

// The progressive decoder against libjpeg itself: every image is encoded by the library,
// decoded by the library as the codec sets it up, and decoded by the decoder; the bytes
// must be the same. Each case also checks that the decoder took the image, so that a
// fallback to the library cannot pass for exactness.
namespace
{
class QvxJpegProgressiveTest : public JpegSystemTest
{
};

enum class Content
{
    Smooth,
    Noise,
};

enum class Script
{
    Simple,      // the library's own progression, successive approximation included
    SpectralOnly, // bands sent once each, no refinement
    Deep,        // several refinement steps for the DC and every band
    Refining,    // bands refined three times over, split at the band's last place, DC refined alone
};

struct Options
{
    int components = 3;
    int h = 2; // luma sampling against chroma's 1x1
    int v = 2;
    int quality = 75;
    Content content = Content::Smooth;
    Script script = Script::Simple;
    unsigned restartBlocks = 0; // restart interval in units, 0 for none
};

struct Sampling
{
    const char* what;
    int components, h, v;
};
const Sampling kSamplings[] = {{"4:4:4", 3, 1, 1}, {"4:2:2", 3, 2, 1}, {"4:2:0", 3, 2, 2}, {"grey", 1, 1, 1}};

// A sampling and scan script, with noise for odd sizes and smooth content for even ones so
// both kinds of content meet every sampling.
Options SampledOptions(const Sampling& sampling, Script script, uint32_t width, uint32_t height)
{
    Options o;
    o.components = sampling.components;
    o.h = sampling.h;
    o.v = sampling.v;
    o.script = script;
    o.content = (width + height) % 2 ? Content::Noise : Content::Smooth;
    return o;
}

std::vector<uint8_t> Pixels(uint32_t width, uint32_t height, int components, Content content)
{
    std::vector<uint8_t> pixels(size_t(width) * height * size_t(components));
    uint32_t state = 2463534242u;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
            {
                uint8_t& p = pixels[(size_t(y) * width + x) * size_t(components) + size_t(c)];
                if (content == Content::Noise)
                {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    p = uint8_t(state >> 7);
                }
                else
                {
                    p = uint8_t((x * 3 + y * (c + 2) * 5 + ((x / 8 + y / 8) % 2) * 40 * c) & 255);
                }
            }
    return pixels;
}

// Scan scripts written out for the library's encoder. `components` is 1 or 3.
std::vector<jpeg_scan_info> ScanScript(Script script, int components)
{
    std::vector<jpeg_scan_info> scans;
    auto add = [&scans](std::initializer_list<int> comps, int ss, int se, int ah, int al) {
        jpeg_scan_info s = {};
        s.comps_in_scan = int(comps.size());
        int i = 0;
        for (int c : comps)
            s.component_index[i++] = c;
        s.Ss = ss;
        s.Se = se;
        s.Ah = ah;
        s.Al = al;
        scans.push_back(s);
    };
    const bool colour = components == 3;
    if (script == Script::SpectralOnly)
    {
        if (colour)
            add({0, 1, 2}, 0, 0, 0, 0);
        else
            add({0}, 0, 0, 0, 0);
        for (int c = 0; c < components; ++c)
        {
            add({c}, 1, 2, 0, 0);
            add({c}, 3, 20, 0, 0);
            add({c}, 21, 63, 0, 0);
        }
        return scans;
    }
    if (script == Script::Refining)
    {
        // Refinements of wide bands, where a code lands past runs of coefficients already
        // non-zero and a run of sixteen zeros may reach past the band's end; the last
        // place refined apart from the rest of the band.
        if (colour)
            add({0, 1, 2}, 0, 0, 0, 1);
        else
            add({0}, 0, 0, 0, 1);
        for (int c = 0; c < components; ++c)
        {
            add({c}, 1, 5, 0, 3);
            add({c}, 6, 63, 0, 3);
            add({c}, 1, 63, 3, 2);
            add({c}, 1, 62, 2, 1);
            add({c}, 63, 63, 2, 1);
            add({c}, 1, 1, 1, 0);
            add({c}, 2, 63, 1, 0);
        }
        add({0}, 0, 0, 1, 0);
        if (colour)
            add({1, 2}, 0, 0, 1, 0);
        return scans;
    }
    // Deep: the DC in four steps, some of them for part of the components, and the
    // bands in up to four.
    if (colour)
    {
        add({0, 1, 2}, 0, 0, 0, 3);
        add({0}, 1, 9, 0, 3);
        add({1, 2}, 0, 0, 3, 2);
        add({0}, 0, 0, 3, 2);
    }
    else
    {
        add({0}, 0, 0, 0, 3);
        add({0}, 1, 9, 0, 3);
        add({0}, 0, 0, 3, 2);
    }
    for (int c = 0; c < components; ++c)
    {
        if (c != 0)
            add({c}, 1, 9, 0, 3);
        add({c}, 10, 63, 0, 2);
        add({c}, 1, 9, 3, 2);
        add({c}, 1, 9, 2, 1);
        add({c}, 10, 63, 2, 1);
    }
    if (colour)
        add({0, 1, 2}, 0, 0, 2, 1);
    else
        add({0}, 0, 0, 2, 1);
    for (int c = 0; c < components; ++c)
    {
        add({c}, 1, 63, 1, 0);
        if (c == 0)
            add({0}, 0, 0, 1, 0);
    }
    if (colour)
        add({1, 2}, 0, 0, 1, 0);
    return scans;
}

std::vector<uint8_t> Encode(uint32_t width, uint32_t height, const Options& o)
{
    const std::vector<uint8_t> pixels = Pixels(width, height, o.components, o.content);
    std::vector<jpeg_scan_info> scans;
    const J_COLOR_SPACE space = o.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    return LibraryEncode(pixels, width, height, o.components, space, [&o, &scans](jpeg_compress_struct& cinfo) {
        jpeg_set_quality(&cinfo, o.quality, TRUE);
        if (o.components == 3)
        {
            cinfo.comp_info[0].h_samp_factor = o.h;
            cinfo.comp_info[0].v_samp_factor = o.v;
        }
        // Tables made for the image: every scan gets its own, as in real files.
        cinfo.optimize_coding = TRUE;
        if (o.script == Script::Simple)
        {
            jpeg_simple_progression(&cinfo);
        }
        else
        {
            scans = ScanScript(o.script, o.components);
            cinfo.scan_info = scans.data();
            cinfo.num_scans = int(scans.size());
        }
        cinfo.restart_interval = o.restartBlocks;
    });
}

// The library's decoding as the codec configures it: defaults, RGB or RGBA rows.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& jpeg, bool alpha)
{
    jpeg_decompress_struct cinfo;
    LibraryError error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = OnLibraryError;
    error.pub.output_message = Quiet;
    std::vector<uint8_t> out;
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = alpha ? JCS_EXT_RGBA : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
    out.resize(rowBytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = &out[size_t(cinfo.output_scanline) * rowBytes];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// The decoder's result; `taken` false when it left the image to the library.
struct Own
{
    bool fits = false;
    bool taken = false;
    size_t used = 0;
    std::vector<uint8_t> pixels;
};

Own DecodeOwn(const std::vector<uint8_t>& jpeg, bool alpha, const void* owner)
{
    Own own;
    jpeg_decompress_struct cinfo;
    LibraryError error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = OnLibraryError;
    error.pub.output_message = Quiet;
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&cinfo);
        return own;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = alpha ? JCS_EXT_RGBA : JCS_RGB;
    own.fits = QvxJpegProgressive::Fits(cinfo);
    const size_t rowBytes = size_t(cinfo.image_width) * (alpha ? 4 : 3);
    own.pixels.assign(rowBytes * cinfo.image_height, 0xA5);
    const size_t offset = size_t(cinfo.src->next_input_byte - jpeg.data());
    own.taken = QvxJpegProgressive::Decode(cinfo, cinfo.src->next_input_byte, cinfo.src->bytes_in_buffer, alpha,
                                           own.pixels.data(), rowBytes, &own.used, owner);
    own.used += offset;
    jpeg_destroy_decompress(&cinfo);
    return own;
}

struct Size
{
    uint32_t width, height;
};

const Size kSizes[] = {{1, 1}, {7, 9}, {17, 3}, {33, 33}, {4000, 2}, {2, 300}, {16, 16}, {3, 2}};

void ExpectExact(const std::vector<uint8_t>& jpeg, const void* owner)
{
    for (bool alpha : {false, true})
    {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        const std::vector<uint8_t> reference = Reference(jpeg, alpha);
        ASSERT_FALSE(reference.empty());
        const Own own = DecodeOwn(jpeg, alpha, owner);
        ASSERT_TRUE(own.fits);
        ASSERT_TRUE(own.taken);
        EXPECT_EQ(own.used, jpeg.size());
        ASSERT_EQ(own.pixels.size(), reference.size());
        size_t firstDifference = 0;
        while (firstDifference < reference.size() && own.pixels[firstDifference] == reference[firstDifference])
            ++firstDifference;
        EXPECT_EQ(firstDifference, reference.size()) << "first differing byte";
    }
}

TEST_F(QvxJpegProgressiveTest, EverySamplingSizeAndScriptDecodesToTheLibrarysBytes)
{
    const Script scripts[] = {Script::Simple, Script::SpectralOnly, Script::Deep};
    for (const Sampling& sampling : kSamplings)
        for (Script script : scripts)
            for (const Size& size : kSizes)
            {
                const Options o = SampledOptions(sampling, script, size.width, size.height);
                SCOPED_TRACE(std::string(sampling.what) + " script " + std::to_string(int(script)) + " " +
                             std::to_string(size.width) + "x" + std::to_string(size.height));
                const std::vector<uint8_t> jpeg = Encode(size.width, size.height, o);
                ASSERT_FALSE(jpeg.empty());
                ExpectExact(jpeg, this);
            }
}

TEST_F(QvxJpegProgressiveTest, QualitiesContentAndRestartIntervalsDecodeToTheLibrarysBytes)
{
    struct Case
    {
        int quality;
        Content content;
        unsigned restart;
        int h, v;
    };
    const Case cases[] = {
        {100, Content::Noise, 0, 1, 1}, {100, Content::Noise, 0, 2, 2}, {95, Content::Smooth, 1, 2, 2},
        {50, Content::Noise, 3, 2, 1},  {10, Content::Smooth, 7, 1, 1}, {1, Content::Noise, 0, 2, 2},
        {75, Content::Noise, 2, 2, 2},
    };
    for (const Case& c : cases)
        for (Script script : {Script::Simple, Script::Deep})
            for (const Size& size : {Size{33, 33}, Size{600, 2}, Size{2, 90}})
            {
                Options o;
                o.quality = c.quality;
                o.content = c.content;
                o.restartBlocks = c.restart;
                o.h = c.h;
                o.v = c.v;
                o.script = script;
                SCOPED_TRACE("quality " + std::to_string(c.quality) + " restart " + std::to_string(c.restart) +
                             " sampling " + std::to_string(c.h) + "x" + std::to_string(c.v) + " " +
                             std::to_string(size.width) + "x" + std::to_string(size.height));
                const std::vector<uint8_t> jpeg = Encode(size.width, size.height, o);
                ASSERT_FALSE(jpeg.empty());
                ExpectExact(jpeg, this);
            }
}

// Strips one block across or a few rows high, where the decoder computes only the rows
// and columns the image shows and walks a one-block-wide scan as one run of blocks (its
// end-of-band runs and restart intervals crossing rows), and images long enough to be
// rendered in several bands: every byte is the library's.
TEST_F(QvxJpegProgressiveTest, TallAndWideStripsDecodeToTheLibrarysBytes)
{
    struct Strip
    {
        Size size;
        unsigned restart;
    };
    const Strip strips[] = {
        {{2, 4000}, 0}, {{1, 3000}, 3},  {{3, 2000}, 0},  {{9, 500}, 7},   {{16, 301}, 0}, {{8, 257}, 1},
        {{700, 1}, 0},  {{513, 5}, 2},   {{300, 8}, 0},   {{257, 9}, 5},   {{200, 13}, 0}, {{129, 16}, 1},
        // Images rendered in several bands of block rows, the last one short.
        {{9, 2100}, 4}, {{2100, 20}, 0},
    };
    for (const Sampling& sampling : kSamplings)
        for (Script script : {Script::Simple, Script::Deep})
            for (const Strip& strip : strips)
            {
                Options o = SampledOptions(sampling, script, strip.size.width, strip.size.height);
                o.restartBlocks = strip.restart;
                o.quality = script == Script::Simple ? 90 : 60;
                SCOPED_TRACE(std::string(sampling.what) + " script " + std::to_string(int(script)) + " restart " +
                             std::to_string(strip.restart) + " " + std::to_string(strip.size.width) + "x" +
                             std::to_string(strip.size.height));
                const std::vector<uint8_t> jpeg = Encode(strip.size.width, strip.size.height, o);
                ASSERT_FALSE(jpeg.empty());
                ExpectExact(jpeg, this);
            }
}

// Images the decoder must leave to the library: missing coefficient bits (the library
// smooths such images), baseline files, arithmetic-free but unusual sampling.
TEST_F(QvxJpegProgressiveTest, IncompleteOrUnsupportedImagesAreLeftToTheLibrary)
{
    Options o;
    std::vector<uint8_t> complete = Encode(40, 24, o);
    ASSERT_FALSE(complete.empty());

    // The stream cut after its first scans: the rest of the bits never come.
    std::vector<uint8_t> cut(complete.begin(), complete.begin() + ptrdiff_t(complete.size() / 3));
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    const Own fromCut = DecodeOwn(cut, false, this);
    EXPECT_TRUE(fromCut.fits);
    EXPECT_FALSE(fromCut.taken);

    // A script that never sends the last bit of the high bands.
    std::vector<jpeg_scan_info> partial;
    {
        const std::vector<jpeg_scan_info> deep = ScanScript(Script::Deep, 3);
        for (const jpeg_scan_info& s : deep)
        {
            if (!(s.Ss == 1 && s.Se == 63 && s.Ah == 1))
                partial.push_back(s);
        }
    }
    {
        const std::vector<uint8_t> missingBits =
            LibraryEncode(Pixels(24, 24, 3, Content::Noise), 24, 24, 3, JCS_RGB, [&partial](jpeg_compress_struct& cinfo) {
                cinfo.scan_info = partial.data();
                cinfo.num_scans = int(partial.size());
            });
        ASSERT_FALSE(missingBits.empty());
        const Own own = DecodeOwn(missingBits, false, this);
        EXPECT_TRUE(own.fits);
        EXPECT_FALSE(own.taken);
        // The codec still gives the library's pixels, smoothing included.
        HeldFile file(FileOf(missingBits));
        HeldImage image(System()->ReadImageFromFile(file.get(), nullptr));
        ASSERT_NE(image.get(), nullptr);
        const std::vector<uint8_t> reference = Reference(missingBits, false);
        std::vector<uint8_t> got;
        for (uint32_t y = 0; y < image->GetHeight(); ++y)
            got.insert(got.end(), image->Row(y), image->Row(y) + image->GetWidth() * 3);
        EXPECT_TRUE(got == reference);
    }

    // A baseline file is not this decoder's.
    const std::vector<uint8_t> sequential =
        LibraryEncode(Pixels(16, 8, 3, Content::Smooth), 16, 8, 3, JCS_RGB, [](jpeg_compress_struct&) {});
    ASSERT_FALSE(sequential.empty());
    EXPECT_FALSE(DecodeOwn(sequential, false, this).fits);
}

// Every cut and many single-byte changes of a stream: the decoder either gives the
// library's bytes or leaves the image, and the codec's result is the library's either way.
void ExpectCutAndCorruptLikeTheLibrary(const Size& size, const void* owner, QvxJpegSystem* system,
                                       Script script = Script::Deep, unsigned restart = 2, size_t cutStep = 7)
{
    Options o;
    o.script = script;
    o.restartBlocks = restart;
    o.content = Content::Noise;
    const std::vector<uint8_t> jpeg = Encode(size.width, size.height, o);
    ASSERT_FALSE(jpeg.empty());
    std::vector<std::vector<uint8_t>> streams;
    for (size_t length = 0; length < jpeg.size(); length += cutStep)
        streams.emplace_back(jpeg.begin(), jpeg.begin() + ptrdiff_t(length));
    uint32_t state = 99;
    for (int i = 0; i < 300; ++i)
    {
        std::vector<uint8_t> bad = jpeg;
        state = state * 1664525u + 1013904223u;
        const size_t at = 2 + (state >> 8) % (bad.size() - 2);
        bad[at] = uint8_t(bad[at] ^ (1u << (state % 8)));
        streams.push_back(bad);
    }
    int taken = 0;
    for (const std::vector<uint8_t>& stream : streams)
    {
        if (stream.size() < 4)
            continue;
        const std::vector<uint8_t> reference = Reference(stream, false);
        const Own own = DecodeOwn(stream, false, owner);
        if (own.taken)
        {
            ++taken;
            EXPECT_TRUE(own.pixels == reference);
        }
        HeldFile file(FileOf(stream));
        HeldImage image(system->ReadImageFromFile(file.get(), nullptr));
        if (reference.empty())
        {
            EXPECT_EQ(image.get(), nullptr);
            continue;
        }
        ASSERT_NE(image.get(), nullptr);
        std::vector<uint8_t> got;
        for (uint32_t y = 0; y < image->GetHeight(); ++y)
            got.insert(got.end(), image->Row(y), image->Row(y) + image->GetWidth() * 3);
        EXPECT_TRUE(got == reference);
    }
    // Some changes (inside the data of a coefficient) still make a valid stream.
    EXPECT_GT(taken, 0);
}

// The stream with every quantisation table's entries set to `value`: coefficients sent
// for a table of ones then dequantise to `value` times themselves.
std::vector<uint8_t> WithQuantisation(std::vector<uint8_t> jpeg, uint8_t value)
{
    for (size_t i = 2; i + 4 <= jpeg.size();)
    {
        if (jpeg[i] != 0xFF)
            break;
        const uint8_t marker = jpeg[i + 1];
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (marker == 0xDA || i + 2 + length > jpeg.size())
            break;
        if (marker == 0xDB)
        {
            for (size_t t = i + 4; t + 65 <= i + 2 + length && (jpeg[t] >> 4) == 0; t += 65)
                std::memset(&jpeg[t + 1], value, 64);
        }
        i += 2 + length;
    }
    return jpeg;
}

// Coefficients scaled up step by step, so that the transform's sums grow large while the
// samples stay inside the image's range, until the image is the library's: whatever the
// decoder takes comes out as the library's bytes, and so does the codec's every result.
TEST_F(QvxJpegProgressiveTest, ScaledQuantisationTablesGiveTheLibrarysBytes)
{
    int taken = 0, left = 0;
    for (const Size& size : {Size{24, 24}, Size{300, 2}, Size{2, 300}})
        for (int h : {1, 2})
            for (uint8_t factor : {1, 2, 3, 4, 5, 6, 8, 16})
            {
                Options o;
                o.quality = 100;
                o.content = Content::Noise;
                o.script = Script::Deep;
                o.h = h;
                o.v = h;
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " sampling " +
                             std::to_string(h) + " factor " + std::to_string(factor));
                const std::vector<uint8_t> jpeg = WithQuantisation(Encode(size.width, size.height, o), factor);
                ASSERT_FALSE(jpeg.empty());
                const std::vector<uint8_t> reference = Reference(jpeg, false);
                ASSERT_FALSE(reference.empty());
                const Own own = DecodeOwn(jpeg, false, this);
                ASSERT_TRUE(own.fits);
                if (own.taken)
                {
                    ++taken;
                    EXPECT_TRUE(own.pixels == reference);
                }
                else
                {
                    ++left;
                }
                HeldFile file(FileOf(jpeg));
                HeldImage image(System()->ReadImageFromFile(file.get(), nullptr));
                ASSERT_NE(image.get(), nullptr);
                std::vector<uint8_t> got;
                for (uint32_t y = 0; y < image->GetHeight(); ++y)
                    got.insert(got.end(), image->Row(y), image->Row(y) + image->GetWidth() * 3);
                EXPECT_TRUE(got == reference);
            }
    // Both the decoder's images and the library's are met.
    EXPECT_GT(taken, 0);
    EXPECT_GT(left, 0);
}

// `jpeg` rewritten as a progressive stream by the library, its coefficients kept but for
// the first block of the first component, which takes `coefficients` (natural order,
// quantised), and the first component's quantisation table, every entry `quant`.
struct Coefficient
{
    int index;
    int16_t value;
};

std::vector<uint8_t> WithFirstBlock(const std::vector<uint8_t>& jpeg, uint16_t quant,
                                    const std::vector<Coefficient>& coefficients)
{
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    LibraryError inError, outError;
    in.err = jpeg_std_error(&inError.pub);
    inError.pub.error_exit = OnLibraryError;
    inError.pub.output_message = Quiet;
    out.err = jpeg_std_error(&outError.pub);
    outError.pub.error_exit = OnLibraryError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    if (setjmp(inError.jump) || setjmp(outError.jump))
    {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        std::free(buffer);
        return {};
    }
    jpeg_mem_src(&in, jpeg.data(), jpeg.size());
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
    JBLOCKARRAY rows =
        in.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&in), arrays[0], 0, 1, TRUE);
    for (int k = 0; k < DCTSIZE2; ++k)
        rows[0][0][k] = 0;
    for (const Coefficient& c : coefficients)
        rows[0][0][c.index] = c.value;
    jpeg_mem_dest(&out, &buffer, &size);
    jpeg_copy_critical_parameters(&in, &out);
    JQUANT_TBL* table = out.quant_tbl_ptrs[out.comp_info[0].quant_tbl_no];
    for (int k = 0; k < DCTSIZE2; ++k)
        table->quantval[k] = quant;
    jpeg_simple_progression(&out);
    jpeg_write_coefficients(&out, arrays);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::vector<uint8_t> stream(buffer, buffer + size);
    std::free(buffer);
    return stream;
}

// Blocks whose samples are in range while the transform's values on the way are not:
// large coefficients that cancel where the image has samples. The library's vector
// transform works in 16-bit words and does not give the exact values there, so the
// decoder must leave such a block to it; whatever either decodes, the bytes are the
// library's.
TEST_F(QvxJpegProgressiveTest, LargeCancellingCoefficientsGiveTheLibrarysBytes)
{
    struct Row
    {
        const char* what;
        uint16_t quant;
        std::vector<Coefficient> coefficients;
    };
    const Row rows[] = {
        // Three vertical frequencies of the first column that cancel in its first two
        // rows: dequantised beyond a 16-bit word, sums between the passes small.
        {"dequantised past a word", 80, {{8, 450}, {24, -908}, {40, 562}}},
        // The DC and first vertical frequency add up past a word between the passes;
        // horizontal frequencies take the first sample back into range.
        {"between the passes past a word", 4, {{0, 1000}, {8, 1000}, {2, -1000}, {4, -1000}}},
    };
    const std::vector<uint8_t> grey(3, 128);
    const std::vector<uint8_t> base =
        LibraryEncode(grey, 1, 1, 3, JCS_RGB, [](jpeg_compress_struct& cinfo) { jpeg_set_quality(&cinfo, 100, TRUE); });
    ASSERT_FALSE(base.empty());
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> jpeg = WithFirstBlock(base, row.quant, row.coefficients);
        ASSERT_FALSE(jpeg.empty());
        const std::vector<uint8_t> reference = Reference(jpeg, false);
        ASSERT_EQ(reference.size(), 3u);
        const Own own = DecodeOwn(jpeg, false, this);
        ASSERT_TRUE(own.fits);
        if (own.taken)
            EXPECT_TRUE(own.pixels == reference) << int(own.pixels[0]) << " " << int(reference[0]);
        HeldFile file(FileOf(jpeg));
        HeldImage image(System()->ReadImageFromFile(file.get(), nullptr));
        ASSERT_NE(image.get(), nullptr);
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), image->Row(0)));
    }
}

// Refinement scans whose codes land past runs of non-zero coefficients, runs of sixteen
// zeros that reach past the band and end-of-band runs across blocks and rows, in every
// sampling, dense and sparse, with and without restart intervals: every byte is the
// library's.
TEST_F(QvxJpegProgressiveTest, RefinementsLandingPastNonZeroRunsDecodeToTheLibrarysBytes)
{
    struct Case
    {
        int quality;
        Content content;
        unsigned restart;
    };
    const Case cases[] = {{100, Content::Noise, 0}, {90, Content::Noise, 1}, {30, Content::Smooth, 0},
                          {5, Content::Smooth, 3}};
    for (const Sampling& sampling : kSamplings)
        for (const Case& c : cases)
            for (const Size& size : {Size{33, 33}, Size{600, 2}, Size{2, 90}, Size{17, 3}})
            {
                Options o = SampledOptions(sampling, Script::Refining, size.width, size.height);
                o.quality = c.quality;
                o.content = c.content;
                o.restartBlocks = c.restart;
                SCOPED_TRACE(std::string(sampling.what) + " quality " + std::to_string(c.quality) + " restart " +
                             std::to_string(c.restart) + " " + std::to_string(size.width) + "x" +
                             std::to_string(size.height));
                const std::vector<uint8_t> jpeg = Encode(size.width, size.height, o);
                ASSERT_FALSE(jpeg.empty());
                ExpectExact(jpeg, this);
            }
}

// A grey 8x8 image written scan by scan, for streams the library's encoder never writes
// but its decoder reads: bits are given as strings of '0' and '1', each scan's bits padded
// with ones to a whole byte and stuffed.
class HandWrittenJpeg
{
public:
    HandWrittenJpeg()
    {
        Put({0xFF, 0xD8});
        // Quantisation by ones, so the coefficients sent are the transform's inputs.
        Put({0xFF, 0xDB, 0x00, 0x43, 0x00});
        m_bytes.insert(m_bytes.end(), 64, 1);
        Put({0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
    }

    // A table of one code per length from 1 on, for `symbols` in order.
    void Table(bool ac, std::initializer_list<uint8_t> symbols)
    {
        const size_t n = symbols.size();
        Put({0xFF, 0xC4, 0x00, uint8_t(2 + 17 + n), uint8_t(ac ? 0x10 : 0x00)});
        for (size_t l = 1; l <= 16; ++l)
            m_bytes.push_back(l <= n ? 1 : 0);
        m_bytes.insert(m_bytes.end(), symbols.begin(), symbols.end());
    }

    void Scan(int ss, int se, int ah, int al, const std::string& bits)
    {
        Put({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, uint8_t(ss), uint8_t(se), uint8_t(ah << 4 | al)});
        std::string padded = bits;
        while (padded.size() % 8 != 0)
            padded += '1';
        for (size_t i = 0; i < padded.size(); i += 8)
        {
            const uint8_t byte = uint8_t(std::stoi(padded.substr(i, 8), nullptr, 2));
            m_bytes.push_back(byte);
            if (byte == 0xFF)
                m_bytes.push_back(0x00);
        }
    }

    std::vector<uint8_t> End()
    {
        Put({0xFF, 0xD9});
        return m_bytes;
    }

private:
    void Put(std::initializer_list<uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }

    std::vector<uint8_t> m_bytes;
};

std::string Repeat(const std::string& bits, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += bits;
    return out;
}

// A refinement code's run of sixteen zeros that finds fewer before the band's end stops
// there, the non-zero coefficients it passed refined; one of a band ending before 63 stops
// at the band's end, not at the block's. An end-of-band run longer than the blocks left
// ends with the scan. The library decodes such streams; every byte must be its.
TEST_F(QvxJpegProgressiveTest, RefinementRunsOfZerosPastTheBandDecodeToTheLibrarysBytes)
{
    struct Case
    {
        const char* what;
        int lastZero; // coefficients 1 to lastZero stay zero; the rest to 40 are sent
        int refinedTo; // the first refinement's band is 1 to refinedTo
    };
    const Case cases[] = {{"ten zeros, band to 20", 10, 20}, {"fourteen zeros, band to 44", 10, 44},
                          {"fifteen zeros, band to 15", 15, 15}, {"no zeros, band to 30", 0, 30}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int sent = 40 - c.lastZero;
        HandWrittenJpeg w;
        // The DC in full: a difference of size 0.
        w.Table(false, {0x00});
        w.Scan(0, 0, 0, 0, "0");
        // Coefficients lastZero + 1 to 40 sent as +2 (one at al 1): a first code that
        // passes the zeros, then codes of run 0, then the end of the band.
        w.Table(true, {0x01, uint8_t(c.lastZero << 4 | 1), 0x00});
        std::string first = c.lastZero == 0 ? "01" : "101";
        first += Repeat("01", sent - 1) + "110";
        w.Scan(1, 63, 0, 1, first);
        // The first refinement: one run of sixteen zeros that finds too few; each
        // non-zero coefficient it passes takes a bit.
        w.Table(true, {0xF0});
        const int passed = c.refinedTo - c.lastZero < sent ? c.refinedTo - c.lastZero : sent;
        w.Scan(1, c.refinedTo, 1, 0, "0" + Repeat("10", passed / 2) + (passed % 2 ? "1" : ""));
        // The rest of the band: an end-of-band run of three (two and an extra bit of
        // one) for the image's one block, then the bits of the non-zero coefficients left.
        if (c.refinedTo < 63)
        {
            w.Table(true, {0x10});
            const int left = sent - passed;
            w.Scan(c.refinedTo + 1, 63, 1, 0, "01" + Repeat("01", left / 2) + (left % 2 ? "0" : ""));
        }
        ExpectExact(w.End(), this);
    }
}

TEST_F(QvxJpegProgressiveTest, CutAndCorruptStreamsGiveTheLibrarysResult)
{
    // Cut at every byte of a stream of refinement scans: inside a code, between a code
    // and its correction bits, inside an end-of-band run.
    for (const Size& size : {Size{24, 9}, Size{2, 40}})
    {
        SCOPED_TRACE("refining " + std::to_string(size.width) + "x" + std::to_string(size.height));
        ExpectCutAndCorruptLikeTheLibrary(size, this, System(), Script::Refining, 0, 1);
    }
    // A picture, and a tall strip whose scans the decoder walks as one run of blocks.
    for (const Size& size : {Size{40, 17}, Size{3, 160}})
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ExpectCutAndCorruptLikeTheLibrary(size, this, System());
    }
}
} // namespace

namespace
{
std::vector<uint8_t> Rows(const QvxImage& image, uint32_t bytesPerPixel)
{
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        out.insert(out.end(), image.Row(y), image.Row(y) + image.GetWidth() * bytesPerPixel);
    return out;
}

// Strips one row of units high or one column of units wide are the ones the codec decodes
// without the library; through every entry point (RGB and RGBA, a file read whole or piece
// by piece, a stream larger than the codec's input buffer) their pixels are the library's.
TEST_F(QvxJpegProgressiveTest, CodecGivesTheLibrarysPixelsForStripsThroughEveryEntryPoint)
{
    struct Case
    {
        const char* what;
        uint32_t width, height;
        Options options;
    };
    Options full;
    full.h = full.v = 1;
    full.content = Content::Noise;
    full.quality = 95;
    Options halfHigh;
    halfHigh.script = Script::Deep;
    Options grey;
    grey.components = 1;
    grey.restartBlocks = 5;
    const Case cases[] = {
        {"wide 4:4:4 noise, larger than the input buffer", 30000, 2, full},
        {"4:2:0 strip of sixteen rows", 300, 16, halfHigh},
        {"grey strip with restarts", 999, 7, grey},
        {"tall 4:4:4 noise, larger than the input buffer", 2, 30000, full},
        {"tall 4:2:0 strip of sixteen columns", 16, 300, halfHigh},
        {"tall grey strip with restarts", 5, 999, grey},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> jpeg = Encode(c.width, c.height, c.options);
        ASSERT_FALSE(jpeg.empty());
        const std::vector<uint8_t> rgb = Reference(jpeg, false);
        const std::vector<uint8_t> rgba = Reference(jpeg, true);
        ASSERT_FALSE(rgb.empty());
        {
            HeldFile file(FileOf(jpeg));
            HeldImage image(System()->ReadImage(file.get(), nullptr));
            ASSERT_NE(image.get(), nullptr);
            EXPECT_TRUE(Rows(*image, 3) == rgb);
        }
        {
            HeldFile file(new PiecemealFile(jpeg, 1000));
            HeldImage image(System()->ReadImageFromFile(file.get(), nullptr));
            ASSERT_NE(image.get(), nullptr);
            EXPECT_TRUE(Rows(*image, 3) == rgb);
        }
        {
            HeldFile file(FileOf(jpeg));
            HeldImage image(System()->ReadImageRGBA(file.get(), nullptr));
            ASSERT_NE(image.get(), nullptr);
            EXPECT_TRUE(Rows(*image, 4) == rgba);
        }
    }
}
} // namespace
