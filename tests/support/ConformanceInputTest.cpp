#include <gtest/gtest.h>

#include "tests/support/ConformanceInput.h"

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
// requests become Ctrl key presses (down and up) of C, X, V and A; an Enter request,
// which comes with its own key events, adds nothing.
TEST(ConformanceInputTest, ClipboardTextAndTextControlsBecomeStepsInTheirPlace)
{
    const std::string json = R"([
        {"type": "SetClipboardText", "text": "p\u00e9 \ud83d\ude00"},
        {"type": "TextControl", "code": "Paste"},
        {"type": "TextControl", "code": "Enter"},
        {"type": "Wait"},
        {"type": "TextControl", "code": "SelectAll"}, {"type": "TextControl", "code": "Copy"},
        {"type": "TextControl", "code": "Cut"}
    ])";
    std::vector<std::vector<ConformanceStep>> frames;
    std::string error;
    ASSERT_TRUE(ParseConformanceSteps(json, &frames, &error)) << error;
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].size(), 3u);
    EXPECT_TRUE(frames[0][0].setsClipboard);
    EXPECT_EQ(frames[0][0].clipboardText, std::u16string(u"p\u00e9 \U0001F600"));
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
