// What hostile movies cost the player, each kind at half and at full size in the headless
// host: escape() and unescape() of a long string, SharedObject.flush() of a long value,
// loadVariables of a long file, clips nested by script, a chain of sprites each placing
// the one before (no script at all), join() of a huge array under a short script time
// limit, a 0 ms interval that sets another each time it runs, many cheap 0 ms intervals,
// many queued MovieClipLoader.loadClip calls, an htmlText of many format runs, a flood of
// large shared objects flushed in one frame (with the bytes left on disk), and join() of
// an array of holes with a long separator under a 64 MiB memory ceiling and the player's
// own time limit. For each kind it prints the time and the peak memory the kernel's heaps
// took at both sizes and the growth of the time from half to full size ("growth: 2.0 x"
// is linear; 4 x is quadratic). Only the work of the kind is timed: the string a script
// needs is built in an earlier frame.
//
// The full sizes are those that took seconds to minutes before linear string building
// and nesting: escape and unescape 4 MiB, flush 16 MiB, loadVariables 4 MB, 8,000 nested
// clips, a 4,000-sprite chain, join of 1e8 elements stopped after 0.2 s; and those of the
// second hostile review: 4 frames after the one that sets the self-setting interval,
// 100,000 intervals, 100,000 loadClip calls, 918 KB of "ab cd<b>e</b> ", 200 shared
// objects of 4 MiB, a 4 MiB separator over 1,000 holes. "--quick" runs smaller sizes
// (escape, unescape and flush 512 KiB, 500 KB, 1,000 clips, 500 sprites, 1e7, 2 frames,
// 10,000 intervals and loads, 115 KB, 20 shared objects, 512 KiB). Each measurement runs
// in a process of its own that is cut off after 30 s, so that one run stays within a few
// minutes even where no time limit reaches the work: a cut measurement prints the time it
// took at least ("_at_least") and the growth it shows at least. An argument after
// "--quick" (or alone) names the one kind to run.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VMemoryHeap.h"
#include "player/QvxSharedObjectDirectoryStore.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "sdk/SdkSystem.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;

PeakAllocator g_allocator;

constexpr float kLoopTimeLimit = 120.0f; // script seconds
constexpr float kShortTimeLimit = 0.2f;
constexpr float kPlayerTimeLimit = 0.0f; // the player's own

struct Figure
{
    bool ok = false;
    double seconds = 0;
    int64_t peakBytes = 0;
    bool stopped = false; // the script time limit stopped a script
    bool refused = false; // the memory ceiling refused an allocation
    int64_t diskBytes = -1; // what the movie left in its folder's saves, for the kinds that save
};

// One kind of hostile work at one size: writes its files into the folder, opens the
// movie and plays it, timing only its own work.
class Kind
{
public:
    virtual ~Kind() = default;
    virtual const char* Name() const = 0;
    virtual float TimeLimit() const { return kLoopTimeLimit; }
    // Writes the movie ("movie.swf") and any file it reads.
    virtual void Write(const TempDir& dir, uint64_t size) const = 0;
    // States the movie needs before it is opened, held by the kind until Finish.
    virtual void Prepare(HeadlessHost& host, const TempDir& dir) { (void)host, (void)dir; }
    virtual void Finish() {}
    // True when opening (the load and the first frame) is part of the work; the frames
    // after it that are timed.
    virtual bool OpenIsTimed() const { return false; }
    virtual int TimedSteps(uint64_t size) const
    {
        (void)size;
        return 1;
    }
    // The bytes the movie's saves take on disk once the work is done; -1 for kinds
    // that save nothing.
    virtual int64_t DiskBytes(const TempDir& dir) const
    {
        (void)dir;
        return -1;
    }
};

void Frame(SwfMovie& movie, ActionAssembler code)
{
    code.End();
    movie.tags.Add(12, code.Bytes());
    movie.tags.ShowFrame();
}

