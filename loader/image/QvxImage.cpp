/*
 * Stores pixel images and works on them: sizes per format, allocation, mip level lookup,
 * conversion, hashing and comparison. Sizes are worked out in 64 bits; the Create functions and
 * AllocatePixels hold them to kQvxMaxImageDataSize before they go into the descriptor's 32-bit
 * fields. An image owns its pixel block, and FreePixels runs before a new block takes its place
 * and on destruction. ConvertTo makes a cleared image with Create and fills it row by row through
 * Qvx_ConvertPixelRow, first turning an indexed image's ARGB colours into a QvxPixelPalette.
 */
#include "loader/image/QvxImage.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"

namespace
{
// Counts 4 x 4 blocks, with partial blocks rounded up: 10 x 5 pixels take 3 x 2 = 6 blocks. A zero
// side still counts as one block, so a zero size does not reveal an empty block image and Create
// tests the sides itself.
uint64_t BlockCount(uint32_t width, uint32_t height)
{
    uint64_t across = (uint64_t(width) + 3) / 4;
    uint64_t down = (uint64_t(height) + 3) / 4;
    return (across ? across : 1) * (down ? down : 1);
}

// Anything but Image_DXT1 gets 16, so callers must check IsBlockFormat first.
uint32_t BlockBytes(uint32_t format)
{
    return format == Image_DXT1 ? 8 : 16;
}

// The pitch of a mip level after the first: a block row for the block formats, the
// format's own row size otherwise.
uint64_t LevelPitch(uint32_t format, uint32_t width)
{
    if (QvxImage::IsBlockFormat(format))
    {
        uint64_t across = (uint64_t(width) + 3) / 4;
        return (across ? across : 1) * BlockBytes(format);
    }
    return QvxImage::PitchFor(format, width);
}

// Stops at 1, as mip sides do: 5, 2, 1, 1. A level therefore does not shrink to nothing.
uint32_t Half(uint32_t v)
{
    return v > 1 ? v / 2 : 1;
}
}

// ---------------------------------------------------------------------------------------
// QvxImageDesc

void QvxImageDesc::Clear()
{
    format = Image_None;
    width = height = pitch = 0;
    // The pointer is dropped without freeing the block, which is why QvxImage::Assign calls
    // FreePixels first.
    pixels = nullptr;
    dataSize = 0;
    mipLevels = 1;
    palette.Clear();
}

// Walks the chain from the first level, adding up sizes until level n is reached. For a 4 x 4
// Image_RGBA image with pitch 16, level 0 takes 64 bytes, level 1 starts at 64 with pitch 8 and 16
// bytes, and level 2 is the 4 bytes at 80. On false, `level` is left untouched.
bool QvxImageDesc::MipLevel(uint32_t n, QvxMipLevel* level) const
{
    if (!pixels || n >= mipLevels)
        return false;
    uint32_t w = width;
    uint32_t h = height;
    uint64_t levelPitch = pitch;
    uint64_t offset = 0;
    for (uint32_t i = 0;; ++i)
    {
        // Block formats are sized by their blocks because PitchFor gives them a pitch of 0, which
        // would make this product 0.
        uint64_t size = QvxImage::IsBlockFormat(format) ? QvxImage::DataSizeFor(format, w, h) : uint64_t(h) * levelPitch;
        // Checked for the levels before n as well, so a chain cut short in the data fails instead
        // of giving a pointer past its end.
        if (offset + size > dataSize)
            return false;
        if (i == n)
        {
            level->pixels = pixels + offset;
            level->width = w;
            level->height = h;
            level->pitch = uint32_t(levelPitch);
            level->size = uint32_t(size);
            return true;
        }
        offset += size;
        w = Half(w);
        h = Half(h);
        levelPitch = pitch ? LevelPitch(format, w) : 0;
    }
}

// Takes the same steps as MipLevel but ignores pixels and dataSize, so it tells how much data the
// described chain needs. The 4 x 4 Image_RGBA chain of three levels comes to 64 + 16 + 4 = 84.
uint64_t QvxImageDesc::MipChainSize() const
{
    uint32_t w = width;
    uint32_t h = height;
    uint64_t levelPitch = pitch;
    uint64_t total = 0;
    for (uint32_t i = 0; i < mipLevels; ++i)
    {
        uint64_t size = QvxImage::IsBlockFormat(format) ? QvxImage::DataSizeFor(format, w, h) : uint64_t(h) * levelPitch;
        // A level without a size, such as a row format with pitch 0, makes the whole chain unknown
        // rather than shorter.
        if (size == 0)
            return 0;
        total += size;
        // A chain of more levels than 32-bit sizes can halve is longer than any real one;
        // its levels are 1 x 1 from the 32nd on, so the sum stays far below overflow.
        w = Half(w);
        h = Half(h);
        levelPitch = pitch ? LevelPitch(format, w) : 0;
    }
    return total;
}

