/*
 * Keeps the sounds a sprite plays and carries volume, pan, pause and stop through the tree of
 * nested sprites. The state is made on first need and holds one counted entry per channel, the
 * stream channel (which also has an entry) and the registered sound objects. Volume and pan are
 * multiplied up through the parents to get a channel's value, and a change is pushed down through
 * the children. Entries leave the list when a sound is stopped or when DropFinishedSounds finds it
 * ended, and UpdatePlayListMembership follows such changes. The movie root's part supplies the
 * context for stream sound and counts the frames the timeline has to catch up.
 */
#include "player/sprite/QvxSpriteSoundState.h"

#include "loader/movie/QvxMovieData.h"
#include "loader/sound/QvxSoundRenderer.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "loader/states/QvxStateSet.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/QvxSpriteDefinition.h"
#include "script/vm/VASClassServices.h"

namespace
{
// A stopped channel plays no more; the entry's release lets it go.
void StopChannel(QvxSoundChannel* channel)
{
    if (channel)
        channel->Pause(true);
}

// Gives null for a null character and for one that is no sprite, so the walks over parents and
// children can pass over shapes and the like. The type test is what makes the static downcast
// valid.
QvxSprite* SpriteOf(QvxCharacter* character)
{
    QvxScriptCharacter* script = character ? character->AsScriptCharacter() : nullptr;
    if (!script || script->GetObjectType() != kVASObjectSprite)
        return nullptr;
    return static_cast<QvxSprite*>(static_cast<VASScriptTarget*>(script));
}
} // namespace

// --- Channel entries and the state ------------------------------------------------------------

QvxSoundChannelEntry::QvxSoundChannelEntry(QvxSoundChannel* channel, VASScriptObject* soundObject,
                                           QvxSoundSample* sound)
    : m_channel(channel), m_soundObject(soundObject)
{
    if (m_channel)
        m_channel->AddRef();
    SetSound(sound);
}

QvxSoundChannelEntry::~QvxSoundChannelEntry()
{
    // Stopped before the release, because another holder of the channel could otherwise keep it
    // sounding after its entry is gone.
    if (m_channel)
    {
        StopChannel(m_channel);
        m_channel->Release();
    }
    if (m_sound)
        m_sound->Release();
}

void QvxSoundChannelEntry::SetSound(QvxSoundSample* sound)
{
    // Taking the new reference first keeps a sample alive when it is set again over itself.
    if (sound)
        sound->AddRef();
    if (m_sound)
        m_sound->Release();
    m_sound = sound;
}

QvxSpriteSoundState::~QvxSpriteSoundState()
{
    // The stream holds a reference of its own besides the one in its channel entry, so both are
    // given up here: this one directly, the other with the entries below.
    if (stream)
    {
        StopChannel(stream);
        stream->Release();
        stream = nullptr;
    }
    for (uint32_t i = 0; i < soundObjects.Size(); ++i)
        VAS_ReleaseSoundTarget(soundObjects[i]);
    soundObjects.Clear();
    // This gives up the list's reference. An entry that someone else still holds stops its channel
    // only when that last reference goes.
    for (uint32_t i = 0; i < channels.Size(); ++i)
        channels[i]->Release();
    channels.Clear();
}

void QvxSpriteSoundHold::Clear()
{
    // The pointer is emptied before the delete, so a call that comes back to the sprite during the
    // destructor finds no state instead of one half torn down.
    QvxSpriteSoundState* old = state;
    state = nullptr;
    delete old;
}

// --- The sprite's sound operations --------------------------------------------------------------

namespace
{
// Creates the state on first use. Methods that only read go to hold.state directly and fall back
// to defaults, so a silent sprite stays without one.
QvxSpriteSoundState* EnsureState(QvxSpriteSoundHold& hold)
{
    if (!hold.state)
        hold.state = new QvxSpriteSoundState();
    return hold.state;
}
} // namespace

void QvxSprite::AttachSound(QvxSoundChannel* channel, VASScriptObject* soundObject, QvxSoundSample* sound)
{
    if (!channel)
        return;
    QvxSpriteSoundState* state = EnsureState(m_sound);
    if (!state)
        return;
    QvxSoundChannelEntry* entry = nullptr;
    // A channel has at most one entry: attaching it again reuses the entry found here and only
    // replaces its sound object and sample.
    for (uint32_t i = 0; i < state->channels.Size() && !entry; ++i)
        if (state->channels[i]->GetChannel() == channel)
            entry = state->channels[i];
    if (!entry)
    {
        entry = new QvxSoundChannelEntry(channel, soundObject, sound);
        if (!entry)
            return;
        if (!state->channels.PushBack(entry))
        {
            // The list did not take the entry, so releasing the creation reference frees it and,
            // through its destructor, stops the channel.
            entry->Release();
            return;
        }
        UpdatePlayListMembership();
    }
    entry->SetSoundObject(soundObject);
    entry->SetSound(sound);
}

