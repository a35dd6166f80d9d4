/*
 * Builds the StyleSheet class object and handles both ways of calling it. TextField's factory
 * declares the class lazily on its own class object; resolving that declaration runs the class
 * factory, which picks a holder and lets the class template put constructor, prototype and methods
 * together on it. A `new` expression allocates the instance first and then runs the native, which
 * hands that same instance back.
 */
#include "script/classes/VASStyleSheetConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASStyleSheetInstance.h"
#include "script/classes/VASStyleSheetPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASStyleSheetConstructor::VASStyleSheetConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_StyleSheetConstructorNative)
{
}

VASStyleSheetConstructor* VASStyleSheetConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASStyleSheetConstructor(lookup);
}

VASScriptObject* VASStyleSheetConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASStyleSheetInstance::Create(ctx);
}

namespace
{
// The same builtin id serves the lazy declaration and the prototype lookup in the instance's
// constructor, so all three must agree.
struct StyleSheetClass : VASClassTraits<VASStyleSheetConstructor, VASStyleSheetPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinStyleSheet;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASStyleSheetPrototypeMethods;
};
}  // namespace

void VAS_StyleSheetConstructorNative(const VASCallInfo& info)
{
    // An instance made by CreateNewObject arrives as `this` and is answered as it is. The
    // prototype reports the same object type, so it is excluded here and leads to a fresh
    // instance, as a plain call does.
    if (info.CheckThisType(kVASObjectStyleSheet) && !info.thisObject->IsPrototypeObject() &&
        info.thisObject->ToScriptObject())
    {
        info.result->SetObject(info.thisObject->ToScriptObject());
        return;
    }
    VASStyleSheetInstance* instance = VASStyleSheetInstance::Create(info.ctx);
    if (!instance)
        return;
    // The result keeps a reference of its own, so the one from Create is given up.
    info.result->SetObject(instance);
    instance->ReleaseChecked();
}

VASClosureRef VAS_StyleSheetClassFactory(VASRuntime* runtime)
{
    const VASLookupContext lookup = VAS_FactoryLookup(runtime);
    // The holder is TextField's class object once that is built (its factory declared
    // StyleSheet on it). Without it the class object goes on a holder of its own rather
    // than on _global: the placeholder where StyleSheet was declared still resolves to it.
    VASScriptable* holder = nullptr;
    VASScriptObject* ownHolder = nullptr;
    VASVariant textField;
    if (runtime->GetGlobal() &&
        runtime->GetGlobal()->GetMemberRaw(lookup, runtime->GetBuiltin(kVASBuiltinTextField), &textField) &&
        textField.GetType() == kVASTypeFunction)
        holder = textField.GetObject();
    if (!holder)
    {
        ownHolder = VASScriptObject::Create(lookup, nullptr);
        if (!ownHolder)
            return VASClosureRef();
        holder = ownHolder;
    }
    VASClosureRef closure = VASClassTemplate<StyleSheetClass>::Build(runtime, holder);
    // The temporary holder is needed just for the build; the closure carries the class object out.
    if (ownHolder)
        ownHolder->ReleaseChecked();
    return closure;
}

bool VAS_DeclareStyleSheetClass(const VASLookupContext& lookup, VASScriptable* textFieldClass)
{
    if (!lookup.runtime || !textFieldClass)
        return false;
    return lookup.runtime->DeclareLazyClass(lookup, textFieldClass, kVASBuiltinStyleSheet,
                                            VAS_StyleSheetClassFactory);
}
