/*
 * Holds the script-visible state of bitmap filters, for instances and for class prototypes alike.
 * A member access first looks its name up in the class's read or write table; a match is converted
 * to or from a field of the object's QvxFilterDesc, and other names go to the base object.
 * Constructor arguments take the same write path, so the conversions here also decide what `new`
 * stores. Conversions may run scripts, and out-of-range numbers wrap or become infinite instead of
 * being rejected.
 */
#include "script/classes/filters/VASBitmapFilterInstance.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "script/classes/VASArrayInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// Script entry i of the colour matrix (rows of four multipliers and an offset) is
// description entry kMatrixOrder[i] (the 4 x 4 multipliers first, then the offsets).
const uint8_t kMatrixOrder[20] = {0, 1, 2, 3, 16, 4, 5, 6, 7, 17, 8, 9, 10, 11, 18, 12, 13, 14, 15, 19};

// Rounded to single precision; magnitudes beyond the float range become infinities.
float ToFloat(double v)
{
    // A double beyond the float range has no defined conversion in C++, so it is caught first. NaN
    // fails both comparisons and stays NaN.
    if (v > double(FLT_MAX))
        return INFINITY;
    if (v < -double(FLT_MAX))
        return -INFINITY;
    return float(v);
}

// Truncation toward zero as the processor's conversions do it: NaN and values out of
// range give the "integer indefinite", only the sign bit set, whose low bits are zero.
int64_t Truncate64(double v)
{
    // The negated test also catches NaN, for which both comparisons are false.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0))
        return INT64_MIN;
    return int64_t(v);
}

int32_t Truncate32(double v)
{
    // The lower bound is one below INT32_MIN because truncation follows: -2147483648.5 still
    // becomes -2147483648.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return int32_t(v);
}

// Alpha is scaled, truncated and cut to its low byte, not clamped: 0.5 gives 127, 1 gives 255, 2
// gives 510 and so 254, and -0.5 gives -127 and so 129. NaN and infinities end as 0, the low byte
// of the integer indefinite.
uint8_t AlphaByte(VASRunContext& ctx, const VASVariant& value)
{
    const float scaled = ToFloat(value.ToNumber(ctx)) * 255.0f;
    return uint8_t(uint64_t(Truncate64(double(scaled))) & 0xFF);
}

double AlphaNumber(uint32_t colour)
{
    // The division is done in single precision and then widened, so a written 0.5 (byte 127) reads
    // back as about 0.498.
    return double(float(colour >> 24) / 255.0f);
}

// The low 24 bits of the value's 32-bit form under the colour's own alpha.
uint32_t ColourWord(VASRunContext& ctx, const VASVariant& value, uint32_t previous)
{
    // For example, 0x12FF8000 written over 0x80000000 gives 0x80FF8000: the top byte of the value
    // is dropped.
    return (value.ToUInt32(ctx) & 0x00FFFFFFu) | (previous & 0xFF000000u);
}

// A whole number of units into a signed 16-bit field: values beyond it wrap.
int16_t Wrap16(int32_t value, int32_t unit)
{
    // The product is formed in 64 bits so it cannot overflow before the cut. With unit 10, 3277
    // gives 32770, which is stored as -32766 and reads back as -3276.
    return int16_t(uint16_t(uint64_t(int64_t(value) * unit) & 0xFFFF));
}

void SetBits(uint32_t* word, uint32_t bits, bool on)
{
    *word = on ? (*word | bits) : (*word & ~bits);
}

// The flags share their byte with the filter kind, so only the named bits may change here.
void SetKindBits(uint8_t* kind, uint8_t bits, bool on)
{
    *kind = uint8_t(on ? (*kind | bits) : (*kind & ~bits));
}

const char* TextOf(const VASAtom& name)
{
    // strcmp needs a valid string, so an empty atom is answered with a literal instead of through
    // GetText.
    return name.IsEmpty() ? "" : name.GetText();
}
}  // namespace

// Case-sensitive linear search up to the entry with a null name. On failure `out` is left unset,
// so callers may use it only after a true result. A class without a table, such as BitmapFilter,
// matches nothing.
bool VAS_FindFilterProperty(const VASFilterPropertyName* table, const VASAtom& name, VASFilterProperty* out)
{
    if (!table)
        return false;
    const char* text = TextOf(name);
    for (; table->name; ++table)
        if (std::strcmp(table->name, text) == 0)
        {
            *out = table->property;
            return true;
        }
    return false;
}

