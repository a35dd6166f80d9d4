#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"

class QvxSoundData;

// Capability flags a sound renderer reports.
enum : uint32_t
{
    kQvxSoundRendererNoMp3 = 0x1,     // MP3 sounds are not kept
    kQvxSoundRendererNoStreams = 0x4, // stream sounds are not kept
};

// One point of a sound's volume envelope: seconds from the start, levels 0 to 1.
struct QvxSoundEnvelopePoint
{
    float time;
    float left;
    float right;
};

// What the renderer made of one sound's data.
class QvxSoundRendererSample : public VRefCounted
{
public:
    virtual uint32_t SampleRate() = 0;
    // False once the renderer has let go of what it made, so that it is made again.
    virtual bool IsValid() = 0;
    // What scripts read of a sample: its length in seconds and, for a sample loaded from a
    // file, the file's total and loaded bytes. A renderer that cannot tell answers 0.
    virtual float Duration() { return 0.0f; }
    virtual uint32_t BytesTotal() { return 0; }
    virtual uint32_t BytesLoaded() { return 0; }

protected:
    ~QvxSoundRendererSample() override = default;
};

// One playing instance of a renderer sample.
class QvxSoundChannel : public VRefCounted
{
public:
    // True pauses, false resumes (a new channel starts paused).
    virtual void Pause(bool paused) = 0;
    virtual bool IsPlaying() = 0;
    virtual void Seek(float seconds) = 0;
    virtual float Time() = 0;
    // Plays the part from `inTime` to `outTime` (0: the end) `count` times.
    virtual void SetLoops(int count, float inTime, float outTime) = 0;
    virtual void SetVolume(float volume) = 0;
    // -1 all left, 0 centred, 1 all right; a renderer without panning ignores it.
    virtual void SetPan(float pan) { (void)pan; }
    virtual void SetEnvelope(const QvxSoundEnvelopePoint* points, size_t count) = 0;

protected:
    ~QvxSoundChannel() override = default;
};

// The host's audio renderer, given to the loader through the sound-support state. The
// system calls it for these operations only; playing, mixing and the device are the
// host's.
class QvxSoundRenderer : public VRefCounted
{
public:
    // Sets the capability bits (kQvxSoundRendererNo...) in `flags`.
    virtual void GetCapabilities(uint32_t* flags) = 0;
    // A new reference, or null.
    virtual QvxSoundRendererSample* CreateSample(QvxSoundData* data) = 0;
    // A new reference to a paused channel, or null. `mode` is 1 for every channel the
    // system creates; its meaning is the renderer's.
    virtual QvxSoundChannel* CreateChannel(QvxSoundRendererSample* sample, int mode) = 0;
    // A new reference to a sample of the sound file at `path` (UTF-8), loaded before the
    // call returns; `streaming` asks the renderer to play it while it reads. Null when
    // the renderer loads no files or the file does not load.
    virtual QvxSoundRendererSample* LoadSoundFile(const char* path, bool streaming)
    {
        (void)path, (void)streaming;
        return nullptr;
    }

protected:
    ~QvxSoundRenderer() override = default;
};
