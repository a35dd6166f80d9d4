#pragma once

#include <string>
#include <vector>

#include "loader/sound/QvxSoundRenderer.h"

// An audio renderer for tests: it plays nothing and records what the system asks of it.
// Its objects are heap objects, so tests that use it need a running kernel.
class FakeRendererSample : public QvxSoundRendererSample
{
public:
    explicit FakeRendererSample(QvxSoundData* data);
    uint32_t SampleRate() override;
    bool IsValid() override { return valid; }

    float Duration() override { return duration; }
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
    void SetLoops(int count, float inTime, float outTime) override;
    void SetVolume(float volume) override;
    void SetPan(float pan) override;
    void SetEnvelope(const QvxSoundEnvelopePoint* points, size_t count) override;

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
};

class FakeSoundRenderer : public QvxSoundRenderer
{
public:
    FakeSoundRenderer() = default;

    void GetCapabilities(uint32_t* flags) override;
    QvxSoundRendererSample* CreateSample(QvxSoundData* data) override;
    QvxSoundChannel* CreateChannel(QvxSoundRendererSample* sample, int mode) override;
    // A sample of `loadedDuration` seconds and `loadedBytes` bytes (loaded and total);
    // null when refuseLoads is set.
    QvxSoundRendererSample* LoadSoundFile(const char* path, bool streaming) override;

    uint32_t capabilities = 0;
    int capabilityCalls = 0;
    bool refuseSamples = false;
    bool refuseChannels = false;
    bool refuseLoads = false;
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
