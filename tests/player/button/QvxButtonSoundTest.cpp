// Button state sounds in a playing movie with the recording sound renderer: each
// transition starts its own sound on the clip holding the button, at that clip's volume,
// the SOUNDINFO's stop, no-multiple and loop settings hold, and a movie without a
// renderer stays silent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "player/button/QvxButtonInstance.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/QvxSpriteSoundState.h"
#include "tests/player/DisplayTestFixture.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/FakeSoundRenderer.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/SwfButtonWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
constexpr uint16_t kUpShape = 1;
constexpr uint16_t kHitShape = 2;
constexpr uint16_t kButtonId = 10;

// SOUNDINFO flags.
constexpr uint8_t kSyncStop = 0x20;
constexpr uint8_t kSyncNoMultiple = 0x10;
constexpr uint8_t kHasLoops = 0x04;

// A DefineSound body: 16-bit mono uncompressed at 22050 Hz with `frames` sample frames,
// so each sound of a test is told apart by its length.
std::vector<uint8_t> SoundBody(uint16_t id, uint32_t frames)
{
    SwfWriter w;
    w.U16(id);
    w.Bits(3, 4);
    w.Bits(2, 2);
    w.Bits(1, 1);
    w.Bits(0, 1);
    w.U32(frames);
    w.Bytes(std::vector<uint8_t>(frames * 2, 0x11));
    return w.Take();
}

struct StateSound
{
    uint16_t id = 0; // 0: none
    uint8_t flags = 0;
    uint16_t loops = 0;
};

// A DefineButtonSound body whose SOUNDINFO records carry flags (and loops).
std::vector<uint8_t> ButtonSoundBody(uint16_t buttonId, const StateSound (&states)[4])
{
    SwfWriter w;
    w.U16(buttonId);
    for (const StateSound& s : states)
    {
        w.U16(s.id);
        if (s.id == 0)
            continue;
        w.U8(s.flags);
        if (s.flags & kHasLoops)
            w.U16(s.loops);
    }
    return w.Take();
}

// The sound length (in sample frames) of each sound id the movies define.
uint32_t FramesOf(uint16_t id)
{
    return 100u + id;
}

class ButtonSoundTest : public KernelTest
{
protected:
    void TearDown() override
    {
        if (m_open)
        {
            EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        }
        if (support)
            support->Release();
        if (renderer)
            renderer->Release();
        KernelTest::TearDown();
    }

    // Sounds 20 to 23 and a button whose four transitions name `states`, placed as "b"
    // on the main timeline. With `withRenderer` the sound support carries the recording
    // renderer, else none.
    bool Open(const StateSound (&states)[4], bool withRenderer = true)
    {
        if (withRenderer)
            renderer = new FakeSoundRenderer();
        support = new QvxSoundSupportState(renderer, 0.1f, 15, 1);
        host.loaderStates.push_back(support);
        SwfMovie movie;
        movie.tags.Add(2, displaytest::RectShape(kUpShape, 0, 0, 200, 200));
        movie.tags.Add(2, displaytest::RectShape(kHitShape, 0, 0, 1000, 1000));
        for (uint16_t id = 20; id <= 23; ++id)
            movie.tags.Add(14, SoundBody(id, FramesOf(id)));
        movie.tags.Add(34, SwfDefineButton2(kButtonId, false, {{0x1, kUpShape, 1}, {0x8, kHitShape, 1}}, {}));
        movie.tags.Add(17, ButtonSoundBody(kButtonId, states));
        displaytest::AddPlace(movie.tags, displaytest::Placement(1, kButtonId, "b"));
        movie.tags.ShowFrame();
        movie.tags.End();
        if (!movie.WriteFile(dir / "sound.swf"))
            return false;
        m_open = host.Open(dir.Path(), "sound.swf");
        if (!m_open)
            ADD_FAILURE() << host.Error();
        return m_open;
    }

    QvxButtonInstance* Button()
    {
        QvxSprite* level0 = host.Root() ? host.Root()->GetLevel0Sprite() : nullptr;
        for (uint32_t i = 0; level0 && i < level0->GetChildren().Size(); ++i)
            if (level0->GetChildren().At(i)->GetCharacterType() == kQvxCharacterButton)
                return static_cast<QvxButtonInstance*>(level0->GetChildren().At(i));
        return nullptr;
    }

    static VASEventId Event(uint32_t code)
    {
        VASEventId event(code);
        event.controllerIndex = 0;
        return event;
    }

