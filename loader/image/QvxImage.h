#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/math/VColor.h"

class VFile;
class VMemoryHeap;
class QvxJpegCodec;

// Pixel formats of an image.
enum QvxImageFormat : uint32_t
{
    Image_None = 0,
    Image_RGBA = 1,     // bytes R, G, B, A
    Image_RGB = 2,      // bytes R, G, B; rows padded to 4 bytes
    Image_L8 = 8,
    Image_A8 = 9,
    Image_DXT1 = 10,    // 4 x 4 blocks of 8 bytes
    Image_DXT3 = 11,    // 4 x 4 blocks of 16 bytes
    Image_DXT5 = 12,    // 4 x 4 blocks of 16 bytes
    Image_Indexed = 100 // one byte a pixel into a palette of 0xAARRGGBB words
};

// The largest pixel block an image may have. Every size derived from a width and a height
// is computed in 64 bits and checked against it before anything is allocated, so that a
// hostile header fails like a broken file instead of exhausting memory or wrapping around.
constexpr uint64_t kQvxMaxImageDataSize = uint64_t(256) << 20;

// Where one mip level lies in an image's pixel block.
struct QvxMipLevel
{
    uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t size = 0; // bytes of this level
};

// Everything an image holds besides its reference count.
struct QvxImageDesc
{
    uint32_t format = Image_None;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;         // bytes from one row to the next (of level 0)
    uint8_t* pixels = nullptr;  // the pixel block, all mip levels; null in an empty image
    uint32_t dataSize = 0;      // bytes in the pixel block
    uint32_t mipLevels = 1;
    VArray<uint32_t> palette;   // 0xAARRGGBB entries of an Image_Indexed image, at most 256

    QvxImageDesc() = default;
    QvxImageDesc(const QvxImageDesc&) = delete;
    QvxImageDesc& operator=(const QvxImageDesc&) = delete;

    // Format 0, all sizes 0, one mip level, no palette. The pixel block is not freed: a
    // description does not own it.
    void Clear();

    // Level n of the mip chain. Levels follow each other without gaps; each has half the
    // width and height of the one before (at least 1). Level 0 has the description's
    // pitch; a later level has the pitch its width needs (none when level 0 has none).
    // False when n is not below the level count or the level does not lie wholly inside
    // the pixel block.
    bool MipLevel(uint32_t n, QvxMipLevel* level) const;

    // The bytes all mip levels need together, in 64 bits; 0 when a level has no size.
    uint64_t MipChainSize() const;
};

// A palette as the row converter reads it: 256 entries of R, G, B, A bytes, and whether
// the alpha bytes mean anything.
struct QvxPixelPalette
{
    uint8_t entries[256][4] = {};
    bool hasAlpha = false;

    // Fills the table from 0xAARRGGBB words; entries past `count` (or past 256) are zero.
    void SetFromArgb(const uint32_t* argb, uint32_t count, bool hasAlpha);
};

// Converts one row between pixel formats. The lengths are in bytes; as many pixels are
// converted as both rows hold. False for a pair of formats the converter does not know,
// and for an indexed source without a palette.
bool Qvx_ConvertPixelRow(uint32_t destBits, uint8_t* destRow, uint32_t sourceFormat, uint32_t sourceRowLength,
                         const uint8_t* sourceRow, uint32_t sourceBits, uint32_t destFormat,
                         uint32_t destRowLength, const QvxPixelPalette* palette);

// The raster image that the loader, the codecs, the packers and the converter exchange: a
// block of pixels with a format, a row pitch, an optional palette and an optional chain
// of mip levels. Its count is not interlocked: an image belongs to one thread at a time.
class QvxImage : public VRefCountedPlain
{
public:
    // An empty image: format 0, no pixels, one mip level.
    QvxImage() = default;
    // An image of that format and size with zeroed pixels from the heap that owns the
    // object; empty when the pixels cannot be had or the size is refused.
    QvxImage(uint32_t format, uint32_t width, uint32_t height);
    QvxImage(const QvxImage&) = delete;
    QvxImage& operator=(const QvxImage&) = delete;

    // A new image with one reference in `heap` (the global heap when null); null when
    // width or height is 0, the format has no size, the size is above the limit or memory
    // could not be had.
    static QvxImage* Create(uint32_t format, uint32_t width, uint32_t height, VMemoryHeap* heap = nullptr);
    // As Create, for a caller that writes every pixel of every row itself before the
    // image is used: the pixels are not cleared first (row padding, which no writer
    // fills, still is).
    static QvxImage* CreateUncleared(uint32_t format, uint32_t width, uint32_t height, VMemoryHeap* heap = nullptr);
    // An image of that format and size that holds no pixels (pitch and data size 0): what
    // a reader gives for a picture its caller has said it will refuse for its size, so
    // that the refusal can name the size without the pixels being decoded. Null where
    // Create would refuse the format or size.
    static QvxImage* CreateWithoutPixels(uint32_t format, uint32_t width, uint32_t height,
                                         VMemoryHeap* heap = nullptr);

