#pragma once

// What a movie clip keeps of the sounds played for it: its stream sound, the channels that
// AS2 Sound objects targeting it started, its own volume and pan, and those Sound objects.
// A clip stops, scales and pans these channels by its settings and those of the clips
// around it, stays on the play list while one plays, and tells the Sound object when its
// sound completed. The state is made on the first operation that needs it; a clip without
// one plays at volume 100 and pan 0.
//
// Only the thread that advances the movie touches it.

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"

class QvxSoundChannel;
class QvxSoundSample;
class VASScriptObject;

// One playing channel: the channel (counted), the Sound object that started it (not
// counted, may be null) and the sound it plays (counted). Letting the last reference go
// stops the channel.
class QvxSoundChannelEntry : public VRefCountedPlain
{
public:
    QvxSoundChannelEntry(QvxSoundChannel* channel, VASScriptObject* soundObject, QvxSoundSample* sound);

    QvxSoundChannel* GetChannel() const { return m_channel; }
    VASScriptObject* GetSoundObject() const { return m_soundObject; }
    void SetSoundObject(VASScriptObject* soundObject) { m_soundObject = soundObject; }
    QvxSoundSample* GetSound() const { return m_sound; }
    void SetSound(QvxSoundSample* sound);

protected:
    ~QvxSoundChannelEntry() override;

private:
    QvxSoundChannel* m_channel;
    VASScriptObject* m_soundObject;
    QvxSoundSample* m_sound = nullptr;
};

class QvxSpriteSoundState : public VHeapObject
{
public:
    QvxSpriteSoundState() = default;
    QvxSpriteSoundState(const QvxSpriteSoundState&) = delete;
    QvxSpriteSoundState& operator=(const QvxSpriteSoundState&) = delete;
    // Stops the stream sound, tells every registered Sound object that its clip went and
    // releases the channels (which stops them).
    ~QvxSpriteSoundState();

    int32_t volume = 100;
    int32_t pan = 0;
    VArray<QvxSoundChannelEntry*> channels; // counted
    VArray<VASScriptObject*> soundObjects;  // not counted
    QvxSoundChannel* stream = nullptr;      // counted
};

// The sprite's hold on its state: deletes it with the sprite.
struct QvxSpriteSoundHold
{
    QvxSpriteSoundHold() = default;
    QvxSpriteSoundHold(const QvxSpriteSoundHold&) = delete;
    QvxSpriteSoundHold& operator=(const QvxSpriteSoundHold&) = delete;
    ~QvxSpriteSoundHold() { Clear(); }
    void Clear();

    QvxSpriteSoundState* state = nullptr;
};
