#include <gtest/gtest.h>

#include "loader/states/QvxLogState.h"
#include "player/input/QvxKeyTracker.h"
#include "tests/support/conformance/ConformanceInput.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fonts/FixedAdvanceTypeface.h"
#include "tests/text/TextFieldMovieFixture.h"
#include "text/document/QvxWideBuffer.h"
#include "text/edit/QvxTextEditor.h"

// Waits split the events into frames; positions, buttons, key names, characters and text
// input become the player's events; clipboard requests are skipped.
TEST(ConformanceInputTest, WaitsSplitFramesAndEventsMapToPlayerInput)
{
    const std::string json = R"([
        {"type": "MouseMove", "pos": [160, 160.5]},
        {"type": "Wait"},
        {"type": "MouseDown", "pos": [1, 2], "btn": "Middle"},
        {"type": "KeyDown", "key": "Tab"}, {"type": "TextInput", "codepoint": "\t"},
        {"type": "KeyUp", "key": {"Char": "a"}},
        {"type": "SetClipboardText", "text": "x"},
        {"type": "Wait"}
    ])";
    std::vector<std::vector<QvxInputEvent>> frames;
    std::string error;
    ASSERT_TRUE(ParseConformanceInput(json, &frames, &error)) << error;
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(frames[0].size(), 1u);
    EXPECT_EQ(frames[0][0].type, QvxInputEvent::kMouseMove);
    EXPECT_EQ(frames[0][0].mouse.y, 160.5f);
    ASSERT_EQ(frames[1].size(), 4u);
    EXPECT_EQ(frames[1][0].type, QvxInputEvent::kMouseDown);
    EXPECT_EQ(frames[1][0].mouse.button, 2u);
    EXPECT_EQ(frames[1][1].key.keyCode, 9u);
    EXPECT_EQ(frames[1][2].type, QvxInputEvent::kChar);
    EXPECT_EQ(frames[1][2].character.charCode, 9u);
    EXPECT_EQ(frames[1][3].type, QvxInputEvent::kKeyUp);
    EXPECT_EQ(frames[1][3].key.keyCode, 65u);
    EXPECT_EQ(frames[1][3].key.asciiCode, 'a');
    EXPECT_TRUE(frames[2].empty());
}

// Broken input is reported, not guessed at.
TEST(ConformanceInputTest, MalformedInputIsRefused)
{
    for (const char* json : {"", "{}", "[{\"type\": \"MouseDown\"}]", "[{\"pos\": [1, 2]}]", "[{\"type\": \"Wait\"",
                             "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]"})
    {
        std::vector<std::vector<QvxInputEvent>> frames;
        std::string error;
        EXPECT_FALSE(ParseConformanceInput(json, &frames, &error)) << json;
        EXPECT_FALSE(error.empty()) << json;
    }
}

