/*
 * Makes the Transform class scriptable: the factory builds the class object and its prototype, and
 * the native function binds an instance to a character. With new, CreateNewObject first gives an
 * unbound instance, which the native then receives as its this object and binds. In a plain call
 * there is no such instance, so the native creates and returns one itself.
 */
#include "script/classes/VASTransformConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASPointInstance.h"
#include "script/classes/VASTransformInstance.h"
#include "script/classes/VASTransformPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASTransformConstructor::VASTransformConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_TransformConstructorNative)
{
}

VASTransformConstructor* VASTransformConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASTransformConstructor(lookup);
}

VASScriptObject* VASTransformConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASTransformInstance::Create(ctx, nullptr);
}

namespace
{
struct TransformClass : VASClassTraits<VASTransformConstructor, VASTransformPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinTransform;
    static VASScriptable* Holder(VASRuntime* runtime) { return VAS_GeomPackage(runtime); }

    static void InitPrototype(const VASLookupContext& lookup, VASTransformPrototype* prototype)
    {
        const struct
        {
            const char* name;
            uint8_t attributes;
        } members[] = {
            {"matrix", kVASAttrDontDelete},
            {"colorTransform", kVASAttrDontDelete},
            {"pixelBounds", kVASAttrDontDelete},
            {"concatenatedMatrix", kVASAttrDontDelete | kVASAttrReadOnly},
            {"concatenatedColorTransform", kVASAttrDontDelete | kVASAttrReadOnly},
        };
        // Stored raw because the prototype's own SetMember takes matrix, colorTransform and
        // pixelBounds without storing anything.
        for (const auto& member : members)
            prototype->SetMemberRaw(lookup, lookup.Intern(member.name), VASVariant(), member.attributes);
    }
};
}  // namespace

void VAS_TransformConstructorNative(const VASCallInfo& info)
{
    if (info.argCount < 1)
        return;
    VASScriptTarget* character = info.ctx.FindTargetByValue(info.Arg(0));
    if (!character)
        return;
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    // The prototype reports the same object type as an instance but is not a VASTransformInstance,
    // so it must be excluded before the cast below.
    if (self && info.CheckThisType(kVASObjectTransform) && !self->IsPrototypeObject())
    {
        static_cast<VASTransformInstance*>(self)->SetCharacter(character);
        info.result->SetObject(self);
        return;
    }
    VASTransformInstance* transform = VASTransformInstance::Create(info.ctx, character);
    if (!transform)
        return;
    info.result->SetObject(transform);
    // Gives back the reference that came from Create, now that the result holds the object.
    transform->ReleaseChecked();
}

VASClosureRef VAS_TransformClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<TransformClass>::Factory(runtime);
}
