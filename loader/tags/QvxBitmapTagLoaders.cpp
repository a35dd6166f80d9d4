// Decoding of the SWF bitmap tags: JPEG with and without shared tables, JPEG with an
// alpha plane, and the zlib-compressed lossless formats. The tag loaders register what
// these give.

#include <cstring>

#include "kernel/VScratchBuffer.h"
#include "loader/QvxParseOptions.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxJpegCodec.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/states/QvxZlibState.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxBitmapTagLoaders.h"
#include "loader/tags/QvxTagBodyFile.h"
#include "loader/tags/QvxTagCode.h"

namespace
{
enum LosslessFormat : uint8_t
{
    kColormapped8 = 3,
    kRgb15 = 4,
    kRgb32 = 5,
};

// Deflate never packs more than 1032 output bytes into one input byte; a little room is
// left for the header and the end of the block.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 64;

enum class ImageData
{
    Jpeg,
    Png,
    Gif,
};

// What kind of image data the stream holds at its position (the position is unchanged).
ImageData SniffImageData(QvxStream* stream)
{
    int64_t start = stream->Tell();
    uint8_t head[8] = {};
    stream->ReadBytes(head, sizeof head);
    stream->Seek(start);
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (memcmp(head, png, sizeof png) == 0)
        return ImageData::Png;
    if (memcmp(head, "GIF89a", 6) == 0 || memcmp(head, "GIF87a", 6) == 0)
        return ImageData::Gif;
    return ImageData::Jpeg;
}

// A view of the movie file from the stream's position over `length` bytes (cut to the
// open tag), with the stream's buffer handed back to the file. Null without a file.
QvxTagBodyFile* OpenView(QvxStream* stream, int64_t length)
{
    if (!stream->GetFile())
        return nullptr;
    int64_t left = stream->TagBytesLeft();
    if (length < 0 || length > left)
        length = left;
    int64_t position = stream->SyncFilePosition();
    if (position < 0)
        return nullptr;
    return new QvxTagBodyFile(stream->GetFile(), position + length);
}

// The stream continues where it left the file: the codec has moved the file.
void CloseView(QvxStream* stream, QvxTagBodyFile* view)
{
    stream->MarkFileMoved();
    if (view)
        view->Release();
}

QvxImage* ReadPngData(const QvxBitmapDecodeContext& context, int64_t length, uint32_t id)
{
    QvxStream* stream = context.stream;
    if (!context.png)
    {
        stream->LogWarning("Warning: bitmap %u holds PNG data and no QvxPNGState is set - image not loaded\n", id);
        return nullptr;
    }
    QvxTagBodyFile* view = OpenView(stream, length);
    QvxImage* image = view ? context.png->ReadImage(view, context.heap, context.imageSideLimit) : nullptr;
    CloseView(stream, view);
    return image;
}

uint8_t Scale5(uint32_t bits) { return uint8_t((bits & 0x1F) << 3); }
} // namespace

bool Qvx_InflatedSizeFits(uint64_t size, int64_t compressedBytes)
{
    if (compressedBytes <= 0)
        return size == 0;
    return size <= uint64_t(compressedBytes) * kMaxInflateRatio + kInflateSlack;
}

// --- JPEG tables and DefineBits ----------------------------------------------------------

QvxJpegTables* QvxJpegTables::Create(QvxJpegSystem* jpeg, QvxStream* stream)
{
    if (!jpeg)
        return nullptr;
    QvxTagBodyFile* view = OpenView(stream, -1);
    if (!view)
        return nullptr;
    QvxJpegDecoder* decoder = jpeg->CreateTablesDecoder(view);
    stream->MarkFileMoved();
    if (!decoder || decoder->HasFailed())
    {
        delete decoder;
        view->Release();
        return nullptr;
    }
    QvxJpegTables* tables = new QvxJpegTables(view, decoder);
    if (!tables)
    {
        delete decoder;
        view->Release();
    }
    return tables;
}

QvxJpegTables::~QvxJpegTables()
{
    delete m_decoder;
    m_file->Release();
}

