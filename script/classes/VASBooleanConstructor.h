#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// The Boolean class object: `new Boolean` makes a Boolean instance before the
// constructor native runs. No static members.
class VASBooleanConstructor : public VASNativeFunction
{
public:
    explicit VASBooleanConstructor(const VASLookupContext& lookup);
    static VASBooleanConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASBooleanConstructor() override = default;
};

// new Boolean(x) sets the new object's boolean (false without argument) and answers the
// argument; Boolean(x) answers the truth value, false without argument.
void VAS_BooleanConstructorNative(const VASCallInfo& info);
// The factory of the Boolean class (on _global).
VASClosureRef VAS_BooleanClassFactory(VASRuntime* runtime);
