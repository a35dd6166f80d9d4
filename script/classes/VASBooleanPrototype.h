#pragma once

#include "script/classes/VASBooleanInstance.h"
#include "script/vm/VASCallInfo.h"

// Boolean.prototype: itself a Boolean object holding false, with the prototype mix-in
// that answers "constructor"; linked to Object.prototype.
class VASBooleanPrototype : public VASBooleanObject<VASProtoObject>
{
public:
    VASBooleanPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASBooleanPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);

protected:
    ~VASBooleanPrototype() override = default;
};

// toString and valueOf; both need a Boolean object as `this`.
extern const VASMethodEntry kVASBooleanPrototypeMethods[];
