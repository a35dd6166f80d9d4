#pragma once

#include "script/vm/objects/VASProtoObject.h"

// ExternalInterface.prototype: a prototype with no members of its own.
class VASExternalInterfacePrototype : public VASProtoObject
{
public:
    using VASProtoObject::VASProtoObject;
    static VASExternalInterfacePrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);

protected:
    ~VASExternalInterfacePrototype() override = default;
};
