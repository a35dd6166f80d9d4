#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// IME.prototype: a plain prototype whose method names answer undefined (the methods are
// the class object's).
class VASIMEPrototype : public VASProtoObject
{
public:
    VASIMEPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASIMEPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);

protected:
    ~VASIMEPrototype() override = default;
};

// The six method names bound to the undefined native.
extern const VASMethodEntry kVASIMEPrototypeMethods[];
