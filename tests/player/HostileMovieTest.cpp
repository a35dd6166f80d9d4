// Movies made to freeze or exhaust their host, played in the headless host with short
// limits: each ends with the log line its kind calls for and the outcome the player
// promises (the movie plays on, scripts stopped or not), and leaves nothing behind in
// the instance heap. Deep nesting is checked by how memory grows with depth, never by
// wall time.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "player/input/QvxInputEvent.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxRendererState.h"
#include "tests/support/headless/HeadlessHostFixture.h"
#include "tests/support/recording/RecordingRenderer.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfButtonWriter.h"
#include "tests/support/swf/SwfShapeWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;

constexpr uint8_t kAdd2 = 0x47;
constexpr uint8_t kLess2 = 0x48;
constexpr uint8_t kNot = 0x12;
constexpr uint8_t kIncrement = 0x50;
constexpr uint8_t kGetProperty = 0x22;
constexpr uint8_t kStringLength = 0x14;
constexpr uint8_t kNew = 0x40;

constexpr uint8_t kModulo = 0x3F;
constexpr uint8_t kEquals2 = 0x49;
constexpr uint8_t kStop = 0x07;

const char kTimeLimitLine[] = "error: Error: Script time limit reached; scripts stopped.";
const char kHaltLine[] =
    "error: Error: The script time limit stopped scripts in 3 of the last 5 frames; the movie's scripts stay stopped.";

// for (var = 0; var < count; var++) { body }
void Loop(ActionAssembler& a, int count, const std::function<void()>& body, const std::string& var = "i")
{
    a.Push({Item::String(var), Item::Int(0)});
    a.SetVariable();
    const ActionAssembler::Label top = a.NewLabel();
    const ActionAssembler::Label done = a.NewLabel();
    a.Mark(top);
    a.Push({Item::String(var)});
    a.GetVariable();
    a.Push({Item::Int(count)});
    a.Action(kLess2);
    a.Action(kNot);
    a.If(done);
    body();
    a.Push({Item::String(var), Item::String(var)});
    a.GetVariable();
    a.Action(kIncrement);
    a.SetVariable();
    a.Jump(top);
    a.Mark(done);
}

void Forever(ActionAssembler& a)
{
    const ActionAssembler::Label top = a.NewLabel();
    a.Mark(top);
    a.Jump(top);
}

void TraceText(ActionAssembler& a, const std::string& text)
{
    a.Push({Item::String(text)});
    a.Trace();
}

// trace(prefix + name)
void TraceNamed(ActionAssembler& a, const std::string& prefix, const std::string& name)
{
    a.Push({Item::String(prefix), Item::String(name)});
    a.GetVariable();
    a.Action(kAdd2);
    a.Trace();
}

// name = name + 1
void Count(ActionAssembler& a, const std::string& name)
{
    a.Push({Item::String(name), Item::String(name)});
    a.GetVariable();
    a.Push({Item::Int(1)});
    a.Action(kAdd2);
    a.SetVariable();
}

// n = 0; _root.onEnterFrame = function () { body }
void CountingEnterFrame(ActionAssembler& a, const ActionAssembler& body)
{
    a.Push({Item::String("n"), Item::Int(0)});
    a.SetVariable();
    a.Push({Item::String("_root")});
    a.GetVariable();
    a.Push({Item::String("onEnterFrame")});
    a.DefineFunction("", {}, body);
    a.SetMember();
}

