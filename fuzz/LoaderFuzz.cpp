// Fuzzes the whole load of one movie through the loader: the file opened through the file
// opener, its format recognised, the header read, every tag loaded, the definition made
// and bound (deferred resources, imports, image packing) and shared through the cache.
// The load must end with a bound definition or a refusal, without a sanitizer report, and
// a second load of the same file must find the first.

#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "kernel/file/VClosedFile.h"
#include "kernel/file/VFile.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/bind/QvxBindData.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/states/QvxLogState.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/states/QvxZlibState.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImagePackingState.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"

namespace
{
const char kMovieUrl[] = "fuzz/movie.swf";

// Serves the input under the movie's URL (so that a movie importing itself finds itself)
// and nothing else: every other file the movie names cannot be opened.
class InputOpener : public QvxFileOpener
{
public:
    VFile* OpenFile(const char* path, uint32_t, int) override
    {
        if (path && std::strcmp(path, kMovieUrl) == 0)
            return new FuzzInputFile(m_data, m_size, kMovieUrl);
        return new VClosedFile;
    }
    int64_t GetFileModifyTime(const char*) override { return 1; }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

struct Counter : QvxResourceVisitor
{
    void Visit(QvxMovieDefinition* definition, QvxResource* resource, uint32_t, const char*) override
    {
        FuzzCheck(definition && resource);
        ++count;
    }
    uint32_t count = 0;
};

InputOpener* g_opener = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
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
        FuzzCheck((definition->BindState() & kQvxBindStateMask) == kQvxBindBound);
        // A movie that shows no frame still counts one, empty.
        FuzzCheck(definition->FramesBound() == definition->FrameCount() ||
                  (definition->FramesBound() == 0 && definition->FrameCount() == 1));
        FuzzCheck(definition->Binding()->IsComplete());
        Counter counter;
        definition->ForEachResource(&counter, 0x803F);
        QvxMovieDefinition* again = loader->LoadMovie(kMovieUrl, flags);
        FuzzCheck(again == definition);
        again->Release();
        definition->Release();
    }
    delete loader;
    return 0;
}
