// Text field input in the headless host: typed characters through the restrict set,
// keys and characters run in the action phase of the frame they arrive in, Insert,
// focus selection, the wheel, onChanged and onScroller, link styles that follow the
// mice, and "asfunction:" links.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/QvxDeferredActions.h"
#include "player/input/QvxInputEvent.h"
#include "script/classes/VASStyleSheetInstance.h"
#include "tests/support/fonts/FixedAdvanceTypeface.h"
#include "tests/text/TextFieldMovieFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/ScriptCall.h"
#include "text/QvxCharFormat.h"
#include "text/QvxCharRangeSet.h"
#include "text/edit/QvxClipboardState.h"
#include "text/edit/QvxEditKeyBindings.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/edit/QvxImeComposition.h"
#include "text/edit/QvxTextEditor.h"
#include "text/QvxTextLinkState.h"

using namespace fieldtest;

namespace
{
// Drives a played movie's text field with input events and checks its text, caret, focus,
// scrolling, link colours and traces. The usual path is to play a movie, look the field up by
// name, focus it, send events and then step the host, because keys and characters act in the next
// step. Traces written by script handlers in that step come back in its HeadlessStep. Tests that
// need a layout call InstallFonts and SizeText as well, since text without a size or a font
// library gives no lines to scroll or point at. The font library is the one object the fixture
// itself owns across a test.
class TextFieldInputTest : public TextFieldMovieTest
{
protected:
    void TearDown() override
    {
        // The root has to exist still, so this comes before the base teardown. The state slot is
        // emptied first, then the reference that came from new is given back. Tests that installed
        // no fonts skip all of it.
        if (m_fonts)
        {
            host.Root()->PutState(kQvxStateFontLib, nullptr);
            m_fonts->Release();
            m_fonts = nullptr;
        }
        TextFieldMovieTest::TearDown();
    }

    // Fixed-advance fonts for the default face, so that text has a layout to point at.
    void InstallFonts()
    {
        // The reference from new stays with the fixture until TearDown. Call this once per test: a
        // second call would overwrite the pointer and the first library would not be released.
        m_fonts = new FixedAdvanceFontLib;
        m_fonts->Add("Times New Roman");
        host.Root()->PutState(kQvxStateFontLib, m_fonts);
        // One frame passes with the library in place before the caller asks for lines or scroll
        // limits.
        host.Step();
    }

    // Definitions without a font give their text no size: 12 points for the defaults
    // and the text there is.
    static void SizeText(QvxTextFieldInstance* field)
    {
        QvxTextView* view = field->GetTextView();
        QvxTextDocument* document = view->GetDocument();
        QvxCharFormat sized(document->GetFormatPool()->Heap());
        // Sizes are in twips, 20 to the point, so 240 is 12 points.
        sized.SetFontSizeTwips(240);
        // The merge hands back a separate format that has to be released here. The size is the one
        // attribute set in the format merged in, and a null result leaves the document's default
        // as it was.
        if (QvxCharFormat* merged = document->GetDefaultCharFormat()->Merge(sized))
        {
            document->SetDefaultCharFormat(*merged);
            merged->Release();
        }
        // The default format covers text to come; this call covers the text already there, from
        // position 0 to the end, which -1 stands for.
        view->SetCharFormat(sized, 0, -1);
    }

    // field.<name> = function () { <body> }
    static void AssignHandler(ActionAssembler& a, const std::string& name, ActionAssembler body)
    {
        // The body was passed by value, so ending it here leaves the caller's assembler untouched.
        // Callers hand over a body without an End of its own.
        body.End();
        a.Push({Item::String("field")});
        a.GetVariable();
        a.Push({Item::String(name)});
        a.DefineFunction("", {}, body);
        // The stack now holds the object, the member name and the function, in the order SetMember
        // takes them. Pushing them in another order would set the wrong member.
        a.SetMember();
    }

    // field.<name> = function () { trace(text); }
    static void AssignTracingHandler(ActionAssembler& a, const std::string& name, const std::string& text)
    {
        ActionAssembler body;
        body.Push({Item::String(text)});
        body.Trace();
        AssignHandler(a, name, body);
    }

    // Plays one field whose frame script runs `script` (handlers, functions).
    bool PlayWithScript(const EditTextSpec& fieldDef, const ActionAssembler& script)
    {
        Frame frame;
        // The instance name has to match the "field" that the assembled scripts look up as a
        // variable.
        frame.fields.push_back({fieldDef, "field"});
        frame.script = script;
        frame.hasScript = true;
        return Play({frame});
    }

    // Keys and characters sent here have no effect on the text until host.Step() runs the frame's
    // actions, so step before checking a result.
    void Send(const QvxInputEvent& event) { host.Root()->HandleEvent(event); }

