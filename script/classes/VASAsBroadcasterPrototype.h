/*
 * Declares a prototype object that answers the same object type as the instances, so telling the
 * two apart also takes a call to IsPrototypeObject.
 */
#pragma once

#include "script/vm/objects/VASProtoObject.h"

// AsBroadcaster.prototype (object type 36): carries addListener, broadcastMessage and
// removeListener (DontEnum).
class VASAsBroadcasterPrototype : public VASProtoObject
{
public:
    using VASProtoObject::VASProtoObject;
    static VASAsBroadcasterPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectAsBroadcaster; }

protected:
    ~VASAsBroadcasterPrototype() override = default;
};
