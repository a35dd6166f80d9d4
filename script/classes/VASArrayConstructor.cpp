/*
 * Builds script arrays from call arguments and sets up the Array class. Both builders write a zero
 * length first, then store the arguments from index 0, and hand the array to the call's result
 * before giving up their own reference. The constructor native reuses the instance that
 * CreateNewObject made for `new`, while VAS_BuildArrayFromArgs makes a new one on each call.
 */
#include "script/classes/VASArrayConstructor.h"

#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASArrayPrototype.h"
#include "script/classes/VASArraySort.h"
#include "script/classes/VASClassTemplate.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASArrayConstructor::VASArrayConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_ArrayConstructorNative)
{
}

VASArrayConstructor* VASArrayConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASArrayConstructor(lookup);
}

VASScriptObject* VASArrayConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASArrayInstance::Create(ctx);
}

namespace
{
// "length" = 0, DontEnum, through the length write (which marks it assigned).
void InitLength(VASRunContext& ctx, VASArrayInstance* array)
{
    VASVariant zero;
    zero.SetInt(0);
    // Writing length also resizes the elements, so an existing array passed as `this` is emptied
    // before new contents go in.
    array->SetMemberRaw(ctx.GetLookup(), ctx.GetRuntime()->GetBuiltin(kVASBuiltinLength), zero, kVASAttrDontEnum);
}

void StoreArguments(const VASCallInfo& info, VASArrayInstance* array)
{
    // Rising indices on an emptied array extend it by one each time, so its length follows the
    // argument count.
    for (uint32_t i = 0; i < info.argCount; ++i)
        array->SetElementGrow(i, info.Arg(i));
}

// The class template takes its names and setup hooks from here; the sort methods sit in a table
// apart from kPrototypeMethods, so InitPrototype adds them.
struct ArrayClass : VASClassTraits<VASArrayConstructor, VASArrayPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinArray;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASArrayPrototypeMethods;

    static void InitConstructor(const VASLookupContext& lookup, VASArrayConstructor* constructor)
    {
        VAS_InstallArraySortConstants(lookup, constructor);
    }

    static void InitPrototype(const VASLookupContext& lookup, VASArrayPrototype* prototype)
    {
        VASScriptObject::InstallMethods(prototype, lookup, kVASArraySortMethods, kVASAttrInstanceMethods);
    }
};
}  // namespace

void VAS_ArrayConstructorNative(const VASCallInfo& info)
{
    VASArrayInstance* array = nullptr;
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    // The prototype also reports the array type but is a different class, so the cast below would
    // be wrong for it.
    if (self && info.CheckThisType(kVASObjectArray) && !self->IsPrototypeObject())
    {
        array = static_cast<VASArrayInstance*>(self);
        // Matches the reference a newly created array comes with, so the single release at the end
        // suits both paths.
        array->AddRef();
    }
    else
    {
        array = VASArrayInstance::Create(info.ctx);
        if (!array)
            return;
    }
    InitLength(info.ctx, array);
    const VASVariant& first = info.Arg(0);
    if (info.argCount == 1 && first.IsNumber())
    {
        double number = first.ToNumber(info.ctx);
        // The range is checked before the cast: 3.7 gives length 3, while -1, NaN and 2147483648
        // give 0.
        array->Resize(number >= 0.0 && number < 2147483648.0 ? int64_t(number) : 0);
    }
    else
    {
        StoreArguments(info, array);
    }
    // The result must hold the array before the local reference goes, or the release could destroy
    // it.
    info.result->SetObject(array);
    array->ReleaseChecked();
}

VASClosureRef VAS_ArrayClassFactory(VASRuntime* runtime)
{
    VAS_SetMethodShortcut(VAS_ArrayMethodShortcut);
    return VASClassTemplate<ArrayClass>::Factory(runtime);
}

void VAS_BuildArrayFromArgs(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    if (!ctx.GetRuntime())
        return;
    VASArrayInstance* array = VASArrayInstance::Create(ctx);
    if (!array)
        return;
    InitLength(ctx, array);
    VASVariant constructor = ctx.GetGlobalFunction(ctx.GetRuntime()->GetBuiltin(kVASBuiltinArray));
    array->SetMemberRaw(ctx.GetLookup(), ctx.GetRuntime()->GetBuiltin(kVASBuiltinConstructor), constructor,
                        kVASAttrDontEnum | kVASAttrDontDelete);
    // A single number is stored as an element here: an argument of 5 gives length 1, where the
    // constructor native would give five holes.
    StoreArguments(info, array);
    info.result->SetObject(array);
    array->ReleaseChecked();
}
