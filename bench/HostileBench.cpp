// What hostile movies cost the player, each kind at half and at full size in the headless
// host: escape() and unescape() of a long string, SharedObject.flush() of a long value,
// loadVariables of a long file, clips nested by script, a chain of sprites each placing
// the one before (no script at all), and join() of a huge array under a short script time
// limit. For each kind it prints the time and the peak memory the kernel's heaps took at
// both sizes and the growth of the time from half to full size ("growth: 2.0 x" is
// linear; 4 x is quadratic). Only the work of the kind is timed: the string a script
// needs is built in an earlier frame.
//
// The full sizes are those that took seconds to minutes before linear string building
// and nesting: escape and unescape 4 MiB, flush 16 MiB, loadVariables 4 MB, 8,000 nested
// clips, a 4,000-sprite chain, join of 1e8 elements stopped after 0.2 s. "--quick" runs
// smaller sizes (escape, unescape and flush 512 KiB, 500 KB, 1,000 clips, 500 sprites,
// 1e7). Each measurement runs in a process of its own that is cut off after 30 s, so that
// one run stays within a few minutes even where no time limit reaches the work: a cut
// measurement prints the time it took at least ("_at_least") and the growth it shows at
// least. An argument after "--quick" (or alone) names the one kind to run.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

struct Figure
{
    bool ok = false;
    double seconds = 0;
    int64_t peakBytes = 0;
    bool stopped = false; // the script time limit stopped a script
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
    virtual int TimedSteps() const { return 1; }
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
        f.Push({Item::String("so"), Item::String("bench"), Item::Int(1), Item::String("SharedObject")});
        f.GetVariable();
        f.Push({Item::String("getLocal")});
        f.CallMethod();
        f.SetVariable();
        f.GetVariableNamed("so");
        f.Push({Item::String("data")});
        f.GetMember();
        f.Push({Item::String("v")});
        f.GetVariableNamed("s");
        f.SetMember();
        f.Push({Item::Int(0)});
        f.GetVariableNamed("so");
        f.Push({Item::String("flush")});
        f.CallMethod();
        f.Pop();
        WriteTwoFrames(dir, BuildString(size), f);
    }
    void Prepare(HeadlessHost& host, const TempDir& dir) override
    {
        m_store = QvxSharedObjectDirectoryStore::Create(dir.Path().c_str());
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
        a.Push({Item::String("i"), Item::Int(0)});
        a.SetVariable();
        const ActionAssembler::Label loop = a.NewLabel();
        const ActionAssembler::Label done = a.NewLabel();
        a.Mark(loop);
        a.GetVariableNamed("i");
        a.Push({Item::Int(int32_t(size))});
        a.Action(0x48);
        a.Action(0x12);
        a.If(done);
        a.Push({Item::String("mc"), Item::Int(1), Item::String("c"), Item::Int(2)});
        a.GetVariableNamed("mc");
        a.Push({Item::String("createEmptyMovieClip")});
        a.CallMethod();
        a.SetVariable();
        a.Push({Item::String("i")});
        a.GetVariableNamed("i");
        a.Action(0x50); // increment
        a.SetVariable();
        a.Jump(loop);
        a.Mark(done);
        WriteTwoFrames(dir, ActionAssembler(), a);
    }
    // The frame that makes them and one more that plays them.
    int TimedSteps() const override { return 2; }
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
    int TimedSteps() const override { return 2; }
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
    for (int i = 0; i < kind.TimedSteps(); ++i)
        seconds += Seconds([&] { host.Step(); });
    figure.seconds = seconds;
    figure.peakBytes = g_allocator.Peak() - base;
    figure.stopped = host.Log()->Text().find("Script time limit reached") != std::string::npos;
    host.Close();
    kind.Finish();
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
    long long peak = 0;
    if (r.exitCode != 0 || std::sscanf(r.out.c_str(), "%lf %lld %d", &figure->seconds, &peak, &stopped) != 3)
    {
        std::printf("%s: the measurement failed: %s%s\n", kind, r.out.c_str(), r.err.c_str());
        return false;
    }
    figure->ok = true;
    figure->peakBytes = peak;
    figure->stopped = stopped != 0;
    return true;
}

void Print(const std::string& name, const char* what, const Figure& figure)
{
    std::printf("%s_%s_time: %.3f s\n", name.c_str(), what, figure.seconds);
    std::printf("%s_%s_peak_memory: %.1f MiB\n", name.c_str(), what, double(figure.peakBytes) / (1 << 20));
    if (figure.stopped)
        std::printf("%s_%s_stopped_by_time_limit: 1 yes\n", name.c_str(), what);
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
    Kind* const kinds[] = {&escape, &unescape, &flush, &variables, &nested, &chain, &join};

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
                    std::printf("%.6f %lld %d\n", figure.seconds, static_cast<long long>(figure.peakBytes),
                                figure.stopped ? 1 : 0);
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
