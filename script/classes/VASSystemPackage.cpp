/*
 * Hands _global and the built-in Object prototype to the runtime's MakePackage; a null runtime is
 * answered before anything is looked up.
 */
#include "script/classes/VASSystemPackage.h"

#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASScriptObject.h"

VASScriptObject* VAS_SystemPackage(VASRuntime* runtime)
{
    VASScriptObject* global = runtime ? runtime->GetGlobal() : nullptr;
    if (!global)
        return nullptr;
    VASLookupContext lookup{runtime, 8};
    return runtime->MakePackage(global, lookup, runtime->GetPrototype(kVASBuiltinObject), "System");
}
