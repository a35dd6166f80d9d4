/*
 * Describes the DropShadowFilter class to the shared filter code through tables, defaults and one
 * class descriptor. The constructor native, clone and the class factory all pass on the same
 * kVASDropShadowFilterClass, which ties instances, prototype and constructor together; the
 * construction itself happens in VAS_ConstructFilter.
 */
#include "script/classes/VASDropShadowFilter.h"

#include "script/classes/VASBitmapFilterConstructor.h"
#include "script/vm/VASBuiltinAtoms.h"

namespace
{
// Ends at the null name; the property beside that null is only filler.
const VASFilterPropertyName kProperties[] = {
    {"alpha", kVASFilterAlpha},         {"angle", kVASFilterAngle},       {"blurX", kVASFilterBlurX},
    {"blurY", kVASFilterBlurY},         {"color", kVASFilterColor},       {"distance", kVASFilterDistance},
    {"hideObject", kVASFilterHideObject}, {"inner", kVASFilterInner},     {"knockout", kVASFilterKnockout},
    {"quality", kVASFilterQuality},     {"strength", kVASFilterStrength}, {nullptr, kVASFilterAlpha},
};

// The order is that of the constructor's arguments. There is no end marker, as the length is
// passed along separately.
const VASFilterProperty kArguments[] = {
    kVASFilterDistance, kVASFilterAngle, kVASFilterColor,   kVASFilterAlpha,    kVASFilterBlurX,     kVASFilterBlurY,
    kVASFilterStrength, kVASFilterQuality, kVASFilterInner, kVASFilterKnockout, kVASFilterHideObject,
};

// Null-terminated, and in a different order from kArguments after "strength", so one index does
// not mean the same property in both.
const char* const kPlaceholders[] = {"distance", "angle",    "color",      "alpha", "blurX",   "blurY",
                                     "strength", "knockout", "hideObject", "inner", "quality", nullptr};

void ApplyDefaults(QvxFilterDesc& desc)
{
    desc.passes = 1;
    desc.distance = 80;
    // The second call is the one that sees both the new distance and the new angle; this one still
    // works with the earlier angle.
    desc.ShadowOffset();
    desc.angle = 450;
    desc.ShadowOffset();
    desc.color = 0xFF000000u;
    // Knockout and hideObject are held in two flag words, which must be cleared together. The
    // other bits stay as they were.
    desc.kindFlags &= uint8_t(~(kQvxFilterKnockout | kQvxFilterHideObject));
    desc.renderFlags &= ~(kQvxFilterRenderKnockout | kQvxFilterRenderHideObject);
    desc.blurX = 4.0f;
    desc.blurY = 4.0f;
    desc.strength = 1.0f;
}

void Clone(const VASCallInfo& info)
{
    VAS_CloneFilter(info, kVASDropShadowFilterClass);
}

const VASMethodEntry kMethods[] = {
    {"clone", Clone},
    {nullptr, nullptr},
};
}  // namespace

const VASFilterClass kVASDropShadowFilterClass = {
    kVASBuiltinDropShadowFilter, "DropShadowFilter", kQvxFilterDropShadow, kQvxFilterRenderColored,
    kProperties,                 kProperties,
};

void VAS_DropShadowFilterConstructorNative(const VASCallInfo& info)
{
    // Lives on the stack for this one call, while the tables it points to are static.
    VASFilterConstruction construction;
    construction.filterClass = &kVASDropShadowFilterClass;
    construction.applyDefaults = ApplyDefaults;
    construction.arguments = kArguments;
    construction.argumentCount = sizeof kArguments / sizeof kArguments[0];
    construction.placeholders = kPlaceholders;
    VAS_ConstructFilter(info, construction);
}

VASClosureRef VAS_DropShadowFilterClassFactory(VASRuntime* runtime)
{
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinDropShadowFilter;
    desc.makeConstructor = [](const VASLookupContext& lookup) -> VASCallable* {
        return VASFilterConstructor::Create(lookup, VAS_DropShadowFilterConstructorNative, kVASDropShadowFilterClass);
    };
    desc.makePrototype = [](const VASLookupContext& lookup, VASScriptObject* parent) -> VASProtoObject* {
        return VASBitmapFilterPrototype::Create(lookup, parent, kVASDropShadowFilterClass);
    };
    desc.instanceMethods = kMethods;
    desc.instanceAttributes = 0;
    desc.parentId = kVASBuiltinBitmapFilter;
    return VAS_BuildFilterClass(runtime, desc);
}
