#include "platform/VPlatformMp3Decoder.h"

#include "tests/support/Corpus.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/swf/MovieTags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The MP3 data of a movie's stream sound: the SoundStreamBlock bodies after their sample
// count and seek samples, end to end, and the sample count the blocks declare.
struct StreamMp3
{
    std::vector<uint8_t> data;
    uint64_t declaredSamples = 0;
    size_t blocks = 0;
};

StreamMp3 ReadStreamMp3(const std::string& path)
{
    StreamMp3 out;
    for (const MovieTag& tag : ReadMovieTags(path))
    {
        if (tag.code != 19 || tag.insideSprite || tag.body.size() < 4)
            continue;
        out.declaredSamples += uint64_t(tag.body[0] | tag.body[1] << 8);
        out.data.insert(out.data.end(), tag.body.begin() + 4, tag.body.end());
        ++out.blocks;
    }
    return out;
}

class CollectingSink : public VPlatformMp3Decoder::Sink
{
public:
    bool OnSamples(const int16_t* samples, size_t frameCount) override
    {
        ++calls;
        samplesSeen.insert(samplesSeen.end(), samples, samples + frameCount * channels);
        return refuseAfter < 0 || calls <= refuseAfter;
    }
    std::vector<int16_t> samplesSeen;
    int channels = 1;
    int calls = 0;
    int refuseAfter = -1;
};

// Least-squares fit of a*sin + b*cos + c at a given frequency over [from, to) of one
// channel; answers the ratio of the fitted signal's power to the residual's, in dB.
double SineFitSnr(const std::vector<int16_t>& pcm, int channels, int channel, double rate, double frequency,
                  size_t from, size_t to)
{
    const double w = 2.0 * M_PI * frequency / rate;
    double m[3][4] = {};
    for (size_t i = from; i < to; ++i)
    {
        double v[3] = {std::sin(w * double(i)), std::cos(w * double(i)), 1.0};
        double y = pcm[i * channels + channel];
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                m[r][c] += v[r] * v[c];
            m[r][3] += v[r] * y;
        }
    }
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (r != c)
            {
                double f = m[r][c] / m[c][c];
                for (int k = 0; k < 4; ++k)
                    m[r][k] -= f * m[c][k];
            }
    double coef[3] = {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
    double signal = 0, residual = 0;
    for (size_t i = from; i < to; ++i)
    {
        double fit = coef[0] * std::sin(w * double(i)) + coef[1] * std::cos(w * double(i)) + coef[2];
        double y = pcm[i * channels + channel];
        signal += fit * fit;
        residual += (y - fit) * (y - fit);
    }
    return 10.0 * std::log10(signal / residual);
}

struct CorpusSound
{
    const char* file;
    int32_t rate;
    int32_t channels;
    double toneHz; // the tone the movie was made with
};

const CorpusSound kCorpusSounds[] = {
    {"mp3-stream-mono-11025.swf", 11025, 1, 330.0},
    {"mp3-stream-mono-22050.swf", 22050, 1, 440.0},
    {"mp3-stream-stereo-44100.swf", 44100, 2, 660.0},
};

// The corpus movies are read through the loader's stream reader, which needs the kernel.
using VPlatformMp3DecoderTest = KernelTest;
}

TEST_F(VPlatformMp3DecoderTest, CorpusStreamsDecodeToTheirToneWithEveryFrameKept)
{
    VPlatformMp3Decoder decoder;
    ASSERT_TRUE(decoder.IsUsable()) << decoder.SetupError();
    for (const CorpusSound& row : kCorpusSounds)
    {
        SCOPED_TRACE(row.file);
        StreamMp3 mp3 = ReadStreamMp3(Corpus::Dir() + "/sound/" + row.file);
        ASSERT_GT(mp3.blocks, 0u);

        CollectingSink sink;
        sink.channels = row.channels;
        ASSERT_EQ(decoder.Decode(mp3.data.data(), mp3.data.size(), &sink), VPlatformMp3Decoder::kOk);
        EXPECT_EQ(decoder.Rate(), row.rate);
        ASSERT_EQ(decoder.Channels(), row.channels);
        // Untrimmed: whole MPEG frames (1152 samples at 32 kHz and up, 576 below), and
        // exactly the count the movie's blocks declare.
        const uint64_t frameSamples = row.rate >= 32000 ? 1152 : 576;
        EXPECT_EQ(decoder.FrameCount() % frameSamples, 0u);
        EXPECT_EQ(decoder.FrameCount(), mp3.declaredSamples);
        ASSERT_EQ(sink.samplesSeen.size(), decoder.FrameCount() * size_t(row.channels));

        // The tone lasts 1.5 s within one MPEG frame; the count adds the coder delays
        // (under 1152 + 529 samples) and the padding of the last frame.
        size_t first = SIZE_MAX, last = 0;
        for (size_t i = 0; i < decoder.FrameCount(); ++i)
            if (std::abs(int(sink.samplesSeen[i * row.channels])) > 1000)
            {
                first = std::min(first, i);
                last = i;
            }
        ASSERT_NE(first, SIZE_MAX);
        const double toneSamples = 1.5 * row.rate;
        EXPECT_NEAR(double(last - first), toneSamples, double(frameSamples));
        EXPECT_GE(double(decoder.FrameCount()), toneSamples);
        EXPECT_LE(double(decoder.FrameCount()), toneSamples + 1152 + 529 + double(frameSamples));

        // A sine of the tone's frequency: zero crossings over the steady part, then a fit
        // at that frequency that leaves little besides the tone. A tenth of a hertz off
        // already costs some 60 dB of the fit, so the frequency is pinned down closely.
        const size_t from = first + size_t(row.rate / 20), to = last - size_t(row.rate / 20);
        for (int channel = 0; channel < row.channels; ++channel)
        {
            size_t firstUp = 0, lastUp = 0, ups = 0;
            for (size_t i = from + 1; i < to; ++i)
                if (sink.samplesSeen[(i - 1) * row.channels + channel] < 0 &&
                    sink.samplesSeen[i * row.channels + channel] >= 0)
                {
                    if (ups++ == 0)
                        firstUp = i;
                    lastUp = i;
                }
            ASSERT_GT(ups, 10u);
            double crossingHz = double(ups - 1) * row.rate / double(lastUp - firstUp);
            EXPECT_NEAR(crossingHz, row.toneHz, 0.5);
            double snr = SineFitSnr(sink.samplesSeen, row.channels, channel, row.rate, row.toneHz, from, to);
            EXPECT_GT(snr, 40.0);
            EXPECT_LT(SineFitSnr(sink.samplesSeen, row.channels, channel, row.rate, row.toneHz + 0.1, from, to),
                      snr - 20.0);
            printf("%s channel %d: %.0f Hz, %llu samples, tone %.4f s, SNR %.1f dB\n", row.file, channel,
                   crossingHz, (unsigned long long)decoder.FrameCount(), double(last - first) / row.rate, snr);
            RecordProperty(std::string(row.file) + "_snr_db_" + std::to_string(channel), std::to_string(snr));
        }

        // Counting without a sink gives the same answer.
        ASSERT_EQ(decoder.Decode(mp3.data.data(), mp3.data.size(), nullptr), VPlatformMp3Decoder::kOk);
        EXPECT_EQ(decoder.FrameCount(), mp3.declaredSamples);
        EXPECT_EQ(decoder.Rate(), row.rate);
    }
}

