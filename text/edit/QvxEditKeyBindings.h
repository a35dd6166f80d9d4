#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "loader/states/QvxState.h"

// The editing actions that keys are bound to; the text editor carries them out.
enum QvxEditAction : int32_t
{
    kQvxEditStartExtending = 2,    // Shift pressed: keys extend the selection
    kQvxEditStopExtending = 3,     // Shift released
    kQvxEditLeft = 4,
    kQvxEditRight = 5,
    kQvxEditUp = 6,
    kQvxEditDown = 7,
    kQvxEditPageUp = 8,
    kQvxEditPageDown = 9,
    kQvxEditLineStart = 10,
    kQvxEditLineEnd = 11,
    kQvxEditFirstVisible = 12,     // start of the first visible line
    kQvxEditLastVisible = 13,      // end of the last visible line
    kQvxEditTextStart = 14,
    kQvxEditTextEnd = 15,
    kQvxEditDeleteBackward = 16,
    kQvxEditDeleteForward = 17,
    kQvxEditNewParagraph = 18,
    kQvxEditCopy = 19,
    kQvxEditPaste = 20,
    kQvxEditCut = 21,
    kQvxEditSelectAll = 22,
};

// One binding: the action run when the key is pressed (or released) while at least the
// modifier bits are held. Keys are Windows virtual-key codes; a host maps its own key
// symbols to them before it hands keys to the movie.
struct QvxEditKeyBinding
{
    int32_t action = 0;
    int32_t virtualKey = 0;
    int32_t modifiers = 0;   // QvxEditKeyBindings::kShift | kCtrl
    int32_t onRelease = 0;   // 1: the key's release, 0: its press
};

// The key bindings of text editing that every loader keeps (state id 25) and shares with
// the editors of all its movies. Bindings are kept sorted by key; among the bindings of
// one key the one added last is tried first, so a host's binding added after the
// defaults overrides them, and a default with a modifier (added after the plain one)
// wins while its modifier is held.
class QvxEditKeyBindings : public QvxState
{
public:
    enum : int32_t
    {
        kShift = 1,
        kCtrl = 2,
    };
    static constexpr uint32_t kDefaultCount = 24;

    QvxEditKeyBindings() : QvxState(kQvxStateEditKeyBindings) {}
    // A new state holding the default key map (one reference); null without memory.
    static QvxEditKeyBindings* CreateDefault();

    // Inserts before the bindings of the same key; false without memory.
    bool Add(const QvxEditKeyBinding& binding);
    // The first binding of the key for a press or a release whose modifiers are all held
    // (extra held modifiers do not matter); null when none applies.
    const QvxEditKeyBinding* Find(int32_t virtualKey, uint32_t heldModifiers, bool onRelease) const;
    // Adds the default key map (cursor keys, Home and End, page keys, deletion, Enter and
    // the clipboard keys); false when memory ran out part of the way.
    bool InitDefaults();

    uint32_t Count() const { return m_bindings.Size(); }
    const QvxEditKeyBinding& At(uint32_t index) const { return m_bindings[index]; }

protected:
    ~QvxEditKeyBindings() override = default;

private:
    // Index of the first binding whose key is not below `virtualKey`.
    uint32_t LowerBound(int32_t virtualKey) const;

    VArray<QvxEditKeyBinding> m_bindings;
};
