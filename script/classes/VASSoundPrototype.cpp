/*
 * Implements the script methods of Sound objects by turning calls into work on the host's sound
 * renderer and the object's target sprite. A native first resolves `this` with ThisSound, then
 * fetches what it needs: the renderer, the sprite, or an exported resource. A script gives the
 * object a sample with attachSound or loadSound before start can play it. Whether the object holds
 * a resource is the shared mark that tells library sounds from loaded ones, and it decides
 * overlap, byte counts and how a channel is identified to the sprite.
 */
#include "script/classes/VASSoundPrototype.h"

#include "kernel/text/VString.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxUrl.h"
#include "loader/resource/QvxResource.h"
#include "loader/sound/QvxSoundRenderer.h"
#include "loader/sound/QvxSoundResource.h"
#include "loader/sound/QvxSoundSample.h"
#include "player/QvxMovieLevels.h"
#include "player/QvxMovieLoads.h"
#include "player/QvxScriptCharacter.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/QvxSpriteSoundState.h"
#include "script/classes/VASSoundInstance.h"
#include "script/vm/VASRunContext.h"

VASSoundPrototype::VASSoundPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASSoundPrototype* VASSoundPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    // Placed in the runtime's heap, the same runtime whose collector the constructor hands to the
    // base class.
    return new (lookup.runtime->GetHeap()) VASSoundPrototype(lookup, parent);
}

