#include "script/classes/VASLoadVarsConstructor.h"

#include "script/classes/VASClassFrame.h"
#include "script/classes/VASLoadVarsInstance.h"
#include "script/classes/VASLoadVarsPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
void LoadVarsNative(const VASCallInfo& info)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    if (self && info.CheckThisType(kVASObjectLoadVars) && !self->IsPrototypeObject())
        info.result->SetObject(self);
    else
        info.result->SetNull();
}

VASCallable* MakeConstructor(const VASLookupContext& lookup)
{
    return VASLoadVarsConstructor::Create(lookup);
}

VASProtoObject* MakePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
{
    VASLoadVarsPrototype* prototype = VASLoadVarsPrototype::Create(lookup, parent);
    if (prototype)
    {
        VASVariant onData;
        if (onData.InitNativeFunction(lookup, VAS_LoadVarsDefaultOnData))
            prototype->SetMemberRaw(lookup, lookup.Intern("onData"), onData, kVASAttrDontEnum);
    }
    return prototype;
}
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
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinLoadVars;
    desc.makeConstructor = MakeConstructor;
    desc.makePrototype = MakePrototype;
    desc.instanceMethods = kVASLoadVarsPrototypeMethods;
    return VAS_BuildClass(runtime, nullptr, desc);
}
