// A clip's sound state with the fake renderer's channels: the defaults without a state,
// volumes multiplied down the clips, play-list membership while a sound plays, the
// completion notice, and which sounds a goto stops.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "loader/sound/QvxSoundSupportState.h"
#include "loader/states/QvxStateSet.h"
#include "player/sprite/QvxSpriteSoundState.h"
#include "player/sprite/VASMovieClipMethods.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/player/MovieClipScript.h"
#include "tests/support/fakes/FakeSoundRenderer.h"

using namespace clipscript;

namespace
{
std::vector<VASScriptObject*> g_completed;

void RecordCompletion(VASScriptObject* sound)
{
    g_completed.push_back(sound);
}

class SpriteSoundStateTest : public MovieClipFixture
{
protected:
    void SetUp() override
    {
        MovieClipFixture::SetUp();
        m_saved = VAS_GetClassServices();
        VASClassServices services = m_saved;
        services.soundNotifyComplete = RecordCompletion;
        VAS_SetClassServices(services);
        g_completed.clear();
        sample = new FakeRendererSample(nullptr);
    }
    void TearDown() override
    {
        for (FakeSoundChannel* channel : made)
            channel->Release();
        sample->Release();
        MovieClipFixture::TearDown();
        VAS_SetClassServices(m_saved);
    }

    FakeSoundChannel* NewChannel()
    {
        FakeSoundChannel* channel = new FakeSoundChannel(sample);
        channel->Pause(false);
        made.push_back(channel);
        return channel;
    }

    // A movie of nested empty clips "p" and "p.c" (and a 3-frame clip "s"), frames of
    // nothing after the first.
    bool OpenNestedClips(uint16_t frames = 1)
    {
        SwfMovie movie;
        movie.frameCount = frames;
        EmptySprite(movie.tags, 1, 3);
        Place(movie.tags, 1, 1, "s");
        ActionAssembler a;
        Do(a, "this", "createEmptyMovieClip", {Item::String("p"), Item::Int(1)});
        Do(a, "p", "createEmptyMovieClip", {Item::String("c"), Item::Int(1)});
        DoAction(movie.tags, a);
        for (uint16_t i = 0; i < frames; ++i)
            movie.tags.ShowFrame();
        const bool opened = Open(movie);
        // The SDK's start on a process's first open fills the class services with the
        // Sound class's own completion notice: the recorder goes back in after it.
        VASClassServices services = VAS_GetClassServices();
        services.soundNotifyComplete = RecordCompletion;
        VAS_SetClassServices(services);
        return opened;
    }

    static bool InPlayList(QvxSprite* clip)
    {
        return (clip->GetScriptFlags() & kQvxScriptInPlayList) != 0;
    }

    FakeRendererSample* sample = nullptr;
    std::vector<FakeSoundChannel*> made;

private:
    VASClassServices m_saved;
};
} // namespace

