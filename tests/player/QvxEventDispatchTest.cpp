/*
 * Sends events to a fake character, _level0.clip, and checks which handlers run, in what order and
 * with which arguments. The fixture builds a root, a level, two characters and an empty handler
 * table for each test. Handlers come either from that table or from members of the character such
 * as onPress. Script tracers leave their name and arguments in the log, which Traces() reads back,
 * while native handlers write to the global g_seen. The log keeps growing during a test, so loops
 * over rows clear it before each step.
 */
#include "player/QvxEventDispatch.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "player/QvxEventHandlerTable.h"
#include "player/input/QvxKeyTracker.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/fakes/EventTestTarget.h"
#include "tests/support/fakes/FakeArguments.h"
#include "tests/support/fakes/FakeScriptRoot.h"

namespace
{
// The ASCII byte also fills charCode, so a key event made here carries the same value in both. The
// controller defaults to 0, which is a real controller; a test that wants none passes 255.
VASEventId Event(uint32_t code, int16_t keyCode = 0, uint8_t ascii = 0, uint8_t controller = 0, uint8_t mouseOver = 0)
{
    VASEventId event(code);
    event.keyCode = keyCode;
    event.asciiCode = ascii;
    event.charCode = ascii;
    event.controllerIndex = controller;
    event.mouseOver = mouseOver;
    return event;
}

// Puts the calls of all three callbacks into one list, so an unexpected OnKeyDown or OnKeyUp shows
// up as an extra entry when a test compares the list.
class RecordingKeyListener : public QvxKeyTracker::Listener
{
public:
    void OnKeyDown(VASRunContext*, uint16_t, uint8_t, uint32_t, uint8_t) override { calls.push_back("down"); }
    void OnKeyUp(VASRunContext*, uint16_t, uint8_t, uint32_t, uint8_t) override { calls.push_back("up"); }
    void OnKeyEventHandled(uint16_t keyCode, uint8_t ascii, uint32_t charCode, uint8_t controller) override
    {
        // The order is key code, ASCII, character code, controller. std::to_string widens the
        // uint8_t values to int, so a space is written as 32 and not as a blank.
        calls.push_back("handled " + std::to_string(keyCode) + " " + std::to_string(ascii) + " " +
                        std::to_string(charCode) + " " + std::to_string(controller));
    }
    std::vector<std::string> calls;
};

// What the native handlers of the tests saw.
struct NativeSeen
{
    std::vector<std::string> calls;
    // The table that GrowOwnList adds to while a handler from it is running.
    QvxEventHandlerTable* table = nullptr;
    FakeScriptTarget* clip = nullptr;
};
// Native handlers are plain function pointers and cannot capture anything, so they reach the
// fixture through this global. SetUp fills it again for each test.
NativeSeen g_seen;

// Records `this`, the character's count and every argument.
void RecordCall(const VASCallInfo& info)
{
    std::string call = info.thisObject == g_seen.clip ? "clip" : "other";
    // The count is read during the call, so a reference that the dispatcher takes for the run
    // shows as one more than the test saw beforehand.
    call += " count " + std::to_string(g_seen.clip ? g_seen.clip->count : 0);
    for (uint32_t i = 0; i < info.argCount; ++i)
        call += std::string(" ") + info.Arg(i).ToDebugAtom(info.ctx).GetText();
    g_seen.calls.push_back(call);
}

// A handler that adds more handlers to the list being run.
void GrowOwnList(const VASCallInfo& info)
{
    RecordCall(info);
    // All twenty go to the event that is being run. Each holds its own index as a number, so a
    // test can check their order in the list afterwards.
    for (int i = 0; i < 20; ++i)
        g_seen.table->Add(VASEventId(VASEventId::kEnterFrame), VASVariant(double(i)));
}

class QvxEventDispatchTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Needs the runtime and the log that ScriptTest::SetUp provides, so it cannot come
        // earlier.
        root = new FakeScriptRoot(&Runtime(), log);
        VASClassServices services;
        services.newArrayFromArgs = MakeFakeArguments;
        VAS_SetClassServices(services);
        VASScriptObject* global = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        Runtime().SetGlobal(global);
        // The release follows SetGlobal, so the runtime has been given the object before this
        // function lets go of its own reference.
        global->ReleaseChecked();
        level0 = new EventTestTarget(root, "_level0");
        // The level and both characters share the fixture's one context, so tests can look at ctx
        // for leftovers on the stack whichever character was used.
        level0->environment = &ctx;
        root->levels.push_back(level0);
        clip = new EventTestTarget(root, "_level0.clip");
        level0->AddChild(clip, "clip");
        clip->environment = &ctx;
        other = new EventTestTarget(root, "_level0.other");
        level0->AddChild(other, "other");
        other->environment = &ctx;
        ctx.Init(level0);
        table = new QvxEventHandlerTable(heap);
        g_seen = NativeSeen();
        g_seen.table = table;
        g_seen.clip = clip;
    }
    void TearDown() override
    {
        // Drops the raw pointers to the table and the clip before both are deleted below.
        g_seen = NativeSeen();
        delete table;
        // Empties the stack while the characters still exist, since values left there by a failed
        // test could refer to them.
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        ctx.SetTarget(nullptr);
        Runtime().SetGlobal(nullptr);
        // Children go before the level that lists them, and the root goes last because the
        // characters were constructed with it.
        delete other;
        delete clip;
        delete level0;
        collector->Collect(nullptr);
        VAS_SetClassServices(VASClassServices());
        delete root;
        ScriptTest::TearDown();
    }

    // The trace lines written so far, without their line ends.
    std::vector<std::string> Traces() const
    {
        std::vector<std::string> out;
        // Type 34 marks the lines that tracers write. Other entries are skipped, so a test that
        // cares about them reads log->entries or log->Text(). One trailing line end is cut,
        // turning "press\n" into "press"; the size test comes first because back() must not be
        // called on an empty text.
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == 34)
                out.push_back(e.text.substr(0, e.text.size() && e.text.back() == '\n' ? e.text.size() - 1 : e.text.size()));
        return out;
    }
    bool Execute(const VASEventId& event, QvxKeyTrackerSet* keys = nullptr)
    {
        return QvxEventDispatch::ExecuteEvent(clip, table, event, keys);
    }
    // Both cases set a state, so a row without extensions undoes what the row before it switched
    // on.
    void SetExtensions(bool on) { Runtime().SetExtensionState(on ? 1 : 2); }
    // Plants a value of any type under a handler's name, for the cases where the member is null, a
    // number, a text or a property.
    void Put(const char* name, const VASVariant& value) { clip->SetMemberRaw(ctx.GetLookup(), Atom(name), value, 0); }
    VASVariant Native(void (*method)(const VASCallInfo&))
    {
        VASVariant value;
        value.InitNativeFunction(ctx.GetLookup(), method);
        return value;
    }

    FakeScriptRoot* root = nullptr;
    EventTestTarget* level0 = nullptr;
    EventTestTarget* clip = nullptr;
    EventTestTarget* other = nullptr;
    QvxEventHandlerTable* table = nullptr;
};

