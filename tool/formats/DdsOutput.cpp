#include "tool/formats/DdsOutput.h"

#include <atomic>
#include <cstring>

#include <nvtt/nvtt.h>

#include "kernel/file/VFile.h"
#include "tool/args/ExportSettings.h"

namespace
{
// Image pixel formats, as the loader's image object numbers them.
constexpr uint32_t kPixelRgba = 1;
constexpr uint32_t kPixelRgb = 2;
constexpr uint32_t kPixelA8 = 9;

// The library sizes its buffers with int: a surface of 2^29 pixels or more is refused.
constexpr uint64_t kMaxPixels = (uint64_t(1) << 29) - 1;

std::atomic<int32_t> g_lastDdsError{0};

// Offsets in the file: the magic, then the 124-byte header.
enum : uint32_t
{
    kOffsetHeaderSize = 4,
    kOffsetFlags = 8,
    kOffsetHeight = 12,
    kOffsetWidth = 16,
    kOffsetPitchOrLinearSize = 20,
    kOffsetPixelFlags = 80,
    kOffsetFourCC = 84,
    kOffsetBitCount = 88,
    kOffsetRedMask = 92,
    kOffsetGreenMask = 96,
    kOffsetBlueMask = 100,
    kOffsetAlphaMask = 104,
    kFileHeaderSize = 128,
};

enum : uint32_t
{
    kFlagPitch = 0x8,
    kFlagLinearSize = 0x80000,
    kPixelAlphaOnly = 0x2,
};

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

nvtt::Format LibraryFormat(int32_t format)
{
    switch (format)
    {
    case kDdsDxt1:
        return nvtt::Format_DXT1;
    case kDdsDxt1a:
        return nvtt::Format_DXT1a;
    case kDdsDxt3:
        return nvtt::Format_DXT3;
    case kDdsDxt5:
        return nvtt::Format_DXT5;
    default:
        return nvtt::Format_RGBA;
    }
}

nvtt::Quality LibraryQuality(int32_t quality)
{
    switch (quality)
    {
    case kQualityFastest:
        return nvtt::Quality_Fastest;
    case kQualityProduction:
        return nvtt::Quality_Production;
    case kQualityHighest:
        return nvtt::Quality_Highest;
    default:
        return nvtt::Quality_Normal;
    }
}

nvtt::MipmapFilter LibraryMipFilter(int32_t filter)
{
    switch (filter)
    {
    case kMipFilterTriangle:
        return nvtt::MipmapFilter_Triangle;
    case kMipFilterKaiser:
        return nvtt::MipmapFilter_Kaiser;
    default:
        return nvtt::MipmapFilter_Box;
    }
}

void SetCompressionFormat(nvtt::CompressionOptions& options, int32_t format)
{
    if (format == kDdsLibraryDefault)
        return;
    options.setFormat(LibraryFormat(format));
    // The library writes 8-bit surfaces with the alpha byte of each pixel; DdsAlpha8Output
    // gives them the converter's layout.
    if (format == kDdsAlpha8)
        options.setPixelFormat(8, 0, 0, 0, 0xFF);
}

// Passes everything on and remembers a refused write: the library heeds the answer only
// for the header and goes on writing surfaces after a failure.
class CheckedOutput : public DdsSink
{
public:
    explicit CheckedOutput(DdsSink* next) : m_next(next) {}

    void BeginImage(int size, int width, int height, int depth, int face, int mipLevel) override
    {
        if (!m_failed)
            m_next->BeginImage(size, width, height, depth, face, mipLevel);
    }

    bool WriteData(const void* data, int size) override
    {
        if (m_failed)
            return false;
        if (!m_next->WriteData(data, size))
        {
            m_failed = true;
            SetLastDdsError(kDdsErrorFileWrite);
        }
        return !m_failed;
    }

    bool Failed() const { return m_failed; }

private:
    DdsSink* m_next;
    bool m_failed = false;
};

// Turns the library's uncompressed 8-bit output (32-bit-aligned rows described as an RGB
// surface with an alpha mask) into the converter's 8-bit alpha file: the header gets the
// linear-size flag with width x height in place of the pitch, and an alpha-only pixel
// format; every surface loses the padding at the end of its rows. The reshaped bytes go
// to `next`.
class DdsAlpha8Output : public DdsSink
{
public:
    explicit DdsAlpha8Output(DdsSink* next) : m_next(next) {}

    void BeginImage(int size, int width, int height, int depth, int face, int mipLevel) override;
    bool WriteData(const void* data, int size) override;

    // True when the library's output did not have the expected shape or `next` refused
    // bytes; what was written is then incomplete.
    bool Failed() const { return m_failed; }

private:
    bool Fail();
    bool Forward(const uint8_t* bytes, uint32_t count);

    DdsSink* m_next;
    uint8_t m_header[128] = {};
    uint32_t m_headerBytes = 0;
    // The surface being written: its row width in pixels, its rows' pitch in the
    // library's output, its size and how much of it has arrived.
    bool m_inSurface = false;
    uint32_t m_width = 0;
    uint32_t m_pitch = 0;
    uint64_t m_surfaceSize = 0;
    uint64_t m_position = 0;
    bool m_failed = false;
};

// Hands the library's output to one of ours.
class LibraryOutput : public nvtt::OutputHandler
{
public:
    explicit LibraryOutput(DdsSink* next) : m_next(next) {}

