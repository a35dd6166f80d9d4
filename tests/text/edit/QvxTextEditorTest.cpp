/*
 * Drives a text editor through keys, characters, mouse events and direct view calls, and checks
 * the text, caret, selection, clipboard, scroll limits and listener calls that result. Small
 * builder functions turn readable arguments into `Step` records, and `Run` replays a list of them
 * against the fixture's current editor, so most behaviour is stated as table rows. An editor has
 * to be made on the fixture's view before `Run` is called. The later tests call the view and
 * editor directly for what a script cannot express, such as swapping the listener, forwarding
 * events or comparing layout with and without an editor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/edit/TextEditorFixture.h"
#include "text/QvxParaFormat.h"
#include "text/document/QvxParagraph.h"

namespace
{
constexpr uint32_t kShift = QvxEditKeyBindings::kShift;
constexpr uint32_t kCtrl = QvxEditKeyBindings::kCtrl;

// Key codes.
constexpr uint32_t kBackspace = 8, kEnter = 13, kShiftKey = 16, kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36,
                   kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kInsert = 45, kDelete = 46, kA = 65, kC = 67,
                   kV = 86, kX = 88;

// One input of a scripted sequence.
struct Step
{
    enum Kind
    {
        kCaret,
        kSelect,
        kKeyDown,
        kKeyUp,
        kChar,
        kClick,   // mouse down and up at a point and a clock time
        kPress,   // mouse down only
        kMove,
        kRelease,
    } kind;
    // Holds a caret index, selection start, key code, character or x coordinate, depending on
    // `kind`. Indices, key codes and UTF-16 units are small enough for a float to hold exactly;
    // whole numbers above 16777216 would start to lose precision when `Run` casts them back.
    float a = 0.0f;
    // The selection end for `kSelect`, or the y coordinate for the mouse kinds that carry a point.
    float b = 0.0f;
    uint32_t modifiers = 0;
    // Milliseconds counted from the start of the `Run` call, not an absolute clock value. Only
    // `kClick` reads it.
    uint64_t time = 0;
};

Step Caret(int32_t p) { return Step{Step::kCaret, float(p)}; }
Step Select(int32_t s, int32_t e) { return Step{Step::kSelect, float(s), float(e)}; }
// The modifiers describe the state sent along with this key and do not press Shift themselves.
// Rows that extend a selection therefore send `Key(kShiftKey, kShift)` first, because the key-down
// of Shift is what switches the editor to extending.
Step Key(uint32_t key, uint32_t modifiers = 0) { return Step{Step::kKeyDown, float(key), 0.0f, modifiers}; }
// Sending `KeyUp(kShiftKey)` ends extending, so the next arrow key collapses the selection instead
// of growing it.
Step KeyUp(uint32_t key, uint32_t modifiers = 0) { return Step{Step::kKeyUp, float(key), 0.0f, modifiers}; }
// Goes to `InsertChar` and not through the key handler, so Enter, Backspace and Delete have to be
// scripted with `Key`.
Step Type(char16_t c) { return Step{Step::kChar, float(c)}; }
// A click in the left half of the cell at (column, line), `ms` after the clock's start.
Step Click(uint32_t column, uint32_t line, uint64_t ms)
{
    // Cells are 200 wide and 400 high behind a margin of 40. Adding 50 stays in the left half of
    // the cell, so the caret lands before that character, and adding 200 hits the middle of the
    // line. Click(7, 0, ms) gives x = 40 + 1400 + 50 = 1490 and y = 240, which the rows expect to
    // be caret 7.
    return Step{Step::kClick, 40.0f + 200.0f * float(column) + 50.0f, 40.0f + 400.0f * float(line) + 200.0f, 0, ms};
}
Step Press(uint32_t column, uint32_t line)
{
    // Same point as `Click` would use, but without a time: a press leaves the clock where it was.
    return Step{Step::kPress, 40.0f + 200.0f * float(column) + 50.0f, 40.0f + 400.0f * float(line) + 200.0f};
}
Step Move(uint32_t column, uint32_t line)
{
    return Step{Step::kMove, 40.0f + 200.0f * float(column) + 50.0f, 40.0f + 400.0f * float(line) + 200.0f};
}
Step Release() { return Step{Step::kRelease}; }

class QvxTextEditorTest : public TextEditorFixture
{
protected:
    // Requires `m_editor` to be set. The results of the handlers are dropped, so a row is judged
    // only by the state it leaves behind.
    void Run(const std::vector<Step>& steps)
    {
        // Taken once per call, so that click times within a row are relative to each other. The
        // clock is not put back afterwards; the next call starts from wherever the last click left
        // it.
        const uint64_t start = s_now;
        for (const Step& step : steps)
        {
            switch (step.kind)
            {
            case Step::kCaret:
                m_editor->SetCaretIndex(int32_t(step.a));
                break;
            case Step::kSelect:
                m_editor->SetSelection(int32_t(step.a), int32_t(step.b));
                break;
            case Step::kKeyDown:
                m_editor->OnKeyDown(uint32_t(step.a), step.modifiers);
                break;
            case Step::kKeyUp:
                m_editor->OnKeyUp(uint32_t(step.a), step.modifiers);
                break;
            case Step::kChar:
                m_editor->InsertChar(char16_t(step.a));
                break;
            case Step::kClick:
                // The clock is moved before the press, so that the press already sees the new
                // time. The gap between two presses decides between a single click and a word
                // selection: 250 ms selects the word, 350 ms does not.
                s_now = start + step.time;
                m_editor->OnMouseDown(step.a, step.b, 1);
                m_editor->OnMouseUp(step.a, step.b, 0);
                break;
            case Step::kPress:
                m_editor->OnMouseDown(step.a, step.b, 1);
                break;
            case Step::kMove:
                m_editor->OnMouseMove(step.a, step.b);
                break;
            case Step::kRelease:
                // The release point is the origin, not the place of the last move. The drag row
                // still expects the caret at 4, so releasing must not change the selection.
                m_editor->OnMouseUp(0.0f, 0.0f, 0);
                break;
            }
        }
    }
};

// Each row gets its own editor, runs its steps and then states the complete outcome. Rows do not
// depend on each other, so they can be added or reordered freely as long as the loop keeps
// resetting the clipboard and the view.
TEST_F(QvxTextEditorTest, ScriptedSequencesLeaveTheExpectedTextCaretAndSelection)
{
    struct Row
    {
        const char* what;
        Field field;
        std::vector<Step> steps;
        const char* text;
        // Also shows the direction of a selection, which the low and high ends do not: Shift+Left
        // twice from 3 gives the range 1 to 3 with the caret at 1, while Shift+Right twice gives 3
        // to 5 with the caret at 5.
        int32_t caret;
        int32_t selectionLow;
        int32_t selectionHigh;
        // An empty string is a real expectation, unlike null: the password rows use it to require
        // that nothing was copied.
        const char16_t* clipboard;  // null: not checked
        int32_t scroll;             // -1: not checked
    };
    // Paragraph ends count as one character, so the lines start at 0, 4 and 8 and the text is 11
    // long. Down twice from 1 keeps column 1 and reaches 8 + 1 = 9.
    const char16_t* threeLines = u"abc\ndef\nghi";
    const char16_t* sixLines = u"a\nb\nc\nd\ne\nf";
    // Two rows are worth tracing. In "abcd\nef\nghij" the lines start at 0, 5 and 8; Down from
    // column 3 passes through "ef", which has no column 3, and the remembered column still gives 8
    // + 3 = 11. In the cut and paste row, cutting "ab" from "abc" leaves "c" with the caret at 0,
    // Right moves it to 1, and pasting gives "cab" with the caret at 3.
    const Row rows[] = {
        // Arrows at the ends and with a selection.
        {"Left at 0 stays", Text(u"abcdef"), {Caret(0), Key(kLeft)}, "abcdef", 0, 0, 0, nullptr, -1},
        {"Right at the end stays", Text(u"abcdef"), {Caret(6), Key(kRight)}, "abcdef", 6, 6, 6, nullptr, -1},
        {"Left collapses a selection to its lower end", Text(u"abcdef"), {Select(2, 5), Key(kLeft)}, "abcdef", 2, 2,
         2, nullptr, -1},
        {"Right collapses a backward selection to its upper end", Text(u"abcdef"), {Select(5, 2), Key(kRight)},
         "abcdef", 5, 5, 5, nullptr, -1},
        {"a second Left moves on", Text(u"abcdef"), {Select(2, 5), Key(kLeft), Key(kLeft)}, "abcdef", 1, 1, 1,
         nullptr, -1},
        // Vertical moves.
        {"Up on the first line goes to 0", Text(threeLines).Multiline(), {Caret(2), Key(kUp)}, "abc\ndef\nghi", 0, 0,
         0, nullptr, -1},
        {"Down on the last line goes to the end", Text(threeLines).Multiline(), {Caret(9), Key(kDown)},
         "abc\ndef\nghi", 11, 11, 11, nullptr, -1},
        {"Down keeps the column", Text(threeLines).Multiline(), {Caret(1), Key(kDown), Key(kDown)}, "abc\ndef\nghi", 9,
         9, 9, nullptr, -1},
        {"Up with a selection collapses to its lower end", Text(threeLines).Multiline(), {Select(5, 9), Key(kUp)},
         "abc\ndef\nghi", 5, 5, 5, nullptr, -1},
        {"Down through a short line keeps the column for the next", Text(u"abcd\nef\nghij").Multiline(),
         {Caret(3), Key(kDown), Key(kDown)}, "abcd\nef\nghij", 11, 11, 11, nullptr, -1},
        // Extending with Shift.
        {"Shift+Right twice selects two characters", Text(u"abcdef"),
         {Caret(3), Key(kShiftKey, kShift), Key(kRight, kShift), Key(kRight, kShift)}, "abcdef", 5, 3, 5, nullptr, -1},
        {"releasing Shift and pressing Right collapses at the end", Text(u"abcdef"),
         {Caret(3), Key(kShiftKey, kShift), Key(kRight, kShift), Key(kRight, kShift), KeyUp(kShiftKey), Key(kRight)},
         "abcdef", 5, 5, 5, nullptr, -1},
        {"Shift+Ctrl+End selects to the end", Text(threeLines).Multiline(),
         {Caret(1), Key(kShiftKey, kShift), Key(kEnd, kShift | kCtrl)}, "abc\ndef\nghi", 11, 1, 11, nullptr, -1},
        {"Shift+Left from the anchor selects backwards", Text(u"abcdef"),
         {Caret(3), Key(kShiftKey, kShift), Key(kLeft, kShift), Key(kLeft, kShift)}, "abcdef", 1, 1, 3, nullptr, -1},
        // Line and text ends.
        {"Home goes to the line start", Text(u"abc\ndef").Multiline(), {Caret(6), Key(kHome)}, "abc\ndef", 4, 4, 4,
         nullptr, -1},
        {"End stops before the paragraph end", Text(u"abc\ndef").Multiline(), {Caret(1), Key(kEnd)}, "abc\ndef", 3,
         3, 3, nullptr, -1},
        {"Ctrl+End and Ctrl+Home", Text(u"abc\ndef").Multiline(), {Caret(2), Key(kEnd, kCtrl)}, "abc\ndef", 7, 7, 7,
         nullptr, -1},
        {"Ctrl+Home goes to 0", Text(u"abc\ndef").Multiline(), {Caret(6), Key(kHome, kCtrl)}, "abc\ndef", 0, 0, 0,
         nullptr, -1},
        {"Ctrl+A selects everything", Text(u"abcd"), {Caret(1), Key(kA, kCtrl)}, "abcd", 4, 0, 4, nullptr, -1},
        // Page moves over six lines of which three show.
        {"Page Down moves by the visible lines", Text(sixLines).Multiline(), {Caret(0), Key(kPageDown)},
         "a\nb\nc\nd\ne\nf", 6, 6, 6, nullptr, 1},
        {"Page Up from the last line", Text(sixLines).Multiline(), {Caret(10), Key(kPageUp)}, "a\nb\nc\nd\ne\nf", 4,
         4, 4, nullptr, 2},
        {"Page Up with fewer lines above goes to 0", Text(sixLines).Multiline(), {Caret(2), Key(kPageUp)},
         "a\nb\nc\nd\ne\nf", 0, 0, 0, nullptr, 0},
        {"Page Down with no line a page below goes to the end", Text(sixLines).Multiline(),
         {Caret(6), Key(kPageDown)}, "a\nb\nc\nd\ne\nf", 11, 11, 11, nullptr, 3},
        {"Ctrl+Page Down goes to the end of the last visible line", Text(sixLines).Multiline(),
         {Caret(0), Key(kPageDown, kCtrl)}, "a\nb\nc\nd\ne\nf", 5, 5, 5, nullptr, 0},
        // Typing, overwrite and deletion.
        {"overwrite replaces the character behind the caret", Text(u"abc").Overwrite(), {Caret(1), Type(u'x')},
         "axc", 2, 2, 2, nullptr, -1},
        {"overwrite at the end appends, even at the limit", Text(u"abc").Overwrite().Limit(4),
         {Caret(3), Type(u'x')}, "abcx", 4, 4, 4, nullptr, -1},
        {"typing replaces a backward selection", Text(u"abcd"), {Select(3, 1), Type(u'x')}, "axd", 2, 2, 2, nullptr,
         -1},
        {"typing at the character limit inserts nothing", Text(u"abc").Limit(3), {Caret(1), Type(u'x')}, "abc", 1, 1,
         1, nullptr, -1},
        {"control characters are not typed", Text(u"abc"), {Caret(1), Type(u'\t'), Type(u'\r')}, "abc", 1, 1, 1,
         nullptr, -1},
        {"typing in a read-only field does nothing", Text(u"abc").ReadOnly(), {Caret(1), Type(u'x')}, "abc", 1, 1, 1,
         nullptr, -1},
        {"Enter in a single-line field does nothing", Text(u"abc"), {Caret(1), Key(kEnter)}, "abc", 1, 1, 1, nullptr,
         -1},
        {"Enter in a multiline field splits the paragraph", Text(u"abc").Multiline(), {Caret(1), Key(kEnter)},
         "a\nbc", 2, 2, 2, nullptr, -1},
        {"Enter at the limit leaves the caret", Text(u"abc").Multiline().Limit(3), {Caret(1), Key(kEnter)}, "abc", 1,
         1, 1, nullptr, -1},
        {"Backspace removes the character before the caret", Text(u"abc"), {Caret(2), Key(kBackspace)}, "ac", 1, 1, 1,
         nullptr, -1},
        {"Backspace at 0 does nothing", Text(u"abc"), {Caret(0), Key(kBackspace)}, "abc", 0, 0, 0, nullptr, -1},
        {"Backspace in a read-only field does nothing", Text(u"abc").ReadOnly(), {Caret(2), Key(kBackspace)}, "abc", 2,
         2, 2, nullptr, -1},
        {"Backspace removes a selection", Text(u"abcd"), {Select(3, 1), Key(kBackspace)}, "ad", 1, 1, 1, nullptr, -1},
        {"Delete removes the character at the caret", Text(u"abc"), {Caret(1), Key(kDelete)}, "ac", 1, 1, 1, nullptr,
         -1},
        {"Delete at the end does nothing", Text(u"abc"), {Caret(3), Key(kDelete)}, "abc", 3, 3, 3, nullptr, -1},
        // Mouse: clicks 250 and 350 milliseconds apart, drags.
        {"a click puts the caret at the point", Text(u"hello world foo"), {Click(7, 0, 0)}, "hello world foo", 7, 7, 7,
         nullptr, -1},
        {"a click 250 ms after one at the same point selects the word", Text(u"hello world foo"),
         {Click(7, 0, 0), Click(7, 0, 250)}, "hello world foo", 11, 6, 11, nullptr, -1},
        {"a third click selects the paragraph", Text(u"hello world\nfoo").Multiline(),
         {Click(7, 0, 0), Click(7, 0, 250), Click(7, 0, 500)}, "hello world\nfoo", 11, 0, 11, nullptr, -1},
        {"a fourth click still selects the paragraph", Text(u"hello world\nfoo").Multiline(),
         {Click(7, 0, 0), Click(7, 0, 250), Click(7, 0, 500), Click(7, 0, 750)}, "hello world\nfoo", 11, 0, 11,
         nullptr, -1},
        {"a click 350 ms later is a single click", Text(u"hello world foo"), {Click(7, 0, 0), Click(7, 0, 350)},
         "hello world foo", 7, 7, 7, nullptr, -1},
        {"a quick click elsewhere is a single click", Text(u"hello world foo"), {Click(7, 0, 0), Click(2, 0, 100)},
         "hello world foo", 2, 2, 2, nullptr, -1},
        {"dragging selects from the press to the pointer", Text(u"abcdef"), {Press(1, 0), Move(4, 0), Release()},
         "abcdef", 4, 1, 4, nullptr, -1},
        {"a move after the release selects nothing", Text(u"abcdef"), {Press(1, 0), Release(), Move(4, 0)}, "abcdef",
         1, 1, 1, nullptr, -1},
        {"Shift+click extends from the caret", Text(u"abcdef"), {Caret(1), Key(kShiftKey, kShift), Click(4, 0, 0)},
         "abcdef", 4, 1, 4, nullptr, -1},
        // Image substitution: ":)" is one image standing for two characters.
        {"Right into an image goes past it", Text(u"a:)b").Smiley(), {Caret(1), Key(kRight)}, "a:)b", 3, 3, 3,
         nullptr, -1},
        {"Left into an image goes before it", Text(u"a:)b").Smiley(), {Caret(3), Key(kLeft)}, "a:)b", 1, 1, 1,
         nullptr, -1},
        // Clipboard keys.
        {"Ctrl+C then Ctrl+V", Text(u"abc"), {Select(0, 2), Key(kC, kCtrl), Caret(3), Key(kV, kCtrl)}, "abcab", 5, 5,
         5, u"ab", -1},
        {"Ctrl+X then Ctrl+V elsewhere", Text(u"abc"), {Select(0, 2), Key(kX, kCtrl), Key(kRight), Key(kV, kCtrl)},
         "cab", 3, 3, 3, u"ab", -1},
        {"Shift+Delete cuts and Shift+Insert pastes", Text(u"abc"),
         {Select(1, 3), Key(kDelete, kShift), Key(kInsert, kShift)}, "abc", 3, 3, 3, u"bc", -1},
        // A key that leaves the caret where it was collapses the selection there.
        {"Ctrl+Insert copies", Text(u"abc"), {Select(2, 0), Key(kInsert, kCtrl)}, "abc", 0, 0, 0, u"ab", -1},
        {"Ctrl+X in a read-only field only copies", Text(u"abc").ReadOnly(), {Select(0, 2), Key(kX, kCtrl)}, "abc", 2,
         2, 2, u"ab", -1},
        {"Ctrl+V at the limit inserts nothing", Text(u"abcd").Limit(4),
         {Select(0, 1), Key(kC, kCtrl), Caret(2), Key(kV, kCtrl)}, "abcd", 2, 2, 2, u"a", -1},
        {"Ctrl+X in a password field keeps the text", Text(u"secret").Password(), {Select(0, 6), Key(kX, kCtrl)},
         "secret", 6, 6, 6, u"", -1},
        {"Ctrl+C in a password field copies nothing", Text(u"secret").Password(), {Select(0, 6), Key(kC, kCtrl)},
         "secret", 6, 6, 6, u"", -1},
    };
    for (const Row& row : rows)
    {
        // Adds the row's description to the message of a failed check, since the line number is
        // the same for every row.
        SCOPED_TRACE(row.what);
        // The clipboard outlives the view, so it is emptied before each row. Otherwise the "a"
        // copied by the row before the password rows would still be there and break their
        // expectation of an empty clipboard.
        m_clipboard->SetText(u"", 0);
        ASSERT_NE(MakeEditor(row.field), nullptr);
        Run(row.steps);
        EXPECT_EQ(DocumentText(), row.text);
        EXPECT_EQ(m_editor->GetCaretIndex(), row.caret);
        // The start is where the selection was anchored and may lie above the end: Select(2, 0) is
        // a backward selection. Both are put in order before comparing, and an empty selection
        // gives the caret position twice.
        const int32_t s = m_view->GetSelectionStart();
        const int32_t e = m_view->GetSelectionEnd();
        EXPECT_EQ(s < e ? s : e, row.selectionLow);
        EXPECT_EQ(s < e ? e : s, row.selectionHigh);
        if (row.clipboard)
            EXPECT_EQ(ClipboardText(), std::u16string(row.clipboard));
        if (row.scroll >= 0)
            EXPECT_EQ(int32_t(m_view->GetScroll()), row.scroll);
        // A fresh view and editor for the next row.
        m_view->Reset();
        // Gives up the old view, so `m_view` has to be replaced before its next use. `m_editor`
        // came from that view and is cleared as well, leaving `MakeEditor` to set it for the next
        // row.
        m_view->Release();
        m_view = NewView();
        m_editor = nullptr;
    }
}

// One editor serves all rows, so their order matters. "abc" with a limit of 4 becomes "xabc" by
// typing, refuses the next character, and is "abc" again after Delete. The copied "ab" then meets
// room for one character: the first paste adds what fits and is told, the second finds the text
// full and is not.
TEST_F(QvxTextEditorTest, OnlyEditsThatChangeTheTextTellTheListener)
{
    ASSERT_NE(MakeEditor(Text(u"abc").Limit(4)), nullptr);
    struct Row
    {
        const char* what;
        std::vector<Step> steps;
        int told;
    };
    const Row rows[] = {
        {"moving", {Key(kRight), Key(kEnd), Click(1, 0, 0)}, 0},
        {"Backspace at 0", {Caret(0), Key(kBackspace)}, 0},
        {"typing", {Type(u'x')}, 1},
        {"typing past the limit", {Type(u'y')}, 0},
        {"Delete", {Caret(0), Key(kDelete)}, 1},
        {"copying", {Select(0, 2), Key(kC, kCtrl)}, 0},
        {"pasting at the limit", {Caret(3), Key(kV, kCtrl), Key(kV, kCtrl)}, 1},
    };
    for (const Row& row : rows)
    {
        // The listener's count keeps growing through the test, so each row compares against the
        // value just before its own steps.
        const int before = m_listener.documentChangedCount;
        Run(row.steps);
        EXPECT_EQ(m_listener.documentChangedCount - before, row.told) << row.what;
    }
}

TEST_F(QvxTextEditorTest, KeyCodesPassThroughTheListenerFirst)
{
    // A listener that turns the host's key 200 into Left.
    struct Translating : RecordingTextViewListener
    {
        // Values other than 200 are handed back unchanged, so 201 reaches the editor as it is and
        // matches no binding.
        uint32_t PassValue32(uint32_t value) override { return value == 200 ? kLeft : value; }
    } translating;
    ASSERT_NE(MakeEditor(Text(u"abc")), nullptr);
    m_view->SetListener(&translating);
    m_editor->SetCaretIndex(2);
    // The caret moving from 2 to 1 shows that the translated code was used for the lookup, not the
    // raw 200.
    EXPECT_TRUE(m_editor->OnKeyDown(200, 0));
    EXPECT_EQ(m_editor->GetCaretIndex(), 1);
    EXPECT_FALSE(m_editor->OnKeyDown(201, 0)) << "an unbound key does nothing";
    EXPECT_EQ(m_editor->GetCaretIndex(), 1);
    // `translating` is a local and is destroyed when the test body ends, while the view belongs to
    // the fixture and lives on. The fixture's own listener has to be back in place by then.
    m_view->SetListener(&m_listener);
}

TEST_F(QvxTextEditorTest, WholeNewTextPutsTheCaretAtZeroUnlessTheFieldHasNone)
{
    struct Row
    {
        bool readOnly;
        bool selectable;
        int32_t caret;
    };
    // Covers the four combinations of the two flags. Only a field that is both read-only and not
    // selectable keeps its index; being editable or selectable is enough to have the caret reset
    // to 0.
    const Row rows[] = {{false, true, 0}, {false, false, 0}, {true, true, 0}, {true, false, 5}};
    for (const Row& row : rows)
    {
        Field field = Text(u"abcdef");
        field.readOnly = row.readOnly;
        field.selectable = row.selectable;
        ASSERT_NE(MakeEditor(field), nullptr);
        // Set afresh for each row, so a caret of 0 can only come from the change notice below. The
        // text itself is not replaced, so 5 remains a valid index in the row that keeps it.
        m_editor->SetCaretIndex(5);
        // What the view tells when its whole text was set.
        m_view->MarkChanged(QvxTextView::kChangeTextReplaced);
        EXPECT_EQ(m_editor->GetCaretIndex(), row.caret) << row.readOnly << row.selectable;
    }
    // Text removed behind the caret by other means brings the caret back into the text.
    ASSERT_NE(MakeEditor(Text(u"abcdef")), nullptr);
    m_editor->SetCaretIndex(6);
    // Replaces the range 2 to 6 with nothing, which leaves "ab". The caret at 6 is then past the
    // end and is expected at the new length, 2, once the view has handled the changes.
    m_view->ReplaceText(u"", 2, 6, 0);
    m_view->SetCharFormat(QvxCharFormat(VMemory::GlobalHeap), 0, -1);
    EXPECT_EQ(m_editor->GetCaretIndex(), 2);
}

// Follows one view from having no editor to forwarding events. The checks build on each other:
// Right moves the caret from 0 to 1, and the typed character goes in there, turning "abc" into
// "axbc".
TEST_F(QvxTextEditorTest, ViewMakesOneEditorAndForwardsOnlyWhenEnabled)
{
    EXPECT_EQ(m_view->GetEditor(), nullptr);
    EXPECT_FALSE(m_view->ForwardToEditor(QvxTextView::kEditorKeyDown, kRight, 0, true)) << "no editor yet";
    EXPECT_FALSE(m_view->HasComposition());
    ASSERT_NE(MakeEditor(Text(u"abc")), nullptr);
    // Asking again returns the existing editor, so pointers taken earlier stay in step with the
    // view.
    EXPECT_EQ(m_view->GetOrCreateEditor(), m_editor);
    EXPECT_EQ(m_editor->GetView(), m_view);

    EXPECT_FALSE(m_view->ForwardToEditor(QvxTextView::kEditorKeyDown, kRight, 0, false));
    EXPECT_EQ(m_editor->GetCaretIndex(), 0) << "a disabled event reaches nothing";
    EXPECT_TRUE(m_view->ForwardToEditor(QvxTextView::kEditorKeyDown, kRight, 0, true));
    EXPECT_EQ(m_editor->GetCaretIndex(), 1);
    EXPECT_TRUE(m_view->ForwardToEditor(QvxTextView::kEditorChar, u'x', 0, true));
    EXPECT_EQ(DocumentText(), "axbc");
    // The result is false because the caret did not move, not because the event was dropped: the
    // next check finds the editor extending. Callers cannot read false as "not delivered".
    EXPECT_FALSE(m_view->ForwardToEditor(QvxTextView::kEditorKeyDown, kShiftKey, kShift, true)) << "no caret move";
    EXPECT_TRUE(m_editor->IsExtending());
    EXPECT_TRUE(m_view->ForwardToEditor(QvxTextView::kEditorKeyUp, kShiftKey, 0, true));
    EXPECT_FALSE(m_editor->IsExtending());
    EXPECT_FALSE(m_view->HasComposition()) << "no composition until one is started";

    // A composition record is emptied.
    QvxParagraph* record = QvxParagraph::Create(m_pool);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->SetText(m_pool, u"ime", 3));
    QvxTextView::ClearCompositionText(record);
    EXPECT_EQ(record->Length(), 0u);
    delete record;
}

TEST_F(QvxTextEditorTest, AnEditableEditorLeavesRoomToTypeBehindTheText)
{
    // 20 characters in a view of 10: 2000 twips more text than room.
    const char16_t* text = u"abcdefghijklmnopqrst";
    m_view->SetWideText(text, -1);
    VRectF rect;
    rect.right = 2080;
    rect.bottom = 480;
    m_view->SetViewRect(rect, false);
    // Measured before an editor exists, so the later checks compare against a baseline and not a
    // fixed number. The text is 20 * 200 = 4000 wide, and the view offers 2080 less a margin of 40
    // on each side, which is 2000.
    const uint32_t without = m_view->GetMaxHScroll();
    ASSERT_NE(MakeEditor(Text(text)), nullptr);
    EXPECT_EQ(m_view->GetMaxHScroll(), without + 1200);
    m_editor->SetReadOnly(true);
    // Changing the read-only state affects the layout, so the paragraphs are marked as changed
    // before the scroll limit is read again.
    m_view->MarkChanged(QvxTextView::kChangeAllParagraphs);
    EXPECT_EQ(m_view->GetMaxHScroll(), without) << "a read-only editor types nothing";
}

TEST_F(QvxTextEditorTest, AnEditableEditorCountsTheEmptyLastLineAndClipsItsText)
{
    // Three lines, the last one empty, in a view one line high.
    struct Row
    {
        bool editor;
        bool readOnly;
        float height;
        uint32_t maxScroll;
    };
    // Lines are 400 high and the view has room for 480 - 80 = 400, one line. Without an editable
    // editor only "a" and "b" count: height 800 and 2 - 1 = 1 line to scroll. With one, the empty
    // last line counts too, since the caret can stand there: height 1200 and 3 - 1 = 2.
    const Row rows[] = {{false, false, 800.0f, 1}, {true, false, 1200.0f, 2}, {true, true, 800.0f, 1}};
    for (const Row& row : rows)
    {
        // The view is replaced at the start of each pass and not at the end, so the last row's
        // view is still there for the checks after the loop.
        m_view->Reset();
        m_view->Release();
        m_view = NewView();
        m_view->SetMultiline(true);
        VRectF rect;
        rect.right = 2080;
        rect.bottom = 480;
        m_view->SetViewRect(rect, false);
        m_view->SetWideText(u"a\nb\n", -1);
        if (row.editor)
        {
            ASSERT_NE(m_view->GetOrCreateEditor(), nullptr);
            m_view->GetEditor()->SetReadOnly(row.readOnly);
            m_view->MarkChanged(QvxTextView::kChangeAllParagraphs);
        }
        EXPECT_EQ(m_view->GetTextHeight(), row.height) << row.editor << row.readOnly;
        EXPECT_EQ(m_view->GetMaxScroll(), row.maxScroll) << row.editor << row.readOnly;
    }
    // Short text fits its view without a clip mask, unless an editor may type past it.
    m_view->SetWideText(u"a", -1);
    VRectF big;
    big.right = 2080;
    big.bottom = 2080;
    m_view->SetViewRect(big, false);
    // Relies on the last row having made an editor; without one `GetEditor` would return null
    // here. Keep a row with `editor` set to true at the end of the table.
    m_view->GetEditor()->SetReadOnly(false);
    m_view->MarkChanged(QvxTextView::kChangeAllParagraphs);
    // The flags belong to the formatted lines, so the view is formatted explicitly before they are
    // read. The same text in the same view must give a different flag once only the read-only
    // state changes.
    m_view->Format();
    EXPECT_FALSE(m_view->GetLines().GetFlags() & QvxFormattedLines::kTextFits);
    m_view->GetEditor()->SetReadOnly(true);
    m_view->MarkChanged(QvxTextView::kChangeAllParagraphs);
    m_view->Format();
    EXPECT_TRUE(m_view->GetLines().GetFlags() & QvxFormattedLines::kTextFits);
}
} // namespace
