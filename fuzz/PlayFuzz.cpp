// Plays what the fuzzer gives on a real movie root (the headless host) for a few frames:
// an input that starts like a movie ("FWS", "CWS") is played as the whole movie (the
// test command seeds it with the conformance movies), any other is byte code: its first
// byte is the movie's SWF version and the rest the actions of a DoAction that the main
// timeline and a named clip run, written into a small movie with the SWF writer. The
// scripts get a short time limit, the movie a memory ceiling: a roomy one for half the
// units, for the other half a tight one, so that the paths where allocations are
// refused are fuzzed too (the unit's bytes choose, so that a run repeats). Loads stay in
// the scratch folder the movie lies in. Every frame must come back, and the movie must
// leave nothing behind in its heap or atom table when it is torn down.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/CodeMovie.h"

namespace
{
// Frames played after the first.
constexpr int kFrames = 4;
// A script run longer than this is stopped: an endless loop costs a frame this much.
constexpr float kScriptTimeLimit = 0.05f;
// What one movie may take: past it, allocations for scripts fail and the script stops
// with a script error, so the frame comes back. libFuzzer's -rss_limit_mb (set by the
// test command) stays the bound of the whole run.
constexpr size_t kMemoryCeiling = size_t(64) << 20;
// The tight ceilings: from below what a movie's first frame takes to what the larger
// conformance movies need.
constexpr size_t kTightCeilings[] = {size_t(160) << 10, size_t(256) << 10, size_t(384) << 10, size_t(640) << 10,
                                     size_t(1) << 20};
constexpr size_t kTightCount = sizeof kTightCeilings / sizeof kTightCeilings[0];

std::string g_folder;

bool IsMovie(const uint8_t* data, size_t size)
{
    return size >= 8 && (data[0] == 'F' || data[0] == 'C') && data[1] == 'W' && data[2] == 'S';
}

// The unit's ceiling, from a hash of its bytes (FNV-1a).
size_t CeilingFor(const uint8_t* data, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    hash ^= hash >> 16;
    const uint32_t pick = hash % (2 * kTightCount);
    return pick < kTightCount ? kTightCeilings[pick] : kMemoryCeiling;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_folder = MakeFuzzScratchDirectory("PlayFuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string path = g_folder + "/movie.swf";
    if (IsMovie(data, size))
        WriteFuzzInput(path, data, size);
    else
    {
        const std::vector<uint8_t> bytes = MakeCodeMovie(data, size).Build();
        WriteFuzzInput(path, bytes.data(), bytes.size());
    }
    HeadlessHost host;
    host.scriptTimeLimit = kScriptTimeLimit;
    host.memoryCeiling = CeilingFor(data, size);
    if (host.Open(g_folder, "movie.swf"))
    {
        for (int frame = 0; frame < kFrames; ++frame)
            host.Step();
    }
    const std::string leaks = host.Close();
    if (!leaks.empty())
        std::fprintf(stderr, "PlayFuzz: the movie left behind:\n%s", leaks.c_str());
    FuzzCheck(leaks.empty());
    return 0;
}
