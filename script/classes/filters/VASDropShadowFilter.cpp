/*
 * Supplies the shared filter class code with the drop shadow's tables and defaults. One table
 * serves both reads and writes, so quality keeps 32 bits when assigned as well as when
 * constructed. A new filter gets ApplyDefaults first and then its arguments in kArguments order.
 */
#include "script/classes/filters/VASDropShadowFilter.h"

#include "script/classes/filters/VASFilterClassTemplate.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
const VASFilterPropertyName kProperties[] = {
    {"alpha", kVASFilterAlpha},         {"angle", kVASFilterAngle},       {"blurX", kVASFilterBlurX},
    {"blurY", kVASFilterBlurY},         {"color", kVASFilterColor},       {"distance", kVASFilterDistance},
    {"hideObject", kVASFilterHideObject}, {"inner", kVASFilterInner},     {"knockout", kVASFilterKnockout},
    {"quality", kVASFilterQuality},     {"strength", kVASFilterStrength}, {nullptr, kVASFilterAlpha},
};

const VASFilterProperty kArguments[] = {
    kVASFilterDistance, kVASFilterAngle, kVASFilterColor,   kVASFilterAlpha,    kVASFilterBlurX,     kVASFilterBlurY,
    kVASFilterStrength, kVASFilterQuality, kVASFilterInner, kVASFilterKnockout, kVASFilterHideObject,
};

const char* const kPlaceholders[] = {"distance", "angle",    "color",      "alpha", "blurX",   "blurY",
                                     "strength", "knockout", "hideObject", "inner", "quality", nullptr};

void ApplyDefaults(QvxFilterDesc& desc)
{
    desc.passes = 1;
    // In twips, 20 to the pixel, so 80 is 4 pixels.
    desc.distance = 80;
    desc.ShadowOffset();
    desc.angle = 450;
    // The offsets depend on distance and angle together, so they are computed again once the
    // angle, 450 tenths or 45 degrees, is in place.
    desc.ShadowOffset();
    desc.color = 0xFF000000u;
    // Knockout and hideObject each have one bit in the kind byte and another in the flag word;
    // both words are cleared so that they agree.
    desc.kindFlags &= uint8_t(~(kQvxFilterKnockout | kQvxFilterHideObject));
    desc.renderFlags &= ~(kQvxFilterRenderKnockout | kQvxFilterRenderHideObject);
    desc.blurX = 4.0f;
    desc.blurY = 4.0f;
    desc.strength = 1.0f;
}

constexpr VASFilterConstruction kTable = {
    &kVASDropShadowFilterClass, ApplyDefaults, kArguments, sizeof kArguments / sizeof kArguments[0], kPlaceholders,
};
}  // namespace

const VASFilterClass kVASDropShadowFilterClass = {
    kVASBuiltinDropShadowFilter, "DropShadowFilter", kQvxFilterDropShadow, kQvxFilterRenderColored,
    kProperties,                 kProperties,
};

VASClosureRef VAS_DropShadowFilterClassFactory(VASRuntime* runtime)
{
    return VASFilterClassTemplate<kTable>::Factory(runtime);
}
