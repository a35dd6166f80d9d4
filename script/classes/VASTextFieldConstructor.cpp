/*
 * Builds the TextField class from a traits struct that ties constructor, prototype, built-in id
 * and static methods together for the class template. The factory runs the template first and then
 * declares StyleSheet on the constructor found in the resulting closure, so that step depends on
 * the first having succeeded.
 */
#include "script/classes/VASTextFieldConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASStyleSheetConstructor.h"
#include "script/classes/VASTextFieldPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "text/field/VASTextFieldInstance.h"

VASTextFieldConstructor::VASTextFieldConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_ReturnUndefined)
{
}

VASTextFieldConstructor* VASTextFieldConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASTextFieldConstructor(lookup);
}

VASScriptObject* VASTextFieldConstructor::CreateNewObject(VASRunContext& ctx)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime)
        return nullptr;
    return VASTextFieldInstance::Create(nullptr, runtime, runtime->GetPrototype(kVASBuiltinTextField));
}

namespace
{
// The null pair ends the table: the traits pass it on as a bare pointer, which carries no length.
const VASMethodEntry kStaticMethods[] = {
    {"getFontList", VAS_TextFieldGetFontList},
    {nullptr, nullptr},
};

struct TextFieldClass : VASClassTraits<VASTextFieldConstructor, VASTextFieldPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinTextField;
    static constexpr const VASMethodEntry* kClassMethods = kStaticMethods;
};
} // namespace

VASClosureRef VAS_TextFieldClassFactory(VASRuntime* runtime)
{
    if (!runtime)
        return VASClosureRef();
    VASClosureRef closure = VASClassTemplate<TextFieldClass>::Factory(runtime);
    // Without a function in the closure StyleSheet is not declared, and the closure goes back as
    // it came.
    if (VASCallable* constructor = static_cast<VASCallable*>(closure.GetFunction()))
        VAS_DeclareStyleSheetClass(VAS_FactoryLookup(runtime), constructor);
    return closure;
}
