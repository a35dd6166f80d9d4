#pragma once

#include "kernel/math/VColorTransform.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// ColorTransform.prototype: it too holds a transform (the identity) and takes writes of
// the nine computed names into it, but reads plainly: the names are its own integer
// members, so that they are known names of the class.
class VASColorTransformPrototype : public VASProtoObject
{
public:
    VASColorTransformPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASColorTransformPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectColorTransform; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

    VColorTransform& Transform() { return m_transform; }

protected:
    ~VASColorTransformPrototype() override = default;

private:
    VColorTransform m_transform;
};

// concat and toString.
extern const VASMethodEntry kVASColorTransformPrototypeMethods[];
// The constructor's eight arguments (multipliers red, green, blue, alpha, then offsets)
// as floats into the transform.
void VAS_SetColorTransformArguments(const VASCallInfo& info, VColorTransform* transform);