    // Gives the field the focus of controller 0 and steps once. That step also runs whatever else
    // was queued, so send the events under test after this call. With the default reason the
    // field's whole text may become selected, and a typed character would then replace it.
    void FocusField(QvxTextFieldInstance* field, uint32_t reason = QvxScriptCharacter::kFocusByKeyOrScript)
    {
        host.Root()->SetMovieFocus(true);
        host.Root()->SetFocusTo(field, field, 0, reason);
        // The change is queued with the frame's actions.
        host.Step();
        // This is an EXPECT, so a test whose field did not get the focus is marked failed but
        // still runs on.
        EXPECT_TRUE(field->HoldsFocus());
    }

    // Answers the colour at a text position without its alpha. The value for a position without a
    // format, 0xDEADBEEF, has bits above the low 24, so it cannot equal a colour that was really
    // read.
    static uint32_t ColorAt(QvxTextFieldInstance* field, uint32_t position)
    {
        QvxCharFormat* format = nullptr;
        QvxParaFormat* paragraph = nullptr;
        if (!field->GetTextView()->GetDocument()->GetFormatsAt(position, &format, &paragraph) || !format)
            return 0xDEADBEEFu;
        return format->GetColor() & 0xFFFFFFu;
    }

    // Counts whole-line matches, each comparison adding 0 or 1. A line "field changed" therefore
    // does not count as "changed".
    static size_t Count(const std::vector<std::string>& lines, const std::string& line)
    {
        size_t n = 0;
        for (const std::string& l : lines)
            n += l == line;
        return n;
    }

    // Owned from InstallFonts until TearDown, and null in tests that need no layout.
    FixedAdvanceFontLib* m_fonts = nullptr;
};

// Calls the filter directly, without focus or frames. A character is tried as typed and then in
// its other case, and the accepted form is what is entered: under "a-z", 'A' is not in the set but
// 'a' is, so 'a' comes out.
TEST_F(TextFieldInputTest, RestrictAcceptsOnlyItsCharactersOrTheirOtherCase)
{
    EditTextSpec fieldDef;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    struct Row
    {
        const char* restrict;
        char16_t typed;
        bool accepted;
        char16_t entered;
    };
    // The less plain rows: "A-Z^Q" takes Q out again, and q with it, as neither case is left. The
    // literal "\\-" is an escaped dash and accepts the dash itself. The reversed range "z-a"
    // accepts just its first character. A backslash at the end of "ab\\" adds nothing. The bytes
    // C3 A9 are U+00E9 in UTF-8, so the set is read as UTF-8 and case pairs work beyond ASCII.
    const Row rows[] = {
        {"a-z", u'A', true, u'a'},   {"a-z", u'q', true, u'q'},   {"a-z", u'1', false, 0},
        {"^0-9", u'5', false, 0},    {"^0-9", u'x', true, u'x'},  {"^0-9", u'%', true, u'%'},
        {"A-Z^Q", u'Q', false, 0},   {"A-Z^Q", u'q', false, 0},   {"A-Z^Q", u'R', true, u'R'},
        {"A-Z^Q", u'r', true, u'R'}, {"\\-", u'-', true, u'-'},   {"\\-", u'a', false, 0},
        {"z-a", u'z', true, u'z'},   {"z-a", u'a', false, 0},     {"z-a", u'm', false, 0},
        {"", u'a', false, 0},        {"", u' ', false, 0},        {"ab\\", u'b', true, u'b'},
        {"ab\\", u'\\', false, 0},   {nullptr, u'#', true, u'#'}, {"\xC3\xA9", u'\u00C9', true, u'\u00E9'},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.restrict ? row.restrict : "(none)") + " typed " + char(row.typed));
        field->SetRestrict(row.restrict);
        // Null and the empty string must stay apart: null means no restriction, while "" refuses
        // every character typed in these rows.
        EXPECT_EQ(field->GetRestrict() == nullptr, row.restrict == nullptr);
        uint32_t entered = 0;
        EXPECT_EQ(field->FilterTypedChar(row.typed, &entered), row.accepted);
        // A refused character has no entered form to rely on, so the output is compared for
        // accepted rows alone.
        if (row.accepted)
        {
            EXPECT_EQ(entered, uint32_t(row.entered));
        }
    }
}