// s = seed; while (s.length < size) s = s + s;  (a four-byte seed and a power of two from
// 4 on: exactly size)
ActionAssembler BuildString(uint64_t size, const char* seed = "ab c")
{
    ActionAssembler a;
    a.Push({Item::String("s"), Item::String(seed)});
    a.SetVariable();
    const ActionAssembler::Label loop = a.NewLabel();
    const ActionAssembler::Label done = a.NewLabel();
    a.Mark(loop);
    a.GetVariableNamed("s");
    a.Push({Item::String("length")});
    a.GetMember();
    a.Push({Item::Double(double(size))});
    a.Action(0x48); // less
    a.Action(0x12); // not
    a.If(done);
    a.Push({Item::String("s")});
    a.GetVariableNamed("s");
    a.GetVariableNamed("s");
    a.Action(0x47); // add
    a.SetVariable();
    a.Jump(loop);
    a.Mark(done);
    return a;
}

// A movie whose first frame runs `first`, whose second runs `second` and stops.
void WriteTwoFrames(const TempDir& dir, ActionAssembler first, ActionAssembler second)
{
    SwfMovie movie;
    movie.frameCount = 2;
    Frame(movie, first);
    second.Action(0x07);
    Frame(movie, second);
    movie.tags.End();
    movie.WriteFile(dir / "movie.swf");
}

// so = SharedObject.getLocal(<name>); so.data.v = s; so.flush(); with the name pushed by
// `name`.
void FlushValue(ActionAssembler& a, const std::function<void(ActionAssembler&)>& name)
{
    a.Push({Item::String("so")});
    name(a);
    a.Push({Item::Int(1), Item::String("SharedObject")});
    a.GetVariable();
    a.Push({Item::String("getLocal")});
    a.CallMethod();
    a.SetVariable();
    a.GetVariableNamed("so");
    a.Push({Item::String("data")});
    a.GetMember();
    a.Push({Item::String("v")});
    a.GetVariableNamed("s");
    a.SetMember();
    a.Push({Item::Int(0)});
    a.GetVariableNamed("so");
    a.Push({Item::String("flush")});
    a.CallMethod();
    a.Pop();
}

// Appends `body` repeated `count` times: i = 0; while (i < count) { body; i++ }.
void Repeat(ActionAssembler& a, uint64_t count, const std::function<void(ActionAssembler&)>& body)
{
    a.Push({Item::String("i"), Item::Int(0)});
    a.SetVariable();
    const ActionAssembler::Label loop = a.NewLabel();
    const ActionAssembler::Label done = a.NewLabel();
    a.Mark(loop);
    a.GetVariableNamed("i");
    a.Push({Item::Double(double(count))});
    a.Action(0x48); // less
    a.Action(0x12); // not
    a.If(done);
    body(a);
    a.Push({Item::String("i")});
    a.GetVariableNamed("i");
    a.Action(0x50); // increment
    a.SetVariable();
    a.Jump(loop);
    a.Mark(done);
}

class Escape : public Kind
{
public:
    const char* Name() const override { return "escape"; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // t = escape(s);
        ActionAssembler e;
        e.Push({Item::String("t")});
        e.GetVariableNamed("s");
        e.Push({Item::Int(1), Item::String("escape")});
        e.CallFunction();
        e.SetVariable();
        WriteTwoFrames(dir, BuildString(size), e);
    }
};

class Unescape : public Kind
{
public:
    const char* Name() const override { return "unescape"; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // t = unescape(s); s holds an escape in every four bytes.
        ActionAssembler u;
        u.Push({Item::String("t")});
        u.GetVariableNamed("s");
        u.Push({Item::Int(1), Item::String("unescape")});
        u.CallFunction();
        u.SetVariable();
        WriteTwoFrames(dir, BuildString(size, "%41b"), u);
    }
};

class Flush : public Kind
{
public:
    const char* Name() const override { return "shared_object_flush"; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // so = SharedObject.getLocal("bench"); so.data.v = s; so.flush();
        ActionAssembler f;
        FlushValue(f, [](ActionAssembler& a) { a.Push({Item::String("bench")}); });
        WriteTwoFrames(dir, BuildString(size), f);
    }
    void Prepare(HeadlessHost& host, const TempDir& dir) override
    {
        m_store = QvxSharedObjectDirectoryStore::Create(dir.Path().c_str());
        // The time of a whole flush is measured, not the quota's refusal.
        m_store->SetQuota(uint64_t(1) << 30);
        host.loaderStates = {m_store};
    }
    void Finish() override
    {
        if (m_store)
            m_store->Release();
        m_store = nullptr;
    }

private:
    QvxSharedObjectDirectoryStore* m_store = nullptr;
};

