/*
 * Puts together the LoadVars class that VASClassTemplate builds from the LoadVarsClass traits: a
 * native-function class object, a prototype with its method table, and a default "onData" handler.
 * The new object comes from CreateNewObject, so the native only checks `this` and answers it; it
 * allocates nothing itself.
 */
#include "script/classes/VASLoadVarsConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASLoadVarsInstance.h"
#include "script/classes/VASLoadVarsPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
void LoadVarsNative(const VASCallInfo& info)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    // The prototype reports the same object type as an instance, so the type check alone would let
    // it through; IsPrototypeObject rules it out and the answer is null.
    if (self && info.CheckThisType(kVASObjectLoadVars) && !self->IsPrototypeObject())
        info.result->SetObject(self);
    else
        info.result->SetNull();
}

struct LoadVarsClass : VASClassTraits<VASLoadVarsConstructor, VASLoadVarsPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinLoadVars;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASLoadVarsPrototypeMethods;

    static void InitPrototype(const VASLookupContext& lookup, VASLoadVarsPrototype* prototype)
    {
        VASVariant onData;
        // The handler is installed only if its function could be made; otherwise the prototype
        // simply has no "onData". DontEnum keeps it out of enumeration.
        if (onData.InitNativeFunction(lookup, VAS_LoadVarsDefaultOnData))
            prototype->SetMemberRaw(lookup, lookup.Intern("onData"), onData, kVASAttrDontEnum);
    }
};
}  // namespace

VASLoadVarsConstructor::VASLoadVarsConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, LoadVarsNative)
{
}

VASLoadVarsConstructor* VASLoadVarsConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASLoadVarsConstructor(lookup);
}

VASScriptObject* VASLoadVarsConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASLoadVarsInstance::Create(ctx);
}

VASClosureRef VAS_LoadVarsClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<LoadVarsClass>::Factory(runtime);
}