// A movie of `frames` frames whose first frame runs `code` once, after `before`
// (definitions and placements).
SwfMovie ScriptMovie(const ActionAssembler& code, uint16_t frames = 2, const SwfTags& before = SwfTags())
{
    ActionAssembler a = code;
    a.End();
    SwfMovie movie;
    movie.frameCount = frames;
    movie.tags.AddRaw(before.Data());
    movie.tags.Add(12, a.Bytes());
    for (uint16_t f = 0; f < frames; ++f)
        movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

// _root.onEnterFrame = function () { n++; trace("tick " + n); for (;;) {} }, beside a
// red square.
SwfMovie RunawayHandler()
{
    ActionAssembler body;
    Count(body, "n");
    TraceNamed(body, "tick ", "n");
    Forever(body);
    ActionAssembler a;
    CountingEnterFrame(a, body);
    // The host's function, refused once scripts are stopped for good.
    ActionAssembler ping;
    TraceText(ping, "ping");
    a.DefineFunction("ping", {}, ping);
    SwfTags square;
    square.Add(2, RedSquareShape(1));
    square.PlaceNamed(1, 1, "square");
    return ScriptMovie(a, 10, square);
}

// setInterval(function () { trace("timer"); for (;;) {} }, 10)
SwfMovie RunawayTimer()
{
    ActionAssembler body;
    TraceText(body, "timer");
    Forever(body);
    ActionAssembler a;
    a.Push({Item::Int(10)});
    a.DefineFunction("", {}, body);
    a.Push({Item::Int(2), Item::String("setInterval")});
    a.CallFunction();
    a.Pop();
    return ScriptMovie(a);
}

// setInterval(function_variable, 0, extra): pushes the extra argument (already on the
// stack below nothing) through `pushExtra`.
void SetIntervalOf(ActionAssembler& a, const std::string& function, const std::function<void()>& pushExtra)
{
    uint32_t count = 2;
    if (pushExtra)
    {
        pushExtra();
        ++count;
    }
    a.Push({Item::Int(0), Item::String(function)});
    a.GetVariable();
    a.Push({Item::Int(int32_t(count)), Item::String("setInterval")});
    a.CallFunction();
    a.Pop();
}

// f = function (k) { trace("timer " + k); for (;;) {} }; setInterval(f, 0, k) for k = 1 to 10.
SwfMovie TenRunawayTimers()
{
    ActionAssembler body;
    TraceNamed(body, "timer ", "k");
    Forever(body);
    ActionAssembler a;
    a.Push({Item::String("f")});
    a.DefineFunction("", {"k"}, body);
    a.SetVariable();
    for (int k = 1; k <= 10; ++k)
        SetIntervalOf(a, "f", [&a, k]() { a.Push({Item::Int(k)}); });
    return ScriptMovie(a, 10);
}

// function f() { setInterval(f, 0); n++ } setInterval(f, 0): each call sets one more.
SwfMovie SelfSettingInterval()
{
    ActionAssembler body;
    SetIntervalOf(body, "f", nullptr);
    Count(body, "n");
    ActionAssembler a;
    a.Push({Item::String("n"), Item::Int(0)});
    a.SetVariable();
    a.DefineFunction("f", {}, body);
    SetIntervalOf(a, "f", nullptr);
    return ScriptMovie(a, 10);
}

// f = function (k) { n++; if (k == 0) trace("timer 0 at " + n); for (j = 0; j < work; j++) {} }
// for (i = 0; i < timers; i++) setInterval(f, 0, i): each call far inside the time limit,
// together far past it (the loop is left out when `work` is 0).
SwfMovie ManyCheapTimers(int timers = 2000, int work = 2000)
{
    ActionAssembler body;
    Count(body, "n");
    const ActionAssembler::Label quiet = body.NewLabel();
    body.Push({Item::String("k")});
    body.GetVariable();
    body.Push({Item::Int(0)});
    body.Action(kEquals2);
    body.Action(kNot);
    body.If(quiet);
    TraceNamed(body, "timer 0 at ", "n");
    body.Mark(quiet);
    if (work > 0)
        Loop(body, work, [] {}, "j");
    ActionAssembler a;
    a.Push({Item::String("n"), Item::Int(0)});
    a.SetVariable();
    a.Push({Item::String("f")});
    a.DefineFunction("", {"k"}, body);
    a.SetVariable();
    Loop(a, timers, [&a]() {
        SetIntervalOf(a, "f", [&a]() {
            a.Push({Item::String("i")});
            a.GetVariable();
        });
    });
    return ScriptMovie(a, 10);
}

// _root.onEnterFrame = function () { n++; trace("tick " + n); if (n % 2) for (;;) {} }
SwfMovie RunawayEveryOtherFrame()
{
    ActionAssembler body;
    Count(body, "n");
    TraceNamed(body, "tick ", "n");
    const ActionAssembler::Label even = body.NewLabel();
    body.Push({Item::String("n")});
    body.GetVariable();
    body.Push({Item::Int(2)});
    body.Action(kModulo);
    body.Action(kNot);
    body.If(even);
    Forever(body);
    body.Mark(even);
    ActionAssembler a;
    CountingEnterFrame(a, body);
    return ScriptMovie(a, 10);
}

// Frame 1 runs `setup`, frame 2 `flood`, frame 3 `after` and stops: the flood runs under
// the limits the host sets once the movie is open.
SwfMovie StagedMovie(const ActionAssembler& setup, const ActionAssembler& flood, const ActionAssembler& after)
{
    SwfMovie movie;
    movie.frameCount = 3;
    for (const ActionAssembler* code : {&setup, &flood, &after})
    {
        ActionAssembler a = *code;
        if (code == &after)
            a.Action(kStop);
        a.End();
        movie.tags.Add(12, a.Bytes());
        movie.tags.ShowFrame();
    }
    movie.tags.End();
    return movie;
}

// The handler `name` = function () { counter++; if (counter == count) trace(text) }.
void CountingHandler(ActionAssembler& a, const std::string& name, const std::string& counter, int count,
                     const std::string& text)
{
    ActionAssembler body;
    Count(body, counter);
    const ActionAssembler::Label short_ = body.NewLabel();
    body.Push({Item::String(counter)});
    body.GetVariable();
    body.Push({Item::Int(count)});
    body.Action(kEquals2);
    body.Action(kNot);
    body.If(short_);
    TraceText(body, text);
    body.Mark(short_);
    a.Push({Item::String(counter), Item::Int(0)});
    a.SetVariable();
    a.Push({Item::String(name)});
    a.DefineFunction("", {}, body);
    a.SetVariable();
}

// name = new className()
void NewInto(ActionAssembler& a, const std::string& name, const std::string& className)
{
    a.Push({Item::String(name), Item::Int(0), Item::String(className)});
    a.Action(kNew);
    a.SetVariable();
}

// object.member = variable
void SetMemberTo(ActionAssembler& a, const std::string& object, const std::string& member, const std::string& variable)
{
    a.Push({Item::String(object)});
    a.GetVariable();
    a.Push({Item::String(member), Item::String(variable)});
    a.GetVariable();
    a.SetMember();
}

// object.method(args), the result left on the stack: `pushArgs` pushes the `count`
// arguments, the last first.
void CallOn(ActionAssembler& a, const std::string& object, const std::string& method, int count,
            const std::function<void()>& pushArgs)
{
    pushArgs();
    a.Push({Item::Int(count), Item::String(object)});
    a.GetVariable();
    a.Push({Item::String(method)});
    a.CallMethod();
}

// for (i = 0; i < 2000; i++) { v = new LoadVars(); v.onLoad = loaded; v.load("vars.txt") }
SwfMovie LoadVarsFlood()
{
    ActionAssembler setup;
    CountingHandler(setup, "loaded", "done", 100, "loaded 100");
    ActionAssembler flood;
    Loop(flood, 2000, [&flood]() {
        NewInto(flood, "v", "LoadVars");
        SetMemberTo(flood, "v", "onLoad", "loaded");
        CallOn(flood, "v", "load", 1, [&flood]() { flood.Push({Item::String("vars.txt")}); });
        flood.Pop();
    });
    return StagedMovie(setup, flood, ActionAssembler());
}

// mcl = new MovieClipLoader(); mcl.onLoadInit = inited; holder = createEmptyMovieClip("h", 1);
// then for (i = 0; i < 2000; i++) mcl.loadClip("child.swf", holder)
SwfMovie LoadClipFlood()
{
    ActionAssembler setup;
    CountingHandler(setup, "inited", "inits", 50, "50 loaded");
    NewInto(setup, "mcl", "MovieClipLoader");
    SetMemberTo(setup, "mcl", "onLoadInit", "inited");
    setup.Push({Item::String("holder")});
    CallOn(setup, "this", "createEmptyMovieClip", 2, [&setup]() { setup.Push({Item::Int(1), Item::String("h")}); });
    setup.SetVariable();
    ActionAssembler flood;
    Loop(flood, 2000, [&flood]() {
        CallOn(flood, "mcl", "loadClip", 2, [&flood]() {
            flood.Push({Item::String("holder")});
            flood.GetVariable();
            flood.Push({Item::String("child.swf")});
        });
        flood.Pop();
    });
    return StagedMovie(setup, flood, ActionAssembler());
}

// Key._listeners = new Array(100000); then 5,000 Key.addListener(new Object()), each
// scanning the hundred thousand entries for the new one: fewer actions than one check
// of the script time needs, and seconds of work.
SwfMovie ListenerScanFlood()
{
    ActionAssembler setup;
    setup.Push({Item::String("Key")});
    setup.GetVariable();
    setup.Push({Item::String("_listeners"), Item::Int(100000), Item::Int(1), Item::String("Array")});
    setup.Action(kNew);
    setup.SetMember();
    ActionAssembler flood;
    Loop(flood, 5000, [&flood]() {
        CallOn(flood, "Key", "addListener", 1, [&flood]() {
            flood.Push({Item::Int(0), Item::String("Object")});
            flood.Action(kNew);
        });
        flood.Pop();
    });
    ActionAssembler after;
    TraceText(after, "frame 3");
    return StagedMovie(setup, flood, after);
}

using Code = std::function<void(ActionAssembler&)>;

// Frame 1 runs `setup`; frame 2 runs `fill` (the memory ceiling is set between them);
// frame 3 traces "frame 3" and stops.
SwfMovie FilledInFrameTwo(const Code& setup, const Code& fill)
{
    ActionAssembler first;
    first.Push({Item::String("n"), Item::Int(0)});
    first.SetVariable();
    if (setup)
        setup(first);
    first.End();
    ActionAssembler second;
    fill(second);
    second.End();
    ActionAssembler third;
    TraceText(third, "frame 3");
    third.Action(0x07); // stop
    third.End();
    SwfMovie movie;
    movie.frameCount = 3;
    movie.tags.Add(12, first.Bytes());
    movie.tags.ShowFrame();
    movie.tags.Add(12, second.Bytes());
    movie.tags.ShowFrame();
    movie.tags.Add(12, third.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

// Frame 1 defines fill(), which pushes onto a local array for ever; frame 2 calls it.
SwfMovie ArrayPastTheCeiling()
{
    ActionAssembler fill;
    fill.Push({Item::String("a"), Item::Int(0), Item::String("Array")});
    fill.Action(kNew);
    fill.DefineLocal();
    const ActionAssembler::Label top = fill.NewLabel();
    fill.Mark(top);
    fill.Push({Item::String("a"), Item::Int(1), Item::Int(1), Item::String("a")});
    fill.GetVariable();
    fill.Push({Item::String("push")});
    fill.CallMethod();
    fill.Pop();
    fill.Pop();
    fill.Jump(top);
    return FilledInFrameTwo([&fill](ActionAssembler& a) { a.DefineFunction("fill", {}, fill); },
                            [](ActionAssembler& a) {
                                TraceText(a, "filling");
                                a.Push({Item::Int(0), Item::String("fill")});
                                a.CallFunction();
                                a.Pop();
                                TraceText(a, "not reached");
                            });
}

// _root.onEnterFrame = function () { for (i = 0; i < 5000; i++) getProperty("", 99); }
SwfMovie ErrorFlood()
{
    ActionAssembler body;
    Loop(body, 5000, [&body]() {
        body.Push({Item::String(""), Item::Int(99)});
        body.Action(kGetProperty);
        body.Pop();
    });
    ActionAssembler a;
    a.Push({Item::String("_root")});
    a.GetVariable();
    a.Push({Item::String("onEnterFrame")});
    a.DefineFunction("", {}, body);
    a.SetMember();
    return ScriptMovie(a);
}

// flood() logs 600 script errors; _root.onEnterFrame = function () { fscommand("again", ""); flood(); }
SwfMovie FloodThenHostCall()
{
    ActionAssembler flood;
    Loop(flood, 600, [&flood]() {
        flood.Push({Item::String(""), Item::Int(99)});
        flood.Action(kGetProperty);
        flood.Pop();
    });
    ActionAssembler body;
    body.GetUrl("FSCommand:again", "");
    body.Push({Item::Int(0), Item::String("flood")});
    body.CallFunction();
    body.Pop();
    ActionAssembler a;
    a.DefineFunction("flood", {}, flood);
    a.Push({Item::String("_root")});
    a.GetVariable();
    a.Push({Item::String("onEnterFrame")});
    a.DefineFunction("", {}, body);
    a.SetMember();
    return ScriptMovie(a);
}

// function noop() {}
// _root.onEnterFrame = function () { for (i = 0; i < 300000; i++) fscommand("again", ""); trace("done"); }
SwfMovie CallingOutInALoop()
{
    ActionAssembler body;
    Loop(body, 300000, [&body]() { body.GetUrl("FSCommand:again", ""); });
    TraceText(body, "done");
    ActionAssembler a;
    a.DefineFunction("noop", {}, ActionAssembler());
    a.Push({Item::String("_root")});
    a.GetVariable();
    a.Push({Item::String("onEnterFrame")});
    a.DefineFunction("", {}, body);
    a.SetMember();
    return ScriptMovie(a);
}

// A host whose fscommand handler calls back into the movie, inside its frame.
class InvokingFsCommand : public QvxFSCommandHandler
{
public:
    explicit InvokingFsCommand(const char* function) : m_function(function) {}
    void Callback(QvxMovieRoot* root, const char*, const char*) override { root->Invoke(m_function, nullptr, ""); }

private:
    const char* m_function;
};

// m = this; for (i = 0; i < depth; i++) m = m.createEmptyMovieClip("c", 1);
// trace(length(m._target)); with `removed`, the third frame runs c.removeMovieClip().
SwfMovie NestedByScript(int depth, bool removed = false)
{
    ActionAssembler a;
    a.Push({Item::String("m"), Item::String("this")});
    a.GetVariable();
    a.SetVariable();
    Loop(a, depth, [&a]() {
        a.Push({Item::String("m"), Item::Int(1), Item::String("c"), Item::Int(2), Item::String("m")});
        a.GetVariable();
        a.Push({Item::String("createEmptyMovieClip")});
        a.CallMethod();
        a.SetVariable();
    });
    a.Push({Item::String("m")});
    a.GetVariable();
    a.Push({Item::String("_target")});
    a.GetMember();
    a.Action(kStringLength);
    a.Trace();
    a.End();
    ActionAssembler remove;
    if (removed)
    {
        remove.Push({Item::Int(0), Item::String("c")});
        remove.GetVariable();
        remove.Push({Item::String("removeMovieClip")});
        remove.CallMethod();
        remove.Pop();
    }
    remove.End();
    SwfMovie movie;
    movie.frameCount = 3;
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    movie.tags.Add(12, remove.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

// Sprite k places sprite k - 1 as "c"; the root places the last one. No script. With
// `removed`, the root's third frame removes it again.
SwfMovie SpriteChain(int length, bool removed = false)
{
    SwfMovie movie;
    movie.frameCount = 3;
    for (int id = 1; id <= length; ++id)
    {
        SwfTags nested;
        if (id > 1)
            nested.PlaceNamed(1, uint16_t(id - 1), "c");
        nested.ShowFrame();
        movie.tags.AddSprite(uint16_t(id), 1, nested);
    }
    movie.tags.PlaceNamed(1, uint16_t(length), "c");
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    if (removed)
    {
        SwfWriter remove;
        remove.U16(1);
        movie.tags.Add(28, remove.Take());
    }
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// What a played movie left: every trace and error line of the first frame and the steps,
// the errors of each step, the last display list and the movie root's state at the end.
struct Played
{
    Lines traces;
    Lines errors;
    std::vector<Lines> stepErrors;
    // Characters on the display list after the first frame and each step.
    std::vector<size_t> characters;
    // Triangle lists drawn by the last drawing.
    size_t lastDraws = 0;
    uint32_t lastFrame = 0;
    bool halted = false;
    bool invoked = false;
    uint32_t timers = 0;
};

class HostileMovieTest : public HeadlessHostFixture
{
protected:
    // Opens the movie with the host's limits (`limits` sets more of them), then plays
    // `steps` frames, each with mouse and key input before it and a drawing after it. The
    // host wakes every tenth of a frame while the movie has interval timers, as one does
    // that sleeps for the wait the movie answers.
    Played Play(const SwfMovie& movie, float timeLimit, size_t ceilingAboveFootprint, int steps,
                const std::function<void(QvxMovieRoot*)>& limits = nullptr)
    {
        Played played;
        EXPECT_TRUE(movie.WriteFile(dir / "hostile.swf"));
        host.timerSlices = true;
        host.scriptTimeLimit = timeLimit;
        if (!host.Open(dir.Path(), "hostile.swf"))
        {
            ADD_FAILURE() << host.Error();
            return played;
        }
        QvxMovieRoot* root = host.Root();
        if (ceilingAboveFootprint)
            root->SetMemoryCeiling(root->GetHeap()->GetFootprint() + ceilingAboveFootprint);
        if (limits)
            limits(root);
        QvxRendererState* rendererState = new QvxRendererState(0, 0, 0);
        rendererState->SetRenderer(host.Renderer());
        root->PutState(kQvxStateRenderer, rendererState);
        rendererState->Release();
        auto take = [&played](const HeadlessStep& step) {
            played.traces.insert(played.traces.end(), step.traces.begin(), step.traces.end());
            played.errors.insert(played.errors.end(), step.errors.begin(), step.errors.end());
            played.stepErrors.push_back(step.errors);
            played.characters.push_back(CountOf(step.displayList, "\n"));
        };
        take(host.FirstStep());
        for (int i = 0; i < steps; ++i)
        {
            const float x = 10.0f + float(i);
            root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, x, 10.0f));
            root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, x, 10.0f));
            root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseUp, x, 10.0f));
            root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 65, 'a', 'a'));
            root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyUp, 65, 'a', 'a'));
            take(host.Step());
            host.Renderer()->ClearCalls();
            root->Display();
            played.lastDraws = host.Renderer()->CountCalls("DrawIndexedTriangleList");
            root->HitTest(x, 10.0f, 2);
        }
        played.lastFrame = root->GetCurrentFrame();
        played.halted = root->AreScriptsHalted();
        played.timers = root->GetIntervalTimerCount();
        played.invoked = root->Invoke("ping", nullptr, "");
        root->PutState(kQvxStateRenderer, nullptr);
        return played;
    }

    // The instance heap's used bytes once the movie's first frame ran.
    size_t HeapAfterFirstFrame(const SwfMovie& movie)
    {
        EXPECT_TRUE(movie.WriteFile(dir / "measured.swf"));
        if (!host.Open(dir.Path(), "measured.swf"))
        {
            ADD_FAILURE() << host.Error();
            return 0;
        }
        const size_t used = host.Root()->GetHeap()->GetUsedSpace();
        EXPECT_EQ(host.Close(), "");
        return used;
    }
};

