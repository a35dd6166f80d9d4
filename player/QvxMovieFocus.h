#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "script/vm/VASScriptRoot.h"

class QvxScriptCharacter;

// The movie root as the keeper of keyboard focus: each controller belongs to a focus
// group, and each group has one focused character, an optional modal clip that confines
// tab navigation, and a focus rectangle. What Selection and the text fields use.
class QvxMovieFocus
{
public:
    static constexpr uint32_t kMaxControllers = 16;
    // Focus switches of the root's flag word (two bits each; a switch is on when they
    // hold 1).
    enum : uint32_t
    {
        kSwitchDisableFocusAutoRelease = 22,
        kSwitchAlwaysEnableArrowKeys = 24,
        kSwitchAlwaysEnableKeyboardPress = 26,
        kSwitchDisableFocusRolloverEvent = 28,
        kSwitchDisableFocusKeys = 30,
    };

    // A focus search asked by a script: the key as a key-down of the controller, from
    // `start` when `hasStart` (else from the focus), among the focusable descendants of
    // `scope` when given (else of the group's modal clip or of the levels), counting
    // characters that are not tab-enabled when `includeAll`. Arrow keys search whether or
    // not the focus rectangle is shown. With `apply` the choice takes the focus as a key
    // press would.
    struct ScriptFocusSearch
    {
        uint16_t keyCode = 0;
        bool shift = false;
        bool hasStart = false;
        QvxScriptCharacter* start = nullptr;
        QvxScriptCharacter* scope = nullptr;
        bool includeAll = false;
        bool apply = false;
        uint32_t controller = 0;
    };

    // The focus of the movie a script runs in; null when its root is no movie root.
    static QvxMovieFocus* Of(VASScriptRoot* root) { return dynamic_cast<QvxMovieFocus*>(root); }

    // The focused character of the controller's group with one reference, or null.
    virtual QvxScriptCharacter* GetFocusHolder(uint32_t controller) = 0;
    virtual bool IsFocusedCharacter(const QvxScriptCharacter* character, uint32_t controller) = 0;
    // The change itself: onKillFocus, onSetFocus and Selection's broadcast.
    virtual void ChangeFocus(QvxScriptCharacter* newFocus, uint32_t controller, uint32_t reason) = 0;
    virtual void SetFocusImmediate(QvxScriptCharacter* newFocus, uint32_t controller) = 0;
    // Selection.setFocus: shows the focus rectangle unless the new focus is a text field.
    virtual void SetFocusFromScript(QvxScriptCharacter* newFocus, uint32_t controller) = 0;
    // A mouse move hides the group's focus rectangle unless the focus refuses.
    virtual void ClearFocusRectFlag(uint32_t controller) = 0;
    // The choice with one reference (null when none or for a controller above 15) and,
    // when asked, the candidates searched in tab order, one reference each.
    virtual QvxScriptCharacter* SearchFocusByScript(const ScriptFocusSearch& search,
                                                    VArray<QvxScriptCharacter*>* candidates) = 0;
    // The clip that confines tab navigation of the controller's group, or null; setting
    // null removes it.
    virtual QvxScriptCharacter* GetModalClip(uint32_t controller) = 0;
    virtual void SetModalClip(QvxScriptCharacter* clip, uint32_t controller) = 0;

    // The focus group each controller belongs to (all start in group 0). Setting refuses
    // a controller or group above 15 and makes groups up to the given one in use.
    virtual bool SetControllerFocusGroup(uint32_t controller, uint32_t group) = 0;
    virtual uint32_t GetControllerFocusGroup(uint32_t controller) const = 0;
    // Bit n set: controller n is in the group.
    virtual uint32_t GetControllersInFocusGroup(uint32_t group) const = 0;
    // The number of focus groups in use (at least 1).
    virtual uint32_t GetFocusGroupCount() const = 0;

protected:
    ~QvxMovieFocus() = default;
};