void VAS_ReadFilterProperty(VASRunContext& ctx, const QvxFilterDesc& desc, VASFilterProperty property,
                            VASVariant* out)
{
    switch (property)
    {
    case kVASFilterAlpha:
        out->SetNumber(AlphaNumber(desc.color));
        return;
    case kVASFilterShadowAlpha:
        out->SetNumber(AlphaNumber(desc.highlightColor));
        return;
    case kVASFilterColor:
        out->SetInt(int32_t(desc.color & 0x00FFFFFFu));
        return;
    case kVASFilterShadowColor:
        out->SetInt(int32_t(desc.highlightColor & 0x00FFFFFFu));
        return;
    case kVASFilterAngle:
        // Integer division drops any part smaller than a whole unit, for distance too: a stored
        // distance of 90 reads as 4.
        out->SetInt(desc.angle / 10);
        return;
    case kVASFilterDistance:
        out->SetInt(desc.distance / 20);
        return;
    case kVASFilterBlurX:
        out->SetNumber(double(desc.blurX));
        return;
    case kVASFilterBlurY:
        out->SetNumber(double(desc.blurY));
        return;
    case kVASFilterStrength:
        out->SetNumber(double(desc.strength));
        return;
    case kVASFilterQuality:
    case kVASFilterQuality16:
        // The signed view lets a written -1, stored with all bits set, read back as -1.
        out->SetInt(int32_t(desc.passes));
        return;
    case kVASFilterInner:
    case kVASFilterType:
    {
        // "inner" and "type" are two views of one bit, so a class may publish either name.
        const bool inner = (desc.renderFlags & kQvxFilterRenderInner) != 0;
        if (property == kVASFilterInner)
            out->SetBool(inner);
        else
            out->SetAtom(ctx.GetLookup().Intern(inner ? "inner" : "outer"));
        return;
    }
    case kVASFilterKnockout:
        out->SetBool((desc.kindFlags & kQvxFilterKnockout) != 0);
        return;
    case kVASFilterHideObject:
        out->SetBool((desc.kindFlags & kQvxFilterHideObject) != 0);
        return;
    case kVASFilterMatrix:
    {
        // A new array on every read: changing it leaves the filter alone.
        VASArrayInstance* array = VASArrayInstance::Create(ctx);
        VASArrayElements* elements = array ? VAS_GetArrayElements(array) : nullptr;
        if (!elements)
        {
            // Creation can fail with or without an array object; one that exists must still give
            // up its creation reference.
            out->SetUndefined();
            if (array)
                array->ReleaseChecked();
            return;
        }
        elements->Resize(20);
        // Script order is restored here: entry 4, the first row's offset, comes from
        // colorMatrix[16], and entry 5 from colorMatrix[4].
        for (uint32_t i = 0; i < 20; ++i)
            elements->SetElement(i, VASVariant(double(desc.colorMatrix[kMatrixOrder[i]])));
        out->SetObject(array);
        // `out` holds the array by now, so the creation reference is dropped.
        array->ReleaseChecked();
        return;
    }
    }
    out->SetUndefined();
}