// ---------------------------------------------------------------------------------------
// QvxPixelPalette

void QvxPixelPalette::SetFromArgb(const uint32_t* argb, uint32_t count, bool alpha)
{
    // Pixels may hold indices past `count`; those entries stay zero and so read as transparent
    // black.
    std::memset(entries, 0, sizeof(entries));
    if (count > 256)
        count = 256;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Entries are stored as red, green, blue, alpha bytes, the order of a pixel row, so the
        // row conversion can copy 3 or 4 bytes straight out of them.
        VColor c{argb[i]};
        entries[i][0] = uint8_t(c.Red());
        entries[i][1] = uint8_t(c.Green());
        entries[i][2] = uint8_t(c.Blue());
        entries[i][3] = uint8_t(c.Alpha());
    }
    hasAlpha = alpha;
}

// ---------------------------------------------------------------------------------------
// Row conversion

bool Qvx_ConvertPixelRow(uint32_t destBits, uint8_t* dest, uint32_t sourceFormat, uint32_t sourceRowLength,
                         const uint8_t* source, uint32_t sourceBits, uint32_t destFormat, uint32_t destRowLength,
                         const QvxPixelPalette* palette)
{
    // Row lengths are in bytes, and the steps come from the bit counts, not from the formats.
    // Fewer than 8 bits gives a step of 0, which is refused before it can divide.
    uint32_t destStep = destBits / 8;
    uint32_t sourceStep = sourceBits / 8;
    if (destStep == 0 || sourceStep == 0)
        return false;
    // The shorter row decides: 12 source bytes at step 3 hold 4 pixels, but 12 destination bytes
    // at step 4 have room for 3, so 3 are converted and the call still succeeds.
    uint32_t count = sourceRowLength / sourceStep;
    if (destRowLength / destStep < count)
        count = destRowLength / destStep;

    // Pairs without a branch return false with nothing written. That includes equal formats, which
    // ConvertTo handles before it gets here.
    switch (sourceFormat)
    {
    case Image_RGBA:
        if (destFormat == Image_A8)
        {
            for (uint32_t i = 0; i < count; ++i, source += sourceStep, dest += destStep)
                dest[0] = source[3];
            return true;
        }
        if (destFormat == Image_RGB)
        {
            for (uint32_t i = 0; i < count; ++i, source += sourceStep, dest += destStep)
            {
                dest[0] = source[0];
                dest[1] = source[1];
                dest[2] = source[2];
            }
            return true;
        }
        return false;
    case Image_RGB:
        if (destFormat == Image_A8)
        {
            for (uint32_t i = 0; i < count; ++i, source += sourceStep, dest += destStep)
                dest[0] = uint8_t((uint32_t(source[0]) + source[1] + source[2]) / 3);
            // Without an alpha channel, coverage is the plain mean of the channels: 30, 60, 90
            // gives 60.
            return true;
        }
        if (destFormat == Image_RGBA)
        {
            for (uint32_t i = 0; i < count; ++i, source += sourceStep, dest += destStep)
            {
                dest[0] = source[0];
                dest[1] = source[1];
                dest[2] = source[2];
                dest[3] = 255;
            }
            return true;
        }
        return false;
    case Image_Indexed:
        if (!palette)
            return false;
        if (destFormat == Image_RGBA)
        {
            for (uint32_t i = 0; i < count; ++i, source += sourceStep, dest += destStep)
                std::memcpy(dest, palette->entries[source[0]], 4);
            return true;
        }
        if (destFormat == Image_RGB)
        {
            for (uint32_t i = 0; i < count; ++i, source += sourceStep, dest += destStep)
                std::memcpy(dest, palette->entries[source[0]], 3);
            return true;
        }
        if (destFormat == Image_A8)
        {
            for (uint32_t i = 0; i < count; ++i, source += sourceStep, dest += destStep)
            {
                const uint8_t* e = palette->entries[source[0]];
                // A palette without alpha would yield the same coverage for all its colours, so
                // their brightness is used instead.
                dest[0] = palette->hasAlpha ? e[3] : uint8_t((uint32_t(e[0]) + e[1] + e[2]) / 3);
            }
            return true;
        }
        return false;
    case Image_A8:
        if (destFormat == Image_RGB)
        {
            // Towards Image_RGB the coverage becomes a grey level; towards Image_RGBA below it
            // becomes the alpha of a white pixel.
            for (uint32_t i = 0; i < count; ++i, source += sourceStep, dest += destStep)
                dest[0] = dest[1] = dest[2] = source[0];
            return true;
        }
        if (destFormat == Image_RGBA)
        {
            for (uint32_t i = 0; i < count; ++i, source += sourceStep, dest += destStep)
            {
                dest[0] = dest[1] = dest[2] = 255;
                dest[3] = source[0];
            }
            return true;
        }
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// QvxImage

uint32_t QvxImage::BytesPerPixel(uint32_t format)
{
    switch (format)
    {
    case Image_RGBA:
        return 4;
    case Image_RGB:
        return 3;
    case Image_DXT1:
        // What the image holders multiply by the pixel count for their memory figure.
        return 2;
    case Image_L8:
    case Image_A8:
    // For these two, a 16-byte block covers 16 pixels, hence one byte each. Storage of block
    // formats is sized by DataSizeFor, not from this value.
    case Image_DXT3:
    case Image_DXT5:
    case Image_Indexed:
        return 1;
    default:
        return 0;
    }
}

uint64_t QvxImage::PitchFor(uint32_t format, uint32_t width)
{
    switch (format)
    {
    case Image_RGBA:
        return uint64_t(width) * 4;
    case Image_RGB:
        // Rows are rounded up to four bytes: 5 pixels are 15 bytes and get a pitch of 16, while 4
        // pixels fit 12 exactly.
        return (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    case Image_L8:
    case Image_A8:
    case Image_Indexed:
        return width;
    default:
        // Block formats land here too; CreateUncleared relies on the 0 to tell them from row
        // formats.
        return 0;
    }
}

uint64_t QvxImage::DataSizeFor(uint32_t format, uint32_t width, uint32_t height)
{
    if (IsBlockFormat(format))
        return BlockCount(width, height) * BlockBytes(format);
    return uint64_t(height) * PitchFor(format, width);
}

QvxImage::QvxImage(uint32_t format, uint32_t width, uint32_t height)
{
    uint64_t pitch = PitchFor(format, width);
    uint64_t size = DataSizeFor(format, width, height);
    // A constructor cannot report failure, so it leaves the pixel pointer unset and Create checks
    // for that.
    if (size == 0 || size > kQvxMaxImageDataSize || !AllocatePixels(size))
        return;
    std::memset(m_desc.pixels, 0, size_t(size));
    m_desc.format = format;
    m_desc.width = width;
    m_desc.height = height;
    m_desc.pitch = uint32_t(pitch);
}

QvxImage::~QvxImage()
{
    FreePixels();
}

void QvxImage::FreePixels()
{
    if (m_desc.pixels)
        VMemory::Free(m_desc.pixels);
    // Resetting both fields makes a second call harmless. Format, sides and pitch stay, so callers
    // that reuse the image must set them again.
    m_desc.pixels = nullptr;
    m_desc.dataSize = 0;
}

// Sets just the pixel pointer and the data size; the block comes uncleared and the caller fills in
// the rest of the descriptor. The old pixels go first, so after a failure the image has none.
bool QvxImage::AllocatePixels(uint64_t size, VMemoryHeap* heap)
{
    FreePixels();
    if (size == 0 || size > kQvxMaxImageDataSize)
        return false;
    void* block = heap ? heap->Alloc(size_t(size), nullptr)
                       : VMemory::GlobalHeap->AllocInOwnerHeap(this, size_t(size), nullptr);
    if (!block)
        return false;
    m_desc.pixels = static_cast<uint8_t*>(block);
    m_desc.dataSize = uint32_t(size);
    return true;
}

QvxImage* QvxImage::Create(uint32_t format, uint32_t width, uint32_t height, VMemoryHeap* heap)
{
    if (width == 0 || height == 0)
        return nullptr;
    // Tested here as well as in the constructor, so a refused size costs no object.
    uint64_t size = DataSizeFor(format, width, height);
    if (size == 0 || size > kQvxMaxImageDataSize)
        return nullptr;
    QvxImage* image = new (heap ? heap : VMemory::GlobalHeap) QvxImage(format, width, height);
    if (!image)
        return nullptr;
    if (!image->m_desc.pixels)
    {
        image->Release();
        return nullptr;
    }
    return image;
}

QvxImage* QvxImage::CreateUncleared(uint32_t format, uint32_t width, uint32_t height, VMemoryHeap* heap)
{
    // A pitch of 0 also covers a zero width and formats PitchFor does not know; Create returns
    // null for those.
    const uint64_t pitch = PitchFor(format, width);
    // The block formats are made cleared, as Create makes them.
    if (pitch == 0)
        return Create(format, width, height, heap);
    if (width == 0 || height == 0)
        return nullptr;
    const uint64_t size = DataSizeFor(format, width, height);
    if (size == 0 || size > kQvxMaxImageDataSize)
        return nullptr;
    QvxImage* image = new (heap ? heap : VMemory::GlobalHeap) QvxImage;
    if (!image)
        return nullptr;
    // The pixels hold leftover memory from here on: the caller must write them all before the
    // image is read, hashed or compared.
    if (!image->AllocatePixels(size))
    {
        image->Release();
        return nullptr;
    }
    image->m_desc.format = format;
    image->m_desc.width = width;
    image->m_desc.height = height;
    image->m_desc.pitch = uint32_t(pitch);
    // No writer fills the padding at the end of a row: only that is cleared, not the
    // pixels the caller writes.
    const uint64_t rowBytes = uint64_t(width) * BytesPerPixel(format);
    // ComputeHash and Equals run over the whole block, padding included, so leftover bytes there
    // would make images with the same pixels differ. Of the row formats just Image_RGB can have
    // padding: width 3 has 9 bytes in a pitch of 12, so 3 are cleared per row.
    if (rowBytes < pitch)
    {
        // One to three bytes a row (rows are padded to four bytes): stored one by one
        // rather than by a call per row, which a tall, narrow image pays for every row.
        const uint32_t paddingBytes = uint32_t(pitch - rowBytes);
        uint8_t* padding = image->m_desc.pixels + rowBytes;
        for (uint32_t y = 0; y < height; ++y, padding += pitch)
        {
            padding[0] = 0;
            if (paddingBytes > 1)
                padding[1] = 0;
            if (paddingBytes > 2)
                padding[2] = 0;
        }
    }
    return image;
}

// Makes an image that knows its format and sides but owns no pixels yet. The size is checked as if
// they were allocated, and the pitch is not set here. Until pixels are supplied, ConvertTo to
// another format returns null.
QvxImage* QvxImage::CreateWithoutPixels(uint32_t format, uint32_t width, uint32_t height, VMemoryHeap* heap)
{
    if (width == 0 || height == 0 || IsBlockFormat(format))
        return nullptr;
    uint64_t size = DataSizeFor(format, width, height);
    if (size == 0 || size > kQvxMaxImageDataSize)
        return nullptr;
    QvxImage* image = new (heap ? heap : VMemory::GlobalHeap) QvxImage;
    if (!image)
        return nullptr;
    image->m_desc.format = format;
    image->m_desc.width = width;
    image->m_desc.height = height;
    return image;
}

bool QvxImage::Assign(const QvxImageDesc& desc)
{
    // The old content goes before `desc` is looked at, so a failed call leaves the image empty.
    // For the same reason `desc` must not be this image's own descriptor: it would be cleared
    // before the copy.
    FreePixels();
    m_desc.Clear();
    if (!desc.pixels || desc.dataSize == 0)
        return false;
    void* block = VMemory::GlobalHeap->Alloc(desc.dataSize, nullptr);
    if (!block)
        return false;
    // The palette is copied while the new block is still held locally, so a failure can free it
    // and leave the image without pixels.
    if (!m_desc.palette.Assign(desc.palette))
    {
        VMemory::Free(block);
        return false;
    }
    // Copies dataSize bytes as stated, mip levels included; `desc.pixels` must really have that
    // many.
    std::memcpy(block, desc.pixels, desc.dataSize);
    m_desc.pixels = static_cast<uint8_t*>(block);
    m_desc.dataSize = desc.dataSize;
    m_desc.format = desc.format;
    m_desc.width = desc.width;
    m_desc.height = desc.height;
    m_desc.pitch = desc.pitch;
    m_desc.mipLevels = desc.mipLevels;
    return true;
}

void QvxImage::SetPixel(uint32_t x, uint32_t y, VColor colour)
{
    if (x >= m_desc.width || y >= m_desc.height || !m_desc.pixels)
        return;
    // The colour word goes to memory lowest byte first, whatever the channels are called:
    // a word built for the image's own byte order lands as it is.
    const uint32_t word = colour.argb;
    uint8_t* row = Row(y);
    switch (m_desc.format)
    {
    case Image_RGBA:
    {
        // The word 0x80FF4020 is stored as 20 40 FF 80. Image_RGB below drops the top byte,
        // Image_L8 keeps the lowest (20) and Image_A8 the highest (80).
        uint8_t* p = row + size_t(x) * 4;
        p[0] = uint8_t(word);
        p[1] = uint8_t(word >> 8);
        p[2] = uint8_t(word >> 16);
        p[3] = uint8_t(word >> 24);
        break;
    }
    case Image_RGB:
    {
        uint8_t* p = row + size_t(x) * 3;
        p[0] = uint8_t(word);
        p[1] = uint8_t(word >> 8);
        p[2] = uint8_t(word >> 16);
        break;
    }
    case Image_L8:
        row[x] = uint8_t(word);
        break;
    case Image_A8:
        row[x] = uint8_t(word >> 24);
        break;
    // Indexed and block images are left unchanged, since a single colour cannot be stored in them
    // directly.
    default:
        break;
    }
}

QvxImage* QvxImage::ConvertTo(uint32_t format, VMemoryHeap* heap)
{
    // The same image comes back with one more reference, so the caller releases the result either
    // way; but writing to it then changes the original too.
    if (format == m_desc.format)
    {
        AddRef();
        return this;
    }
    if (!m_desc.pixels)
        return nullptr;
    QvxImage* result = Create(format, m_desc.width, m_desc.height, heap);
    if (!result)
        return nullptr;

    QvxPixelPalette palette;
    if (m_desc.format == Image_Indexed)
    {
        bool hasAlpha = false;
        // One entry that is not fully opaque is enough: 0x80FFFFFF makes a conversion to Image_A8
        // take the entries' alpha instead of their brightness.
        for (uint32_t entry : m_desc.palette)
            hasAlpha = hasAlpha || (entry >> 24) != 0xFF;
        palette.SetFromArgb(m_desc.palette.Data(), m_desc.palette.Size(), hasAlpha);
    }
    uint32_t sourceBits = 8 * BytesPerPixel(m_desc.format);
    uint32_t destBits = 8 * BytesPerPixel(format);
    uint64_t sourceRow = uint64_t(m_desc.width) * BytesPerPixel(m_desc.format);
    uint64_t destRow = uint64_t(m_desc.width) * BytesPerPixel(format);
    // Just the rows of the first level are converted; further mip levels are not carried over.
    for (uint32_t y = 0; y < m_desc.height; ++y)
    {
        // The tests run left to right, so a row is read after its end is known to lie within the
        // data. The last row needs no padding: Image_RGB of 5 x 2 with pitch 16 needs 16 + 15 = 31
        // bytes.
        bool converted = !IsBlockFormat(m_desc.format) && !IsBlockFormat(format) && m_desc.format != Image_L8 &&
                         format != Image_L8 && uint64_t(y) * m_desc.pitch + sourceRow <= m_desc.dataSize &&
                         Qvx_ConvertPixelRow(destBits, result->Row(y), m_desc.format, uint32_t(sourceRow), Row(y),
                                             sourceBits, format, uint32_t(destRow), &palette);
        // One failed row discards the whole result, so callers do not see a partly converted
        // image.
        if (!converted)
        {
            result->Release();
            return nullptr;
        }
    }
    return result;
}

uint32_t QvxImage::ComputeHash() const
{
    if (!m_desc.pixels || m_desc.dataSize == 0)
        return 0;
    uint32_t h = 5381;
    // Format and palette stay out of the hash, so images differing only there collide and Equals
    // must decide.
    const uint32_t words[3] = {m_desc.width, m_desc.height, m_desc.mipLevels};
    for (uint32_t word : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            h = (h * 33) ^ ((word >> shift) & 0xFF);
    // Runs from the last byte to the first; counting to 1 and indexing i - 1 avoids an unsigned
    // counter that would wrap below zero.
    for (uint32_t i = m_desc.dataSize; i > 0; --i)
        h = (h * 33) ^ m_desc.pixels[i - 1];
    return h;
}

bool QvxImage::Equals(const QvxImage& other) const
{
    const QvxImageDesc& a = m_desc;
    const QvxImageDesc& b = other.m_desc;
    // Two images without pixels are equal even if their formats or sides differ.
    if (!a.pixels)
        return !b.pixels;
    if (a.format != b.format || a.width != b.width || a.height != b.height || a.pitch != b.pitch ||
        a.mipLevels != b.mipLevels || a.dataSize != b.dataSize || a.palette.Size() != b.palette.Size())
        return false;
    if (!b.pixels)
        return false;
    // The size test comes first so that memcmp is not called for empty palettes, whose data
    // pointer may be null.
    if (a.palette.Size() && std::memcmp(a.palette.Data(), b.palette.Data(), a.palette.Size() * sizeof(uint32_t)))
        return false;
    return std::memcmp(a.pixels, b.pixels, a.dataSize) == 0;
}
