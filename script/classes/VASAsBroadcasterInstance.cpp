/*
 * Creates AsBroadcaster instances on the runtime's heap, linked to the prototype kept under the
 * class's built-in id; no listener list is added here.
 */
#include "script/classes/VASAsBroadcasterInstance.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASAsBroadcasterInstance::VASAsBroadcasterInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinAsBroadcaster))
{
}

VASAsBroadcasterInstance* VASAsBroadcasterInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASAsBroadcasterInstance(ctx);
}
