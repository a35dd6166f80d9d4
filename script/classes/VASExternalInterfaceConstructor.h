#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// flash.external.ExternalInterface: the class object carries the static call and
// addCallback and answers "available" itself (true while the movie root has an external
// interface handler). The member is listed as a placeholder so that it is enumerable.
// Called as a function it answers undefined; `new` gives an empty object.
class VASExternalInterfaceConstructor : public VASNativeFunction
{
public:
    explicit VASExternalInterfaceConstructor(const VASLookupContext& lookup);
    static VASExternalInterfaceConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;

protected:
    ~VASExternalInterfaceConstructor() override = default;
};

// call(method, arguments...): the host's handler gets the method name (null when empty)
// and the other arguments as host values; the result is what the host set meanwhile.
void VAS_ExternalInterfaceCall(const VASCallInfo& info);
// addCallback(name, instance, function): the host may call the function by that name;
// a clip as the instance is found again by its path at each call.
void VAS_ExternalInterfaceAddCallback(const VASCallInfo& info);

// The factory of the ExternalInterface class (on flash.external).
VASClosureRef VAS_ExternalInterfaceClassFactory(VASRuntime* runtime);
