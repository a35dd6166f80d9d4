#include <algorithm>
#include <string>
#include <vector>

#include "player/QvxUserEventHandler.h"
#include "player/input/QvxInputEvent.h"
#include "script/classes/VASMouseConstructor.h"
#include "script/vm/VASRuntime.h"
#include "tests/script/classes/MovieClassFixture.h"
#include "tests/support/recording/RecordingUserEventHandler.h"
#include "tests/support/swf/SwfShapeWriter.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;
using Event = RecordingUserEventHandler::Event;

uint64_t g_now = 0;
uint64_t TestClock()
{
    return g_now;
}

// function (a, b, c, d, e, f) { trace(label + "(" + arguments.join(",") + ")"); } when
// `params`, else the same without parameters.
ActionAssembler TraceArgumentsBody(const std::string& label)
{
    ActionAssembler body;
    body.Push({Item::String(label + "(")});
    body.Push({Item::String(","), Item::Int(1), Item::String("arguments")});
    body.GetVariable();
    body.Push({Item::String("join")});
    body.CallMethod();
    body.Action(0x47);
    body.Push({Item::String(")")});
    body.Action(0x47);
    body.Trace();
    body.End();
    return body;
}

// object.event = function (...) { trace ... } on the variable `object`.
void SetHandler(ActionAssembler& a, const std::string& object, const std::string& event, const std::string& label,
                bool params)
{
    a.Push({Item::String(object)});
    a.GetVariable();
    a.Push({Item::String(event)});
    const std::vector<std::string> names = params ? std::vector<std::string>{"a", "b", "c", "d", "e", "f"}
                                                  : std::vector<std::string>{};
    a.DefineFunction("", names, TraceArgumentsBody(label));
    a.SetMember();
}

void NewObject(ActionAssembler& a, const std::string& name)
{
    a.Push({Item::String(name), Item::Int(0)});
    a.Action(0x43);  // InitObject
    a.SetVariable();
}

void AddMouseListener(ActionAssembler& a, const std::string& name)
{
    a.Push({Item::String(name)});
    a.GetVariable();
    a.Push({Item::Int(1), Item::String("Mouse")});
    a.GetVariable();
    a.Push({Item::String("addListener")});
    a.CallMethod();
    a.Pop();
}

class MouseTest : public MovieClassTest
{
protected:
    void SetUp() override
    {
        MovieClassTest::SetUp();
        g_now = 1000;
        VASMouseConstructor::SetClock(TestClock);
    }
    void TearDown() override
    {
        VASMouseConstructor::SetClock(nullptr);
        if (handler)
        {
            if (Root())
                Root()->PutState(kQvxStateUserEventHandler, nullptr);
            handler->Release();
            handler = nullptr;
        }
        MovieClassTest::TearDown();
    }

    // A 550 x 400 movie with a 100-pixel square clip "clip" at (100, 100). With
    // `listeners` its script adds two Mouse listeners: "l", whose handlers declare six
    // parameters and trace "event(arguments)", and "bare", whose onMouseDown and
    // onMouseUp declare none and trace "bareDown(...)" and "bareUp(...)".
    bool OpenMovie(bool listeners)
    {
        SwfMovie movie;
        movie.tags.Add(2, RedSquareShape(1));
        SwfTags nested;
        {
            SwfWriter place;
            place.U8(0x02);
            place.U16(1);
            place.U16(1);
            nested.Add(26, place.Take());
        }
        nested.ShowFrame();
        movie.tags.AddSprite(2, 1, nested);
        SwfWriter place;
        place.U8(0x02 | 0x04 | 0x20);
        place.U16(1);
        place.U16(2);
        place.Matrix(false, 0, 0, false, 0, 0, 2000, 2000);
        place.String("clip");
        movie.tags.Add(26, place.Take());

        ActionAssembler script;
        if (listeners)
        {
            NewObject(script, "l");
            for (const char* event : {"onMouseDown", "onMouseUp", "onMouseMove", "onMouseWheel"})
                SetHandler(script, "l", event, event, true);
            AddMouseListener(script, "l");
            NewObject(script, "bare");
            SetHandler(script, "bare", "onMouseDown", "bareDown", false);
            SetHandler(script, "bare", "onMouseUp", "bareUp", false);
            AddMouseListener(script, "bare");
        }
        script.Action(0x07);
        script.End();
        movie.tags.Add(12, script.Bytes());
        movie.tags.ShowFrame();
        movie.tags.End();
        if (!movie.WriteFile(dir / "test.swf"))
            return false;
        if (!host.Open(dir.Path(), "test.swf"))
        {
            ADD_FAILURE() << host.Error();
            return false;
        }
        return true;
    }

