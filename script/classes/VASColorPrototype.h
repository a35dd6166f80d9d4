#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// Color.prototype: of the Color kind itself, without a target, so that its methods
// called on it pass the type check and quietly do nothing.
class VASColorPrototype : public VASProtoObject
{
public:
    VASColorPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASColorPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectColor; }

protected:
    ~VASColorPrototype() override = default;
};

// setTransform, getTransform, setRGB and getRGB. Each needs a Color as `this` (else the
// this-error) and a live target (else nothing, quietly); the setters leave the target no
// longer placed by its timeline.
extern const VASMethodEntry kVASColorPrototypeMethods[];