namespace
{
// The renderer for the length of one call.
class RendererHold
{
public:
    // The fetch returns a counted reference or null, so a caller must test Get() before using the
    // renderer.
    explicit RendererHold(VASRunContext& ctx) : m_renderer(VAS_FetchSoundRenderer(ctx)) {}
    ~RendererHold()
    {
        // Runs on each early return of the natives, which is why none of them releases the
        // renderer by hand.
        if (m_renderer)
            m_renderer->Release();
    }
    // A copy would release the same single reference a second time.
    RendererHold(const RendererHold&) = delete;
    RendererHold& operator=(const RendererHold&) = delete;
    QvxSoundRenderer* Get() const { return m_renderer; }

private:
    QvxSoundRenderer* m_renderer;
};

// `this` as a Sound instance; null for anything else (the prototype included).
VASSoundInstance* ThisSound(const VASCallInfo& info)
{
    if (!info.CheckThisType(kVASObjectSound))
        return nullptr;
    VASScriptObject* object = info.thisObject->ToScriptObject();
    // The prototype reports kVASObjectSound too, so it passes the type check above, but it is a
    // VASProtoObject and the cast below would be wrong for it.
    if (!object || object->IsPrototypeObject())
        return nullptr;
    return static_cast<VASSoundInstance*>(object);
}

// The sound resource exported under the name for the movie whose script runs, with one
// reference; null when the name is not exported or is no sound.
QvxSoundResource* FindExportedSound(const VASCallInfo& info, const VASVariant& nameValue)
{
    // The name is looked up in the movie definition of the running script's target, not in that of
    // the Sound's target sprite. A target that is no QvxScriptCharacter has no definition to
    // search, so nothing is found.
    QvxMovieLevels* root = QvxMovieLevels::Of(info.ctx.GetMovieRoot());
    QvxScriptCharacter* runner = dynamic_cast<QvxScriptCharacter*>(info.ctx.GetTarget());
    if (!root || !runner)
        return nullptr;
    const VASAtom name = nameValue.ToAtom(info.ctx);
    QvxResource* resource = nullptr;
    if (!root->LookupExport(runner->GetMovieDefinition(), name.IsEmpty() ? "" : name.GetText(), &resource))
        return nullptr;
    // Only the high byte of the type code names the kind; the low byte may differ between sounds.
    // The lookup has already handed over a reference, so a resource of another kind is released
    // before returning null.
    if ((resource->TypeCode() & 0xFF00) != kQvxResourceSound)
    {
        resource->Release();
        return nullptr;
    }
    return static_cast<QvxSoundResource*>(resource);
}

// The sample that identifies a library sound's channels on the sprite, or null for a loaded sound.
// The cast relies on attachSound, which stores only resources that FindExportedSound has checked.
QvxSoundSample* LibrarySample(QvxResource* resource)
{
    return resource ? static_cast<QvxSoundResource*>(resource)->Sample() : nullptr;
}

// A loaded sound plays once at a time: whether a channel this object started still
// plays on the sprite.
bool IsPlayingOn(QvxSprite* sprite, VASSoundInstance* sound)
{
    // The sprite may have no sound state, in which case nothing is playing on it.
    QvxSpriteSoundState* state = sprite->GetSoundState();
    if (!state)
        return false;
    // Both tests are needed: other Sound objects have channels on the same sprite, and a listed
    // channel need not be playing any more.
    for (uint32_t i = 0; i < state->channels.Size(); ++i)
        if (state->channels[i]->GetSoundObject() == sound && state->channels[i]->GetChannel()->IsPlaying())
            return true;
    return false;
}

// A new channel of the object's sample on the sprite, scaled and panned by the sprite's
// effective settings; loops and offset only when asked.
void Play(QvxSoundRenderer* renderer, VASSoundInstance* sound, QvxSprite* sprite, bool setLoops, int32_t loops,
          int32_t secondOffset)
{
    if (!sound->GetSample())
        return;
    QvxSoundChannel* channel = renderer->CreateChannel(sound->GetSample(), 1);
    if (!channel)
        return;
    // With start(), loops arrives as 1 and SetLoops(1, 0, 0) is called. With start(0, -3) neither
    // value is positive and the call is skipped, while start(2, -3) passes both values on because
    // the offset is positive.
    if (setLoops && (secondOffset > 0 || loops > 0))
        channel->SetLoops(loops, float(secondOffset), 0.0f);
    // Volume and pan are set before the channel is unpaused, so that it is not heard with other
    // settings first.
    channel->SetVolume(sprite->GetSoundVolumeScale());
    channel->SetPan(sprite->GetSoundPanScale());
    channel->Pause(false);
    // The sprite records the channel with its Sound object, which IsPlayingOn searches for, and
    // with the library sample, which stop(name) matches. Only then is the local reference dropped.
    sprite->AttachSound(channel, sound, LibrarySample(sound->GetResource()));
    channel->Release();
}

void CallOnLoad(VASRunContext& ctx, VASSoundInstance* sound, bool success)
{
    // If the push fails the handler is not called, since it would be told of one argument that is
    // not there. After a successful push the Pop below restores the stack.
    if (!ctx.GetStack().Push(VASVariant(success)))
        return;
    VAS_CallSoundEvent(ctx, sound, "onLoad", 1);
    ctx.GetStack().Pop();
}

// Needs no target sprite, only an instance and the renderer. When the name is not found the object
// keeps the sound it had.
void AttachSound(const VASCallInfo& info)
{
    VASSoundInstance* sound = ThisSound(info);
    RendererHold renderer(info.ctx);
    if (!sound || !renderer.Get())
        return;
    if (info.argCount < 1)
    {
        info.ctx.LogScriptError("Error: Sound.AttachSound needs one Argument (the file name)\n");
        return;
    }
    QvxSoundResource* resource = FindExportedSound(info, info.Arg(0));
    if (!resource)
        return;
    QvxSoundSample* sample = resource->Sample();
    // A resource without data still replaces the old sound: the sample becomes null and a later
    // start plays nothing.
    sound->SetSample(sample ? sample->RendererSample(renderer.Get()) : nullptr);
    sound->SetResource(resource);
    // Drops the reference from the lookup; the Sound object counts its own.
    resource->Release();
}

void GetBytes(const VASCallInfo& info, bool total)
{
    VASSoundInstance* sound = ThisSound(info);
    // Byte counts are answered only for loaded sounds. A library sound, or an object with no
    // sample yet, leaves the result undefined.
    if (!sound || sound->GetResource() || !sound->GetSample())
        return;
    QvxSoundRendererSample* sample = sound->GetSample();
    info.result->SetInt(int32_t(total ? sample->BytesTotal() : sample->BytesLoaded()));
}

void GetBytesLoaded(const VASCallInfo& info)
{
    GetBytes(info, false);
}

void GetBytesTotal(const VASCallInfo& info)
{
    GetBytes(info, true);
}

void GetPan(const VASCallInfo& info)
{
    VASSoundInstance* sound = ThisSound(info);
    // A lost target leaves the result undefined rather than 0, which would read as a real setting.
    QvxSprite* sprite = sound ? sound->FindTarget() : nullptr;
    if (sprite)
        info.result->SetInt(sprite->GetSoundPan());
}

void GetVolume(const VASCallInfo& info)
{
    VASSoundInstance* sound = ThisSound(info);
    QvxSprite* sprite = sound ? sound->FindTarget() : nullptr;
    if (sprite)
        info.result->SetInt(sprite->GetSoundVolume());
}

void LoadSound(const VASCallInfo& info)
{
    VASSoundInstance* sound = ThisSound(info);
    RendererHold renderer(info.ctx);
    QvxSprite* sprite = sound && renderer.Get() ? sound->FindTarget() : nullptr;
    if (!sprite)
        return;
    if (info.argCount < 1)
    {
        info.ctx.LogScriptError("Error: Sound.AttachSound needs one Argument (the file name)\n");
        return;
    }
    const VASAtom url = info.Arg(0).ToAtom(info.ctx);
    const bool streaming = info.argCount >= 2 && info.Arg(1).ToBoolean(info.ctx);

    // The file is named as the movie's other loads are: relative to the movie's folder,
    // through the host's URL builder when it installed one.
    VString path;
    VASScriptRoot* root = info.ctx.GetMovieRoot();
    // Without a loads object or an environment, path stays empty; the load then counts as failed
    // and onLoad receives false.
    if (QvxMovieLoads* loads = QvxMovieLoads::Of(root))
        if (QvxLoadEnvironment* environment = loads->MakeLoadEnvironment())
        {
            VString base;
            QvxMovieLevels::Of(root)->ResolveSoundUrl(&base);
            QvxFileLocation location;
            location.url = url.IsEmpty() ? "" : url.GetText();
            location.basePath = base.ToCStr();
            path = environment->MakeUrl(location);
            environment->Release();
        }
    // A name the URL rule refuses loads nothing.
    QvxSoundRendererSample* sample =
        !path.IsEmpty() ? renderer.Get()->LoadSoundFile(path.ToCStr(), streaming) : nullptr;
    if (sample)
    {
        // Clearing the resource marks the sound as loaded, so byte counts work and start no longer
        // overlaps it. Both setters run only on success, so a failed load leaves the previous
        // sound in place.
        sound->SetResource(nullptr);
        sound->SetSample(sample);
        sample->Release();
        // A streaming sound starts at once without loop settings; any other waits for start().
        if (streaming)
            Play(renderer.Get(), sound, sprite, false, 0, 0);
    }
    // The handler runs before loadSound returns, and after the new sample is in place, so it may
    // call start() itself.
    CallOnLoad(info.ctx, sound, sample != nullptr);
}

void SetPan(const VASCallInfo& info)
{
    VASSoundInstance* sound = ThisSound(info);
    if (!sound)
        return;
    if (info.argCount < 1)
    {
        info.ctx.LogScriptError("Error: Sound.SetPan needs one Argument\n");
        return;
    }
    // The argument is converted even when the target turns out to be gone.
    const int32_t pan = info.Arg(0).ToInt32(info.ctx);
    if (QvxSprite* sprite = sound->FindTarget())
        sprite->SetSoundPan(pan);
}

void SetVolume(const VASCallInfo& info)
{
    VASSoundInstance* sound = ThisSound(info);
    if (!sound)
        return;
    if (info.argCount < 1)
    {
        info.ctx.LogScriptError("Error: Sound.SetVolume needs, at least, one Argument\n");
        return;
    }
    const int32_t volume = info.Arg(0).ToInt32(info.ctx);
    if (QvxSprite* sprite = sound->FindTarget())
        sprite->SetSoundVolume(volume);
}

void Start(const VASCallInfo& info)
{
    VASSoundInstance* sound = ThisSound(info);
    RendererHold renderer(info.ctx);
    QvxSprite* sprite = sound && renderer.Get() ? sound->FindTarget() : nullptr;
    if (!sprite)
        return;
    const int32_t secondOffset = info.argCount >= 1 ? info.Arg(0).ToInt32(info.ctx) : 0;
    int32_t loops = info.argCount >= 2 ? info.Arg(1).ToInt32(info.ctx) : 0;
    // A count of 0, given or left out, means one play.
    if (loops == 0)
        loops = 1;
    // A library sound may overlap itself; a loaded one plays once at a time.
    if (!sound->GetResource() && IsPlayingOn(sprite, sound))
        return;
    Play(renderer.Get(), sound, sprite, true, loops, secondOffset);
}

void Stop(const VASCallInfo& info)
{
    VASSoundInstance* sound = ThisSound(info);
    QvxSprite* sprite = sound ? sound->FindTarget() : nullptr;
    if (!sprite)
        return;
    if (info.argCount < 1)
    {
        // Without a name the stop applies to the sprite, so sounds started through its other Sound
        // objects end as well.
        sprite->StopActiveSounds();
        return;
    }
    QvxSoundResource* resource = FindExportedSound(info, info.Arg(0));
    if (!resource)
        return;
    // Without data it names no channel (a null sound is a loaded or stream sound).
    if (resource->Sample())
        sprite->StopSound(resource->Sample());
    resource->Release();
}
} // namespace

// The null pair ends the table and must stay last. The two transform methods exist for scripts
// that call them, but answer undefined.
const VASMethodEntry kVASSoundPrototypeMethods[] = {
    {"attachSound", AttachSound},
    {"getBytesLoaded", GetBytesLoaded},
    {"getBytesTotal", GetBytesTotal},
    {"getPan", GetPan},
    {"getTransform", VAS_ReturnUndefined},
    {"getVolume", GetVolume},
    {"loadSound", LoadSound},
    {"setPan", SetPan},
    {"setTransform", VAS_ReturnUndefined},
    {"setVolume", SetVolume},
    {"start", Start},
    {"stop", Stop},
    {nullptr, nullptr},
};
