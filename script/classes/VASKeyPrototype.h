#pragma once

#include "script/vm/objects/VASProtoObject.h"

// Key.prototype (object type 22): carries addListener, getAscii, getCode, isDown,
// isToggled and removeListener, each the shared native that answers undefined; linked
// to Object.prototype and to the Key object.
class VASKeyPrototype : public VASProtoObject
{
public:
    using VASProtoObject::VASProtoObject;
    static VASKeyPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectKey; }

protected:
    ~VASKeyPrototype() override = default;
};
