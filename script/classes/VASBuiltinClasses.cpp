#include "script/classes/VASBuiltinClasses.h"

#include "script/classes/VASArrayConstructor.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASAsBroadcasterConstructor.h"
#include "script/classes/VASBooleanConstructor.h"
#include "script/classes/VASMathConstructor.h"
#include "script/classes/VASMathRandom.h"
#include "script/classes/VASNumberConstructor.h"
#include "script/classes/VASStringConstructor.h"
#include "script/vm/VASBuiltinAtoms.h"
#include "script/vm/VASClassServices.h"

namespace
{
VASScriptObject* NewArray(VASRunContext& ctx)
{
    return VASArrayInstance::Create(ctx);
}

void ArrayResize(VASScriptObject* array, int32_t length)
{
    if (VASArrayElements* elements = VAS_GetArrayElements(array))
        elements->Resize(length);
}

void ArraySetElement(VASScriptObject* array, uint32_t index, const VASVariant& value)
{
    if (VASArrayElements* elements = VAS_GetArrayElements(array))
        elements->SetElement(index, value);
}

void ArraySetElementGrow(VASScriptObject* array, uint32_t index, const VASVariant& value)
{
    if (VASArrayElements* elements = VAS_GetArrayElements(array))
        elements->SetElementGrow(index, value);
}
}  // namespace

void VAS_RegisterBuiltinClassServices()
{
    VASClassServices services = VAS_GetClassServices();
    services.newArrayFromArgs = VAS_BuildArrayFromArgs;
    services.newArray = NewArray;
    services.arrayResize = ArrayResize;
    services.arraySetElement = ArraySetElement;
    services.arraySetElementGrow = ArraySetElementGrow;
    services.generateRandom = VAS_DrawRandom;
    services.stringSplit = VAS_StringSplitService;
    services.stringSubstring = VAS_StringSubstringService;
    VAS_SetClassServices(services);
}

VASClassFactory VAS_GetBuiltinClassFactory(uint32_t builtinId)
{
    switch (builtinId)
    {
    case kVASBuiltinArray:
        return VAS_ArrayClassFactory;
    case kVASBuiltinAsBroadcaster:
        return VAS_AsBroadcasterClassFactory;
    case kVASBuiltinNumber:
        return VAS_NumberClassFactory;
    case kVASBuiltinBoolean:
        return VAS_BooleanClassFactory;
    case kVASBuiltinMath:
        return VAS_MathClassFactory;
    case kVASBuiltinString:
        return VAS_StringClassFactory;
    default:
        return nullptr;
    }
}