    void beginImage(int size, int width, int height, int depth, int face, int miplevel) override
    {
        m_next->BeginImage(size, width, height, depth, face, miplevel);
    }
    bool writeData(const void* data, int size) override { return m_next->WriteData(data, size); }

private:
    DdsSink* m_next;
};

// Keeps the library's errors for LastDdsError().
class LibraryErrors : public nvtt::ErrorHandler
{
public:
    void error(nvtt::Error e) override { SetLastDdsError(e); }
};

static_assert(kDdsErrorUnknown == int(nvtt::Error_Unknown) && kDdsErrorInvalidInput == int(nvtt::Error_InvalidInput) &&
                  kDdsErrorUnsupportedFeature == int(nvtt::Error_UnsupportedFeature) &&
                  kDdsErrorCuda == int(nvtt::Error_CudaError) && kDdsErrorFileOpen == int(nvtt::Error_FileOpen) &&
                  kDdsErrorFileWrite == int(nvtt::Error_FileWrite),
              "DdsError numbers the library's errors");

bool SizeInRange(uint32_t width, uint32_t height)
{
    return width > 0 && height > 0 && uint64_t(width) * height <= kMaxPixels;
}
}

int32_t ChooseDdsFormat(uint32_t imageFormat, bool uncompressed, int32_t dxtVariant, bool dxt1Permitted)
{
    switch (imageFormat)
    {
    case kPixelRgba:
        if (uncompressed)
            return kDdsRgba;
        return dxtVariant == 1 ? kDdsDxt1a : dxtVariant == 3 ? kDdsDxt3 : kDdsDxt5;
    case kPixelRgb:
        if (uncompressed)
            return kDdsRgba;
        if (dxt1Permitted)
            return kDdsDxt1;
        return dxtVariant == 3 ? kDdsDxt3 : kDdsDxt5;
    case kPixelA8:
        return kDdsAlpha8;
    default:
        return kDdsLibraryDefault;
    }
}

int32_t LastDdsError() { return g_lastDdsError.load(std::memory_order_relaxed); }

const char* LastDdsErrorText() { return nvtt::errorString(nvtt::Error(LastDdsError())); }

void SetLastDdsError(int32_t error) { g_lastDdsError.store(error, std::memory_order_relaxed); }

bool DdsOutputHandler::WriteData(const void* data, int size)
{
    if (size < 0 || !m_file || m_failed || (!data && size > 0))
        return false;
    if (uint32_t(size) > kBufferSize - m_held && !Flush())
        return false;
    if (uint32_t(size) >= kBufferSize)
    {
        m_failed = m_file->WriteBytes(data, size) != size;
        return !m_failed;
    }
    if (size > 0)
        std::memcpy(m_buffer + m_held, data, size_t(size));
    m_held += uint32_t(size);
    return true;
}

bool DdsOutputHandler::Flush()
{
    if (m_failed || !m_file)
        return false;
    if (m_held > 0)
        m_failed = m_file->WriteBytes(m_buffer, int32_t(m_held)) != int32_t(m_held);
    m_held = 0;
    return !m_failed;
}

bool DdsAlpha8Output::Fail()
{
    // A refused write has been reported already; anything else is output of a shape this
    // writer does not know.
    if (!m_failed && LastDdsError() == 0)
        SetLastDdsError(kDdsErrorUnsupportedFeature);
    m_failed = true;
    return false;
}

bool DdsAlpha8Output::Forward(const uint8_t* bytes, uint32_t count)
{
    if (count == 0)
        return true;
    if (!m_next || !m_next->WriteData(bytes, int(count)))
        return Fail();
    return true;
}

void DdsAlpha8Output::BeginImage(int size, int width, int height, int depth, int face, int mipLevel)
{
    if (m_failed)
        return;
    // Every byte of the previous surface must have come.
    if ((m_inSurface && m_position != m_surfaceSize) || m_headerBytes != kFileHeaderSize || size < 0 || width <= 0 ||
        height <= 0 || depth <= 0)
    {
        Fail();
        return;
    }
    const uint64_t rows = uint64_t(height) * uint64_t(depth);
    if (uint64_t(size) % rows != 0 || uint64_t(size) / rows < uint64_t(width))
    {
        Fail();
        return;
    }
    m_inSurface = true;
    m_width = uint32_t(width);
    m_pitch = uint32_t(uint64_t(size) / rows);
    m_surfaceSize = uint64_t(size);
    m_position = 0;
    if (m_next)
        m_next->BeginImage(int(uint64_t(width) * rows), width, height, depth, face, mipLevel);
}

