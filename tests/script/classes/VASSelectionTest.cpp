/*
 * Checks the script object Selection against a small movie that SetUp builds in memory and opens.
 * Tests call its methods through Call, which looks up the function, runs it with Selection as
 * `this` and turns the result into text with Describe; Focus then asks the movie root who really
 * holds the focus. A change made by setFocus shows at once, while one made by key input waits in
 * the action queue until RunQueue. Focus announcements are collected by a native listener in a
 * list shared by the whole process, which SetUp and TearDown clear. The extension methods and
 * switches need SetExtensions(true) first.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "player/input/QvxInputEvent.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "tests/player/DisplayTestFixture.h"
#include "tests/player/MovieClipScript.h"
#include "tests/support/ScriptCall.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfButtonWriter.h"
#include "tests/support/swf/SwfTextWriter.h"
#include "text/field/QvxTextFieldInstance.h"

namespace
{
// Given to the placements of a, c and b but not to "plain", which setFocus then refuses.
constexpr uint32_t kEventRelease = 0x800;
constexpr double kControllerMinusOne = -1.0;  // 4294967295 as a controller

// What the onSetFocus listener heard: "argument count: arguments".
std::vector<std::string>& Heard()
{
    // The recorder is a plain function and cannot reach the fixture, so its list is static. It
    // outlives each test and has to be cleared between them.
    static std::vector<std::string> heard;
    return heard;
}

// Gives every kind of result a distinct text, so tests can compare strings. Clips become their
// target path, and null and undefined are tested before the general conversion to text.
std::string Describe(VASRunContext& ctx, const VASVariant& value)
{
    if (value.GetType() == kVASTypeCharacter)
    {
        VASScriptTarget* target = value.ToCharacter(ctx);
        // A value can have the character type and still lead to no target. getModalClip answers
        // this way when no modal clip is set, which the tests tell apart from null and undefined.
        if (!target)
            return "empty clip";
        const VASAtom path = target->GetTargetPath();
        return path.IsEmpty() ? "?" : path.GetText();
    }
    if (value.IsNull())
        return "null";
    if (value.IsUndefined())
        return "undefined";
    const VASAtom atom = value.ToAtom(ctx);
    // Copies by size, so a zero byte inside the text would not cut it short.
    return std::string(atom.GetText(), atom.GetSize());
}

void RecordSetFocus(const VASCallInfo& info)
{
    // The count goes first because listeners get two arguments or three: "2:null,_level0.a"
    // against "3:_level0.a,_level0.c,1".
    std::string line = std::to_string(info.argCount) + ":";
    for (uint32_t i = 0; i < info.argCount; ++i)
        line += (i ? "," : "") + Describe(info.ctx, info.Arg(i));
    Heard().push_back(line);
}
}  // namespace

// A movie of a text field "field" holding "hello world", three button clips "a"
// (6000, 0), "c" (12000, 0) and "b" (0, 6000), each a 2000-twip square, a clip "plain"
// that takes no focus and a button "btn". The field and the button are taken out of the
// tab order, which is a, c (one row), b.
class SelectionTest : public clipscript::MovieClipFixture
{
protected:
    void SetUp() override
    {
        clipscript::MovieClipFixture::SetUp();
        Heard().clear();
        // Each character is defined before the tag that places it: 1 is the field, 2 the square, 3
        // a sprite showing the square, 4 a button that uses the same square.
        SwfMovie movie;
        EditTextSpec fieldDef;
        fieldDef.id = 1;
        fieldDef.text = "hello world";
        movie.tags.Add(37, EditTextBody(fieldDef));
        clipscript::Place(movie.tags, 1, 1, "field", false, 1, 1, false, 0, 0, 0, 10000);
        movie.tags.Add(2, displaytest::RectShape(2, 0, 0, 2000, 2000));
        displaytest::AddSprite(movie.tags, 3, {displaytest::Placement{1, 2}});
        // One sprite is placed three times under different names and depths. The positions matter:
        // the arrow and wrap tests depend on a and c sharing a row and on b lying lower and
        // further left.
        displaytest::AddPlace(movie.tags, displaytest::Placement{2, 3, "a", 1, 1, 6000, 0, 0, kEventRelease});
        displaytest::AddPlace(movie.tags, displaytest::Placement{3, 3, "c", 1, 1, 12000, 0, 0, kEventRelease});
        displaytest::AddPlace(movie.tags, displaytest::Placement{4, 3, "b", 1, 1, 0, 6000, 0, kEventRelease});
        displaytest::AddPlace(movie.tags, displaytest::Placement{5, 3, "plain", 1, 1, 0, 14000});
        SwfButtonRecord record;
        record.states = 0xF;
        record.characterId = 2;
        movie.tags.Add(34, SwfDefineButton2(4, false, {record}, {}));
        displaytest::AddPlace(movie.tags, displaytest::Placement{6, 4, "btn", 1, 1, 16000, 10000});
        // These actions run in the first frame and switch off tab stops for the field and the
        // button. TabEnabledButtonsAndTextFieldsAreTabStopsLikeClips switches them on again.
        ActionAssembler stop;
        clipscript::Assign(stop, "field.tabEnabled", ActionAssembler::Item::Bool(false));
        clipscript::Assign(stop, "btn.tabEnabled", ActionAssembler::Item::Bool(false));
        stop.Action(0x07);
        clipscript::DoAction(movie.tags, stop);
        movie.tags.ShowFrame();
        // A failed assertion here leaves SetUp at once, so root stays null and the test body does
        // not run.
        ASSERT_TRUE(Open(movie));
        root = host.Root();
    }
    void TearDown() override
    {
        Heard().clear();
        clipscript::MovieClipFixture::TearDown();
    }

    // Everything runs in the context of the level 0 sprite, which is why a bare "field" in
    // setFocus resolves to _level0.field.
    VASRunContext& Ctx() { return *root->GetLevel0Sprite()->GetOwnRunContext(); }
    VASAtom Atom(const std::string& text) { return Ctx().GetLookup().Intern(text.c_str()); }
    VASVariant Str(const std::string& text) { return VASVariant(Atom(text)); }
    static VASVariant Num(double value) { return VASVariant(value); }
    // A default VASVariant is undefined, so null has to be set explicitly.
    static VASVariant Null()
    {
        VASVariant value;
        value.SetNull();
        return value;
    }
    // Passes the clip itself, where Str(name) passes its path. setFocus accepts both forms.
    VASVariant ClipValue(const std::string& name)
    {
        VASVariant value;
        value.SetCharacter(Character(name));
        return value;
    }
    // Searches only the direct children of level 0 and answers null for an unknown name, so use
    // the names placed in SetUp.
    QvxScriptCharacter* Character(const std::string& name)
    {
        QvxCharacter* child = root->GetLevel0Sprite()->GetChildren().FindByName(name.c_str(), 8);
        return child ? child->AsScriptCharacter() : nullptr;
    }
    // Null when the child is missing or is no text field.
    QvxTextFieldInstance* Field() { return dynamic_cast<QvxTextFieldInstance*>(Character("field")); }

    // Writes the switch as a member of the global object. Tests may flip it midway, and later
    // reads and calls follow the new state.
    void SetExtensions(bool on)
    {
        root->GetRuntime()->GetGlobal()->SetMember(Ctx(), Atom("qvxExtensions"), VASVariant(on), 0);
    }
    VASScriptObject* Selection()
    {
        VASVariant value;
        Ctx().GetMemberResolved(root->GetRuntime()->GetGlobal(), Atom("Selection"), &value);
        return value.GetObject();
    }
    VASVariant Member(const std::string& name)
    {
        VASVariant value;
        Ctx().GetMemberResolved(Selection(), Atom(name), &value);
        return value;
    }
    // Goes through Selection's own member write, so that names such as modalClip and the focus
    // switches act on the movie root and are not merely stored.
    void Assign(const std::string& name, const VASVariant& value)
    {
        Selection()->SetMember(Ctx(), Atom(name), value, 0);
    }
    // Reads the function anew for each call and holds it in a local while it runs. That matters
    // for the extension methods, where each read makes a fresh function object.
    VASVariant CallValue(const std::string& method, std::initializer_list<VASVariant> args)
    {
        const VASVariant function = Member(method);
        EXPECT_EQ(function.GetType(), kVASTypeFunction) << method;
        return CallWithArguments(Ctx(), function.GetClosure(), Selection(), args);
    }
    std::string Call(const std::string& method, std::initializer_list<VASVariant> args = {})
    {
        return Describe(Ctx(), CallValue(method, args));
    }
    std::string Read(const std::string& name) { return Describe(Ctx(), Member(name)); }

    // Controllers in the same focus group share a holder. With no group assigned, controller 0
    // speaks for all of them.
    std::string Focus(uint32_t controller = 0)
    {
        QvxScriptCharacter* holder = root->GetFocusHolder(controller);
        if (!holder)
            return "none";
        // The path is copied into a string before Release, because GetFocusHolder hands out a
        // reference that this method has to give back.
        const std::string path = holder->GetTargetPath().GetText();
        holder->Release();
        return path;
    }
    // Runs what the focus changes queued.
    void RunQueue() { root->DoActions(); }

    // Registers an object whose onSetFocus is the native recorder. The test gives up its own
    // reference at the end and relies on the listener list to keep the object alive. Only changes
    // made after this call are heard.
    void AddListener()
    {
        VASScriptObject* listener = VASScriptObject::Create(Ctx());
        ASSERT_NE(listener, nullptr);
        VASVariant handler;
        ASSERT_TRUE(handler.InitNativeFunction(Ctx().GetLookup(), RecordSetFocus));
        listener->SetMember(Ctx(), Atom("onSetFocus"), handler, 0);
        VASVariant value;
        value.SetObject(listener);
        CallValue("addListener", {value});
        listener->ReleaseChecked();
    }

    // Counts log entries that contain the text. An entry containing it twice still counts once.
    size_t LogCount(const std::string& text)
    {
        size_t n = 0;
        for (const CapturingLog::Entry& e : host.Log()->entries)
            if (e.text.find(text) != std::string::npos)
                ++n;
        return n;
    }

    QvxMovieRoot* root = nullptr;
};

TEST_F(SelectionTest, GettersAnswerMinusOneAndNullUnlessATextFieldHasTheFocus)
{
    const struct
    {
        const char* focus;  // "" for none
        std::string begin, caret, end, path;
    } cases[] = {
        {"", "-1", "-1", "-1", "null"},
        {"a", "-1", "-1", "-1", "_level0.a"},
        {"field", "0", "0", "0", "_level0.field"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.focus);
        // Sets the focus on the root directly, not through setFocus. The field's selection
        // therefore stays at 0, where setFocus would have selected all 11 characters.
        root->SetFocusedCharacter(0, *c.focus ? Character(c.focus) : nullptr);
        EXPECT_EQ(Call("getBeginIndex"), c.begin);
        EXPECT_EQ(Call("getCaretIndex"), c.caret);
        EXPECT_EQ(Call("getEndIndex"), c.end);
        EXPECT_EQ(Call("getFocus"), c.path);
        EXPECT_EQ(Call("getFocus", {Num(3)}), c.path) << "outside extensions the controller argument is ignored";
    }
}

TEST_F(SelectionTest, SetSelectionWithFewerThanTwoArgumentsSelectsTheWholeText)
{
    // setSelection works on the focused text field, so the field must hold the focus before the
    // cases run.
    ASSERT_EQ(Call("setFocus", {Str("field")}), "true");
    ASSERT_EQ(Focus(), "_level0.field");
    const struct
    {
        std::vector<double> args;
        std::string begin, end;
    } cases[] = {
        {{2, 5}, "2", "5"},
        {{3}, "0", "11"},
        {{}, "0", "11"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.size());
        // Collapses the selection first. Otherwise the 0 to 11 left by the one-argument case would
        // let the last case pass without doing anything.
        Call("setSelection", {Num(0), Num(0)});
        // Call takes a braced list whose length is fixed when compiling, hence one branch for each
        // argument count.
        if (c.args.size() == 2)
            EXPECT_EQ(Call("setSelection", {Num(c.args[0]), Num(c.args[1])}), "undefined");
        else if (c.args.size() == 1)
            Call("setSelection", {Num(c.args[0])});
        else
            Call("setSelection");
        // Compares the script's answer with the field's own state, then both with the expected
        // numbers. "hello world" has 11 characters, so the whole text is 0 to 11.
        EXPECT_EQ(Call("getBeginIndex"), std::to_string(Field()->GetSelectionBegin()));
        EXPECT_EQ(Call("getEndIndex"), std::to_string(Field()->GetSelectionEnd()));
        EXPECT_EQ(Call("getBeginIndex"), c.begin);
        EXPECT_EQ(Call("getEndIndex"), c.end);
    }
}

// Focusing the field that already has the focus selects its whole text again, as the
// first focusing did; a field with noAutoSelection keeps its selection.
TEST_F(SelectionTest, SetFocusOnTheFocusedFieldSelectsItsTextAgain)
{
    const struct
    {
        bool noAutoSelection;
        std::string begin, end;
    } cases[] = {
        {false, "0", "11"},
        {true, "2", "5"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.noAutoSelection);
        // Drops the focus left by the previous case, so that the next setFocus is a real change
        // and the later one a repeat.
        Call("setFocus", {Null()});
        Field()->SetFieldFlag(QvxTextFieldInstance::kNoAutoSelection, c.noAutoSelection);
        ASSERT_EQ(Call("setFocus", {Str("field")}), "true");
        // Narrows the selection to 2 to 5, so the repeated setFocus has something to change: the
        // plain field goes back to 0 to 11, the flagged one stays at 2 to 5.
        Call("setSelection", {Num(2), Num(5)});
        EXPECT_EQ(Call("setFocus", {Str("field")}), "true");
        EXPECT_EQ(Focus(), "_level0.field");
        EXPECT_EQ(Call("getBeginIndex"), c.begin);
        EXPECT_EQ(Call("getEndIndex"), c.end);
    }
}

TEST_F(SelectionTest, SetFocusRefusedByTheTargetKeepsTheFocusAndNullClearsIt)
{
    // The rows run in order and build on each other: a refused row expects the focus of the row
    // before it. A path that names nothing clears the focus and answers true, while a path to a
    // clip that takes no focus is refused. Keep the order when adding rows.
    const struct
    {
        const char* what;
        VASVariant arg;
        bool withArg;
        std::string result, focusAfter;
    } cases[] = {
        {"path of a button clip", Str("a"), true, "true", "_level0.a"},
        {"path of a clip without focus", Str("plain"), true, "false", "_level0.a"},
        {"clip without focus", ClipValue("plain"), true, "false", "_level0.a"},
        {"no argument", VASVariant(), false, "false", "_level0.a"},
        {"clip value", ClipValue("c"), true, "true", "_level0.c"},
        {"null", Null(), true, "true", "none"},
        {"absolute path", Str("_level0.b"), true, "true", "_level0.b"},
        {"path naming nothing", Str("nothing.here"), true, "true", "none"},
        {"text field", Str("field"), true, "true", "_level0.field"},
        {"undefined", VASVariant(), true, "true", "none"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // withArg separates a call without arguments, which is refused, from one passing
        // undefined, which clears the focus.
        EXPECT_EQ(c.withArg ? Call("setFocus", {c.arg}) : Call("setFocus"), c.result);
        EXPECT_EQ(Focus(), c.focusAfter);
    }
}

TEST_F(SelectionTest, ListenersHearTwoArgumentsAndTheControllerOnlyWithExtensions)
{
    AddListener();
    Call("setFocus", {Str("a")});
    SetExtensions(true);
    // Controller 1 is still in group 0 with controller 0, so the old focus it reports is a, which
    // was set without naming a controller.
    Call("setFocus", {Str("c"), Num(1)});
    SetExtensions(false);
    Call("setFocus", {Null()});
    EXPECT_EQ(Heard(), (std::vector<std::string>{"2:null,_level0.a", "3:_level0.a,_level0.c,1", "2:_level0.c,null"}));
}

TEST_F(SelectionTest, InputFocusChangeWaitsForTheActionQueue)
{
    AddListener();
    root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 9, 0, 0, 0));
    // HandleEvent takes the key press in and ProcessInput works on it. Both are needed, yet the
    // focus itself moves only when the queue runs.
    root->ProcessInput();
    EXPECT_EQ(Focus(), "none") << "input handling only queues the change";
    EXPECT_TRUE(Heard().empty());
    RunQueue();
    EXPECT_EQ(Focus(), "_level0.a");
    EXPECT_EQ(Heard(), (std::vector<std::string>{"2:null,_level0.a"}));
}

TEST_F(SelectionTest, RemovedFocusIsDroppedAndAnnounced)
{
    Call("setFocus", {Str("c")});
    // Added after the first setFocus, so that the removal is the only change it hears.
    AddListener();
    ASSERT_EQ(Focus(), "_level0.c");
    Character("c")->RemoveFromParent();
    EXPECT_EQ(Focus(), "none");
    ASSERT_EQ(Heard().size(), 1u);
    // Checks only the count and the final null. The text for the removed clip in the middle is
    // left open.
    EXPECT_EQ(Heard()[0].substr(0, 2), "2:");
    EXPECT_EQ(Heard()[0].substr(Heard()[0].size() - 5), ",null");
}

TEST_F(SelectionTest, CallingOrConstructingSelectionGivesNull)
{
    VASVariant self;
    self.SetObject(Selection());
    VASVariant result;
    // Calling and constructing end differently: the call succeeds with null as its result, while
    // construction reports false and leaves no object behind.
    ASSERT_TRUE(VAS_InvokeClosure(Ctx(), self.GetClosure(), nullptr, 0, &result));
    EXPECT_TRUE(result.IsNull());
    VASVariant made;
    VASValueStack& stack = Ctx().GetStack();
    EXPECT_FALSE(Ctx().ConstructObject(self.GetClosure(), 0, stack.GetTopIndex(), &made));
    EXPECT_EQ(made.GetObject(), nullptr) << "new Selection makes no object";
}

TEST_F(SelectionTest, ExtensionMembersExistOnlyWithExtensions)
{
    EXPECT_EQ(Read("moveFocus"), "undefined");
    // With extensions off the name has no special meaning, so the string is stored as is and the
    // root's two switch bits stay 0.
    Assign("disableFocusKeys", Str("x"));
    EXPECT_EQ(Read("disableFocusKeys"), "x") << "an ordinary member";
    EXPECT_EQ((root->GetFlags() >> QvxMovieRoot::kSwitchDisableFocusKeys) & 3u, 0u);

    SetExtensions(true);
    // The stored "x" is now hidden by the switch, which was never set and so reads undefined.
    EXPECT_EQ(Read("disableFocusKeys"), "undefined") << "the switch answers before the member";
    const VASVariant first = Member("moveFocus");
    const VASVariant second = Member("moveFocus");
    ASSERT_EQ(first.GetType(), kVASTypeFunction);
    // Both values are still held during the comparison, so the second object cannot have reused
    // the address of a freed first one.
    EXPECT_NE(first.GetObject(), second.GetObject()) << "each read makes its own function object";
}

TEST_F(SelectionTest, FocusSwitchesReadTrueThenUndefined)
{
    SetExtensions(true);
    const struct
    {
        const char* name;
        uint32_t shift;
    } switches[] = {
        {"disableFocusAutoRelease", QvxMovieRoot::kSwitchDisableFocusAutoRelease},
        {"alwaysEnableArrowKeys", QvxMovieRoot::kSwitchAlwaysEnableArrowKeys},
        {"alwaysEnableKeyboardPress", QvxMovieRoot::kSwitchAlwaysEnableKeyboardPress},
        {"disableFocusRolloverEvent", QvxMovieRoot::kSwitchDisableFocusRolloverEvent},
        {"disableFocusKeys", QvxMovieRoot::kSwitchDisableFocusKeys},
    };
    for (const auto& s : switches)
    {
        SCOPED_TRACE(s.name);
        // Each switch takes two bits of the root's flags, starting at its shift. The mask removes
        // those two, and the rest must be the same after the write.
        const uint32_t others = root->GetFlags() & ~(3u << s.shift);
        EXPECT_EQ(Read(s.name), "undefined");
        Assign(s.name, VASVariant(true));
        EXPECT_EQ(Read(s.name), "true");
        // True is stored as 1 and false as 0. The getter answers true for 1 and undefined for 0,
        // so a script never reads false here.
        EXPECT_EQ((root->GetFlags() >> s.shift) & 3u, 1u);
        EXPECT_EQ(root->GetFlags() & ~(3u << s.shift), others) << "only its own two bits";
        Assign(s.name, Str("0"));
        EXPECT_EQ(Read(s.name), "true") << "a non-empty string is true from SWF 7";
        Assign(s.name, VASVariant(false));
        EXPECT_EQ(Read(s.name), "undefined");
        EXPECT_EQ((root->GetFlags() >> s.shift) & 3u, 0u);
    }
}

TEST_F(SelectionTest, ControllerFocusGroupsMapRaiseTheGroupCountAndRefuseGroup16)
{
    SetExtensions(true);
    EXPECT_EQ(Read("numFocusGroups"), "1");
    // Group 3 raises the count to 3 + 1 = 4. Its mask has only the bit of controller 1, so 2, and
    // group 0 is left with 65535 - 2 = 65533.
    EXPECT_EQ(Call("setControllerFocusGroup", {Num(1), Num(3)}), "true");
    EXPECT_EQ(Read("numFocusGroups"), "4");
    EXPECT_EQ(Call("getControllerMaskByFocusGroup", {Num(3)}), "2");
    EXPECT_EQ(Call("getControllerMaskByFocusGroup"), "65533") << "group 0 keeps the other 15";
    EXPECT_EQ(Call("getControllerFocusGroup", {Num(1)}), "3");
    // Group 16 is refused with false and changes neither the mapping nor the count. A missing
    // group argument answers undefined instead.
    EXPECT_EQ(Call("setControllerFocusGroup", {Num(1), Num(16)}), "false");
    EXPECT_EQ(Call("getControllerFocusGroup", {Num(1)}), "3");
    EXPECT_EQ(Read("numFocusGroups"), "4");
    EXPECT_EQ(Call("setControllerFocusGroup", {Num(1)}), "undefined");
    EXPECT_EQ(Call("setControllerFocusGroup", {Num(1), Num(0)}), "true");
    EXPECT_EQ(Read("numFocusGroups"), "4") << "the count never falls";
}

TEST_F(SelectionTest, MoveFocusLogsAnUnknownKeyAndMovesByTabAndArrows)
{
    SetExtensions(true);
    // Key names are case-sensitive: "Up" is unknown, gets logged and moves nothing, while the
    // lower-case names further down work.
    EXPECT_EQ(Call("moveFocus", {Str("Up")}), "undefined");
    EXPECT_EQ(LogCount("moveFocus: invalid string id for key: 'Up'"), 1u);
    EXPECT_EQ(Call("moveFocus"), "undefined");
    EXPECT_EQ(Focus(), "none");

    // With no focus and no start given, Tab picks the first stop, a.
    EXPECT_EQ(Call("moveFocus", {Str("tab")}), "_level0.a");
    RunQueue();
    EXPECT_EQ(Focus(), "_level0.a");
    EXPECT_EQ(Call("moveFocus", {Str("right")}), "_level0.c") << "arrows move without a shown rectangle";
    RunQueue();
    EXPECT_EQ(Focus(), "_level0.c");
    // The second argument replaces the focus as the starting point: one step back from b in the
    // order a, c, b is c.
    EXPECT_EQ(Call("moveFocus", {Str("shifttab"), ClipValue("b")}), "_level0.c") << "from the given start";
    EXPECT_EQ(Call("moveFocus", {Str("right")}), "_level0.c") << "nothing to the right: the start stays chosen";
    RunQueue();
    EXPECT_EQ(Focus(), "_level0.c");
}

TEST_F(SelectionTest, TabEnabledButtonsAndTextFieldsAreTabStopsLikeClips)
{
    // Each child answers for itself whether it is a tab stop, not only clips.
    SetExtensions(true);
    VASRunContext& ctx = *root->GetLevel0Sprite()->GetEnvironment();
    VASVariant on;
    on.SetBool(true);
    for (const char* name : {"field", "btn"})
        ASSERT_TRUE(Character(name)->SetMember(ctx, ctx.GetLookup().Intern("tabEnabled"), on, 0)) << name;
    // The arguments are key, scope, loop and start. Once enabled, the field and then the button
    // follow b, since both lie below it.
    EXPECT_EQ(Call("findFocus", {Str("tab"), VASVariant(), VASVariant(false), ClipValue("b")}), "_level0.field");
    EXPECT_EQ(Call("findFocus", {Str("tab"), VASVariant(), VASVariant(false), ClipValue("field")}), "_level0.btn");
}

TEST_F(SelectionTest, FindFocusWithLoopWrapsToTheFarEdgeAndMovesNothing)
{
    SetExtensions(true);
    // The focus stays on a throughout, so each pass can show that a search from another start
    // leaves it alone.
    root->SetFocusedCharacter(0, Character("a"));
    // In twips the left edges are b 0, a 6000, c 12000. Right from c therefore wraps to b, and
    // left from a wraps to c, whose right edge is 14000. b is no neighbour of a for left, as it
    // lies in a lower row. Tab wraps even with loop false. A search without a result gives null,
    // an unknown key undefined.
    const struct
    {
        const char* key;
        bool loop;
        const char* start;
        std::string expected;
    } cases[] = {
        {"right", true, "a", "_level0.c"},   // a real neighbour
        {"right", true, "c", "_level0.b"},   // wraps: smallest left edge (not the first stop, a)
        {"right", false, "c", "null"},
        {"left", true, "a", "_level0.c"},    // largest right edge
        {"up", true, "a", "_level0.b"},      // largest bottom edge
        {"down", true, "c", "_level0.a"},    // smallest top edge, the first of a tie
        {"tab", true, "b", "_level0.a"},     // Tab wraps in the search itself
        {"shifttab", false, "a", "_level0.b"},
        {"Right", true, "a", "undefined"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " from " + c.start);
        EXPECT_EQ(Call("findFocus", {Str(c.key), VASVariant(), VASVariant(c.loop), ClipValue(c.start)}), c.expected);
        EXPECT_EQ(Focus(), "_level0.a") << "the search moves nothing";
    }
    // Runs the queue to show that no search left a delayed change behind.
    RunQueue();
    EXPECT_EQ(Focus(), "_level0.a");
    EXPECT_EQ(LogCount("invalid string id"), 0u) << "findFocus is silent about unknown keys";
}

TEST_F(SelectionTest, ModalClipTakesOnlySpritesAndBoundsTheSearch)
{
    SetExtensions(true);
    EXPECT_EQ(Call("getModalClip"), "empty clip");
    Call("setModalClip", {ClipValue("c")});
    EXPECT_EQ(Call("getModalClip"), "_level0.c");
    EXPECT_EQ(Read("modalClip"), "_level0.c");
    // c is still the modal clip at this point, so the empty answer shows that the button cleared
    // it and was not simply ignored.
    Call("setModalClip", {ClipValue("btn")});
    EXPECT_EQ(Call("getModalClip"), "empty clip") << "a button clears the modal clip";
    // The modalClip member and the two methods share one state: what is assigned here is read back
    // through getModalClip.
    Assign("modalClip", ClipValue("a"));
    EXPECT_EQ(Call("getModalClip", {Num(0)}), "_level0.a");
    Assign("modalClip", ClipValue("field"));
    EXPECT_EQ(Read("modalClip"), "empty clip") << "a text field clears it too";
    // Clip a holds nothing but a shape, and a is not counted as part of its own scope.
    EXPECT_EQ(Call("findFocus", {Str("tab"), ClipValue("a"), VASVariant(true)}), "null")
        << "a scope without focusable descendants offers nothing";
    EXPECT_EQ(Call("findFocus", {Str("tab"), VASVariant(), VASVariant(true)}), "_level0.a")
        << "the scoped list does not stay behind";
}

TEST_F(SelectionTest, FocusBitmaskAndArrayListTheControllersOfACharacter)
{
    SetExtensions(true);
    root->SetFocusedCharacter(0, Character("a"));
    // Each controller has one bit. The answer covers controllers 0 to 3, all in group 0, so 1 + 2
    // + 4 + 8 = 15.
    EXPECT_EQ(Call("getFocusBitmask", {ClipValue("a")}), "15");
    Call("setControllerFocusGroup", {Num(2), Num(1)});
    // Controller 2 now follows group 1, which has no focus, so its bit 4 drops out: 15 - 4 = 11,
    // listed as 0, 1 and 3.
    EXPECT_EQ(Call("getFocusBitmask", {ClipValue("a")}), "11");
    EXPECT_EQ(Call("getFocusArray", {ClipValue("a")}), "0,1,3");
    EXPECT_EQ(Call("getFocusBitmask", {Num(5)}), "4") << "no character: the controllers without focus";
    EXPECT_EQ(Call("getFocusBitmask"), "null");
    EXPECT_EQ(Call("getFocusArray"), "null");
}

TEST_F(SelectionTest, CaptureFocusTakesTheFirstTabStopWhenNothingHasTheFocus)
{
    SetExtensions(true);
    // Focus is read without running the queue, so captureFocus has to take effect at once. Its
    // first argument decides whether the focus rectangle shows, and leaving it out shows it.
    EXPECT_EQ(Call("captureFocus"), "_level0.a");
    EXPECT_EQ(Focus(), "_level0.a");
    EXPECT_TRUE(root->IsFocusRectShown(0));
    EXPECT_EQ(Call("captureFocus", {VASVariant(false)}), "_level0.a");
    EXPECT_FALSE(root->IsFocusRectShown(0));
}

// Controller -1 reaches the methods as 4294967295; the root holds 16 controllers.
TEST_F(SelectionTest, ControllerPastTheLastAnswersTheInitialResultAndTouchesNothing)
{
    SetExtensions(true);
    // Gives controller 0 a focus that every row below must leave in place.
    Call("setFocus", {Str("a")});
    const VASVariant bad = Num(kControllerMinusOne);
    // Each row puts the bad controller where its method expects one. The other arguments would
    // have an effect with a valid controller: captureFocus with false, for instance, would hide
    // the focus rectangle checked below.
    const struct
    {
        const char* method;
        std::vector<VASVariant> args;
        std::string expected;
    } cases[] = {
        {"getBeginIndex", {bad}, "-1"},
        {"getCaretIndex", {bad}, "-1"},
        {"getEndIndex", {bad}, "-1"},
        {"getFocus", {bad}, "null"},
        {"setFocus", {Str("c"), bad}, "false"},
        {"setFocus", {Null(), bad}, "false"},
        {"setSelection", {Num(0), Num(1), bad}, "undefined"},
        {"captureFocus", {VASVariant(false), bad}, "undefined"},
        {"moveFocus", {Str("tab"), VASVariant(), VASVariant(false), bad}, "undefined"},
        {"findFocus", {Str("tab"), VASVariant(), VASVariant(true), VASVariant(), VASVariant(false), bad}, "undefined"},
        {"setModalClip", {ClipValue("c"), bad}, "undefined"},
        {"getModalClip", {bad}, "undefined"},
        {"getControllerFocusGroup", {bad}, "undefined"},
        {"setControllerFocusGroup", {bad, Num(2)}, "false"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        std::string result;
        // The argument count picks the call, as a braced list cannot be built from a vector. The
        // default branch reads six arguments, so a new row needs one to four or six of them, or a
        // branch of its own.
        switch (c.args.size())
        {
        case 1:
            result = Call(c.method, {c.args[0]});
            break;
        case 2:
            result = Call(c.method, {c.args[0], c.args[1]});
            break;
        case 3:
            result = Call(c.method, {c.args[0], c.args[1], c.args[2]});
            break;
        case 4:
            result = Call(c.method, {c.args[0], c.args[1], c.args[2], c.args[3]});
            break;
        default:
            result = Call(c.method, {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]});
            break;
        }
        EXPECT_EQ(result, c.expected);
        // Runs the queue before looking, so that a change that was only queued would show up as
        // well.
        RunQueue();
        EXPECT_EQ(Focus(), "_level0.a");
        EXPECT_TRUE(root->IsFocusRectShown(0));
        EXPECT_EQ(Call("getModalClip"), "empty clip");
        EXPECT_EQ(Read("numFocusGroups"), "1");
    }
}
