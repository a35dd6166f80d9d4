#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

class QvxSoundChannel;
class QvxSoundRenderer;
class QvxSoundSample;
class QvxSoundSupportState;

// What the movie playing a stream sound gives its synchronisation each frame: the sound
// support, its renderer, the seconds a frame lasts and the movie's frame-delay counter
// (frames the timeline is to catch up with its sound).
struct QvxMovieSoundContext
{
    QvxSoundSupportState* state = nullptr;
    QvxSoundRenderer* renderer = nullptr;
    float secondsPerFrame = 0.0f;
    int32_t* frameDelay = nullptr;
};

// The sprite whose timeline carries a stream sound: it holds the channel that plays it.
class QvxStreamSoundHolder
{
public:
    // The current stream channel, or null.
    virtual QvxSoundChannel* GetStreamSound() = 0;
    // Replaces the stream channel (null: none); the holder takes its own reference and
    // stops the channel it lets go of.
    virtual void SetStreamSound(QvxSoundChannel* channel) = 0;

protected:
    ~QvxStreamSoundHolder() = default;
};

// The stream sound of a movie or of a sprite definition: the formats of its
// SoundStreamHead, the frames that carried its blocks, and its data, made with the first
// block. Counted without interlocking, like the movie data that holds it.
class QvxStreamSoundHead : public VRefCountedPlain
{
public:
    QvxStreamSoundHead() = default;

    uint32_t PlaybackRate = 0;
    bool Playback16Bit = false;
    bool PlaybackStereo = false;
    uint32_t StreamFormat = 0; // the compression: 0 and 3 uncompressed, 1 ADPCM, 2 MP3
    uint32_t StreamRate = 0;
    bool Stream16Bit = false;
    bool StreamStereo = false;
    uint32_t SamplesPerFrame = 0;
    int32_t LatencySeek = 0;
    // The frame being loaded when the first block came and when the latest one came. The
    // stream plays for frames from the first up to, not including, the end frame.
    uint32_t FirstFrame = 0;
    uint32_t EndFrame = 0;
    // Sample frames of a stream in an external file; blocks count theirs in the data.
    uint64_t TotalSamples = 0;

    // The stream's data, or null before the first block.
    QvxSoundSample* Sample() const { return m_sample; }
    // Takes a reference to `sample`.
    void SetSample(QvxSoundSample* sample);

    // Keeps the playing channel in step with the timeline at `frame`, once per frame:
    // starts it on entering the stream's frames, drops it outside them, and every sync
    // interval moves it (or has the timeline catch up) when it has drifted by more than the
    // tolerance. False only when no channel could be made.
    bool SyncStreamSound(const QvxMovieSoundContext& context, uint32_t frame, QvxStreamSoundHolder* sprite);

protected:
    ~QvxStreamSoundHead() override;

private:
    QvxSoundSample* m_sample = nullptr;
};
