#include "script/vm/values/VASOperators.h"

#include "script/vm/VASRunContext.h"

// Every operator computes its operands before it stores: the left operand may be the
// right one too, and the old payload is released only by the setter.

void VASVariant::Subtract(const VASVariant& other, VASRunContext& ctx)
{
    double a = ToNumber(ctx);
    double b = other.ToNumber(ctx);
    SetNumber(a - b);
}

void VASVariant::Multiply(const VASVariant& other, VASRunContext& ctx)
{
    double b = other.ToNumber(ctx);
    double a = ToNumber(ctx);
    SetNumber(a * b);
}

void VASVariant::SubtractInteger(int32_t n, VASRunContext& ctx)
{
    SetNumber(ToNumber(ctx) - double(n));
}

void VASVariant::BitAnd(const VASVariant& other, VASRunContext& ctx)
{
    int32_t b = other.ToInt32(ctx);
    int32_t a = ToInt32(ctx);
    SetInt(a & b);
}

void VASVariant::BitOr(const VASVariant& other, VASRunContext& ctx)
{
    int32_t b = other.ToInt32(ctx);
    int32_t a = ToInt32(ctx);
    SetInt(a | b);
}

void VASVariant::BitXor(const VASVariant& other, VASRunContext& ctx)
{
    int32_t b = other.ToInt32(ctx);
    int32_t a = ToInt32(ctx);
    SetInt(a ^ b);
}

void VASVariant::ShiftLeft(const VASVariant& other, VASRunContext& ctx)
{
    uint32_t count = uint32_t(other.ToInt32(ctx)) & 31u;
    uint32_t a = uint32_t(ToInt32(ctx));
    // Shifted as unsigned: a signed left shift into the sign bit is undefined in C++.
    SetInt(int32_t(a << count));
}

void VASVariant::ShiftRight(const VASVariant& other, VASRunContext& ctx)
{
    uint32_t count = uint32_t(other.ToInt32(ctx)) & 31u;
    int32_t a = ToInt32(ctx);
    // Written out so the sign is kept whatever the compiler does with negative shifts.
    int32_t result = a >= 0 ? int32_t(uint32_t(a) >> count) : int32_t(~(~uint32_t(a) >> count));
    SetInt(result);
}

void VASVariant::ShiftRightUnsigned(const VASVariant& other, VASRunContext& ctx)
{
    uint32_t count = uint32_t(other.ToInt32(ctx)) & 31u;
    uint32_t a = ToUInt32(ctx);
    SetInt(int32_t(a >> count));
}

bool VASVariant::SameStrictType(const VASVariant& a, const VASVariant& b)
{
    uint8_t ta = a.GetType(), tb = b.GetType();
    if (ta == kVASTypeInteger)
        ta = kVASTypeNumber;
    if (tb == kVASTypeInteger)
        tb = kVASTypeNumber;
    return ta == tb;
}

void VAS_OpLess(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    VASVariant result;
    a.Compare(&result, ctx, b, -1);
    a = result;
}

void VAS_OpGreater(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    VASVariant result;
    a.Compare(&result, ctx, b, 1);
    a = result;
}

void VAS_OpEquals(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    bool equal = a.LooseEquals(b, ctx);
    a.SetBool(equal);
}

bool VAS_StrictEquals(const VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    return VASVariant::SameStrictType(a, b) && a.LooseEquals(b, ctx);
}

void VAS_OpStrictEquals(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    bool equal = VAS_StrictEquals(a, b, ctx);
    a.SetBool(equal);
}

uint32_t VAS_ToUpperAscii(uint32_t code)
{
    return code >= 'a' && code <= 'z' ? code - 32 : code;
}
