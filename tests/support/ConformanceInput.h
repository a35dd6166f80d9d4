#pragma once

#include <string>
#include <vector>

#include "player/QvxInputEvent.h"

// The input a conformance movie injects (its input.json): a JSON array of events, each
// {"type": ...}. "Wait" ends the events of one frame. Mouse events carry "pos" (pixels)
// and "btn" ("Left", "Right", "Middle"); key events "key" (a name such as "Enter" or
// {"Char": "a"}); "TextInput" a "codepoint" string. Events the player cannot take
// (clipboard and text-control requests) are skipped.
//
// The result holds one group per frame: group k is handed in before the (k + 1)-th step
// after the first frame.
bool ParseConformanceInput(const std::string& json, std::vector<std::vector<QvxInputEvent>>* frames,
                           std::string* error);