TEST_F(SpriteSoundStateTest, ClipWithoutSoundsHasNoStateAndReadsTheDefaults)
{
    ASSERT_TRUE(OpenNestedClips());
    QvxSprite* c = Clip("p.c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetSoundState(), nullptr);
    EXPECT_EQ(c->GetSoundVolume(), 100);
    EXPECT_EQ(c->GetSoundPan(), 0);
    EXPECT_EQ(c->GetSoundPosition(nullptr), 0.0f);
    EXPECT_EQ(c->GetStreamSound(), nullptr);
    c->SetStreamSound(nullptr);
    EXPECT_EQ(c->GetSoundState(), nullptr) << "stopping nothing makes no state";
}

TEST_F(SpriteSoundStateTest, VolumeAndPanMultiplyDownTheEnclosingClips)
{
    ASSERT_TRUE(OpenNestedClips());
    QvxSprite* level = host.Root()->GetLevel0Sprite();
    QvxSprite* p = Clip("p");
    QvxSprite* c = Clip("p.c");
    ASSERT_TRUE(p && c);
    FakeSoundChannel* channel = NewChannel();
    c->AttachSound(channel, nullptr, nullptr);

    struct Case
    {
        int32_t levelVolume, parentVolume, childVolume;
        int32_t levelPan, parentPan, childPan;
    };
    const Case cases[] = {
        {100, 50, 100, 0, 0, 0},
        {50, 50, 40, 100, 100, 50},
        {100, 200, 25, -100, 50, 100},
        {0, 100, 100, 100, -100, -100},
    };
    for (const Case& k : cases)
    {
        level->SetSoundVolume(k.levelVolume);
        level->SetSoundPan(k.levelPan);
        p->SetSoundVolume(k.parentVolume);
        p->SetSoundPan(k.parentPan);
        c->SetSoundVolume(k.childVolume);
        c->SetSoundPan(k.childPan);
        const float volume = k.levelVolume / 100.0f * k.parentVolume / 100.0f * k.childVolume / 100.0f;
        const float pan = k.levelPan / 100.0f * k.parentPan / 100.0f * k.childPan / 100.0f;
        EXPECT_FLOAT_EQ(c->GetSoundVolumeScale(), volume);
        EXPECT_FLOAT_EQ(channel->volume, volume) << "the child's channel follows every change above it";
        EXPECT_FLOAT_EQ(channel->pan, pan);
    }
}

TEST_F(SpriteSoundStateTest, ParentAtHalfVolumeHalvesAChildAtFullAndAnAncestorWithoutStatePansToCentre)
{
    ASSERT_TRUE(OpenNestedClips());
    QvxSprite* p = Clip("p");
    QvxSprite* c = Clip("p.c");
    ASSERT_TRUE(p && c);
    FakeSoundChannel* channel = NewChannel();
    c->AttachSound(channel, nullptr, nullptr);
    p->SetSoundVolume(50);
    EXPECT_FLOAT_EQ(channel->volume, 0.5f);
    EXPECT_FLOAT_EQ(c->GetSoundVolumeScale(), 0.5f);
    // _level0 has no state: it counts as pan 0.
    p->SetSoundPan(100);
    c->SetSoundPan(100);
    EXPECT_FLOAT_EQ(c->GetSoundPanScale(), 0.0f);
}

TEST_F(SpriteSoundStateTest, ClipKeptOnlyByASoundLeavesThePlayListWhenItEndsAndCompletesOnce)
{
    ASSERT_TRUE(OpenNestedClips());
    QvxSprite* c = Clip("p.c");
    ASSERT_NE(c, nullptr);
    host.Step();
    host.Step();
    ASSERT_FALSE(InPlayList(c)) << "a one-frame clip stops and leaves the play list";

    VASRunContext* ctx = c->GetOwnRunContext();
    VASScriptObject* sound = VASScriptObject::Create(*ctx);
    ASSERT_NE(sound, nullptr);
    FakeSoundChannel* channel = NewChannel();
    c->RegisterSoundObject(sound);
    c->AttachSound(channel, sound, nullptr);
    EXPECT_TRUE(InPlayList(c)) << "a playing sound keeps the clip advancing";
    EXPECT_TRUE(c->IsSoundActive(channel));
    channel->time = 1.25f;
    EXPECT_FLOAT_EQ(c->GetSoundPosition(sound), 1.25f);
    host.Step();
    EXPECT_TRUE(InPlayList(c));
    EXPECT_TRUE(g_completed.empty());

    channel->finished = true;
    host.Step();
    EXPECT_FALSE(InPlayList(c));
    ASSERT_EQ(g_completed.size(), 1u);
    EXPECT_EQ(g_completed[0], sound);
    host.Step();
    EXPECT_EQ(g_completed.size(), 1u) << "onSoundComplete is called once";
    c->UnregisterSoundObject(sound);
    sound->ReleaseChecked();
}

TEST_F(SpriteSoundStateTest, GotoAndStopStopsTheStreamSoundButNotEventSounds)
{
    ASSERT_TRUE(OpenNestedClips());
    QvxSprite* s = Clip("s");
    ASSERT_NE(s, nullptr);
    FakeSoundChannel* stream = NewChannel();
    FakeSoundChannel* event = NewChannel();
    s->SetStreamSound(stream);
    s->AttachSound(event, nullptr, nullptr);
    ASSERT_EQ(s->GetStreamSound(), stream);
    ASSERT_TRUE(s->IsSoundActive(stream));

    VASRunContext* ctx = s->GetOwnRunContext();
    VASVariant result;
    VASVariant frame(int32_t(3));
    ctx->GetStack().Push(frame);
    const uint32_t first = ctx->GetStack().GetTopIndex();
    {
        VASCallInfo info(&result, static_cast<VASScriptTarget*>(s), *ctx, 1, first);
        VAS_MovieClipGotoAndStop(info);
    }
    ctx->GetStack().Pop();
    EXPECT_EQ(s->GetCurrentFrame(), 2u);
    EXPECT_EQ(s->GetStreamSound(), nullptr);
    EXPECT_TRUE(stream->paused) << "the stream sound stopped";
    EXPECT_TRUE(event->IsPlaying()) << "an event sound plays on";
    EXPECT_TRUE(s->IsSoundActive(event));
    EXPECT_FALSE(s->IsSoundActive(stream));

    s->StopActiveSounds();
    EXPECT_FALSE(event->IsPlaying());
    EXPECT_FALSE(s->IsSoundActive(event));
}

TEST_F(SpriteSoundStateTest, RootFillsTheSoundContextOnlyWithARenderer)
{
    host.sound = false;
    ASSERT_TRUE(OpenNestedClips());
    QvxMovieRoot* root = host.Root();
    QvxMovieSoundContext context;
    EXPECT_FALSE(root->GetMovieSoundContext(&context));
    FakeSoundRenderer* renderer = new FakeSoundRenderer();
    QvxSoundSupportState* support = new QvxSoundSupportState(renderer, 0.1f, 15, 1);
    root->StateStore()->PutState(kQvxStateSoundSupport, support);
    ASSERT_TRUE(root->GetMovieSoundContext(&context));
    EXPECT_EQ(context.state, support);
    EXPECT_EQ(context.renderer, renderer);
    EXPECT_FLOAT_EQ(context.secondsPerFrame, root->GetFrameTime());
    EXPECT_NE(context.frameDelay, nullptr);
    root->StateStore()->PutState(kQvxStateSoundSupport, nullptr);
    support->Release();
    renderer->Release();
}

namespace
{
// A main timeline of `frames` frames whose stream sound has a block in each frame from
// `first` up to, not including, `end`.
SwfMovie StreamMovie(uint16_t frames, uint16_t first, uint16_t end)
{
    SwfMovie movie;
    movie.frameCount = frames;
    movie.tags.Add(45, PcmStreamHeadBody());
    for (uint16_t frame = 0; frame < frames; ++frame)
    {
        if (frame >= first && frame < end)
            movie.tags.Add(19, std::vector<uint8_t>(100, uint8_t(128 + frame)));
        movie.tags.ShowFrame();
    }
    return movie;
}

class StreamSoundTest : public MovieClipFixture
{
protected:
    void SetUp() override
    {
        MovieClipFixture::SetUp();
        renderer = new FakeSoundRenderer();
    }
    void TearDown() override
    {
        // The movie goes first: it holds the sound support and its renderer.
        EXPECT_EQ(host.Close(), "");
        if (support)
            support->Release();
        renderer->Release();
        MovieClipFixture::TearDown();
    }
    // Plays the movie with a sound support of the fake renderer (the loader reads the
    // stream tags only with one).
    bool OpenWithSound(SwfMovie& movie, uint32_t syncInterval, int32_t syncMode)
    {
        support = new QvxSoundSupportState(renderer, 0.1f, syncInterval, syncMode);
        host.loaderStates.push_back(support);
        return Open(movie);
    }
    uint32_t Frame() const { return host.Root()->GetLevel0Sprite()->GetCurrentFrame(); }

    FakeSoundRenderer* renderer = nullptr;
    QvxSoundSupportState* support = nullptr;
};
} // namespace

// The stream sound of the timeline's SoundStreamBlock tags starts on the frame of the
// first block (at its beginning) and plays on, as one channel, up to the frame of the last
// block, the stream's end frame, where it stops; the clip holds it as its stream sound
// meanwhile.
TEST_F(StreamSoundTest, TimelineStreamBlocksStartAndStopTheClipsStreamSound)
{
    SwfMovie movie = StreamMovie(10, 3, 7);
    ASSERT_TRUE(OpenWithSound(movie, 15, 0));
    QvxSprite* level = host.Root()->GetLevel0Sprite();
    ASSERT_NE(level, nullptr);
    for (uint32_t step = 0; step < 9; ++step)
    {
        const uint32_t frame = Frame();
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        if (frame < 3)
        {
            EXPECT_TRUE(renderer->channels.empty()) << "nothing plays before the first block";
            EXPECT_EQ(level->GetStreamSound(), nullptr);
        }
        else if (frame < 6) // the last block came in frame 6
        {
            ASSERT_EQ(renderer->channels.size(), 1u) << "one channel for the whole stream";
            FakeSoundChannel* channel = renderer->channels[0];
            EXPECT_EQ(level->GetStreamSound(), channel);
            EXPECT_TRUE(channel->IsPlaying());
            ASSERT_GE(channel->calls.size(), 2u);
            EXPECT_EQ(channel->calls[0], "seek 0") << "from the stream's start";
            EXPECT_TRUE(level->IsSoundActive(channel));
        }
        else
        {
            ASSERT_EQ(renderer->channels.size(), 1u);
            EXPECT_FALSE(renderer->channels[0]->IsPlaying()) << "stopped after the last block's frame";
            EXPECT_EQ(level->GetStreamSound(), nullptr);
        }
        host.Step();
    }
    EXPECT_EQ(Frame(), 9u);
}

// A stream sound that runs ahead of its timeline by more than the tolerance (sync mode 2)
// makes the timeline catch up: each played frame brings one more until the frames the
// sound led by are made up, rather than the sound being moved back.
TEST_F(StreamSoundTest, TimelineCatchesUpWithAStreamSoundAheadOfIt)
{
    SwfMovie movie = StreamMovie(60, 1, 60);
    ASSERT_TRUE(OpenWithSound(movie, 1, 2));
    const float frameTime = host.Root()->GetFrameTime();
    ASSERT_GT(frameTime, 0.0f);
    host.Step();
    ASSERT_EQ(Frame(), 1u);
    ASSERT_EQ(renderer->channels.size(), 1u);
    FakeSoundChannel* channel = renderer->channels[0];
    host.Step();
    host.Step();
    ASSERT_EQ(Frame(), 3u);

    // The sound is 2.5 frames ahead of frame 4, where the next step syncs it.
    channel->time = frameTime * (4 - 1) + frameTime * 2.5f;
    channel->calls.clear();
    std::vector<uint32_t> frames;
    for (int i = 0; i < 5; ++i)
    {
        host.Step();
        frames.push_back(Frame());
    }
    // 2 whole frames ahead: 3 frames to make up, one each step.
    EXPECT_EQ(frames, (std::vector<uint32_t>{5, 7, 9, 10, 11}));
    for (const std::string& call : channel->calls)
        if (call.rfind("seek ", 0) == 0)
            EXPECT_GE(std::strtod(call.c_str() + 5, nullptr), double(frameTime) * 5.5 - 1e-4)
                << "the sound is never moved back to the timeline: " << call;
    EXPECT_EQ(host.Root()->GetSoundFrameDelay(), 0);
}

#include "loader/states/QvxVideoSupportState.h"
#include "tests/support/fakes/CapturingLog.h"

namespace
{
// A NetStream or microphone as attachAudio sees it: an object of type 34.
class FakeAudioSource : public VASScriptObject
{
public:
    explicit FakeAudioSource(VASRunContext& ctx) : VASScriptObject(ctx) {}
    int GetObjectType() const override { return 34; }
};

// The host's video support: it records the sources handed to it with their clips.
class RecordingVideoSupport : public QvxVideoSupportState
{
public:
    void ReadDefineVideoStream(QvxLoadProcess* process, const QvxTagInfo& tag) override
    {
        (void)process;
        (void)tag;
    }
    void AttachAudio(VASScriptObject* source, QvxScriptCharacter* clip) override
    {
        attached.push_back({source, clip});
    }
    std::vector<std::pair<VASScriptObject*, QvxScriptCharacter*>> attached;
};

// clip.attachAudio(args...), as a script calls it.
void CallAttachAudio(QvxSprite* clip, const std::vector<VASVariant>& args)
{
    VASRunContext* ctx = clip->GetOwnRunContext();
    VASVariant result;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        ctx->GetStack().Push(*it);
    const uint32_t first = ctx->GetStack().GetTopIndex();
    {
        VASCallInfo info(&result, static_cast<VASScriptTarget*>(clip), *ctx, uint32_t(args.size()), first);
        VAS_MovieClipAttachAudio(info);
    }
    for (size_t i = 0; i < args.size(); ++i)
        ctx->GetStack().Pop();
}
} // namespace

// attachAudio hands an audio source (object type 34) and the clip to the host's video
// support; anything else is ignored, a call without arguments is a script error, and
// without the host's support nothing happens.
TEST_F(SpriteSoundStateTest, AttachAudioHandsAnAudioSourceAndItsClipToTheHostsVideoSupport)
{
    ASSERT_TRUE(OpenNestedClips());
    QvxSprite* s = Clip("s");
    ASSERT_NE(s, nullptr);
    VASRunContext& ctx = *s->GetOwnRunContext();
    FakeAudioSource* source = new (host.Root()->GetHeap()) FakeAudioSource(ctx);
    VASScriptObject* plain = VASScriptObject::Create(ctx);
    ASSERT_TRUE(source && plain);
    VASVariant sourceValue, plainValue, number(2.0);
    sourceValue.SetObject(source);
    plainValue.SetObject(plain);

    // No video support yet: nothing to hand it to.
    CallAttachAudio(s, {sourceValue});

    RecordingVideoSupport* video = new RecordingVideoSupport;
    host.Root()->StateStore()->PutState(kQvxStateVideoSupport, video);
    struct Case
    {
        const char* what;
        std::vector<VASVariant> args;
        size_t attachedAfter;
        bool error;
    };
    const Case cases[] = {
        {"an audio source", {sourceValue}, 1, false},
        {"a plain object", {plainValue}, 1, false},
        {"a number", {number}, 1, false},
        {"no argument", {}, 1, true},
        {"the source again, with more arguments", {sourceValue, number}, 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t logBefore = host.Log()->entries.size();
        CallAttachAudio(s, c.args);
        EXPECT_EQ(video->attached.size(), c.attachedAfter);
        bool errorLogged = false;
        for (size_t i = logBefore; i < host.Log()->entries.size(); ++i)
            errorLogged |= host.Log()->entries[i].text == "Error: s.attachAudio() needs one Argument\n";
        EXPECT_EQ(errorLogged, c.error);
    }
    for (const auto& call : video->attached)
    {
        EXPECT_EQ(call.first, static_cast<VASScriptObject*>(source));
        EXPECT_EQ(call.second, static_cast<QvxScriptCharacter*>(s));
    }
    host.Root()->StateStore()->PutState(kQvxStateVideoSupport, nullptr);
    video->Release();
    source->ReleaseChecked();
    plain->ReleaseChecked();
}
