/*
 * Turns native function pointers into script function objects and runs closures from C++.
 * InstallMethods wraps each table row in a VASNativeFunction and stores it as a member; a later
 * call reaches Invoke, which passes the call record straight to the pointer.
 */
#include "script/vm/VASCallable.h"

#include <cstring>

#include "script/vm/VASBuiltinAtoms.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"

VASNativeFunction::VASNativeFunction(const VASLookupContext& lookup, VASNativeMethod method)
    : VASNativeFunction(lookup, method, lookup.runtime->GetPrototype(kVASBuiltinFunction))
{
}

VASNativeFunction::VASNativeFunction(const VASLookupContext& lookup, VASNativeMethod method,
                                     VASScriptObject* prototype)
    : VASCallable(lookup.runtime->GetCollector(), prototype), m_method(method)
{
}

VASNativeFunction* VASNativeFunction::Create(const VASLookupContext& lookup, VASNativeMethod method)
{
    return new (lookup.runtime->GetHeap()) VASNativeFunction(lookup, method);
}

void VASNativeFunction::Invoke(const VASCallInfo& info, VASCollectable* frame, const VASAtom* methodName)
{
    (void)frame, (void)methodName;
    // With no method the call does nothing and info.result keeps what the caller put there.
    if (m_method)
        m_method(info);
}

bool VAS_InvokeClosure(VASRunContext& ctx, const VASClosureRef& closure, VASScriptable* thisObject,
                       uint32_t argCount, VASVariant* result)
{
    // False means nothing ran and the result was not written.
    VASCollectable* function = closure.GetFunction();
    if (!function)
        return false;
    // Held for the call: the function may drop the last other reference to itself.
    VASClosureRef held(closure);
    // Arguments must already be pushed, argument 0 last. With top index 7 and argCount 2, Arg(0)
    // reads slot 7 and Arg(1) slot 6. They are not popped here.
    VASCallInfo info(result, thisObject, ctx, argCount, ctx.GetStack().GetTopIndex());
    static_cast<VASCallable*>(function)->Invoke(info, held.GetFrame(), nullptr);
    return true;
}

void VASScriptable::InstallMethods(const VASLookupContext& lookup, const VASMethodEntry* table, uint8_t attributes)
{
    for (const VASMethodEntry* row = table; row->name; ++row)
    {
        VASNativeFunction* function = VASNativeFunction::Create(lookup, row->method);
        // A failed allocation loses only this row; the rest are still installed.
        if (!function)
            continue;
        VASVariant value;
        value.SetObject(function);
        // Drops the creation reference once the value holds its own, so the member ends up as the
        // owner.
        function->ReleaseChecked();
        VASAtom name(lookup.runtime->GetAtomTable()->InternStatic(row->name, std::strlen(row->name), 0));
        SetMemberRaw(lookup, name, value, attributes);
    }
}

void VASScriptObject::InstallMethods(VASScriptObject* object, const VASLookupContext& lookup,
                                     const VASMethodEntry* table, uint8_t attributes)
{
    object->VASScriptable::InstallMethods(lookup, table, attributes);
}
