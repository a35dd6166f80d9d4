/*
 * Drives a stream sound head frame by frame and checks when it starts, restarts, corrects or drops
 * its channel. SyncStreamSound gets a context with the support state, renderer, frame length and
 * frame delay, and it finds and stores the channel through a holder. The fake channel notes its
 * calls as text, so a test can compare them with what the frame number should cause. The fixture's
 * head covers frames 10 to 99.
 */
#include "loader/sound/QvxStreamSoundHead.h"

#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/FakeSoundRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A sprite's hold on its stream channel; letting go of a channel stops it.
class FakeHolder : public QvxStreamSoundHolder
{
public:
    // Only gives back the holder's reference; the pause on letting go happens in SetStreamSound.
    ~FakeHolder()
    {
        if (channel)
            channel->Release();
    }
    QvxSoundChannel* GetStreamSound() override { return channel; }
    void SetStreamSound(QvxSoundChannel* c) override
    {
        // The new channel is referenced before the old one is released, so passing the channel
        // already held cannot destroy it halfway.
        if (c)
            c->AddRef();
        if (channel)
        {
            channel->Pause(true);
            channel->Release();
        }
        channel = c;
        ++sets;
    }
    QvxSoundChannel* channel = nullptr;
    // Counts calls with null too, so 0 proves that the head left the holder alone.
    int sets = 0;
};

class QvxStreamSoundHeadTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_renderer = new FakeSoundRenderer;
        m_head = new QvxStreamSoundHead;
        m_head->FirstFrame = 10;
        m_head->EndFrame = 100;
        QvxStreamSoundBuffer* data = new QvxStreamSoundBuffer(kQvxSoundMp3 | kQvxSound16Bit, 44100);
        QvxSoundSample* sample = new QvxSoundSample(data);
        // The creator's reference goes as soon as the object is handed over: the sample then keeps
        // the buffer alive, and the head keeps the sample.
        data->Release();
        m_head->SetSample(sample);
        sample->Release();
    }
    void TearDown() override
    {
        m_head->Release();
        m_renderer->Release();
        KernelTest::TearDown();
    }

    // The support state of a host: tolerance 0.1 s, a check every 15 frames.
    QvxMovieSoundContext Context(QvxSoundSupportState* state)
    {
        QvxMovieSoundContext context;
        context.state = state;
        context.renderer = m_renderer;
        context.secondsPerFrame = 0.1f;
        // Points at the fixture's member, so a test can preset the movie's delay and read what the
        // head made of it.
        context.frameDelay = &m_frameDelay;
        return context;
    }

    // The cast holds because the channels come from the fake renderer. A null channel stays null.
    FakeSoundChannel* Playing(FakeHolder& holder) { return static_cast<FakeSoundChannel*>(holder.channel); }

    FakeSoundRenderer* m_renderer = nullptr;
    QvxStreamSoundHead* m_head = nullptr;
    int32_t m_frameDelay = 0;
};
}

TEST_F(QvxStreamSoundHeadTest, EnteringTheStreamStartsAChannelAtTheFramesTime)
{
    QvxSoundSupportState* state = new QvxSoundSupportState(m_renderer, 0.1f, 15, 2);
    FakeHolder holder;
    // Frame 25 is 15 frames after FirstFrame 10; at 0.1 s a frame the channel starts at 1.5 s.
    ASSERT_TRUE(m_head->SyncStreamSound(Context(state), 25, &holder));
    ASSERT_NE(holder.channel, nullptr);
    EXPECT_EQ(m_renderer->lastChannelMode, 1);
    EXPECT_EQ(Playing(holder)->calls, (std::vector<std::string>{"seek 1.5", "resume"}));
    // Playing on: nothing more between checks.
    ASSERT_TRUE(m_head->SyncStreamSound(Context(state), 26, &holder));
    EXPECT_EQ(m_renderer->channels.size(), 1u);
    EXPECT_EQ(Playing(holder)->calls.size(), 2u);
    // A channel that ended is started again.
    Playing(holder)->finished = true;
    // The replacement starts at the current frame's time, (27 - 10) * 0.1 = 1.7 s, not at the
    // beginning.
    ASSERT_TRUE(m_head->SyncStreamSound(Context(state), 27, &holder));
    EXPECT_EQ(m_renderer->channels.size(), 2u);
    EXPECT_EQ(Playing(holder)->calls.front(), "seek 1.7");
    // Past the end frame the channel goes.
    ASSERT_TRUE(m_head->SyncStreamSound(Context(state), 100, &holder));
    // EndFrame itself is already outside the range. Clearing the holder pauses the second channel,
    // whose call list is still read through the renderer's list.
    EXPECT_EQ(holder.channel, nullptr);
    EXPECT_EQ(m_renderer->channels[1]->calls.back(), "pause");
    state->Release();
}

