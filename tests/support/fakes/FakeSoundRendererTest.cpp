#include "tests/support/fakes/FakeSoundRenderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/KernelFixture.h"

namespace
{
// `count` MP3 frames of the given header (their bodies zeros), `gap` bytes of junk before
// each one.
std::vector<uint8_t> Frames(const uint8_t header[4], size_t frameBytes, int count, size_t gap = 0)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i)
    {
        bytes.insert(bytes.end(), gap, 0x11);
        bytes.insert(bytes.end(), header, header + 4);
        bytes.insert(bytes.end(), frameBytes - 4, 0);
    }
    return bytes;
}
} // namespace

class FakeSoundRendererTest : public KernelTest
{
};

// An MP3 file lasts the samples of its frames: 1152 a frame for MPEG 1, 576 for MPEG 2
// layer III; tags and junk between frames are no frames.
TEST_F(FakeSoundRendererTest, Mp3LengthCountsTheSamplesOfItsFrames)
{
    const uint8_t mpeg1[4] = {0xFF, 0xFB, 0x90, 0x00};    // layer III, 128 kbit/s, 44100 Hz: 417 bytes
    const uint8_t mpeg2[4] = {0xFF, 0xF3, 0x80, 0x00};    // layer III, 64 kbit/s, 22050 Hz: 208 bytes
    const uint8_t mpeg25[4] = {0xFF, 0xE3, 0x40, 0x00};   // layer III, 32 kbit/s, 11025 Hz: 208 bytes
    const uint8_t layer2[4] = {0xFF, 0xFD, 0x84, 0x00};   // MPEG 1 layer II, 128 kbit/s, 48000 Hz: 384 bytes
    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.insert(tagged.end(), 20, 0xFF); // tag bytes that look like frame syncs
    const std::vector<uint8_t> body = Frames(mpeg1, 417, 3);
    tagged.insert(tagged.end(), body.begin(), body.end());
    struct Row
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool found;
        uint64_t samples;
        uint32_t rate;
    } rows[] = {
        {"MPEG 1", Frames(mpeg1, 417, 10), true, 11520, 44100},
        {"MPEG 2", Frames(mpeg2, 208, 4), true, 2304, 22050},
        {"MPEG 2.5", Frames(mpeg25, 208, 2), true, 1152, 11025},
        {"layer II", Frames(layer2, 384, 5), true, 5760, 48000},
        {"junk between frames", Frames(mpeg1, 417, 2, 7), true, 2304, 44100},
        {"ID3v2 tag first", tagged, true, 3456, 44100},
        {"no frame", std::vector<uint8_t>(500, 0x42), false, 0, 0},
        {"a header alone", {0xFF, 0xFB}, false, 0, 0},
    };
    for (const Row& row : rows)
    {
        uint64_t samples = 99;
        uint32_t rate = 99;
        EXPECT_EQ(FakeMp3Length(row.bytes.data(), row.bytes.size(), &samples, &rate), row.found) << row.name;
        EXPECT_EQ(samples, row.samples) << row.name;
        EXPECT_EQ(rate, row.rate) << row.name;
    }
}

// Advanced by the frame time, a channel plays its part as many times as its loops say and
// then finishes; a paused one keeps its place.
TEST_F(FakeSoundRendererTest, ChannelsPlayTheirLoopsInTheTimeGiven)
{
    FakeSoundRenderer* renderer = new FakeSoundRenderer;
    renderer->loadedDuration = 2.0f;
    QvxSoundRendererSample* sample = renderer->LoadSoundFile("two-seconds.mp3", false);
    struct Row
    {
        int loops;
        float in, out;
        double advance;    // seconds, in steps of 0.25
        bool playing;
        float time;
    } rows[] = {
        {1, 0, 0, 1.75, true, 1.75f},  {1, 0, 0, 2.0, false, 2.0f},    {2, 0, 0, 3.5, true, 1.5f},
        {2, 0.5f, 0, 2.5, true, 1.5f}, {2, 0.5f, 1.0f, 1.0, false, 1.0f}, {0, 0, 0, 2.0, false, 2.0f},
        {1000000, 0, 0, 10.25, true, 0.25f},
    };
    for (const Row& row : rows)
    {
        QvxSoundChannel* base = renderer->CreateChannel(sample, 1);
        FakeSoundChannel* channel = static_cast<FakeSoundChannel*>(base);
        channel->SetLoops(row.loops, row.in, row.out);
        channel->Pause(false);
        for (double t = 0; t < row.advance - 1e-9; t += 0.25)
            renderer->Advance(0.25);
        EXPECT_EQ(channel->IsPlaying(), row.playing) << row.loops << " loops, " << row.advance << " s";
        EXPECT_FLOAT_EQ(channel->Time(), row.time) << row.loops << " loops, " << row.advance << " s";
        channel->Pause(true);
        renderer->Advance(1.0);
        EXPECT_FLOAT_EQ(channel->Time(), row.time) << "paused";
        base->Release();
    }
    sample->Release();
    renderer->Release();
}
