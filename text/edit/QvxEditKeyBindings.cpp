/*
 * Maps keys to editing actions through one array sorted by key code. Add and Find both start from
 * LowerBound: Add inserts in front of the key's existing bindings and Find walks them from the
 * front, so the order of adding decides which binding wins. InitDefaults depends on this when it
 * adds the table from top to bottom.
 */
#include "text/edit/QvxEditKeyBindings.h"

namespace
{
// The default key map in the order it is added: each key's plain binding comes before
// its Ctrl or Shift binding, so the more specific one is found first.
constexpr QvxEditKeyBinding kDefaults[] = {
    {kQvxEditStartExtending, 16, 0, 0},                      // Shift
    {kQvxEditStopExtending, 16, 0, 1},                       // Shift released
    {kQvxEditUp, 38, 0, 0},
    {kQvxEditDown, 40, 0, 0},
    {kQvxEditLeft, 37, 0, 0},
    {kQvxEditRight, 39, 0, 0},
    {kQvxEditPageUp, 33, 0, 0},
    {kQvxEditPageDown, 34, 0, 0},
    {kQvxEditLineStart, 36, 0, 0},                           // Home
    {kQvxEditLineEnd, 35, 0, 0},                             // End
    {kQvxEditFirstVisible, 33, QvxEditKeyBindings::kCtrl, 0},
    {kQvxEditLastVisible, 34, QvxEditKeyBindings::kCtrl, 0},
    {kQvxEditTextStart, 36, QvxEditKeyBindings::kCtrl, 0},
    {kQvxEditTextEnd, 35, QvxEditKeyBindings::kCtrl, 0},
    {kQvxEditDeleteBackward, 8, 0, 0},                       // Backspace
    {kQvxEditDeleteForward, 46, 0, 0},                       // Delete
    {kQvxEditNewParagraph, 13, 0, 0},                        // Enter
    {kQvxEditCopy, 67, QvxEditKeyBindings::kCtrl, 0},        // Ctrl+C
    {kQvxEditCopy, 45, QvxEditKeyBindings::kCtrl, 0},        // Ctrl+Insert
    {kQvxEditPaste, 86, QvxEditKeyBindings::kCtrl, 0},       // Ctrl+V
    {kQvxEditPaste, 45, QvxEditKeyBindings::kShift, 0},      // Shift+Insert
    {kQvxEditCut, 88, QvxEditKeyBindings::kCtrl, 0},         // Ctrl+X
    {kQvxEditCut, 46, QvxEditKeyBindings::kShift, 0},        // Shift+Delete
    {kQvxEditSelectAll, 65, QvxEditKeyBindings::kCtrl, 0},   // Ctrl+A
};
static_assert(sizeof(kDefaults) / sizeof(kDefaults[0]) == QvxEditKeyBindings::kDefaultCount,
              "the default key map has 24 bindings");
} // namespace

// Binary search that narrows [low, high) until it is empty. For keys 33, 33, 35 a search for 33
// gives 0, for 34 gives 2 and for 40 gives 3, the size.
uint32_t QvxEditKeyBindings::LowerBound(int32_t virtualKey) const
{
    uint32_t low = 0;
    uint32_t high = m_bindings.Size();
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (m_bindings[middle].virtualKey < virtualKey)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool QvxEditKeyBindings::Add(const QvxEditKeyBinding& binding)
{
    return m_bindings.Insert(LowerBound(binding.virtualKey), binding);
}

const QvxEditKeyBinding* QvxEditKeyBindings::Find(int32_t virtualKey, uint32_t heldModifiers, bool onRelease) const
{
    const int32_t release = onRelease ? 1 : 0;
    for (uint32_t i = LowerBound(virtualKey); i < m_bindings.Size() && m_bindings[i].virtualKey == virtualKey; ++i)
    {
        const QvxEditKeyBinding& b = m_bindings[i];
        // A binding without modifiers matches whatever is held, so it must come after the specific
        // ones. For key 36 the Ctrl binding is tried first: with Ctrl held it wins, and with
        // nothing held the test fails and the plain Home binding is found.
        if (b.onRelease == release && (heldModifiers & uint32_t(b.modifiers)) == uint32_t(b.modifiers))
            return &b;
    }
    return nullptr;
}

bool QvxEditKeyBindings::InitDefaults()
{
    for (const QvxEditKeyBinding& binding : kDefaults)
    {
        if (!Add(binding))
            return false;
    }
    return true;
}

// A map that was filled only in part is released, so a caller gets the full default set or null.
QvxEditKeyBindings* QvxEditKeyBindings::CreateDefault()
{
    QvxEditKeyBindings* keys = new QvxEditKeyBindings;
    if (keys && !keys->InitDefaults())
    {
        keys->Release();
        return nullptr;
    }
    return keys;
}