class LoadVariables : public Kind
{
public:
    const char* Name() const override { return "load_variables"; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // name<i>=value%20<i>& ... up to the size, read by loadVariables into _level0.
        std::string text;
        text.reserve(size + 64);
        for (uint64_t i = 0; text.size() < size; ++i)
            text += "name" + std::to_string(i) + "=value%20" + std::to_string(i) + "&";
        text.resize(size);
        dir.WriteFile("vars.txt", text);
        ActionAssembler load;
        load.Push({Item::String("vars.txt"), Item::String("_level0")});
        load.GetUrl2(0x80 | 0x40);
        WriteTwoFrames(dir, ActionAssembler(), load);
    }
};

class NestedClips : public Kind
{
public:
    const char* Name() const override { return "nested_clips"; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // mc = _root; for (i = 0; i < size; ++i) mc = mc.createEmptyMovieClip("c", 1);
        ActionAssembler a;
        a.Push({Item::String("mc"), Item::String("_root")});
        a.GetVariable();
        a.SetVariable();
        Repeat(a, size, [](ActionAssembler& r) {
            r.Push({Item::String("mc"), Item::Int(1), Item::String("c"), Item::Int(2)});
            r.GetVariableNamed("mc");
            r.Push({Item::String("createEmptyMovieClip")});
            r.CallMethod();
            r.SetVariable();
        });
        WriteTwoFrames(dir, ActionAssembler(), a);
    }
    // The frame that makes them and one more that plays them.
    int TimedSteps(uint64_t) const override { return 2; }
};

class SpriteChain : public Kind
{
public:
    const char* Name() const override { return "sprite_chain"; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // Sprite 1 is empty; sprite i places sprite i - 1; the main timeline places the last.
        SwfMovie movie;
        for (uint16_t id = 1; id <= size; ++id)
        {
            SwfTags nested;
            if (id > 1)
                nested.PlaceNamed(1, uint16_t(id - 1), "c");
            nested.ShowFrame();
            movie.tags.AddSprite(id, 1, nested);
        }
        movie.tags.PlaceNamed(1, uint16_t(size), "c");
        movie.tags.ShowFrame();
        movie.tags.End();
        movie.WriteFile(dir / "movie.swf");
    }
    // The load with the first frame, and two more frames played.
    bool OpenIsTimed() const override { return true; }
    int TimedSteps(uint64_t) const override { return 2; }
};

class Join : public Kind
{
public:
    const char* Name() const override { return "join_time_limited"; }
    float TimeLimit() const override { return kShortTimeLimit; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // t = new Array(size).join();
        ActionAssembler j;
        j.Push({Item::String("t"), Item::Int(0), Item::Double(double(size)), Item::Int(1), Item::String("Array")});
        j.Action(0x40); // new
        j.Push({Item::String("join")});
        j.CallMethod();
        j.SetVariable();
        WriteTwoFrames(dir, ActionAssembler(), j);
    }
};

// setInterval(<the function named `function`>, 0), its id dropped.
void SetZeroInterval(ActionAssembler& a, const char* function)
{
    a.Push({Item::Int(0)});
    a.GetVariableNamed(function);
    a.Push({Item::Int(2), Item::String("setInterval")});
    a.CallFunction();
    a.Pop();
}

// n = n + 1
void CountUp(ActionAssembler& a)
{
    a.Push({Item::String("n")});
    a.GetVariableNamed("n");
    a.Action(0x50); // increment
    a.SetVariable();
}

// Kinds of interval timers, played by a host that advances when the root's wait runs
// out: about ten times a frame.
class TimerKind : public Kind
{
public:
    float TimeLimit() const override { return 1.0f; }
    void Prepare(HeadlessHost& host, const TempDir& dir) override
    {
        (void)dir;
        host.timerSlices = true;
    }
};

class TimerReschedule : public TimerKind
{
public:
    const char* Name() const override { return "timer_reschedule"; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        (void)size;
        // function f() { setInterval(f, 0); n++ } setInterval(f, 0): every pass of the
        // timers finds a new interval due.
        ActionAssembler body;
        SetZeroInterval(body, "f");
        CountUp(body);
        ActionAssembler a;
        a.Push({Item::String("n"), Item::Int(0)});
        a.SetVariable();
        a.DefineFunction("f", {}, body);
        SetZeroInterval(a, "f");
        WriteTwoFrames(dir, ActionAssembler(), a);
    }
    // The frame that sets it and `size` frames after it.
    int TimedSteps(uint64_t size) const override { return 1 + int(size); }
};

