#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// The Number class object: `new Number` makes a Number instance before the constructor
// native runs. Carries MAX_VALUE, MIN_VALUE, NaN, NEGATIVE_INFINITY and
// POSITIVE_INFINITY (read-only, hidden, permanent).
class VASNumberConstructor : public VASNativeFunction
{
public:
    explicit VASNumberConstructor(const VASLookupContext& lookup);
    static VASNumberConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASNumberConstructor() override = default;
};

// new Number(x) sets the new object's value (NaN without argument from SWF 7 on, 0
// before) and answers the argument; Number(x) answers the number, 0 without argument.
void VAS_NumberConstructorNative(const VASCallInfo& info);
// The factory of the Number class (on _global).
VASClosureRef VAS_NumberClassFactory(VASRuntime* runtime);