TEST_F(QvxStreamSoundHeadTest, DriftBeyondTheToleranceIsCorrectedAtSyncFramesByMode)
{
    const struct
    {
        // Mode 0 never corrects, mode 1 seeks the sound, and mode 2 lets the movie wait when the
        // sound is ahead.
        int32_t mode;
        uint32_t frame;
        float channelTime; // expected time at frame 30 is 2.0 s
        int32_t delayBefore;
        std::vector<std::string> calls;
        int32_t delayAfter;
    } rows[] = {
        {1, 30, 2.5f, 0, {"seek 2"}, 0},     // ahead: moved back
        {2, 30, 2.35f, 0, {}, 4},            // ahead by 3.5 frames: the movie waits 3 + 1
        {2, 30, 2.35f, 2, {}, 2},            // already waiting
        {2, 30, 2.15f, 0, {}, 2},            // ahead by one whole frame and a half
        {2, 30, 1.5f, 0, {"seek 2"}, 0},     // behind: moved on in every mode
        {1, 30, 2.05f, 0, {}, 0},            // within the tolerance
        {1, 31, 2.5f, 0, {}, 0},             // not a sync frame
        {0, 30, 2.5f, 0, {}, 0},             // no syncing
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " frame " << row.frame << " at " << row.channelTime);
        QvxSoundSupportState* state = new QvxSoundSupportState(m_renderer, 0.1f, 15, row.mode);
        FakeHolder holder;
        // Frame 29 creates the channel and is no multiple of 15, so no check falls on it. Clearing
        // the calls then removes the starting seek and resume, and what remains comes from the
        // checked frame.
        ASSERT_TRUE(m_head->SyncStreamSound(Context(state), 29, &holder));
        FakeSoundChannel* channel = Playing(holder);
        ASSERT_NE(channel, nullptr);
        channel->calls.clear();
        channel->time = row.channelTime;
        m_frameDelay = row.delayBefore;
        ASSERT_TRUE(m_head->SyncStreamSound(Context(state), row.frame, &holder));
        EXPECT_EQ(channel->calls, row.calls);
        EXPECT_EQ(m_frameDelay, row.delayAfter);
        state->Release();
    }
}

TEST_F(QvxStreamSoundHeadTest, NothingPlaysWithoutDataRendererOrChannel)
{
    QvxSoundSupportState* state = new QvxSoundSupportState(m_renderer, 0.1f, 15, 2);
    FakeHolder holder;
    QvxMovieSoundContext noRenderer = Context(state);
    noRenderer.renderer = nullptr;
    // Having nothing to play with counts as success, and the holder is not even asked to clear its
    // channel.
    EXPECT_TRUE(m_head->SyncStreamSound(noRenderer, 20, &holder));
    EXPECT_TRUE(m_head->SyncStreamSound(Context(nullptr), 20, &holder));
    EXPECT_EQ(holder.sets, 0);
    // Before the first frame: nothing to start, nothing to stop.
    EXPECT_TRUE(m_head->SyncStreamSound(Context(state), 9, &holder));
    EXPECT_EQ(holder.sets, 0);

    QvxStreamSoundHead* empty = new QvxStreamSoundHead;
    // Keeps frame 20 from lying past the end, so that the absent sample is what stops the sound.
    empty->EndFrame = 100;
    EXPECT_TRUE(empty->SyncStreamSound(Context(state), 20, &holder));
    EXPECT_EQ(holder.sets, 0);
    empty->Release();

    m_renderer->refuseChannels = true;
    // A renderer that gives no channel is the one case here that returns false.
    EXPECT_FALSE(m_head->SyncStreamSound(Context(state), 20, &holder));
    EXPECT_EQ(holder.channel, nullptr);
    state->Release();
}