QvxImage* QvxJpegTables::ReadImage(const QvxBitmapDecodeContext& context)
{
    QvxStream* stream = context.stream;
    if (!context.jpeg || m_decoder->HasFailed() || !stream->GetFile() || stream->GetFile() != m_file->GetWrappedFile())
        return nullptr;
    int64_t left = stream->TagBytesLeft();
    int64_t position = stream->SyncFilePosition();
    if (position < 0)
        return nullptr;
    m_file->SetEnd(position + left);
    m_decoder->DiscardInput();
    QvxImage* image = context.jpeg->ReadImageFromDecoder(m_decoder, context.heap);
    stream->MarkFileMoved();
    return image;
}

QvxImage* Qvx_ReadDefineBitsImage(const QvxBitmapDecodeContext& context)
{
    if (!context.jpeg)
        return nullptr;
    QvxTagBodyFile* view = OpenView(context.stream, -1);
    QvxImage* image = view ? context.jpeg->ReadImage(view, context.heap) : nullptr;
    CloseView(context.stream, view);
    return image;
}

// --- DefineBitsJPEG2 -----------------------------------------------------------------------

QvxImage* Qvx_ReadJpeg2Image(const QvxBitmapDecodeContext& context, uint32_t id)
{
    QvxStream* stream = context.stream;
    switch (SniffImageData(stream))
    {
    case ImageData::Png:
        return ReadPngData(context, -1, id);
    case ImageData::Gif:
        stream->LogWarning("Warning: bitmap %u holds GIF data, which is not supported - image not loaded\n", id);
        return nullptr;
    case ImageData::Jpeg:
        break;
    }
    if (!context.jpeg)
        return nullptr;
    QvxTagBodyFile* view = OpenView(stream, -1);
    QvxImage* image = view ? context.jpeg->ReadImageFromFile(view, context.heap) : nullptr;
    CloseView(stream, view);
    return image;
}

// --- DefineBitsJPEG3 -----------------------------------------------------------------------

namespace
{
// The alpha bytes of one row into its RGBA pixels. The rows never overlap.
void PutAlphaRow(uint8_t* __restrict pixels, const uint8_t* __restrict alpha, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x)
        pixels[size_t(x) * 4 + 3] = alpha[x];
}
} // namespace

QvxImage* Qvx_ReadJpeg3Image(const QvxBitmapDecodeContext& context, uint32_t id)
{
    QvxStream* stream = context.stream;
    uint32_t alphaOffset = stream->ReadU32();
    int64_t jpegStart = stream->Tell();
    int64_t left = stream->TagBytesLeft();

    ImageData kind = SniffImageData(stream);
    if (kind == ImageData::Png)
        return ReadPngData(context, alphaOffset, id);
    if (kind == ImageData::Gif)
    {
        stream->LogWarning("Warning: bitmap %u holds GIF data, which is not supported - image not loaded\n", id);
        return nullptr;
    }
    if (!context.zlib || !context.jpeg)
        return nullptr;

    QvxTagBodyFile* view = OpenView(stream, alphaOffset);
    QvxImage* image = view ? context.jpeg->ReadImageRGBA(view, context.heap) : nullptr;
    CloseView(stream, view);
    if (!image)
        return nullptr;

    if (int64_t(alphaOffset) >= left)
    {
        // Without an alpha plane the picture stays opaque rather than vanishing.
        stream->LogWarning("Warning: bitmap %u has no alpha data - it is shown opaque\n", id);
        return image;
    }
    stream->Seek(jpegStart + alphaOffset);
    uint64_t alphaSize = uint64_t(image->GetWidth()) * image->GetHeight();
    VScratchBuffer<uint8_t> alpha;
    if (!alpha.Reserve(uint32_t(alphaSize)))
    {
        image->Release();
        return nullptr;
    }
    context.zlib->InflateWrapper(stream, alpha.Data(), size_t(alphaSize));
    // The sizes are read once: a store through a byte pointer could otherwise be the
    // image's own width for all the compiler knows, and be read again for every pixel.
    const uint8_t* a = alpha.Data();
    const uint32_t width = image->GetWidth();
    const uint32_t height = image->GetHeight();
    for (uint32_t y = 0; y < height; ++y, a += width)
        PutAlphaRow(image->Row(y), a, width);
    Qvx_UnpremultiplyAlpha(image);
    return image;
}

