#pragma once

#include <cstdint>

#include "script/vm/VASScriptRoot.h"

class QvxCharacterPathRef;
class QvxValue;
class VASAtom;
class VASRunContext;
class VASScriptObject;
class VASScriptTarget;
class VASVariant;
struct QvxUserEvent;

// The movie root as the link to its host: calls into script functions by path or alias,
// the ExternalInterface both ways, and the events that go to the host's user event
// handler. Every entry point answers false or nothing without a level-0 movie.
class QvxMovieHost
{
public:
    // The host link of the movie a script runs in; null when its root is no movie root.
    static QvxMovieHost* Of(VASScriptRoot* root) { return dynamic_cast<QvxMovieHost*>(root); }

    // Calls the function at the path (or the alias of that name) on level 0; the result
    // into `out` when given.
    virtual bool Invoke(const char* path, QvxValue* out, const QvxValue* args, uint32_t count) = 0;
    virtual bool InvokeOnCharacter(VASScriptTarget* character, const char* path, QvxValue* out,
                                   const QvxValue* args, uint32_t count) = 0;
    // ExternalInterface.addCallback: `thisObject` (a plain object) or `thisCharacter` (a
    // character's path reference) is the call's this; either may be null.
    virtual bool RegisterAlias(const VASAtom& name, QvxCharacterPathRef* thisCharacter, VASScriptObject* thisObject,
                               const VASVariant& function) = 0;
    // ExternalInterface.call: hands the method and the arguments to the host's handler
    // and answers what the host set meanwhile (undefined without one).
    virtual void CallExternalInterface(VASRunContext& ctx, const char* method, const VASVariant* args,
                                       uint32_t count, VASVariant* result) = 0;
    // Whether a host's ExternalInterface handler is installed (ExternalInterface.available).
    virtual bool HasExternalInterfaceHandler() = 0;
    // Hands the event to the host's user event handler; false without one.
    virtual bool SendUserEvent(const QvxUserEvent& event) = 0;

protected:
    ~QvxMovieHost() = default;
};