struct HostileCase
{
    const char* name;
    std::function<SwfMovie()> movie;
    float timeLimit;          // seconds; 0 keeps the default
    size_t ceiling;           // bytes above the footprint after the first frame; 0 keeps the default
    int steps;
    Lines expectedErrors;     // every error line of the run, in order
    bool errorsInOutcome;     // the outcome checks the error lines instead
    std::function<void(const Played&)> outcome;
    // Files the movie reads, written beside it; host limits set once it is open.
    std::function<void(TempDir&)> files = nullptr;
    std::function<void(QvxMovieRoot*)> limits = nullptr;
};
} // namespace

TEST_F(HostileMovieTest, EachHostileKindEndsWithItsLogLineAndItsOutcome)
{
    const std::vector<HostileCase> cases = {
        {"an endless onEnterFrame stops the movie's scripts after three frames, not each frame for ever",
         RunawayHandler, 0.05f, 0, 6, Lines{kTimeLimitLine, kTimeLimitLine, kTimeLimitLine, kHaltLine}, false,
         [](const Played& p) {
             EXPECT_EQ(p.traces, (Lines{"tick 1", "tick 2", "tick 3"}));
             EXPECT_TRUE(p.halted);
             EXPECT_FALSE(p.invoked) << "a host call ran a stopped movie's script";
             ASSERT_EQ(p.stepErrors.size(), 7u);
             EXPECT_EQ(p.stepErrors[3].back(), kHaltLine) << "the stop for good is said in the third frame";
             EXPECT_EQ(p.lastFrame, 6u) << "the timeline stopped playing with the scripts";
             EXPECT_GT(p.lastDraws, 0u) << "a movie whose scripts stay stopped is no longer drawn";
         }},
        {"an endless interval timer stops the movie's scripts after three frames", RunawayTimer, 0.05f, 0, 5,
         Lines{kTimeLimitLine, kTimeLimitLine, kTimeLimitLine, kHaltLine}, false,
         [](const Played& p) {
             // The timer is due at every tenth of a frame, but once it spent the frame's
             // budget nothing runs until the next frame.
             EXPECT_EQ(p.traces, (Lines{"timer", "timer", "timer"}));
             EXPECT_TRUE(p.halted);
         }},
        {"ten endless intervals spend one budget a frame, each in turn", TenRunawayTimers, 0.05f, 0, 5,
         Lines{kTimeLimitLine, kTimeLimitLine, kTimeLimitLine, kHaltLine}, false,
         [](const Played& p) {
             EXPECT_EQ(p.traces, (Lines{"timer 1", "timer 2", "timer 3"}))
                 << "each frame's budget goes to the next timer not reached, not to every timer";
             EXPECT_TRUE(p.halted);
         }},
        {"an interval that sets another at each call ends each timer pass", SelfSettingInterval, 0.05f, 0, 6,
         Lines{kTimeLimitLine, kTimeLimitLine, kTimeLimitLine, kHaltLine}, false,
         [](const Played& p) {
             EXPECT_TRUE(p.halted);
             EXPECT_EQ(p.timers, 0u) << "the timers of a movie stopped for good stay";
         }},
        {"two thousand cheap intervals share the budget and take turns", [] { return ManyCheapTimers(); }, 0.1f, 0, 5,
         Lines{kTimeLimitLine, kTimeLimitLine, kTimeLimitLine, kHaltLine}, false,
         [](const Played& p) {
             // Timer 0 runs again only after the 1,999 others ran once: the timers a spent
             // budget held back run first in the next pass.
             ASSERT_FALSE(p.traces.empty());
             for (size_t i = 0; i < p.traces.size(); ++i)
                 EXPECT_EQ(p.traces[i], "timer 0 at " + std::to_string(1 + 2000 * i));
             EXPECT_TRUE(p.halted);
         }},
        {"a script that runs away every other frame is stopped for good after three of five",
         RunawayEveryOtherFrame, 0.05f, 0, 7, Lines{kTimeLimitLine, kTimeLimitLine, kTimeLimitLine, kHaltLine}, false,
         [](const Played& p) {
             EXPECT_EQ(p.traces, (Lines{"tick 1", "tick 2", "tick 3", "tick 4", "tick 5"}));
             ASSERT_EQ(p.stepErrors.size(), 8u);
             EXPECT_EQ(p.stepErrors[5].back(), kHaltLine) << "said in the fifth frame, the third stopped one";
             EXPECT_TRUE(p.halted);
         }},
        {"two thousand LoadVars loads: a hundred wait, the rest are refused in one line, ten load per advance",
         LoadVarsFlood, 0.0f, 0, 12,
         Lines{"error: Error: The load queue holds at most 100 loads; 1900 more requests were refused."}, false,
         [](const Played& p) { EXPECT_EQ(p.traces, Lines{"loaded 100"}); },
         [](TempDir& d) { d.WriteFile("vars.txt", "v=" + std::string(9998, 'x')); },
         [](QvxMovieRoot* root) {
             root->SetLoadQueueLimit(100);
             root->SetLoadBudgetPerAdvance(10 * 10000, 0.0f);
         }},
        {"two thousand loadClip calls: fifty wait, the rest are refused, the queue's leftovers go at teardown",
         LoadClipFlood, 0.0f, 0, 20,
         Lines{"error: Error: The load queue holds at most 50 loads; 1950 more requests were refused."}, false,
         [](const Played& p) { EXPECT_TRUE(p.traces.empty()) << "one load per advance: 20 of 50 at most"; },
         [](TempDir& d) { EXPECT_TRUE(ScriptMovie(ActionAssembler(), 1).WriteFile(d / "child.swf")); },
         [](QvxMovieRoot* root) {
             root->SetLoadQueueLimit(50);
             root->SetLoadBudgetPerAdvance(1, 0.0f);
         }},
        {"5,000 addListener calls over a hundred thousand listeners stop at the time limit", ListenerScanFlood, 0.1f,
         0, 2, Lines{kTimeLimitLine}, false,
         [](const Played& p) { EXPECT_EQ(p.traces, Lines{"frame 3"}); }},
        {"an array grown past the memory ceiling stops its script and the movie plays on", ArrayPastTheCeiling, 0.0f,
         8u << 20, 3, Lines{}, true,
         [](const Played& p) {
             ASSERT_EQ(p.errors.size(), 1u);
             EXPECT_EQ(p.errors[0].rfind("script error: Error: The movie's memory ceiling of ", 0), 0u) << p.errors[0];
             EXPECT_NE(p.errors[0].find(" bytes was reached; scripts stopped."), std::string::npos) << p.errors[0];
             EXPECT_EQ(p.traces, (Lines{"filling", "frame 3"}));
             EXPECT_FALSE(p.halted) << "the ceiling stops one run, not the movie";
         }},
        {"five thousand script errors in a frame log a thousand and the count of the rest", ErrorFlood, 0.0f, 0, 2,
         Lines{}, true,
         [](const Played& p) {
             ASSERT_EQ(p.stepErrors.size(), 3u);
             for (size_t step = 1; step < 3; ++step)
             {
                 const Lines& errors = p.stepErrors[step];
                 ASSERT_EQ(errors.size(), 1001u) << "step " << step;
                 EXPECT_EQ(errors[999], "script error: Invalid GetProperty query, property number 99");
                 EXPECT_EQ(errors[1000], "error: Error: Too many errors in one frame; 4000 more were not logged.")
                     << "each frame counts anew";
             }
         }},
        {"8,000 clips nested by a script play, draw, take input and go", [] { return NestedByScript(8000, true); },
         0.0f, 0, 2, Lines{}, false,
         [](const Played& p) {
             EXPECT_EQ(p.traces, Lines{"16000"}) << "the deepest clip's _target is /c repeated";
             EXPECT_EQ(p.characters, (std::vector<size_t>{8001, 8001, 1})) << "the level and every clip, then the level";
         }},
        {"a chain of 4,000 sprites each placing the last plays, draws, takes input and goes",
         [] { return SpriteChain(4000, true); }, 0.0f, 0, 2, Lines{}, false,
         [](const Played& p) {
             EXPECT_EQ(p.characters, (std::vector<size_t>{4001, 4001, 1})) << "the level and every sprite, then the level";
         }},
    };
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.files)
            c.files(dir);
        const Played played = Play(c.movie(), c.timeLimit, c.ceiling, c.steps, c.limits);
        if (!c.errorsInOutcome)
            EXPECT_EQ(played.errors, c.expectedErrors);
        c.outcome(played);
        EXPECT_EQ(host.Close(), "") << "the instance heap kept blocks or atoms";
    }
}

