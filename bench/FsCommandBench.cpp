// The FSCommand finder over the corpus against the loader's tag walk over the same files
// (the peer). Every corpus movie that is not LZMA-compressed takes part twice: as it is
// and as its compressed or plain twin, so compressed inputs are always in. Both sides
// open each file from disk and inflate a compressed body themselves: ours reads the
// movie's header and scans the action-bearing tags the load recorded (recorded once,
// before timing, as the converter's load does), nested ones through their sprite; the
// peer reads the header and walks every tag.

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/states/QvxZlibState.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"
#include "sdk/SdkSystem.h"
#include "tests/support/Corpus.h"
#include "tests/support/Inflate.h"
#include "tests/support/swf/SwfWriter.h"
#include "tool/reports/FsCommandFinder.h"
#include "tool/run/ExportTagLists.h"

namespace fs = std::filesystem;

namespace
{
std::vector<uint8_t> Compressed(const std::vector<uint8_t>& movie)
{
    uLongf size = compressBound(uLong(movie.size() - 8));
    std::vector<uint8_t> out(8 + size);
    std::copy(movie.begin(), movie.begin() + 8, out.begin());
    out[0] = 'C';
    compress2(out.data() + 8, &size, movie.data() + 8, uLong(movie.size() - 8), 9);
    out.resize(8 + size);
    return out;
}

bool KnownCode(uint32_t code) { return code < 92 && code != 41; }

// Walks one movie file as the loader reads it; `onTag` sees every tag.
template <class OnTag>
uint64_t WalkFile(const std::string& path, QvxZlibState* zlib, OnTag&& onTag)
{
    uint64_t count = 0;
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    {
        QvxStream stream(nullptr, nullptr, nullptr);
        QvxHeaderReadRecord record;
        record.stream = &stream;
        record.file = file;
        record.zlib = zlib;
        if (file->IsOpen() && Qvx_ReadMovieHeader(&record))
            count = Qvx_WalkTags(stream, record.tagStreamEnd, onTag);
        stream.Close();
    }
    file->Release();
    return count;
}

volatile uint64_t g_sink = 0;
} // namespace

int main()
{
    if (!StartSdkSystem())
        return 1;
    fs::path work = fs::temp_directory_path() /
                    ("varareraz-fscommand-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(work);

    std::vector<std::string> files;
    for (const char* folder : {"tags", "movies", "sound"})
    {
        for (const std::string& path : Corpus::Files(folder))
        {
            std::vector<uint8_t> movie = ReadBytesFromFile(path);
            if (movie.size() < 9 || (movie[0] != 'F' && movie[0] != 'C') || movie[1] != 'W' || movie[2] != 'S')
                continue;
            std::vector<uint8_t> twin = movie[0] == 'C' ? InflateMovie(movie) : Compressed(movie);
            const std::string base = (work / (std::string(folder) + "-" + fs::path(path).stem().string())).string();
            if (WriteBytesToFile(base + ".swf", movie))
                files.push_back(base + ".swf");
            if (twin.size() >= 9 && WriteBytesToFile(base + "-twin.swf", twin))
                files.push_back(base + "-twin.swf");
        }
    }

    QvxZlibState* zlib = new QvxZlibState;
    // The action-bearing tags as the load records them.
    std::vector<ExportTagLists*> lists;
    TagRecordingOptions options;
    options.hasTagLoader = KnownCode;
    uint64_t actionTags = 0;
    for (const std::string& path : files)
    {
        ExportTagLists* tags = new ExportTagLists();
        WalkFile(path, zlib, [&](QvxStream&, const QvxTagInfo& info, bool inside) {
            tags->OnTag(options, info, inside);
            return inside || info.TagType != 0;
        });
        actionTags += tags->ActionTags().Size();
        lists.push_back(tags);
    }

    uint64_t commands = 0;
    auto finder = [&] {
        uint64_t found = 0;
        for (size_t i = 0; i < files.size(); ++i)
        {
            FsCommandFinder f(true, 0, nullptr);
            f.ScanMovie(files[i].c_str(), lists[i]->ActionTags());
            found += f.Strings().Size() + f.TreeText().GetSize();
        }
        commands = found;
        g_sink = found;
    };
    uint64_t tags = 0;
    auto walk = [&] {
        uint64_t count = 0;
        for (const std::string& path : files)
            count += WalkFile(path, zlib, [](QvxStream&, const QvxTagInfo&, bool) { return true; });
        tags = count;
        g_sink = count;
    };

    // Ours and the peer take turns, so that a change in the machine's load hits both.
    std::vector<double> ourTimes, peerTimes;
    for (int r = 0; r < 9; ++r)
    {
        ourTimes.push_back(Seconds(finder));
        peerTimes.push_back(Seconds(walk));
    }
    const double ours = Median(ourTimes);
    const double peer = Median(peerTimes);

    for (ExportTagLists* l : lists)
        delete l;
    zlib->Release();
    fs::remove_all(work);
    VKernel::Shutdown();

    printf("movies: %zu count\n", files.size());
    printf("tags: %llu count\n", (unsigned long long)tags);
    printf("action_tags: %llu count\n", (unsigned long long)actionTags);
    printf("finder_output: %llu bytes\n", (unsigned long long)commands);
    printf("finder: %.3f ms\n", ours * 1e3);
    printf("tagwalk: %.3f ms\n", peer * 1e3);
    printf("ratio: %.3f\n", ours / peer);
    return 0;
}