void VAS_WriteFilterProperty(VASRunContext& ctx, QvxFilterDesc& desc, VASFilterProperty property,
                             const VASVariant& value)
{
    switch (property)
    {
    case kVASFilterAlpha:
        desc.color = (desc.color & 0x00FFFFFFu) | uint32_t(AlphaByte(ctx, value)) << 24;
        return;
    case kVASFilterShadowAlpha:
        desc.highlightColor = (desc.highlightColor & 0x00FFFFFFu) | uint32_t(AlphaByte(ctx, value)) << 24;
        return;
    case kVASFilterColor:
        desc.color = ColourWord(ctx, value, desc.color);
        return;
    case kVASFilterShadowColor:
        desc.highlightColor = ColourWord(ctx, value, desc.highlightColor);
        return;
    case kVASFilterAngle:
        desc.angle = Wrap16(value.ToInt32(ctx), 10);
        // ShadowOffset must follow each change of angle or distance, so that the offset kept in
        // the description matches them.
        desc.ShadowOffset();
        return;
    case kVASFilterDistance:
        desc.distance = Wrap16(value.ToInt32(ctx), 20);
        desc.ShadowOffset();
        return;
    case kVASFilterBlurX:
        desc.blurX = ToFloat(value.ToNumber(ctx));
        return;
    case kVASFilterBlurY:
        desc.blurY = ToFloat(value.ToNumber(ctx));
        return;
    case kVASFilterStrength:
        desc.strength = ToFloat(value.ToNumber(ctx));
        return;
    case kVASFilterQuality:
        // The low 32 bits of the 64-bit result are kept: 4294967297 stores 1, and NaN stores 0.
        desc.passes = uint32_t(uint64_t(Truncate64(value.ToNumber(ctx))));
        return;
    case kVASFilterQuality16:
        // This variant keeps 16 bits and extends their sign: 40000 is stored as -25536, while
        // 65536 becomes 0.
        desc.passes = uint32_t(int32_t(int16_t(uint16_t(uint32_t(Truncate32(value.ToNumber(ctx))) & 0xFFFF))));
        return;
    case kVASFilterInner:
        SetBits(&desc.renderFlags, kQvxFilterRenderInner, value.ToBoolean(ctx));
        return;
    case kVASFilterKnockout:
    {
        // Converted once, because ToBoolean takes the context and both words must get the same
        // answer. Reads look only at kindFlags, so updating one word alone would let script and
        // renderFlags disagree.
        const bool on = value.ToBoolean(ctx);
        SetKindBits(&desc.kindFlags, kQvxFilterKnockout, on);
        SetBits(&desc.renderFlags, kQvxFilterRenderKnockout, on);
        return;
    }
    case kVASFilterHideObject:
    {
        const bool on = value.ToBoolean(ctx);
        SetKindBits(&desc.kindFlags, kQvxFilterHideObject, on);
        SetBits(&desc.renderFlags, kQvxFilterRenderHideObject, on);
        return;
    }
    case kVASFilterType:
    {
        VASAtom text = value.ToAtom(ctx);
        // Only the exact text "inner" sets the bit; other text clears it and reads back as
        // "outer".
        SetBits(&desc.renderFlags, kQvxFilterRenderInner, std::strcmp(TextOf(text), "inner") == 0);
        return;
    }
    case kVASFilterMatrix:
        // The result is ignored: a value that is no array leaves the matrix unchanged, yet the
        // write still counts as handled.
        VAS_WriteFilterMatrix(ctx, desc, value);
        return;
    }
}

// Copies up to 20 leading elements into the matrix and returns false, with nothing changed, when
// the value is not a usable array. A shorter array replaces only its own entries: with 5 elements,
// the first row and its offset change and the other 15 values stay.
bool VAS_WriteFilterMatrix(VASRunContext& ctx, QvxFilterDesc& desc, const VASVariant& value)
{
    VASScriptObject* object = value.ToObject(ctx);
    if (!object)
        return false;
    VASScriptObject* arrayPrototype = ctx.GetRuntime()->GetPrototype(kVASBuiltinArray);
    if (!arrayPrototype || !object->InstanceOf(ctx.GetLookup(), arrayPrototype, true))
        return false;
    // Something that passes the test without being an array (an object whose prototype
    // is Array's) has no elements to copy.
    VASArrayElements* elements = VAS_GetArrayElements(object);
    if (!elements)
        return false;
    // The count is fixed before the loop; elements past the twentieth are ignored.
    const uint32_t count = elements->GetLength() < 20 ? elements->GetLength() : 20;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A hole converts as undefined does.
        VASVariant element;
        // The element is copied out before ToNumber, which may run a script that changes the
        // array.
        if (VASVariant* slot = elements->Get(i))
            element = *slot;
        desc.colorMatrix[kMatrixOrder[i]] = ToFloat(element.ToNumber(ctx));
    }
    return true;
}

// --- Instance ------------------------------------------------------------------------------

VASBitmapFilterInstance::VASBitmapFilterInstance(VASRunContext& ctx, const VASFilterClass& filterClass)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(filterClass.builtinId)),
      m_class(&filterClass)
{
    InitDesc(&m_desc, filterClass);
}