TEST_F(HostileMovieTest, IntervalsTooCheapForAClockReadingEachStillMeetTheBudgetAndTakeTurns)
{
    // A pass reads the script clock only every few calls as cheap as these: it must still
    // find a tiny budget spent, and start the next pass at the timer it did not reach.
    // No build runs a thousand calls inside the budget, so every pass is cut (a pass that
    // ends starts the next at the first timer again); the halt is off so that the timers
    // go round several times whatever the build's speed.
    const Played p = Play(ManyCheapTimers(1000, 0), 0.00005f, 0, 400,
                          [](QvxMovieRoot* root) { root->SetScriptStopFrames(0); });
    ASSERT_FALSE(p.errors.empty()) << "no pass was cut by the budget";
    for (const std::string& line : p.errors)
        EXPECT_EQ(line, kTimeLimitLine);
    ASSERT_GE(p.traces.size(), 2u);
    for (size_t i = 0; i < p.traces.size(); ++i)
        EXPECT_EQ(p.traces[i], "timer 0 at " + std::to_string(1 + 1000 * i)) << "a timer was skipped or ran twice";
    EXPECT_EQ(host.Close(), "");
}

TEST_F(HostileMovieTest, NestingCostsMemoryInProportionToDepthNotItsSquare)
{
    // A path interned per clip costs the depth squared: twice as deep then takes four
    // times the memory.
    const size_t noClip = HeapAfterFirstFrame(NestedByScript(0));
    const double nestedHalf = double(HeapAfterFirstFrame(NestedByScript(4000)) - noClip);
    const double nestedFull = double(HeapAfterFirstFrame(NestedByScript(8000)) - noClip);
    EXPECT_LT(nestedFull, 2.3 * nestedHalf) << nestedHalf << " bytes for 4,000 nested clips, " << nestedFull
                                             << " for 8,000";
    const size_t oneSprite = HeapAfterFirstFrame(SpriteChain(1));
    const double chainHalf = double(HeapAfterFirstFrame(SpriteChain(2000)) - oneSprite);
    const double chainFull = double(HeapAfterFirstFrame(SpriteChain(4000)) - oneSprite);
    EXPECT_LT(chainFull, 2.3 * chainHalf) << chainHalf << " bytes for a chain of 2,000 sprites, " << chainFull
                                          << " for 4,000";
}

