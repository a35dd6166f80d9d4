// Plays conformance movies (a folder holding test.swf, output.txt and test.toml) in the
// headless host and compares their trace lines with the reference player's.
//
//   conformance_runner FOLDER
//       FOLDER holds test.swf: plays it and prints its trace lines.
//       Otherwise: runs every movie folder below FOLDER, each in a child process with a
//       time limit, and prints one line per movie and the summary "N passed, N failed".
//
// A movie plays as its test.toml says (frames or ticks, viewport, script time limit and
// memory ceiling; the child's own time limit stays above that script limit), with its
// input.json handed in
// between frames, the headless host's sound renderer, a fresh folder of its own that
// keeps its shared objects, and interval timers served every tenth of a frame (the last
// frame's time passes too, as in the recordings).
//   conformance_runner --check FOLDER MUST_PASS DIFFERENCES
//       The ctest entry of one movie: fails when a must-pass movie fails, when a failing
//       movie has no line in the differences file, when a listed movie passes, and when
//       the folder is missing.
//
// The differences file has one line per movie that does not pass: its name, its class
// (not-built, prescribed, headless, fault) and the reason. Lines starting with '#' are
// comments in both files.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/VKernel.h"
#include "kernel/heap/VMemoryHeap.h"
#include "platform/VPlatformWallClock.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "sdk/SdkSystem.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/conformance/ConformanceExpectations.h"
#include "tests/support/conformance/ConformanceInput.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/headless/HeadlessHost.h"