// Shows the queueing of input: three characters sent between frames leave the text empty, and one
// step then handles them all in order.
TEST_F(TextFieldInputTest, KeysAndCharactersRunInTheActionPhaseOfTheFrameTheyArriveIn)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("");
    ActionAssembler script;
    AssignTracingHandler(script, "onChanged", "changed");
    ASSERT_TRUE(PlayWithScript(fieldDef, script));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    FocusField(field);
    field->SetRestrict("a-z");

    Send(QvxInputEvent::MakeChar('H'));
    Send(QvxInputEvent::MakeChar('1'));
    Send(QvxInputEvent::MakeChar('i'));
    EXPECT_EQ(Text(field), "") << "nothing runs before the frame";
    HeadlessStep step = host.Step();
    EXPECT_EQ(Text(field), "hi") << "the capital passes as its lower case, the digit is refused";
    // onChanged comes once per accepted character and not once per frame: 'H' and 'i' give two
    // calls, the refused '1' gives none.
    EXPECT_EQ(Count(step.traces, "changed"), 2u);
    EXPECT_EQ(field->GetCaretIndex(), 2);

    // Left arrow: a key down through the editor's bindings.
    Send(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 37, 0, 0));
    // Key code 37 moves the caret from 2 to 1. The release is sent too, and the caret moves one
    // place for the pair.
    Send(QvxInputEvent::MakeKey(QvxInputEvent::kKeyUp, 37, 0, 0));
    step = host.Step();
    EXPECT_EQ(field->GetCaretIndex(), 1);
    EXPECT_EQ(Count(step.traces, "changed"), 0u);

    // A script assignment is no input.
    field->SetText("script", false, true);
    // The step gives a wrongly queued onChanged the chance to run; without it the count of 0 would
    // prove nothing.
    step = host.Step();
    EXPECT_EQ(Count(step.traces, "changed"), 0u);
}

// A character above U+FFFF is typed as its two UTF-16 halves, which the field keeps as a
// surrogate pair: a script reading the text gets the one character's four UTF-8 bytes,
// and traces them so.
TEST_F(TextFieldInputTest, ACharacterTypedAsASurrogatePairReadsBackAsOneCharacter)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("");
    // field.onChanged = function () { trace(field.text); }
    ActionAssembler traceText;
    traceText.Push({Item::String("field")});
    traceText.GetVariable();
    traceText.Push({Item::String("text")});
    traceText.GetMember();
    traceText.Trace();
    ActionAssembler script;
    AssignHandler(script, "onChanged", traceText);
    ASSERT_TRUE(PlayWithScript(fieldDef, script));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    FocusField(field);

    // D83D and DE00 are the halves of U+1F600: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is
    // F0 9F 98 80 in UTF-8.
    for (uint32_t unit : {uint32_t('a'), 0xD83Du, 0xDE00u, uint32_t('b')})
        Send(QvxInputEvent::MakeChar(unit));
    const HeadlessStep step = host.Step();
    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the escape \x80.
    EXPECT_EQ(Text(field), "a\xF0\x9F\x98\x80" "b");
    ASSERT_FALSE(step.traces.empty());
    // The last trace is the one compared, because onChanged can also run earlier, while the text
    // is still incomplete.
    EXPECT_EQ(step.traces.back(), "a\xF0\x9F\x98\x80" "b");

    // A script's text goes in and comes out whole; the UTF-8 form of a lone half is no
    // character and reads as U+FFFD.
    field->SetText("\xF0\x9F\x98\x80" "c\xED\xA0\xBD", false, true);
    // ED A0 BD is the three-byte form of the lone half D83D. Coming from a script it is replaced
    // by EF BF BD, which is U+FFFD, while the full character before it is kept.
    EXPECT_EQ(Text(field), "\xF0\x9F\x98\x80" "c\xEF\xBF\xBD");
    // A half typed alone stays a unit of its own; a host may also give the character
    // whole.
    field->SetText("", false, true);
    Send(QvxInputEvent::MakeChar(0xD83D));
    Send(QvxInputEvent::MakeChar('d'));
    Send(QvxInputEvent::MakeChar(0x1F600));
    host.Step();
    // Here the lone half was typed, so it stays a unit and reads back as ED A0 BD, unlike the same
    // bytes set by a script. The 'd' after it is no low half and does not pair with it. The whole
    // 0x1F600 reads back as the same four bytes as a typed pair.
    EXPECT_EQ(Text(field), "\xED\xA0\xBD" "d\xF0\x9F\x98\x80");
}

// Follows the mode through the presses: off, on after the first, off and on again through two
// repeats, then off after the last. Key code 45 is Insert.
TEST_F(TextFieldInputTest, InsertTogglesOverwriteOncePerKeyDown)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("abc");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    FocusField(field);
    QvxTextEditor* editor = field->GetEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->IsOverwriteMode());

    Send(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 45, 0, 0));
    host.Step();
    EXPECT_TRUE(editor->IsOverwriteMode());
    // Held down: the repeats toggle each time; the release does not.
    Send(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 45, 0, 0));
    Send(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 45, 0, 0));
    Send(QvxInputEvent::MakeKey(QvxInputEvent::kKeyUp, 45, 0, 0));
    host.Step();
    // Two repeats bring the mode back to on. Had the release toggled as well, it would be off
    // here.
    EXPECT_TRUE(editor->IsOverwriteMode());
    Send(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 45, 0, 0));
    host.Step();
    EXPECT_FALSE(editor->IsOverwriteMode());
}