TEST_F(HostileMovieTest, RunawayScriptsStayStoppedOnlyAsTheHostSaysAndRunAgainAfterARestart)
{
    ASSERT_TRUE(RunawayHandler().WriteFile(dir / "runaway.swf"));
    ASSERT_TRUE(host.Open(dir.Path(), "runaway.swf")) << host.Error();
    QvxMovieRoot* root = host.Root();
    root->SetScriptTimeLimit(0.05f);
    root->SetScriptStopFrames(0);
    for (int i = 1; i <= 4; ++i)
    {
        const HeadlessStep step = host.Step();
        EXPECT_EQ(step.traces, Lines{"tick " + std::to_string(i)}) << "0 stopped the scripts for good";
        EXPECT_EQ(step.errors, Lines{kTimeLimitLine});
    }
    EXPECT_FALSE(root->AreScriptsHalted());

    root->SetScriptStopFrames(2);
    const HeadlessStep halting = host.Step();
    ASSERT_FALSE(halting.errors.empty());
    EXPECT_EQ(halting.errors.back(),
              "error: Error: The script time limit stopped scripts in 3 of the last 3 frames; the movie's scripts "
              "stay stopped.")
        << "the frames counted while the stop was off count";
    EXPECT_TRUE(root->AreScriptsHalted());
    EXPECT_TRUE(host.Step().traces.empty());

    host.Restart();
    EXPECT_FALSE(root->AreScriptsHalted());
    EXPECT_TRUE(root->Invoke("ping", nullptr, "")) << "a restart gives the movie a fresh script world";
    EXPECT_EQ(host.Step().traces, (Lines{"ping", "tick 1"}));
}

