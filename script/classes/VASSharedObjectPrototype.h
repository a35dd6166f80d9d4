/*
 * Declares the prototype object of SharedObject and its null-terminated method table; the
 * prototype shares its object type with the instances, so that type alone cannot tell them apart.
 */
#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// SharedObject.prototype (object type 44): clear, flush and getSize.
class VASSharedObjectPrototype : public VASProtoObject
{
public:
    using VASProtoObject::VASProtoObject;
    static VASSharedObjectPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectSharedObject; }

protected:
    ~VASSharedObjectPrototype() override = default;
};

extern const VASMethodEntry kVASSharedObjectPrototypeMethods[];