// The table's handlers run in the order they were added and the member comes last. The tracers h1
// and h2 have names that this event does not look up, so they run through the table alone.
TEST_F(QvxEventDispatchTest, ClipHandlersRunBeforeTheMemberFunction)
{
    table->Add(VASEventId(VASEventId::kEnterFrame), clip->DefineTracer("h1", "clip 1", {}));
    table->Add(VASEventId(VASEventId::kEnterFrame), clip->DefineTracer("h2", "clip 2", {}));
    clip->DefineTracer("onEnterFrame", "member", {});
    EXPECT_TRUE(Execute(VASEventId(VASEventId::kEnterFrame)));
    EXPECT_EQ(Traces(), (std::vector<std::string>{"clip 1", "clip 2", "member"}));
    // Either kind alone counts as run.
    log->entries.clear();
    clip->DeleteMember(ctx.GetLookup(), Atom("onEnterFrame"));
    EXPECT_TRUE(Execute(VASEventId(VASEventId::kEnterFrame)));
    EXPECT_EQ(Traces(), (std::vector<std::string>{"clip 1", "clip 2"}));
    log->entries.clear();
    // Neither the table nor the character has anything for this event, which is the case that
    // returns false.
    EXPECT_FALSE(Execute(VASEventId(VASEventId::kUnload)));
    EXPECT_TRUE(Traces().empty());
}