QvxSoundChannel* QvxSprite::GetStreamSound()
{
    return m_sound.state ? m_sound.state->stream : nullptr;
}

void QvxSprite::SetStreamSound(QvxSoundChannel* channel)
{
    // Clearing a stream that was never set must not create a state.
    if (!channel && !m_sound.state)
        return;
    QvxSpriteSoundState* state = EnsureState(m_sound);
    if (!state)
        return;
    QvxSoundChannel* old = state->stream;
    state->stream = channel;
    if (channel)
        channel->AddRef();
    if (old)
    {
        StopChannel(old);
        // The old stream leaves the channel list with its entry.
        for (uint32_t i = 0; i < state->channels.Size(); ++i)
            if (state->channels[i]->GetChannel() == old)
            {
                // RemoveAt drops only the pointer, so the list's reference is released by hand.
                // The pointer is saved first because the slot is gone after the removal.
                QvxSoundChannelEntry* entry = state->channels[i];
                state->channels.RemoveAt(i);
                entry->Release();
                break;
            }
        old->Release();
    }
    if (channel)
    {
        // A new stream starts at the volume of the whole parent chain; later changes reach it
        // through its entry.
        channel->SetVolume(GetSoundVolumeScale());
        // The entry has no sound object, so the end of a stream notifies no script. AttachSound
        // updates the play list itself when it adds the entry, which is why only the other branch
        // does so here.
        AttachSound(channel, nullptr, nullptr);
    }
    else
        UpdatePlayListMembership();
}

void QvxSprite::RegisterSoundObject(VASScriptObject* soundObject)
{
    QvxSpriteSoundState* state = soundObject ? EnsureState(m_sound) : nullptr;
    if (!state)
        return;
    // Each object is listed once, so the state's destructor calls VAS_ReleaseSoundTarget once for
    // it.
    for (uint32_t i = 0; i < state->soundObjects.Size(); ++i)
        if (state->soundObjects[i] == soundObject)
            return;
    state->soundObjects.PushBack(soundObject);
}

void QvxSprite::UnregisterSoundObject(VASScriptObject* soundObject)
{
    QvxSpriteSoundState* state = m_sound.state;
    if (!state || !soundObject)
        return;
    for (uint32_t i = 0; i < state->soundObjects.Size(); ++i)
        if (state->soundObjects[i] == soundObject)
        {
            state->soundObjects.RemoveAt(i);
            break;
        }
    // The channels play on; they only lose their link to the object, so DropFinishedSounds will
    // not notify it when they end.
    for (uint32_t i = 0; i < state->channels.Size(); ++i)
        if (state->channels[i]->GetSoundObject() == soundObject)
            state->channels[i]->SetSoundObject(nullptr);
}

int32_t QvxSprite::GetSoundVolume() const
{
    return m_sound.state ? m_sound.state->volume : 100;
}

int32_t QvxSprite::GetSoundPan() const
{
    return m_sound.state ? m_sound.state->pan : 0;
}

// Multiplies the sprite's own volume by that of each enclosing sprite, other parents being
// skipped. A sprite at 50 inside one at 80 gives 0.5 * 0.8 = 0.4; one without a state counts as
// 100 and changes nothing.
float QvxSprite::GetSoundVolumeScale() const
{
    float scale = float(GetSoundVolume()) / 100.0f;
    for (QvxCharacter* at = QvxCharacter::GetParent(); at; at = at->GetParent())
        if (QvxSprite* sprite = SpriteOf(at))
            scale *= float(sprite->GetSoundVolume()) / 100.0f;
    return scale;
}

float QvxSprite::GetSoundPanScale() const
{
    // An enclosing clip without a state counts as pan 0, as a clip with one at 0 does.
    float scale = float(GetSoundPan()) / 100.0f;
    for (QvxCharacter* at = QvxCharacter::GetParent(); at; at = at->GetParent())
        if (QvxSprite* sprite = SpriteOf(at))
            scale *= float(sprite->GetSoundPan()) / 100.0f;
    return scale;
}

void QvxSprite::SetSoundVolume(int32_t percent)
{
    QvxSpriteSoundState* state = EnsureState(m_sound);
    if (!state)
        return;
    // Stored before it is applied, because the scale is computed from the stored value. There is
    // no clamp here: 150 gives a factor of 1.5.
    state->volume = percent;
    ApplySoundVolume();
}

void QvxSprite::SetSoundPan(int32_t percent)
{
    QvxSpriteSoundState* state = EnsureState(m_sound);
    if (!state)
        return;
    state->pan = percent;
    ApplySoundPan();
}

