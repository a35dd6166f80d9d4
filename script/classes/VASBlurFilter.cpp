/*
 * Defines the blur filter class mostly as tables that the shared filter code reads. The
 * kVASBlurFilterClass descriptor joins the read and write tables to the filter kind, and the
 * constructor native, the factory and clone each hand it on to that shared code. Construction
 * arguments are matched by position to blurX, blurY and quality.
 */
#include "script/classes/VASBlurFilter.h"

#include "script/classes/VASBitmapFilterConstructor.h"
#include "script/vm/VASBuiltinAtoms.h"

namespace
{
const VASFilterPropertyName kReads[] = {
    {"blurX", kVASFilterBlurX},
    {"blurY", kVASFilterBlurY},
    {"quality", kVASFilterQuality},
    {nullptr, kVASFilterAlpha},
};

// Differs from kReads only in quality, which is written through kVASFilterQuality16 but read
// through kVASFilterQuality. A null name ends both tables.
const VASFilterPropertyName kWrites[] = {
    {"blurX", kVASFilterBlurX},
    {"blurY", kVASFilterBlurY},
    {"quality", kVASFilterQuality16},
    {nullptr, kVASFilterAlpha},
};

// Has no end marker, unlike the other tables, so its length travels separately as argumentCount.
const VASFilterProperty kArguments[] = {
    kVASFilterBlurX,
    kVASFilterBlurY,
    kVASFilterQuality,
};

const char* const kPlaceholders[] = {
    "blurX", "blurY", "quality", nullptr
};

void ApplyDefaults(QvxFilterDesc& desc)
{
    desc.blurX = 4.0f;
    desc.blurY = 4.0f;
    // The OR forces the top byte to FF and keeps the low 24 bits: 0x00123456 becomes 0xFF123456.
    desc.color |= 0xFF000000u;
    desc.strength = 1.0f;
}

void Clone(const VASCallInfo& info)
{
    VAS_CloneFilter(info, kVASBlurFilterClass);
}

const VASMethodEntry kMethods[] = {
    {"clone", Clone},
    {nullptr, nullptr},
};
}  // namespace

const VASFilterClass kVASBlurFilterClass = {
    kVASBuiltinBlurFilter, "BlurFilter", kQvxFilterBlur, kQvxFilterRenderBlur, kReads, kWrites,
};

void VAS_BlurFilterConstructorNative(const VASCallInfo& info)
{
    VASFilterConstruction construction;
    construction.filterClass = &kVASBlurFilterClass;
    construction.applyDefaults = ApplyDefaults;
    construction.arguments = kArguments;
    construction.argumentCount = sizeof kArguments / sizeof kArguments[0];
    construction.placeholders = kPlaceholders;
    VAS_ConstructFilter(info, construction);
}

VASClosureRef VAS_BlurFilterClassFactory(VASRuntime* runtime)
{
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinBlurFilter;
    desc.makeConstructor = [](const VASLookupContext& lookup) -> VASCallable* {
        return VASFilterConstructor::Create(lookup, VAS_BlurFilterConstructorNative, kVASBlurFilterClass);
    };
    desc.makePrototype = [](const VASLookupContext& lookup, VASScriptObject* parent) -> VASProtoObject* {
        return VASBitmapFilterPrototype::Create(lookup, parent, kVASBlurFilterClass);
    };
    desc.instanceMethods = kMethods;
    // Replaces the default kVASAttrInstanceMethods, so clone is described without the DontEnum
    // attribute.
    desc.instanceAttributes = 0;
    desc.parentId = kVASBuiltinBitmapFilter;
    return VAS_BuildFilterClass(runtime, desc);
}
