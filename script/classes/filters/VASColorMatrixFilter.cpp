/*
 * Describes the colour matrix filter to the shared filter class code. Reads cover more names than
 * writes: only matrix is converted into the description, so assigning blurX leaves the
 * description's blur unchanged.
 */
#include "script/classes/filters/VASColorMatrixFilter.h"

#include "script/classes/filters/VASFilterClassTemplate.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
const VASFilterPropertyName kReads[] = {
    {"matrix", kVASFilterMatrix},
    {"blurX", kVASFilterBlurX},
    {"blurY", kVASFilterBlurY},
    {"strength", kVASFilterStrength},
    {"color", kVASFilterColor},
    {"inner", kVASFilterInner},
    {"knockout", kVASFilterKnockout},
    {"quality", kVASFilterQuality},
    {nullptr, kVASFilterAlpha},
};

const VASFilterPropertyName kWrites[] = {
    {"matrix", kVASFilterMatrix},
    {nullptr, kVASFilterAlpha},
};

const char* const kPlaceholders[] = {"matrix", nullptr};

// The one argument is the matrix, written as the property is.
const VASFilterProperty kArguments[] = {
    kVASFilterMatrix,
};

// The null stands for no defaults step, so a filter made without an argument keeps the class's
// initial description, identity matrix included.
constexpr VASFilterConstruction kTable = {
    &kVASColorMatrixFilterClass, nullptr, kArguments, sizeof kArguments / sizeof kArguments[0], kPlaceholders,
};
}  // namespace

const VASFilterClass kVASColorMatrixFilterClass = {
    kVASBuiltinColorMatrixFilter, "ColorMatrixFilter", kQvxFilterColorMatrix, 0, kReads, kWrites,
};

VASClosureRef VAS_ColorMatrixFilterClassFactory(VASRuntime* runtime)
{
    return VASFilterClassTemplate<kTable>::Factory(runtime);
}