// --- DefineBitsLossless and DefineBitsLossless2 ----------------------------------------

namespace
{
// One row of 32-bit lossless pixels (alpha or padding, red, green, blue) as the image
// keeps them: red, green, blue and, `withAlpha`, alpha. The rows never overlap.
void ReorderArgbRow(uint8_t* __restrict out, const uint8_t* __restrict in, uint32_t width, bool withAlpha)
{
    if (withAlpha)
    {
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 4)
        {
            out[0] = in[1];
            out[1] = in[2];
            out[2] = in[3];
            out[3] = in[0];
        }
        return;
    }
    if (width == 0)
        return;
    // Four bytes a pixel go out from its red on: the fourth lands on the next pixel's
    // first byte, which that pixel then writes. The last pixel takes three.
    for (uint32_t x = 0; x + 1 < width; ++x, in += 4, out += 3)
        memcpy(out, in + 1, 4);
    memcpy(out, in + 1, 3);
}

// One row of colour-mapped indices through a table of 256 entries of 4 bytes (red,
// green, blue, alpha), into pixels of 4 or 3 bytes. The rows never overlap.
void MapIndexRow(uint8_t* __restrict out, const uint8_t* __restrict in, uint32_t width,
                 const uint8_t (*entries)[4], bool withAlpha)
{
    if (withAlpha)
    {
        for (uint32_t x = 0; x < width; ++x, out += 4)
            memcpy(out, entries[in[x]], 4);
        return;
    }
    if (width == 0)
        return;
    // As above: four bytes a pixel, the fourth overwritten by the next pixel.
    for (uint32_t x = 0; x + 1 < width; ++x, out += 3)
        memcpy(out, entries[in[x]], 4);
    memcpy(out, entries[in[width - 1]], 3);
}
} // namespace