void QvxSprite::ApplySoundVolume()
{
    if (m_sound.state)
    {
        const float scale = GetSoundVolumeScale();
        for (uint32_t i = 0; i < m_sound.state->channels.Size(); ++i)
            m_sound.state->channels[i]->GetChannel()->SetVolume(scale);
    }
    // The children are visited even when this sprite has no state, since a sprite deeper down may
    // have channels whose scale includes a changed parent. EndsWalks is asked again before each
    // child, so the walk can break off midway.
    for (uint32_t i = 0; i < m_children.Size() && !EndsWalks(); ++i)
        if (QvxSprite* child = SpriteOf(m_children.At(i)))
            child->ApplySoundVolume();
}

void QvxSprite::ApplySoundPan()
{
    if (m_sound.state)
    {
        const float scale = GetSoundPanScale();
        for (uint32_t i = 0; i < m_sound.state->channels.Size(); ++i)
            m_sound.state->channels[i]->GetChannel()->SetPan(scale);
    }
    for (uint32_t i = 0; i < m_children.Size() && !EndsWalks(); ++i)
        if (QvxSprite* child = SpriteOf(m_children.At(i)))
            child->ApplySoundPan();
}

bool QvxSprite::IsSoundActive(QvxSoundChannel* channel) const
{
    if (!m_sound.state || !channel)
        return false;
    // Only a channel listed in this sprite counts; one that plays for another sprite gives false.
    for (uint32_t i = 0; i < m_sound.state->channels.Size(); ++i)
        if (m_sound.state->channels[i]->GetChannel() == channel)
            return channel->IsPlaying();
    return false;
}

float QvxSprite::GetSoundPosition(VASScriptObject* soundObject) const
{
    if (!m_sound.state)
        return 0.0f;
    // The first entry with this object decides, even if the object has several channels. Without a
    // match the position is 0.
    for (uint32_t i = 0; i < m_sound.state->channels.Size(); ++i)
        if (m_sound.state->channels[i]->GetSoundObject() == soundObject)
            return m_sound.state->channels[i]->GetChannel()->Time();
    return 0.0f;
}

void QvxSprite::StopActiveSounds()
{
    if (QvxSpriteSoundState* state = m_sound.state)
    {
        if (state->stream)
        {
            StopChannel(state->stream);
            state->stream->Release();
            state->stream = nullptr;
        }
        VArray<QvxSoundChannelEntry*> channels;
        // The list is emptied by the swap before the entries are let go, so code reached from a
        // release sees no channels here and cannot disturb the loop. Volume, pan and registered
        // sound objects stay.
        channels.Swap(state->channels);
        for (uint32_t i = 0; i < channels.Size(); ++i)
        {
            StopChannel(channels[i]->GetChannel());
            channels[i]->Release();
        }
        UpdatePlayListMembership();
    }
    for (uint32_t i = 0; i < m_children.Size() && !EndsWalks(); ++i)
        if (QvxSprite* child = SpriteOf(m_children.At(i)))
            child->StopActiveSounds();
}

void QvxSprite::StopSound(QvxSoundSample* sound)
{
    if (QvxSpriteSoundState* state = m_sound.state)
    {
        // Runs backwards because RemoveAt moves later entries down: after removing index 2, the
        // old index 3 sits at 2 and has already been checked.
        for (uint32_t i = state->channels.Size(); i-- > 0;)
        {
            QvxSoundChannelEntry* entry = state->channels[i];
            if (entry->GetSound() != sound)
                continue;
            state->channels.RemoveAt(i);
            // Stopped explicitly, since DropFinishedSounds may hold the entry in its copy while a
            // handler calls this, and the release alone would then not end the sound.
            StopChannel(entry->GetChannel());
            entry->Release();
        }
        UpdatePlayListMembership();
    }
    for (uint32_t i = 0; i < m_children.Size() && !EndsWalks(); ++i)
        if (QvxSprite* child = SpriteOf(m_children.At(i)))
            child->StopSound(sound);
}

