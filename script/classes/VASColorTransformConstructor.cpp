/*
 * Sets up flash.geom.ColorTransform: the traits struct names the holder, the method attributes and
 * the prototype's placeholder members for VASClassTemplate. CreateNewObject supplies the instance,
 * and the constructor native then overwrites its transform when enough arguments came.
 */
#include "script/classes/VASColorTransformConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASColorTransformInstance.h"
#include "script/classes/VASColorTransformPrototype.h"
#include "script/classes/VASPointInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASColorTransformConstructor::VASColorTransformConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_ColorTransformConstructorNative)
{
}

VASColorTransformConstructor* VASColorTransformConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASColorTransformConstructor(lookup);
}

VASScriptObject* VASColorTransformConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASColorTransformInstance::Create(ctx);
}

namespace
{
struct ColorTransformClass : VASClassTraits<VASColorTransformConstructor, VASColorTransformPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinColorTransform;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASColorTransformPrototypeMethods;
    // Hides the default of VASClassTraits, so these attributes apply to concat and toString.
    static constexpr uint8_t kPrototypeMethodAttributes = kVASAttrDontDelete | kVASAttrReadOnly;
    static VASScriptable* Holder(VASRuntime* runtime) { return VAS_GeomPackage(runtime); }

    // Stores plain zero members under the nine computed names. An instance answers those names
    // from its own transform before it looks further, so reading redMultiplier on a new instance
    // gives 1, not this 0.
    static void InitPrototype(const VASLookupContext& lookup, VASColorTransformPrototype* prototype)
    {
        for (const char* name : {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                 "redOffset", "greenOffset", "blueOffset", "alphaOffset", "rgb"})
            prototype->SetMemberRaw(lookup, lookup.Intern(name), VASVariant(int32_t(0)), kVASAttrDontDelete);
    }
};
}  // namespace

void VAS_ColorTransformConstructorNative(const VASCallInfo& info)
{
    // A `this` of another kind ends the call here with the result untouched.
    if (!info.CheckThisType(kVASObjectColorTransform))
        return;
    VColorTransform* transform = VAS_GetColorTransformOf(info.thisObject);
    if (!transform)
        return;
    // Set before the argument count is looked at, so a call with too few arguments still answers
    // the object.
    info.result->SetObject(info.thisObject->ToScriptObject());
    // All or nothing: seven arguments change no field, and arguments past the eighth are ignored.
    if (info.argCount >= 8)
        VAS_SetColorTransformArguments(info, transform);
}

VASClosureRef VAS_ColorTransformClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<ColorTransformClass>::Factory(runtime);
}
