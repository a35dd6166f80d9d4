/*
 * Implements the four Color methods on top of the target's placement colour transform. Each method
 * opens a TargetHold, which checks `this` and keeps the live character referenced until the method
 * returns. The getters read a copy of the transform; the setters change such a copy and write it
 * back in one step, so channels they don't touch keep their values.
 */
#include "script/classes/VASColorPrototype.h"

#include <cmath>

#include "kernel/math/VColorTransform.h"
#include "script/classes/VASClassFrame.h"
#include "script/classes/VASColorInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"

VASColorPrototype::VASColorPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASColorPrototype* VASColorPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASColorPrototype(lookup, parent);
}

namespace
{
// The target of the call's Color with one reference (released by the holder); null after
// the this-error or when there is no live target.
class TargetHold
{
public:
    // The type check runs first and reports a wrong `this`; the target is looked up only after it
    // passes. Color.prototype passes the check but yields null, which the methods treat as nothing
    // to do.
    explicit TargetHold(const VASCallInfo& info)
        : m_target(VAS_ThisOfType(info, kVASObjectColor, "Color") ? VAS_GetColorTarget(info.thisObject) : nullptr)
    {
    }
    ~TargetHold()
    {
        if (m_target)
            m_target->Release();
    }
    // A copy would release the same reference a second time.
    TargetHold(const TargetHold&) = delete;
    TargetHold& operator=(const TargetHold&) = delete;
    VASScriptTarget* Get() const { return m_target; }

private:
    VASScriptTarget* m_target;
};

// The low 32 bits of a number truncated toward zero to a 64-bit integer; numbers outside
// that range or not finite give 0.
uint32_t LowBits(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double whole = std::trunc(value);
    // The limits are -2^63 and 2^63, both exact as doubles. The upper one is excluded because
    // int64 ends one below it, and converting a double outside the range is undefined in C++.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        return 0;
    // Going through the signed type keeps two's complement bits: -1 gives 0xFFFFFFFF, and
    // 4294967301 (2^32 + 5) gives 5.
    return uint32_t(uint64_t(int64_t(whole)));
}

// A colour offset as getRGB reads it: cut toward zero, its low 8 bits.
uint32_t OffsetByte(float offset)
{
    // Offsets wrap rather than clamp: 300 gives 44, and -1.5 is cut to -1 and gives 255.
    return LowBits(double(offset)) & 0xFF;
}

void SetTransform(const VASCallInfo& info)
{
    TargetHold hold(info);
    VASScriptTarget* target = hold.Get();
    if (!target || info.argCount < 1)
        return;
    const VASVariant& argument = info.Arg(0);
    const VASVariantType type = argument.GetType();
    // Primitive arguments such as numbers and strings are ignored before any conversion to an
    // object.
    if (type != kVASTypeObject && type != kVASTypeCharacter && type != kVASTypeFunction)
        return;
    VASScriptable* source = argument.ToScriptable(info.ctx);
    if (!source)
        return;
    VColorTransform transform;
    // Starting from the current transform makes the update partial: a key the source lacks leaves
    // its field alone.
    target->GetPlacementColorTransform(&transform);
    struct Key
    {
        const char* name;
        float VColorTransform::*field;
        bool percent;
    };
    // In each key the first letter picks the channel and the second the field: "a" is a multiplier
    // given in percent, "b" an offset taken as it is.
    static const Key kKeys[] = {
        {"ba", &VColorTransform::blueMultiply, true},  {"ga", &VColorTransform::greenMultiply, true},
        {"ra", &VColorTransform::redMultiply, true},   {"aa", &VColorTransform::alphaMultiply, true},
        {"bb", &VColorTransform::blueAdd, false},      {"gb", &VColorTransform::greenAdd, false},
        {"rb", &VColorTransform::redAdd, false},       {"ab", &VColorTransform::alphaAdd, false},
    };
    for (const Key& key : kKeys)
    {
        const VASAtom name = info.ctx.GetLookup().Intern(key.name);
        if (!source->HasMember(info.ctx.GetLookup(), name, true))
            continue;
        VASVariant value;
        info.ctx.GetMemberResolved(source, name, &value);
        // Converting an object may run script, so the values collect in the local copy while the
        // hold keeps the target referenced.
        const double number = value.ToNumber(info.ctx);
        // With {ra: 50, rb: 300} redMultiply becomes 0.5 and redAdd 300; no range is enforced
        // here.
        transform.*key.field = key.percent ? float(number) / 100.0f : float(number);
    }
    target->SetPlacementColorTransform(transform);
}

void GetTransform(const VASCallInfo& info)
{
    TargetHold hold(info);
    VASScriptTarget* target = hold.Get();
    if (!target)
        return;
    VColorTransform transform;
    target->GetPlacementColorTransform(&transform);
    VASScriptObject* object = VASScriptObject::Create(info.ctx);
    if (!object)
        return;
    // The inverse of the scaling in SetTransform: a multiplier of 0.5 is reported as 50, an offset
    // unchanged.
    const struct
    {
        const char* name;
        double value;
    } members[] = {
        {"ba", double(transform.blueMultiply * 100.0f)},  {"ga", double(transform.greenMultiply * 100.0f)},
        {"ra", double(transform.redMultiply * 100.0f)},   {"aa", double(transform.alphaMultiply * 100.0f)},
        {"bb", double(transform.blueAdd)},                {"gb", double(transform.greenAdd)},
        {"rb", double(transform.redAdd)},                 {"ab", double(transform.alphaAdd)},
    };
    for (const auto& member : members)
        object->SetMemberRaw(info.ctx.GetLookup(), info.ctx.GetLookup().Intern(member.name), VASVariant(member.value),
                             0);
    info.result->SetObject(object);
    // The result has received the object by now, so the reference from Create can go.
    object->ReleaseChecked();
}

void SetRGB(const VASCallInfo& info)
{
    TargetHold hold(info);
    VASScriptTarget* target = hold.Get();
    if (!target || info.argCount < 1)
        return;
    // Bits above the low 24 are dropped by the masks below: 0xFF8000 gives the offsets 255, 128
    // and 0, and so does 0x12FF8000.
    const uint32_t rgb = LowBits(info.Arg(0).ToNumber(info.ctx));
    VColorTransform transform;
    target->GetPlacementColorTransform(&transform);
    // With zero multipliers the target's own colours no longer count and the offsets alone make
    // the colour. The alpha fields stay as read.
    transform.redMultiply = 0.0f;
    transform.greenMultiply = 0.0f;
    transform.blueMultiply = 0.0f;
    transform.redAdd = float((rgb >> 16) & 0xFF);
    transform.greenAdd = float((rgb >> 8) & 0xFF);
    transform.blueAdd = float(rgb & 0xFF);
    target->SetPlacementColorTransform(transform);
}

void GetRGB(const VASCallInfo& info)
{
    TargetHold hold(info);
    VASScriptTarget* target = hold.Get();
    if (!target)
        return;
    VColorTransform transform;
    target->GetPlacementColorTransform(&transform);
    // Multipliers play no part here, so after setTransform with only `ra` the answer still comes
    // from the existing offsets.
    const uint32_t rgb =
        OffsetByte(transform.redAdd) << 16 | OffsetByte(transform.greenAdd) << 8 | OffsetByte(transform.blueAdd);
    // At most 0xFFFFFF, so the signed result is not negative.
    info.result->SetInt(int32_t(rgb));
}
} // namespace

const VASMethodEntry kVASColorPrototypeMethods[] = {
    {"setTransform", SetTransform},
    {"getTransform", GetTransform},
    {"setRGB", SetRGB},
    {"getRGB", GetRGB},
    {nullptr, nullptr},
};
