#pragma once

#include "script/classes/VASNumberInstance.h"
#include "script/vm/VASCallInfo.h"

// Number.prototype: itself a Number object holding 0, with the prototype mix-in that
// answers "constructor"; linked to Object.prototype.
class VASNumberPrototype : public VASNumberObject<VASProtoObject>
{
public:
    VASNumberPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASNumberPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);

protected:
    ~VASNumberPrototype() override = default;
};

// toString(radix) and valueOf; both need a Number object as `this`.
extern const VASMethodEntry kVASNumberPrototypeMethods[];
