// Image figures: JPEG and PNG decoding through the codecs against the libraries called
// directly on the same bytes (the peers), and the three resizes of a 1024 x 768 RGBA image.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/file/VFile.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageResample.h"
#include "loader/image/QvxJpegCodec.h"
#include "loader/image/QvxJpegSystem.h"
#include "sdk/SdkSystem.h"

namespace
{
// Bytes in memory as a read-only file.
class InputFile : public VFile
{
public:
    explicit InputFile(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    const char* GetPath() override { return "input"; }
    bool IsOpen() override { return true; }
    bool CanWrite() override { return false; }
    int64_t GetPosition64() override { return m_position; }
    int64_t GetSize64() override { return int64_t(m_bytes.size()); }
    int32_t GetLastError() override { return 0; }
    int32_t WriteBytes(const void*, int32_t) override { return -1; }
    // Copies at most what is left and returns that number: with 10 bytes left, a request for 16
    // returns 10 and the next one 0. A negative count returns -1 and leaves the position alone.
    int32_t ReadBytes(void* buffer, int32_t count) override
    {
        int64_t left = int64_t(m_bytes.size()) - m_position;
        int32_t n = count < 0 ? -1 : (left < count ? int32_t(left) : count);
        if (n > 0)
            std::memcpy(buffer, m_bytes.data() + m_position, size_t(n));
        m_position += n > 0 ? n : 0;
        return n;
    }
    int64_t Skip(int64_t count) override
    {
        m_position += count;
        return count;
    }
    // Skip and SetPosition64 do not clamp, so the position can lie past the end; the result is
    // then zero, not negative.
    int64_t GetRemaining() override { return std::max<int64_t>(0, int64_t(m_bytes.size()) - m_position); }
    bool FlushBuffers() override { return true; }
    int64_t SetPosition64(int64_t offset, int origin) override
    {
        // Origin 0 counts from the start, 1 from the current position and anything else from the
        // end. With 100 bytes, offset -8 and origin 2 give position 92.
        m_position = (origin == 0 ? 0 : origin == 1 ? m_position : int64_t(m_bytes.size())) + offset;
        return m_position;
    }
    bool Resize(int64_t) override { return false; }
    VFileCloseResult CloseFile() override { return VFileCloseResult::Closed; }

private:
    // A reference, not a copy: the vector must outlive the file and keep its contents while it is
    // read.
    const std::vector<uint8_t>& m_bytes;
    int64_t m_position = 0;
};

// Volatile, so the decoders' results count as used and the timed work stays.
volatile size_t g_sink = 0;

const uint32_t kWidth = 1024, kHeight = 768;

// Fills a repeatable gradient with a little noise on top. The shift binds tighter than the mask,
// so the noise is 0 to 15: pixel x = 1, y = 0, c = 0 is 1 + (989 & 15) = 14. In the tall strip the
// y product exceeds 32 bits and wraps, which is defined for unsigned values.
std::vector<uint8_t> Picture(uint32_t components, uint32_t width = kWidth, uint32_t height = kHeight)
{
    std::vector<uint8_t> pixels(size_t(width) * height * components);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < components; ++c)
                pixels[(size_t(y) * width + x) * components + c] =
                    uint8_t((x * (c + 1) + y * 3 + ((x * 7919 + y * 104729) >> (c + 3) & 15)) & 255);
    return pixels;
}

// Progressive files are written as the movies' are: the library's own progression, and
// 4:4:4 for strips.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, uint32_t width = kWidth, uint32_t height = kHeight,
                                bool progressive = false, bool fullColour = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // Has to be set before the create call, which may already report errors. The standard handler
    // ends the process on a fatal error, so no call below checks for one.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, the library allocates and grows the output itself; the caller
    // has to free it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Derives its settings from the input colour space, so that must be set before, and the
    // changes to quality, sampling and progression must come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    // The defaults sample luma 2 x 2 against chroma 1 x 1. Lowering luma to 1 x 1 gives all three
    // components full resolution.
    if (fullColour)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (uint32_t y = 0; y < height; ++y)
    {
        // The row type is not const, but the compressor only reads from it.
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(y) * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer and size are final only once compression has finished. Destroying the compressor
    // does not free the buffer, so it is copied and then freed here.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The peer for the JPEG figures. The output vector is kept by the caller, so runs on the same
// picture reuse its memory after the first.
size_t DecodeJpegDirectly(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header sets a default output colour space, so the choice of RGB has to follow it
    // and precede the start of decompression, which fixes the output dimensions.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.resize(size_t(cinfo.output_width) * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height)
    {
        // The library advances output_scanline with each row it reads, so the row address is taken
        // afresh every time.
        JSAMPROW row = &out[size_t(cinfo.output_scanline) * cinfo.output_width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out.size();
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer this call only computes the size needed. The second call writes the file
    // and stores the actual length in size, to which the vector is then cut. The zero stride means
    // tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

size_t DecodePngDirectly(const std::vector<uint8_t>& png, std::vector<uint8_t>& out)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    // Beginning the read sets the format found in the file. Replacing it before the size is
    // computed makes the library convert to four bytes a pixel, 3,145,728 bytes for 1024 x 768.
    image.format = PNG_FORMAT_RGBA;
    out.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    return out.size();
}

// Takes both times in seconds. A ratio below 1 means the codec was faster than the library.
void Report(const char* name, double ours, double peer)
{
    std::printf("%s: %.3f ms\n", name, ours * 1e3);
    std::printf("ratio: %.3f\n", ours / peer);
}
}

int main()
{
    if (!StartSdkSystem())
        return 1;
    // Created once, outside the timings, and shared by all the JPEG runs.
    QvxJpegSystem* jpegSystem = QvxJpegSystem::Create();

    const std::vector<uint8_t> rgb = Picture(3);
    const std::vector<uint8_t> rgba = Picture(4);
    const std::vector<uint8_t> jpeg = EncodeJpeg(rgb);
    const std::vector<uint8_t> png = EncodePng(rgba);
    std::vector<uint8_t> scratch;

    // Our time includes creating and releasing the file object and the image.
    double ours = MedianSeconds([&] {
        InputFile* file = new InputFile(jpeg);
        QvxImage* image = jpegSystem->ReadImage(file, nullptr);
        g_sink = g_sink + image->GetDataSize();
        image->Release();
        file->Release();
    });
    double peer = MedianSeconds([&] { g_sink = g_sink + DecodeJpegDirectly(jpeg, scratch); });
    Report("jpeg_decode_1024x768", ours, peer);

    // Progressive files, which the codec may decode without the library: a picture, and
    // strips two pixels across as some movies hold.
    struct Progressive
    {
        const char* name;
        uint32_t width, height;
        bool fullColour;
    };
    // The strips stay below the library's limit of 65,500 pixels a side. Each holds 130,000
    // pixels, nearly all of its cost lying in one dimension.
    const Progressive progressives[] = {{"jpeg_progressive_decode_1024x768", kWidth, kHeight, false},
                                        {"jpeg_progressive_decode_65000x2", 65000, 2, true},
                                        {"jpeg_progressive_decode_2x65000", 2, 65000, true}};
    for (const Progressive& p : progressives)
    {
        // Encoded once before timing, and it outlives every InputFile that refers to it.
        const std::vector<uint8_t> file = EncodeJpeg(Picture(3, p.width, p.height), p.width, p.height, true, p.fullColour);
        ours = MedianSeconds([&] {
            InputFile* input = new InputFile(file);
            QvxImage* image = jpegSystem->ReadImage(input, nullptr);
            g_sink = g_sink + image->GetDataSize();
            image->Release();
            input->Release();
        });
        peer = MedianSeconds([&] { g_sink = g_sink + DecodeJpegDirectly(file, scratch); });
        Report(p.name, ours, peer);
    }

    ours = MedianSeconds([&] {
        InputFile* file = new InputFile(png);
        QvxImage* image = QvxImage::ReadPng(file);
        g_sink = g_sink + image->GetDataSize();
        image->Release();
        file->Release();
    });
    peer = MedianSeconds([&] { g_sink = g_sink + DecodePngDirectly(png, scratch); });
    Report("png_decode_1024x768_rgba", ours, peer);

    // Resizes to 1.5 times and to a third of the size.
    {
        // Room for 2048 x 1536 RGBA pixels, shared by all the resizes. A target size with more
        // pixels than that would need a larger buffer.
        std::vector<uint8_t> dest(size_t(kWidth) * 2 * kHeight * 2 * 4);
        QvxResampleKernel kernel;
        kernel.SetSupport(2.0f);
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t p = 0; p < 256; ++p)
            {
                // A cubic-like bell over the distance k - 2 + p / 256.
                float d = std::abs(float(k) - 2.0f + float(p) / 256.0f);
                // The curve is 1 at distance 0, crosses zero at 1, dips below it and returns to
                // zero at 2. At p = 128 the distances are 1.5, 0.5, 0.5 and 1.5, giving -0.125,
                // 0.625, 0.625 and -0.125, which sum to 1.
                float w = d < 1.0f   ? 1.0f - 2.0f * d * d + d * d * d
                          : d < 2.0f ? 4.0f - 8.0f * d + 5.0f * d * d - d * d * d
                                     : 0.0f;
                // Fixed point with 1.0 as 16384, so 0.625 becomes 10240 and -0.125 becomes -2048.
                // The outer weights can be negative, hence the signed type.
                kernel.Weight(k, p) = int16_t(w * 16384.0f);
            }
        // Comes after the last weight is written, since truncation can leave the four weights of a
        // phase adding up to slightly other than 16384.
        kernel.NormalizeWeights();
        struct Size
        {
            const char* name;
            int32_t width, height;
        };
        const Size sizes[] = {{"up_1536x1152", 1536, 1152}, {"down_341x256", 341, 256}};
        for (const Size& s : sizes)
        {
            // Speeds count destination pixels: 1,769,472 for the enlargement but only 87,296 for
            // the reduction, although both read the same source.
            const double pixels = double(s.width) * s.height;
            double nearest = MedianSeconds([&] {
                Qvx_ResizeImageNearest(dest.data(), s.width, s.height, s.width * 4, rgba.data(), kWidth, kHeight,
                                       kWidth * 4, kResampleRGBA);
            });
            double bilinear = MedianSeconds([&] {
                Qvx_ResizeImageBilinear(dest.data(), s.width, s.height, s.width * 4, rgba.data(), kWidth, kHeight,
                                        kWidth * 4, kResampleRGBA);
            });
            double filtered = MedianSeconds([&] {
                Qvx_ResizeImageFiltered(dest.data(), s.width, s.height, s.width * 4, rgba.data(), kWidth, kHeight,
                                        kWidth * 4, kernel, kResampleRGBA);
            });
            std::printf("resize_nearest_%s: %.1f Mpixel/s\n", s.name, pixels / nearest / 1e6);
            std::printf("resize_bilinear_%s: %.1f Mpixel/s\n", s.name, pixels / bilinear / 1e6);
            std::printf("resize_filtered_%s: %.1f Mpixel/s\n", s.name, pixels / filtered / 1e6);
    }
    // Reads one byte of the output so that the resized pixels count as used.
    g_sink = g_sink + dest[12];
    }

    // Released while the kernel is still running; the shutdown comes last.
    jpegSystem->Release();
    VKernel::Shutdown();
    return 0;
}