// The caller gets a reference, to be dropped with ReleaseChecked once a value holds the object.
// The result can be null when memory runs out, so it must be checked.
VASBitmapFilterInstance* VASBitmapFilterInstance::Create(VASRunContext& ctx, const VASFilterClass& filterClass)
{
    return new (ctx.GetRuntime()->GetHeap()) VASBitmapFilterInstance(ctx, filterClass);
}

// Gives instances and prototypes the same starting state, before any constructor defaults. A class
// without an applyDefaults function keeps these values, while BevelFilter, for one, replaces the 5
// x 5 blur with 4 x 4.
void VASBitmapFilterInstance::InitDesc(QvxFilterDesc* desc, const VASFilterClass& filterClass)
{
    *desc = QvxFilterDesc();
    // The kind is assigned whole, which also clears the knockout and hide-object bits in that
    // byte.
    desc->kindFlags = filterClass.kind;
    desc->renderFlags = filterClass.initialFlags;
    desc->angle = 0;
    desc->distance = 0;
    desc->blurX = 5.0f;
    desc->blurY = 5.0f;
    desc->passes = 1;
    desc->offsetX = 0.0f;
    desc->offsetY = 0.0f;
    desc->color = 0;
    desc->highlightColor = 0;
    desc->strength = 1.0f;
    desc->colorTransform = VColorTransform();
    desc->SetIdentityMatrix();
}

bool VASBitmapFilterInstance::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    VASFilterProperty property;
    // The table is asked before the stored members, so a placeholder of the same name enumerates
    // but its unset value does not hide the real one.
    if (VAS_FindFilterProperty(m_class->reads, name, &property))
    {
        VAS_ReadFilterProperty(ctx, m_desc, property, out);
        return true;
    }
    return VASScriptObject::GetMember(ctx, name, out);
}

// For a name in the write table the value goes into the description and `attributes` has no
// effect; no member is stored. Other names become ordinary members through the base class.
bool VASBitmapFilterInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                        uint8_t attributes)
{
    VASFilterProperty property;
    if (VAS_FindFilterProperty(m_class->writes, name, &property))
    {
        VAS_WriteFilterProperty(ctx, m_desc, property, value);
        return true;
    }
    return VASScriptObject::SetMember(ctx, name, value, attributes);
}

// Finds the description behind an object, or null when the object is null or not a filter. Callers
// rely on this to pass an unchecked `this` or a failed creation straight in.
QvxFilterDesc* VASBitmapFilterInstance::GetDesc(VASScriptable* object)
{
    if (!object)
        return nullptr;
    const int type = object->GetObjectType();
    // The six filter classes have consecutive object types, starting with BitmapFilter; a type
    // added outside this range would not be recognised.
    if (type < kVASObjectBitmapFilter || type > kVASObjectBitmapFilter + 5)
        return nullptr;
    VASScriptObject* script = object->ToScriptObject();
    if (!script)
        return nullptr;
    // Only the two kinds of this file answer these object types; the prototype is the
    // one that is a prototype object.
    if (script->IsPrototypeObject())
        return &static_cast<VASBitmapFilterPrototype*>(script)->Desc();
    return &static_cast<VASBitmapFilterInstance*>(script)->Desc();
}

// --- Prototype -----------------------------------------------------------------------------

VASBitmapFilterPrototype::VASBitmapFilterPrototype(const VASLookupContext& lookup, VASScriptObject* parent,
                                                   const VASFilterClass& filterClass)
    : VASProtoObject(lookup.runtime->GetCollector(), parent), m_class(&filterClass)
{
    // A prototype carries a description of its own, so a filter constructor called on it has
    // something to fill.
    VASBitmapFilterInstance::InitDesc(&m_desc, filterClass);
}

VASBitmapFilterPrototype* VASBitmapFilterPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent,
                                                           const VASFilterClass& filterClass)
{
    return new (lookup.runtime->GetHeap()) VASBitmapFilterPrototype(lookup, parent, filterClass);
}

// Property writes on a prototype change only its own description; instances keep theirs, which
// InitDesc set up from the class and not from the prototype.
bool VASBitmapFilterPrototype::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                         uint8_t attributes)
{
    VASFilterProperty property;
    if (VAS_FindFilterProperty(m_class->writes, name, &property))
    {
        VAS_WriteFilterProperty(ctx, m_desc, property, value);
        return true;
    }
    return VASProtoObject::SetMember(ctx, name, value, attributes);
}
