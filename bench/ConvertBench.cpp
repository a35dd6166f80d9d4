// Converts every movie of the corpus the way the converter program does (default
// options: TGA images, quiet), in this process, and prints input files and megabytes per
// second (median of several runs) and the peak of the memory the system allocator handed
// out. Movies the loader refuses (LZMA-compressed ones) are left out of the input and
// counted apart. The peer reads the same files whole and inflates the compressed ones
// with zlib, in turns with the conversion; the ratio is conversion time over that.
//
// Each run converts into an empty directory, as a first conversion of the movies does;
// a second conversion into the same directory, which replaces every output, is timed
// apart ("convert_replace_time"): replacing a file costs the file system more than
// making one (ext4 writes the new data out before a rename over an old file).
//
// On a machine shared with other work the wall times include the waits for a core; the
// processor time of both sides (user and system, "_cpu_time" and "cpu_ratio") is printed
// as well, as it leaves those waits out.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "tests/support/Inflate.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VSystemAllocator.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/formats/ImageFileFormatFactory.h"
#include "tool/MovieExporter.h"
#include "sdk/SdkSystem.h"
#include "tool/formats/WavFile.h"
#include "tool/reports/DefaultTextReport.h"
#include "tool/reports/FontListReport.h"
#include "tool/run/ImageExport.h"
#include "tool/run/SoundExport.h"
#include "tool/run/TextureExport.h"

namespace fs = std::filesystem;

namespace
{
PeakAllocator g_allocator;

// Wall and processor seconds of one timed piece of work.
struct Timing
{
    double wall = 0;
    double cpu = 0;
};

class Stopwatch
{
public:
    Timing Elapsed() const
    {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count(),
                double(std::clock() - m_cpu) / CLOCKS_PER_SEC};
    }

private:
    std::chrono::steady_clock::time_point m_wall = std::chrono::steady_clock::now();
    std::clock_t m_cpu = std::clock();
};

// One run of the converter over the files; the seconds it took.
Timing ConvertAll(const std::vector<std::string>& files, const std::string& outDir)
{
    std::vector<const char*> argv{"varareraz"};
    for (const std::string& file : files)
        argv.push_back(file.c_str());
    for (const char* option : {"-q", "-d"})
        argv.push_back(option);
    argv.push_back(outDir.c_str());

    const Stopwatch watch;
    {
        // Set up as the converter program sets itself up, so that images, sounds and
        // reports are written as they are there.
        MovieExporter exporter(0);
        exporter.SetTextureExport(new TextureExport);
        for (uint32_t i = 0; i < ImageFormatFactoryCount(); ++i)
        {
            if (ImageFileFormat* format = ImageFormatFactoryAt(i)->Create())
                exporter.AddImageFormat(format->GetFormatCode(), format);
        }
        exporter.SetImageExport(new ImageExportRunStage);
        WavFileFormat* wav = CreateWavFormat();
        exporter.SetSoundFormat(wav);
        if (wav)
            exporter.SetSoundExport(new SoundExportRunStage(wav));
        exporter.SetReport(kReportDefaultTexts, new DefaultTextExportReport);
        exporter.SetReport(kReportFontList, new FontListExportReport);
        if (exporter.ParseArgs(int(argv.size()), argv.data()))
            exporter.ExportFiles();
    }
    return watch.Elapsed();
}

volatile uint64_t g_sink;

// The peer: every file read whole and, when compressed, inflated; the seconds it took.
Timing ReadAndInflateAll(const std::vector<std::string>& files)
{
    const Stopwatch watch;
    uint64_t total = 0;
    for (const std::string& file : files)
    {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (!in)
            continue;
        std::vector<uint8_t> bytes;
        uint8_t chunk[1 << 16];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(in);
        if (!bytes.empty() && bytes[0] == 'C')
            total += InflateMovie(bytes).size();
        else
            total += bytes.size();
    }
    g_sink = total;
    return watch.Elapsed();
}
} // namespace

int main(int argc, char** argv)
{
    const std::string corpus = argc > 1 ? argv[1] : VARARERAZ_CORPUS_DIR;
    std::vector<std::string> files;
    uint64_t bytes = 0;
    int refused = 0;
    for (const char* folder : {"tags", "movies", "sound"})
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::path(corpus) / folder, error))
        {
            if (entry.path().extension() != ".swf")
                continue;
            char signature = 0;
            std::ifstream(entry.path(), std::ios::binary).get(signature);
            if (signature == 'Z')
            {
                ++refused;
                continue;
            }
            files.push_back(entry.path().string());
            bytes += entry.file_size();
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty())
    {
        std::fprintf(stderr, "no corpus files in %s\n", corpus.c_str());
        return 1;
    }
    const fs::path out = fs::temp_directory_path() / ("varareraz-convertbench-" + std::to_string(
                                                                                    std::chrono::steady_clock::now()
                                                                                        .time_since_epoch()
                                                                                        .count()));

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

    std::vector<double> times, replaceTimes, peerTimes, cpuTimes, peerCpuTimes;
    g_allocator.ResetPeak();
    uint64_t written = 0;
    size_t movies = 0;
    std::error_code error;
    for (int run = 0; run < 9; ++run)
    {
        // The directory of the run before is removed outside the timed work.
        fs::remove_all(out, error);
        const Timing convert = ConvertAll(files, out.string());
        const Timing peer = ReadAndInflateAll(files);
        times.push_back(convert.wall);
        cpuTimes.push_back(convert.cpu);
        peerTimes.push_back(peer.wall);
        peerCpuTimes.push_back(peer.cpu);
        replaceTimes.push_back(ConvertAll(files, out.string()).wall);
    }
    const int64_t peak = g_allocator.Peak();
    const double median = Median(times);
    const double replaceMedian = Median(replaceTimes);
    const double peerMedian = Median(peerTimes);
    const double cpuMedian = Median(cpuTimes);
    const double peerCpuMedian = Median(peerCpuTimes);

    for (const auto& entry : fs::recursive_directory_iterator(out, error))
    {
        if (entry.is_regular_file())
        {
            written += entry.file_size();
            movies += entry.path().extension() == ".qvx";
        }
    }
    fs::remove_all(out, error);

    std::printf("files: %zu files\n", files.size());
    std::printf("refused_lzma: %d files\n", refused);
    std::printf("input: %.2f MB\n", double(bytes) / (1024.0 * 1024.0));
    std::printf("output: %.2f MB\n", double(written) / (1024.0 * 1024.0));
    std::printf("exported_movies: %zu files\n", movies);
    std::printf("convert_files: %.1f files/s\n", double(files.size()) / median);
    std::printf("convert_throughput: %.2f MB/s\n", double(bytes) / (1024.0 * 1024.0) / median);
    std::printf("convert_peak_memory: %.2f MB\n", double(peak - base) / (1024.0 * 1024.0));
    std::printf("convert_time: %.1f ms\n", median * 1e3);
    std::printf("convert_replace_time: %.1f ms\n", replaceMedian * 1e3);
    std::printf("read_inflate_time: %.1f ms\n", peerMedian * 1e3);
    std::printf("ratio: %.3f\n", median / peerMedian);
    std::printf("convert_cpu_time: %.1f ms\n", cpuMedian * 1e3);
    std::printf("read_inflate_cpu_time: %.1f ms\n", peerCpuMedian * 1e3);
    if (peerCpuMedian > 0)
        std::printf("cpu_ratio: %.3f\n", cpuMedian / peerCpuMedian);
    VKernel::Shutdown();
    return 0;
}