// The field is made the focused character directly, although it answers that it is not focusable,
// so that its own handlers are what refuse the input.
TEST_F(TextFieldInputTest, ReadOnlyNonSelectableFieldQueuesNothingForKeysOrCharacters)
{
    EditTextSpec fieldDef;
    fieldDef.readOnly = true;
    fieldDef.noSelect = true;
    fieldDef.text = std::string("fixed");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    QvxMovieRoot* root = host.Root();
    root->SetMovieFocus(true);
    root->SetFocusedCharacter(0, field);
    EXPECT_FALSE(field->IsFocusable());
    EXPECT_FALSE(field->IsTabable());
    // Taken before the handlers are called. The comparison after them shows that nothing was
    // queued, which the unchanged text alone would not prove.
    const uint32_t queued = root->GetActionQueue().QueuedCount(4);
    VASEventId key(VASEventId::kKeyDown);
    key.keyCode = 65;
    key.controllerIndex = 0;
    uint32_t handled = 0;
    // The handlers are called directly, so the result does not depend on how the root passes
    // events on.
    field->OnKeyEvent(key, &handled);
    EXPECT_TRUE(field->OnCharEvent('x', 0)) << "characters are answered as taken";
    EXPECT_EQ(root->GetActionQueue().QueuedCount(4), queued);
    host.Step();
    EXPECT_EQ(Text(field), "fixed");
}

// Calls OnFocusChange itself, so gain and loss act at once and no step is needed. On loss the
// selection collapses to 0, and not to its own start: a selection of 1 to 2 ends as 0 to 0. With
// kAlwaysShowSelection it stays, here 0 to 6.
TEST_F(TextFieldInputTest, FocusSelectsTheWholeTextUnlessByMouseOrNoAutoSelectionAndLossCollapsesIt)
{
    struct Row
    {
        uint32_t reason;
        bool noAutoSelection;
        bool alwaysShowSelection;
        int32_t begin, end;            // after gaining
        int32_t lostBegin, lostEnd;    // after losing
    };
    const Row rows[] = {
        {QvxScriptCharacter::kFocusByKeyOrScript, false, false, 0, 6, 0, 0},
        {QvxScriptCharacter::kFocusByMouse, false, false, 1, 2, 0, 0},
        {QvxScriptCharacter::kFocusByKeyOrScript, true, false, 1, 2, 0, 0},
        {QvxScriptCharacter::kFocusByKeyOrScript, false, true, 0, 6, 0, 6},
    };
    EditTextSpec fieldDef;
    fieldDef.text = std::string("abcdef");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "reason " << row.reason << " noAuto " << row.noAutoSelection
                                        << " always " << row.alwaysShowSelection);
        // All rows share one field, so both flags are written in each row, false as well as true.
        // Otherwise a flag would carry over into the next row.
        field->SetFieldFlag(QvxTextFieldInstance::kNoAutoSelection, row.noAutoSelection);
        field->SetFieldFlag(QvxTextFieldInstance::kAlwaysShowSelection, row.alwaysShowSelection);
        // A selection of 1 to 2 differs from the whole text and from a collapsed one, so the row
        // shows whether gaining the focus touched it.
        field->SetSelection(1, 2);
        field->OnFocusChange(true, nullptr, 0, row.reason);
        EXPECT_EQ(field->GetSelectionBegin(), row.begin);
        EXPECT_EQ(field->GetSelectionEnd(), row.end);
        EXPECT_EQ(field->GetFocusController(), 0);
        field->OnFocusChange(false, nullptr, 0, row.reason);
        EXPECT_EQ(field->GetSelectionBegin(), row.lostBegin);
        EXPECT_EQ(field->GetSelectionEnd(), row.lostEnd);
        // -1 means that no controller focuses the field, while 0 is a valid controller index.
        EXPECT_EQ(field->GetFocusController(), -1);
    }
}

// The rows build on each other, as each starts with the focus the one before left. The fourth
// presses inside a field that already has it and must not lose it; the last is at a height within
// the field but beyond its right edge at 100.
TEST_F(TextFieldInputTest, APressOutsideTheFocusedFieldTakesItsFocusAway)
{
    struct Row
    {
        float x, y;
        bool focused;  // after the press
    };
    // The field spans 100 x 20 pixels from the origin; nothing else is on the stage.
    const Row rows[] = {
        {10.0f, 10.0f, true},
        {300.0f, 300.0f, false},
        {50.0f, 5.0f, true},
        {10.0f, 10.0f, true},
        {150.0f, 10.0f, false},
    };
    EditTextSpec fieldDef;
    fieldDef.text = std::string("abcdef");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    host.Root()->SetMovieFocus(true);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "press at " << row.x << ", " << row.y);
        Send(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, row.x, row.y));
        Send(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, row.x, row.y));
        Send(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseUp, row.x, row.y));
        host.Step();
        // The holder comes with a reference, which is given back below once the checks are done.
        // It is null when nothing has the focus.
        QvxScriptCharacter* holder = host.Root()->GetFocusHolder(0);
        EXPECT_EQ(holder == field, row.focused);
        EXPECT_EQ(field->GetFocusController(), row.focused ? 0 : -1);
        if (holder)
            holder->Release();
    }
}

