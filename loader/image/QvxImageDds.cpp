// DirectDraw Surface files: DXT1, DXT3 and DXT5 blocks, 24- and 32-bit colour with masks,
// 8-bit alpha, each with an optional mip chain.

#include <cstring>

#include "kernel/file/VFile.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/image/QvxImage.h"

namespace
{
constexpr uint32_t kMagic = 0x20534444; // "DDS "
// The size counts the header after the four magic bytes, so 128 bytes come before the pixels and a
// header field at offset n is read from raw + 4 + n.
constexpr uint32_t kHeaderSize = 124;

enum : uint32_t
{
    kFlagHeight = 0x2,
    kFlagWidth = 0x4,
    kFlagPitch = 0x8,
    kFlagPixelFormat = 0x1000,
    kFlagMipCount = 0x20000,
    kFlagLinearSize = 0x80000,
};

enum : uint32_t
{
    kPixelAlpha = 0x1,
    kPixelAlphaOnly = 0x2,
    kPixelFourCC = 0x4,
    kPixelRGB = 0x40,
};

// A chain longer than a 32-bit size can halve is no real chain.
constexpr uint32_t kMaxMipLevels = 32;

uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Gives the position of the lowest set bit, so 0x00FF0000 gives 16. An empty mask has to be
// answered first, because the loop would never find a set bit and would not end.
uint32_t ShiftOf(uint32_t mask)
{
    if (mask == 0)
        return 0;
    uint32_t shift = 0;
    while (!(mask & 1))
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

struct Masks
{
    uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    bool hasAlpha = false;
};

// Rewrites one level's pixels from the file's masked layout into R, G, B (, A).
void RebuildLevel(const QvxMipLevel& level, uint32_t bytesPerPixel, const Masks& masks)
{
    const uint32_t rs = ShiftOf(masks.red), gs = ShiftOf(masks.green), bs = ShiftOf(masks.blue);
    const uint32_t as = ShiftOf(masks.alpha);
    for (uint32_t y = 0; y < level.height; ++y)
    {
        uint8_t* p = level.pixels + size_t(y) * level.pitch;
        for (uint32_t x = 0; x < level.width; ++x, p += bytesPerPixel)
        {
            // The whole pixel is gathered before any byte is stored, because the result overwrites
            // its own source. With a red mask of 0x00FF0000, the file bytes 10 20 30 40 (hex) make
            // 0x40302010; shifted right by 16 and cut to a byte this gives 0x30, which becomes
            // p[0].
            uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            if (bytesPerPixel == 4)
                v |= uint32_t(p[3]) << 24;
            p[0] = uint8_t(v >> rs);
            p[1] = uint8_t(v >> gs);
            p[2] = uint8_t(v >> bs);
            // A file that declares no alpha gets opaque pixels, whatever its fourth byte holds.
            if (bytesPerPixel == 4)
                p[3] = masks.hasAlpha ? uint8_t(v >> as) : 255;
        }
    }
}
}

// Checks the header, settles format and pitch, proves that the levels fit, and only then allocates
// and reads. From the creation of the image on, each failure path must release it before returning
// null.
QvxImage* QvxImage::ReadDds(VFile* file, VMemoryHeap* heap)
{
    if (!file || !file->IsOpen())
        return nullptr;
    uint8_t raw[4 + kHeaderSize];
    if (file->ReadBytes(raw, 8) != 8 || Read32(raw) != kMagic || Read32(raw + 4) != kHeaderSize)
        return nullptr;
    if (file->ReadBytes(raw + 8, kHeaderSize - 4) != int32_t(kHeaderSize - 4))
        return nullptr;

    const uint32_t flags = Read32(raw + 8);
    // A size counts only when its flag is set. Otherwise it stays 0, which is refused below for a
    // known format.
    uint32_t height = (flags & kFlagHeight) ? Read32(raw + 12) : 0;
    uint32_t width = (flags & kFlagWidth) ? Read32(raw + 16) : 0;
    const uint32_t pitchOrLinearSize = Read32(raw + 20);
    uint32_t mipLevels = (flags & kFlagMipCount) ? Read32(raw + 28) : 1;
    // A count of 0 is what many writers store for an image without mip maps.
    if (mipLevels == 0)
        mipLevels = 1;
    // Kept in 64 bits so that the products below cannot wrap before the range check. A linear size
    // becomes the pitch of one row of blocks: a 64 x 64 DXT1 level of 2048 bytes gives 2048 / 64 *
    // 4 = 128, which is 16 blocks of 8 bytes. The height test there also prevents a division by
    // zero.
    uint64_t pitch = 0;
    if (flags & kFlagPitch)
        pitch = pitchOrLinearSize;
    else if ((flags & kFlagLinearSize) && height)
        pitch = uint64_t(pitchOrLinearSize / height) * 4;

    uint32_t format = Image_None;
    Masks masks;
    if (flags & kFlagPixelFormat)
    {
        const uint32_t formatSize = Read32(raw + 76);
        const uint32_t pixelFlags = Read32(raw + 80);
        const uint32_t fourCC = Read32(raw + 84);
        const uint32_t bits = Read32(raw + 88);
        if (formatSize != 32)
            return nullptr;
        if (pixelFlags & kPixelFourCC)
        {
            if (fourCC == FourCC('D', 'X', 'T', '1'))
                format = Image_DXT1;
            else if (fourCC == FourCC('D', 'X', 'T', '3'))
                format = Image_DXT3;
            else if (fourCC == FourCC('D', 'X', 'T', '5'))
                format = Image_DXT5;
        }
        else if (pixelFlags & (kPixelRGB | kPixelAlphaOnly))
        {
            if (bits == 32)
                format = Image_RGBA;
            else if (bits == 24)
                format = Image_RGB;
            else if (bits == 8 && (pixelFlags & kPixelAlphaOnly))
                format = Image_A8;
            masks.red = Read32(raw + 92);
            masks.green = Read32(raw + 96);
            masks.blue = Read32(raw + 100);
            masks.hasAlpha = (pixelFlags & kPixelAlpha) != 0;
            if (masks.hasAlpha)
                masks.alpha = Read32(raw + 104);
            // Without a stated pitch the rows are taken as tightly packed, replacing a value
            // derived from the linear size: 5 pixels of 24 bits give 15 bytes, with no padding to
            // 4.
            if (!(flags & kFlagPitch))
                pitch = uint64_t(bits / 8) * width;
        }
        // A pixel format that is present but not supported ends the read. A header without the
        // pixel format flag goes on with format 0, and its bytes are kept as they are.
        if (format == Image_None)
            return nullptr;
    }

    const bool known = format != Image_None;
    if (known)
    {
        if (width == 0 || height == 0 || mipLevels > kMaxMipLevels)
            return nullptr;
        // Rows must hold their pixels.
        if (!IsBlockFormat(format) && pitch < uint64_t(width) * BytesPerPixel(format))
            return nullptr;
    }
    // The description stores the pitch in 32 bits, so a larger value must be refused before the
    // cast.
    if (pitch > UINT32_MAX)
        return nullptr;

    // All bytes after the header become the pixel block, even those beyond the last level. The
    // limit of 256 MiB also keeps the later casts of this count to int32_t in range.
    const int64_t remaining = file->GetRemaining();
    if (remaining <= 0 || uint64_t(remaining) > kQvxMaxImageDataSize)
        return nullptr;

    QvxImage* image = new (heap ? heap : VMemory::GlobalHeap) QvxImage();
    if (!image)
        return nullptr;
    QvxImageDesc& d = image->m_desc;
    d.format = format;
    d.width = width;
    d.height = height;
    d.pitch = uint32_t(pitch);
    d.mipLevels = mipLevels;
    // Every level must be in the file before anything is allocated.
    if (known)
    {
        // The description must be filled in before this call, which works from its fields. An 8 x
        // 8 DXT1 image with two levels needs 32 + 8 = 40 bytes, so a file with 39 left is refused.
        uint64_t chain = d.MipChainSize();
        if (chain == 0 || chain > uint64_t(remaining))
        {
            image->Release();
            return nullptr;
        }
    }
    // The order matters: the allocation sets the pixel pointer that the read then uses through d.
    // A short read fails the whole image.
    if (!image->AllocatePixels(uint64_t(remaining), heap ? heap : VMemory::GlobalHeap) ||
        file->ReadBytes(d.pixels, int32_t(remaining)) != int32_t(remaining))
    {
        image->Release();
        return nullptr;
    }

    // Only colour formats depend on the masks; blocks and 8-bit alpha stay as the file stores
    // them.
    if (format == Image_RGB || format == Image_RGBA)
    {
        const uint32_t bytesPerPixel = BytesPerPixel(format);
        for (uint32_t n = 0; n < mipLevels; ++n)
        {
            QvxMipLevel level;
            if (!d.MipLevel(n, &level))
            {
                image->Release();
                return nullptr;
            }
            RebuildLevel(level, bytesPerPixel, masks);
        }
    }
    return image;
}