class CheapIntervals : public TimerKind
{
public:
    const char* Name() const override { return "cheap_intervals"; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // function g() { n++ } and `size` times setInterval(g, 0), in the first frame; the
        // timed frames run them.
        ActionAssembler body;
        CountUp(body);
        ActionAssembler a;
        a.Push({Item::String("n"), Item::Int(0)});
        a.SetVariable();
        a.DefineFunction("g", {}, body);
        ActionAssembler set;
        Repeat(set, size, [](ActionAssembler& r) { SetZeroInterval(r, "g"); });
        WriteTwoFrames(dir, a, set);
    }
    // The frame that sets them and two that run them.
    int TimedSteps(uint64_t) const override { return 3; }
};

class LoadQueue : public Kind
{
public:
    const char* Name() const override { return "load_queue"; }
    float TimeLimit() const override { return 1.0f; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // A small movie to load.
        SwfMovie clip;
        clip.tags.ShowFrame();
        clip.tags.End();
        clip.WriteFile(dir / "clip.swf");
        // l = new MovieClipLoader(); `size` times l.loadClip("clip.swf", "_level5").
        ActionAssembler a;
        a.Push({Item::String("l"), Item::Int(0), Item::String("MovieClipLoader")});
        a.Action(0x40); // new
        a.SetVariable();
        ActionAssembler load;
        Repeat(load, size, [](ActionAssembler& r) {
            r.Push({Item::String("_level5"), Item::String("clip.swf"), Item::Int(2)});
            r.GetVariableNamed("l");
            r.Push({Item::String("loadClip")});
            r.CallMethod();
            r.Pop();
        });
        WriteTwoFrames(dir, a, load);
    }
    // The frame that queues them and two more.
    int TimedSteps(uint64_t) const override { return 3; }
};

class HtmlImport : public Kind
{
public:
    const char* Name() const override { return "html_import"; }
    float TimeLimit() const override { return 1.0f; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // createTextField("t", 1, 0, 0, 400, 300); t.html = true; t.htmlText = s, with s
        // "ab cd<b>e</b> " doubled to `size` bytes (14 bytes times a power of two).
        ActionAssembler first = BuildString(size, "ab cd<b>e</b> ");
        first.Push({Item::Int(300), Item::Int(400), Item::Int(0), Item::Int(0), Item::Int(1), Item::String("t"),
                    Item::Int(6)});
        first.GetVariableNamed("_root");
        first.Push({Item::String("createTextField")});
        first.CallMethod();
        first.Pop();
        ActionAssembler import;
        import.GetVariableNamed("t");
        import.Push({Item::String("html"), Item::Bool(true)});
        import.SetMember();
        import.GetVariableNamed("t");
        import.Push({Item::String("htmlText")});
        import.GetVariableNamed("s");
        import.SetMember();
        WriteTwoFrames(dir, first, import);
    }
};

class SaveQuota : public Kind
{
public:
    const char* Name() const override { return "save_quota"; }
    float TimeLimit() const override { return 1.0f; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // `size` times: so = SharedObject.getLocal("o" + i); so.data.v = s; so.flush();
        // with s 4 MiB of text that escapes to itself.
        ActionAssembler flush;
        Repeat(flush, size, [](ActionAssembler& r) {
            FlushValue(r, [](ActionAssembler& a) {
                a.Push({Item::String("o")});
                a.GetVariableNamed("i");
                a.Action(0x47); // add
            });
        });
        WriteTwoFrames(dir, BuildString(uint64_t(4) << 20, "abcd"), flush);
    }
    // The store has the player's default quota.
    void Prepare(HeadlessHost& host, const TempDir& dir) override { host.sharedObjectFolder = Saves(dir); }
    int64_t DiskBytes(const TempDir& dir) const override
    {
        int64_t bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Saves(dir)))
            bytes += int64_t(entry.file_size());
        return bytes;
    }

private:
    static std::string Saves(const TempDir& dir)
    {
        const std::string saves = dir / "saves";
        std::filesystem::create_directories(saves);
        return saves;
    }
};

