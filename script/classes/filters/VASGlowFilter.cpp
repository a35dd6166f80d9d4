/*
 * Supplies the shared filter class code with the glow's tables and defaults. Neither the property
 * table nor the constructor arguments name distance or angle, so the zeros ApplyDefaults stores
 * there are not changed by either route.
 */
#include "script/classes/filters/VASGlowFilter.h"

#include "script/classes/filters/VASFilterClassTemplate.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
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

// The pass count is not set here, so it stays at the 1 of the class's initial description.
void ApplyDefaults(QvxFilterDesc& desc)
{
    desc.distance = 0;
    desc.ShadowOffset();
    desc.angle = 0;
    // Repeated after the angle so that the offsets match the final pair of distance and angle.
    desc.ShadowOffset();
    desc.color = 0xFFFF0000u;
    // The hideObject bits are cleared along with knockout, although no glow property or argument
    // names them.
    desc.kindFlags &= uint8_t(~(kQvxFilterKnockout | kQvxFilterHideObject));
    desc.renderFlags &= ~(kQvxFilterRenderKnockout | kQvxFilterRenderHideObject);
    desc.blurX = 6.0f;
    desc.blurY = 6.0f;
    desc.strength = 2.0f;
}

constexpr VASFilterConstruction kTable = {
    &kVASGlowFilterClass, ApplyDefaults, kArguments, sizeof kArguments / sizeof kArguments[0], kPlaceholders,
};
}  // namespace

const VASFilterClass kVASGlowFilterClass = {
    kVASBuiltinGlowFilter, "GlowFilter", kQvxFilterGlow, kQvxFilterRenderColored, kProperties, kProperties,
};

VASClosureRef VAS_GlowFilterClassFactory(VASRuntime* runtime)
{
    return VASFilterClassTemplate<kTable>::Factory(runtime);
}
