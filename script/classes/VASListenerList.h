#pragma once

#include <cstdint>

#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/values/VASAtom.h"

class VASRunContext;
class VASScriptable;
class VASVariant;
struct VASLookupContext;

// Listener lists: an object is a broadcaster when its member "_listeners" holds an
// Array; each element is a listener (an object, or a character that is looked up again
// when used, so one that left the stage is skipped). The order of the array is the order
// of notification. A script may read, replace or delete the array: every operation uses
// whatever Array is there at the time. Walking a list counts toward the script time, an
// action per listener: once scripts are stopped an operation gives up (an add or a
// removal changes nothing, a broadcast ends).

// How one broadcast calls each listener's handler.
class VASListenerInvoker
{
public:
    virtual ~VASListenerInvoker() = default;
    virtual void Call(VASRunContext& ctx, VASScriptable* listener, const VASClosureRef& handler) = 0;
};

// Calls the handler with `this` = the listener and `argCount` arguments read from the
// run context's value stack (argument i at index firstArg - i).
class VASStandardListenerInvoker : public VASListenerInvoker
{
public:
    VASStandardListenerInvoker(uint32_t argCount, uint32_t firstArg) : m_argCount(argCount), m_firstArg(firstArg) {}
    void Call(VASRunContext& ctx, VASScriptable* listener, const VASClosureRef& handler) override;

private:
    uint32_t m_argCount;
    uint32_t m_firstArg;
};

// addListener, removeListener and broadcastMessage on the object (attributes DontEnum);
// false when the object is null.
bool VAS_AddBroadcasterMethods(const VASLookupContext& lookup, VASScriptable* object);
// A new empty Array as the object's "_listeners" (DontEnum), replacing any earlier one.
bool VAS_InitializeListeners(const VASLookupContext& lookup, VASScriptable* object);
// Both of the above.
bool VAS_InitBroadcaster(const VASLookupContext& lookup, VASScriptable* object);

// True when added or when the broadcaster has no usable listener array; false when the
// listener is already listed or either object is null.
bool VAS_AddListener(VASRunContext& ctx, VASScriptable* broadcaster, VASScriptable* listener);
// Removes the last entry of the listener; true when one was found.
bool VAS_RemoveListener(VASRunContext& ctx, VASScriptable* broadcaster, VASScriptable* listener);
// Calls the event's handler of every listener listed when the broadcast starts, in
// order, through the invoker. The list is copied first (the copy holds the listeners
// counted), so handlers that add or remove listeners, replace the list or drop the
// broadcaster change only later broadcasts. False only for a null broadcaster.
bool VAS_BroadcastToListeners(VASRunContext& ctx, VASScriptable* broadcaster, const VASAtom& eventName,
                              VASListenerInvoker& invoker);
bool VAS_BroadcastMessage(VASRunContext& ctx, VASScriptable* broadcaster, const VASAtom& eventName,
                          uint32_t argCount, uint32_t firstArg);

// Broadcasts the event with the given arguments (argument 0 first): they are pushed on
// the run context's value stack for the broadcast and popped after it. The broadcaster
// is kept alive meanwhile, since a handler may drop every other reference to it.
bool VAS_BroadcastValues(VASRunContext& ctx, VASScriptable* broadcaster, const char* eventName,
                         const VASVariant* args, uint32_t argCount);

// The three broadcaster methods as installed by VAS_AddBroadcasterMethods.
extern const struct VASMethodEntry kVASBroadcasterMethods[];
