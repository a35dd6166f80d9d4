#pragma once

// The input method of the headless host: the IME handler (state 27) a movie root hands
// its IME messages to. A desktop input method reports what the user is composing (the
// pre-edit text with its cursor) and the text it hands over when the user accepts it
// (the commit); this handler takes both as IME messages whose window word points at a
// HeadlessImeInput, and carries them out in the text field that has the focus of the
// first keyboard: the first pre-edit starts a composition there (replacing the
// selection), each later one replaces the composed text, an empty one ends the
// composition, and a commit inserts its text as typed characters and ends it.
//
// Needs a running kernel (it is a counted state object).

#include <cstdint>
#include <string>

#include "player/input/QvxImeHandler.h"
#include "player/input/QvxInputEvent.h"

struct HeadlessImeInput
{
    std::u16string text;
    // UTF-16 units into the text; -1 puts the cursor at its end.
    int32_t cursor = -1;
};

class HeadlessImeHandler : public QvxImeHandler
{
public:
    // The message words of its IME events.
    enum : uint32_t
    {
        kPreedit = 1,
        kCommit = 2,
    };
    // An IME event carrying `input`, which must outlive the HandleEvent call.
    static QvxInputEvent MakeEvent(uint32_t message, const HeadlessImeInput* input);

    bool IsAttachedTo(QvxMovieRoot* root) override;
    uint32_t HandleImeEvent(QvxMovieRoot* root, const QvxInputEvent& event) override;
    void EndComposition() override;

protected:
    ~HeadlessImeHandler() override = default;
};