QvxImage* Qvx_ReadLosslessImage(const QvxBitmapDecodeContext& context, uint32_t tagCode, uint32_t id)
{
    QvxStream* stream = context.stream;
    uint8_t format = stream->ReadU8();
    uint32_t width = stream->ReadU16();
    uint32_t height = stream->ReadU16();
    stream->TraceParse("  DefBitsLossless2: tagInfo.TagType = %d, id = %d, fmt = %d, w = %d, h = %d\n", int(tagCode),
                       int(id), int(format), int(width), int(height));
    if (!context.zlib)
        return nullptr;

    const bool withAlpha = tagCode == kQvxTagDefineBitsLossless2;
    const uint32_t imageFormat = withAlpha ? Image_RGBA : Image_RGB;
    if (width == 0 || height == 0)
    {
        stream->LogWarning("Warning: bitmap %u has no pixels (%u x %u) - image not loaded\n", id, width, height);
        return nullptr;
    }
    if (QvxImage::DataSizeFor(imageFormat, width, height) > kQvxMaxImageDataSize)
    {
        stream->LogWarning("Warning: bitmap %u is too large (%u x %u) - image not loaded\n", id, width, height);
        return nullptr;
    }

    uint32_t tableEntries = 0;
    uint64_t rowBytes = 0;
    switch (format)
    {
    case kColormapped8:
        tableEntries = uint32_t(stream->ReadU8()) + 1;
        rowBytes = (uint64_t(width) + 3) & ~uint64_t(3);
        break;
    case kRgb15:
        rowBytes = (uint64_t(width) * 2 + 3) & ~uint64_t(3);
        break;
    case kRgb32:
        rowBytes = uint64_t(width) * 4;
        break;
    default:
        // Without pixel data there is no image: a blank one of the declared size would
        // let a few bytes of movie claim a gigabyte of memory and files.
        stream->LogWarning("Warning: bitmap %u has an unknown format %u - image not loaded\n", id, unsigned(format));
        return nullptr;
    }
    const uint32_t entryBytes = withAlpha ? 4 : 3;
    const uint64_t tableBytes = uint64_t(tableEntries) * entryBytes;
    const uint64_t dataSize = tableBytes + rowBytes * height;
    if (dataSize > kQvxMaxImageDataSize || !Qvx_InflatedSizeFits(dataSize, stream->TagBytesLeft()))
    {
        stream->LogWarning("Warning: bitmap %u (%u x %u) holds less data than its size needs - image not loaded\n", id,
                           width, height);
        return nullptr;
    }

    // The loop below writes every pixel of every row.
    QvxImage* image = QvxImage::CreateUncleared(imageFormat, width, height, context.heap);
    if (!image)
        return nullptr;

    VScratchBuffer<uint8_t> data;
    if (!data.Reserve(uint32_t(dataSize)))
    {
        image->Release();
        return nullptr;
    }
    context.zlib->InflateWrapper(stream, data.Data(), size_t(dataSize));

    const uint8_t* table = data.Data();
    const uint8_t* rows = data.Data() + tableBytes;
    if (format == kRgb32)
    {
        // The common case on its own: ARGB (or xRGB) turned round to RGBA (or RGB) in a
        // loop the compiler can vectorise.
        for (uint32_t y = 0; y < height; ++y)
            ReorderArgbRow(image->Row(y), rows + rowBytes * y, width, withAlpha);
    }
    else if (format == kColormapped8)
    {
        // Every index byte finds an entry: those past the file's table are black, and
        // transparent where there is alpha.
        uint8_t entries[256][4] = {};
        for (uint32_t i = 0; i < tableEntries; ++i)
        {
            const uint8_t* entry = table + i * entryBytes;
            entries[i][0] = entry[0];
            entries[i][1] = entry[1];
            entries[i][2] = entry[2];
            entries[i][3] = withAlpha ? entry[3] : 255;
        }
        for (uint32_t y = 0; y < height; ++y)
            MapIndexRow(image->Row(y), rows + rowBytes * y, width, entries, withAlpha);
    }
    else
    {
        for (uint32_t y = 0; y < height; ++y)
        {
            const uint8_t* in = rows + rowBytes * y;
            uint8_t* out = image->Row(y);
            for (uint32_t x = 0; x < width; ++x)
            {
                // A PIX15 record is a bit field, most significant bit first: reserved bit,
                // then five bits each of red, green and blue.
                const uint32_t v = uint32_t(in[x * 2]) << 8 | in[x * 2 + 1];
                const uint8_t r = uint8_t((v >> 7) & 0xF8);
                const uint8_t g = uint8_t((v >> 2) & 0xF8);
                const uint8_t b = Scale5(v);
                if (withAlpha)
                {
                    out[x * 4] = r;
                    out[x * 4 + 1] = g;
                    out[x * 4 + 2] = b;
                    out[x * 4 + 3] = 255;
                }
                else
                {
                    out[x * 3] = r;
                    out[x * 3 + 1] = g;
                    out[x * 3 + 2] = b;
                }
            }
        }
    }
    if (withAlpha && format == kRgb32)
        Qvx_UnpremultiplyAlpha(image);
    return image;
}

// --- Un-premultiplying ---------------------------------------------------------------------

