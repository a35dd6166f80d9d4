/*
 * Describes the bevel filter as data for the shared filter code: one name table for both reads and
 * writes, the constructor's argument order, its defaults and its placeholder names. The factory
 * passes them on through VASFilterClassTemplate.
 */
#include "script/classes/filters/VASBevelFilter.h"

#include "script/classes/filters/VASFilterClassTemplate.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// The highlight names land in desc.color and the shadow names in desc.highlightColor. The null
// name ends the search.
const VASFilterPropertyName kProperties[] = {
    {"angle", kVASFilterAngle},
    {"blurX", kVASFilterBlurX},
    {"blurY", kVASFilterBlurY},
    {"distance", kVASFilterDistance},
    {"highlightAlpha", kVASFilterAlpha},
    {"highlightColor", kVASFilterColor},
    {"shadowAlpha", kVASFilterShadowAlpha},
    {"shadowColor", kVASFilterShadowColor},
    {"knockout", kVASFilterKnockout},
    {"quality", kVASFilterQuality},
    {"type", kVASFilterType},
    {"strength", kVASFilterStrength},
    {nullptr, kVASFilterAlpha},
};

// Indexed by argument position, so reordering entries changes what scripts must pass.
const VASFilterProperty kArguments[] = {
    kVASFilterDistance,
    kVASFilterAngle,
    kVASFilterColor,
    kVASFilterAlpha,
    kVASFilterShadowColor,
    kVASFilterShadowAlpha,
    kVASFilterBlurX,
    kVASFilterBlurY,
    kVASFilterStrength,
    kVASFilterQuality,
    kVASFilterType,
    kVASFilterKnockout,
};

const char* const kPlaceholders[] = {
    "shadowColor", "shadowAlpha", "highlightColor", "highlightAlpha", "blurX", "blurY", "strength",
    "knockout", "inner", "type", "quality", nullptr
};

void ApplyDefaults(QvxFilterDesc& desc)
{
    desc.passes = 1;
    // Distance is kept in twentieths and angle in tenths: 80 reads back as 4, 450 as 45.
    desc.distance = 80;
    desc.ShadowOffset();
    desc.angle = 450;
    desc.ShadowOffset();
    desc.color = 0xFF000000u;
    desc.highlightColor = 0xFFFFFFFFu;
    desc.blurX = 4.0f;
    desc.blurY = 4.0f;
    // An existing object may be constructed again, so knockout is cleared in both flag words; the
    // inner bit keeps its value.
    desc.kindFlags &= uint8_t(~(kQvxFilterKnockout | kQvxFilterHideObject));
    desc.renderFlags &= ~(kQvxFilterRenderKnockout | kQvxFilterRenderHideObject);
    desc.strength = 1.0f;
}

constexpr VASFilterConstruction kTable = {
    &kVASBevelFilterClass, ApplyDefaults, kArguments, sizeof kArguments / sizeof kArguments[0], kPlaceholders,
};
}  // namespace

const VASFilterClass kVASBevelFilterClass = {
    kVASBuiltinBevelFilter, "BevelFilter", kQvxFilterBevel, kQvxFilterRenderColored | kQvxFilterRenderHighlight,
    kProperties,            kProperties,
};

VASClosureRef VAS_BevelFilterClassFactory(VASRuntime* runtime)
{
    return VASFilterClassTemplate<kTable>::Factory(runtime);
}
