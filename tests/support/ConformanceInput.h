#pragma once

#include <string>
#include <vector>

#include "player/QvxInputEvent.h"

// The input a conformance movie injects (its input.json): a JSON array of events, each
// {"type": ...}. "Wait" ends the events of one frame. Mouse events carry "pos" (pixels)
// and "btn" ("Left", "Right", "Middle"); key events "key" (a name such as "Enter" or
// {"Char": "a"}); "TextInput" a "codepoint" string. "TextControl" requests for the
// clipboard and select-all become the key presses a user makes for them (Ctrl with C, X,
// V or A, pressed and released); other text-control codes come with key events of their
// own and are skipped. "SetClipboardText" puts its "text" on the clipboard, which only
// ParseConformanceSteps passes on.
//
// The result holds one group per frame: group k is handed in before the (k + 1)-th step
// after the first frame.
bool ParseConformanceInput(const std::string& json, std::vector<std::vector<QvxInputEvent>>* frames,
                           std::string* error);

// One step of the input: a player event, or new clipboard text.
struct ConformanceStep
{
    QvxInputEvent event;
    bool setsClipboard = false;
    std::u16string clipboardText;
};

// As ParseConformanceInput, with the clipboard steps kept in their place.
bool ParseConformanceSteps(const std::string& json, std::vector<std::vector<ConformanceStep>>* frames,
                           std::string* error);