// Clipboard text stays in its place among the events; the clipboard and select-all
// requests become Ctrl key presses (down and up) of C, X, V and A; an Enter request that
// comes while its own key is held down adds nothing (the key press did it).
TEST(ConformanceInputTest, ClipboardTextAndTextControlsBecomeStepsInTheirPlace)
{
    const std::string json = R"([
        {"type": "SetClipboardText", "text": "p\u00e9 \ud83d\ude00"},
        {"type": "TextControl", "code": "Paste"},
        {"type": "KeyDown", "key": "Enter"}, {"type": "TextControl", "code": "Enter"},
        {"type": "KeyUp", "key": "Enter"},
        {"type": "Wait"},
        {"type": "TextControl", "code": "SelectAll"}, {"type": "TextControl", "code": "Copy"},
        {"type": "TextControl", "code": "Cut"}
    ])";
    std::vector<std::vector<ConformanceStep>> frames;
    std::string error;
    ASSERT_TRUE(ParseConformanceSteps(json, &frames, &error)) << error;
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].size(), 5u);
    EXPECT_TRUE(frames[0][0].setsClipboard);
    EXPECT_EQ(frames[0][0].clipboardText, std::u16string(u"p\u00e9 \U0001F600"));
    EXPECT_EQ(frames[0][3].event.key.keyCode, 13u);
    EXPECT_EQ(frames[0][4].event.type, QvxInputEvent::kKeyUp) << "the Enter request added no key press";
    const uint32_t keys[] = {'V', 'A', 'C', 'X'};
    for (size_t k = 0; k < 4; ++k)
    {
        const std::vector<ConformanceStep>& frame = frames[k == 0 ? 0 : 1];
        const size_t at = k == 0 ? 1 : (k - 1) * 2;
        ASSERT_GE(frame.size(), at + 2) << k;
        for (size_t i = 0; i < 2; ++i)
        {
            const ConformanceStep& step = frame[at + i];
            EXPECT_FALSE(step.setsClipboard);
            EXPECT_EQ(step.event.type, i == 0 ? QvxInputEvent::kKeyDown : QvxInputEvent::kKeyUp) << k;
            EXPECT_EQ(step.event.key.keyCode, keys[k]) << k;
            EXPECT_EQ(step.event.key.modifiers, 0x02) << "Ctrl held";
            EXPECT_EQ(step.event.key.asciiCode, 0) << "nothing typed";
        }
    }
    EXPECT_EQ(frames[1].size(), 6u);

    // Without a text the request is refused.
    EXPECT_FALSE(ParseConformanceSteps(R"([{"type": "SetClipboardText"}])", &frames, &error));
    EXPECT_FALSE(error.empty());
}

// The keys of the recordings reach the movie as Windows virtual-key codes: named keys,
// characters of a US keyboard and the numeric keypad.
TEST(ConformanceInputTest, EveryKeyNameMapsToItsVirtualKeyCode)
{
    const struct
    {
        const char* key;
        uint32_t code;
        uint8_t ascii;
    } rows[] = {
        {R"("Enter")", 13, 13},        {R"("Escape")", 27, 27},     {R"("Space")", 32, 32},
        {R"("Tab")", 9, 9},            {R"("Backspace")", 8, 8},    {R"("Delete")", 46, 127},
        {R"("ArrowLeft")", 37, 0},     {R"("ArrowUp")", 38, 0},     {R"("ArrowRight")", 39, 0},
        {R"("ArrowDown")", 40, 0},     {R"("Left")", 37, 0},        {R"("Home")", 36, 0},
        {R"("End")", 35, 0},           {R"("PageUp")", 33, 0},      {R"("PageDown")", 34, 0},
        {R"("Insert")", 45, 0},        {R"("LeftShift")", 16, 0},   {R"("RightShift")", 16, 0},
        {R"("LeftControl")", 17, 0},   {R"("RightAlt")", 18, 0},    {R"("Pause")", 19, 0},
        {R"("CapsLock")", 20, 0},      {R"("NumLock")", 144, 0},    {R"("ScrollLock")", 145, 0},
        {R"("F1")", 112, 0},           {R"("F12")", 123, 0},        {R"("F24")", 135, 0},
        {R"({"Char": "a"})", 65, 'a'}, {R"({"Char": "Z"})", 90, 'Z'}, {R"({"Char": "7"})", 55, '7'},
        {R"({"Char": ";"})", 186, ';'}, {R"({"Char": "?"})", 191, '?'}, {R"({"Char": "("})", 57, '('},
        {R"({"Numpad": "5"})", 101, '5'}, {R"({"Numpad": "+"})", 107, '+'},
    };
    for (const auto& row : rows)
    {
        const std::string json = std::string(R"([{"type": "KeyDown", "key": )") + row.key + "}]";
        std::vector<std::vector<QvxInputEvent>> frames;
        std::string error;
        ASSERT_TRUE(ParseConformanceInput(json, &frames, &error)) << row.key << ": " << error;
        ASSERT_EQ(frames[0].size(), 1u) << row.key;
        EXPECT_EQ(frames[0][0].type, QvxInputEvent::kKeyDown) << row.key;
        EXPECT_EQ(frames[0][0].key.keyCode, row.code) << row.key;
        EXPECT_EQ(frames[0][0].key.asciiCode, row.ascii) << row.key;
    }
}

// An event the player cannot be given is an error with the event's place, never a
// skipped event that changes what the movie sees.
TEST(ConformanceInputTest, UnknownKeysCodesAndEventsAreErrors)
{
    for (const char* json : {
             R"([{"type": "KeyDown", "key": "Hyper"}])",
             R"([{"type": "KeyUp", "key": "F25"}])",
             R"([{"type": "KeyDown", "key": {"Char": "\u00e9"}}])",
             R"([{"type": "KeyDown", "key": {"Other": "a"}}])",
             R"([{"type": "KeyDown"}])",
             R"([{"type": "TextControl", "code": "Undo"}])",
             R"([{"type": "MouseDown", "pos": [1, 2], "btn": "Fourth"}])",
             R"([{"type": "MouseWheel", "pixels": 20}])",
             R"([{"type": "Teleport"}])",
             R"([{"type": "TextInput", "codepoint": ""}])",
         })
    {
        std::vector<std::vector<QvxInputEvent>> frames;
        std::string error;
        EXPECT_FALSE(ParseConformanceInput(json, &frames, &error)) << json;
        EXPECT_NE(error.find("event 0"), std::string::npos) << json << ": " << error;
    }
}

// A held Shift or Ctrl and the toggles of the lock keys travel in the modifier byte of
// every key event, as a keyboard host sends them.
TEST(ConformanceInputTest, HeldModifiersAndLockTogglesTravelWithEveryKey)
{
    const std::string json = R"([
        {"type": "KeyDown", "key": "LeftShift"}, {"type": "KeyDown", "key": "Tab"},
        {"type": "KeyUp", "key": "Tab"}, {"type": "KeyUp", "key": "LeftShift"},
        {"type": "KeyDown", "key": "CapsLock"}, {"type": "KeyUp", "key": "CapsLock"},
        {"type": "KeyDown", "key": "RightControl"}, {"type": "KeyDown", "key": {"Char": "b"}},
        {"type": "KeyUp", "key": "RightControl"}, {"type": "KeyDown", "key": "NumLock"},
        {"type": "KeyDown", "key": "CapsLock"}
    ])";
    std::vector<std::vector<QvxInputEvent>> frames;
    std::string error;
    ASSERT_TRUE(ParseConformanceInput(json, &frames, &error)) << error;
    const uint8_t expected[] = {0x01, 0x01, 0x01, 0x00, 0x08, 0x08, 0x0A, 0x0A, 0x08, 0x18, 0x10};
    ASSERT_EQ(frames[0].size(), sizeof expected);
    for (size_t i = 0; i < sizeof expected; ++i)
        EXPECT_EQ(frames[0][i].key.modifiers, expected[i]) << i;
}

