/*
 * Ties the script class Color to its native code. The traits struct feeds VASClassTemplate, which
 * builds the class object and the prototype with its methods. For `new Color`, CreateNewObject
 * supplies an unbound instance and the constructor native then binds it through SetTarget. A plain
 * call reaches the same native, which then makes its own instance.
 */
#include "script/classes/VASColorConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASColorInstance.h"
#include "script/classes/VASColorPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASColorConstructor::VASColorConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_ColorConstructorNative)
{
}

VASColorConstructor* VASColorConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASColorConstructor(lookup);
}

VASScriptObject* VASColorConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASColorInstance::Create(ctx, nullptr);
}

namespace
{
struct ColorClass : VASClassTraits<VASColorConstructor, VASColorPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinColor;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASColorPrototypeMethods;
};
} // namespace

void VAS_ColorConstructorNative(const VASCallInfo& info)
{
    VASScriptTarget* target = nullptr;
    if (info.argCount >= 1)
    {
        const VASVariant& argument = info.Arg(0);
        if (argument.GetType() == kVASTypeCharacter || argument.IsString())
            target = info.ctx.FindTargetByValue(argument);
        else
            info.ctx.LogScriptError("Error: Invalid movie clip path; neither string nor object\n");
    }
    // The prototype answers the Color type as well but is a VASColorPrototype, so it must be
    // excluded before the cast to VASColorInstance.
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    if (self && info.CheckThisType(kVASObjectColor) && !self->IsPrototypeObject())
    {
        static_cast<VASColorInstance*>(self)->SetTarget(target);
        info.result->SetObject(self);
        return;
    }
    VASColorInstance* color = VASColorInstance::Create(info.ctx, target);
    // Without memory the result stays as the caller set it.
    if (!color)
        return;
    info.result->SetObject(color);
    // Create's reference is given up only after the result has received the object.
    color->ReleaseChecked();
}

VASClosureRef VAS_ColorClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<ColorClass>::Factory(runtime);
}