void QvxSprite::DropFinishedSounds()
{
    QvxSpriteSoundState* state = m_sound.state;
    if (!state || state->channels.IsEmpty())
        return;
    // A handler may remove the clip, so the sprite is held until this method is done.
    QvxCharacterHold hold(this);
    // A copy with its own references: onSoundComplete may start or stop sounds here.
    VArray<QvxSoundChannelEntry*> copy;
    // The reference is added only if the copy took the entry, so the releases at the end match
    // exactly.
    for (uint32_t i = 0; i < state->channels.Size(); ++i)
        if (copy.PushBack(state->channels[i]))
            state->channels[i]->AddRef();
    VArray<QvxSoundChannelEntry*> finished;
    for (uint32_t i = 0; i < copy.Size(); ++i)
    {
        QvxSoundChannelEntry* entry = copy[i];
        if (entry->GetChannel()->IsPlaying())
            continue;
        // Read at this moment rather than when the copy was made, because an earlier handler may
        // have unregistered the object.
        if (entry->GetSoundObject())
            VAS_NotifySoundComplete(entry->GetSoundObject());
        // Borrowed pointer without a reference of its own; the copy keeps the entry alive until
        // the end.
        finished.PushBack(entry);
    }
    // The handlers may have let the state go (the clip removed).
    if (QvxSpriteSoundState* now = m_sound.state)
        for (uint32_t f = 0; f < finished.Size(); ++f)
            for (uint32_t i = 0; i < now->channels.Size(); ++i)
                if (now->channels[i] == finished[f])
                {
                    // Only entries still in the list are removed and released. One that a handler
                    // already took out is not found, so the list's reference is not given up
                    // twice.
                    now->channels.RemoveAt(i);
                    // A finished stream also gives up the separate reference in `stream`, or
                    // GetStreamSound would go on returning the ended channel.
                    if (now->stream == finished[f]->GetChannel())
                    {
                        now->stream->Release();
                        now->stream = nullptr;
                    }
                    finished[f]->Release();
                    break;
                }
    for (uint32_t i = 0; i < copy.Size(); ++i)
        copy[i]->Release();
    if (!finished.IsEmpty())
        UpdatePlayListMembership();
}

void QvxSprite::NotifySoundState(bool paused)
{
    if (QvxSpriteSoundState* state = m_sound.state)
        for (uint32_t i = 0; i < state->channels.Size(); ++i)
            state->channels[i]->GetChannel()->Pause(paused);
    for (uint32_t i = 0; i < m_children.Size() && !EndsWalks(); ++i)
    {
        // A child that is not shown is skipped with everything below it.
        QvxSprite* child = SpriteOf(m_children.At(i));
        if (child && child->IsShown())
            child->NotifySoundState(paused);
    }
}

bool QvxSprite::HasPlayingSounds() const
{
    // Tells whether entries are listed, not whether they sound: a finished one counts until
    // DropFinishedSounds removes it.
    return m_sound.state && !m_sound.state->channels.IsEmpty();
}

void QvxSprite::SyncTimelineStreamSound()
{
    // The stream head sits in the sprite's definition or, for a clip that is a movie's main
    // timeline, in the movie data. With another definition or no head there is nothing to sync.
    QvxStreamSoundHead* head = nullptr;
    if (m_definition && m_definition->TypeCode() == kQvxResourceSprite)
        head = static_cast<QvxSpriteDefinition*>(m_definition)->StreamSoundHead();
    else if (m_definition && m_definition->TypeCode() == kQvxResourceMovieData)
        head = static_cast<QvxStreamSoundHead*>(static_cast<QvxMovieData*>(m_definition)->StreamSound());
    if (!head || !m_root)
        return;
    QvxMovieSoundContext context;
    if (m_root->GetMovieSoundContext(&context))
        head->SyncStreamSound(context, m_currentFrame, this);
}

void QvxSprite::ReleaseSoundState()
{
    m_sound.Clear();
}

// --- The movie root's side ----------------------------------------------------------------------

bool QvxMovieRoot::GetMovieSoundContext(QvxMovieSoundContext* out)
{
    QvxSoundSupportState* state = m_store ? m_store->Fetch<QvxSoundSupportState>(kQvxStateSoundSupport) : nullptr;
    if (!state)
        return false;
    // The store keeps the state while the root lives.
    state->Release();
    // The context is filled only past this point; on false it is left untouched.
    if (!state->SoundRenderer())
        return false;
    out->state = state;
    out->renderer = state->SoundRenderer();
    out->secondsPerFrame = m_frameTime;
    // Passed by address, so a count written through the context is the one TakeSoundCatchUpFrame
    // uses up.
    out->frameDelay = &m_soundFrameDelay;
    return true;
}

bool QvxMovieRoot::TakeSoundCatchUpFrame()
{
    // The timeline keeps pace with its stream sound by playing the frames the sound is
    // ahead by, one extra per frame, rather than by waiting: waiting would let the sound
    // run further ahead.
    if (m_soundFrameDelay <= 0)
    {
        // A negative count is not saved up as credit but reset to 0. A count of 3 makes the next
        // three calls return true and the fourth return false.
        m_soundFrameDelay = 0;
        return false;
    }
    --m_soundFrameDelay;
    return true;
}

void QvxMovieRoot::StopAllSounds()
{
    // A level may be empty. StopActiveSounds goes down through the children itself, so starting at
    // each level's sprite is enough.
    for (uint32_t i = 0; i < m_levels.Size(); ++i)
        if (m_levels[i].sprite)
            m_levels[i].sprite->StopActiveSounds();
}
