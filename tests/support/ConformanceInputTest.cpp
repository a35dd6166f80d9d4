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