TEST_F(TextFieldInputTest, WheelScrollsWithinZeroAndTheMaximumAndOnScrollerComesOncePerFrame)
{
    EditTextSpec fieldDef;
    fieldDef.multiline = true;
    fieldDef.yMax = 600;
    fieldDef.text = std::string("1\r2\r3\r4\r5\r6\r7\r8\r9\r10");
    ActionAssembler script;
    AssignTracingHandler(script, "onScroller", "scrolled");
    ASSERT_TRUE(PlayWithScript(fieldDef, script));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    SizeText(field);
    InstallFonts();
    QvxTextView* view = field->GetTextView();
    const uint32_t most = view->GetMaxScroll();
    // With a maximum above 2 the first row's result of 2 comes from the delta and not from the
    // limit.
    ASSERT_GT(most, 2u) << "the text must overflow the field: lines " << view->GetLineCount() << " height "
                        << view->GetTextHeight() << " text " << Text(field);
    // Lets any onScroller caused by the new fonts and sizes run now, so that it is not counted
    // with the wheel's.
    host.Step();

    struct Row
    {
        int delta;
        uint32_t scroll;
    } rows[] = {{-2, 2}, {1, 1}, {-100, most}, {100, 0}};
    for (const Row& row : rows)
    {
        EXPECT_TRUE(field->OnMouseWheel(row.delta));
        EXPECT_EQ(view->GetScroll(), row.scroll) << "delta " << row.delta;
    }
    // Several scrolls in one frame: one onScroller.
    HeadlessStep step = host.Step();
    // The four scrolls end at 0, where they began, and the handler still runs once: it reports
    // that scrolling took place, not a difference between frames.
    EXPECT_EQ(Count(step.traces, "scrolled"), 1u);
    step = host.Step();
    EXPECT_EQ(Count(step.traces, "scrolled"), 0u);

    // The offset is 0 and -1 would move it to 1, so an unchanged 0 shows that the wheel was
    // ignored. The false answer says the same to the caller.
    field->SetFieldFlag(QvxTextFieldInstance::kMouseWheelEnabled, false);
    EXPECT_FALSE(field->OnMouseWheel(-1));
    EXPECT_EQ(view->GetScroll(), 0u);
}

// A field made by createTextField is laid out before its size is set; its rectangle is
// then narrower than its margins, which is no horizontal scroll room. Only text that
// really grows past the width tells the listeners, once.
TEST_F(TextFieldInputTest, CreateTextFieldAloneSendsNoOnScrollerAndTextGrowingPastTheWidthSendsOne)
{
    Frame frame;
    frame.hasScript = true;
    ActionAssembler& a = frame.script;
    // The arguments are name, depth, x, y, width and height, the last four in pixels. The script
    // makes the field itself, so the frame lists none.
    clipscript::Do(a, "this", "createTextField",
                   {Item::String("field"), Item::Int(1), Item::Int(0), Item::Int(0), Item::Int(100), Item::Int(20)});
    clipscript::Assign(a, "listener", clipscript::Value::Object({}));
    ActionAssembler body;
    body.Push({Item::String("scroller")});
    body.Trace();
    a.Push({Item::String("listener")});
    a.GetVariable();
    a.Push({Item::String("onScroller")});
    a.DefineFunction("", {}, body);
    a.SetMember();
    clipscript::Do(a, "field", "addListener", {clipscript::Value::Path("listener")});
    ASSERT_TRUE(Play({frame}));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    InstallFonts();
    SizeText(field);
    // Counts over the whole log, which this test does not clear, so the final 1 also covers the
    // steps before the text was set. The prefix match allows for the line break at the end of a
    // logged trace.
    auto scrollers = [&] {
        size_t n = 0;
        for (const CapturingLog::Entry& entry : host.Log()->entries)
            n += entry.type == kQvxLogTrace && entry.text.rfind("scroller", 0) == 0;
        return n;
    };
    host.Step();
    // A second step catches a broadcast that was queued during the first.
    host.Step();
    EXPECT_EQ(field->GetTextView()->GetMaxHScroll(), 0u);
    EXPECT_EQ(scrollers(), 0u) << "nobody scrolled the new field";

    // The new layout is made when asked for (a display would ask).
    field->SetText("a text far too long for a field only one hundred pixels wide", false, true);
    EXPECT_GT(field->GetTextView()->GetMaxHScroll(), 0u);
    host.Step();
    // The further step shows that the broadcast is not repeated while the text stays as it is.
    host.Step();
    EXPECT_EQ(scrollers(), 1u);
}