// Each editing request becomes the key presses a user makes for it: Shift pressed around
// the key for a selection (the editor extends while it is down), Ctrl held for words and
// the whole document.
TEST(ConformanceInputTest, TextControlsBecomeTheKeyPressesThatDoThem)
{
    struct Press
    {
        uint32_t type;
        uint32_t key;
        uint8_t modifiers;
    };
    constexpr uint32_t kDown = QvxInputEvent::kKeyDown;
    constexpr uint32_t kUp = QvxInputEvent::kKeyUp;
    const struct
    {
        const char* code;
        std::vector<Press> presses;
    } rows[] = {
        {"MoveLeft", {{kDown, 37, 0}, {kUp, 37, 0}}},
        {"MoveRightWord", {{kDown, 39, 2}, {kUp, 39, 2}}},
        {"MoveLeftLine", {{kDown, 36, 0}, {kUp, 36, 0}}},
        {"MoveRightDocument", {{kDown, 35, 2}, {kUp, 35, 2}}},
        {"SelectLeft", {{kDown, 16, 1}, {kDown, 37, 1}, {kUp, 37, 1}, {kUp, 16, 0}}},
        {"SelectRightLine", {{kDown, 16, 1}, {kDown, 35, 1}, {kUp, 35, 1}, {kUp, 16, 0}}},
        {"SelectLeftDocument", {{kDown, 16, 1}, {kDown, 36, 3}, {kUp, 36, 3}, {kUp, 16, 0}}},
        {"Backspace", {{kDown, 8, 0}, {kUp, 8, 0}}},
        {"BackspaceWord", {{kDown, 8, 2}, {kUp, 8, 2}}},
        {"Delete", {{kDown, 46, 0}, {kUp, 46, 0}}},
        {"DeleteWord", {{kDown, 46, 2}, {kUp, 46, 2}}},
        {"Enter", {{kDown, 13, 0}, {kUp, 13, 0}}},
    };
    for (const auto& row : rows)
    {
        const std::string json = std::string(R"([{"type": "TextControl", "code": ")") + row.code + "\"}]";
        std::vector<std::vector<QvxInputEvent>> frames;
        std::string error;
        ASSERT_TRUE(ParseConformanceInput(json, &frames, &error)) << row.code << ": " << error;
        ASSERT_EQ(frames[0].size(), row.presses.size()) << row.code;
        for (size_t i = 0; i < row.presses.size(); ++i)
        {
            EXPECT_EQ(frames[0][i].type, row.presses[i].type) << row.code << " " << i;
            EXPECT_EQ(frames[0][i].key.keyCode, row.presses[i].key) << row.code << " " << i;
            EXPECT_EQ(frames[0][i].key.modifiers, row.presses[i].modifiers) << row.code << " " << i;
        }
    }
}

