/*
 * Implements the script machine's tagged value: who owns its payload, how it converts to number,
 * boolean and text, and how the loose operators work. The type tag says which payload member is
 * live, and the closure flags say which halves of a function value hold a counted reference. An
 * operator usually reduces its operands with ToPrimitive, turns the results into numbers or atoms,
 * and stores through a setter that releases the old payload. Object and character conversions go
 * through VASVariantObjects, which may call valueOf or toString and reports a call nested too
 * deeply. The SWF version in the run context picks the rules for undefined, null and texts.
 */
#include "script/vm/values/VASVariant.h"

#include <cmath>
#include <cstring>

#include "kernel/text/VString.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASNativeLimits.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASNumberText.h"
#include "script/vm/values/VASPropertyPair.h"
#include "script/vm/values/VASVariantObjects.h"

namespace
{
// Copies the bytes with memcpy, since reading a double through an integer pointer would break the
// aliasing rules of C++.
uint64_t Bits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Number.NaN's bits.
double NaNValue()
{
    // The same pattern as VAS_NaN, fixed here so that a NaN produced by a conversion has one sign
    // and payload on each platform.
    const uint64_t bits = 0xFFF8000000000000ull;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const VASAtom& Builtin(VASRunContext& ctx, VASBuiltin name)
{
    return ctx.GetRuntime()->GetBuiltin(name);
}

VASAtom InternText(VASRunContext& ctx, const char* text)
{
    return VASAtom(ctx.GetRuntime()->GetAtomTable()->InternCStr(text));
}

// Unset counts with undefined and null, so the three are loosely equal to each other and to no
// other type.
bool IsNullish(uint8_t type)
{
    return type == kVASTypeUndefined || type == kVASTypeNull || type == kVASTypeUnset;
}

// Character handles are left out on purpose of this test: LooseEquals gives them a case of their
// own instead of reducing them with ToPrimitive.
bool IsObjectLike(uint8_t type)
{
    return type == kVASTypeFunction || type == kVASTypeLazyClass || type == kVASTypeObject;
}

// ECMA-262 abstract relational comparison l < r of two numbers; -1 when undefined.
int NumberLess(double l, double r)
{
    if (std::isnan(l) || std::isnan(r))
        return -1;
    // Testing equality first also settles two infinities of the same sign, so each infinity test
    // below knows that the other side differs.
    if (l == r)
        return 0;
    if (VAS_IsPositiveInfinity(l))
        return 0;
    if (VAS_IsPositiveInfinity(r))
        return 1;
    if (VAS_IsNegativeInfinity(r))
        return 0;
    if (VAS_IsNegativeInfinity(l))
        return 1;
    return l < r ? 1 : 0;
}
}

// ---------------------------------------------------------------------------------------
// Bits of doubles

bool VAS_IsNaN(double value)
{
    return std::isnan(value);
}

bool VAS_IsPositiveInfinity(double value)
{
    return Bits(value) == 0x7FF0000000000000ull;
}

bool VAS_IsNegativeInfinity(double value)
{
    return Bits(value) == 0xFFF0000000000000ull;
}

bool VAS_IsNonFinite(double value)
{
    // An exponent field of all ones marks the infinities and each NaN alike, so this one mask
    // covers the three values that have no integer form.
    return (Bits(value) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

// ---------------------------------------------------------------------------------------
// Ownership

void VASVariant::AddRefPayload(uint8_t otherClosureFlags)
{
    // Expects m_type and m_payload to be copied in already and adds the references this new holder
    // needs. The flags start at zero because they mean something for the two closure types alone.
    m_closureFlags = 0;
    switch (m_type)
    {
    case kVASTypeString:
    case kVASTypeLazyClass:
        m_payload.atom->AddRef();
        break;
    case kVASTypeObject:
        if (m_payload.object)
            m_payload.object->AddRef();
        break;
    case kVASTypeCharacter:
        if (m_payload.character)
            m_payload.character->AddRef();
        break;
    case kVASTypeProperty:
        m_payload.property->AddRef();
        break;
    case kVASTypeFunction:
    case kVASTypeResolveHandler:
        // Only the weak-frame bit is taken over. The function is always counted below, so a copy
        // made from a closure with a weak function owns its function, and ReleasePayload will give
        // that reference back.
        m_closureFlags = otherClosureFlags & VASClosureRef::kFrameWeak;
        if (m_payload.closure.function)
            m_payload.closure.function->AddRef();
        // A weak frame is borrowed: counting it here while ReleasePayload skips it would leak one
        // reference per copy.
        if (m_payload.closure.frame && !(m_closureFlags & VASClosureRef::kFrameWeak))
            m_payload.closure.frame->AddRef();
        break;
    default:
        break;
    }
}

void VASVariant::ReleasePayload(uint8_t type, uint8_t flags, const Payload& payload)
{
    // Works on the type, flags and payload passed in, not on the members, so a caller can store
    // the new value first and release the old one afterwards. The cases must mirror AddRefPayload:
    // a type added to one switch has to be added to the other.
    switch (type)
    {
    case kVASTypeString:
    case kVASTypeLazyClass:
        payload.atom->Release();
        break;
    case kVASTypeObject:
        if (payload.object)
            payload.object->ReleaseChecked();
        break;
    case kVASTypeCharacter:
        if (payload.character)
            payload.character->Release();
        break;
    case kVASTypeProperty:
        payload.property->ReleaseChecked();
        break;
    case kVASTypeFunction:
    case kVASTypeResolveHandler:
        // Each half is released only when its weak bit is clear, which matches what was counted
        // when the closure was stored.
        if (payload.closure.frame && !(flags & VASClosureRef::kFrameWeak))
            payload.closure.frame->ReleaseChecked();
        if (payload.closure.function && !(flags & VASClosureRef::kFunctionWeak))
            payload.closure.function->ReleaseChecked();
        break;
    default:
        break;
    }
}

void VASVariant::DropNonCollectable()
{
    // Used when the collector has already settled the references that Traverse reports. Those four
    // types are just blanked, because releasing them again would count them down twice; strings,
    // lazy class names and character handles are unknown to the collector and still need
    // FreePayload.
    switch (m_type)
    {
    case kVASTypeObject:
    case kVASTypeProperty:
    case kVASTypeFunction:
    case kVASTypeResolveHandler:
        // The collector has dropped these references already.
        m_type = kVASTypeUndefined;
        m_closureFlags = 0;
        m_payload.closure = {nullptr, nullptr};
        break;
    default:
        FreePayload();
        break;
    }
}

void VASVariant::Traverse(VASCycleCollector* collector, int op) const
{
    auto collectOp = VASCollectable::CollectOp(op);
    // Reports the references to collectables that this value has counted. A weak function or frame
    // must be left out, since the collector would otherwise account for a reference this value
    // does not hold.
    switch (m_type)
    {
    case kVASTypeObject:
        collector->Apply(m_payload.object, collectOp);
        break;
    case kVASTypeProperty:
        collector->Apply(m_payload.property, collectOp);
        break;
    case kVASTypeFunction:
    case kVASTypeResolveHandler:
        if (!(m_closureFlags & VASClosureRef::kFunctionWeak))
            collector->Apply(m_payload.closure.function, collectOp);
        if (!(m_closureFlags & VASClosureRef::kFrameWeak))
            collector->Apply(m_payload.closure.frame, collectOp);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Setters

void VASVariant::SetLazyClass(const VASAtom& className)
{
    // A lazy class stores its name as an atom exactly as a string does, so the string is set first
    // and then retagged, and its reference carries over unchanged. If SetAtomNode leaves another
    // type, that type stays.
    SetAtomNode(className.GetNode());
    if (m_type == kVASTypeString)
        m_type = kVASTypeLazyClass;
}

void VASVariant::SetCollectable(VASCollectable* object)
{
    if (m_type == kVASTypeObject && m_payload.object == object)
        return;
    // The new reference is taken before the old payload goes: the old payload may hold the last
    // reference that keeps this object alive. A null object is allowed and gives an object value
    // that converts to 0 and to false.
    if (object)
        object->AddRef();
    FreePayload();
    m_type = kVASTypeObject;
    m_payload.object = object;
}

void VASVariant::SetCharacterHandle(QvxCharacterPathRef* ref)
{
    if (m_type == kVASTypeCharacter && m_payload.character == ref)
        return;
    // Same order as in SetCollectable, and a null handle is likewise kept as a character value,
    // which later code tests for.
    if (ref)
        ref->AddRef();
    FreePayload();
    m_type = kVASTypeCharacter;
    m_payload.character = ref;
}

void VASVariant::SetClosureOfType(VASVariantType type, const VASClosureRef& closure)
{
    VASCollectable* function = closure.GetFunction();
    VASCollectable* frame = closure.GetFrame();
    // The weak-function bit is dropped because the function is counted here in any case; a weak
    // frame stays weak, so the value must not outlive that frame's real owner.
    uint8_t flags = closure.GetFlags() & VASClosureRef::kFrameWeak;
    if (function)
        function->AddRef();
    if (frame && !(flags & VASClosureRef::kFrameWeak))
        frame->AddRef();
    // Both new references are held by now, so freeing the old payload cannot destroy a function or
    // frame that the closure shares with it.
    FreePayload();
    m_type = type;
    m_closureFlags = flags;
    m_payload.closure = {function, frame};
}

void VASVariant::SetClosure(const VASClosureRef& closure)
{
    if (m_type == kVASTypeFunction && m_payload.closure.function == closure.GetFunction())
        return;
    SetClosureOfType(kVASTypeFunction, closure);
}

void VASVariant::SetResolveHandler(const VASClosureRef& closure)
{
    SetClosureOfType(kVASTypeResolveHandler, closure);
}

bool VASVariant::FromProperty(const VASLookupContext& lookup, const VASClosureRef& getter, const VASClosureRef& setter)
{
    VASRuntime* runtime = lookup.runtime;
    VASPropertyPair* pair = new (runtime->GetHeap()) VASPropertyPair(runtime->GetCollector(), getter, setter);
    // The old payload is untouched up to this point, so when the allocation fails the value keeps
    // its former content and the caller learns it from the result.
    if (!pair)
        return false;
    FreePayload();
    // The pair's first reference is this value's.
    m_type = kVASTypeProperty;
    m_payload.property = pair;
    return true;
}

VASClosureRef VASVariant::GetClosure() const
{
    // A resolve handler has the same payload layout but is not handed out here; it gives an empty
    // closure, and GetResolveHandler does the same for a plain function.
    if (m_type != kVASTypeFunction)
        return VASClosureRef();
    return VASClosureRef(m_payload.closure.function, m_payload.closure.frame, m_closureFlags);
}

VASClosureRef VASVariant::GetResolveHandler() const
{
    if (m_type != kVASTypeResolveHandler)
        return VASClosureRef();
    return VASClosureRef(m_payload.closure.function, m_payload.closure.frame, m_closureFlags);
}

// ---------------------------------------------------------------------------------------
// Conversions

int32_t VASVariant::DoubleToInt32(double value)
{
    // Wraps modulo 2^32 instead of saturating: 4294967295 becomes -1. VAS_TruncateToInt32 differs,
    // as it answers the most negative integer for a value out of range.
    return int32_t(DoubleToUInt32(value));
}

uint32_t VASVariant::DoubleToUInt32(double value)
{
    if (value == 0 || VAS_IsNonFinite(value))
        return 0;
    // Casting a double that does not fit the target integer is undefined in C++, so each cast is
    // guarded by its range. Negative values go through int32_t first: -1.5 truncates to -1 and
    // becomes 0xFFFFFFFF.
    if (value >= -2147483648.0 && value <= 2147483647.0)
        return uint32_t(int32_t(value));
    if (value >= 0 && value <= 4294967295.0)
        return uint32_t(value);
    // Larger magnitudes are reduced modulo 2^32 without their sign, which is put back by unsigned
    // negation. For example 4294967301 gives 5, and -2147483649 gives 4294967296 - 2147483649 =
    // 2147483647.
    double magnitude = std::fmod(std::floor(std::fabs(value)), 4294967296.0);
    uint32_t bits = uint32_t(magnitude);
    return value < 0 ? 0u - bits : bits;
}

double VASVariant::ToNumberOther(VASRunContext& ctx) const
{
    uint8_t version = ctx.GetVersion();
    switch (m_type)
    {
    case kVASTypeNull:
        return version >= 7 ? NaNValue() : 0.0;
    case kVASTypeBoolean:
        return m_payload.boolean ? 1.0 : 0.0;
    case kVASTypeNumber:
        return m_payload.number;
    case kVASTypeInteger:
        return double(m_payload.integer);
    case kVASTypeString:
    {
        // The SWF 4 reading accepts a numeric beginning, so "12abc" is 12 there; from SWF 5 on,
        // and for version 0, the whole text must be a number or the result is NaN.
        if (VAS_IsSwf4Version(version))
            return VAS_Swf4StringToNumber(GetAtomNode()->text);
        double value;
        return VAS_StringToNumber(GetAtomNode()->text, &value) ? value : NaNValue();
    }
    case kVASTypeUndefined:
    case kVASTypeUnset:
        // Version 0 belongs to no movie and follows the later rule, so undefined is NaN there as
        // in SWF 7, and 0 in versions 1 to 6.
        return version >= 7 || version == 0 ? NaNValue() : 0.0;
    case kVASTypeCharacter:
        return NaNValue();
    case kVASTypeObject:
    case kVASTypeFunction:
    {
        if (m_type == kVASTypeObject && !m_payload.object)
            return 0.0;
        VASVariant result;
        switch (VASVariantObjects::CallValueOf(*this, ctx, &result))
        {
        case VASVariantObjects::kCalled:
            // A valueOf that answers another object ends as NaN. Converting that object in turn
            // could go on without end.
            return result.IsPrimitive() ? result.ToNumber(ctx) : NaNValue();
        case VASVariantObjects::kTooDeep:
            return NaNValue();
        case VASVariantObjects::kNotFound:
            break;
        }
        // Reached only when no valueOf was found: the object's own text value is read as a number,
        // and an object without one counts as 0.
        const char* text = VASVariantObjects::GetTextValue(*this, ctx);
        // Read like the C library's atof, but never through the process locale.
        return text ? VString::StringToDouble(text) : 0.0;
    }
    default:
        return 0.0;
    }
}

int32_t VASVariant::ToInt32(VASRunContext& ctx) const
{
    if (m_type == kVASTypeInteger)
        return m_payload.integer;
    // Goes through the full number conversion, so an object operand may run script here; the
    // integer case above avoids that and the round trip through double.
    return DoubleToInt32(ToNumber(ctx));
}

uint32_t VASVariant::ToUInt32(VASRunContext& ctx) const
{
    if (m_type == kVASTypeInteger)
        return uint32_t(m_payload.integer);
    return DoubleToUInt32(ToNumber(ctx));
}

bool VASVariant::ToBooleanOther(VASRunContext& ctx) const
{
    switch (m_type)
    {
    case kVASTypeBoolean:
        return m_payload.boolean;
    case kVASTypeInteger:
        return m_payload.integer != 0;
    case kVASTypeObject:
        return m_payload.object != nullptr;
    case kVASTypeFunction:
        return m_payload.closure.function != nullptr;
    case kVASTypeNumber:
        return !(m_payload.number == 0 || std::isnan(m_payload.number));
    case kVASTypeString:
    {
        // The empty text is false in each version, so this test comes before the version is looked
        // at.
        if (m_payload.atom->length == 0)
            return false;
        const uint8_t version = ctx.GetVersion();
        if (version >= 7)
            return true;
        // Before SWF 7 a text's truth is its number's, read as the movie's version reads it.
        double value;
        // The same text can differ by version: "12abc" is true in SWF 4, where it reads as 12,
        // false in SWF 5 and 6, where it is no number, and true from SWF 7 on, where a text that
        // is not empty is enough.
        if (VAS_IsSwf4Version(version))
            value = VAS_Swf4StringToNumber(GetAtomNode()->text);
        else if (!VAS_StringToNumber(GetAtomNode()->text, &value))
            return false;
        return !(value == 0 || std::isnan(value));
    }
    case kVASTypeCharacter:
        return VASVariantObjects::IsCharacterAlive(*this, ctx);
    case kVASTypeLazyClass:
        return true;
    default:
        return false;
    }
}

VASAtom VASVariant::ToAtom(VASRunContext& ctx, int precision, bool noToString) const
{
    char buffer[40];
    switch (m_type)
    {
    case kVASTypeUndefined:
    case kVASTypeUnset:
        return Builtin(ctx, kVASBuiltinUndefined);
    case kVASTypeNull:
        return Builtin(ctx, kVASBuiltinNull);
    case kVASTypeBoolean:
        return Builtin(ctx, m_payload.boolean ? kVASBuiltinTrue : kVASBuiltinFalse);
    case kVASTypeNumber:
    {
        // A precision of 1 to 14 becomes a negative mode, which VAS_NumberToString takes as a
        // count of significant digits; 20 is cut to 14 and gives -14. Zero or less asks for the
        // plain decimal form.
        int mode = precision >= 1 ? -(precision > 14 ? 14 : precision) : 10;
        // The text lies in the local buffer and may start past its beginning, so it has to be
        // interned before returning. 40 bytes exceed the 32 that hold any number text whole.
        return InternText(ctx, VAS_NumberToString(m_payload.number, buffer, sizeof buffer, mode));
    }
    case kVASTypeInteger:
        return InternText(ctx, VAS_IntToString(m_payload.integer, buffer, sizeof buffer));
    case kVASTypeString:
        return VASAtom(GetAtomNode());
    case kVASTypeObject:
    case kVASTypeCharacter:
    {
        // A script's toString comes first; noToString lets a caller get the built-in text without
        // that script call. When no toString is found, the character's path or the object's text
        // value follows, and then the generic object text.
        if (!noToString)
        {
            VASAtom text;
            switch (VASVariantObjects::CallToString(*this, ctx, &text))
            {
            case VASVariantObjects::kCalled:
                return text;
            case VASVariantObjects::kTooDeep:
                return Builtin(ctx, kVASBuiltinTypeObjectText);
            case VASVariantObjects::kNotFound:
                break;
            }
        }
        if (m_type == kVASTypeCharacter)
        {
            if (m_payload.character)
                return VASVariantObjects::GetCharacterPath(*this, ctx);
        }
        else if (const char* text = VASVariantObjects::GetTextValue(*this, ctx))
        {
            return InternText(ctx, text);
        }
        return Builtin(ctx, kVASBuiltinObjectObjectText);
    }
    case kVASTypeFunction:
    case kVASTypeLazyClass:
        return Builtin(ctx, kVASBuiltinTypeFunctionText);
    case kVASTypeProperty:
        return InternText(ctx, "[property]");
    case kVASTypeResolveHandler:
        return InternText(ctx, "[resolveHandler]");
    default:
        return Builtin(ctx, kVASBuiltinBadTypeText);
    }
}

VASAtom VASVariant::ToAtomVersioned(VASRunContext& ctx, uint8_t version) const
{
    // Versions 1 to 6 write undefined as the empty text. Version 0 is excluded by the lower bound
    // and takes the later rule, like SWF 7.
    if ((m_type == kVASTypeUndefined || m_type == kVASTypeUnset) && version >= 1 && version <= 6)
        return Builtin(ctx, kVASBuiltinEmpty);
    return ToAtom(ctx);
}

VASAtom VASVariant::ToAtomVersioned(VASRunContext& ctx) const
{
    return ToAtomVersioned(ctx, ctx.GetVersion());
}

void VASVariant::ToPrimitive(VASVariant* out, VASRunContext& ctx) const
{
    switch (m_type)
    {
    case kVASTypeObject:
    case kVASTypeCharacter:
    case kVASTypeFunction:
    {
        VASVariant result;
        // The result of valueOf is passed on even when it is an object again, so a caller that
        // needs a primitive has to test for it, as LooseEquals does. ToAtom, which may call
        // toString, is the last resort.
        switch (VASVariantObjects::CallValueOf(*this, ctx, &result))
        {
        case VASVariantObjects::kCalled:
            *out = result;
            return;
        case VASVariantObjects::kTooDeep:
            out->SetUndefined();
            return;
        case VASVariantObjects::kNotFound:
            break;
        }
        if (m_type == kVASTypeCharacter)
        {
            out->SetAtom(m_payload.character ? VASVariantObjects::GetCharacterPath(*this, ctx)
                                             : ToAtom(ctx));
            return;
        }
        if (m_type == kVASTypeObject)
        {
            if (const char* text = VASVariantObjects::GetTextValue(*this, ctx))
            {
                out->SetAtom(InternText(ctx, text));
                return;
            }
        }
        out->SetAtom(ToAtom(ctx));
        return;
    }
    case kVASTypeLazyClass:
        // A class that cannot be resolved is passed on as it is, so the output is set on each
        // path.
        if (!VASVariantObjects::ResolveLazyClass(*this, ctx, out))
            *out = *this;
        return;
    default:
        *out = *this;
        return;
    }
}

VASAtom VASVariant::TypeOf(VASRunContext& ctx) const
{
    switch (m_type)
    {
    case kVASTypeUndefined:
    case kVASTypeUnset:
        return Builtin(ctx, kVASBuiltinUndefined);
    case kVASTypeNull:
        return Builtin(ctx, kVASBuiltinNull);
    case kVASTypeBoolean:
        return Builtin(ctx, kVASBuiltinTypeBoolean);
    case kVASTypeNumber:
    case kVASTypeInteger:
        return Builtin(ctx, kVASBuiltinTypeNumber);
    case kVASTypeString:
        return Builtin(ctx, kVASBuiltinTypeString);
    case kVASTypeObject:
        return Builtin(ctx, kVASBuiltinTypeObject);
    case kVASTypeCharacter:
        // The handle is asked at the time of the call, so the answer follows the character it
        // refers to at that moment.
        return Builtin(ctx, VASVariantObjects::IsSpriteOrGone(*this, ctx) ? kVASBuiltinTypeMovieClip
                                                                          : kVASBuiltinTypeObject);
    case kVASTypeFunction:
        return Builtin(ctx, kVASBuiltinTypeFunction);
    default:
        return Builtin(ctx, kVASBuiltinUndefined);
    }
}

// ---------------------------------------------------------------------------------------
// Operators

void VASVariant::Add(const VASVariant& other, VASRunContext& ctx)
{
    // Both operands are reduced into locals, left before right, because valueOf may run script and
    // because other may be this same value. One string on either side makes the addition a
    // concatenation: 1 + "2" gives "12".
    VASVariant left, right;
    ToPrimitive(&left, ctx);
    other.ToPrimitive(&right, ctx);
    if (left.IsString() || right.IsString())
    {
        uint8_t version = ctx.GetVersion();
        const VASAtom x = left.ToAtomVersioned(ctx, version);
        const VASAtom y = right.ToAtomVersioned(ctx, version);
        VAS_ConcatTexts(ctx, x.GetText(), x.GetSize(), y.GetText(), y.GetSize(), this);
        return;
    }
    SetNumber(left.ToNumber(ctx) + right.ToNumber(ctx));
}

void VASVariant::AddInteger(int32_t n, VASRunContext& ctx)
{
    VASVariant p;
    ToPrimitive(&p, ctx);
    if (p.IsString())
    {
        // The longest text is "-2147483648", 11 characters and a terminator, so 16 bytes do not
        // cut it.
        char buffer[16];
        const char* digits = VAS_IntToString(n, buffer, sizeof buffer);
        const VASAtom x = p.ToAtomVersioned(ctx);
        VAS_ConcatTexts(ctx, x.GetText(), x.GetSize(), digits, std::strlen(digits), this);
        return;
    }
    SetNumber(p.ToNumber(ctx) + n);
}

void VASVariant::Divide(const VASVariant& other, VASRunContext& ctx)
{
    double a = ToNumber(ctx);
    double b = other.ToNumber(ctx);
    double result;
    // Zero divisors are handled by hand, since C++ leaves division by zero undefined. The sign of
    // the zero is not looked at: 5 divided by -0 gives positive infinity, and 0 divided by 0 gives
    // NaN.
    if (b != 0 || std::isnan(b))
        result = a / b;
    else if (a == 0)
        result = NaNValue();
    else if (std::isnan(a) || a < 0)
        result = -HUGE_VAL;
    else
        result = HUGE_VAL;
    SetNumber(result);
}

void VASVariant::ConcatAtom(const VASAtom& atom, VASRunContext& ctx)
{
    // Uses the unversioned text, so undefined does not turn into the empty text before SWF 7 as it
    // does in Add.
    const VASAtom x = ToAtom(ctx);
    VAS_ConcatTexts(ctx, x.GetText(), x.GetSize(), atom.GetText(), atom.GetSize(), this);
}

bool VASVariant::AppendLooseText(const char* text, size_t length, uint64_t* copied)
{
    // False means that nothing was appended and the value is unchanged, either because it is no
    // string or because the table declined; the caller then has to concatenate another way.
    if (m_type != kVASTypeString)
        return false;
    VASAtomNode* base = m_payload.atom;
    VASAtomNode* made = base->GetTable()->AppendLoose(base, text, length, copied);
    if (!made)
        return false;
    if (made != base)
        SetAtomNode(made);
    return true;
}

void VASVariant::ConvertToNumber(VASRunContext& ctx)
{
    SetNumber(ToNumber(ctx));
}

void VASVariant::ConvertToAtom(VASRunContext& ctx)
{
    // Uses the versioned text, so an undefined value becomes the empty string in versions 1 to 6.
    SetAtom(ToAtomVersioned(ctx));
}

bool VASVariant::LooseEquals(const VASVariant& other, VASRunContext& ctx) const
{
    // Conversions work on copies, so the operands keep their types. For true == "1", the first
    // round turns true into 1, and the second reads "1" as 1 and finds them equal.
    VASVariant a(*this), b(other);
    // Every restart converts one side towards a number or a primitive, so a few rounds
    // settle any pair.
    for (int round = 0; round < 8; ++round)
    {
        uint8_t ta = a.m_type, tb = b.m_type;
        // Tested again in each round, because a valueOf called in the round before may have
        // answered undefined or null.
        if (IsNullish(ta) || IsNullish(tb))
            return IsNullish(ta) && IsNullish(tb);
        switch (ta)
        {
        case kVASTypeBoolean:
            a.SetNumber(a.m_payload.boolean ? 1.0 : 0.0);
            continue;
        case kVASTypeNumber:
        case kVASTypeInteger:
            if (ta == kVASTypeInteger && tb == kVASTypeNumber)
            {
                a.SetNumber(double(a.m_payload.integer));
                continue;
            }
            if (tb == kVASTypeBoolean || !IsObjectLike(tb))
            {
                if (ta == kVASTypeInteger)
                    return b.ToInt32(ctx) == a.m_payload.integer;
                double x = b.ToNumber(ctx);
                double self = a.m_payload.number;
                // Two NaN sides count as equal here, unlike in the == of C++, so this must be
                // decided before the plain comparison below.
                if (std::isnan(self))
                    return std::isnan(x);
                if (std::isnan(x))
                    return false;
                return self == x;
            }
            else
            {
                VASVariant p;
                b.ToPrimitive(&p, ctx);
                // Without a primitive the pair could restart with the same kind of operand, so an
                // object that yields another object is unequal at once.
                if (!p.IsPrimitive())
                    return false;
                b = p;
                continue;
            }
        case kVASTypeString:
            if (tb == kVASTypeNumber || tb == kVASTypeInteger)
            {
                a.SetNumber(a.ToNumber(ctx));
                continue;
            }
            if (tb == kVASTypeBoolean)
            {
                b.SetNumber(b.ToNumber(ctx));
                continue;
            }
            if (IsObjectLike(tb))
            {
                VASVariant p;
                b.ToPrimitive(&p, ctx);
                if (!p.IsPrimitive())
                    return false;
                b = p;
                continue;
            }
            // Texts are compared by the identity of their atom nodes, which relies on equal texts
            // sharing one node in the atom table.
            return a.GetAtomNode() == b.ToAtom(ctx).GetNode();
        case kVASTypeCharacter:
        {
            if (tb != kVASTypeCharacter)
                return false;
            QvxCharacterPathRef* ra = a.m_payload.character;
            QvxCharacterPathRef* rb = b.m_payload.character;
            if (!ra || !rb)
                return ra == rb;
            // Two separate handles are still equal when they lead to the same path, so the paths
            // are compared only after the cheap pointer test fails.
            return ra == rb || VASVariantObjects::GetCharacterPath(a, ctx) == VASVariantObjects::GetCharacterPath(b, ctx);
        }
        case kVASTypeObject:
        case kVASTypeFunction:
            if (tb == kVASTypeNumber || tb == kVASTypeInteger || tb == kVASTypeString || tb == kVASTypeBoolean)
            {
                VASVariant p;
                a.ToPrimitive(&p, ctx);
                if (!p.IsPrimitive())
                    return false;
                a = p;
                continue;
            }
            if (ta != tb)
                return false;
            if (ta == kVASTypeObject)
                return a.m_payload.object == b.m_payload.object;
            return a.m_payload.closure.function == b.m_payload.closure.function;
        default:
            // Property, LazyClass, ResolveHandler and unknown codes: the type decides.
            return ta == tb;
        }
    }
    // Reached when eight rounds have not settled the pair, which then counts as unequal.
    return false;
}

void VASVariant::Compare(VASVariant* out, VASRunContext& ctx, const VASVariant& other, int mode) const
{
    // Mode 0 asks for equality, below 0 for less than, above 0 for greater than. The output is
    // written only after both operands have been read, so it may be one of them.
    if (mode == 0)
    {
        out->SetBool(LooseEquals(other, ctx));
        return;
    }
    VASVariant left, right;
    ToPrimitive(&left, ctx);
    other.ToPrimitive(&right, ctx);
    // Only two strings compare as texts; with one string the comparison is numeric, so "10" < 9
    // compares 10 with 9 and is false.
    if (left.IsString() && right.IsString())
    {
        VASAtom a = left.GetAtom(), b = right.GetAtom();
        out->SetBool(mode < 0 ? a.LessThan(b) : a.GreaterThan(b));
        return;
    }
    // Before SWF 7 this test is skipped and undefined goes on as 0, so undefined < 1 is true in
    // SWF 6.
    if (ctx.GetVersion() >= 7 && (left.IsUndefined() || right.IsUndefined()))
    {
        out->SetUndefined();
        return;
    }
    double x = left.ToNumber(ctx), y = right.ToNumber(ctx);
    // Greater than is less than with the sides swapped: 3 > 2 asks whether 2 < 3. The operands
    // were still converted left first, so the order of script calls does not depend on the mode.
    int less = mode < 0 ? NumberLess(x, y) : NumberLess(y, x);
    // A negative answer means that one side was NaN, and the result is then undefined instead of
    // false.
    if (less < 0)
        out->SetUndefined();
    else
        out->SetBool(less == 1);
}
