#pragma once

#include "script/vm/objects/VASProtoObject.h"

// Stage.prototype (object type 24): addListener, removeListener and broadcastMessage,
// each the shared native that answers undefined (the working ones live on the class
// object).
class VASStagePrototype : public VASProtoObject
{
public:
    using VASProtoObject::VASProtoObject;
    static VASStagePrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectStage; }

protected:
    ~VASStagePrototype() override = default;
};
