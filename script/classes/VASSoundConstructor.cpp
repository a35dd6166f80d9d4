/*
 * Implements the Sound class object, its lazy declaration and the calls by which a sprite reaches
 * its Sound objects. The constructor native picks a target sprite, then finds or makes the Sound
 * and binds the two through SetTarget. The two functions at the end take any script object and
 * pass the call on only if it is a real Sound instance.
 */
#include "script/classes/VASSoundConstructor.h"

#include "player/sprite/QvxSprite.h"
#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASSoundInstance.h"
#include "script/classes/VASSoundPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASSoundConstructor::VASSoundConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_SoundConstructorNative)
{
}

VASSoundConstructor* VASSoundConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASSoundConstructor(lookup);
}

VASScriptObject* VASSoundConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASSoundInstance::Create(ctx);
}

namespace
{
struct SoundClass : VASClassTraits<VASSoundConstructor, VASSoundPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinSound;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASSoundPrototypeMethods;
};

// An unloaded sprite counts as no sprite, so no Sound gets bound to a clip that is already gone.
QvxSprite* AsLiveSprite(VASScriptTarget* target)
{
    if (!target || target->GetObjectType() != kVASObjectSprite ||
        (target->GetCharacterFlags() & VASScriptTarget::kFlagUnloaded))
        return nullptr;
    return static_cast<QvxSprite*>(target);
}

VASSoundInstance* AsSoundInstance(VASScriptObject* object)
{
    // Type and prototype flag are both tested before the static_cast, which would not notice a
    // wrong object.
    if (!object || object->GetObjectType() != kVASObjectSound || object->IsPrototypeObject())
        return nullptr;
    return static_cast<VASSoundInstance*>(object);
}
} // namespace

void VAS_SoundConstructorNative(const VASCallInfo& info)
{
    QvxSprite* sprite = nullptr;
    if (info.argCount >= 1 && info.Arg(0).GetType() == kVASTypeCharacter)
        sprite = AsLiveSprite(info.ctx.FindTargetByValue(info.Arg(0)));
    // Any failed choice ends here: no argument, a value that is no clip, or an unloaded one.
    if (!sprite)
        if (VASScriptRoot* root = info.ctx.GetMovieRoot())
            sprite = AsLiveSprite(root->GetLevel(0));

    VASSoundInstance* sound =
        info.CheckThisType(kVASObjectSound) ? AsSoundInstance(info.thisObject->ToScriptObject()) : nullptr;
    // Set only when this call made the object, so that only then is there a creation reference to
    // give back below.
    VASSoundInstance* made = nullptr;
    if (!sound)
    {
        made = VASSoundInstance::Create(info.ctx);
        sound = made;
    }
    if (!sound)
        return;
    // Without a live sprite the Sound is still answered, and a target it already had is kept.
    if (sprite)
        sound->SetTarget(sprite);
    info.result->SetObject(sound);
    if (made)
        made->ReleaseChecked();
}

VASClosureRef VAS_SoundClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<SoundClass>::Factory(runtime);
}

void VAS_DeclareSoundClass(VASRuntime* runtime)
{
    VASScriptObject* global = runtime ? runtime->GetGlobal() : nullptr;
    // An existing declaration is left alone, so calling this again changes nothing.
    if (!global || runtime->IsLazyClassDeclared(runtime->GetBuiltin(kVASBuiltinSound)))
        return;
    runtime->DeclareLazyClass(VAS_FactoryLookup(runtime), global, kVASBuiltinSound, VAS_SoundClassFactory);
}

void VAS_SoundNotifyComplete(VASScriptObject* sound)
{
    if (VASSoundInstance* instance = AsSoundInstance(sound))
        instance->NotifySoundComplete();
}

void VAS_SoundReleaseTarget(VASScriptObject* sound)
{
    if (VASSoundInstance* instance = AsSoundInstance(sound))
        instance->ReleaseTarget();
}
