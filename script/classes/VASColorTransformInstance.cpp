/*
 * Maps nine script member names onto the eight floats of a native colour transform. GetMember and
 * SetMember first try ReadComputed and WriteComputed, and fall back to the plain object when the
 * name is none of the nine. Both helpers are static and work on a transform passed in, so the
 * prototype can use them on its own. VAS_GetColorTransformOf gives other code direct access to the
 * floats.
 */
#include "script/classes/VASColorTransformInstance.h"

#include <cmath>
#include <cstring>

#include "script/classes/VASColorTransformPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASNumberText.h"

namespace
{
// The eight values in the order the transform stores them; -1 is "rgb".
int FindValue(const VASAtom& name)
{
    // The position in this list is the index into kFields, so both must keep the same order:
    // "redOffset" is 1, and kFields[1] is redAdd.
    static const char* const kNames[] = {"redMultiplier",  "redOffset",       "greenMultiplier", "greenOffset",
                                         "blueMultiplier", "blueOffset",      "alphaMultiplier", "alphaOffset"};
    const char* text = name.IsEmpty() ? "" : name.GetText();
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(text, kNames[i]) == 0)
            return i;
    // -2 tells the callers that the name is not computed; they must test for it before they use
    // the value as an index.
    return std::strcmp(text, "rgb") == 0 ? -1 : -2;
}

float VColorTransform::*const kFields[8] = {
    &VColorTransform::redMultiply,   &VColorTransform::redAdd,  &VColorTransform::greenMultiply,
    &VColorTransform::greenAdd,      &VColorTransform::blueMultiply, &VColorTransform::blueAdd,
    &VColorTransform::alphaMultiply, &VColorTransform::alphaAdd,
};

// The low byte of an offset truncated toward zero (NaN and huge values give 0).
uint32_t OffsetByte(float offset)
{
    // The conversion to unsigned keeps the bits of a negative offset, so -1 gives 255.
    return uint32_t(VAS_TruncateToInt32(double(offset))) & 0xFFu;
}
}  // namespace

VASColorTransformInstance::VASColorTransformInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinColorTransform))
{
}

VASColorTransformInstance* VASColorTransformInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASColorTransformInstance(ctx);
}

bool VASColorTransformInstance::ReadComputed(VASRunContext& ctx, const VColorTransform& transform,
                                             const VASAtom& name, VASVariant* out)
{
    (void)ctx;
    int which = FindValue(name);
    if (which == -2)
        return false;
    if (which >= 0)
    {
        out->SetNumber(double(transform.*kFields[which]));
        return true;
    }
    // Built from the offsets alone: 255, 128 and 0 give 0xFF8000, that is 16744448. A fresh
    // identity therefore reads as 0, although its multipliers are 1.
    uint32_t rgb = OffsetByte(transform.redAdd) << 16 | OffsetByte(transform.greenAdd) << 8 |
                   OffsetByte(transform.blueAdd);
    out->SetNumber(double(rgb));
    return true;
}

bool VASColorTransformInstance::WriteComputed(VASRunContext& ctx, VColorTransform& transform, const VASAtom& name,
                                              const VASVariant& value)
{
    int which = FindValue(name);
    // Tested before the conversion, so a value meant for a plain member is not turned into a
    // number here.
    if (which == -2)
        return false;
    // Converted before any field changes, since converting an object may run script that reads
    // this same transform.
    double number = value.ToNumber(ctx);
    if (which >= 0)
    {
        // Stored without clamping; a multiplier of 2 or an offset of -300 stays as given.
        transform.*kFields[which] = float(number);
        return true;
    }
    // A colour replaces the red, green and blue channels: no multiplier, the colour's
    // bytes as offsets. Alpha stays.
    transform.redMultiply = transform.greenMultiply = transform.blueMultiply = 0.0f;
    // NaN becomes black. 0x336699 gives the offsets 51, 102 and 153; bits above the low 24 are
    // ignored, so -1 gives 255 three times.
    uint32_t rgb = std::isnan(number) ? 0u : uint32_t(VAS_TruncateToInt32(number));
    transform.redAdd = float((rgb >> 16) & 0xFF);
    transform.greenAdd = float((rgb >> 8) & 0xFF);
    transform.blueAdd = float(rgb & 0xFF);
    return true;
}

bool VASColorTransformInstance::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    // Computed names come first, so a plain member stored under one of them is not seen through
    // this method.
    if (ReadComputed(ctx, m_transform, name, out))
        return true;
    return VASScriptObject::GetMember(ctx, name, out);
}

bool VASColorTransformInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                          uint8_t attributes)
{
    // For a computed name the attributes are dropped, as the value lives in the transform and not
    // in a member entry.
    if (WriteComputed(ctx, m_transform, name, value))
        return true;
    return VASScriptObject::SetMember(ctx, name, value, attributes);
}

// The pointer leads into the object itself and carries no reference, so it is good only while the
// object lives.
VColorTransform* VAS_GetColorTransformOf(VASScriptable* object)
{
    // The kind must be settled before the casts below, which are not checked at run time.
    if (!object || object->GetObjectType() != kVASObjectColorTransform || !object->ToScriptObject())
        return nullptr;
    // Only the two kinds of this class answer its object type.
    if (object->IsPrototypeObject())
        return &static_cast<VASColorTransformPrototype*>(object->ToScriptObject())->Transform();
    return &static_cast<VASColorTransformInstance*>(object->ToScriptObject())->Transform();
}
