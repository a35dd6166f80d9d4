// Fuzzes the whole load of one movie through the loader: the file opened through the file
// opener, its format recognised, the header read, every tag loaded, the definition made
// and bound (deferred resources, imports, image packing) and shared through the cache.
// The load must end with a bound definition or a refusal, without a sanitizer report, and
// a second load of the same file must find the first.

#include <cstdint>
#include <cstring>

#include "kernel/VClosedFile.h"
#include "kernel/VFile.h"
#include "kernel/VKernel.h"
#include "kernel/VMemoryHeap.h"
#include "kernel/VSystemAllocator.h"
#include "loader/QvxBindData.h"
#include "loader/QvxFileOpener.h"
#include "loader/QvxLoader.h"
#include "loader/QvxLogState.h"
#include "loader/QvxMovieDefinition.h"
#include "loader/QvxSoundSupportState.h"
#include "loader/QvxResourceBinding.h"
#include "loader/QvxZlibState.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImagePackingState.h"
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

const char kMovieUrl[] = "fuzz/movie.swf";

// The input as a read-only file.
class InputFile : public VFile
{
public:
    InputFile(const uint8_t* data, size_t size) : m_data(data), m_size(int64_t(size)) {}

    const char* GetPath() override { return kMovieUrl; }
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

// Serves the input under the movie's URL (so that a movie importing itself finds itself)
// and nothing else: every other file the movie names cannot be opened.
class InputOpener : public QvxFileOpener
{
public:
    VFile* OpenFile(const char* path, uint32_t, int) override
    {
        if (path && std::strcmp(path, kMovieUrl) == 0)
            return new InputFile(m_data, m_size);
        return new VClosedFile;
    }
    int64_t GetFileModifyTime(const char*) override { return 1; }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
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

struct Counter : QvxResourceVisitor
{
    void Visit(QvxMovieDefinition* definition, QvxResource* resource, uint32_t, const char*) override
    {
        Check(definition && resource);
        ++count;
    }
    uint32_t count = 0;
};

InputOpener* g_opener = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static FuzzAllocator allocator;
    VHeapDesc desc;
    desc.minAlignment = 16;
    desc.heapId = 1;
    VKernel::Startup(desc, &allocator);
    g_opener = new InputOpener;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_opener->m_data = data;
    g_opener->m_size = size;
    QvxZlibState* zlib = new QvxZlibState;
    QvxJpegSystem* jpeg = QvxJpegSystem::Create();
    QvxLoader* loader = new QvxLoader(g_opener, zlib, jpeg);
    zlib->Release();
    jpeg->Release();

    // Odd sizes load as the converter does (images keep their data, bitmaps are packed,
    // sounds are kept as data, no imports); even sizes as a player does without audio,
    // imports included.
    const bool converter = (size & 1) != 0;
    QvxState* states[] = {new FormattingLog, new QvxPNGState, new QvxImageMaker(converter),
                          converter ? new QvxImagePackingState(QvxPackingParams()) : nullptr,
                          converter ? new QvxSoundSupportState(nullptr, 0.1f, 15, 2) : nullptr};
    for (QvxState* state : states)
    {
        if (!state)
            continue;
        loader->PutState(0, state);
        state->Release();
    }
    uint32_t flags = converter ? kQvxLoaderNoImports : kQvxLoaderRunNow;
    if (QvxMovieDefinition* definition = loader->LoadMovie(kMovieUrl, flags))
    {
        Check((definition->BindState() & kQvxBindStateMask) == kQvxBindBound);
        Check(definition->FramesBound() == definition->FrameCount());
        Check(definition->Binding()->IsComplete());
        Counter counter;
        definition->ForEachResource(&counter, 0x803F);
        QvxMovieDefinition* again = loader->LoadMovie(kMovieUrl, flags);
        Check(again == definition);
        again->Release();
        definition->Release();
    }
    delete loader;
    return 0;
}
