/*
 * Describes the glow filter to the shared bitmap-filter code through tables of properties,
 * constructor arguments and defaults. The class factory makes a constructor whose native fills a
 * VASFilterConstruction from these tables and leaves the work to VAS_ConstructFilter. The one
 * kVASGlowFilterClass descriptor goes to the constructor object, the prototype, construction and
 * cloning, so all four agree on the kind of filter.
 */
#include "script/classes/VASGlowFilter.h"

#include "script/classes/VASBitmapFilterConstructor.h"
#include "script/vm/VASBuiltinAtoms.h"

namespace
{
// The null name ends the table; the property beside it is only a filler.
const VASFilterPropertyName kProperties[] = {
    {"alpha", kVASFilterAlpha},
    {"blurX", kVASFilterBlurX},
    {"blurY", kVASFilterBlurY},
    {"color", kVASFilterColor},
    {"inner", kVASFilterInner},
    {"knockout", kVASFilterKnockout},
    {"quality", kVASFilterQuality},
    {"strength", kVASFilterStrength},
    {nullptr, kVASFilterAlpha},
};

// Maps argument position to property: the first script argument sets the color, the second the
// alpha. There is no end marker, so the count has to travel with the table.
const VASFilterProperty kArguments[] = {
    kVASFilterColor,
    kVASFilterAlpha,
    kVASFilterBlurX,
    kVASFilterBlurY,
    kVASFilterStrength,
    kVASFilterQuality,
    kVASFilterInner,
    kVASFilterKnockout,
};

const char* const kPlaceholders[] = {
    "color", "alpha", "blurX", "blurY", "strength", "knockout", "inner", "quality", nullptr
};

void ApplyDefaults(QvxFilterDesc& desc)
{
    desc.distance = 0;
    desc.ShadowOffset();
    desc.angle = 0;
    desc.ShadowOffset();
    // Opaque red, with the alpha in the top byte.
    desc.color = 0xFFFF0000u;
    // Knockout and hide-object have bits in both flag words, so both words are cleared together.
    // The cast narrows the int that ~ yields back to 8 bits.
    desc.kindFlags &= uint8_t(~(kQvxFilterKnockout | kQvxFilterHideObject));
    desc.renderFlags &= ~(kQvxFilterRenderKnockout | kQvxFilterRenderHideObject);
    desc.blurX = 6.0f;
    desc.blurY = 6.0f;
    desc.strength = 2.0f;
}

void Clone(const VASCallInfo& info)
{
    VAS_CloneFilter(info, kVASGlowFilterClass);
}

const VASMethodEntry kMethods[] = {
    {"clone", Clone},
    {nullptr, nullptr},
};
}  // namespace

const VASFilterClass kVASGlowFilterClass = {
    kVASBuiltinGlowFilter, "GlowFilter", kQvxFilterGlow, kQvxFilterRenderColored, kProperties, kProperties,
};

void VAS_GlowFilterConstructorNative(const VASCallInfo& info)
{
    VASFilterConstruction construction;
    construction.filterClass = &kVASGlowFilterClass;
    construction.applyDefaults = ApplyDefaults;
    construction.arguments = kArguments;
    construction.argumentCount = sizeof kArguments / sizeof kArguments[0];
    construction.placeholders = kPlaceholders;
    VAS_ConstructFilter(info, construction);
}

VASClosureRef VAS_GlowFilterClassFactory(VASRuntime* runtime)
{
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinGlowFilter;
    desc.makeConstructor = [](const VASLookupContext& lookup) -> VASCallable* {
        return VASFilterConstructor::Create(lookup, VAS_GlowFilterConstructorNative, kVASGlowFilterClass);
    };
    desc.makePrototype = [](const VASLookupContext& lookup, VASScriptObject* parent) -> VASProtoObject* {
        return VASBitmapFilterPrototype::Create(lookup, parent, kVASGlowFilterClass);
    };
    desc.instanceMethods = kMethods;
    desc.instanceAttributes = 0;
    desc.parentId = kVASBuiltinBitmapFilter;
    return VAS_BuildFilterClass(runtime, desc);
}
