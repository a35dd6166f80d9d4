/*
 * Records what the sound system asks of a renderer, without playing anything. The renderer makes
 * samples and channels and keeps a reference to each, so a test can still inspect them after the
 * system has let go. Channel setters store the new value and append a line of text to calls, which
 * lets a test check both the final state and the order.
 */
#include "tests/support/FakeSoundRenderer.h"

#include "loader/sound/QvxSoundData.h"

#include <cstdio>

// Uses %g for short text: 0.5 gives "0.5", where std::to_string would give "0.500000".
static std::string Number(float v)
{
    char text[32];
    snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// The data may be null, as it is for samples made by LoadSoundFile; otherwise the sample holds a
// reference for its lifetime.
FakeRendererSample::FakeRendererSample(QvxSoundData* d) : data(d)
{
    if (data)
        data->AddRef();
}

FakeRendererSample::~FakeRendererSample()
{
    if (data)
        data->Release();
}

uint32_t FakeRendererSample::SampleRate() { return data ? data->SampleRate() : 0; }

// The sample must not be null; CreateChannel checks that before it gets here.
FakeSoundChannel::FakeSoundChannel(FakeRendererSample* s) : sample(s) { sample->AddRef(); }

FakeSoundChannel::~FakeSoundChannel() { sample->Release(); }

void FakeSoundChannel::Pause(bool p)
{
    paused = p;
    calls.push_back(p ? "pause" : "resume");
}

void FakeSoundChannel::Seek(float seconds)
{
    time = seconds;
    calls.push_back("seek " + Number(seconds));
}

void FakeSoundChannel::SetLoops(int count, float in, float out)
{
    loopCount = count;
    inTime = in;
    outTime = out;
    calls.push_back("loops " + std::to_string(count) + " " + Number(in) + " " + Number(out));
}

void FakeSoundChannel::SetVolume(float v)
{
    volume = v;
    calls.push_back("volume " + Number(v));
}

void FakeSoundChannel::SetPan(float p)
{
    pan = p;
    calls.push_back("pan " + Number(p));
}

void FakeSoundChannel::SetEnvelope(const QvxSoundEnvelopePoint* points, size_t count)
{
    // The points are copied, so the caller's array need not outlive the call.
    envelope.assign(points, points + count);
    calls.push_back("envelope " + std::to_string(count));
}

FakeSoundRenderer::~FakeSoundRenderer()
{
    // Drops only the lists' references: an object someone else still holds lives on.
    for (FakeSoundChannel* c : channels)
        c->Release();
    for (FakeRendererSample* s : samples)
        s->Release();
}

void FakeSoundRenderer::GetCapabilities(uint32_t* flags)
{
    ++capabilityCalls;
    *flags |= capabilities;
}

QvxSoundRendererSample* FakeSoundRenderer::CreateSample(QvxSoundData* data)
{
    if (refuseSamples)
        return nullptr;
    FakeRendererSample* s = new FakeRendererSample(data);
    s->AddRef(); // one for the list, one for the caller
    samples.push_back(s);
    return s;
}

QvxSoundChannel* FakeSoundRenderer::CreateChannel(QvxSoundRendererSample* sample, int mode)
{
    // Noted before the refusal test, so a refused request also updates the mode.
    lastChannelMode = mode;
    if (refuseChannels || !sample)
        return nullptr;
    // The cast is unchecked: the sample must be a FakeRendererSample.
    FakeSoundChannel* c = new FakeSoundChannel(static_cast<FakeRendererSample*>(sample));
    c->AddRef();
    channels.push_back(c);
    return c;
}

QvxSoundRendererSample* FakeSoundRenderer::LoadSoundFile(const char* path, bool streaming)
{
    loads.push_back(std::string(path) + (streaming ? "|stream" : "|event"));
    if (refuseLoads)
        return nullptr;
    FakeRendererSample* s = new FakeRendererSample(nullptr);
    s->duration = loadedDuration;
    s->bytesTotal = loadedBytes;
    // Loaded equals total, so the sample looks completely loaded from the start.
    s->bytesLoaded = loadedBytes;
    s->AddRef();
    samples.push_back(s);
    return s;
}