// Typed characters above U+FFFF come as their two UTF-16 halves, escaped or not; the
// wheel turns where the mouse is; the window's focus and the IME's messages become the
// root's focus and IME events.
TEST(ConformanceInputTest, CharactersWheelFocusAndImeBecomeTheirEvents)
{
    const std::string json = "[{\"type\": \"TextInput\", \"codepoint\": \"\\ud83d\\ude00\"},"
                             "{\"type\": \"TextInput\", \"codepoint\": \"\xF0\x9F\x98\x80\"},"
                             "{\"type\": \"TextInput\", \"codepoint\": \"\xC3\xA9\"},"
                             R"({"type": "MouseMove", "pos": [30, 40]}, {"type": "MouseWheel", "lines": -3},
                                {"type": "FocusLost"}, {"type": "FocusGained"},
                                {"type": "ImePreedit", "text": "\u304b\u304dx", "cursor": [3, 6]},
                                {"type": "ImePreedit", "text": "ab", "cursor": null},
                                {"type": "ImeCommit", "text": "\u6f22"}])";
    std::vector<std::vector<ConformanceStep>> frames;
    std::string error;
    ASSERT_TRUE(ParseConformanceSteps(json, &frames, &error)) << error;
    const std::vector<ConformanceStep>& f = frames[0];
    ASSERT_EQ(f.size(), 12u);
    const uint32_t units[] = {0xD83D, 0xDE00, 0xD83D, 0xDE00, 0xE9};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(f[i].event.type, QvxInputEvent::kChar) << i;
        EXPECT_EQ(f[i].event.character.charCode, units[i]) << i;
    }
    EXPECT_EQ(f[6].event.type, QvxInputEvent::kMouseWheel);
    EXPECT_EQ(f[6].event.mouse.x, 30.0f);
    EXPECT_EQ(f[6].event.mouse.y, 40.0f);
    EXPECT_EQ(f[6].event.mouse.wheelDelta, -3.0f);
    EXPECT_EQ(f[7].event.type, QvxInputEvent::kKillFocus);
    EXPECT_EQ(f[8].event.type, QvxInputEvent::kSetFocus);
    for (size_t i = 9; i < 12; ++i)
    {
        const QvxInputEvent event = f[i].Event();
        EXPECT_EQ(event.type, QvxInputEvent::kImeMessage) << i;
        EXPECT_EQ(event.ime.message, i < 11 ? HeadlessImeHandler::kPreedit : HeadlessImeHandler::kCommit) << i;
        EXPECT_EQ(event.ime.window, reinterpret_cast<uintptr_t>(&f[i].ime)) << "the message carries its text";
    }
    EXPECT_EQ(f[9].ime.text, std::u16string(u"\u304b\u304dx"));
    EXPECT_EQ(f[9].ime.cursor, 2) << "byte 6 of the UTF-8 text is after two characters";
    EXPECT_EQ(f[10].ime.cursor, -1);
    EXPECT_EQ(f[11].ime.text, std::u16string(u"\u6f22"));
}