TEST_F(HostileMovieTest, HostCallInsideAFrameDoesNotStartTheFramesErrorCountAgain)
{
    ASSERT_TRUE(FloodThenHostCall().WriteFile(dir / "flood.swf"));
    ASSERT_TRUE(host.Open(dir.Path(), "flood.swf")) << host.Error();
    QvxMovieRoot* root = host.Root();
    InvokingFsCommand* handler = new InvokingFsCommand("flood");
    root->PutState(kQvxStateFSCommandHandler, handler);
    handler->Release();
    // The frame's own 600 errors and the 600 of the host's call inside it count as one frame.
    for (int frame = 0; frame < 2; ++frame)
    {
        const HeadlessStep step = host.Step();
        ASSERT_EQ(step.errors.size(), 1001u) << "frame " << frame;
        EXPECT_EQ(step.errors[1000], "error: Error: Too many errors in one frame; 200 more were not logged.");
    }
    root->PutState(kQvxStateFSCommandHandler, nullptr);
}

TEST_F(HostileMovieTest, ErrorLogCapIsTheHostsToChange)
{
    ASSERT_TRUE(ErrorFlood().WriteFile(dir / "flood.swf"));
    const struct
    {
        uint32_t cap;
        size_t logged;
        const char* lastLine;
    } rows[] = {
        {10, 10, "error: Error: Too many errors in one frame; 4990 more were not logged."},
        {0, 5000, "script error: Invalid GetProperty query, property number 99"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.cap);
        ASSERT_TRUE(host.Open(dir.Path(), "flood.swf")) << host.Error();
        host.Root()->SetErrorsLoggedPerFrame(row.cap);
        const HeadlessStep step = host.Step();
        ASSERT_EQ(step.errors.size(), row.logged + (row.cap ? 1 : 0));
        EXPECT_EQ(step.errors[row.logged - 1], "script error: Invalid GetProperty query, property number 99");
        EXPECT_EQ(step.errors.back(), row.lastLine);
        EXPECT_EQ(host.Close(), "");
    }
}

