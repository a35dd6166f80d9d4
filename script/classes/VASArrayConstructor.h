#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// The Array class object: `new Array` makes an Array instance before the constructor
// native runs.
class VASArrayConstructor : public VASNativeFunction
{
public:
    explicit VASArrayConstructor(const VASLookupContext& lookup);
    static VASArrayConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASArrayConstructor() override = default;
};

// Array called as a constructor or a function: one number argument gives that many
// holes, anything else the arguments as elements.
void VAS_ArrayConstructorNative(const VASCallInfo& info);
// The factory of the Array class (built-in id 2, on _global).
VASClosureRef VAS_ArrayClassFactory(VASRuntime* runtime);
// The InitArray builder: a new array of the call's arguments with "length" and
// "constructor" members, stored as the call's result.
void VAS_BuildArrayFromArgs(const VASCallInfo& info);
