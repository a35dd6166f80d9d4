/*
 * Simulates sound playback by arithmetic on positions, so that tests and a headless host get
 * repeatable times. The renderer makes samples and channels and keeps a reference to each one; a
 * channel in turn keeps its sample, and a sample its sound data. Time moves when the renderer's
 * Advance is called, which passes the step to its channels and then drops those that are idle and
 * held by nobody else. The length of a sample comes from its sound data, from a preset value, or
 * from walking the MP3 frame headers of a real file.
 */
#include "tests/support/fakes/FakeSoundRenderer.h"

#include "loader/sound/QvxSoundData.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace
{
std::string Number(float v)
{
    // %g drops trailing zeros, so recorded calls read "seek 1.5" or "seek 2"; tests compare these
    // texts.
    char text[32];
    snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// Seconds as whole milliseconds, as a player reports them.
float WholeMilliseconds(double seconds)
{
    return float(std::round(seconds * 1000.0) / 1000.0);
}

// A play position this close to the end of a part has reached it: frame times summed in
// doubles fall a little short of the whole they make.
constexpr double kEndTolerance = 1e-6;

struct Mp3Frame
{
    // The whole frame, header included, which makes it the distance to the next header.
    uint32_t bytes = 0;
    uint32_t samples = 0;
    uint32_t sampleRate = 0;
};

// The frame whose header starts at `p`, when it is one.
bool ReadMp3Header(const uint8_t* p, Mp3Frame* frame)
{
    // A header opens with eleven set bits: the first byte and the top three bits of the second.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const uint32_t version = (p[1] >> 3) & 3; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const uint32_t layer = (p[1] >> 1) & 3;   // 1 layer III, 2 layer II, 3 layer I
    const uint32_t bitrateIndex = p[2] >> 4;
    const uint32_t rateIndex = (p[2] >> 2) & 3;
    const uint32_t padding = (p[2] >> 1) & 1;
    // Reserved values are turned down, as are bitrate index 0, which names no rate to compute a
    // size from, and 15, which is invalid. This also keeps the table indexes below in range.
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static const uint16_t kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG 1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG 1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG 1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG 2 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG 2 layers II, III
    };
    static const uint32_t kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    // MPEG 1 layers I, II and III are coded 3, 2 and 1, so 3 - layer picks rows 0, 1 and 2; the
    // lower versions share row 4 for layers II and III.
    const uint32_t table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const uint32_t bitrate = uint32_t(kBitrates[table][bitrateIndex]) * 1000;
    // MPEG 2 halves the base rate and MPEG 2.5 quarters it: 44100 becomes 22050 or 11025.
    frame->sampleRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    if (layer == 3)
    {
        frame->samples = 384;
        frame->bytes = (12 * bitrate / frame->sampleRate + padding) * 4;
    }
    else
    {
        frame->samples = (layer == 1 && !mpeg1) ? 576 : 1152;
        // The division rounds down: 1152 / 8 * 128000 / 44100 gives 417 bytes, or 418 with
        // padding.
        frame->bytes = frame->samples / 8 * bitrate / frame->sampleRate + padding;
    }
    return frame->bytes >= 4;
}
} // namespace

bool FakeMp3Length(const uint8_t* bytes, size_t size, uint64_t* samples, uint32_t* sampleRate)
{
    *samples = 0;
    *sampleRate = 0;
    size_t p = 0;
    if (size >= 10 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3')
    {
        // The tag size holds seven bits in each byte: 0, 0, 2, 1 means 257. It leaves out the
        // ten-byte header and the optional footer, which the next step adds.
        const size_t tag = size_t(bytes[6] & 0x7F) << 21 | size_t(bytes[7] & 0x7F) << 14 |
                           size_t(bytes[8] & 0x7F) << 7 | size_t(bytes[9] & 0x7F);
        p = 10 + tag + ((bytes[5] & 0x10) ? 10 : 0);
    }
    // An ID3v1 tag closes the data.
    if (size >= 128 && bytes[size - 128] == 'T' && bytes[size - 127] == 'A' && bytes[size - 126] == 'G')
        size -= 128;
    // Just the header has to fit, so a last frame that is cut short still counts with all its
    // samples.
    while (p + 4 <= size)
    {
        Mp3Frame frame;
        if (!ReadMp3Header(bytes + p, &frame))
        {
            // Moves one byte at a time over junk until a header is found again.
            ++p;
            continue;
        }
        // The first frame sets the rate; a rate still at zero at the end means that no frame was
        // found.
        if (*sampleRate == 0)
            *sampleRate = frame.sampleRate;
        *samples += frame.samples;
        p += frame.bytes;
    }
    return *sampleRate != 0;
}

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

float FakeRendererSample::Duration()
{
    if (!data)
        return duration;
    // Without a rate there is no length to work out, and the division below would be by zero.
    if (data->SampleRate() == 0)
        return 0.0f;
    return WholeMilliseconds(double(data->SampleCount()) / double(data->SampleRate()));
}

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
    // The exact position is kept beside the reported time, because Advance counts on from it.
    m_position = double(seconds);
    calls.push_back("seek " + Number(seconds));
}

