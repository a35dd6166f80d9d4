#pragma once

#include "script/vm/objects/VASProtoObject.h"

// Transform.prototype: no methods; it carries the five member names (undefined) so that
// they are known names of the class, and shares the instance's writes, which without a
// character take the three placement names and do nothing.
class VASTransformPrototype : public VASProtoObject
{
public:
    VASTransformPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASTransformPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectTransform; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

protected:
    ~VASTransformPrototype() override = default;
};