    static uint32_t BytesPerPixel(uint32_t format);
    // 0 for the block formats and unknown codes.
    static uint64_t PitchFor(uint32_t format, uint32_t width);
    // The pixel block of one level of that format and size; 0 for unknown codes.
    static uint64_t DataSizeFor(uint32_t format, uint32_t width, uint32_t height);
    static bool IsBlockFormat(uint32_t format) { return format >= Image_DXT1 && format <= Image_DXT5; }

    // Copies a description with its pixels (from the global heap). A description without
    // pixels, or a failed allocation, leaves this image empty. False when it is empty.
    bool Assign(const QvxImageDesc& desc);

    // Stores a colour at (x, y), converting 0xAARRGGBB to the image's byte order: R, G, B
    // (, A) for Image_RGB and Image_RGBA, the mean of R, G and B for Image_L8 and alpha
    // for Image_A8. Nothing happens outside the image or for other formats.
    void SetPixel(uint32_t x, uint32_t y, VColor colour);

    // The image in another format: this image with one more reference when it has that
    // format already, else a new image (in `heap`) or null when the pair cannot be
    // converted. An indexed image converts through its own palette.
    QvxImage* ConvertTo(uint32_t format, VMemoryHeap* heap = nullptr);

    // The hash the converter uses to find images it has written already: over width,
    // height, mip-level count and the pixel bytes; 0 for an image without pixels.
    uint32_t ComputeHash() const;
    bool Equals(const QvxImage& other) const;

    // Codecs. Readers return a new image with one reference, or null.
    // requestedFormat 0 keeps the file's own format; Image_RGBA and Image_RGB convert;
    // Image_A8 and Image_Indexed give one byte a pixel.
    static QvxImage* ReadTga(VFile* file, uint32_t requestedFormat, VMemoryHeap* heap = nullptr);
    // Image_RGB, Image_RGBA and Image_A8; false when the file cannot be written or stops
    // accepting bytes, and for other formats.
    bool WriteTga(VFile* file) const;
    static QvxImage* ReadDds(VFile* file, VMemoryHeap* heap = nullptr);
    // With a `sideLimit`, a PNG whose header declares a width or height above it is not
    // decoded: its header is read and checked, and the result is an image of the format
    // and size decoding would give, without pixels (see CreateWithoutPixels). 0: no limit.
    static QvxImage* ReadPng(VFile* file, VMemoryHeap* heap = nullptr, uint32_t sideLimit = 0);
    bool WritePng(VFile* file);
    static QvxImage* ReadJpeg(VFile* file, QvxJpegCodec* codec, VMemoryHeap* heap = nullptr);
    // An Image_RGB image (other formats are converted first); false when the encoder
    // cannot be made or reports an error.
    bool WriteJpeg(VFile* file, int quality, QvxJpegCodec* codec);

    const QvxImageDesc& Desc() const { return m_desc; }
    // For codecs and packers that fill an image they have just made.
    QvxImageDesc& Desc() { return m_desc; }

    uint32_t GetFormat() const { return m_desc.format; }
    uint32_t GetWidth() const { return m_desc.width; }
    uint32_t GetHeight() const { return m_desc.height; }
    uint32_t GetPitch() const { return m_desc.pitch; }
    uint8_t* GetPixels() { return m_desc.pixels; }
    const uint8_t* GetPixels() const { return m_desc.pixels; }
    uint32_t GetDataSize() const { return m_desc.dataSize; }
    uint32_t GetMipLevels() const { return m_desc.mipLevels; }
    const VArray<uint32_t>& GetPalette() const { return m_desc.palette; }
    VArray<uint32_t>& GetPalette() { return m_desc.palette; }
    uint8_t* Row(uint32_t y) { return m_desc.pixels + size_t(y) * m_desc.pitch; }
    const uint8_t* Row(uint32_t y) const { return m_desc.pixels + size_t(y) * m_desc.pitch; }

    // Gives the image a pixel block of `size` bytes from `heap` (or the heap that owns the
    // image), freeing the one it had; the bytes are not cleared. False when memory could
    // not be had or the size is above the limit; the image then has no pixels.
    bool AllocatePixels(uint64_t size, VMemoryHeap* heap = nullptr);

protected:
    ~QvxImage() override;

private:
    void FreePixels();

    QvxImageDesc m_desc;
};