TEST_F(HostileMovieTest, HostCallsInsideAFrameDoNotStartTheTimeLimitAgain)
{
    ASSERT_TRUE(CallingOutInALoop().WriteFile(dir / "callout.swf"));
    ASSERT_TRUE(host.Open(dir.Path(), "callout.swf")) << host.Error();
    QvxMovieRoot* root = host.Root();
    root->SetScriptTimeLimit(0.05f);
    InvokingFsCommand* handler = new InvokingFsCommand("noop");
    root->PutState(kQvxStateFSCommandHandler, handler);
    handler->Release();
    const HeadlessStep step = host.Step();
    EXPECT_TRUE(step.traces.empty()) << "the loop ran to its end: each host call started the clock again";
    EXPECT_EQ(step.errors, Lines{kTimeLimitLine});
    root->PutState(kQvxStateFSCommandHandler, nullptr);
    EXPECT_EQ(host.Close(), "");
}

namespace
{
// name.method(args), its result dropped; the arguments in order.
void CallOn(ActionAssembler& a, const std::string& name, const std::string& method, const std::vector<Item>& args)
{
    std::vector<Item> items(args.rbegin(), args.rend());
    items.push_back(Item::Int(int32_t(args.size())));
    a.Push(items);
    a.GetVariableNamed(name);
    a.Push({Item::String(method)});
    a.CallMethod();
    a.Pop();
}

// A clip "c", a text field "t" and a button "b" beside the root's script; the script
// then runs with (target) { store = function () {} }, stores naming a variable or a
// member path, and `after` follows.
SwfMovie FunctionMadeInsideWith(const std::string& target, const std::string& store,
                                const std::function<void(ActionAssembler&)>& after)
{
    ActionAssembler a;
    CallOn(a, "this", "createEmptyMovieClip", {Item::String("c"), Item::Int(1)});
    CallOn(a, "this", "createTextField",
           {Item::String("t"), Item::Int(2), Item::Int(0), Item::Int(0), Item::Int(10), Item::Int(10)});
    ActionAssembler body;
    body.Push({Item::String(store)});
    body.DefineFunction("", {}, ActionAssembler());
    body.SetVariable();
    a.GetVariableNamed(target);
    a.With(body);
    if (after)
        after(a);
    SwfTags before;
    before.Add(2, RedSquareShape(1));
    before.Add(34, SwfDefineButton2(2, false, {{0x0F, 1, 1}}, {}));
    before.PlaceNamed(3, 2, "b");
    return ScriptMovie(a, 3, before);
}
} // namespace

TEST_F(HostileMovieTest, FunctionsMadeInsideWithOnACharacterLeaveNothingAtTeardown)
{
    // The function keeps the with scope it was made in; stored on that character it must
    // not keep the character, and so itself, alive past the movie.
    const auto removeClip = [](ActionAssembler& a) { CallOn(a, "c", "removeMovieClip", {}); };
    const auto callIt = [](ActionAssembler& a) { CallOn(a, "c", "g", {}); };
    const struct
    {
        const char* name;
        const char* target;
        const char* store;
        std::function<void(ActionAssembler&)> after;
        Lines errors; // of the first frame
    } rows[] = {
        {"the root, a timeline variable", "_root", "g", nullptr, {}},
        {"the root, then stopped by the time limit", "_root", "g", Forever, {kTimeLimitLine}},
        {"a child clip, a member of it", "c", "c.g", nullptr, {}},
        {"a child clip, a timeline variable", "c", "g", nullptr, {}},
        {"a child clip, called", "c", "c.g", callIt, {}},
        {"a child clip removed afterwards", "c", "c.g", removeClip, {}},
        {"a text field", "t", "t.g", nullptr, {}},
        {"a button", "b", "b.g", nullptr, {}},
    };
    host.scriptTimeLimit = 0.05f;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(OpenMovie(FunctionMadeInsideWith(row.target, row.store, row.after), "with.swf"));
        EXPECT_EQ(host.FirstStep().errors, row.errors);
        host.Step();
        EXPECT_EQ(host.Close(), "") << "the instance heap kept blocks or atoms";
    }
}

namespace
{
// for (;;) { body }
Code Endless(const Code& body)
{
    return [body](ActionAssembler& a) {
        const ActionAssembler::Label top = a.NewLabel();
        a.Mark(top);
        body(a);
        a.Jump(top);
    };
}

// new Name() onto the stack.
void NewObject(ActionAssembler& a, const std::string& name)
{
    a.Push({Item::Int(0), Item::String(name)});
    a.Action(kNew);
}

// name = new Name()
void SetNew(ActionAssembler& a, const std::string& name, const std::string& className)
{
    a.Push({Item::String(name)});
    NewObject(a, className);
    a.SetVariable();
}

// The object on the stack gets .method(args), its result dropped; `args` are pushed
// before it, the last argument first.
void CallMethodOf(ActionAssembler& a, const std::function<void()>& object, const std::string& method,
                  const std::vector<Item>& args)
{
    std::vector<Item> items(args.rbegin(), args.rend());
    items.push_back(Item::Int(int32_t(args.size())));
    a.Push(items);
    object();
    a.Push({Item::String(method)});
    a.CallMethod();
    a.Pop();
}

// name.method(argument), the argument pushed by `argument`, the result dropped.
void CallWithOne(ActionAssembler& a, const std::string& name, const std::string& method, const Code& argument)
{
    argument(a);
    a.Push({Item::Int(1)});
    a.GetVariableNamed(name);
    a.Push({Item::String(method)});
    a.CallMethod();
    a.Pop();
}

// prefix + n onto the stack.
void NameWithCount(ActionAssembler& a, const std::string& prefix)
{
    a.Push({Item::String(prefix), Item::String("n")});
    a.GetVariable();
    a.Action(kAdd2);
}

} // namespace

