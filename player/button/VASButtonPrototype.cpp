/*
 * Builds the script-visible Button class from a native constructor with an empty body and a
 * prototype with preset members. The factory makes the constructor first, then the prototype on
 * top of the runtime's Object prototype, links the two, registers the prototype and returns the
 * closure. If either creation fails, the result is an empty closure.
 */
#include "player/button/VASButtonPrototype.h"

#include "script/vm/VASCallInfo.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// Classes are built with names compared as from SWF 7 on.
constexpr uint8_t kClassBuildVersion = 7;

// "useHandCursor" is present for scripts that ask and hidden from enumerations.
constexpr uint8_t kHiddenFixed = kVASAttrDontEnum | kVASAttrDontDelete;
// The members a button answers from its properties: enumerations of a button list them.
const char* const kAnsweredByTheButton[] = {"blendMode", "enabled", "scale9Grid", "tabIndex", "trackAsMenu"};

void DoNothing(const VASCallInfo& info)
{
    (void)info;
}
} // namespace

VASButtonPrototype::VASButtonPrototype(const VASLookupContext& lookup, VASScriptObject* objectPrototype)
    : VASProtoObject(lookup.runtime->GetCollector(), objectPrototype)
{
}

VASButtonPrototype* VASButtonPrototype::Create(const VASLookupContext& lookup, VASScriptObject* objectPrototype)
{
    VASButtonPrototype* prototype = new (lookup.runtime->GetHeap()) VASButtonPrototype(lookup, objectPrototype);
    if (!prototype)
        return nullptr;
    VASVariant yes;
    yes.SetBool(true);
    prototype->SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinUseHandCursor), yes, kHiddenFixed);
    VASVariant unset;
    unset.SetUnset();
    // These lack the DontEnum flag that useHandCursor has, so enumeration lists them although the
    // stored value is only the unset mark.
    for (const char* name : kAnsweredByTheButton)
        prototype->SetMemberRaw(lookup, lookup.Intern(name), unset, kVASAttrDontDelete);
    return prototype;
}

VASClosureRef VAS_ButtonClassFactory(VASRuntime* runtime)
{
    if (!runtime)
        return VASClosureRef();
    const VASLookupContext lookup{runtime, kClassBuildVersion};
    VASNativeFunction* constructor = VASNativeFunction::Create(lookup, DoNothing);
    if (!constructor)
        return VASClosureRef();
    // The closure has to carry the constructor from here on, because the factory gives back its
    // own reference before returning.
    VASClosureRef closure(constructor, nullptr);
    VASButtonPrototype* prototype = VASButtonPrototype::Create(lookup, runtime->GetPrototype(kVASBuiltinObject));
    if (prototype)
    {
        VASProtoObject::LinkConstructor(lookup, prototype, closure);
        runtime->RegisterPrototype(kVASBuiltinButton, prototype);
        prototype->ReleaseChecked();
    }
    // Released before the prototype check, so the failure path does not leave a stray reference
    // either.
    constructor->ReleaseChecked();
    if (!prototype)
        return VASClosureRef();
    return closure;
}
