#include "script/classes/VASTextFieldConstructor.h"

#include "script/classes/VASClassFrame.h"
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
VASCallable* MakeConstructor(const VASLookupContext& lookup)
{
    return VASTextFieldConstructor::Create(lookup);
}

VASProtoObject* MakePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return VASTextFieldPrototype::Create(lookup, parent);
}

const VASMethodEntry kStaticMethods[] = {
    {"getFontList", VAS_TextFieldGetFontList},
    {nullptr, nullptr},
};
} // namespace

VASClosureRef VAS_TextFieldClassFactory(VASRuntime* runtime)
{
    if (!runtime)
        return VASClosureRef();
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinTextField;
    desc.makeConstructor = MakeConstructor;
    desc.staticMethods = kStaticMethods;
    desc.makePrototype = MakePrototype;
    VASClosureRef closure = VAS_BuildClass(runtime, nullptr, desc);
    if (VASCallable* constructor = static_cast<VASCallable*>(closure.GetFunction()))
        VAS_DeclareStyleSheetClass(VAS_FactoryLookup(runtime), constructor);
    return closure;
}
