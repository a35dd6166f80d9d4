// Fuzzes format detection, the movie header reader (with zlib inflation of compressed
// bodies and the exporter information of exported movies) and the tag walk, reading the
// compound records, strings and zlib blocks from every tag body. The walk must move
// forward, keep every tag inside the one that encloses it and end.

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/VFile.h"
#include "kernel/VKernel.h"
#include "kernel/VMemoryHeap.h"
#include "kernel/VSystemAllocator.h"
#include "loader/QvxBitReader.h"
#include "loader/QvxLogState.h"
#include "loader/QvxMovieHeader.h"
#include "loader/QvxParseOptions.h"
#include "loader/QvxStream.h"
#include "loader/QvxTagWalk.h"
#include "loader/QvxZlibState.h"
#include "platform/VPlatformMemory.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class FuzzAllocator : public VSystemAllocator
{
public:
    bool CreateHeaps(const VHeapDesc& desc) override { return StandardCreateHeaps(desc); }
    void DestroyHeaps() override { VKernel::DestroyGlobalHeap(); }
    void* Alloc(size_t size, size_t alignment) override { return VPlatformMemory::AlignedAlloc(size, alignment); }
    void Free(void* p, size_t, size_t) override { VPlatformMemory::AlignedFree(p); }
    void* Realloc(void* p, size_t oldSize, size_t newSize, size_t alignment) override
    {
        return VPlatformMemory::AlignedRealloc(p, oldSize, newSize, alignment);
    }
};

// The input as a read-only file.
class InputFile : public VFile
{
public:
    InputFile(const uint8_t* data, size_t size) : m_data(data), m_size(int64_t(size)) {}

    const char* GetPath() override { return "input.tga"; }
    bool IsOpen() override { return true; }
    bool CanWrite() override { return false; }
    int64_t GetPosition64() override { return m_position; }
    int64_t GetSize64() override { return m_size; }
    int32_t GetLastError() override { return 0; }
    int32_t WriteBytes(const void*, int32_t) override { return -1; }
    int32_t ReadBytes(void* buffer, int32_t count) override
    {
        if (count < 0)
            return -1;
        int64_t left = m_size - m_position;
        int32_t n = left <= 0 ? 0 : left < count ? int32_t(left) : count;
        if (n > 0)
            memcpy(buffer, m_data + m_position, size_t(n));
        m_position += n;
        return n;
    }
    int64_t Skip(int64_t count) override
    {
        int64_t before = m_position;
        return SetPosition64(count, kFileOriginCurrent) < 0 ? -1 : m_position - before;
    }
    int64_t GetRemaining() override { return m_position < m_size ? m_size - m_position : 0; }
    bool FlushBuffers() override { return true; }
    int64_t SetPosition64(int64_t offset, int origin) override
    {
        int64_t base = origin == kFileOriginStart ? 0 : origin == kFileOriginCurrent ? m_position : m_size;
        if (offset < -base)
            return -1;
        m_position = base + offset;
        return m_position;
    }
    bool Resize(int64_t) override { return false; }
    int32_t CloseFile() override { return 1; }

private:
    const uint8_t* m_data;
    int64_t m_size;
    int64_t m_position = 0;
};

// Formats every message as the default log does, so that every format string is run.
class FormattingLog : public QvxLogState
{
public:
    void LogMessageVarg(uint32_t, const char* format, va_list args) override
    {
        char buffer[kMessageBufferSize];
        FormatMessage(buffer, format, args);
        Check(strlen(buffer) < kMessageBufferSize);
    }
};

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
        Check(stream.Tell() <= stream.TagEndOffset() || stream.TagBytesLeft() == 0);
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
        Check(reader.GetByteIndex() <= sizeof bytes || reader.IsPastEnd());
        break;
    }
    case 6:
        stream.TraceTagBytes();
        Check(stream.Tell() >= stream.TagEndOffset());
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
        Check(info.TagOffset > previous);
        Check(info.TagLength >= 0);
        Check(info.TagDataOffset == info.TagOffset + 2 || info.TagDataOffset == info.TagOffset + 6);
        if (inside)
            Check(info.TagDataOffset + info.TagLength <= spriteEnd);
        else
        {
            Check(lastTopEnd < 0 || info.TagOffset == lastTopEnd);
            lastTopEnd = info.TagDataOffset + info.TagLength;
            if (info.TagType == kQvxTagDefineSprite)
                spriteEnd = lastTopEnd;
        }
        previous = info.TagOffset;
        ReadBody(s, info, zlib);
        return true;
    });
    // Tags are at least two bytes; inflated bodies may be up to 1032 times their input.
    Check(count <= inputSize * 1032 / 2 + 8);
}

QvxZlibState* g_zlib = nullptr;
FormattingLog* g_log = nullptr;
QvxParseOptions* g_traceAll = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static FuzzAllocator allocator;
    VHeapDesc desc;
    desc.minAlignment = 16;
    desc.heapId = 1;
    VKernel::Startup(desc, &allocator);
    g_zlib = new QvxZlibState;
    g_log = new FormattingLog;
    g_traceAll = new QvxParseOptions(kQvxParseTraceTags | kQvxParseTraceActions | kQvxParseTraceShapes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputFile* file = new InputFile(data, size);
    uint32_t format = Qvx_DetectFileFormat(file);
    Check(format >= kQvxFormatUnknown && format <= kQvxFormatDDS);
    Check(file->GetPosition64() == 0 || size == 0);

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
            Check(record.header.swfVersion == (size > 3 ? data[3] : 0u));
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
