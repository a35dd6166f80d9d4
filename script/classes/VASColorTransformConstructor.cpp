#include "script/classes/VASColorTransformConstructor.h"

#include "script/classes/VASClassFrame.h"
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
VASCallable* MakeConstructor(const VASLookupContext& lookup)
{
    return VASColorTransformConstructor::Create(lookup);
}

VASProtoObject* MakePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
{
    VASColorTransformPrototype* prototype = VASColorTransformPrototype::Create(lookup, parent);
    if (!prototype)
        return nullptr;
    for (const char* name : {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset",
                             "greenOffset", "blueOffset", "alphaOffset", "rgb"})
        prototype->SetMemberRaw(lookup, lookup.Intern(name), VASVariant(int32_t(0)), kVASAttrDontDelete);
    return prototype;
}
}  // namespace

void VAS_ColorTransformConstructorNative(const VASCallInfo& info)
{
    if (!info.CheckThisType(kVASObjectColorTransform))
        return;
    VColorTransform* transform = VAS_GetColorTransformOf(info.thisObject);
    if (!transform)
        return;
    info.result->SetObject(info.thisObject->ToScriptObject());
    if (info.argCount >= 8)
        VAS_SetColorTransformArguments(info, transform);
}

VASClosureRef VAS_ColorTransformClassFactory(VASRuntime* runtime)
{
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinColorTransform;
    desc.makeConstructor = MakeConstructor;
    desc.makePrototype = MakePrototype;
    desc.instanceMethods = kVASColorTransformPrototypeMethods;
    desc.instanceAttributes = kVASAttrDontDelete | kVASAttrReadOnly;
    return VAS_BuildClass(runtime, VAS_GeomPackage(runtime), desc);
}
