// Fuzzes the whole load of one movie: the header, then every tag through the load
// process and the tag-loader tables, with the decoders of the bitmap tags, the control
// tags and the frame publication. The load must end in a final state with every tag
// reported and without a sanitizer report.

#include <cstdint>
#include <cstring>

#include "kernel/VFile.h"
#include "kernel/VKernel.h"
#include "kernel/VMemoryHeap.h"
#include "kernel/VSystemAllocator.h"
#include "loader/QvxCacheKey.h"
#include "loader/QvxLoadEnvironment.h"
#include "loader/QvxLoadProcess.h"
#include "loader/QvxLogState.h"
#include "loader/QvxMovieData.h"
#include "loader/QvxMovieLoadData.h"
#include "loader/QvxParseOptions.h"
#include "loader/QvxSoundSupportState.h"
#include "loader/QvxStateSet.h"
#include "loader/QvxTagObserver.h"
#include "loader/QvxZlibState.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"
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

    const char* GetPath() override { return "fuzz/movie.swf"; }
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

// Checks that tags come in file order, each behind the one before.
class OrderObserver : public QvxTagObserver
{
public:
    void OnTag(const QvxTagRecord& record, int insideSprite) override
    {
        Check(insideSprite == 0 || insideSprite == 1);
        Check(record.TagDataOffset >= record.TagOffset + 2 && record.TagLength >= 0);
        if (insideSprite == 0)
        {
            Check(record.TagOffset >= nextOffset);
            nextOffset = record.TagDataOffset + record.TagLength;
        }
        ++count;
    }
    int64_t nextOffset = 0;
    uint32_t count = 0;
};

QvxStateStore* g_plain = nullptr;
QvxStateStore* g_tracing = nullptr;
OrderObserver* g_observer = nullptr;

QvxStateStore* MakeStates(bool trace)
{
    QvxStateStore* states = new QvxStateStore;
    QvxState* list[] = {new QvxZlibState, QvxJpegSystem::Create(), new QvxPNGState, new FormattingLog,
                        new QvxParseOptions(trace ? kQvxParseTraceTags | kQvxParseTraceShapes : 0)};
    for (QvxState* state : list)
    {
        states->PutState(0, state);
        state->Release();
    }
    // Sound tags are read (and traced) where sound support is installed, and only dumped
    // where it is not: one store of each.
    if (trace)
    {
        QvxSoundSupportState* sound = new QvxSoundSupportState(nullptr, 0.1f, 15, 2);
        states->PutState(0, sound);
        sound->Release();
    }
    return states;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static FuzzAllocator allocator;
    VHeapDesc desc;
    desc.minAlignment = 16;
    desc.heapId = 1;
    VKernel::Startup(desc, &allocator);
    g_plain = MakeStates(false);
    g_tracing = MakeStates(true);
    g_observer = new OrderObserver;
    g_plain->PutState(0, g_observer);
    g_tracing->PutState(0, g_observer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Tracing on for odd sizes of small inputs, so both paths run.
    bool trace = (size & 1) && size < 65536;
    g_observer->nextOffset = 0;
    g_observer->count = 0;

    QvxMovieData* movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kMovieFile, "fuzz/movie.swf", nullptr, false, 0);
    QvxLoadEnvironment* environment = new QvxLoadEnvironment(trace ? g_tracing : g_plain, nullptr);
    QvxLoadProcess* process = new QvxLoadProcess(movie, environment, 0x11);
    environment->Release();
    InputFile* file = new InputFile(data, size);
    if (process->ReadHeader(file))
    {
        process->ReadFrames(nullptr);
        QvxMovieLoadData* loadData = movie->LoadData();
        Check(!loadData->IsLoading());
        Check(loadData->TagCount() == g_observer->count);
        for (uint32_t frame = 0; frame < loadData->LoadedFrameCount(); ++frame)
            loadData->FrameTagList(frame);
    }
    file->Release();
    process->Release();
    movie->Release();
    return 0;
}