    void InstallHandler()
    {
        handler = new RecordingUserEventHandler();
        Root()->PutState(kQvxStateUserEventHandler, handler);
    }

    void Extensions(bool on)
    {
        VASVariant global;
        global.SetObject(Ctx().GetRuntime()->GetGlobal());
        Set(global, "qvxExtensions", VASVariant(on));
        ASSERT_EQ(Ctx().GetRuntime()->GetExtensionState() == 1, on);
    }

    // A click or release at a viewport pixel, then one frame: the traces it gave.
    Lines Mouse(uint32_t type, float x, float y, uint32_t button = 0, uint32_t mouse = 0)
    {
        Root()->HandleEvent(QvxInputEvent::MakeMouse(type, x, y, button, mouse));
        return host.Step().traces;
    }

    Lines Click(float x, float y, uint32_t button = 0)
    {
        Lines lines = Mouse(QvxInputEvent::kMouseDown, x, y, button);
        for (const std::string& line : Mouse(QvxInputEvent::kMouseUp, x, y, button))
            lines.push_back(line);
        return lines;
    }

    VASVariant MouseClass() { return Path("Mouse"); }

    RecordingUserEventHandler* handler = nullptr;
};
}  // namespace

// Without a host handler the cursor cannot change: each request is a script warning and
// nothing else.
TEST_F(MouseTest, CursorRequestsWithoutAHandlerOnlyWarn)
{
    ASSERT_TRUE(OpenMovie(false));
    Extensions(true);
    const VASVariant mouse = MouseClass();
    Call(mouse, "show");
    Call(mouse, "hide", {Num(1)});
    Call(mouse, "setCursorType", {Num(1)});
    EXPECT_EQ(LogCount("Warning: no user event handler interface is installed; Mouse.show failed."), 1u);
    EXPECT_EQ(LogCount("Warning: no user event handler interface is installed; Mouse.hide failed."), 1u);
    EXPECT_EQ(LogCount("Warning: no user event handler interface is installed; Mouse.setCursorType failed."), 1u);
}

// show, hide and setCursorType hand {kind, value, mouse} to the host; any mouse index
// goes through (it is only a number to the host), numbers truncate toward zero.
TEST_F(MouseTest, CursorRequestsReachTheHostAsKindValueAndMouse)
{
    ASSERT_TRUE(OpenMovie(false));
    InstallHandler();
    Extensions(true);
    const VASVariant mouse = MouseClass();
    Call(mouse, "show");
    Call(mouse, "hide", {Num(2)});
    Call(mouse, "show", {Num(7)});
    Call(mouse, "setCursorType", {Num(2.9), Num(3)});
    Call(mouse, "setCursorType");
    const std::vector<Event> expected = {{10, 0, 0}, {11, 0, 2}, {10, 0, 7}, {12, 2, 3}, {12, 0, 0}};
    EXPECT_EQ(handler->events, expected);
    for (QvxMovieRoot* root : handler->roots)
        EXPECT_EQ(root, Root());
    EXPECT_EQ(LogCount("no user event handler"), 0u);
}

// The root's own cursor changes (a new character under the mouse) go to the host through
// the class services as kind 12.
TEST_F(MouseTest, RootCursorRequestReachesTheHostThroughTheServices)
{
    ASSERT_TRUE(OpenMovie(false));
    InstallHandler();
    Root()->RequestCursorType(0, 1);
    Root()->RequestCursorType(0, 1);
    Root()->RequestCursorType(0, 2);
    const std::vector<Event> expected = {{12, 1, 0}, {12, 2, 0}};
    EXPECT_EQ(handler->events, expected) << "an unchanged type is not sent again";
}