class JoinHoles : public Kind
{
public:
    const char* Name() const override { return "join_holes_ceiling"; }
    float TimeLimit() const override { return kPlayerTimeLimit; }
    void Write(const TempDir& dir, uint64_t size) const override
    {
        // s of `size` bytes in the first frame; t = new Array(1000).join(s) in the second.
        ActionAssembler j;
        j.Push({Item::String("t")});
        j.GetVariableNamed("s");
        j.Push({Item::Int(1), Item::Int(1000), Item::Int(1), Item::String("Array")});
        j.Action(0x40); // new
        j.Push({Item::String("join")});
        j.CallMethod();
        j.SetVariable();
        WriteTwoFrames(dir, BuildString(size), j);
    }
    void Prepare(HeadlessHost& host, const TempDir& dir) override
    {
        (void)dir;
        host.memoryCeiling = size_t(64) << 20;
    }
};

Figure Measure(Kind& kind, uint64_t size)
{
    Figure figure;
    TempDir dir;
    kind.Write(dir, size);
    HeadlessHost host;
    host.scriptTimeLimit = kind.TimeLimit();
    kind.Prepare(host, dir);
    // Memory is counted from before the open when opening is the work, else from
    // before the timed frames.
    int64_t base = g_allocator.Current();
    g_allocator.ResetPeak();
    double seconds = 0;
    if (kind.OpenIsTimed())
        seconds += Seconds([&] { figure.ok = host.Open(dir.Path(), "movie.swf"); });
    else
        figure.ok = host.Open(dir.Path(), "movie.swf");
    if (!figure.ok)
    {
        std::printf("%s: cannot open the movie: %s\n", kind.Name(), host.Error().c_str());
        host.Close();
        kind.Finish();
        return figure;
    }
    if (!kind.OpenIsTimed())
    {
        base = g_allocator.Current();
        g_allocator.ResetPeak();
    }
    for (int i = 0; i < kind.TimedSteps(size); ++i)
        seconds += Seconds([&] { host.Step(); });
    figure.seconds = seconds;
    figure.peakBytes = g_allocator.Peak() - base;
    figure.stopped = host.Log()->Text().find("Script time limit reached") != std::string::npos;
    figure.refused = host.Log()->Text().find("memory ceiling") != std::string::npos;
    host.Close();
    kind.Finish();
    figure.diskBytes = kind.DiskBytes(dir);
    return figure;
}

constexpr int kCapSeconds = 30;
std::string g_self;

// One measurement in a process of its own, cut off after kCapSeconds: a kind whose
// native work no script time limit reaches would otherwise hold the bench for minutes.
// False (with *cut set) when it was cut off or failed.
bool MeasureApart(const char* kind, uint64_t size, Figure* figure, bool* cut)
{
    *cut = false;
    const ProgramResult r = RunProgram("/usr/bin/timeout", {std::to_string(kCapSeconds), g_self, "--measure", kind,
                                                            std::to_string(size)});
    if (r.exitCode == 124)
    {
        *cut = true;
        return false;
    }
    int stopped = 0;
    int refused = 0;
    long long peak = 0;
    long long disk = -1;
    if (r.exitCode != 0 ||
        std::sscanf(r.out.c_str(), "%lf %lld %d %d %lld", &figure->seconds, &peak, &stopped, &refused, &disk) != 5)
    {
        std::printf("%s: the measurement failed: %s%s\n", kind, r.out.c_str(), r.err.c_str());
        return false;
    }
    figure->ok = true;
    figure->peakBytes = peak;
    figure->stopped = stopped != 0;
    figure->refused = refused != 0;
    figure->diskBytes = disk;
    return true;
}

void Print(const std::string& name, const char* what, const Figure& figure)
{
    std::printf("%s_%s_time: %.3f s\n", name.c_str(), what, figure.seconds);
    std::printf("%s_%s_peak_memory: %.1f MiB\n", name.c_str(), what, double(figure.peakBytes) / (1 << 20));
    if (figure.stopped)
        std::printf("%s_%s_stopped_by_time_limit: 1 yes\n", name.c_str(), what);
    if (figure.refused)
        std::printf("%s_%s_refused_by_memory_ceiling: 1 yes\n", name.c_str(), what);
    if (figure.diskBytes >= 0)
        std::printf("%s_%s_saved_on_disk: %.1f MiB\n", name.c_str(), what, double(figure.diskBytes) / (1 << 20));
}

