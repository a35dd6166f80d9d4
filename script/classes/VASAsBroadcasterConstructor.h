#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// The AsBroadcaster class object: `new AsBroadcaster()` makes an instance; the static
// initialize (DontEnum, DontDelete, ReadOnly) turns any object into a broadcaster.
class VASAsBroadcasterConstructor : public VASNativeFunction
{
public:
    explicit VASAsBroadcasterConstructor(const VASLookupContext& lookup);
    static VASAsBroadcasterConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASAsBroadcasterConstructor() override = default;
};

// The factory of the AsBroadcaster class (built-in id 19, on _global).
VASClosureRef VAS_AsBroadcasterClassFactory(VASRuntime* runtime);
