#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loader/sound/QvxSoundRenderer.h"

// An audio renderer for tests and the headless host: it plays nothing, reaches no sound
// device and records what the system asks of it. Its channels keep time only when the
// renderer is advanced (Advance, by the frame time of each frame the host plays), so a
// sound runs, loops and ends in frame time; tests that do not advance it set the times
// and ends of its channels themselves.
//
// A sample made from sound data lasts its sample count at its sample rate; one loaded
// from a file lasts `loadedDuration` with `loadedBytes` bytes, or, with `readFiles`, as
// long as the MP3 frames of the file make it, with the file's size. Durations and times
// are whole milliseconds, as a player reports them.
//
// Its objects are heap objects, so tests that use it need a running kernel.
class FakeRendererSample : public QvxSoundRendererSample
{
public:
    explicit FakeRendererSample(QvxSoundData* data);
    uint32_t SampleRate() override;
    bool IsValid() override { return valid; }

    // From the sound data while there is some (a stream's grows as it loads).
    float Duration() override;
    uint32_t BytesTotal() override { return bytesTotal; }
    uint32_t BytesLoaded() override { return bytesLoaded; }

    QvxSoundData* data;
    bool valid = true;
    float duration = 0;
    uint32_t bytesTotal = 0;
    uint32_t bytesLoaded = 0;

private:
    ~FakeRendererSample() override;
};

class FakeSoundChannel : public QvxSoundChannel
{
public:
    explicit FakeSoundChannel(FakeRendererSample* sample);

    void Pause(bool paused) override;
    bool IsPlaying() override { return !paused && !finished; }
    void Seek(float seconds) override;
    float Time() override { return time; }
    // The part from `inTime` to `outTime` (0: the end) plays `count` times (at least
    // once); the channel stands at `inTime`.
    void SetLoops(int count, float inTime, float outTime) override;
    void SetVolume(float volume) override;
    void SetPan(float pan) override;
    void SetEnvelope(const QvxSoundEnvelopePoint* points, size_t count) override;

    // Lets `seconds` of play pass while the channel plays: it moves on through its loops
    // and finishes at the end of the last one.
    void Advance(double seconds);

    FakeRendererSample* sample;
    bool paused = true;
    bool finished = false;
    float time = 0;
    float volume = 1;
    float pan = 0;
    int loopCount = 0;
    float inTime = 0, outTime = 0;
    std::vector<QvxSoundEnvelopePoint> envelope;
    // Every call in order: "pause", "resume", "seek 1.5", "loops 2 0.5 1", "volume 0.5", "pan -0.5",
    // "envelope 3".
    std::vector<std::string> calls;

private:
    ~FakeSoundChannel() override;

    double m_position = 0.0;  // seconds into the sound
    int64_t m_playsLeft = 1;  // of the looped part, this one included
};

class FakeSoundRenderer : public QvxSoundRenderer
{
public:
    FakeSoundRenderer() = default;

    void GetCapabilities(uint32_t* flags) override;
    QvxSoundRendererSample* CreateSample(QvxSoundData* data) override;
    QvxSoundChannel* CreateChannel(QvxSoundRendererSample* sample, int mode) override;
    // A sample of the file (see above); null when refuseLoads is set, or with readFiles
    // when the file cannot be read or holds no MP3 frame.
    QvxSoundRendererSample* LoadSoundFile(const char* path, bool streaming) override;

    // Every channel that plays moves on by `seconds`; channels nobody else holds any more
    // and that no longer play are let go.
    void Advance(double seconds);

    uint32_t capabilities = 0;
    int capabilityCalls = 0;
    bool refuseSamples = false;
    bool refuseChannels = false;
    bool refuseLoads = false;
    bool readFiles = false;
    float loadedDuration = 0;
    uint32_t loadedBytes = 0;
    // Every file load asked for: "path|stream" or "path|event".
    std::vector<std::string> loads;
    int lastChannelMode = 0;
    // What was made, with a reference each, oldest first.
    std::vector<FakeRendererSample*> samples;
    std::vector<FakeSoundChannel*> channels;

private:
    ~FakeSoundRenderer() override;
};

// The length of MP3 data: the samples per channel of its frames (an ID3v2 tag before
// them and anything that is not a frame header are skipped) and their sample rate. False
// when no frame is found.
bool FakeMp3Length(const uint8_t* bytes, size_t size, uint64_t* samples, uint32_t* sampleRate);
