/*
 * Creates Number objects in the runtime's heap, linked to the registered Number prototype; the
 * value handling is inherited from the wrapper template.
 */
#include "script/classes/VASNumberInstance.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASNumberInstance::VASNumberInstance(VASRunContext& ctx)
    : VASNumberObject<VASScriptObject>(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinNumber))
{
}

VASNumberInstance* VASNumberInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASNumberInstance(ctx);
}
