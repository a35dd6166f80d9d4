#pragma once

#include <string>
#include <vector>

#include "player/input/QvxInputEvent.h"
#include "tests/support/headless/HeadlessImeHandler.h"

class QvxMovieRoot;

// The input a conformance movie injects (its input.json): a JSON array of events, each
// {"type": ...}, played as a host with a keyboard and a mouse hands them to the movie
// root. "Wait" ends the events of one frame.
// - "MouseMove", "MouseDown", "MouseUp": "pos" (pixels) and "btn" ("Left", "Right",
//   "Middle"); "MouseWheel": "lines", turned where the mouse last was.
// - "KeyDown", "KeyUp": "key", a key name ("Enter", "ArrowLeft", "LeftShift",
//   "CapsLock", "F5", ...), {"Char": "a"} or {"Numpad": "5"}, as its Windows
//   virtual-key code (US layout for characters). Shift and Ctrl held, and the toggles of
//   the lock keys, travel in the modifier byte of every key event.
// - "TextInput": the "codepoint" typed; one above U+FFFF is sent as its two UTF-16 halves.
// - "TextControl": an editing request ("Enter", "MoveLeft", "SelectRightWord",
//   "BackspaceWord", "Paste", ...) becomes the key presses a user makes for it, with
//   Shift pressed and Ctrl held as it needs; a request whose key is held down already
//   came with that key press, which did the work, and adds nothing.
// - "SetClipboardText": puts "text" on the clipboard (only ParseConformanceSteps passes
//   it on).
// - "ImePreedit" ("text", optional "cursor" [start, end] in bytes of the text) and
//   "ImeCommit" ("text"): messages for the headless IME handler.
// - "FocusLost", "FocusGained": the window loses or regains the focus (the movie root's
//   kill-focus and set-focus events).
// An event kind, key, button or text-control code not listed here is an error, not a
// skipped event.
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
    // What an IME message carries.
    HeadlessImeInput ime;

    // The event to hand to the movie root (an IME message points at `ime`, so the step
    // must stay in place while the root handles it).
    QvxInputEvent Event() const;
};

// As ParseConformanceInput, with the clipboard steps kept in their place.
bool ParseConformanceSteps(const std::string& json, std::vector<std::vector<ConformanceStep>>* frames,
                           std::string* error);

// Hands one step to the movie as the recording player took it: clipboard text goes on
// the movie's clipboard; an event is handled with the actions it causes before the next
// step arrives, and the tab orders a frame's end would drop are dropped (the recording
// player ran frames between one key press and the next).
void PlayConformanceStep(QvxMovieRoot* root, const ConformanceStep& step);
