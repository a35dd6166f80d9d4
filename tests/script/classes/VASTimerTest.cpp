/*
 * Checks setInterval, setTimeout and clearInterval by counting what their callbacks trace. A test
 * assembles ActionScript bytecode, Open wraps it in a 30 frames-per-second movie on disk, and the
 * headless host plays it: FirstStep holds the traces of the first frame, and each Step moves the
 * clock on by a thirtieth of a second. The expected counts follow from that clock, about 33, 66,
 * 100 milliseconds and so on. The root's timer count shows whether a finished timer has really
 * left the list, and TearDown fails a test whose movie leaves anything allocated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;

// One argument of a call: a constant, or the value of a variable.
struct Arg
{
    Item item;
    // Empty for a constant. When a name is given, `item` is ignored.
    std::string variable;

    static Arg Var(const std::string& name) { return {Item::Undefined(), name}; }
    static Arg Value(const Item& item) { return {item, ""}; }
};

// name(args...), the result left on the stack.
void CallFunction(ActionAssembler& a, const std::string& name, const std::vector<Arg>& args)
{
    // Arguments go on the stack last first, then their count and the function's name. For
    // setInterval(f, 100) the pushes are 100, the value of f, 2 and "setInterval", so the callee
    // pops f as its first argument.
    for (auto it = args.rbegin(); it != args.rend(); ++it)
    {
        if (it->variable.empty())
            a.Push({it->item});
        else
        {
            a.Push({Item::String(it->variable)});
            a.GetVariable();
        }
    }
    a.Push({Item::Int(int32_t(args.size())), Item::String(name)});
    a.CallFunction();
}

// function name() { trace(text); }
void DefineTracer(ActionAssembler& a, const std::string& name, const std::string& text)
{
    ActionAssembler body;
    body.Push({Item::String(text)});
    body.Trace();
    a.DefineFunction(name, {}, body);
}

// "a + b + c ...": pushes the parts and adds them.
void Concat(ActionAssembler& a, const std::vector<Arg>& parts)
{
    // Adds from left to right, so a string in front turns the rest into text: "second:" + 1 + 2
    // becomes "second:12", not "second:3". A single part is just pushed, without an addition.
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (parts[i].variable.empty())
            a.Push({parts[i].item});
        else
        {
            a.Push({Item::String(parts[i].variable)});
            a.GetVariable();
        }
        if (i > 0)
            a.Action(0x47);  // Add2
    }
}

// Counts whole lines that are equal to `text`; a line that merely contains it does not count.
int Count(const Lines& lines, const std::string& text)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line == text;
    return n;
}

class VASTimerTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // The host is closed before the base class tears down the kernel, and its report must be
        // empty. This also covers timers that are still running when a test ends.
        const std::string leaks = host.Close();
        EXPECT_EQ(leaks, "") << "the movie left memory or atoms behind";
        KernelTest::TearDown();
    }

    // A 30 frames-per-second movie whose first frame runs `script` and stops; further
    // frames come from `more`.
    bool Open(const ActionAssembler& script, uint16_t frames = 1, void (*more)(SwfTags&) = nullptr,
              void (*before)(SwfTags&) = nullptr)
    {
        SwfMovie movie;
        // The frame rate is an 8.8 fixed point number, so 30 goes into the high byte.
        movie.frameRate = 30 << 8;
        movie.frameCount = frames;
        // `before` runs ahead of the script's tag, so it can place clips that the first frame's
        // script refers to; `more` adds its tags after the first ShowFrame.
        if (before)
            before(movie.tags);
        // Works on a copy, because Stop and End are appended and the caller's script is const.
        ActionAssembler a = script;
        // Only a movie of one frame gets a Stop here. A longer one has to play on to reach the
        // frames from `more`, which must bring their own Stop.
        if (frames == 1)
            a.Action(0x07);  // Stop
        a.End();
        movie.tags.Add(12, a.Bytes());
        movie.tags.ShowFrame();
        if (more)
            more(movie.tags);
        movie.tags.End();
        if (!movie.WriteFile(dir / "timer.swf"))
            return false;
        if (!host.Open(dir.Path(), "timer.swf"))
        {
            ADD_FAILURE() << host.Error();
            return false;
        }
        return true;
    }

    // Declared before the host, so that it is destroyed after it and the movie's directory
    // outlasts the player.
    TempDir dir;
    HeadlessHost host;
};
}  // namespace

TEST_F(VASTimerTest, IntervalOfAHundredMillisecondsAtThirtyFramesFiresEveryThirdFrameAndOnceAfterAPause)
{
    ActionAssembler a;
    DefineTracer(a, "f", "tick");
    CallFunction(a, "setInterval", {Arg::Var("f"), Arg::Value(Item::Int(100))});
    a.Trace();
    ASSERT_TRUE(Open(a));
    // The first timer's id is 1, and no tick comes along with it: the interval has to pass first.
    EXPECT_EQ(host.FirstStep().traces, Lines{"1"});
    for (int step = 1; step <= 30; ++step)
        EXPECT_EQ(Count(host.Step().traces, "tick"), step % 3 == 0 ? 1 : 0) << "step " << step;

    // A second without Advance: one call, not ten to catch up.
    host.Root()->Advance(1.0f, 0);
    EXPECT_EQ(Count(host.Step().traces, "tick"), 1);
    // After the pause the timer is back to its old pace: 30 steps are 1000 milliseconds, which
    // makes 10 calls of 100.
    int later = 0;
    for (int step = 0; step < 30; ++step)
        later += Count(host.Step().traces, "tick");
    EXPECT_EQ(later, 10);
}

TEST_F(VASTimerTest, TimeoutOfZeroFiresAtTheNextAdvanceOnlyAndIsRemoved)
{
    ActionAssembler a;
    DefineTracer(a, "f", "once");
    CallFunction(a, "setTimeout", {Arg::Var("f"), Arg::Value(Item::Int(0))});
    // Takes the returned id off the stack, since this test has no use for it.
    a.Pop();
    ASSERT_TRUE(Open(a));
    // The first frame's script runs within the instance's first Advance, before that
    // Advance ticks the timers: the timeout is due at once and fires there or at the
    // next Advance at the latest, and only once.
    int fired = Count(host.FirstStep().traces, "once") + Count(host.Step().traces, "once");
    EXPECT_EQ(fired, 1);
    for (int step = 0; step < 10; ++step)
        fired += Count(host.Step().traces, "once");
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(host.Root()->GetIntervalTimerCount(), 0u) << "a fired timeout must leave the root's list";
}

// A negative interval is accepted, not refused, and still gives one call per step instead of an
// endless run of calls that are already due.
TEST_F(VASTimerTest, NegativeIntervalIsDueAtEveryAdvance)
{
    ActionAssembler a;
    DefineTracer(a, "f", "tick");
    CallFunction(a, "setInterval", {Arg::Var("f"), Arg::Value(Item::Int(-5))});
    a.Pop();
    ASSERT_TRUE(Open(a));
    for (int step = 0; step < 5; ++step)
        EXPECT_EQ(Count(host.Step().traces, "tick"), 1) << "step " << step;
}

TEST_F(VASTimerTest, ObjectFormCallsTheMethodByNameWithThisAndTheStoredArguments)
{
    // obj = {tag: "O"}; obj.tick = function (a, b) { trace(this.tag + ":" + a + ":" + b);
    // this.tick = second; }; function second(a, b) { trace("second:" + a + b); }
    ActionAssembler a;
    {
        ActionAssembler body;
        body.Push({Item::String("this")});
        body.GetVariable();
        body.Push({Item::String("tag")});
        body.GetMember();
        Concat(body, {Arg::Value(Item::String(":")), Arg::Var("a"), Arg::Value(Item::String(":")), Arg::Var("b")});
        // Concat has left ":1:2" as one string above the value of this.tag; this addition joins
        // the two to "O:1:2".
        body.Action(0x47);
        body.Trace();
        // The method replaces itself during its first call. SetMember needs object, name and value
        // in that order, so GetVariable turns just the topmost "second" into the function.
        body.Push({Item::String("this")});
        body.GetVariable();
        body.Push({Item::String("tick"), Item::String("second")});
        body.GetVariable();
        body.SetMember();
        // InitObject pops the number of pairs, 1, then the pair itself, and leaves the object
        // above the name "obj" for SetVariable.
        a.Push({Item::String("obj"), Item::String("tag"), Item::String("O"), Item::Int(1)});
        a.Action(0x43);  // InitObject
        a.SetVariable();
        a.Push({Item::String("obj")});
        a.GetVariable();
        a.Push({Item::String("tick")});
        // A function with an empty name stays on the stack as a value, which SetMember then stores
        // as obj.tick.
        a.DefineFunction("", {"a", "b"}, body);
        a.SetMember();
        ActionAssembler second;
        Concat(second, {Arg::Value(Item::String("second:")), Arg::Var("a"), Arg::Var("b")});
        second.Trace();
        // `second` may be defined after the method that mentions it, because the name is resolved
        // when the method runs.
        a.DefineFunction("second", {"a", "b"}, second);
    }
    // After the interval of 50 come the arguments that the timer keeps and passes on at each call,
    // here 1 and 2.
    CallFunction(a, "setInterval",
                 {Arg::Var("obj"), Arg::Value(Item::String("tick")), Arg::Value(Item::Int(50)),
                  Arg::Value(Item::Int(1)), Arg::Value(Item::Int(2))});
    a.Trace();
    ASSERT_TRUE(Open(a));
    EXPECT_EQ(host.FirstStep().traces, Lines{"1"});
    Lines all;
    for (int step = 0; step < 4; ++step)
    {
        const Lines lines = host.Step().traces;
        all.insert(all.end(), lines.begin(), lines.end());
    }
    // Clock 33, 66, 100, 133: due at 50 and 100.
    EXPECT_EQ(all, (Lines{"O:1:2", "second:12"}));
}

TEST_F(VASTimerTest, CharacterFormStopsForGoodOnceItsClipIsRemoved)
{
    // A clip "mc" at depth 1 with a method; frame 5 removes it.
    auto before = [](SwfTags& tags) {
        // The clip has to be placed in the first frame, since that frame's script already stores a
        // method on it.
        SwfTags nested;
        nested.ShowFrame();
        tags.AddSprite(1, 1, nested);
        tags.PlaceNamed(1, 1, "mc");
    };
    auto more = [](SwfTags& tags) {
        // These are frames 2 to 4; the removal goes into frame 5 together with a Stop. Without the
        // Stop the movie would loop to frame 1, which places the clip and runs the script again.
        for (int i = 0; i < 3; ++i)
            tags.ShowFrame();
        SwfWriter w;
        w.U16(1);
        tags.Add(28, w.Take());  // RemoveObject2 at depth 1
        ActionAssembler stop;
        stop.Action(0x07);
        stop.End();
        tags.Add(12, stop.Bytes());
        tags.ShowFrame();
    };
    ActionAssembler a;
    {
        // mc.tick = function () { trace("clip " + this._name); };
        ActionAssembler body;
        body.Push({Item::String("clip ")});
        body.Push({Item::String("this")});
        body.GetVariable();
        body.Push({Item::String("_name")});
        body.GetMember();
        body.Action(0x47);
        body.Trace();
        a.Push({Item::String("mc")});
        a.GetVariable();
        a.Push({Item::String("tick")});
        a.DefineFunction("", {}, body);
        a.SetMember();
    }
    CallFunction(a, "setInterval", {Arg::Var("mc"), Arg::Value(Item::String("tick")), Arg::Value(Item::Int(50))});
    a.Trace();
    ASSERT_TRUE(Open(a, 5, more, before));
    ASSERT_EQ(host.FirstStep().traces, Lines{"1"});
    int beforeRemoval = 0;
    for (int step = 1; step <= 3; ++step)
        beforeRemoval += Count(host.Step().traces, "clip mc");
    EXPECT_EQ(beforeRemoval, 2);  // clock 66 and 100
    host.Step();                   // frame 5: the clip goes
    for (int step = 0; step < 10; ++step)
        EXPECT_EQ(Count(host.Step().traces, "clip mc"), 0);
    // The timer is gone from the list, not merely silent.
    EXPECT_EQ(host.Root()->GetIntervalTimerCount(), 0u);
}

TEST_F(VASTimerTest, IdsFollowEachOtherAndClearStopsOnlyTheTimerOfTheId)
{
    ActionAssembler a;
    DefineTracer(a, "f", "first");
    DefineTracer(a, "g", "second");
    // The variable's name waits below the call's arguments, so SetVariable can store the returned
    // id under it.
    a.Push({Item::String("a")});
    CallFunction(a, "setInterval", {Arg::Var("f"), Arg::Value(Item::Int(100))});
    a.SetVariable();
    a.Push({Item::String("b")});
    CallFunction(a, "setInterval", {Arg::Var("g"), Arg::Value(Item::Int(100))});
    a.SetVariable();
    // Pushes b, then a, so that Subtract yields b - a. A difference of 1 shows consecutive ids
    // without fixing their values.
    Concat(a, {Arg::Var("b")});
    Concat(a, {Arg::Var("a")});
    a.Action(0x0B);  // Subtract
    a.Trace();
    // Clearing an id that no timer has, a NaN, undefined or nothing at all must leave both timers
    // running.
    for (const Item& unknown : {Item::Int(999), Item::Double(std::nan("")), Item::Undefined()})
    {
        CallFunction(a, "clearInterval", {Arg::Value(unknown)});
        a.Pop();
    }
    CallFunction(a, "clearInterval", {});
    a.Pop();
    CallFunction(a, "clearInterval", {Arg::Var("a")});
    a.Pop();
    ASSERT_TRUE(Open(a));
    EXPECT_EQ(host.FirstStep().traces, Lines{"1"});
    Lines all;
    // Six steps are 200 milliseconds, enough for two calls of `g`, while `f` was cleared before
    // its first.
    for (int step = 0; step < 6; ++step)
    {
        const Lines lines = host.Step().traces;
        all.insert(all.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(all, (Lines{"second", "second"}));
    EXPECT_EQ(host.Root()->GetIntervalTimerCount(), 1u);
}

TEST_F(VASTimerTest, CallsWithoutATargetOrIntervalMakeNoTimerAndAnswerUndefined)
{
    ActionAssembler a;
    DefineTracer(a, "f", "tick");
    a.Push({Item::String("obj"), Item::Int(0)});
    a.Action(0x43);  // InitObject
    a.SetVariable();
    // The rows lack an interval, or have it undefined, in both the function and the object form,
    // or offer an empty string, undefined or a number as the target.
    const std::vector<std::vector<Arg>> calls = {
        {},
        {Arg::Var("f")},
        {Arg::Var("f"), Arg::Value(Item::Undefined())},
        {Arg::Value(Item::String("")), Arg::Value(Item::Int(100))},
        {Arg::Value(Item::Undefined()), Arg::Value(Item::Int(10))},
        {Arg::Value(Item::Int(5)), Arg::Value(Item::Int(10))},
        {Arg::Var("obj"), Arg::Value(Item::String("tick"))},
        {Arg::Var("obj"), Arg::Value(Item::String("tick")), Arg::Value(Item::Undefined())},
    };
    for (const auto& args : calls)
    {
        CallFunction(a, "setInterval", args);
        // The result of the call lies under the new string, so StackSwap brings it to the top for
        // TypeOf; the addition then gives "typeof undefined".
        a.Push({Item::String("typeof ")});
        a.Action(0x4D);  // StackSwap
        a.Action(0x44);  // TypeOf
        a.Action(0x47);
        a.Trace();
    }
    // A null interval is an interval (of 0): the timer exists, its id is 1.
    CallFunction(a, "setTimeout", {Arg::Var("f"), Arg::Value(Item::Null())});
    a.Trace();
    ASSERT_TRUE(Open(a));
    // One line for each refused call. That the timeout afterwards gets id 1 shows that the refused
    // calls used up no ids.
    Lines expected(calls.size(), "typeof undefined");
    expected.push_back("1");
    // The timeout with the null interval is due at once.
    expected.push_back("tick");
    EXPECT_EQ(host.FirstStep().traces, expected);
    host.Step();
    EXPECT_EQ(host.Root()->GetIntervalTimerCount(), 0u);
}
