/*
 * Builds a class object and its prototype from a VASClassDesc, and checks `this` for native
 * methods. Each object starts with one creation reference, which is released only after the object
 * has been registered or published.
 */
#include "script/classes/VASClassFrame.h"

#include "script/vm/values/VASBuiltinAtoms.h"

VASClosureRef VAS_BuildClass(VASRuntime* runtime, VASScriptable* holder, const VASClassDesc& desc)
{
    VASLookupContext lookup = VAS_FactoryLookup(runtime);
    if (!holder)
        holder = runtime->GetGlobal();

    VASCallable* constructor = desc.makeConstructor ? desc.makeConstructor(lookup) : nullptr;
    // Leaves before anything is registered or published, so a failed build changes neither the
    // runtime nor the holder.
    if (!constructor)
        return VASClosureRef();
    if (desc.staticMethods)
        VASScriptObject::InstallMethods(constructor, lookup, desc.staticMethods, desc.staticAttributes);
    VASClosureRef closure(constructor, nullptr);

    VASProtoObject* prototype =
        desc.makePrototype ? desc.makePrototype(lookup, runtime->GetPrototype(desc.parentId)) : nullptr;
    // Without a prototype the class is still published, but its instance methods are not installed
    // and nothing is filed under its id.
    if (prototype)
    {
        VASProtoObject::LinkConstructor(lookup, prototype, closure);
        if (desc.instanceMethods)
            VASScriptObject::InstallMethods(prototype, lookup, desc.instanceMethods, desc.instanceAttributes);
        runtime->RegisterPrototype(desc.builtinId, prototype);
        // Drops the creation reference, so it must stay after the linking and registering that
        // still use the prototype.
        prototype->ReleaseChecked();
    }

    if (holder)
    {
        VASVariant value;
        value.SetClosure(closure);
        holder->SetMemberRaw(lookup, runtime->GetBuiltin(VASBuiltin(desc.builtinId)), value, 0);
    }
    constructor->ReleaseChecked();
    return closure;
}

VASScriptObject* VAS_ThisOfType(const VASCallInfo& info, int objectType, const char* className)
{
    // CheckThisType comes first, so thisObject is dereferenced only once that check has passed.
    if (!info.CheckThisType(objectType) || !info.thisObject->ToScriptObject())
    {
        info.ThisTypeError(className);
        return nullptr;
    }
    return info.thisObject->ToScriptObject();
}