bool Run(const Kind& kind, uint64_t size, const char* sizeText)
{
    const std::string name = std::string(kind.Name()) + "_" + sizeText;
    Figure half;
    Figure full;
    bool cut = false;
    if (!MeasureApart(kind.Name(), size / 2, &half, &cut))
    {
        if (!cut)
            return false;
        std::printf("%s_half_time_at_least: %d s\n", name.c_str(), kCapSeconds);
        std::fflush(stdout);
        return true;
    }
    Print(name, "half", half);
    if (!MeasureApart(kind.Name(), size, &full, &cut))
    {
        if (!cut)
            return false;
        std::printf("%s_full_time_at_least: %d s\n", name.c_str(), kCapSeconds);
        std::printf("%s_growth_at_least: %.2f x\n", name.c_str(), half.seconds > 0 ? kCapSeconds / half.seconds : 0.0);
        std::fflush(stdout);
        return true;
    }
    Print(name, "full", full);
    std::printf("%s_growth: %.2f x\n", name.c_str(), half.seconds > 0 ? full.seconds / half.seconds : 0.0);
    std::fflush(stdout);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    Escape escape;
    Unescape unescape;
    Flush flush;
    LoadVariables variables;
    NestedClips nested;
    SpriteChain chain;
    Join join;
    TimerReschedule reschedule;
    CheapIntervals intervals;
    LoadQueue loads;
    HtmlImport html;
    SaveQuota saves;
    JoinHoles holes;
    Kind* const kinds[] = {&escape, &unescape, &flush,      &variables, &nested, &chain, &join,
                           &reschedule, &intervals, &loads, &html, &saves, &holes};

    // The measuring process: one kind at one size, its figures on one line.
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0)
    {
        if (!StartSdkSystem(&g_allocator) || !VMemory::GlobalHeap)
            return 1;
        int status = 1;
        for (Kind* kind : kinds)
            if (std::strcmp(kind->Name(), argv[2]) == 0)
            {
                const Figure figure = Measure(*kind, std::strtoull(argv[3], nullptr, 10));
                if (figure.ok)
                {
                    std::printf("%.6f %lld %d %d %lld\n", figure.seconds, static_cast<long long>(figure.peakBytes),
                                figure.stopped ? 1 : 0, figure.refused ? 1 : 0,
                                static_cast<long long>(figure.diskBytes));
                    status = 0;
                }
            }
        VKernel::Shutdown();
        return status;
    }

    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // A second argument (or the first, without --quick) names the one kind to run.
    const char* only = argc > 1 && !quick ? argv[1] : argc > 2 ? argv[2] : nullptr;
    g_self = std::filesystem::absolute(argv[0]).string();
    struct Case
    {
        const Kind* kind;
        uint64_t full;
        uint64_t quick;
        const char* fullText;
        const char* quickText;
    } cases[] = {
        {&escape, uint64_t(4) << 20, uint64_t(512) << 10, "4MiB", "512KiB"},
        {&unescape, uint64_t(4) << 20, uint64_t(512) << 10, "4MiB", "512KiB"},
        {&flush, uint64_t(16) << 20, uint64_t(512) << 10, "16MiB", "512KiB"},
        {&variables, 4000000, 500000, "4MB", "500KB"},
        {&nested, 8000, 1000, "8000", "1000"},
        {&chain, 4000, 500, "4000", "500"},
        {&join, 100000000, 10000000, "1e8", "1e7"},
        {&reschedule, 4, 2, "4frames", "2frames"},
        {&intervals, 100000, 10000, "100k", "10k"},
        {&loads, 100000, 10000, "100k", "10k"},
        {&html, 14 << 16, 14 << 13, "918KB", "115KB"},
        {&saves, 200, 20, "200x4MiB", "20x4MiB"},
        {&holes, uint64_t(4) << 20, uint64_t(512) << 10, "4MiB", "512KiB"},
    };
    int status = 0;
    for (const Case& c : cases)
    {
        if (only && std::strcmp(only, c.kind->Name()) != 0)
            continue;
        if (!Run(*c.kind, quick ? c.quick : c.full, quick ? c.quickText : c.fullText))
            status = 1;
    }
    return status;
}