// Replacing setCursorType by a script function (extension mode) routes the root's
// requests to it; assigning the built-in function back gives them to the host again.
TEST_F(MouseTest, ScriptSetCursorTypeTakesTheRootsRequestsUntilTheBuiltInIsBack)
{
    ASSERT_TRUE(OpenMovie(false));
    InstallHandler();
    Extensions(true);
    const VASVariant mouse = MouseClass();
    const VASVariant builtin = Get(mouse, "setCursorType");
    ASSERT_EQ(builtin.GetType(), kVASTypeFunction);

    Set(mouse, "setCursorType", Handler<7>());
    EXPECT_TRUE(Root()->GetFlags() & QvxMovieRoot::kFlagCursorToScript);
    Root()->RequestCursorType(0, 1);
    EXPECT_EQ(HeardEvents(), Lines{"handler(1,0)"});
    EXPECT_TRUE(handler->events.empty()) << "the host is not asked while the script decides";

    Set(mouse, "setCursorType", builtin);
    EXPECT_FALSE(Root()->GetFlags() & QvxMovieRoot::kFlagCursorToScript);
    Root()->RequestCursorType(0, 2);
    EXPECT_EQ(handler->events, std::vector<Event>({{12, 2, 0}}));
    EXPECT_EQ(HeardEvents().size(), 1u);
}

