/*
 * Supplies the tables and defaults that turn the shared filter class code into the blur filter.
 * Property reads and writes go through separate tables, and construction runs ApplyDefaults before
 * it stores the arguments present.
 */
#include "script/classes/filters/VASBlurFilter.h"

#include "script/classes/filters/VASFilterClassTemplate.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
const VASFilterPropertyName kReads[] = {
    {"blurX", kVASFilterBlurX},
    {"blurY", kVASFilterBlurY},
    {"quality", kVASFilterQuality},
    {nullptr, kVASFilterAlpha},
};

// Only quality differs from the reads: assigning 65537 keeps the low 16 bits and stores 1, while
// the constructor argument keeps 65537.
const VASFilterPropertyName kWrites[] = {
    {"blurX", kVASFilterBlurX},
    {"blurY", kVASFilterBlurY},
    {"quality", kVASFilterQuality16},
    {nullptr, kVASFilterAlpha},
};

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
    // Sets the alpha byte to 255 and leaves the low 24 colour bits as they are.
    desc.color |= 0xFF000000u;
    desc.strength = 1.0f;
}

constexpr VASFilterConstruction kTable = {
    &kVASBlurFilterClass, ApplyDefaults, kArguments, sizeof kArguments / sizeof kArguments[0], kPlaceholders,
};
}  // namespace

const VASFilterClass kVASBlurFilterClass = {
    kVASBuiltinBlurFilter, "BlurFilter", kQvxFilterBlur, kQvxFilterRenderBlur, kReads, kWrites,
};

VASClosureRef VAS_BlurFilterClassFactory(VASRuntime* runtime)
{
    return VASFilterClassTemplate<kTable>::Factory(runtime);
}
