#pragma once

#include "script/vm/objects/VASScriptObject.h"

// An object made by `new AsBroadcaster()`: a plain object of object type 36 whose
// prototype is AsBroadcaster.prototype. What makes an object a broadcaster is its
// "_listeners" array (see VASListenerList.h), not this kind.
class VASAsBroadcasterInstance : public VASScriptObject
{
public:
    explicit VASAsBroadcasterInstance(VASRunContext& ctx);
    static VASAsBroadcasterInstance* Create(VASRunContext& ctx);
    int GetObjectType() const override { return kVASObjectAsBroadcaster; }

protected:
    ~VASAsBroadcasterInstance() override = default;
};