void FakeSoundChannel::SetLoops(int count, float in, float out)
{
    loopCount = count;
    inTime = in;
    outTime = out;
    // A count of zero or less still plays the part once.
    m_playsLeft = count > 1 ? count : 1;
    m_position = double(in);
    time = in;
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
    // The points are copied, so the caller's array may go away after the call.
    envelope.assign(points, points + count);
    calls.push_back("envelope " + std::to_string(count));
}

void FakeSoundChannel::Advance(double seconds)
{
    // Written as a negated comparison so that a NaN step is turned away as well.
    if (!IsPlaying() || !(seconds > 0.0))
        return;
    const double length = double(sample->Duration());
    const double in = double(inTime) > 0.0 ? double(inTime) : 0.0;
    // An out time counts when it lies after the start and before the sound's end; otherwise, as
    // with 0, the part runs to the end.
    const double end = double(outTime) > in && double(outTime) < length ? double(outTime) : length;
    double left = seconds;
    if (m_position + left < end - kEndTolerance)
        m_position += left;
    else
    {
        // The part ends within this time: the next plays from its start, as often as the
        // loops allow.
        left -= end - m_position;
        --m_playsLeft;
        const double part = end - in;
        // Skips whole plays in one step, so a long advance needs no loop. With a part from 0.5 to
        // 2, five plays left and the position at 1.5, advancing 4 seconds leaves 3.5 after this
        // play; two whole plays use 3, two plays remain and the position is 1.
        const double whole = part > kEndTolerance ? std::floor((left + kEndTolerance) / part) : 0.0;
        // An empty part ends at once, since it could never use up the time left.
        if (m_playsLeft <= 0 || part <= kEndTolerance || whole >= double(m_playsLeft))
        {
            m_playsLeft = 0;
            m_position = end;
            finished = true;
        }
        else
        {
            m_playsLeft -= int64_t(whole);
            m_position = in + (left - whole * part);
            // The tolerance can count a play that is a hair short, which would put the position
            // just before the part's start.
            if (m_position < in)
                m_position = in;
        }
    }
    // Only the reported time is rounded; rounding `m_position` too would add up errors over many
    // small steps.
    time = WholeMilliseconds(m_position);
}

FakeSoundRenderer::~FakeSoundRenderer()
{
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
    lastChannelMode = mode;
    // The mode is recorded even for a refused request. A sample passed here must be a
    // FakeRendererSample, as the cast below does not check it.
    if (refuseChannels || !sample)
        return nullptr;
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
    float seconds = loadedDuration;
    uint32_t size = loadedBytes;
    if (readFiles)
    {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        uint64_t count = 0;
        uint32_t rate = 0;
        // This stops a file that could not be opened; an empty one passes and is turned down below
        // for having no frames.
        if (!in.good() && !in.eof())
            return nullptr;
        if (!FakeMp3Length(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &count, &rate))
            return nullptr;
        seconds = WholeMilliseconds(double(count) / double(rate));
        size = bytes.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes.size());
    }
    FakeRendererSample* s = new FakeRendererSample(nullptr);
    s->duration = seconds;
    s->bytesTotal = size;
    // The file counts as fully loaded from the start, for streaming loads too.
    s->bytesLoaded = size;
    s->AddRef();
    samples.push_back(s);
    return s;
}

void FakeSoundRenderer::Advance(double seconds)
{
    size_t kept = 0;
    for (FakeSoundChannel* c : channels)
    {
        c->Advance(seconds);
        // A count of 1 means that just the list's own reference is left. The check follows the
        // advance, so a sound that ends in this step goes at once; a paused channel that nobody
        // holds goes too.
        if (c->GetRefCount() == 1 && !c->IsPlaying())
        {
            c->Release();
            continue;
        }
        // Kept channels move up over the dropped ones, which preserves their order, and the resize
        // cuts off the stale tail.
        channels[kept++] = c;
    }
    channels.resize(kept);
}