    // The sound id a channel plays, found by its length; 0 when none matches.
    static uint16_t SoundIdOf(FakeSoundChannel* channel)
    {
        QvxSoundData* data = channel && channel->sample ? channel->sample->data : nullptr;
        for (uint16_t id = 20; data && id <= 23; ++id)
            if (data->SampleCount() == FramesOf(id))
                return id;
        return 0;
    }

    TempDir dir;
    HeadlessHost host;
    FakeSoundRenderer* renderer = nullptr;
    QvxSoundSupportState* support = nullptr;
    bool m_open = false;
};
} // namespace

TEST_F(ButtonSoundTest, EachTransitionStartsItsOwnSoundOnTheHoldingClip)
{
    // Tag order of the four sounds: roll out, roll over, press, release.
    const StateSound states[4] = {{20}, {21}, {22}, {23}};
    ASSERT_TRUE(Open(states));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    QvxSprite* level0 = host.Root()->GetLevel0Sprite();
    level0->SetSoundVolume(40);

    struct Case
    {
        uint32_t event;
        uint16_t soundId; // 0: no sound starts
    };
    const Case cases[] = {
        {VASEventId::kRollOver, 21}, {VASEventId::kPress, 22},   {VASEventId::kDragOut, 0},
        {VASEventId::kDragOver, 0},  {VASEventId::kRelease, 23}, {VASEventId::kRollOut, 20},
    };
    for (const Case& c : cases)
    {
        const size_t before = renderer->channels.size();
        button->FireEvent(Event(c.event));
        if (c.soundId == 0)
        {
            EXPECT_EQ(renderer->channels.size(), before) << "event 0x" << std::hex << c.event;
            continue;
        }
        ASSERT_EQ(renderer->channels.size(), before + 1) << "event 0x" << std::hex << c.event;
        FakeSoundChannel* channel = renderer->channels.back();
        EXPECT_EQ(SoundIdOf(channel), c.soundId);
        EXPECT_TRUE(channel->IsPlaying());
        EXPECT_FLOAT_EQ(channel->volume, 0.4f) << "the holding clip's volume applies";
        EXPECT_TRUE(level0->IsSoundActive(channel)) << "the channel belongs to the clip holding the button";
    }
    // The clip owns its channels: stopping its sounds stops the button's.
    level0->StopActiveSounds();
    for (FakeSoundChannel* channel : renderer->channels)
        EXPECT_FALSE(channel->IsPlaying());
}

TEST_F(ButtonSoundTest, SoundInfoStopNoMultipleAndLoopsHold)
{
    // Roll over plays 21 once at a time; press stops 21; release plays 22 three times.
    const StateSound states[4] = {{}, {21, kSyncNoMultiple}, {21, kSyncStop}, {22, kHasLoops, 3}};
    ASSERT_TRUE(Open(states));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);

    button->FireEvent(Event(VASEventId::kRollOver));
    ASSERT_EQ(renderer->channels.size(), 1u);
    FakeSoundChannel* first = renderer->channels[0];
    button->FireEvent(Event(VASEventId::kRollOut));
    button->FireEvent(Event(VASEventId::kRollOver));
    EXPECT_EQ(renderer->channels.size(), 1u) << "a no-multiple sound does not start while it plays";

    button->FireEvent(Event(VASEventId::kPress));
    EXPECT_EQ(renderer->channels.size(), 1u) << "a stop entry starts nothing";
    EXPECT_FALSE(first->IsPlaying()) << "a stop entry stops the playing sound";

    button->FireEvent(Event(VASEventId::kRelease));
    ASSERT_EQ(renderer->channels.size(), 2u);
    EXPECT_EQ(SoundIdOf(renderer->channels[1]), 22);
    EXPECT_EQ(renderer->channels[1]->loopCount, 3);

    // With the first one stopped, the no-multiple sound may start again.
    button->FireEvent(Event(VASEventId::kRollOut));
    button->FireEvent(Event(VASEventId::kRollOver));
    EXPECT_EQ(renderer->channels.size(), 3u);
}

TEST_F(ButtonSoundTest, WithoutARendererStateSoundsStaySilent)
{
    const StateSound states[4] = {{20}, {21}, {22}, {23}};
    ASSERT_TRUE(Open(states, false));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    for (uint32_t code : {VASEventId::kRollOver, VASEventId::kPress, VASEventId::kRelease, VASEventId::kRollOut})
        button->FireEvent(Event(code));
    EXPECT_EQ(host.Root()->GetLevel0Sprite()->GetSoundState(), nullptr) << "nothing was attached";
    EXPECT_EQ(button->GetState(), uint32_t(QvxButtonInstance::kUp));
}
