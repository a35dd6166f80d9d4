// Fuzzes format detection, the movie header reader (with zlib inflation of compressed
// bodies and the exporter information of exported movies) and the tag walk, reading the
// compound records, strings and zlib blocks from every tag body. The walk must move
// forward, keep every tag inside the one that encloses it and end.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kernel/VKernel.h"
#include "kernel/file/VFile.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/QvxParseOptions.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/states/QvxLogState.h"
#include "loader/states/QvxZlibState.h"
#include "loader/stream/QvxBitReader.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"

namespace
{
void ReadBody(QvxStream& stream, const QvxTagInfo& info, QvxZlibState* zlib)
{
    VRectF rect;
    VMatrix2D matrix;
    VColorTransform transform;
    VString text;
    switch (info.TagType % 8)
    {
    case 0:
        stream.ReadRectangle(&rect);
        stream.ReadAffineMatrix(&matrix);
        stream.ReadColorTransformRgba(&transform);
        stream.TraceRectangle(rect);
        stream.TraceMatrix(matrix);
        stream.TraceColorTransform(transform);
        break;
    case 1:
        stream.ReadCString(text);
        stream.ReadCountedString(text);
        break;
    case 2:
        if (char* block = stream.ReadCStringAlloc(VMemory::GlobalHeap))
            VMemory::Free(block);
        if (char* block = stream.ReadCountedStringAlloc(VMemory::GlobalHeap))
            VMemory::Free(block);
        break;
    case 3:
    {
        // A zlib block of a size taken from the body, as the lossless bitmap loaders do.
        uint32_t size = stream.ReadU16() % 8192;
        std::vector<uint8_t> out(size, 0xAA);
        zlib->InflateWrapper(&stream, out.data(), out.size());
        FuzzCheck(stream.Tell() <= stream.TagEndOffset() || stream.TagBytesLeft() == 0);
        break;
    }
    case 4:
    {
        uint8_t buffer[700];
        stream.ReadBytes(buffer, sizeof buffer);
        stream.ReadColorTransformRgb(&transform);
        stream.TraceColor(stream.ReadColorRgba());
        break;
    }
    case 5:
    {
        uint8_t bytes[64] = {};
        stream.ReadBytes(bytes, sizeof bytes);
        QvxBitReader reader(bytes, sizeof bytes);
        reader.ReadAffineMatrix(&matrix);
        reader.ReadColorTransformRgba(&transform);
        for (int n = 0; n <= 32; ++n)
            reader.ReadSignedBits(n);
        FuzzCheck(reader.GetByteIndex() <= sizeof bytes || reader.IsPastEnd());
        break;
    }
    case 6:
        stream.TraceTagBytes();
        FuzzCheck(stream.Tell() >= stream.TagEndOffset());
        break;
    default:
        for (int n = 0; n <= 32; ++n)
            stream.ReadSignedBits(n);
        break;
    }
}

void Walk(QvxStream& stream, int64_t end, size_t inputSize, QvxZlibState* zlib)
{
    int64_t previous = -1;
    int64_t lastTopEnd = -1;
    int64_t spriteEnd = -1;
    uint32_t count = Qvx_WalkTags(stream, end, [&](QvxStream& s, const QvxTagInfo& info, bool inside) {
        FuzzCheck(info.TagOffset > previous);
        FuzzCheck(info.TagLength >= 0);
        FuzzCheck(info.TagDataOffset == info.TagOffset + 2 || info.TagDataOffset == info.TagOffset + 6);
        if (inside)
            FuzzCheck(info.TagDataOffset + info.TagLength <= spriteEnd);
        else
        {
            FuzzCheck(lastTopEnd < 0 || info.TagOffset == lastTopEnd);
            lastTopEnd = info.TagDataOffset + info.TagLength;
            if (info.TagType == kQvxTagDefineSprite)
                spriteEnd = lastTopEnd;
        }
        previous = info.TagOffset;
        ReadBody(s, info, zlib);
        return true;
    });
    // Tags are at least two bytes; inflated bodies may be up to 1032 times their input.
    FuzzCheck(count <= inputSize * 1032 / 2 + 8);
}

QvxZlibState* g_zlib = nullptr;
FormattingLog* g_log = nullptr;
QvxParseOptions* g_traceAll = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_zlib = new QvxZlibState;
    g_log = new FormattingLog;
    g_traceAll = new QvxParseOptions(kQvxParseTraceTags | kQvxParseTraceActions | kQvxParseTraceShapes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputFile* file = new FuzzInputFile(data, size);
    uint32_t format = Qvx_DetectFileFormat(file);
    FuzzCheck(format >= kQvxFormatUnknown && format <= kQvxFormatDDS);
    FuzzCheck(file->GetPosition64() == 0 || size == 0);

    // The loader's way: the header through the file (inflating a compressed body), then
    // every tag. Tracing on for odd sizes, so both paths run (not for large inputs, whose
    // byte-by-byte traces would only slow the search down).
    bool trace = (size & 1) && size < 65536;
    {
        QvxStream stream(nullptr, nullptr, nullptr);
        QvxHeaderReadRecord record;
        record.stream = &stream;
        record.file = file;
        record.log = g_log;
        record.zlib = g_zlib;
        record.parseOptions = trace ? g_traceAll : nullptr;
        record.trace = trace;
        if (Qvx_ReadMovieHeader(&record))
        {
            FuzzCheck(record.header.swfVersion == (size > 3 ? data[3] : 0u));
            QvxMovieInfo info;
            Qvx_FillMovieInfo(&info, record.header);
            Walk(stream, record.tagStreamEnd, size, g_zlib);
        }
    }
    file->Release();

    // The same bytes as a tag list in memory.
    QvxStream memory(data, size, g_log, trace ? g_traceAll : nullptr);
    Walk(memory, int64_t(size), size, g_zlib);
    return 0;
}