namespace
{
namespace fs = std::filesystem;

// A child's time limit: this long at least, and always this much above the script time
// limit it plays under, so that the player's limit, not the kill, ends a runaway script.
constexpr double kTimeLimitSeconds = 10.0;
constexpr double kTimeLimitAboveScripts = 5.0;
// coreutils timeout(1): ends the child after the limit and answers 124.
constexpr const char* kTimeoutProgram = "/usr/bin/timeout";

std::string g_self;

bool ReadText(const fs::path& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    return true;
}

// Movies whose reference output was recorded at a fixed local time in a fixed zone
// (their test.toml cannot say so): they play with the clock and TZ of that recording.
struct RecordedClock
{
    const char* movie;
    const char* tz;
    int64_t year, month, day, hour, minute, second;
};
const RecordedClock kRecordedClocks[] = {
    {"date", "<+0545>-5:45", 2001, 2, 3, 4, 5, 6},
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1 to 12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

void UseRecordedClock(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    for (const RecordedClock& clock : kRecordedClocks)
    {
        if (name != clock.movie)
            continue;
        VPlatformWallClock::SetTimeZone(clock.tz);
        const int64_t local = DaysFromCivil(clock.year, clock.month, clock.day) * 86400000 +
                              ((clock.hour * 60 + clock.minute) * 60 + clock.second) * 1000;
        // The zone has one offset all year, so the offset of the local time is the one.
        VPlatformWallClock::SetFixedNow(local - VPlatformWallClock::LocalOffsetAt(local));
    }
}

// Plays the movie of the folder; the trace lines go to `lines`. False with a message
// when it cannot be played.
bool Play(const fs::path& folder, std::vector<std::string>* lines, std::string* error)
{
    std::string toml;
    ConformanceSettings settings;
    if (!ReadText(folder / "test.toml", &toml) || !ParseConformanceSettings(toml, &settings, error))
    {
        if (error->empty())
            *error = "no test.toml";
        return false;
    }
    UseRecordedClock(folder.lexically_normal().filename().empty() ? folder.parent_path() : folder);
    // The injected input: a frame's events are handed in after the frame played, each
    // handled with its actions before the next arrives, as the recording player took
    // them (a click's handler sees the mouse where that click was).
    std::vector<std::vector<ConformanceStep>> input;
    std::string inputText;
    if (ReadText(folder / "input.json", &inputText) && !ParseConformanceSteps(inputText, &input, error))
    {
        *error = "input.json: " + *error;
        return false;
    }
    bool composes = false;
    for (const std::vector<ConformanceStep>& frame : input)
        for (const ConformanceStep& step : frame)
            composes = composes || step.event.type == QvxInputEvent::kImeMessage;

    // Shared objects are kept, as a host that keeps saves keeps them, in a folder of the
    // movie's own that goes with the run (after the movie, which may write on its way out).
    TempDir saves;
    HeadlessHost host;
    // The viewport and the script time limit are the host's before the first frame,
    // whose scripts may read the one and run into the other.
    if (settings.hasViewport)
    {
        host.viewportWidth = int32_t(settings.viewportWidth);
        host.viewportHeight = int32_t(settings.viewportHeight);
        host.viewportScale = float(settings.viewportScale);
    }
    host.scriptTimeLimit = float(settings.maxExecutionDuration);
    host.memoryCeiling = size_t(settings.memoryCeiling);
    host.sharedObjectFolder = saves.Path();
    host.ime = composes;
    host.timerSlices = true;
    if (!host.Open(folder.string(), "test.swf"))
    {
        *error = host.Error();
        return false;
    }
    QvxMovieRoot* root = host.Root();
    auto inject = [&](size_t frame) {
        if (frame >= input.size() || input[frame].empty())
            return;
        for (const ConformanceStep& step : input[frame])
            PlayConformanceStep(root, step);
    };
    // num_frames = N: the first frame and N - 1 steps, then the time of the last frame;
    // num_ticks = N: the same count.
    const unsigned steps = settings.numFrames ? settings.numFrames : settings.numTicks;
    *lines = host.FirstStep().traces;
    for (unsigned i = 0; i < steps; ++i)
    {
        const size_t mark = host.Log()->entries.size();
        inject(i);
        if (i + 1 < steps && !host.QuitRequested())
        {
            const HeadlessStep step = host.Step();
            lines->insert(lines->end(), step.traces.begin(), step.traces.end());
            continue;
        }
        // The recording player let the last frame's time pass too: its interval timers ran
        // before the next frame was due.
        if (!host.QuitRequested())
            host.PassTimeAfterFrame();
        // The last frame's input and time: their trace lines straight from the log.
        const std::vector<CapturingLog::Entry>& entries = host.Log()->entries;
        for (size_t e = mark; e < entries.size(); ++e)
        {
            if (entries[e].type != kQvxLogTrace)
                continue;
            std::string text = entries[e].text;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            size_t start = 0;
            for (;;)
            {
                const size_t end = text.find('\n', start);
                lines->push_back(text.substr(start, end == std::string::npos ? end : end - start));
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
        break;
    }
    const std::string leaks = host.Close();
    if (!leaks.empty())
        std::fprintf(stderr, "leaks: %s", leaks.c_str());
    return true;
}

int PlayCommand(const fs::path& folder)
{
    std::vector<std::string> lines;
    std::string error;
    if (!Play(folder, &lines, &error))
    {
        std::fprintf(stderr, "%s: %s\n", folder.string().c_str(), error.c_str());
        return 2;
    }
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    return 0;
}

struct Outcome
{
    bool pass = false;
    std::string text; // what to print after the name
};

// Runs the movie in a child process and compares its output.
Outcome RunOne(const fs::path& folder)
{
    Outcome outcome;
    std::string expectedText, toml, error;
    ConformanceSettings settings;
    if (!ReadText(folder / "output.txt", &expectedText) || !ReadText(folder / "test.toml", &toml) ||
        !ParseConformanceSettings(toml, &settings, &error))
    {
        outcome.text = "unreadable folder " + error;
        return outcome;
    }
    const double scriptLimit =
        settings.maxExecutionDuration > 0.0 ? settings.maxExecutionDuration : double(QvxMovieRoot::kDefaultScriptTimeLimit);
    const double limit = std::max(kTimeLimitSeconds, scriptLimit + kTimeLimitAboveScripts);
    char limitText[32];
    std::snprintf(limitText, sizeof limitText, "%.3f", limit);
    const ProgramResult run = RunProgram(kTimeoutProgram, {limitText, g_self, folder.string()});
    if (run.exitCode == 124)
    {
        outcome.text = "timed out";
        return outcome;
    }
    if (run.exitCode == 2 && !run.err.empty())
    {
        // The child could not play the movie and said why.
        outcome.text = "not played: " + run.err.substr(0, run.err.find('\n'));
        return outcome;
    }
    if (run.exitCode != 0)
    {
        outcome.text = "crashed or failed (exit " + std::to_string(run.exitCode) + ")";
        return outcome;
    }
    const TraceComparison c = CompareTraceLines(SplitTraceLines(expectedText), SplitTraceLines(run.out), settings);
    outcome.pass = c.pass;
    outcome.text = c.pass ? "pass"
                          : "line " + std::to_string(c.line + 1) + ": expected \"" + c.expected + "\", got \"" +
                                c.actual + "\"";
    return outcome;
}

std::set<std::string> ReadNames(const fs::path& path, std::map<std::string, std::string>* rest = nullptr)
{
    std::set<std::string> names;
    std::string text;
    if (!ReadText(path, &text))
        return names;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.find(' ');
        const std::string name = line.substr(0, space);
        names.insert(name);
        if (rest)
            (*rest)[name] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return names;
}

int CheckCommand(const fs::path& folder, const fs::path& mustPassFile, const fs::path& differencesFile)
{
    const std::string name = folder.filename().string();
    if (!fs::is_directory(folder))
    {
        std::printf("%s: the conformance folder is missing\n", folder.string().c_str());
        return 1;
    }
    std::map<std::string, std::string> reasons;
    const std::set<std::string> mustPass = ReadNames(mustPassFile);
    const std::set<std::string> listed = ReadNames(differencesFile, &reasons);
    const Outcome outcome = RunOne(folder);
    if (outcome.pass)
    {
        if (listed.count(name))
        {
            std::printf("%s: passes but is listed in the differences file: move it to the must-pass list\n",
                        name.c_str());
            return 1;
        }
        std::printf("%s: pass\n", name.c_str());
        return 0;
    }
    if (mustPass.count(name))
    {
        std::printf("%s: must pass, %s\n", name.c_str(), outcome.text.c_str());
        return 1;
    }
    if (!listed.count(name))
    {
        std::printf("%s: fails without a line in the differences file: %s\n", name.c_str(), outcome.text.c_str());
        return 1;
    }
    std::printf("%s: %s (%s)\n", name.c_str(), reasons[name].c_str(), outcome.text.c_str());
    return 0;
}

int RunAllCommand(const fs::path& parent)
{
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(parent))
        if (entry.is_regular_file() && entry.path().filename() == "test.swf")
            folders.push_back(entry.path().parent_path());
    std::sort(folders.begin(), folders.end());
    int passed = 0;
    int failed = 0;
    for (const fs::path& folder : folders)
    {
        const Outcome outcome = RunOne(folder);
        std::printf("%s: %s\n", fs::relative(folder, parent).string().c_str(), outcome.text.c_str());
        std::fflush(stdout);
        (outcome.pass ? passed : failed)++;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: conformance_runner FOLDER | --check FOLDER MUST_PASS DIFFERENCES\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    g_self = fs::absolute(argv[0]).string();
    const std::string first = argv[1];
    if (first == "--check")
    {
        if (argc != 5)
            return Usage();
        return CheckCommand(argv[2], argv[3], argv[4]);
    }
    const fs::path folder = argv[1];
    if (!fs::is_directory(folder))
    {
        std::fprintf(stderr, "%s: no such folder\n", argv[1]);
        return 2;
    }
    if (!fs::exists(folder / "test.swf"))
        return RunAllCommand(folder);
    if (!StartSdkSystem(nullptr) || !VMemory::GlobalHeap)
    {
        std::fprintf(stderr, "kernel start-up failed\n");
        return 2;
    }
    const int status = PlayCommand(folder);
    VKernel::Shutdown();
    return status;
}