namespace
{
using Item = ActionAssembler::Item;

// Recorded input played on a movie of one input field, step by step as the runner plays it.
class RecordedInputTest : public fieldtest::TextFieldMovieTest
{
protected:
    void TearDown() override
    {
        if (m_fonts)
        {
            host.Root()->PutState(kQvxStateFontLib, nullptr);
            m_fonts->Release();
        }
        TextFieldMovieTest::TearDown();
    }

    // A multiline input field holding `text`, with fonts to lay it out; `script` runs
    // in its frame.
    bool OpenField(const std::string& text, const ActionAssembler& script = ActionAssembler())
    {
        EditTextSpec spec;
        spec.multiline = true;
        spec.text = text;
        fieldtest::Frame frame;
        frame.fields.push_back({spec, "field"});
        frame.script = script;
        frame.hasScript = script.Size() > 0;
        if (!Play({frame}))
            return false;
        m_fonts = new FixedAdvanceFontLib;
        m_fonts->Add("Times New Roman");
        host.Root()->PutState(kQvxStateFontLib, m_fonts);
        host.Step();
        return Field() != nullptr;
    }

    // The field takes the keyboard focus with the caret at `caret`.
    void Focus(int32_t caret)
    {
        QvxTextFieldInstance* field = Field();
        host.Root()->SetFocusTo(field, field, 0, QvxScriptCharacter::kFocusByKeyOrScript);
        host.Step();
        ASSERT_TRUE(field->HoldsFocus());
        field->GetEditor()->SetSelection(caret, caret);
    }

    void PlayInput(const std::string& json)
    {
        std::vector<std::vector<ConformanceStep>> frames;
        std::string error;
        ASSERT_TRUE(ParseConformanceSteps(json, &frames, &error)) << error;
        for (const std::vector<ConformanceStep>& frame : frames)
            for (const ConformanceStep& step : frame)
                PlayConformanceStep(host.Root(), step);
    }

    QvxKeyTracker* Keyboard() { return host.Root()->GetKeyTrackers().Get(0); }

    FixedAdvanceFontLib* m_fonts = nullptr;
};
} // namespace

// Caret moves, selections, deletions and Enter reach the editor of the focused field.
TEST_F(RecordedInputTest, TextControlsEditTheFocusedField)
{
    ASSERT_TRUE(OpenField("abcd"));
    Focus(4);
    QvxTextFieldInstance* field = Field();
    PlayInput(R"([{"type": "TextControl", "code": "MoveLeft"}, {"type": "TextControl", "code": "Backspace"}])");
    EXPECT_EQ(Text(field), "abd");
    EXPECT_EQ(field->GetCaretIndex(), 2);
    PlayInput(R"([{"type": "TextControl", "code": "SelectRightLine"}, {"type": "TextControl", "code": "Delete"}])");
    EXPECT_EQ(Text(field), "ab") << "the selection to the line's end went";
    PlayInput(R"([{"type": "TextControl", "code": "MoveLeftDocument"}, {"type": "TextControl", "code": "Delete"},
                  {"type": "TextControl", "code": "MoveRightLine"}, {"type": "TextControl", "code": "Enter"}])");
    EXPECT_EQ(Text(field), "b\r");
    EXPECT_EQ(field->GetCaretIndex(), 2);
}

// Named keys, arrows and modifiers among them, reach the keyboard state; a lock key
// toggles.
TEST_F(RecordedInputTest, KeyNamesAndLockKeysReachTheKeyboard)
{
    ASSERT_TRUE(OpenField(""));
    PlayInput(R"([{"type": "KeyDown", "key": "ArrowLeft"}, {"type": "KeyDown", "key": "LeftShift"},
                  {"type": "KeyDown", "key": "CapsLock"}, {"type": "KeyUp", "key": "CapsLock"}])");
    EXPECT_TRUE(Keyboard()->IsKeyDown(37));
    EXPECT_TRUE(Keyboard()->IsKeyDown(16));
    EXPECT_FALSE(Keyboard()->IsKeyDown(20));
    EXPECT_TRUE(Keyboard()->IsToggled(20));
    PlayInput(R"([{"type": "KeyUp", "key": "ArrowLeft"}])");
    EXPECT_FALSE(Keyboard()->IsKeyDown(37));
}