// Extension members exist only while the switch is on: outside it the names are ordinary
// members; inside, an own member of a constant's name wins over the constant.
TEST_F(MouseTest, ExtensionMembersExistOnlyWithTheSwitchOn)
{
    ASSERT_TRUE(OpenMovie(false));
    const VASVariant mouse = MouseClass();
    struct Row
    {
        const char* name;
        const char* off;
        const char* on;
    } rows[] = {
        {"LEFT", "undefined", "1"},   {"RIGHT", "undefined", "2"}, {"MIDDLE", "undefined", "3"},
        {"ARROW", "undefined", "0"},  {"HAND", "undefined", "1"},  {"IBEAM", "undefined", "2"},
        {"left", "undefined", "undefined"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Text(Get(mouse, row.name)), row.off) << row.name;
    for (const char* method : {"setCursorType", "getPosition", "getButtonsState", "getTopMostEntity"})
        EXPECT_EQ(Get(mouse, method).GetType(), kVASTypeUndefined) << method;
    Extensions(true);
    for (const Row& row : rows)
        EXPECT_EQ(Text(Get(mouse, row.name)), row.on) << row.name;
    for (const char* method : {"setCursorType", "getPosition", "getButtonsState", "getTopMostEntity"})
        EXPECT_EQ(Get(mouse, method).GetType(), kVASTypeFunction) << method;
    Set(mouse, "HAND", Num(9));
    EXPECT_EQ(Text(Get(mouse, "HAND")), "9");
    Extensions(false);
    EXPECT_EQ(Text(Get(mouse, "HAND")), "9");
    EXPECT_EQ(Get(mouse, "ARROW").GetType(), kVASTypeUndefined);
}

// Positions round to the nearest twip before the division: 2469.5 twips is 123.5, 2468
// twips 123.4.
TEST_F(MouseTest, GetPositionRoundsToTheNearestTwip)
{
    ASSERT_TRUE(OpenMovie(false));
    Extensions(true);
    Root()->SetMousePosition(0, VPointF{2469.5f, 2468.0f});
    const VASVariant point = Call(MouseClass(), "getPosition");
    ASSERT_EQ(point.GetType(), kVASTypeObject);
    EXPECT_EQ(Get(point, "x").ToNumber(Ctx()), 123.5);
    EXPECT_EQ(Get(point, "y").ToNumber(Ctx()), 123.4);
}

// An index is valid only below both the host's number of mice and the four records the
// root keeps: the queries answer undefined beyond, and never read past the records.
TEST_F(MouseTest, MouseIndexesBeyondTheMiceOrTheRecordsAnswerUndefined)
{
    ASSERT_TRUE(OpenMovie(false));
    Extensions(true);
    EXPECT_EQ(Root()->SetMouseCount(10), 4u);
    Root()->SetMousePosition(3, VPointF{200.0f, 400.0f});
    Root()->GetMouseRecord(3).buttons = 5;
    const VASVariant mouse = MouseClass();
    struct Row
    {
        uint32_t mouseCount;
        double index;
        bool valid;
    } rows[] = {
        {4, 3, true}, {4, 3.7, true}, {4, 7, false}, {4, 4, false}, {4, -1, false},
        {4, 4294967296.0, false}, {2, 3, false}, {2, 1, true},
    };
    for (const Row& row : rows)
    {
        Root()->SetMouseCount(row.mouseCount);
        const VASVariant position = Call(mouse, "getPosition", {Num(row.index)});
        const VASVariant buttons = Call(mouse, "getButtonsState", {Num(row.index)});
        const VASVariant entity = Call(mouse, "getTopMostEntity", {Num(row.index)});
        EXPECT_EQ(position.GetType() == kVASTypeObject, row.valid) << row.mouseCount << " " << row.index;
        EXPECT_EQ(buttons.GetType() == kVASTypeUndefined, !row.valid) << row.mouseCount << " " << row.index;
        if (!row.valid)
        {
            EXPECT_EQ(entity.GetType(), kVASTypeUndefined) << row.index;
        }
    }
    Root()->SetMouseCount(4);
    EXPECT_EQ(Get(Call(mouse, "getPosition", {Num(3)}), "x").ToNumber(Ctx()), 10.0);
    EXPECT_EQ(Call(mouse, "getButtonsState", {Num(3)}).ToNumber(Ctx()), 5.0);
}

// The four argument forms of getTopMostEntity: nothing (mouse 0), a boolean first (test
// all, then the mouse), one number (a mouse), two numbers (a level-0 pixel).
TEST_F(MouseTest, GetTopMostEntityArgumentFormsPickThePoint)
{
    ASSERT_TRUE(OpenMovie(false));
    Extensions(true);
    Root()->SetMouseCount(2);
    Root()->SetMousePosition(0, VPointF{3000.0f, 3000.0f});  // over the clip
    Root()->SetMousePosition(1, VPointF{200.0f, 200.0f});    // beside it
    const VASVariant mouse = MouseClass();
    struct Row
    {
        std::vector<VASVariant> args;
        const char* expected;
    } rows[] = {
        {{}, "_level0.clip"},
        {{VASVariant(true)}, "_level0.clip"},
        {{VASVariant(false)}, "undefined"},  // a plain clip is no button
        {{Num(150), Num(150), VASVariant(false)}, "undefined"},
        {{VASVariant(true), Num(1)}, "undefined"},
        {{VASVariant(true), Num(0)}, "_level0.clip"},
        {{Num(0)}, "_level0.clip"},
        {{Num(1)}, "undefined"},
        {{Num(150), Num(150)}, "_level0.clip"},
        {{Num(150), Num(150), VASVariant(true)}, "_level0.clip"},
        {{Num(10), Num(10)}, "undefined"},
        {{Num(1e300), Num(150)}, "undefined"},
    };
    for (const Row& row : rows)
    {
        const VASVariant member = Get(mouse, "getTopMostEntity");
        VASValueStack& stack = Ctx().GetStack();
        uint32_t pushed = 0;
        for (size_t i = row.args.size(); i > 0; --i)
            if (stack.Push(row.args[i - 1]))
                ++pushed;
        VASVariant result;
        VAS_InvokeClosure(Ctx(), member.ToClosure(Ctx()), mouse.ToScriptable(Ctx()), pushed, &result);
        stack.Pop(pushed);
        EXPECT_EQ(Text(result), row.expected) << "arguments: " << row.args.size();
    }
}

// Outside extension mode listeners hear moves and buttons without arguments, only the
// primary button, and the wheel with its delta (and target).
TEST_F(MouseTest, ListenersOutsideExtensionModeGetNoButtonArguments)
{
    ASSERT_TRUE(OpenMovie(true));
    EXPECT_EQ(Mouse(QvxInputEvent::kMouseMove, 150, 150), Lines{"onMouseMove()"});
    EXPECT_EQ(Click(150, 150), Lines({"onMouseDown()", "bareDown()", "onMouseUp()", "bareUp()"}));
    EXPECT_EQ(Click(150, 150, 1), Lines{}) << "other buttons are not told";
    Root()->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseWheel, 150, 150, 0, 0, 3.0f));
    EXPECT_EQ(host.Step().traces, Lines{"onMouseWheel(3,_level0.clip)"});
    Root()->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseWheel, 10, 10, 0, 0, -2.0f));
    EXPECT_EQ(host.Step().traces, Lines({"onMouseMove()", "onMouseWheel(-2)"})) << "no target, no argument";
}