TEST_F(VPlatformMp3DecoderTest, DataWithoutFramesIsNoAudioNotSuccess)
{
    VPlatformMp3Decoder decoder;
    ASSERT_TRUE(decoder.IsUsable());
    std::vector<uint8_t> noise(4000);
    uint32_t x = 12345;
    for (uint8_t& b : noise)
    {
        x = x * 1103515245u + 12345u;
        b = uint8_t((x >> 16) & 0x7F); // no 0xFF byte, so no frame sync can be found
    }
    const struct
    {
        const void* data;
        size_t size;
    } cases[] = {{nullptr, 0}, {noise.data(), 0}, {noise.data(), noise.size()}, {nullptr, 100}};
    for (const auto& c : cases)
    {
        CollectingSink sink;
        EXPECT_EQ(decoder.Decode(c.data, c.size, &sink), VPlatformMp3Decoder::kNoAudio);
        EXPECT_EQ(decoder.FrameCount(), 0u);
        EXPECT_EQ(sink.calls, 0);
    }
}

TEST_F(VPlatformMp3DecoderTest, CutLastFrameIsDroppedAndTheRestKept)
{
    StreamMp3 mp3 = ReadStreamMp3(Corpus::Dir() + "/sound/mp3-stream-mono-22050.swf");
    ASSERT_GT(mp3.data.size(), 1000u);
    VPlatformMp3Decoder decoder;
    ASSERT_EQ(decoder.Decode(mp3.data.data(), mp3.data.size(), nullptr), VPlatformMp3Decoder::kOk);
    const uint64_t whole = decoder.FrameCount();
    // Half of the last frame (each block here holds one frame of about 213 bytes).
    EXPECT_EQ(decoder.Decode(mp3.data.data(), mp3.data.size() - 100, nullptr), VPlatformMp3Decoder::kOk);
    EXPECT_EQ(decoder.FrameCount(), whole - 576);
}

TEST_F(VPlatformMp3DecoderTest, ChangeOfRateStopsBeforeTheNewFormat)
{
    StreamMp3 mono = ReadStreamMp3(Corpus::Dir() + "/sound/mp3-stream-mono-11025.swf");
    StreamMp3 stereo = ReadStreamMp3(Corpus::Dir() + "/sound/mp3-stream-stereo-44100.swf");
    std::vector<uint8_t> both = mono.data;
    both.insert(both.end(), stereo.data.begin(), stereo.data.end());
    VPlatformMp3Decoder decoder;
    CollectingSink sink;
    EXPECT_EQ(decoder.Decode(both.data(), both.size(), &sink), VPlatformMp3Decoder::kFormatChanged);
    EXPECT_EQ(decoder.Rate(), 11025);
    EXPECT_EQ(decoder.Channels(), 1);
    EXPECT_EQ(decoder.FrameCount(), mono.declaredSamples);
    EXPECT_EQ(sink.samplesSeen.size(), mono.declaredSamples);
}

TEST_F(VPlatformMp3DecoderTest, SinkRefusalStopsDecoding)
{
    StreamMp3 mp3 = ReadStreamMp3(Corpus::Dir() + "/sound/mp3-stream-stereo-44100.swf");
    VPlatformMp3Decoder decoder;
    CollectingSink sink;
    sink.channels = 2;
    sink.refuseAfter = 1;
    EXPECT_EQ(decoder.Decode(mp3.data.data(), mp3.data.size(), &sink), VPlatformMp3Decoder::kStopped);
    EXPECT_EQ(sink.calls, 2);
    EXPECT_LT(decoder.FrameCount(), mp3.declaredSamples);
    // The next sound starts afresh.
    EXPECT_EQ(decoder.Decode(mp3.data.data(), mp3.data.size(), nullptr), VPlatformMp3Decoder::kOk);
    EXPECT_EQ(decoder.FrameCount(), mp3.declaredSamples);
}
