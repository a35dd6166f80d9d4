#include "script/vm/VASClassServices.h"

namespace
{
VASClassServices g_services;
}

const VASClassServices& VAS_GetClassServices()
{
    return g_services;
}

void VAS_SetClassServices(const VASClassServices& services)
{
    g_services = services;
}

void VAS_NewArrayFromArgs(const VASCallInfo& info)
{
    if (g_services.newArrayFromArgs)
        g_services.newArrayFromArgs(info);
}

void VAS_StringSplit(const VASCallInfo& info, VASVariant* result, const VASAtom& text, const VASAtom& delimiter,
                     int32_t limit)
{
    if (g_services.stringSplit)
        g_services.stringSplit(info, result, text, delimiter, limit);
}

VASScriptObject* VAS_MakeKeyObject(VASRuntime* runtime)
{
    return g_services.makeKeyObject ? g_services.makeKeyObject(runtime) : nullptr;
}
