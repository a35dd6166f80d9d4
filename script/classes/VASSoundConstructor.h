#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;
class VASScriptObject;

// The class object of Sound: `new Sound` makes an instance before the constructor native
// runs. No static members.
class VASSoundConstructor : public VASNativeFunction
{
public:
    explicit VASSoundConstructor(const VASLookupContext& lookup);
    static VASSoundConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASSoundConstructor() override = default;
};

// Sound(target): the target is the first argument when that is a clip value naming a
// live sprite, else the level-0 sprite of the movie. On a Sound `this` it binds that
// object; otherwise it makes a new Sound.
void VAS_SoundConstructorNative(const VASCallInfo& info);
// The factory of the Sound class (on _global).
VASClosureRef VAS_SoundClassFactory(VASRuntime* runtime);
// Declares Sound lazily on the runtime's _global unless a class of that name is
// declared already (the sound support's registrar).
void VAS_DeclareSoundClass(VASRuntime* runtime);

// The sprite's side: onSoundComplete on a Sound object; a Sound object drops its target.
// Anything that is no Sound instance is ignored.
void VAS_SoundNotifyComplete(VASScriptObject* sound);
void VAS_SoundReleaseTarget(VASScriptObject* sound);