// Losing the window's focus releases the keys and shuts the movie's input until the
// focus comes back.
TEST_F(RecordedInputTest, FocusLostShutsInputUntilFocusGained)
{
    ASSERT_TRUE(OpenField(""));
    PlayInput(R"([{"type": "KeyDown", "key": {"Char": "a"}}, {"type": "FocusLost"},
                  {"type": "KeyDown", "key": {"Char": "b"}}])");
    EXPECT_FALSE(Keyboard()->IsKeyDown('A')) << "held keys were let go";
    EXPECT_FALSE(Keyboard()->IsKeyDown('B')) << "no input reaches an unfocused movie";
    PlayInput(R"([{"type": "FocusGained"}, {"type": "KeyDown", "key": {"Char": "c"}}])");
    EXPECT_TRUE(Keyboard()->IsKeyDown('C'));
}

// The IME's pre-edit text is composed in the focused field without entering its text;
// the commit enters what was accepted.
TEST_F(RecordedInputTest, ImePreeditComposesAndCommitEnters)
{
    host.ime = true;
    ASSERT_TRUE(OpenField("ab"));
    Focus(1);
    QvxTextFieldInstance* field = Field();
    PlayInput(R"([{"type": "ImePreedit", "text": "\u304b", "cursor": [3, 3]}])");
    EXPECT_EQ(field->GetCompositionLength(), 1);
    EXPECT_EQ(field->GetCompositionPosition(), 1);
    EXPECT_EQ(Text(field), "ab");
    PlayInput(R"([{"type": "ImePreedit", "text": "\u304b\u3093"}, {"type": "ImeCommit", "text": "\u6f22"}])");
    EXPECT_EQ(Text(field), "a\xE6\xBC\xA2" "b");
    EXPECT_EQ(field->GetCompositionLength(), 0);
    EXPECT_EQ(host.Ime()->GetComposingField(), nullptr) << "the composition ended";
}

// A character above U+FFFF is typed as its two UTF-16 halves, and the field holds it.
TEST_F(RecordedInputTest, CharacterAboveTheBasicPlaneIsTypedWhole)
{
    ASSERT_TRUE(OpenField(""));
    Focus(0);
    PlayInput(R"([{"type": "TextInput", "codepoint": "\ud83d\ude00"}, {"type": "TextInput", "codepoint": "x"}])");
    char16_t storage[16];
    QvxWideBuffer units(storage, 16);
    ASSERT_TRUE(Field()->GetTextView()->GetDocument()->GetWideText(units));
    EXPECT_EQ(std::u16string(units.Data()), std::u16string(u"\U0001F600x"));
}

// The wheel reaches the Mouse listeners with its line count.
TEST_F(RecordedInputTest, WheelReachesMouseListeners)
{
    ActionAssembler script;
    clipscript::Assign(script, "o", clipscript::Value::Object({}));
    ActionAssembler body;
    body.Push({Item::String("d")});
    body.GetVariable();
    body.Trace();
    body.End();
    script.Push({Item::String("o")});
    script.GetVariable();
    script.Push({Item::String("onMouseWheel")});
    script.DefineFunction("", {"d"}, body);
    script.SetMember();
    clipscript::Do(script, "Mouse", "addListener", {clipscript::Value::Path("o")});
    ASSERT_TRUE(OpenField("", script));
    const size_t before = host.Log()->entries.size();
    PlayInput(R"([{"type": "MouseMove", "pos": [10, 10]}, {"type": "MouseWheel", "lines": -3}])");
    std::vector<std::string> traces;
    for (size_t i = before; i < host.Log()->entries.size(); ++i)
        if (host.Log()->entries[i].type == kQvxLogTrace)
            traces.push_back(host.Log()->entries[i].text);
    EXPECT_EQ(traces, std::vector<std::string>{"-3\n"});
}
