/*
 * Compares a mouse's button bits before and after an input entry and fires the resulting events at
 * one active character. Update re-aims that character if no button was down, then walks the
 * buttons in order, and re-aims again once the last one is up. The local `inside` flag is loaded
 * from the record, changed on the way and stored back at the end, so a drag can span many calls.
 * Roll and drag events go through FireEntering and FireLeaving, which keep the character's
 * mouse-over count; press and release events carry 0 and leave the count alone.
 */
#include "player/button/QvxButtonTracking.h"

#include "player/QvxScriptCharacter.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "script/vm/VASEventId.h"

namespace
{
QvxScriptCharacter* AsScript(QvxCharacter* character)
{
    return character ? character->AsScriptCharacter() : nullptr;
}

bool IsTrackAsMenu(QvxScriptCharacter* character)
{
    return character && (character->GetScriptFlags() & kQvxScriptTrackAsMenu) != 0;
}

struct Codes
{
    uint32_t press, release, releaseOutside, dragOver, dragOut;
};

const Codes kPrimary = {VASEventId::kPress, VASEventId::kRelease, VASEventId::kReleaseOutside, VASEventId::kDragOver,
                        VASEventId::kDragOut};
const Codes kAux = {VASEventId::kPressAux, VASEventId::kReleaseAux, VASEventId::kReleaseOutsideAux,
                    VASEventId::kDragOverAux, VASEventId::kDragOutAux};

// Fires one event with the mouse's controller and button; `mouseOver` is the count the
// event carries.
void Fire(QvxScriptCharacter* character, uint32_t code, uint32_t mouseIndex, uint32_t button, uint8_t mouseOver)
{
    if (!character)
        return;
    VASEventId event(code);
    event.controllerIndex = uint8_t(mouseIndex);
    event.asciiCode = uint8_t(button);
    event.mouseOver = mouseOver;
    QvxCharacterHold hold(character);
    character->FireEvent(event);
}

// Leaving: the count goes down first and the event carries the new count; a count that
// is already 0 stays and the event says 255 (no count).
void FireLeaving(QvxScriptCharacter* character, uint32_t code, uint32_t mouseIndex, uint32_t button)
{
    if (!character)
        return;
    uint8_t carried = 255;
    const uint8_t count = character->GetMouseOverCount();
    if (count > 0)
    {
        character->SetMouseOverCount(uint8_t(count - 1));
        carried = uint8_t(count - 1);
    }
    Fire(character, code, mouseIndex, button, carried);
}

// Entering: the event carries the count of the mice already there, then it goes up.
void FireEntering(QvxScriptCharacter* character, uint32_t code, uint32_t mouseIndex, uint32_t button)
{
    if (!character)
        return;
    const uint8_t count = character->GetMouseOverCount();
    // The count stops at 255 instead of wrapping to 0. The event carries the old value, so the
    // first mouse to enter reports 0 and the second reports 1.
    if (count < 255)
        character->SetMouseOverCount(uint8_t(count + 1));
    Fire(character, code, mouseIndex, button, count);
}
} // namespace

void QvxButtonTracking::Update(QvxMovieRoot* root, uint32_t mouseIndex, QvxMouseRecord* record, uint32_t buttonCount)
{
    (void)root;
    if (!record)
        return;
    if (buttonCount > 16)
        buttonCount = 16;
    // Three buttons give (1 << 3) - 1 = 7, so bits from 3 up are ignored in both the old and the
    // new state.
    const uint32_t mask = buttonCount >= 32 ? 0xFFFFFFFFu : ((1u << buttonCount) - 1);
    const uint32_t now = record->buttons & mask;
    const uint32_t before = record->previousButtons & mask;
    bool inside = (record->flags & QvxMouseRecord::kInsideActive) != 0;
    bool releasedOutside = false;

    // The active character is held through the events: a handler may remove it.
    QvxScriptCharacter* active = AsScript(record->active.Get());
    QvxScriptCharacter* under = AsScript(record->topMost.Get());
    if (active)
        active->AddRef();
    if (under)
        under->AddRef();

    auto switchActive = [&](bool skipRollOut) {
        if (under == active)
            return;
        // After a release outside, dragOut has already lowered the old character's count; a
        // rollOut here would lower it a second time.
        if (!skipRollOut)
            FireLeaving(active, VASEventId::kRollOut, mouseIndex, 0);
        FireEntering(under, VASEventId::kRollOver, mouseIndex, 0);
        inside = true;
        // The local `active` owns a reference apart from the record's, so it has to move along
        // with the pointer for the two releases at the end of Update to balance.
        if (under)
            under->AddRef();
        if (active)
            active->Release();
        active = under;
        record->active.Set(active);
    };

    // With every button up before this event the mouse works on what it is over now.
    if (before == 0)
        switchActive(false);

    for (uint32_t b = 0; b < buttonCount; ++b)
    {
        const uint32_t bit = 1u << b;
        const Codes& codes = b == 0 ? kPrimary : kAux;
        const bool isDown = (now & bit) != 0;
        const bool wasDown = (before & bit) != 0;
        if (isDown && !wasDown)
        {
            Fire(active, codes.press, mouseIndex, b, 0);
            inside = true;
        }
        else if (!isDown && wasDown)
        {
            // Where the drag stands decides the event: inside gives release, outside gives
            // releaseOutside, and a menu-tracking character left behind gets neither.
            if (inside)
                Fire(active, codes.release, mouseIndex, b, 0);
            else if (!IsTrackAsMenu(active))
            {
                Fire(active, codes.releaseOutside, mouseIndex, b, 0);
                releasedOutside = true;
            }
        }
        else if (isDown)
        {
            // Both tests below can run in one pass: dragging from menu item A straight onto menu
            // item B fires dragOut on A, clears `inside`, then makes B active and fires dragOver
            // on it. With two buttons held, button 0 settles `inside` first, so button 1 finds
            // nothing left to report.
            if (inside && under != active)
            {
                FireLeaving(active, codes.dragOut, mouseIndex, b);
                inside = false;
            }
            // A null active character qualifies too, so a drag that began over nothing can enter a
            // menu-tracking character. If either side does not track as a menu, the pressed
            // character stays active and waits for the pointer to return.
            if (!inside && under && under != active && IsTrackAsMenu(under) && (!active || IsTrackAsMenu(active)))
            {
                under->AddRef();
                if (active)
                    active->Release();
                active = under;
                record->active.Set(active);
                FireEntering(active, codes.dragOver, mouseIndex, b);
                inside = true;
            }
            else if (!inside && active && under == active)
            {
                FireEntering(active, codes.dragOver, mouseIndex, b);
                inside = true;
            }
        }
    }

    // Every button up after a release: back to what the pointer is over.
    if (now == 0 && before != 0)
        switchActive(releasedOutside);

    if (inside)
        record->flags |= QvxMouseRecord::kInsideActive;
    else
        record->flags &= uint8_t(~QvxMouseRecord::kInsideActive);
    if (active)
        active->Release();
    if (under)
        under->Release();
}