// Once mouseOver is nonzero, the table's handler is skipped and the member runs only if extensions
// are on and it declares at least two parameters. With controller 1, mouseOver 2 and three
// parameters, the trace member|1|2|0 shows the controller, the mouseOver count and the ASCII byte.
TEST_F(QvxEventDispatchTest, RollOverUnderAnotherMouseCallsOnlyATwoParameterHandlerWithExtensions)
{
    struct Row
    {
        bool extensions;
        uint8_t mouseOver;
        // The parameter names the member declares. Their number decides whether it is called, and
        // the tracer prints one value for each.
        std::vector<std::string> params;
        std::vector<std::string> traces;
        bool ran;
    };
    const Row rows[] = {
        // Another mouse is over the character already: no clip handler.
        {false, 1, {"a", "b"}, {}, false},
        {true, 1, {}, {}, false},
        {true, 1, {"a"}, {}, false},
        {true, 1, {"a", "b"}, {"member|1|1"}, true},
        {true, 2, {"a", "b", "c"}, {"member|1|2|0"}, true},
        // The first mouse: clip handler, then the member.
        {false, 0, {"a", "b"}, {"clip", "member|undefined|undefined"}, true},
        {true, 0, {"a"}, {"clip", "member|1"}, true},
    };
    // Added once for all rows; only the member is defined anew in the loop, with the row's own
    // parameters.
    table->Add(VASEventId(VASEventId::kRollOver), clip->DefineTracer("h", "clip", {}));
    for (const Row& row : rows)
    {
        log->entries.clear();
        SetExtensions(row.extensions);
        clip->DefineTracer("onRollOver", "member", row.params);
        bool ran = Execute(Event(VASEventId::kRollOver, 0, 0, 1, row.mouseOver));
        EXPECT_EQ(ran, row.ran) << row.extensions << " " << int(row.mouseOver) << " " << row.params.size();
        EXPECT_EQ(Traces(), row.traces) << row.extensions << " " << int(row.mouseOver) << " " << row.params.size();
    }
}

// With extensions, press, release, drag and roll-out handlers get the controller, then 0 for a
// mouse or -1 for a key, then the ASCII byte. Key code 13 from controller 1 gives 1, -1, 13, while
// button 2 from controller 3 gives 3, 0, 2. A controller byte of 255 arrives as -1. Without
// extensions no arguments are passed and the parameters read as undefined.
TEST_F(QvxEventDispatchTest, ExtensionsGiveHandlersControllerSourceOrCountAndButton)
{
    struct Row
    {
        bool extensions;
        uint32_t code;
        const char* member;
        int16_t keyCode;
        uint8_t ascii;
        uint8_t controller;
        uint8_t mouseOver;
        const char* trace;
    };
    const Row rows[] = {
        {false, VASEventId::kPress, "onPress", 0, 1, 2, 0, "m|undefined|undefined|undefined"},
        {true, VASEventId::kPress, "onPress", 0, 0, 0, 0, "m|0|0|0"},
        {true, VASEventId::kPress, "onPress", 0, 2, 3, 0, "m|3|0|2"},
        {true, VASEventId::kPress, "onPress", 13, 13, 1, 0, "m|1|-1|13"},
        {true, VASEventId::kPress, "onPress", 0, 0, 255, 0, "m|-1|0|0"},
        {true, VASEventId::kRelease, "onRelease", 32, 32, 0, 0, "m|0|-1|32"},
        {true, VASEventId::kPressAux, "onPressAux", 0, 1, 2, 0, "m|2|0|1"},
        {true, VASEventId::kReleaseAux, "onReleaseAux", 0, 2, 3, 0, "m|3|0|2"},
        {true, VASEventId::kDragOut, "onDragOut", 0, 0, 1, 0, "m|1|0|0"},
        {true, VASEventId::kDragOverAux, "onDragOverAux", 0, 1, 0, 0, "m|0|0|1"},
        {true, VASEventId::kRollOut, "onRollOut", 0, 0, 3, 0, "m|3|0|0"},
        // Other events: the controller and the ASCII byte only.
        {true, VASEventId::kMouseDown, "onMouseDown", 0, 1, 2, 0, "m|2|1|undefined"},
        {true, VASEventId::kReleaseOutside, "onReleaseOutside", 13, 13, 0, 0, "m|0|13|undefined"},
    };
    for (const Row& row : rows)
    {
        log->entries.clear();
        SetExtensions(row.extensions);
        // Three parameters are declared in every row, so an argument that was not passed is
        // visible as undefined.
        clip->DefineTracer(row.member, "m", {"a", "b", "c"});
        EXPECT_TRUE(Execute(Event(row.code, row.keyCode, row.ascii, row.controller, row.mouseOver))) << row.member;
        EXPECT_EQ(Traces(), std::vector<std::string>{row.trace}) << row.member;
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u) << "arguments left on the stack by " << row.member;
    }
}

