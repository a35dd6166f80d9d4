// A clip's sound state with the fake renderer's channels: the defaults without a state,
// volumes multiplied down the clips, play-list membership while a sound plays, the
// completion notice, and which sounds a goto stops.

#include <gtest/gtest.h>

#include "loader/QvxStateSet.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "player/QvxSpriteSoundState.h"
#include "player/VASMovieClipMethods.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASScriptObject.h"
#include "tests/player/MovieClipScript.h"
#include "tests/support/FakeSoundRenderer.h"

using namespace clipscript;

namespace
{
// The notice is a plain function without a context argument, so its record has to be global. SetUp
// empties it for each test. The pointers are not owned.
std::vector<VASScriptObject*> g_completed;

// Takes the place of the completion notice in the class services: it notes the sound object and
// runs no script, so a test can count the notices and their order.
void RecordCompletion(VASScriptObject* sound)
{
    g_completed.push_back(sound);
}

// Opens small movies and attaches fake channels to their clips, then reads volume, pan and pause
// straight from the channels. The class services are shared by the whole process, so the fixture
// saves them, puts its recorder in and restores them at the end.
class SpriteSoundStateTest : public MovieClipFixture
{
protected:
    void SetUp() override
    {
        MovieClipFixture::SetUp();
        m_saved = VAS_GetClassServices();
        // A copy of the whole table with one entry changed, so the other services keep working.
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
        // Restored last, so a notice sent while the base fixture shuts down still goes to the
        // recorder.
        VAS_SetClassServices(m_saved);
    }

