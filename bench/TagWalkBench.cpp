// The tag walk of compressed movies against plain zlib inflation of the same bodies (the
// peer). Every corpus movie that is not LZMA-compressed takes part in its compressed
// form: a plain one is compressed first. Ours opens each file as the loader does
// (buffered), reads the header, inflates the body through the inflating file and walks
// every tag; the peer reads each file and inflates its whole body into memory.

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"
#include "loader/states/QvxZlibState.h"
#include "sdk/SdkSystem.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/support/Inflate.h"
#include "tests/support/Corpus.h"

namespace fs = std::filesystem;

namespace
{
// The movie with its body compressed at level 9, or as it is when it is compressed already.
std::vector<uint8_t> Compressed(const std::vector<uint8_t>& movie)
{
    if (movie[0] == 'C')
        return movie;
    uLongf size = compressBound(movie.size() - 8);
    std::vector<uint8_t> out(8 + size);
    std::copy(movie.begin(), movie.begin() + 8, out.begin());
    out[0] = 'C';
    compress2(out.data() + 8, &size, movie.data() + 8, movie.size() - 8, 9);
    out.resize(8 + size);
    return out;
}

volatile uint64_t g_sink = 0;
}

int main()
{
    if (!StartSdkSystem())
        return 1;

    fs::path work = fs::temp_directory_path() /
                    ("varareraz-tagwalk-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(work);

    std::vector<std::string> files;
    size_t inflatedBytes = 0;
    for (const char* folder : {"tags", "movies", "sound"})
    {
        for (const std::string& path : Corpus::Files(folder))
        {
            std::vector<uint8_t> movie = ReadBytesFromFile(path);
            if (movie.size() < 8 || (movie[0] != 'F' && movie[0] != 'C') || movie[1] != 'W' || movie[2] != 'S')
                continue;
            std::string out = (work / (std::string(folder) + "-" + fs::path(path).filename().string())).string();
            if (!WriteBytesToFile(out, Compressed(movie)))
                continue;
            files.push_back(out);
        }
    }

    QvxZlibState* zlib = new QvxZlibState;
    uint64_t tags = 0;
    auto walk = [&] {
        uint64_t count = 0;
        for (const std::string& path : files)
        {
            VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
            {
                QvxStream stream(nullptr, nullptr, nullptr);
                QvxHeaderReadRecord record;
                record.stream = &stream;
                record.file = file;
                record.zlib = zlib;
                if (Qvx_ReadMovieHeader(&record))
                    count += Qvx_WalkTags(stream, record.tagStreamEnd,
                                          [](QvxStream&, const QvxTagInfo&, bool) { return true; });
            }
            file->Release();
        }
        tags = count;
        g_sink = count;
    };

    // The peer's buffers are made once, as large as the largest file and body need.
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
    size_t largestBody = 0;
    for (const std::string& path : files)
    {
        std::vector<uint8_t> movie = ReadBytesFromFile(path);
        // Some writers put a placeholder in the length: what counts is what the body holds.
        size_t produced = InflateBytes(movie.data() + 8, movie.size() - 8).size();
        largestBody = std::max<size_t>(largestBody, produced);
        inflatedBytes += produced;
        input.resize(std::max(input.size(), movie.size()));
    }
    output.resize(largestBody);
    auto inflateAll = [&] {
        uint64_t total = 0;
        for (const std::string& path : files)
        {
            FILE* f = fopen(path.c_str(), "rb");
            if (!f)
                continue;
            size_t size = fread(input.data(), 1, input.size(), f);
            fclose(f);
            uLongf produced = output.size();
            uLong consumed = size - 8;
            uncompress2(output.data(), &produced, input.data() + 8, &consumed);
            total += produced;
        }
        g_sink = total;
    };

    // Ours and the peer take turns, so that a change in the machine's load hits both.
    std::vector<double> ourTimes, peerTimes;
    for (int r = 0; r < 15; ++r)
    {
        ourTimes.push_back(Seconds(walk));
        peerTimes.push_back(Seconds(inflateAll));
    }
    const double ours = Median(ourTimes);
    const double peer = Median(peerTimes);
    zlib->Release();

    fs::remove_all(work);
    VKernel::Shutdown();

    printf("movies: %zu count\n", files.size());
    printf("tags: %llu count\n", (unsigned long long)tags);
    printf("inflated: %.1f MB\n", inflatedBytes / 1e6);
    printf("tagwalk: %.3f ms\n", ours * 1e3);
    printf("inflate: %.3f ms\n", peer * 1e3);
    printf("ratio: %.3f\n", ours / peer);
    return 0;
}
