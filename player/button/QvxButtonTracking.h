#pragma once

#include <cstdint>

#include "player/input/QvxInputQueue.h"

class QvxMovieRoot;

// The per-mouse state machine that turns the raw buttons of a mouse into the press,
// release, roll and drag events of button-like characters (buttons, and clips that act
// as buttons). It runs after each mouse entry of the input pass, and once more per frame
// for a still mouse over a display that moved.
//
// The record's `active` character is the one the mouse works on: the character that was
// pressed, or the one the mouse rolled over. Its mouse-over count says how many mice
// are over or pressed on it; a roll-over with a count above 0 tells the character that
// another mouse is there already. Every event reaches the character through its
// FireEvent, with the button number in the event's ASCII byte and the mouse index as the
// controller.
class QvxButtonTracking
{
public:
    // Button 0 uses the primary events (0x400 press ...), the others the auxiliary ones.
    // `character under the pointer` is the record's topMost. `buttonCount` (1 to 16) is
    // how many of the record's button bits take part.
    static void Update(QvxMovieRoot* root, uint32_t mouseIndex, QvxMouseRecord* record, uint32_t buttonCount);
};