namespace
{
struct UnpremultiplyTable
{
    uint16_t factor[256];
    UnpremultiplyTable()
    {
        factor[0] = 65280;
        for (uint32_t a = 1; a < 256; ++a)
            factor[a] = uint16_t(65280 / a);
    }
};
const UnpremultiplyTable kUnpremultiply;

// Eight bytes (two pixels) as one word, to test many alphas with one operation.
uint64_t Word(const uint8_t* p)
{
    uint64_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

// The alpha bytes of a word of two pixels, whatever the machine's byte order.
uint64_t AlphaMask()
{
    static const uint8_t bytes[8] = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
    return Word(bytes);
}

// Whether the sixteen pixels from `p` are all opaque.
bool Opaque16(const uint8_t* p, uint64_t alphaMask)
{
    uint64_t all = ~uint64_t(0);
    for (int i = 0; i < 8; ++i)
        all &= Word(p + 8 * i);
    return (all & alphaMask) == alphaMask;
}

// Whether the sixteen pixels from pixel x, with the pixel before them and the one after
// them, are all fully transparent in each of the three rows.
bool Transparent18(const uint8_t* const rows[3], uint32_t x, uint64_t alphaMask)
{
    uint64_t any = 0;
    for (int r = 0; r < 3; ++r)
    {
        const uint8_t* before = rows[r] + size_t(x) * 4 - 4;
        for (int i = 0; i < 9; ++i)
            any |= Word(before + 8 * i);
    }
    return (any & alphaMask) == 0;
}
} // namespace

bool Qvx_UnpremultiplyAlpha(QvxImage* image)
{
    if (!image || image->GetFormat() != Image_RGBA || !image->GetPixels())
        return false;
    const uint32_t width = image->GetWidth();
    const uint32_t height = image->GetHeight();
    // Neighbourhoods are read from copies of the original rows framed by one transparent
    // black pixel on every side, so results never feed later pixels. Only three rows are
    // kept (the one above, the row itself, the one below): a copy of the whole image
    // would touch as much fresh memory again as the image.
    const uint64_t alphaMask = AlphaMask();
    const uint64_t copyPitch = uint64_t(width) * 4 + 8;
    if (copyPitch * (uint64_t(height) + 2) > UINT32_MAX)
        return false;
    VScratchBuffer<uint8_t> copy;
    if (!copy.Reserve(uint32_t(copyPitch * 3)))
        return false;
    uint8_t* window = copy.Data();
    memset(window, 0, size_t(copyPitch * 3));
    // Framed row r (0 and height + 1 are the frame, r = y + 1 holds image row y) lives in
    // slot r % 3; its pixels start 4 bytes in.
    auto slot = [window, copyPitch](uint32_t r) { return window + copyPitch * (r % 3); };
    memcpy(slot(1) + 4, image->Row(0), size_t(width) * 4);

    for (uint32_t y = 0; y < height; ++y)
    {
        // Row y + 1 is still the original: only rows up to y - 1 have been written.
        uint8_t* below = slot(y + 2);
        if (y + 1 < height)
            memcpy(below + 4, image->Row(y + 1), size_t(width) * 4);
        else
            memset(below, 0, size_t(copyPitch));
        const uint8_t* rows[3] = {slot(y) + 4, slot(y + 1) + 4, below + 4};
        uint8_t* out = image->Row(y);
        const uint8_t* centre = rows[1];
        for (uint32_t x = 0; x < width; ++x, out += 4, centre += 4)
        {
            // Opaque stretches, the most of a picture with soft edges, are passed sixteen
            // and then four pixels at a time.
            while (x + 16 <= width && Opaque16(centre, alphaMask))
            {
                x += 16;
                out += 64;
                centre += 64;
            }
            while (x + 4 <= width && (centre[3] & centre[7] & centre[11] & centre[15]) == 255)
            {
                x += 4;
                out += 16;
                centre += 16;
            }
            if (x >= width)
                break;
            const uint32_t a = centre[3];
            // Opaque pixels keep their colour: the pixel in the image is still the
            // original one.
            if (a == 255)
                continue;
            if (a > 15)
            {
                const uint32_t t = kUnpremultiply.factor[a];
                for (int c = 0; c < 3; ++c)
                {
                    uint32_t value = centre[c] < a ? centre[c] : a;
                    out[c] = uint8_t((value * t) >> 8);
                }
                continue;
            }
            // Inside a transparent area every neighbourhood's alphas add up to nothing
            // and the pixels are left as they are: sixteen of them are passed at once
            // when the pixels around them are transparent too (the frame is there for
            // the pixel after the last).
            if (a == 0 && x + 16 <= width && Transparent18(rows, x, alphaMask))
            {
                x += 15;
                out += 60;
                centre += 60;
                continue;
            }
            // The alphas first: inside a transparent area they add up to nothing and the
            // pixel is left as it is, without summing its colours.
            uint32_t alphaSum = 0;
            for (int dy = -1; dy <= 1; ++dy)
            {
                const uint8_t* row = rows[dy + 1] + size_t(x) * 4 + 3;
                alphaSum += uint32_t(row[-4]) + row[0] + row[4];
            }
            if (alphaSum == 0)
                continue;
            uint32_t sum[4] = {0, 0, 0, alphaSum};
            for (int dy = -1; dy <= 1; ++dy)
            {
                const uint8_t* row = rows[dy + 1] + size_t(x) * 4;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += row[dx * 4 + c];
            }
            for (int c = 0; c < 3; ++c)
            {
                uint32_t value = sum[c] * 256 / sum[3];
                out[c] = uint8_t(value > 255 ? 255 : value);
            }
        }
    }
    return true;
}

// --- The tag loaders -----------------------------------------------------------------------

namespace
{
QvxBitmapDecodeContext ContextOf(QvxLoadProcess* process)
{
    QvxLoadEnvironment* environment = process->GetEnvironment();
    QvxBitmapDecodeContext context;
    context.stream = process->GetCurrentStream();
    context.zlib = environment->GetZlibState();
    context.jpeg = environment->GetJpegSystem();
    context.png = environment->GetPngState();
    context.heap = process->ImageHeap();
    if (QvxParseOptions* options = process->GetParseOptions())
        context.imageSideLimit = options->GetImageSideLimit();
    return context;
}

const char kNoJpegSystem[] = "Error: Jpeg System is not installed - can't load jpeg image data\n";
const char kNoZlibState[] = "Error: QvxZlibState is not set - can't load zipped image data\n";

// A bitmap whose data could not be decoded still gets its id: later references find an
// image resource without an image rather than nothing.
void Register(QvxLoadProcess* process, uint32_t id, QvxImage* image)
{
    process->AddImageResource(id, image);
    if (image)
        image->Release();
}
} // namespace

void Qvx_JpegTablesTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxJpegSystem* jpeg = process->GetEnvironment()->GetJpegSystem();
    if (!jpeg)
    {
        process->LogError(kNoJpegSystem);
        return;
    }
    if (tag.TagLength == 0)
        return;
    QvxJpegTables* tables = QvxJpegTables::Create(jpeg, process->GetCurrentStream());
    if (!tables)
        process->LogWarning("Warning: the JPEG tables at offset %lld cannot be read\n", (long long)tag.TagOffset);
    process->SetJpegTables(tables);
}