bool DdsAlpha8Output::WriteData(const void* data, int size)
{
    if (m_failed || size < 0 || (!data && size > 0))
        return Fail();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t left = uint32_t(size);

    if (m_headerBytes < kFileHeaderSize)
    {
        uint32_t take = kFileHeaderSize - m_headerBytes;
        if (take > left)
            take = left;
        std::memcpy(m_header + m_headerBytes, bytes, take);
        m_headerBytes += take;
        bytes += take;
        left -= take;
        if (m_headerBytes < kFileHeaderSize)
            return true;

        uint8_t* h = m_header;
        if (std::memcmp(h, "DDS ", 4) != 0 || Get32(h + kOffsetHeaderSize) != 124)
            return Fail();
        const uint32_t width = Get32(h + kOffsetWidth), height = Get32(h + kOffsetHeight);
        Put32(h + kOffsetFlags, (Get32(h + kOffsetFlags) & ~uint32_t(kFlagPitch)) | kFlagLinearSize);
        Put32(h + kOffsetPitchOrLinearSize, uint32_t(uint64_t(width) * height));
        Put32(h + kOffsetPixelFlags, kPixelAlphaOnly);
        Put32(h + kOffsetFourCC, 0);
        Put32(h + kOffsetBitCount, 8);
        Put32(h + kOffsetRedMask, 0);
        Put32(h + kOffsetGreenMask, 0);
        Put32(h + kOffsetBlueMask, 0);
        Put32(h + kOffsetAlphaMask, 0xFF);
        if (!Forward(h, kFileHeaderSize))
            return false;
    }

    // Keeps the first `width` bytes of every row of `pitch` bytes.
    while (left > 0)
    {
        if (!m_inSurface || m_position >= m_surfaceSize)
            return Fail();
        const uint32_t column = uint32_t(m_position % m_pitch);
        uint32_t run = m_pitch - column;
        if (run > left)
            run = left;
        if (column < m_width)
        {
            uint32_t keep = m_width - column;
            if (!Forward(bytes, keep < run ? keep : run))
                return false;
        }
        bytes += run;
        left -= run;
        m_position += run;
    }
    return true;
}

bool CompressDds(const uint8_t* bgra, uint32_t width, uint32_t height, const DdsCompression& compression,
                 DdsSink* out)
{
    SetLastDdsError(0);
    if (!bgra || !out || !SizeInRange(width, height))
    {
        SetLastDdsError(kDdsErrorInvalidInput);
        return false;
    }

    nvtt::InputOptions input;
    input.setTextureLayout(nvtt::TextureType_2D, int(width), int(height), 1);
    if (!input.setMipmapData(bgra, int(width), int(height), 1, 0, 0))
    {
        SetLastDdsError(kDdsErrorInvalidInput);
        return false;
    }
    input.setWrapMode(nvtt::WrapMode_Clamp);
    input.setNormalMap(false);
    input.setConvertToNormalMap(false);
    input.setGamma(2.2f, 2.2f);
    input.setNormalizeMipmaps(false);
    if (compression.mipmaps)
    {
        input.setMipmapGeneration(true, -1);
        input.setMipmapFilter(LibraryMipFilter(compression.mipFilter));
    }
    else
    {
        input.setMipmapGeneration(false);
    }

    nvtt::CompressionOptions options;
    options.setQuality(LibraryQuality(compression.quality));
    options.setColorWeights(1.0f, 1.0f, 1.0f, 1.0f);
    SetCompressionFormat(options, compression.format);

    LibraryErrors errors;
    CheckedOutput checked(out);
    DdsAlpha8Output alpha8(&checked);
    LibraryOutput library(compression.format == kDdsAlpha8 ? static_cast<DdsSink*>(&alpha8) : &checked);
    nvtt::OutputOptions output;
    output.setOutputHandler(&library);
    output.setErrorHandler(&errors);

    nvtt::Compressor compressor;
    compressor.enableCudaAcceleration(false);
    bool ok = compressor.process(input, options, output);
    if (checked.Failed() || (compression.format == kDdsAlpha8 && alpha8.Failed()))
        ok = false;
    return ok;
}

int64_t EstimateDdsSize(uint32_t width, uint32_t height, uint32_t imageFormat, int32_t dxtVariant, bool uncompressed,
                        bool mipmaps, bool dxt1Permitted)
{
    if (!SizeInRange(width, height))
        return -1;
    const int32_t format = ChooseDdsFormat(imageFormat, uncompressed, dxtVariant, dxt1Permitted);
    if (format == kDdsAlpha8)
    {
        // Rows without padding: width x height bytes on every level.
        uint64_t total = 0;
        uint32_t w = width, h = height;
        for (;;)
        {
            total += uint64_t(w) * h;
            if (!mipmaps || (w == 1 && h == 1))
                break;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        return int64_t(total);
    }

    nvtt::InputOptions input;
    input.setTextureLayout(nvtt::TextureType_2D, int(width), int(height), 1);
    input.setWrapMode(nvtt::WrapMode_Clamp);
    input.setNormalMap(false);
    input.setConvertToNormalMap(false);
    input.setNormalizeMipmaps(false);
    input.setMipmapGeneration(mipmaps, -1);
    nvtt::CompressionOptions options;
    SetCompressionFormat(options, format);
    nvtt::Compressor compressor;
    return compressor.estimateSize(input, options);
}