TEST_F(HostileMovieTest, AllocationsRefusedAtTheCeilingLeaveNothingOfWhatTheyBuilt)
{
    // A one-frame movie that MovieClipLoader loads and a variables file that loads read.
    {
        SwfMovie clip;
        clip.tags.ShowFrame();
        clip.tags.End();
        ASSERT_TRUE(clip.WriteFile(dir / "clip.swf"));
        dir.WriteFile("vars.txt", "a=1&b=" + std::string(200, 'x'));
    }
    const auto self = [](ActionAssembler& a) { return [&a] { a.GetVariableNamed("this"); }; };
    const auto named = [](ActionAssembler& a, const char* name) { return [&a, name] { a.GetVariableNamed(name); }; };
    const struct
    {
        const char* name;
        Code setup;
        Code fill;
    } rows[] = {
        {"closures pushed into an array", [](ActionAssembler& a) { SetNew(a, "list", "Array"); },
         Endless([](ActionAssembler& a) {
             CallWithOne(a, "list", "push", [](ActionAssembler& b) { b.DefineFunction("", {}, ActionAssembler()); });
         })},
        {"intervals set in a loop", nullptr, Endless([](ActionAssembler& a) {
             a.Push({Item::Int(100000)});
             a.DefineFunction("", {}, ActionAssembler());
             a.Push({Item::Int(2), Item::String("setInterval")});
             a.CallFunction();
             a.Pop();
         })},
        {"listeners added in a loop", nullptr, Endless([](ActionAssembler& a) {
             CallWithOne(a, "Key", "addListener", [](ActionAssembler& b) { NewObject(b, "Object"); });
         })},
        {"LoadVars loads requested in a loop", nullptr, Endless([](ActionAssembler& a) {
             CallMethodOf(a, [&a] { NewObject(a, "LoadVars"); }, "load", {Item::String("vars.txt")});
         })},
        {"variables loads requested in a loop", nullptr, Endless([](ActionAssembler& a) {
             a.Push({Item::String("vars.txt"), Item::String("_root")});
             a.GetUrl2(0xC0);
         })},
        {"clip loads requested in a loop", nullptr, Endless([](ActionAssembler& a) {
             Count(a, "n");
             CallMethodOf(a, [&a] { NewObject(a, "MovieClipLoader"); }, "loadClip",
                          {Item::String("clip.swf"), Item::Int(1)});
         })},
        {"clips made in a loop", nullptr, Endless([self](ActionAssembler& a) {
             Count(a, "n");
             a.Push({Item::String("n")});
             a.GetVariable();
             NameWithCount(a, "c");
             a.Push({Item::Int(2)});
             self(a)();
             a.Push({Item::String("createEmptyMovieClip")});
             a.CallMethod();
             a.Pop();
         })},
        {"text grown in a field",
         [self](ActionAssembler& a) {
             CallMethodOf(a, self(a), "createTextField",
                          {Item::String("t"), Item::Int(1), Item::Int(0), Item::Int(0), Item::Int(100), Item::Int(100)});
             // s: 64 KiB of text.
             a.Push({Item::String("s"), Item::String(std::string(1023, 'w') + " ")});
             a.SetVariable();
             for (int i = 0; i < 6; ++i)
             {
                 a.Push({Item::String("s"), Item::String("s")});
                 a.GetVariable();
                 a.Push({Item::String("s")});
                 a.GetVariable();
                 a.Action(kAdd2);
                 a.SetVariable();
             }
         },
         Endless([named](ActionAssembler& a) {
             named(a, "t")();
             a.Push({Item::String("text")});
             named(a, "t")();
             a.Push({Item::String("text")});
             a.GetMember();
             named(a, "s")();
             a.Action(kAdd2);
             a.SetMember();
         })},
        {"lines drawn in a loop",
         [self](ActionAssembler& a) { CallMethodOf(a, self(a), "lineStyle", {Item::Int(1), Item::Int(0xFF)}); },
         Endless([self](ActionAssembler& a) {
             Count(a, "n");
             CallMethodOf(a, self(a), "lineTo", {Item::Int(7), Item::Int(9)});
             CallMethodOf(a, self(a), "lineTo", {Item::Int(9), Item::Int(7)});
         })},
        {"fills begun in a loop", nullptr, Endless([self](ActionAssembler& a) {
             CallMethodOf(a, self(a), "beginFill", {Item::Int(0xFF0000)});
         })},
        {"gradient fills and gradient lines begun in a loop",
         [](ActionAssembler& a) {
             // colors = [0xFF0000, 0xFF], alphas = [100, 100], ratios = [0, 255], m = {}
             const std::pair<const char*, std::vector<Item>> arrays[] = {
                 {"colors", {Item::Int(0xFF), Item::Int(0xFF0000)}},
                 {"alphas", {Item::Int(100), Item::Int(100)}},
                 {"ratios", {Item::Int(255), Item::Int(0)}},
             };
             for (const auto& array : arrays)
             {
                 a.Push({Item::String(array.first)});
                 std::vector<Item> items = array.second;
                 items.push_back(Item::Int(2));
                 a.Push(items);
                 a.Action(0x42); // InitArray
                 a.SetVariable();
             }
             SetNew(a, "m", "Object");
         },
         Endless([self, named](ActionAssembler& a) {
             for (const char* method : {"beginGradientFill", "lineGradientStyle"})
             {
                 for (const char* argument : {"m", "ratios", "alphas", "colors"})
                     named(a, argument)();
                 a.Push({Item::String("linear"), Item::Int(5)});
                 self(a)();
                 a.Push({Item::String(method)});
                 a.CallMethod();
                 a.Pop();
             }
         })},
        {"members added to an object", [](ActionAssembler& a) { SetNew(a, "o", "Object"); },
         Endless([named](ActionAssembler& a) {
             Count(a, "n");
             named(a, "o")();
             NameWithCount(a, "m");
             named(a, "n")();
             a.SetMember();
         })},
    };
    constexpr size_t kCeiling = 1u << 20; // above the footprint after the first frame
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const size_t globalBefore = VMemory::GlobalHeap->GetUsedSpace();
        // The load queue's own cap would refuse the load rows long before the ceiling does;
        // here the ceiling's refusals are under test, so the queue takes all they ask.
        const Played played = Play(FilledInFrameTwo(row.setup, row.fill), 10.0f, kCeiling, 2,
                                   [](QvxMovieRoot* root) { root->SetLoadQueueLimit(0); });
        // What the movie made is in its heap, under the ceiling, not in the host's.
        EXPECT_LT(VMemory::GlobalHeap->GetUsedSpace(), globalBefore + kCeiling / 2);
        size_t ceilingLines = 0;
        for (const std::string& line : played.errors)
            ceilingLines += line.rfind("script error: Error: The movie's memory ceiling of ", 0) == 0;
        EXPECT_GE(ceilingLines, 1u) << (played.errors.empty() ? "" : played.errors.back());
        EXPECT_EQ(played.lastFrame, 2u) << "the movie plays on to its third frame";
        EXPECT_EQ(host.Close(), "") << "the instance heap kept blocks or atoms";
    }
}
