#include "script/classes/VASBooleanInstance.h"

#include "script/vm/VASBuiltinAtoms.h"
#include "script/vm/VASRunContext.h"

VASBooleanInstance::VASBooleanInstance(VASRunContext& ctx)
    : VASBooleanObject<VASScriptObject>(ctx.GetRuntime()->GetCollector(),
                                        ctx.GetRuntime()->GetPrototype(kVASBuiltinBoolean))
{
}

VASBooleanInstance* VASBooleanInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASBooleanInstance(ctx);
}