TEST_F(QvxEventDispatchTest, NullMemberIsNotCalledAndDoesNotCountAsRun)
{
    VASVariant null;
    null.SetNull();
    // A null member is treated as if there were no handler: nothing is reported and the result is
    // false.
    Put("onPress", null);
    EXPECT_FALSE(Execute(VASEventId(VASEventId::kPress)));
    EXPECT_TRUE(log->entries.empty());
    // A value that is no function is called, reported, and counts as run.
    Put("onPress", VASVariant(5.0));
    EXPECT_TRUE(Execute(VASEventId(VASEventId::kPress)));
    EXPECT_NE(log->Text().find("is not a function"), std::string::npos) << log->Text();
    // A character without a run context runs nothing.
    log->entries.clear();
    clip->DefineTracer("onPress", "press", {});
    // The tracer just defined would run otherwise, so the false result comes from the missing
    // context alone.
    clip->environment = nullptr;
    EXPECT_FALSE(Execute(VASEventId(VASEventId::kPress)));
    EXPECT_TRUE(Traces().empty());
}

TEST_F(QvxEventDispatchTest, GetterSetterMemberIsReplacedByTheGettersResult)
{
    clip->DefineTracer("handler", "via getter", {});
    // Yields a function that returns the clip's member "handler". It becomes the getter of a
    // property without a setter, so the trace appears only if the dispatcher runs the getter and
    // then calls what it returned.
    VASVariant getter = clip->DefineReturner("getHandler", "handler");
    VASVariant property;
    ASSERT_TRUE(property.FromProperty(ctx.GetLookup(), getter.GetClosure(), VASClosureRef()));
    Put("onRelease", property);
    EXPECT_TRUE(Execute(VASEventId(VASEventId::kRelease)));
    EXPECT_EQ(Traces(), std::vector<std::string>{"via getter"});
}

TEST_F(QvxEventDispatchTest, ActionLogFramesEachMemberCall)
{
    VASVariant function = clip->DefineTracer("onPress", "press", {});
    Execute(VASEventId(VASEventId::kPress));
    EXPECT_EQ(log->Text().find("!!! ExecuteEvent"), std::string::npos) << "framed without the action log";

    log->entries.clear();
    // The same event runs once before this without the flag, to show that the frame lines depend
    // on it.
    root->flags |= VASScriptRoot::kFlagActionLog;
    EXPECT_TRUE(Execute(VASEventId(VASEventId::kPress)));
    root->flags &= ~VASScriptRoot::kFlagActionLog;
    // The frame lines around the handler's trace; the pointer is the function's.
    std::vector<std::string> lines;
    std::vector<std::string> pointers;
    // Captures the address between "= " and " for". It differs from run to run, so the lines are
    // compared with %p in its place and the addresses are checked separately.
    const std::regex pointer("= (\\S+) for");
    for (const CapturingLog::Entry& e : log->entries)
    {
        if (e.type == 34)
            lines.push_back("trace " + e.text);
        else if (e.text.find("!!! ExecuteEvent") != std::string::npos)
        {
            std::smatch m;
            if (std::regex_search(e.text, m, pointer))
                pointers.push_back(m[1]);
            lines.push_back(std::regex_replace(e.text, pointer, "= %p for"));
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"\n!!! ExecuteEvent started 'onPress' = %p for _level0.clip\n",
                                               "trace press\n",
                                               "!!! ExecuteEvent finished 'onPress' = %p for _level0.clip\n\n"}));
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0], pointers[1]);
    char expected[32];
    // The text form of %p depends on the C library, so the expected address is printed with the
    // same format instead of being spelled out.
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(function.GetClosure().GetFunction()));
    EXPECT_EQ(pointers[0], expected);
}

