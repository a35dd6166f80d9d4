#pragma once

#include <cstdint>

class VFile;

// The converter's face of the texture library: only DdsOutput.cpp sees the library, so
// its types and error codes reach no other file.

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

// Where a DDS file goes: the header and the surfaces' bytes in order, a few at a time.
class DdsSink
{
public:
    virtual ~DdsSink() = default;
    // A surface of `size` bytes begins: level `mipLevel` of face `face`.
    virtual void BeginImage(int size, int width, int height, int depth, int face, int mipLevel) = 0;
    // False refuses the bytes; the compression then fails with kDdsErrorFileWrite.
    virtual bool WriteData(const void* data, int size) = 0;
};

// The texture library's error codes, as LastDdsError() answers them.
enum DdsError : int32_t
{
    kDdsErrorUnknown = 0,
    kDdsErrorInvalidInput = 1,
    kDdsErrorUnsupportedFeature = 2,
    kDdsErrorCuda = 3,
    kDdsErrorFileOpen = 4,
    kDdsErrorFileWrite = 5,
};

// Compresses a width x height block of B, G, R, A pixels (rows without padding) into a DDS
// file, header first, through `out`. False when the library reports a failure, when the
// 8-bit alpha output cannot be reshaped, or when a size is out of range; the library's
// error (or kDdsErrorFileWrite for a rejected write) is then LastDdsError().
bool CompressDds(const uint8_t* bgra, uint32_t width, uint32_t height, const DdsCompression& compression,
                 DdsSink* out);

// The bytes of the surfaces (without the header) that CompressDds would write for an
// image of that size and pixel format; -1 when the size is out of range.
int64_t EstimateDdsSize(uint32_t width, uint32_t height, uint32_t imageFormat, int32_t dxtVariant, bool uncompressed,
                        bool mipmaps, bool dxt1Permitted);

// The error the texture library (or a DDS write) reported last in this process; 0
// (kDdsErrorUnknown) before any. Each CompressDds starts with it cleared.
int32_t LastDdsError();
// The library's text for LastDdsError(): "Unknown error" for 0.
const char* LastDdsErrorText();
void SetLastDdsError(int32_t error);

// Writes a DDS file into an open kernel file (not owned; it must outlive the handler).
// The library hands over a few bytes at a time (one 4 x 4 block), so they are gathered
// and written in large pieces: Flush must follow the last write.
class DdsOutputHandler : public DdsSink
{
public:
    static constexpr uint32_t kBufferSize = 1 << 15;

    explicit DdsOutputHandler(VFile* file) : m_file(file) {}

    void BeginImage(int, int, int, int, int, int) override {}
    // False once a write to the file has failed (bytes still held count as written).
    bool WriteData(const void* data, int size) override;
    // Writes what is held; true when every byte given so far reached the file.
    bool Flush();

private:
    VFile* m_file;
    bool m_failed = false;
    uint32_t m_held = 0;
    uint8_t m_buffer[kBufferSize];
};