    FakeSoundChannel* NewChannel()
    {
        FakeSoundChannel* channel = new FakeSoundChannel(sample);
        // The channel is handed out running, as the clip's play-list and stop tests need a sound
        // that is playing.
        channel->Pause(false);
        // The fixture keeps its reference until TearDown, so a test can still look at a channel
        // after the clip has let go of it.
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
        // The script runs in the first frame and creates "p" before "c", since "c" is made by a
        // call on "p".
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

    // Reads the clip's own flag, which tells whether it is still advanced with the movie.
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

// A clip gets its sound state when something needs one. Reading volume, pan, position or stream
// must answer with defaults and leave the clip without a state, which the last check confirms.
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
    // Attached once, before the loop, so later volume and pan changes have to reach a channel that
    // is already playing.
    c->AttachSound(channel, nullptr, nullptr);

    struct Case
    {
        int32_t levelVolume, parentVolume, childVolume;
        int32_t levelPan, parentPan, childPan;
    };
    // The second row gives volume 0.5 * 0.5 * 0.4 = 0.1 and pan 1 * 1 * 0.5 = 0.5. The third shows
    // that 200 is not cut to 100: 1 * 2 * 0.25 = 0.5. In the last, two pans of -100 cancel: 1 * -1
    // * -1 = 1.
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
        // The value computed on request and the one pushed to the channel are checked separately,
        // since either could go stale alone.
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
    // Nothing is set on the child here, so its channel can change only if the parent passes the
    // new volume down. The level without a state counts as full volume: 1 * 0.5 * 1 = 0.5.
    p->SetSoundVolume(50);
    EXPECT_FLOAT_EQ(channel->volume, 0.5f);
    EXPECT_FLOAT_EQ(c->GetSoundVolumeScale(), 0.5f);
    // _level0 has no state: it counts as pan 0.
    p->SetSoundPan(100);
    c->SetSoundPan(100);
    // The missing state acts differently for pan than for volume: 0 * 1 * 1 = 0, so full pan on
    // both clips below has no effect.
    EXPECT_FLOAT_EQ(c->GetSoundPanScale(), 0.0f);
}

TEST_F(SpriteSoundStateTest, ClipKeptOnlyByASoundLeavesThePlayListWhenItEndsAndCompletesOnce)
{
    ASSERT_TRUE(OpenNestedClips());
    QvxSprite* c = Clip("p.c");
    ASSERT_NE(c, nullptr);
    // The steps let the one-frame clip drop out of the play list by itself, so its return below
    // can be due only to the sound.
    host.Step();
    host.Step();
    ASSERT_FALSE(InPlayList(c)) << "a one-frame clip stops and leaves the play list";

    VASRunContext* ctx = c->GetOwnRunContext();
    VASScriptObject* sound = VASScriptObject::Create(*ctx);
    ASSERT_NE(sound, nullptr);
    FakeSoundChannel* channel = NewChannel();
    // The sound object is registered with the clip before its channel is attached and unregistered
    // before the test releases it.
    c->RegisterSoundObject(sound);
    c->AttachSound(channel, sound, nullptr);
    EXPECT_TRUE(InPlayList(c)) << "a playing sound keeps the clip advancing";
    EXPECT_TRUE(c->IsSoundActive(channel));
    channel->time = 1.25f;
    EXPECT_FLOAT_EQ(c->GetSoundPosition(sound), 1.25f);
    host.Step();
    EXPECT_TRUE(InPlayList(c));
    EXPECT_TRUE(g_completed.empty());

    // The flag alone changes nothing: the clip notices the end at the next step, then leaves the
    // play list and sends the notice.
    channel->finished = true;
    host.Step();
    EXPECT_FALSE(InPlayList(c));
    ASSERT_EQ(g_completed.size(), 1u);
    EXPECT_EQ(g_completed[0], sound);
    // One more step shows that the finished channel is no longer tracked; otherwise the notice
    // would come again.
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
    // The stream sound has a slot of its own, yet it counts as active just like an attached sound.
    s->SetStreamSound(stream);
    s->AttachSound(event, nullptr, nullptr);
    ASSERT_EQ(s->GetStreamSound(), stream);
    ASSERT_TRUE(s->IsSoundActive(stream));

    VASRunContext* ctx = s->GetOwnRunContext();
    VASVariant result;
    VASVariant frame(int32_t(3));
    // The method reads its arguments from the stack, so the frame number is pushed first and the
    // index taken after that points at it. The call info ends with its block, before the argument
    // is popped.
    ctx->GetStack().Push(frame);
    const uint32_t first = ctx->GetStack().GetTopIndex();
    {
        VASCallInfo info(&result, static_cast<VASScriptTarget*>(s), *ctx, 1, first);
        VAS_MovieClipGotoAndStop(info);
    }
    ctx->GetStack().Pop();
    // Script counts frames from 1 and the clip from 0, so frame 3 is index 2, the last of this
    // three-frame clip.
    EXPECT_EQ(s->GetCurrentFrame(), 2u);
    EXPECT_EQ(s->GetStreamSound(), nullptr);
    EXPECT_TRUE(stream->paused) << "the stream sound stopped";
    EXPECT_TRUE(event->IsPlaying()) << "an event sound plays on";
    EXPECT_TRUE(s->IsSoundActive(event));
    EXPECT_FALSE(s->IsSoundActive(stream));

    // Unlike the goto, this call stops event sounds too.
    s->StopActiveSounds();
    EXPECT_FALSE(event->IsPlaying());
    EXPECT_FALSE(s->IsSoundActive(event));
}

TEST_F(SpriteSoundStateTest, RootFillsTheSoundContextOnlyWithARenderer)
{
    ASSERT_TRUE(OpenNestedClips());
    QvxMovieRoot* root = host.Root();
    QvxMovieSoundContext context;
    // Without a sound support state in the movie's store the call answers false.
    EXPECT_FALSE(root->GetMovieSoundContext(&context));
    FakeSoundRenderer* renderer = new FakeSoundRenderer();
    QvxSoundSupportState* support = new QvxSoundSupportState(renderer, 0.1f, 15, 1);
    root->StateStore()->PutState(kQvxStateSoundSupport, support);
    ASSERT_TRUE(root->GetMovieSoundContext(&context));
    EXPECT_EQ(context.state, support);
    EXPECT_EQ(context.renderer, renderer);
    EXPECT_FLOAT_EQ(context.secondsPerFrame, root->GetFrameTime());
    EXPECT_NE(context.frameDelay, nullptr);
    // The state is taken out of the store before the test drops its references, and the support
    // state is released before the renderer it was built on.
    root->StateStore()->PutState(kQvxStateSoundSupport, nullptr);
    support->Release();
    renderer->Release();
}
