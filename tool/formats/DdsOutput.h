#pragma once

#include <cstdint>

#include <nvtt/nvtt.h>

class VFile;

// DDS surfaces as the converter writes them, by its own format codes. The texture library
// has no 8-bit alpha format: the converter writes that one through DdsAlpha8Output.
enum DdsFormat : int32_t
{
    kDdsLibraryDefault = -1, // whatever the library picks when no format is set
    kDdsRgba = 0,            // uncompressed 32-bit
    kDdsAlpha8 = 1,          // uncompressed 8-bit alpha, rows without padding
    kDdsDxt1 = 2,
    kDdsDxt1a = 3,           // DXT1 with 1-bit alpha
    kDdsDxt3 = 4,
    kDdsDxt5 = 5,
};

// The format of an image's file, by the image's pixel format (QvxImageFormat) as given:
// alpha images are always 8-bit alpha; RGBA and RGB follow -d0 (uncompressed), the DXT
// variant of -d1a / -d3 / -d5 and the DXT1 permission of -d1c.
int32_t ChooseDdsFormat(uint32_t imageFormat, bool uncompressed, int32_t dxtVariant, bool dxt1Permitted);

// How one surface is compressed.
struct DdsCompression
{
    int32_t format = kDdsLibraryDefault; // DdsFormat
    int32_t quality = 1;                 // CompressionQuality
    int32_t mipFilter = 0;               // MipFilter
    bool mipmaps = false;                // every level down to 1 x 1
};

// Compresses a width x height block of B, G, R, A pixels (rows without padding) into a DDS
// file, header first, through `out`. False when the library reports a failure, when the
// 8-bit alpha output cannot be reshaped, or when a size is out of range; the library's
// error (or Error_FileWrite for a rejected write) is then LastDdsError().
bool CompressDds(const uint8_t* bgra, uint32_t width, uint32_t height, const DdsCompression& compression,
                 nvtt::OutputHandler* out);

// The bytes of the surfaces (without the header) that CompressDds would write for an
// image of that size and pixel format; -1 when the size is out of range.
int64_t EstimateDdsSize(uint32_t width, uint32_t height, uint32_t imageFormat, int32_t dxtVariant, bool uncompressed,
                        bool mipmaps, bool dxt1Permitted);

// The error the texture library (or a DDS write) reported last in this process; 0
// (Error_Unknown) before any. Each CompressDds starts with it cleared.
int32_t LastDdsError();
// The library's text for LastDdsError(): "Unknown error" for 0.
const char* LastDdsErrorText();
void SetLastDdsError(int32_t error);

// The texture library's error handler: keeps the code for LastDdsError().
class DdsErrorHandler : public nvtt::ErrorHandler
{
public:
    void error(nvtt::Error e) override { SetLastDdsError(e); }
};

// Writes the library's output into an open kernel file (not owned; it must outlive the
// handler). The library hands over a few bytes at a time (one 4 x 4 block), so they are
// gathered and written in large pieces: Flush must follow the last write.
class DdsOutputHandler : public nvtt::OutputHandler
{
public:
    static constexpr uint32_t kBufferSize = 1 << 15;

    explicit DdsOutputHandler(VFile* file) : m_file(file) {}

    void beginImage(int, int, int, int, int, int) override {}
    // False once a write to the file has failed (bytes still held count as written).
    bool writeData(const void* data, int size) override;
    // Writes what is held; true when every byte given so far reached the file.
    bool Flush();

private:
    VFile* m_file;
    bool m_failed = false;
    uint32_t m_held = 0;
    uint8_t m_buffer[kBufferSize];
};

// Turns the library's uncompressed 8-bit output (32-bit-aligned rows described as an RGB
// surface with an alpha mask) into the converter's 8-bit alpha file: the header gets the
// linear-size flag with width x height in place of the pitch, and an alpha-only pixel
// format; every surface loses the padding at the end of its rows. The reshaped bytes go
// to `next`.
class DdsAlpha8Output : public nvtt::OutputHandler
{
public:
    explicit DdsAlpha8Output(nvtt::OutputHandler* next) : m_next(next) {}

    void beginImage(int size, int width, int height, int depth, int face, int miplevel) override;
    bool writeData(const void* data, int size) override;

    // True when the library's output did not have the expected shape or `next` refused
    // bytes; what was written is then incomplete.
    bool Failed() const { return m_failed; }

private:
    bool Fail();
    bool Forward(const uint8_t* bytes, uint32_t count);

    nvtt::OutputHandler* m_next;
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
