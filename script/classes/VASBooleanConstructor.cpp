/*
 * Makes the Boolean class object and runs its native, which serves both construction and plain
 * calls. For construction, CreateNewObject supplies an instance holding false, and the native then
 * stores the converted argument in it.
 */
#include "script/classes/VASBooleanConstructor.h"

#include "script/classes/VASBooleanInstance.h"
#include "script/classes/VASBooleanPrototype.h"
#include "script/classes/VASClassTemplate.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASBooleanConstructor::VASBooleanConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_BooleanConstructorNative)
{
}

VASBooleanConstructor* VASBooleanConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASBooleanConstructor(lookup);
}

VASScriptObject* VASBooleanConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASBooleanInstance::Create(ctx);
}

namespace
{
struct BooleanClass : VASClassTraits<VASBooleanConstructor, VASBooleanPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinBoolean;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASBooleanPrototypeMethods;
};
}  // namespace

void VAS_BooleanConstructorNative(const VASCallInfo& info)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    // Boolean.prototype reports the Boolean type too, so the type check alone would let a call
    // with it as `this` overwrite its value; such a call falls through to the plain conversion
    // below.
    if (self && info.CheckThisType(kVASObjectBoolean) && !self->IsPrototypeObject())
    {
        // Arg answers undefined when there is none: false.
        const VASVariant& argument = info.Arg(0);
        // The object stores the converted boolean while the result keeps the raw argument: new
        // Boolean(1) stores true, and the native answers 1.
        self->SetPrimitiveValue(info.ctx, argument);
        *info.result = argument;
        return;
    }
    info.result->SetBool(info.argCount > 0 && info.Arg(0).ToBoolean(info.ctx));
}

VASClosureRef VAS_BooleanClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<BooleanClass>::Factory(runtime);
}