TEST_F(QvxEventDispatchTest, KeyEventsTellTheKeyListenerOfTheirController)
{
    QvxKeyTrackerSet keys;
    RecordingKeyListener listener;
    keys.SetKeyListener(&listener);
    table->Add(Event(VASEventId::kKeyDown, 65, 'a', 0), clip->DefineTracer("kd", "key down", {}));
    EXPECT_TRUE(Execute(Event(VASEventId::kKeyDown, 32, ' ', 2), &keys));
    // There is no handler for key-up, yet the listener is still told: the notice depends on the
    // event and its controller, not on a handler having run. That is why the result is left
    // unchecked here.
    Execute(Event(VASEventId::kKeyUp, 13, 13, 3), &keys);
    Execute(Event(VASEventId::kKeyDown, 65, 'a', 255), &keys);  // no controller: no listener
    Execute(Event(VASEventId::kKeyPress, 65, 'a', 1), &keys);   // not a key-down or key-up
    Execute(Event(VASEventId::kKeyDown, 66, 'b', 1), nullptr);  // no movie root's trackers
    // Two of the five events qualify, the key-down from controller 2 and the key-up from
    // controller 3. Neither OnKeyDown nor OnKeyUp is called on the way.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"handled 32 32 32 2", "handled 13 13 13 3"}));
    // The handler for key 65 runs for every key.
    EXPECT_EQ(Traces(), (std::vector<std::string>{"key down", "key down", "key down"}));
}

TEST_F(QvxEventDispatchTest, FocusHandlersReceiveThePreviousCharacterOrNull)
{
    struct Row
    {
        bool gained;
        bool withOther;
        bool extensions;
        uint32_t controller;
        const char* trace;
    };
    const Row rows[] = {
        {true, true, false, 1, "set|_level0.other|undefined"},
        {true, false, false, 1, "set|null|undefined"},
        {true, false, true, 3, "set|null|3"},
        {false, true, true, 0, "kill|_level0.other|0"},
        {false, false, false, 2, "kill|null|undefined"},
    };
    // Both members exist throughout, so choosing the wrong one for a row would show in the first
    // word of the trace.
    clip->DefineTracer("onSetFocus", "set", {"previous", "controller"});
    clip->DefineTracer("onKillFocus", "kill", {"previous", "controller"});
    for (const Row& row : rows)
    {
        log->entries.clear();
        SetExtensions(row.extensions);
        // The previous character is passed as null when there is none. The controller is a second
        // argument only with extensions on; otherwise that parameter stays undefined.
        QvxEventDispatch::OnFocusChange(clip, row.gained, row.withOther ? other : nullptr, row.controller);
        EXPECT_EQ(Traces(), std::vector<std::string>{row.trace}) << row.trace;
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u) << row.trace;
    }
    // A member that is no function is left alone.
    log->entries.clear();
    Put("onSetFocus", VASVariant(Atom("text")));
    // ExecuteEvent calls and reports a member that holds a number, but a focus change with a text
    // in the member leaves no entry in the log.
    QvxEventDispatch::OnFocusChange(clip, true, other, 0);
    EXPECT_TRUE(log->entries.empty()) << log->Text();
}

TEST_F(QvxEventDispatchTest, CallFunctionAndCallNativeHandArgumentsInOrder)
{
    VASVariant function = clip->DefineTracer("f", "f", {"a", "b", "c"});
    VASVariant args[3] = {VASVariant(1.0), VASVariant(Atom("two")), VASVariant(true)};
    EXPECT_TRUE(QvxEventDispatch::CallFunction(clip, function, args, 3));
    EXPECT_EQ(Traces(), std::vector<std::string>{"f|1|two|true"});
    // A null argument pointer is accepted together with a count of 0.
    EXPECT_TRUE(QvxEventDispatch::CallFunction(clip, function, nullptr, 0));
    EXPECT_EQ(Traces().back(), "f|undefined|undefined|undefined");
    log->entries.clear();
    EXPECT_FALSE(QvxEventDispatch::CallFunction(clip, VASVariant(), args, 3));
    // A text is not looked up as a function name, although the clip does have a member called f.
    EXPECT_FALSE(QvxEventDispatch::CallFunction(clip, VASVariant(Atom("f")), args, 3));
    EXPECT_TRUE(log->entries.empty());

    int count = clip->count;
    EXPECT_TRUE(QvxEventDispatch::CallNative(clip, RecordCall, args, 3));
    // A null function pointer returns false and records nothing, so g_seen.calls holds just the
    // entry from the call before.
    EXPECT_FALSE(QvxEventDispatch::CallNative(clip, nullptr, args, 3));
    // The character is held for the call.
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"clip count " + std::to_string(count + 1) + " 1 two true"});
    EXPECT_EQ(clip->count, count);
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
}