// In extension mode: (mouse, x, y) for moves, (button, target or null, mouse, x, y) for
// buttons and the wheel; a handler without parameters hears only button 1, without
// arguments.
TEST_F(MouseTest, ListenersInExtensionModeGetButtonTargetMouseAndPosition)
{
    ASSERT_TRUE(OpenMovie(true));
    Extensions(true);
    EXPECT_EQ(Mouse(QvxInputEvent::kMouseMove, 150, 150), Lines{"onMouseMove(0,150,150)"});
    EXPECT_EQ(Click(150, 150), Lines({"onMouseDown(1,_level0.clip,0,150,150)", "bareDown()",
                                      "onMouseUp(1,_level0.clip,0,150,150)", "bareUp()"}));
    g_now += 1000;
    EXPECT_EQ(Click(10, 20, 1), Lines({"onMouseMove(0,10,20)", "onMouseDown(2,null,0,10,20)",
                                       "onMouseUp(2,null,0,10,20)"}))
        << "the right button skips the handler without parameters";
    Root()->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseWheel, 10, 20, 0, 0, 3.0f));
    EXPECT_EQ(host.Step().traces, Lines{"onMouseWheel(3,null,0,10,20)"});
}

// Two presses at one pixel 300 ms apart are a double click (onMouseDown gets a last
// argument true); 301 ms apart they are not.
TEST_F(MouseTest, DoubleClickIsTwoPressesAtOnePixelWithin300Milliseconds)
{
    ASSERT_TRUE(OpenMovie(true));
    Extensions(true);
    struct Row
    {
        uint64_t advance;
        float x;
        bool doubleClick;
    } rows[] = {
        {0, 10, false}, {300, 10, true}, {301, 10, false}, {100, 11, false}, {100, 11, true},
    };
    for (const Row& row : rows)
    {
        g_now += row.advance;
        Root()->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, row.x, 20));
        const Lines lines = host.Step().traces;
        const std::string x = std::to_string(int(row.x));
        const std::string expected = "onMouseDown(1,null,0," + x + ",20" + (row.doubleClick ? ",true)" : ")");
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << "after " << row.advance << " ms at " << x;
        Root()->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseUp, row.x, 20));
        host.Step();
    }
}

// Outside extension mode presses are not timed: the same two presses carry no flag.
TEST_F(MouseTest, DoubleClickIsNotReportedOutsideExtensionMode)
{
    ASSERT_TRUE(OpenMovie(true));
    EXPECT_EQ(Click(10, 20), Lines({"onMouseMove()", "onMouseDown()", "bareDown()", "onMouseUp()", "bareUp()"}));
    EXPECT_EQ(Click(10, 20), Lines({"onMouseDown()", "bareDown()", "onMouseUp()", "bareUp()"}));
}

// A restart shows the cursor and makes it an arrow again on every mouse.
TEST_F(MouseTest, RestartShowsAnArrowOnEveryMouse)
{
    ASSERT_TRUE(OpenMovie(false));
    InstallHandler();
    Root()->SetMouseCount(2);
    host.Restart();
    const std::vector<Event> expected = {{10, 0, 0}, {12, 0, 0}, {10, 0, 1}, {12, 0, 1}};
    EXPECT_EQ(handler->events, expected);
}
