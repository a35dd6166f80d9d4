#pragma once

#include "script/classes/VASPointInstance.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// Point.prototype: a Point kind without the computed "length" (its own "length" is the
// integer 0 it carries).
class VASPointPrototype : public VASProtoObject
{
public:
    VASPointPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASPointPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectPoint; }

protected:
    ~VASPointPrototype() override = default;
};

// add, clone, equals, normalize, offset, subtract, toString; each tests `this` for a
// Point (add, subtract and equals decide some answers before that test).
extern const VASMethodEntry kVASPointPrototypeMethods[];