// The limit holds for input, not for scripts: SetText puts six characters into a field limited to
// three. The commit then finds no room left, and it must neither insert "XY" nor cut the existing
// text.
TEST_F(TextFieldInputTest, CommittedCompositionInsertsNothingWhenAScriptTextAlreadyPassedTheLimit)
{
    EditTextSpec fieldDef;
    fieldDef.maxLength = 3;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    field->SetText("abcdef", false, true);
    field->GetEditor()->SetCaretIndex(6);
    field->StartComposition();
    field->CommitComposition(reinterpret_cast<const uint16_t*>(u"XY"), 2);
    EXPECT_EQ(Text(field), "abcdef");

    // Within the limit the restrict set filters the committed characters.
    field->SetText("", false, true);
    field->SetRestrict("a-z");
    field->GetEditor()->SetCaretIndex(0);
    // A length of -1 means the text runs to its terminating zero. 'B' enters as 'b', '1' is
    // refused and 'c' passes, which gives two characters, within the limit of three. The
    // composition started above is still open and is ended below.
    field->CommitComposition(reinterpret_cast<const uint16_t*>(u"B1c"), -1);
    EXPECT_EQ(Text(field), "bc");
    field->EndComposition();
}

// --- Links --------------------------------------------------------------------------------

// Ctrl+V pastes the clipboard through the restrict set as typed characters go (refused
// ones dropped, others taken in their accepted case) and then the character limit.
TEST_F(TextFieldInputTest, PastedTextPassesTheRestrictSetBeforeTheCharacterLimit)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    FocusField(field);
    field->GetTextView()->SetMaxChars(3);
    // The fetched state carries a reference, which is released after the last row.
    QvxState* state = host.Root()->FetchState(kQvxStateClipboard);
    ASSERT_NE(state, nullptr);
    QvxClipboardState* clipboard = static_cast<QvxClipboardState*>(state);
    struct Row
    {
        const char* restrict;
        std::u16string pasted;
        std::string text;
    };
    // The order of the two filters shows in "aAbBcCdD" under "bc": the set leaves "bbcc" and the
    // limit of 3 makes it "bbc". Cutting first would leave "aAb" and then just "b". Under "^a" the
    // refused 'a' is taken as 'A', so "xaay" becomes "xAAy" and is cut to "xAA".
    const Row rows[] = {
        {"bc", u"abc", "bc"},          {"bc", u"aaa", ""},           {"bc", u"aAbBcCdD", "bbc"},
        {"bc", u"aaaBBCC", "bbc"},     {"bc", u"abcabc", "bcb"},     {nullptr, u"aAbB", "aAb"},
        {"^a", u"xaay", "xAA"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.restrict ? row.restrict : "(none)") + " pasted " + row.text);
        field->SetRestrict(row.restrict);
        field->SetText("", false, false);
        ASSERT_TRUE(clipboard->SetText(row.pasted.data(), uint32_t(row.pasted.size())));
        Send(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 'V', 0, 0, QvxEditKeyBindings::kCtrl));
        Send(QvxInputEvent::MakeKey(QvxInputEvent::kKeyUp, 'V', 0, 0, QvxEditKeyBindings::kCtrl));
        host.Step();
        EXPECT_EQ(Text(field), row.text);
        // The caret ends behind the text that really went in, not behind the length of the
        // clipboard's text.
        EXPECT_EQ(field->GetCaretIndex(), int32_t(row.text.size()));
    }
    state->Release();
}

