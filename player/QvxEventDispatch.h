#pragma once

#include <cstdint>

#include "script/vm/VASCallInfo.h"
#include "script/vm/VASEventId.h"

class QvxEventHandlerTable;
class QvxKeyTrackerSet;
class VASAtom;
class VASRunContext;
class VASScriptTarget;
class VASVariant;

// How an event reaches the scripts of a character: first its clip-event handlers, then
// the member function named after the event ("onPress", "onEnterFrame" ...), with the
// arguments the script extensions add. Also the focus handlers and the calls that run a
// function with the character as `this`. Everything runs in the run context of the
// character's environment (its own or its nearest parent's); a character without one
// runs nothing.
class QvxEventDispatch
{
public:
    // Runs the handlers of one event for the character; true when any ran. `handlers`
    // may be null (no clip-event handlers); `keys` are the movie root's keyboard
    // trackers (null without a root), told about key-down and key-up events the
    // character receives.
    static bool ExecuteEvent(VASScriptTarget* self, const QvxEventHandlerTable* handlers, const VASEventId& event,
                             QvxKeyTrackerSet* keys);
    // Calls every clip-event handler of the event with the character as `this` and no
    // arguments; false when the table has none for it.
    static bool RunEventHandlers(VASRunContext& ctx, VASScriptTarget* self, const QvxEventHandlerTable* handlers,
                                 const VASEventId& event);
    // RunEventHandlers with the event's handler name at hand.
    static bool RunHandlerList(VASRunContext& ctx, VASScriptTarget* self, const QvxEventHandlerTable* handlers,
                               const VASEventId& event, const VASAtom& name);
    // "onSetFocus" (gained) or "onKillFocus" with the other character (null when none)
    // and, with the extensions on, the controller.
    static void OnFocusChange(VASScriptTarget* self, bool gained, VASScriptTarget* other, uint32_t controller);
    // Calls the function (or the native method) with the character as `this` and the
    // arguments in order; the result is dropped. False without a function.
    static bool CallFunction(VASScriptTarget* self, const VASVariant& function, const VASVariant* args,
                             uint32_t count);
    static bool CallNative(VASScriptTarget* self, VASNativeMethod method, const VASVariant* args, uint32_t count);
};
