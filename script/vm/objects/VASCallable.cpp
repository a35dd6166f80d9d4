/*
 * Runs script functions and builds the native ones that back built-in methods. A caller pushes the
 * arguments and hands a closure to the invoke helper, which builds the call record and enters the
 * callable's virtual Invoke; a native function then passes that record to its C++ method. The
 * install routines fill an object from a method table, wrapping each row in a function object.
 * Arguments stay on the run context's stack throughout, so popping them remains the caller's job.
 */
#include "script/vm/objects/VASCallable.h"

#include <cstring>

#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASSuperProxy.h"
#include "script/vm/values/VASBuiltinAtoms.h"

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
    // A function without a method returns here and leaves info.result untouched.
    if (!m_method)
        return;
    if (!info.thisObject || !info.thisObject->IsSuper())
    {
        m_method(info);
        return;
    }
    // Called through super: the method sees the real this, and the proxy goes back to
    // its own level afterwards. The proxy is held: the method may drop its last holder.
    VASSuperProxy* proxy = static_cast<VASSuperProxy*>(info.thisObject->ToScriptObject());
    proxy->AddRef();
    VASScriptable* realThis = proxy->GetRealThis();
    // The second record shares the result slot and arguments with the first and differs only in
    // this, so the method's answer still reaches the original caller.
    VASCallInfo call(info.result, realThis, info.ctx, info.argCount, info.firstArg);
    if (realThis)
        realThis->AsClosure(&call.thisClosure);
    m_method(call);
    proxy->RestorePrototype();
    proxy->ReleaseChecked();
}

void VASCallable::InitFunctionLinks(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    // The link is set even when the prototype is null; only the constructor copy needs a real
    // object.
    SetProtoLink(lookup, prototype);
    if (!prototype)
        return;
    VASVariant constructor;
    if (prototype->GetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinConstructor), &constructor) &&
        constructor.GetType() == kVASTypeFunction)
        SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinConstructor), constructor,
                     kVASAttrDontEnum | kVASAttrDontDelete);
}

void VASCallable::SetPrototypeMember(const VASLookupContext& lookup, VASScriptObject* object)
{
    VASVariant value;
    value.SetObject(object);
    SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinPrototype), value, 0);
}

bool VAS_InvokeClosure(VASRunContext& ctx, const VASClosureRef& closure, VASScriptable* thisObject,
                       uint32_t argCount, VASVariant* result)
{
    VASCollectable* function = closure.GetFunction();
    if (!function)
        return false;
    // A refused call still returns true, with an undefined result, because false is kept for a
    // closure that has no function.
    if (ctx.RefusesScriptCall())
    {
        if (result)
            result->SetUndefined();
        return true;
    }
    VASCallable* callable = static_cast<VASCallable*>(function);
    // Argument 0 was pushed last, so the top index is its position: with two arguments, argument 1
    // lies just below it.
    VASCallInfo info(result, thisObject, ctx, argCount, ctx.GetStack().GetTopIndex());
    // A byte-code call holds its function on the callee stack and its defining frame as
    // its scope's parent before anything of it can run.
    if (callable->IsBytecode())
    {
        callable->Invoke(info, closure.GetFrame(), nullptr);
        return true;
    }
    // Held for the call: the function may drop the last other reference to itself.
    VASClosureRef held(closure);
    callable->Invoke(info, held.GetFrame(), nullptr);
    return true;
}

VASScriptObject* VASScriptable::InstallMethods(const VASLookupContext& lookup, const VASMethodEntry* table,
                                               uint8_t attributes)
{
    VASScriptObject* functionPrototype = lookup.runtime->GetPrototype(kVASBuiltinFunction);
    // The table has no length; a row with a null name ends it.
    for (const VASMethodEntry* row = table; row->name; ++row)
    {
        VASNativeFunction* function =
            new (lookup.runtime->GetHeap()) VASNativeFunction(lookup, row->method, functionPrototype);
        // A failed allocation loses only this method, and the remaining rows are still installed.
        if (!function)
            continue;
        VASVariant value;
        value.SetObject(function);
        // The function was born with a count of one. Dropping that here leaves the value, and then
        // the member, as its holders, so it dies with them.
        function->ReleaseChecked();
        VASAtom name(lookup.runtime->GetAtomTable()->InternStatic(row->name, std::strlen(row->name), 0));
        SetMemberRaw(lookup, name, value, attributes);
    }
    return functionPrototype;
}

VASScriptObject* VASScriptObject::InstallMethods(VASScriptObject* object, const VASLookupContext& lookup,
                                                 const VASMethodEntry* table, uint8_t attributes)
{
    return object->VASScriptable::InstallMethods(lookup, table, attributes);
}