// The field lists itself as the first of its listeners, so its own handler hears its
// broadcasts first, then the listeners scripts added; removing the field leaves them.
TEST_F(TextFieldInputTest, FieldIsItsOwnFirstListenerAndAddedListenersHearOnChanged)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("");
    ActionAssembler script;
    AssignTracingHandler(script, "onChanged", "field changed");
    // trace(field._listeners.length); trace(field._listeners[0] == field);
    script.Push({Item::String("field")});
    script.GetVariable();
    script.Push({Item::String("_listeners")});
    script.GetMember();
    script.Push({Item::String("length")});
    script.GetMember();
    script.Trace();
    script.Push({Item::String("field")});
    script.GetVariable();
    script.Push({Item::String("_listeners")});
    script.GetMember();
    script.Push({Item::Int(0)});
    script.GetMember();
    script.Push({Item::String("field")});
    script.GetVariable();
    script.Action(0x49);  // equals
    script.Trace();
    // listener = {onChanged: function () { trace("listener changed"); }}; field.addListener(listener);
    ActionAssembler body;
    body.Push({Item::String("listener changed")});
    body.Trace();
    body.End();
    // The variable's name is pushed first and stays at the bottom of the stack until SetVariable.
    // Above it, the member name, the function and the count 1 are what the init object action
    // takes.
    script.Push({Item::String("listener"), Item::String("onChanged")});
    script.DefineFunction("", {}, body);
    script.Push({Item::Int(1)});
    script.Action(0x43);  // init object
    script.SetVariable();
    script.Push({Item::String("listener")});
    script.GetVariable();
    // CallMethod expects the argument, the argument count, the object and the method name, in that
    // order. GetVariable turns the pushed "field" into the object.
    script.Push({Item::Int(1), Item::String("field")});
    script.GetVariable();
    script.Push({Item::String("addListener")});
    script.CallMethod();
    script.Trace();
    Frame frame;
    frame.fields.push_back({fieldDef, "field"});
    frame.script = script;
    frame.hasScript = true;
    ASSERT_TRUE(Play({frame}));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    std::vector<std::string> firstTraces;
    // The frame script ran inside Play, so its traces are read from the log and not from a step's
    // result. Each is cut at its line break.
    for (const CapturingLog::Entry& entry : host.Log()->entries)
        if (entry.type == kQvxLogTrace)
            firstTraces.push_back(entry.text.substr(0, entry.text.find('\n')));
    // One listener before addListener is called, that listener being the field itself, and then
    // the answer of addListener.
    const std::vector<std::string> expected = {"1", "true", "true"};
    EXPECT_EQ(firstTraces, expected);
    FocusField(field);

    Send(QvxInputEvent::MakeChar('x'));
    HeadlessStep step = host.Step();
    EXPECT_EQ(step.traces, (std::vector<std::string>{"field changed", "listener changed"}));

    VASRunContext* ctx = field->GetEnvironment();
    ASSERT_NE(ctx, nullptr);
    VASVariant remove;
    ASSERT_TRUE(field->GetMember(*ctx, ctx->GetLookup().Intern("removeListener"), &remove));
    ASSERT_EQ(remove.GetType(), kVASTypeFunction);
    VASVariant self;
    self.SetCharacter(field);
    // Calls field.removeListener(field). The field's onChanged function remains assigned, but it
    // is no longer reached once the field has left its own list.
    EXPECT_TRUE(CallWithArguments(*ctx, remove.GetClosure(), field, {self}).ToBoolean(*ctx));
    Send(QvxInputEvent::MakeChar('y'));
    step = host.Step();
    EXPECT_EQ(step.traces, (std::vector<std::string>{"listener changed"}));
    EXPECT_EQ(Text(field), "xy");
}


// Adds a movie with one link and helpers that move and click mice over it. PlayLinkMovie comes
// first and sets the field the tests use. A failed ASSERT in it leaves just that function, so each
// test checks HasFailure() before going on.
class TextFieldLinkTest : public TextFieldInputTest
{
protected:
    // An HTML field, a hit(a) function on the clip around it, fonts, and a style sheet
    // of hover red and active green.
    void PlayLinkMovie(const std::string& html)
    {
        EditTextSpec fieldDef;
        fieldDef.html = true;
        fieldDef.readOnly = true;
        fieldDef.text = html;
        ActionAssembler script;
        ActionAssembler body;
        body.Push({Item::String("hit ")});
        body.Push({Item::String("a")});
        body.GetVariable();
        body.Action(0x47);  // Add2
        body.Trace();
        body.End();
        // The function is defined on the clip that holds the field, which is where an
        // "asfunction:" link looks its function up.
        script.DefineFunction("hit", {"a"}, body);
        ASSERT_TRUE(PlayWithScript(fieldDef, script));
        field = Field();
        ASSERT_NE(field, nullptr);
        SizeText(field);
        InstallFonts();
        VASRunContext* ctx = host.Root()->GetLevel0Sprite()->GetOwnRunContext();
        ASSERT_NE(ctx, nullptr);
        VASStyleSheetInstance* sheet = VASStyleSheetInstance::Create(*ctx);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->Styles().ParseCss("a:hover { color: #FF0000; } a:active { color: #00FF00; }", -1));
        field->SetStyleSheet(sheet);
        // Gives back the reference from Create after the field has taken the sheet; the check
        // below then compares just the pointer.
        sheet->ReleaseChecked();
        ASSERT_EQ(field->GetStyleSheet(), static_cast<VASScriptObject*>(sheet));
        // The hover test uses mouse index 1, so the root has to know of two mice.
        host.Root()->SetMouseCount(2);
        host.Root()->SetMovieFocus(true);
    }

    // Moves one mouse, chosen by index, and steps, so that the link's new style can be read right
    // after the call.
    HeadlessStep Move(uint32_t mouse, float x, float y)
    {
        Send(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, x, y, 0, mouse));
        return host.Step();
    }
    // Sends move, press and release in the same frame. The move comes first so that the link is
    // under the mouse when the press arrives.
    HeadlessStep Click(float x, float y)
    {
        Send(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, x, y));
        Send(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, x, y));
        Send(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseUp, x, y));
        return host.Step();
    }

    // Null until PlayLinkMovie has run.
    QvxTextFieldInstance* field = nullptr;
};

