/*
 * Provides the Number class object, its constants and the native behind both `new Number(x)` and
 * `Number(x)`. The native looks at `this` to choose between them: a Number instance has its value
 * set, and anything else gets a plain conversion. The class template calls InitConstructor to put
 * the constants on the class object.
 */
#include "script/classes/VASNumberConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASNumberInstance.h"
#include "script/classes/VASNumberPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASNumberText.h"

VASNumberConstructor::VASNumberConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_NumberConstructorNative)
{
}

VASNumberConstructor* VASNumberConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASNumberConstructor(lookup);
}

VASScriptObject* VASNumberConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASNumberInstance::Create(ctx);
}

namespace
{

struct NumberClass : VASClassTraits<VASNumberConstructor, VASNumberPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinNumber;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASNumberPrototypeMethods;

    static void InitConstructor(const VASLookupContext& lookup, VASNumberConstructor* constructor)
    {
        // The values come from the shared number helpers, so Number.NaN is the same VAS_NaN that
        // the Point class stores for results it cannot compute.
        const struct
        {
            const char* name;
            double value;
        } constants[] = {
            {"MAX_VALUE", VAS_MaxValue()},
            {"MIN_VALUE", VAS_MinValue()},
            {"NaN", VAS_NaN()},
            {"NEGATIVE_INFINITY", VAS_NegativeInfinity()},
            {"POSITIVE_INFINITY", VAS_PositiveInfinity()},
        };
        for (const auto& constant : constants)
            constructor->SetMemberRaw(lookup, lookup.Intern(constant.name), VASVariant(constant.value),
                                      kVASAttrStaticMethods);
    }
};
}  // namespace

void VAS_NumberConstructorNative(const VASCallInfo& info)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    // Number.prototype has the Number type as well; without the last test a call with it as `this`
    // would overwrite the 0 it holds.
    if (self && info.CheckThisType(kVASObjectNumber) && !self->IsPrototypeObject())
    {
        // Arg answers undefined when there is none, whose number depends on the version.
        const VASVariant& argument = info.Arg(0);
        // Only the stored value is converted: for the string "12" the object holds the number 12,
        // while the result is still the string.
        self->SetPrimitiveValue(info.ctx, argument);
        *info.result = argument;
        return;
    }
    // The count is tested because a missing argument reads as undefined, which converts to NaN
    // from SWF 7 on; Number() has to give 0 in each version.
    info.result->SetNumber(info.argCount > 0 ? info.Arg(0).ToNumber(info.ctx) : 0.0);
}

VASClosureRef VAS_NumberClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<NumberClass>::Factory(runtime);
}
