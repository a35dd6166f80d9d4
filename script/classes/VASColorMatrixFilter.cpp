/*
 * Describes the colour matrix filter to the shared bitmap filter code through tables: readable and
 * writable properties, placeholders and methods. The factory builds the class from them, and the
 * constructor native fills the filter description from its first argument. Reading, writing and
 * cloning go through the shared helpers, which find the filter kind in kVASColorMatrixFilterClass.
 */
#include "script/classes/VASColorMatrixFilter.h"

#include "script/classes/VASBitmapFilterConstructor.h"
#include "script/vm/VASBuiltinAtoms.h"
#include "script/vm/VASRunContext.h"

namespace
{
// Null-terminated. It names more properties than kWrites, so a name such as "blurX" is listed for
// reading but not for writing.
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

void Clone(const VASCallInfo& info)
{
    VAS_CloneFilter(info, kVASColorMatrixFilterClass);
}

const VASMethodEntry kMethods[] = {
    {"clone", Clone},
    {nullptr, nullptr},
};
}  // namespace

const VASFilterClass kVASColorMatrixFilterClass = {
    kVASBuiltinColorMatrixFilter, "ColorMatrixFilter", kQvxFilterColorMatrix, 0, kReads, kWrites,
};

void VAS_ColorMatrixFilterConstructorNative(const VASCallInfo& info)
{
    VASScriptObject* object = VAS_FilterConstructorObject(info, kVASColorMatrixFilterClass);
    QvxFilterDesc* desc = VASBitmapFilterInstance::GetDesc(object);
    if (!desc)
        return;
    // Called without arguments, the constructor leaves the matrix as the description already holds
    // it.
    if (info.argCount > 0)
        VAS_WriteFilterMatrix(info.ctx, *desc, info.Arg(0));
    // Reached with or without an argument, so both forms of the call get the same placeholders.
    VAS_SetFilterPlaceholders(object, info.ctx.GetLookup(), kPlaceholders);
}

VASClosureRef VAS_ColorMatrixFilterClassFactory(VASRuntime* runtime)
{
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinColorMatrixFilter;
    // Neither lambda captures anything, which lets both convert to plain function pointers; each
    // passes on the class description that the shared filter types need.
    desc.makeConstructor = [](const VASLookupContext& lookup) -> VASCallable* {
        return VASFilterConstructor::Create(lookup, VAS_ColorMatrixFilterConstructorNative,
                                            kVASColorMatrixFilterClass);
    };
    desc.makePrototype = [](const VASLookupContext& lookup, VASScriptObject* parent) -> VASProtoObject* {
        return VASBitmapFilterPrototype::Create(lookup, parent, kVASColorMatrixFilterClass);
    };
    desc.instanceMethods = kMethods;
    desc.instanceAttributes = 0;
    // Links this prototype to BitmapFilter's, so members missing here are looked up there.
    desc.parentId = kVASBuiltinBitmapFilter;
    return VAS_BuildFilterClass(runtime, desc);
}
