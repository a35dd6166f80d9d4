/*
 * Gives the ColorTransform prototype a transform of its own and implements concat and toString.
 * Both methods get their transform through VAS_GetColorTransformOf, so they work on an instance
 * and on the prototype alike. One pair of tables, names and fields in script order, drives
 * toString, the reading of foreign objects in concat and the storing of constructor arguments.
 */
#include "script/classes/VASColorTransformPrototype.h"

#include "kernel/text/VStringBuffer.h"
#include "script/classes/VASClassFrame.h"
#include "script/classes/VASColorTransformInstance.h"
#include "script/classes/VASPointInstance.h"
#include "script/vm/VASRunContext.h"

VASColorTransformPrototype::VASColorTransformPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASColorTransformPrototype* VASColorTransformPrototype::Create(const VASLookupContext& lookup,
                                                               VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASColorTransformPrototype(lookup, parent);
}

// A write to one of the nine names on the prototype changes its own transform and leaves the
// member entry of that name alone.
bool VASColorTransformPrototype::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                           uint8_t attributes)
{
    if (VASColorTransformInstance::WriteComputed(ctx, m_transform, name, value))
        return true;
    return VASProtoObject::SetMember(ctx, name, value, attributes);
}

namespace
{
// Member names in the order of the script's argument lists and of toString.
const char* const kNames[8] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                               "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
// Must stay parallel to kNames: multipliers first, then offsets. The table in
// VASColorTransformInstance.cpp alternates the two, so an index from one does not fit the other.
float VColorTransform::*const kFields[8] = {
    &VColorTransform::redMultiply, &VColorTransform::greenMultiply, &VColorTransform::blueMultiply,
    &VColorTransform::alphaMultiply, &VColorTransform::redAdd, &VColorTransform::greenAdd,
    &VColorTransform::blueAdd, &VColorTransform::alphaAdd,
};

void ColorTransformConcat(const VASCallInfo& info)
{
    // The argument is examined before `this`, so a call without a usable object returns before the
    // this-check can report anything.
    VASScriptObject* other = info.argCount > 0 ? info.Arg(0).ToObject(info.ctx) : nullptr;
    if (!other)
        return;
    VASScriptObject* self = VAS_ThisOfType(info, kVASObjectColorTransform, "ColorTransform");
    VColorTransform* transform = VAS_GetColorTransformOf(self);
    if (!transform)
        return;
    // A separate copy, so that in t.concat(t) Combine does not read from the transform it is
    // changing.
    VColorTransform argument;
    if (VColorTransform* native = VAS_GetColorTransformOf(other))
    {
        argument = *native;
    }
    else
    {
        // Any object: its eight members as numbers (missing ones as undefined converts).
        for (int i = 0; i < 8; ++i)
            argument.*kFields[i] = float(VAS_GeomNumber(info.ctx, other, kNames[i]));
    }
    // Changes the transform of `this` in place and sets no result.
    transform->Combine(argument);
}

void ColorTransformToString(const VASCallInfo& info)
{
    VASScriptObject* self = VAS_ThisOfType(info, kVASObjectColorTransform, "ColorTransform");
    VColorTransform* transform = VAS_GetColorTransformOf(self);
    if (!transform)
        return;
    VStringBuffer text;
    for (int i = 0; i < 8; ++i)
    {
        // The separator goes in front of each entry, with "(" before the first, so no comma is
        // left at the end.
        text.AppendText(i == 0 ? "(" : ", ");
        text.AppendText(kNames[i]);
        VAS_GeomAppendValue(info.ctx, text, "=", VASVariant(double(transform->*kFields[i])));
    }
    text.AppendText(")");
    info.result->SetAtom(info.ctx.GetLookup().Intern(text.ToCStr()));
}
}  // namespace

const VASMethodEntry kVASColorTransformPrototypeMethods[] = {
    {"concat", ColorTransformConcat},
    {"toString", ColorTransformToString},
    {nullptr, nullptr},
};

// The caller must have checked for eight arguments. They are converted and stored one by one from
// left to right, the fifth going to redAdd, so script run by a later conversion can already see
// the earlier values.
void VAS_SetColorTransformArguments(const VASCallInfo& info, VColorTransform* transform)
{
    for (int i = 0; i < 8; ++i)
        transform->*kFields[i] = float(info.Arg(uint32_t(i)).ToNumber(info.ctx));
}