TEST_F(QvxEventDispatchTest, HandlerThatGrowsItsOwnListRunsTheListAsItWas)
{
    table->Add(VASEventId(VASEventId::kEnterFrame), Native(GrowOwnList));
    table->Add(VASEventId(VASEventId::kEnterFrame), clip->DefineTracer("after", "after", {}));
    // Runs the table's handlers directly, without the member function that ExecuteEvent would call
    // after them.
    EXPECT_TRUE(QvxEventDispatch::RunEventHandlers(ctx, clip, table, VASEventId(VASEventId::kEnterFrame)));
    EXPECT_EQ(g_seen.calls.size(), 1u);
    EXPECT_EQ(Traces(), std::vector<std::string>{"after"});
    // The two original handlers plus the twenty added during the run. The new ones are in the list
    // but were not run, and "after" still ran although its list grew before its turn.
    EXPECT_EQ(table->Find(VASEventId(VASEventId::kEnterFrame)).Size(), 22u);
    EXPECT_FALSE(QvxEventDispatch::RunEventHandlers(ctx, clip, table, VASEventId(VASEventId::kLoad)));
    EXPECT_FALSE(QvxEventDispatch::RunEventHandlers(ctx, clip, nullptr, VASEventId(VASEventId::kEnterFrame)));
}

TEST_F(QvxEventDispatchTest, LoneHandlerThatGrowsItsOwnListRunsOnceAndStaysFirst)
{
    // The lone handler is kept inside the table object and moves into the hash table
    // that its own first addition makes, while it runs.
    table->Add(VASEventId(VASEventId::kEnterFrame), Native(GrowOwnList));
    // Confirms the starting state the test depends on: with one handler there is no hash table
    // yet.
    ASSERT_EQ(table->TableSize(), 0u);
    EXPECT_TRUE(QvxEventDispatch::RunEventHandlers(ctx, clip, table, VASEventId(VASEventId::kEnterFrame)));
    // The count seen inside the handler equals the count now, so RunEventHandlers takes no
    // reference of its own; ExecuteEvent does.
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"clip count " + std::to_string(clip->count)});
    // The message is evaluated only when the check fails, so entries[0] is not read from an empty
    // log.
    EXPECT_TRUE(log->entries.empty()) << log->entries[0].text;
    const QvxEventHandlerTable::Handlers list = table->Find(VASEventId(VASEventId::kEnterFrame));
    // One original handler and twenty additions. Position 0 still holds the function, and position
    // i holds the number i - 1, up to 19 at position 20.
    ASSERT_EQ(list.Size(), 21u);
    EXPECT_EQ(list[0].GetType(), Native(GrowOwnList).GetType());
    for (uint32_t i = 1; i < list.Size(); ++i)
        EXPECT_EQ(list[i].ToDebugAtom(ctx).GetText(), std::to_string(i - 1));
}
} // namespace

namespace
{
TEST_F(QvxEventDispatchTest, ExecuteEventHoldsTheCharacterWhileItsHandlersRun)
{
    int count = clip->count;
    table->Add(VASEventId(VASEventId::kPress), Native(RecordCall));
    Put("onPress", Native(RecordCall));
    // Runs one native handler from the table and one from the member. Both must see the count
    // raised by one, and it must be back to its old value after the call.
    EXPECT_TRUE(Execute(Event(VASEventId::kPress, 0, 1, 2)));
    std::string held = "clip count " + std::to_string(count + 1);
    EXPECT_EQ(g_seen.calls, (std::vector<std::string>{held, held}));
    EXPECT_EQ(clip->count, count);
}
} // namespace
