/*
 * Supplies the AsBroadcaster class object: the native behind calls and construction, the creation
 * of instances, and the static initialize that hands an existing object to VAS_InitBroadcaster.
 * The traits struct at the end names the class and prototype types and both method tables, and the
 * factory passes it to VASClassTemplate.
 */
#include "script/classes/VASAsBroadcasterConstructor.h"

#include "script/classes/VASAsBroadcasterInstance.h"
#include "script/classes/VASAsBroadcasterPrototype.h"
#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASListenerList.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// As a constructor the result is the new instance; called as a function, null.
void AsBroadcasterNative(const VASCallInfo& info)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    // The prototype reports the same object type as an instance, so the type check alone would
    // accept it as a finished instance; IsPrototypeObject rules it out.
    if (self && info.CheckThisType(kVASObjectAsBroadcaster) && !self->IsPrototypeObject())
        info.result->SetObject(self);
    else
        info.result->SetNull();
}

void Initialize(const VASCallInfo& info)
{
    // Without an argument, or with one that ToScriptable turns into null, nothing is initialized
    // and the result is not touched.
    if (info.argCount == 0)
        return;
    // Clips become broadcasters as well as plain objects.
    if (VASScriptable* object = info.Arg(0).ToScriptable(info.ctx))
        VAS_InitBroadcaster(info.ctx.GetLookup(), object);
}

// The null pair marks the end, since the table is passed on as a bare pointer without a count.
const VASMethodEntry kStaticMethods[] = {
    {"initialize", Initialize},
    {nullptr, nullptr},
};

struct AsBroadcasterClass : VASClassTraits<VASAsBroadcasterConstructor, VASAsBroadcasterPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinAsBroadcaster;
    static constexpr const VASMethodEntry* kClassMethods = kStaticMethods;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASBroadcasterMethods;
};
}  // namespace

VASAsBroadcasterConstructor::VASAsBroadcasterConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, AsBroadcasterNative)
{
}

VASAsBroadcasterConstructor* VASAsBroadcasterConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASAsBroadcasterConstructor(lookup);
}

VASScriptObject* VASAsBroadcasterConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASAsBroadcasterInstance::Create(ctx);
}

VASClosureRef VAS_AsBroadcasterClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<AsBroadcasterClass>::Factory(runtime);
}
