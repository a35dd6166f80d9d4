// Uncompressed Truevision TGA files: true colour (24 and 32 bits) and colour-mapped
// (8-bit indices into a map of 24- or 32-bit entries).

#include <cstring>

#include "kernel/VScratchBuffer.h"
#include "kernel/file/VFile.h"
#include "loader/image/QvxImage.h"

namespace
{
constexpr uint32_t kHeaderSize = 18;
constexpr uint8_t kDescriptorTopFirst = 0x20;

struct TgaHeader
{
    uint8_t idLength;
    uint8_t colourMapType;
    uint8_t imageType;
    uint16_t colourMapLength;
    uint8_t colourMapEntryBits;
    uint16_t width;
    uint16_t height;
    uint8_t pixelBits;
    uint8_t descriptor;
};

uint16_t Read16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

bool ReadExactly(VFile* file, void* buffer, uint64_t count)
{
    if (count > uint64_t(INT32_MAX))
        return false;
    return file->ReadBytes(buffer, int32_t(count)) == int32_t(count);
}

bool WriteExactly(VFile* file, const void* bytes, uint64_t count)
{
    if (count > uint64_t(INT32_MAX))
        return false;
    return file->WriteBytes(bytes, int32_t(count)) == int32_t(count);
}

// The format the file's pixels have on their own.
uint32_t FileFormat(uint32_t pixelBits)
{
    return pixelBits == 32 ? Image_RGBA : (pixelBits == 24 ? Image_RGB : Image_Indexed);
}

// Sixteen bytes as one value: GCC and Clang map the operations onto the target's
// vector registers (SSE2 here), and copies through memcpy make the loads unaligned.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

Bytes16 Load16(const uint8_t* p)
{
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// For pixels of `Step` bytes, which byte of a block of 16 * Step bytes (a whole number
// of pixels and of vectors) each output byte takes: the one two further on (the pixel's
// third byte into its first), the one two back (first into third), or its own.
template <uint32_t Step>
struct SwapMasks
{
    uint8_t further[Step][16] = {};
    uint8_t back[Step][16] = {};
    uint8_t own[Step][16] = {};
    constexpr SwapMasks()
    {
        for (uint32_t i = 0; i < Step * 16; ++i)
        {
            const uint32_t inPixel = i % Step;
            (inPixel == 0 ? further : inPixel == 2 ? back : own)[i / 16][i % 16] = 0xFF;
        }
    }
};

// The pixels of a row from byte `i` (a pixel's first) to `rowBytes`, one by one.
template <uint32_t Step>
inline void SwapPixelsFrom(uint8_t* out, const uint8_t* in, size_t i, size_t rowBytes)
{
    for (; i < rowBytes; i += Step)
    {
        const uint8_t red = in[i];
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = red;
        if (Step == 4)
            out[i + 3] = in[i + 3];
    }
}

// Rows too narrow for a vector of their own, from rows `pitch` bytes apart into rows
// packed one after the other: one loop over them all, where a call a row would cost more
// than the row's few pixels.
template <uint32_t Step>
void CopySwappingNarrowRows(uint8_t* out, const uint8_t* in, size_t pitch, uint32_t width, uint32_t rows)
{
    const size_t rowBytes = size_t(width) * Step;
    for (uint32_t y = 0; y < rows; ++y, in += pitch, out += rowBytes)
        SwapPixelsFrom<Step>(out, in, 0, rowBytes);
}

// A row copied with its first and third bytes of every pixel swapped (RGB to BGR). Each
// vector of output is its input vector and the same bytes read two on and two back,
// blended by fixed masks: three loads where a byte-wise copy takes a load and a store per
// byte. The first pixel and those too near the row's end for the loads are copied one
// by one, so that no load leaves the row.
template <uint32_t Step>
void CopySwappingRedBlueStep(uint8_t* out, const uint8_t* in, uint32_t width)
{
    static constexpr SwapMasks<Step> kMasks;
    constexpr size_t kBlock = 16 * Step;
    const size_t rowBytes = size_t(width) * Step;
    size_t i = 0;
    if (rowBytes >= Step + 16 + 2)
    {
        Bytes16 further[Step], back[Step], own[Step];
        for (uint32_t v = 0; v < Step; ++v)
        {
            further[v] = Load16(kMasks.further[v]);
            back[v] = Load16(kMasks.back[v]);
            own[v] = Load16(kMasks.own[v]);
        }
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (Step == 4)
            out[3] = in[3];
        // The last vector's forward load ends two bytes past it.
        for (i = Step; i + kBlock + 2 <= rowBytes; i += kBlock)
        {
            for (uint32_t v = 0; v < Step; ++v)
            {
                const uint8_t* p = in + i + 16 * v;
                const Bytes16 swapped =
                    (Load16(p) & own[v]) | (Load16(p + 2) & further[v]) | (Load16(p - 2) & back[v]);
                std::memcpy(out + i + 16 * v, &swapped, sizeof swapped);
            }
        }
        // What is left of a block, a vector at a time.
        for (uint32_t v = 0; i + 16 + 2 <= rowBytes; i += 16, ++v)
        {
            const uint8_t* p = in + i;
            const Bytes16 swapped =
                (Load16(p) & own[v]) | (Load16(p + 2) & further[v]) | (Load16(p - 2) & back[v]);
            std::memcpy(out + i, &swapped, sizeof swapped);
        }
        // The bytes after the last whole vector may end inside a pixel; the pixel loop
        // starts from that pixel.
        i -= (i - Step) % Step;
    }
    SwapPixelsFrom<Step>(out, in, i, rowBytes);
}

void CopySwappingRedBlue(uint8_t* out, const uint8_t* in, uint32_t width, uint32_t step)
{
    if (step == 4)
        CopySwappingRedBlueStep<4>(out, in, width);
    else
        CopySwappingRedBlueStep<3>(out, in, width);
}

void SwapRedBlue(uint8_t* row, uint32_t width, uint32_t step)
{
    for (uint32_t x = 0; x < width; ++x, row += step)
    {
        uint8_t t = row[0];
        row[0] = row[2];
        row[2] = t;
    }
}
}

QvxImage* QvxImage::ReadTga(VFile* file, uint32_t requestedFormat, VMemoryHeap* heap)
{
    if (!file || !file->IsOpen())
        return nullptr;
    uint8_t raw[kHeaderSize];
    if (!ReadExactly(file, raw, kHeaderSize))
        return nullptr;
    TgaHeader h;
    h.idLength = raw[0];
    h.colourMapType = raw[1];
    h.imageType = raw[2];
    h.colourMapLength = Read16(raw + 5);
    h.colourMapEntryBits = raw[7];
    h.width = Read16(raw + 12);
    h.height = Read16(raw + 14);
    h.pixelBits = raw[16];
    h.descriptor = raw[17];

    if (h.colourMapEntryBits != 0 && h.colourMapEntryBits != 24 && h.colourMapEntryBits != 32)
        return nullptr;
    // Only uncompressed true-colour and colour-mapped files: run-length and grey ones are
    // refused.
    if (h.colourMapType == 0 ? h.imageType != 2 : (h.colourMapType != 1 || h.imageType != 1))
        return nullptr;
    if (h.idLength && file->Skip(h.idLength) != h.idLength)
        return nullptr;
    if (h.pixelBits != 8 && h.pixelBits != 24 && h.pixelBits != 32)
        return nullptr;

    const uint32_t fileFormat = FileFormat(h.pixelBits);
    uint32_t format;
    switch (requestedFormat)
    {
    case Image_None:
        format = h.pixelBits == 8 ? (h.colourMapEntryBits >= 32 ? Image_RGBA : Image_RGB) : fileFormat;
        break;
    case Image_RGBA:
    case Image_RGB:
    case Image_A8:
    case Image_Indexed:
        format = requestedFormat;
        break;
    default:
        return nullptr;
    }

    // The colour map is always a full table, zero past the file's entries, so that any
    // index byte finds an entry.
    QvxPixelPalette palette;
    uint32_t argb[256] = {};
    if (h.colourMapType != 0)
    {
        if (h.colourMapLength > 256)
            return nullptr;
        const uint32_t entryBytes = h.colourMapEntryBits == 32 ? 4 : 3;
        uint8_t map[256 * 4];
        if (!ReadExactly(file, map, uint64_t(h.colourMapLength) * entryBytes))
            return nullptr;
        for (uint32_t i = 0; i < h.colourMapLength; ++i)
        {
            const uint8_t* e = map + i * entryBytes;
            uint32_t alpha = entryBytes == 4 ? e[3] : 255;
            argb[i] = VColor::FromRgba(e[2], e[1], e[0], alpha).argb;
        }
        palette.SetFromArgb(argb, 256, h.colourMapEntryBits == 32);
    }

    const uint32_t fileBytesPerPixel = h.pixelBits / 8u;
    const uint64_t fileRow = uint64_t(h.width) * fileBytesPerPixel;
    // Every row must be there before the image is made.
    if (h.width == 0 || h.height == 0 || file->GetRemaining() < int64_t(fileRow * h.height))
        return nullptr;

    QvxImage* image = Create(format, h.width, h.height, heap);
    if (!image)
        return nullptr;
    if (format == Image_Indexed && h.colourMapType != 0 && h.colourMapLength != 0)
    {
        if (!image->GetPalette().Resize(h.colourMapLength))
        {
            image->Release();
            return nullptr;
        }
        std::memcpy(image->GetPalette().Data(), argb, h.colourMapLength * sizeof(uint32_t));
    }

    const bool direct = format == fileFormat;
    VScratchBuffer<uint8_t> scratch;
    if (!direct && !scratch.Reserve(uint32_t(fileRow)))
    {
        image->Release();
        return nullptr;
    }
    const bool topFirst = (h.descriptor & kDescriptorTopFirst) != 0;
    const uint32_t destBytesPerPixel = BytesPerPixel(format);
    for (uint32_t i = 0; i < h.height; ++i)
    {
        uint8_t* destRow = image->Row(topFirst ? i : h.height - 1 - i);
        uint8_t* fileRowBytes = direct ? destRow : scratch.Data();
        bool ok = ReadExactly(file, fileRowBytes, fileRow);
        if (ok && fileBytesPerPixel >= 3)
            SwapRedBlue(fileRowBytes, h.width, fileBytesPerPixel);
        if (ok && !direct)
            ok = Qvx_ConvertPixelRow(8 * destBytesPerPixel, destRow, fileFormat, uint32_t(fileRow), fileRowBytes,
                                     h.pixelBits, format, h.width * destBytesPerPixel, &palette);
        if (!ok)
        {
            image->Release();
            return nullptr;
        }
    }
    return image;
}

bool QvxImage::WriteTga(VFile* file) const
{
    if (!file || !file->CanWrite())
        return false;
    const uint32_t format = m_desc.format;
    if ((format != Image_RGB && format != Image_RGBA && format != Image_A8) || !m_desc.pixels)
        return false;
    // The header holds 16-bit sizes; a larger image cannot be written truthfully.
    if (m_desc.width > 0xFFFF || m_desc.height > 0xFFFF)
        return false;

    const bool grey = format == Image_A8;
    uint8_t header[kHeaderSize] = {};
    header[1] = grey ? 1 : 0;
    header[2] = grey ? 1 : 2;
    Put16(header + 5, grey ? 256 : 0);
    header[7] = grey ? 24 : 0;
    Put16(header + 12, m_desc.width);
    Put16(header + 14, m_desc.height);
    header[16] = uint8_t(grey ? 8 : (format == Image_RGB ? 24 : 32));
    header[17] = format == Image_RGBA ? 0x28 : 0x20;
    if (!WriteExactly(file, header, kHeaderSize))
        return false;
    if (grey)
    {
        uint8_t map[256 * 3];
        for (uint32_t i = 0; i < 256; ++i)
            map[i * 3] = map[i * 3 + 1] = map[i * 3 + 2] = uint8_t(i);
        if (!WriteExactly(file, map, sizeof(map)))
            return false;
    }

    const uint32_t bytesPerPixel = BytesPerPixel(format);
    const uint64_t rowBytes = uint64_t(m_desc.width) * bytesPerPixel;
    // Rows go out several at a time: a tall, narrow image would otherwise cost a write
    // call for every few bytes. The chunks of a large image are larger than the window of
    // a buffering output file (the converter's is 256 KB), which then passes them on
    // without copying them into its window first.
    constexpr uint64_t kChunkBytes = 512 * 1024;
    // Rows this narrow hold a vector at most: their pixels one by one, in one loop over
    // the chunk, cost less than a call a row.
    constexpr uint64_t kNarrowRowBytes = 32;
    uint64_t rowsPerChunk = rowBytes >= kChunkBytes ? 1 : kChunkBytes / rowBytes;
    if (rowsPerChunk > m_desc.height)
        rowsPerChunk = m_desc.height;
    VScratchBuffer<uint8_t> chunk;
    if (!chunk.Reserve(uint32_t(rowBytes * rowsPerChunk)))
        return false;
    for (uint32_t y = 0; y < m_desc.height;)
    {
        uint8_t* out = chunk.Data();
        const uint32_t end = uint32_t(m_desc.height - y > rowsPerChunk ? y + rowsPerChunk : m_desc.height);
        if (!grey && m_desc.pitch == rowBytes)
        {
            // Rows without padding follow each other as one long row: the chunk is
            // swapped in one pass, without a short tail at the end of every row.
            CopySwappingRedBlue(out, Row(y), m_desc.width * (end - y), bytesPerPixel);
            out += rowBytes * (end - y);
            y = end;
        }
        else if (!grey && rowBytes < kNarrowRowBytes)
        {
            if (bytesPerPixel == 4)
                CopySwappingNarrowRows<4>(out, Row(y), m_desc.pitch, m_desc.width, end - y);
            else
                CopySwappingNarrowRows<3>(out, Row(y), m_desc.pitch, m_desc.width, end - y);
            out += rowBytes * (end - y);
            y = end;
        }
        for (; y < end; ++y, out += rowBytes)
        {
            if (grey)
                std::memcpy(out, Row(y), size_t(rowBytes));
            else
                CopySwappingRedBlue(out, Row(y), m_desc.width, bytesPerPixel);
        }
        if (!WriteExactly(file, chunk.Data(), uint64_t(out - chunk.Data())))
            return false;
    }
    return file->CanWrite();
}