void Qvx_DefineBitsTagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    uint32_t id = process->ReadU16();
    QvxBitmapDecodeContext context = ContextOf(process);
    QvxImage* image = nullptr;
    if (!context.jpeg)
        process->GetCurrentStream()->LogError(kNoJpegSystem);
    else if (QvxJpegTables* tables = process->GetJpegTables())
        image = tables->ReadImage(context);
    else
        image = Qvx_ReadDefineBitsImage(context);
    Register(process, id, image);
}

void Qvx_DefineBitsJpeg2Loader(QvxLoadProcess* process, const QvxTagInfo&)
{
    uint32_t id = process->ReadU16();
    process->LogParse("  Qvx_DefineBitsJpeg2Loader: charid = %d pos = 0x%x\n", int(id), unsigned(process->Tell()));
    QvxBitmapDecodeContext context = ContextOf(process);
    if (!context.jpeg)
        process->LogError("Error: Jpeg system is not installed - can't load jpeg image data\n");
    Register(process, id, Qvx_ReadJpeg2Image(context, id));
}

void Qvx_DefineBitsJpeg3Loader(QvxLoadProcess* process, const QvxTagInfo&)
{
    uint32_t id = process->ReadU16();
    process->LogParse("  Qvx_DefineBitsJpeg3Loader: charid = %d pos = %d\n", int(id), int(process->Tell()));
    QvxBitmapDecodeContext context = ContextOf(process);
    if (!context.zlib)
        process->LogError(kNoZlibState);
    if (!context.jpeg)
        process->LogError(kNoJpegSystem);
    Register(process, id, Qvx_ReadJpeg3Image(context, id));
}

void DefBitsLossless2(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    uint32_t id = process->ReadU16();
    QvxBitmapDecodeContext context = ContextOf(process);
    QvxImage* image = Qvx_ReadLosslessImage(context, tag.TagType, id);
    if (!context.zlib)
        process->LogError(kNoZlibState);
    Register(process, id, image);
}