// Over the link's text, and far from the field.
constexpr float kOnLinkX = 5.0f, kOnLinkY = 5.0f;
// 300 lies outside the field in both directions, so a mouse moved here hovers over no link.
constexpr float kAwayX = 300.0f, kAwayY = 300.0f;

// The link run keeps a count of the mice over it, which goes 1, 2, 1, 0 through the four moves.
// The hover colour comes with the first mouse and goes when the count is back at 0. Colours are
// read at position 1, inside the word "link".
TEST_F(TextFieldLinkTest, TwoMiceHoveringOneLinkStyleItOnceAndItIsPlainOnlyWhenBothLeft)
{
    PlayLinkMovie("<a href=\"asfunction:hit,x\">link</a>");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(field->GetLinkState()->RunCount(), 1u);
    ASSERT_NE(field->GetStyleTable(), nullptr) << "the StyleSheet class installs the table reader";
    ASSERT_NE(field->GetStyleTable()->GetStyle(QvxStyleTable::kTagStyle, "a:hover"), nullptr);
    EXPECT_EQ(ColorAt(field, 1), 0x000000u);

    Move(0, kOnLinkX, kOnLinkY);
    EXPECT_EQ(ColorAt(field, 1), 0xFF0000u) << "a:hover";
    EXPECT_EQ(field->GetCursorType(), QvxScriptCharacter::kCursorHand);
    Move(1, kOnLinkX + 1, kOnLinkY);
    EXPECT_EQ(field->GetLinkState()->RunAt(0).hoverCount, 2u);
    Move(0, kAwayX, kAwayY);
    EXPECT_EQ(ColorAt(field, 1), 0xFF0000u) << "the second mouse still hovers";
    Move(1, kAwayX, kAwayY);
    EXPECT_EQ(ColorAt(field, 1), 0x000000u);
    EXPECT_EQ(field->GetLinkState()->RunAt(0).hoverCount, 0u);
    EXPECT_EQ(Text(field), "link") << "restyling keeps the text";
}

// The colour goes from red to green on the press and back to red on the release, since the mouse
// has not left the link. Black returns once it moves away.
TEST_F(TextFieldLinkTest, PressAndReleaseStyleTheLinkActiveAndBack)
{
    PlayLinkMovie("<a href=\"asfunction:hit,x\">link</a>");
    ASSERT_FALSE(HasFailure());
    Move(0, kOnLinkX, kOnLinkY);
    Send(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, kOnLinkX, kOnLinkY));
    host.Step();
    EXPECT_EQ(ColorAt(field, 1), 0x00FF00u) << "a:active";
    Send(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseUp, kOnLinkX, kOnLinkY));
    host.Step();
    EXPECT_EQ(ColorAt(field, 1), 0xFF0000u) << "released while hovering: a:hover";
    Move(0, kAwayX, kAwayY);
    EXPECT_EQ(ColorAt(field, 1), 0x000000u);
}

// The first comma ends the function's name, and everything after it is one string argument:
// "hit,a,b" passes "a,b". Without a comma the argument is undefined, while a comma with nothing
// behind it passes an empty string. The scheme matches in either case, and the argument keeps its
// own.
TEST_F(TextFieldLinkTest, AsFunctionLinkCallsTheParentsFunctionWithTheTextAfterTheComma)
{
    struct Row
    {
        const char* href;
        const char* trace;
    } rows[] = {
        {"asfunction:hit,hello", "hit hello"},
        {"ASFunction:hit,Upper Case", "hit Upper Case"},
        {"asfunction:hit,a,b", "hit a,b"},
        {"asfunction:hit", "hit undefined"},
        {"asfunction:hit,", "hit "},
    };
    PlayLinkMovie("<a href=\"asfunction:hit,first\">link</a>");
    ASSERT_FALSE(HasFailure());
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.href);
        field->SetText((std::string("<a href=\"") + row.href + "\">link</a>").c_str(), true, true);
        host.Step();
        const HeadlessStep step = Click(kOnLinkX, kOnLinkY);
        EXPECT_EQ(Count(step.traces, row.trace), 1u);
        // Takes the mouse off the link so that the next row's new text starts without a hover.
        Move(0, kAwayX, kAwayY);
    }
    // Other URLs do nothing.
    field->SetText("<a href=\"http://example.com/\">link</a>", true, true);
    host.Step();
    // The click takes the same path as in the rows above, so empty traces mean that hit was not
    // called, and empty errors that the URL was passed over quietly.
    const HeadlessStep step = Click(kOnLinkX, kOnLinkY);
    EXPECT_TRUE(step.traces.empty());
    EXPECT_TRUE(step.errors.empty());
}
} // namespace
