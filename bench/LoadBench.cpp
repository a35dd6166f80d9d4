// Loads and binds every movie of the corpus through the loader as the converter does
// (images keep their data, bitmaps are packed, sounds are kept as data, imports are not
// loaded, one definition held at a time), and as a player would (bitmaps made as they are
// bound, no packing). Prints files and megabytes of movie files per second (median of
// several runs) and the peak of the memory the system allocator handed out.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VSystemAllocator.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImagePackingState.h"
#include "loader/image/QvxPNGState.h"
#include "tests/support/FileLoader.h"
#include "sdk/SdkSystem.h"

namespace fs = std::filesystem;

namespace
{
PeakAllocator g_allocator;

struct Result
{
    double seconds = 0;
    int loaded = 0;
    int64_t peakBytes = 0;
};

Result LoadAll(const std::vector<std::string>& files, bool converter)
{
    QvxLoader* loader = NewFileLoader();
    QvxState* states[] = {new QvxPNGState, new QvxImageMaker(converter),
                          converter ? new QvxImagePackingState(QvxPackingParams()) : nullptr,
                          converter ? new QvxSoundSupportState(nullptr, 0.1f, 15, 2) : nullptr};
    for (QvxState* state : states)
    {
        if (!state)
            continue;
        loader->PutState(0, state);
        state->Release();
    }
    // Without a renderer a player's image creator makes nothing; bitmaps stay deferred.
    uint32_t flags = converter ? kQvxLoaderNoImports : kQvxLoaderRunNow | kQvxLoaderNoImports | kQvxLoaderNoImageCreator;

    Result result;
    g_allocator.ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& file : files)
    {
        if (QvxMovieDefinition* definition = loader->LoadMovie(file.c_str(), flags))
        {
            ++result.loaded;
            definition->Release();
        }
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakBytes = g_allocator.Peak();
    delete loader;
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    std::string corpus = argc > 1 ? argv[1] : VARARERAZ_CORPUS_DIR;
    std::vector<std::string> files;
    uint64_t bytes = 0;
    for (const char* folder : {"tags", "movies", "sound"})
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::path(corpus) / folder, error))
        {
            if (entry.path().extension() == ".swf")
            {
                files.push_back(entry.path().string());
                bytes += entry.file_size();
            }
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty())
    {
        std::fprintf(stderr, "no corpus files in %s\n", corpus.c_str());
        return 1;
    }

    VHeapDesc desc;
    desc.minAlignment = 16;
    desc.granularity = 0x4000;
    desc.reserve = 0x4000;
    desc.threshold = 0x40000;
    desc.heapId = 1;
    if (!VKernel::Startup(desc, &g_allocator))
        return 1;
    StartSdkParts();
    const int64_t base = g_allocator.Current();

    std::printf("files: %zu files\n", files.size());
    std::printf("input: %.2f MB\n", double(bytes) / (1024.0 * 1024.0));
    for (bool converter : {true, false})
    {
        const char* name = converter ? "converter_load" : "player_load";
        std::vector<double> times;
        Result last;
        for (int run = 0; run < 5; ++run)
        {
            last = LoadAll(files, converter);
            times.push_back(last.seconds);
        }
        std::sort(times.begin(), times.end());
        double median = times[times.size() / 2];
        std::printf("%s_bound: %d files\n", name, last.loaded);
        std::printf("%s_files: %.1f files/s\n", name, double(files.size()) / median);
        std::printf("%s_throughput: %.2f MB/s\n", name, double(bytes) / (1024.0 * 1024.0) / median);
        std::printf("%s_peak_memory: %.2f MB\n", name, double(last.peakBytes - base) / (1024.0 * 1024.0));
    }
    VKernel::Shutdown();
    return 0;
}
