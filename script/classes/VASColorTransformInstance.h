#pragma once

#include "kernel/math/VColorTransform.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"

class VASRunContext;

// flash.geom.ColorTransform: a kernel colour transform held natively (eight floats,
// identity when made) and shown to scripts as nine computed members: the four
// multipliers, the four offsets and "rgb". Names compare by their text, case-sensitively
// in every version; other names are plain members.
class VASColorTransformInstance : public VASScriptObject
{
public:
    // Prototype: the registered ColorTransform prototype; the identity.
    explicit VASColorTransformInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASColorTransformInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectColorTransform; }
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

    VColorTransform& Transform() { return m_transform; }

    // The computed read and write over a transform; false when the name is none of the
    // nine.
    static bool ReadComputed(VASRunContext& ctx, const VColorTransform& transform, const VASAtom& name,
                             VASVariant* out);
    static bool WriteComputed(VASRunContext& ctx, VColorTransform& transform, const VASAtom& name,
                              const VASVariant& value);

protected:
    ~VASColorTransformInstance() override = default;

private:
    VColorTransform m_transform;
};

// The transform an object of the ColorTransform kind holds (an instance or the
// prototype); null for every other object.
VColorTransform* VAS_GetColorTransformOf(VASScriptable* object);
