/*
 * Makes Boolean wrapper objects, each linked to the prototype that is registered under
 * kVASBuiltinBoolean at the moment of construction.
 */
#include "script/classes/VASBooleanInstance.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASBooleanInstance::VASBooleanInstance(VASRunContext& ctx)
    : VASBooleanObject<VASScriptObject>(ctx.GetRuntime()->GetCollector(),
                                        ctx.GetRuntime()->GetPrototype(kVASBuiltinBoolean))
{
}

VASBooleanInstance* VASBooleanInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASBooleanInstance(ctx);
}
