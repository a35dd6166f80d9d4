// Sound in a playing movie with the recording sound renderer: the class comes with the
// sound support, plays through channels attached to its target clip, shares the clip's
// volume and pan, and reports loads and completions to script handlers.

#include <gtest/gtest.h>

#include "loader/loading/QvxLoader.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "player/sprite/QvxSpriteSoundState.h"
#include "script/classes/VASSoundConstructor.h"
#include "tests/script/classes/NativeClassFixture.h"
#include "tests/support/fakes/FakeSoundRenderer.h"

using namespace clipscript;

namespace
{
// What a script handler saw: `this`, the target of the run context it ran on, and its
// first argument as text ("" without one).
struct HandlerCall
{
    // Both pointers are kept for comparison only and hold no reference, so they must not be
    // dereferenced after the handler has returned.
    VASScriptable* self;
    VASScriptTarget* target;
    uint32_t argCount;
    std::string arg0;
};
// A native handler is a plain function without data of its own, so it reports through this global.
// OpenMovie empties it, which keeps tests apart.
std::vector<HandlerCall> g_calls;

void RecordHandler(const VASCallInfo& info)
{
    // Arg(0) is read only when there is an argument. A handler called without any is told from one
    // given an empty text by argCount.
    g_calls.push_back({info.thisObject, info.ctx.GetTarget(), info.argCount,
                       info.argCount ? info.Arg(0).ToAtom(info.ctx).GetText() : ""});
}

// A DefineSound body: 16-bit mono uncompressed samples at 22050 Hz.
std::vector<uint8_t> SoundBody(uint16_t id)
{
    // 200 bytes make 100 samples of 16 bits. The pattern wraps at 256, for example byte 37 is 259
    // - 256 = 3, so the data is not uniform.
    std::vector<uint8_t> pcm(200);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(i * 7);
    SwfWriter w;
    w.U16(id);
    // Four fields packed into one byte from the high end: uncompressed, 22050 Hz, 16 bits, mono.
    // In binary that is 0011 10 1 0. They must fill the byte exactly, as the sample count after
    // them is byte aligned.
    w.Bits(3, 4);
    w.Bits(2, 2);
    w.Bits(1, 1);
    w.Bits(0, 1);
    // Counts samples and not bytes, hence the division by two for 16-bit mono.
    w.U32(uint32_t(pcm.size() / 2));
    w.Bytes(pcm);
    return w.Take();
}

class SoundTest : public NativeClassTest
{
protected:
    // The order matters. The class value is dropped first, because a value held by the test would
    // count as left behind when the movie closes. Support and renderer are released after the
    // close, since the movie may use them until then.
    void TearDown() override
    {
        soundClass = VASVariant();
        const std::string leaks = host.Close();
        EXPECT_EQ(leaks, "") << "the movie left memory or atoms behind";
        if (support)
            support->Release();
        if (renderer)
            renderer->Release();
        NativeClassTest::TearDown();
    }

    // Sounds "beep" (id 2) and "boop" (id 3) and a clip symbol "clipsym" exported; the
    // first frame makes clips "p" and "p.c". With `sound` the movie has sound support,
    // with `withRenderer` the recording renderer in it.
    bool OpenMovie(bool sound = true, bool withRenderer = true)
    {
        // Handler calls recorded by an earlier movie must not count for this one, also when a test
        // opens two.
        g_calls.clear();
        host.sound = sound;
        if (sound)
        {
            // Without the renderer the pointer stays null and is passed on as such: the support
            // and its Sound class exist, but there is nothing to play with.
            if (withRenderer)
                renderer = new FakeSoundRenderer();
            support = new QvxSoundSupportState(renderer, 0.1f, 15, 1);
            // Has to be in the host's list before Open, so that the runtime made for the movie is
            // offered the class.
            host.loaderStates.push_back(support);
        }
        SwfMovie movie;
        movie.frameCount = 5;
        movie.tags.Add(14, SoundBody(2));
        movie.tags.Add(14, SoundBody(3));
        EmptySprite(movie.tags, 1, 1);
        // The exported names are what attachSound and stop look up. "clipsym" is a clip, which
        // lets a test use a name that exists but is no sound.
        ExportAssets(movie.tags, {{2, "beep"}, {3, "boop"}, {1, "clipsym"}});
        ActionAssembler a;
        // "c" is made inside "p", so the script must create "p" first. Both exist once the first
        // frame has run.
        Do(a, "this", "createEmptyMovieClip", {Item::String("p"), Item::Int(1)});
        Do(a, "p", "createEmptyMovieClip", {Item::String("c"), Item::Int(1)});
        DoAction(movie.tags, a);
        for (int i = 0; i < 5; ++i)
            movie.tags.ShowFrame();
        if (!Open(movie))
            return false;
        // Undefined when the movie has no sound support. NewSound needs this value, so it is
        // fetched here once for all tests.
        soundClass = Global("Sound");
        return true;
    }

    // new Sound(clip) ("" for no argument), with attachSound(name) when a name is given.
    VASVariant NewSound(const std::string& clip, const char* attach = nullptr)
    {
        // With no argument the object controls level 0 and not some clip. Otherwise the clip
        // itself is passed, not its path as text.
        VASVariant sound = clip.empty() ? New(soundClass) : New(soundClass, {ClipValue(clip)});
        if (attach)
            Call(sound, "attachSound", {Str(attach)});
        return sound;
    }

    void SetHandler(const VASVariant& object, const char* name)
    {
        VASNativeFunction* handler = VASNativeFunction::Create(Ctx().GetLookup(), RecordHandler);
        VASVariant value;
        value.SetClosure(VASClosureRef(handler, nullptr));
        // The closure in value holds the function from here on, so the reference from Create can
        // go. Doing this before SetClosure would free the function too early.
        handler->ReleaseChecked();
        object.ToScriptable(Ctx())->SetMember(Ctx(), Ctx().GetLookup().Intern(name), value, 0);
    }

    // Null when nothing was started yet. It reads the renderer, so it must not be called in a
    // movie opened without one.
    FakeSoundChannel* LastChannel() { return renderer->channels.empty() ? nullptr : renderer->channels.back(); }

    FakeSoundRenderer* renderer = nullptr;
    QvxSoundSupportState* support = nullptr;
    VASVariant soundClass;
};
} // namespace

TEST_F(SoundTest, ClassComesOnlyWithSoundSupportAndSurvivesRestart)
{
    ASSERT_TRUE(OpenMovie(false));
    EXPECT_TRUE(Global("Sound").IsUndefined()) << "no sound support, no Sound class";
    // The first movie is closed before another is opened on the same host.
    host.Close();

    ASSERT_TRUE(OpenMovie(true));
    EXPECT_EQ(soundClass.GetType(), kVASTypeFunction);
    VASRuntime* runtime = Ctx().GetRuntime();
    // The class is declared lazily: the runtime keeps an entry with a factory under the built-in
    // name, and the support fills in that factory.
    VASLazyClassEntry* entry = runtime->FindLazyClass(runtime->GetBuiltin(kVASBuiltinSound));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->factory, VAS_SoundClassFactory);

    // A runtime that already knows the name keeps its declaration.
    entry->factory = nullptr;
    // A null factory serves as a mark. Offering the class again must leave it alone, which shows
    // that an entry already there is not overwritten. The real factory is put back afterwards.
    support->OnRuntimeCreated(runtime);
    EXPECT_EQ(runtime->FindLazyClass(runtime->GetBuiltin(kVASBuiltinSound))->factory, nullptr);
    runtime->FindLazyClass(runtime->GetBuiltin(kVASBuiltinSound))->factory = VAS_SoundClassFactory;

    // The value belongs to the runtime that Restart is about to replace, so it must be let go
    // first.
    soundClass = VASVariant();
    host.Restart();
    EXPECT_EQ(Global("Sound").GetType(), kVASTypeFunction) << "the restarted runtime was offered too";
}

TEST_F(SoundTest, StartPlaysOnceUnlessLoopsOrOffsetAreGiven)
{
    ASSERT_TRUE(OpenMovie());
    struct Case
    {
        std::vector<int32_t> args;
        std::vector<std::string> calls;
    };
    // The recorded call reads "loops", then count, then offset. {2, 3} is offset 2 and three
    // loops, so "loops 3 2 0"; {4} gives offset 4 with one loop. Zeros equal no arguments, while
    // negative values send no loops call at all. Volume and pan are always set before resume.
    const Case cases[] = {
        {{}, {"loops 1 0 0", "volume 1", "pan 0", "resume"}},
        {{0, 0}, {"loops 1 0 0", "volume 1", "pan 0", "resume"}},
        {{2, 3}, {"loops 3 2 0", "volume 1", "pan 0", "resume"}},
        {{4}, {"loops 1 4 0", "volume 1", "pan 0", "resume"}},
        {{-1, -2}, {"volume 1", "pan 0", "resume"}},
    };
    for (const Case& c : cases)
    {
        // A new object for each case, with the channel count taken before, shows that every start
        // makes exactly one channel.
        VASVariant sound = NewSound("p", "beep");
        const size_t before = renderer->channels.size();
        if (c.args.empty())
            Call(sound, "start");
        else if (c.args.size() == 1)
            Call(sound, "start", {Int(c.args[0])});
        else
            Call(sound, "start", {Int(c.args[0]), Int(c.args[1])});
        ASSERT_EQ(renderer->channels.size(), before + 1) << c.args.size();
        EXPECT_EQ(LastChannel()->calls, c.calls) << c.args.size();
        EXPECT_EQ(renderer->lastChannelMode, 1);
        // The channel belongs to the target clip and not to the Sound object, which is what lets
        // the clip stop it or scale its volume.
        EXPECT_TRUE(Clip("p")->IsSoundActive(LastChannel()));
    }
}

TEST_F(SoundTest, SoundObjectsOfOneClipShareVolumeAndPan)
{
    ASSERT_TRUE(OpenMovie());
    VASVariant first = NewSound("p");
    VASVariant second = NewSound("p");
    VASVariant level = NewSound("");
    Call(first, "setVolume", {Int(50)});
    // Fractions are cut towards zero, so -30.7 is read back as -30 and not -31.
    Call(second, "setPan", {Num(-30.7)});
    // Each value is read through the object that did not set it, so it must be kept in the clip.
    EXPECT_EQ(Call(second, "getVolume").ToInt32(Ctx()), 50);
    EXPECT_EQ(Call(first, "getPan").ToInt32(Ctx()), -30);
    EXPECT_EQ(Call(level, "getVolume").ToInt32(Ctx()), 100) << "the level's own volume is apart";
    // A text, a button or no clip at all targets level 0.
    VASVariant byPath = New(soundClass, {Str("p")});
    // The string "p" is not resolved to the clip of that name. The 70 lands on level 0, and p
    // keeps its 50.
    Call(byPath, "setVolume", {Int(70)});
    EXPECT_EQ(host.Root()->GetLevel0Sprite()->GetSoundVolume(), 70);
    EXPECT_EQ(Clip("p")->GetSoundVolume(), 50);
}

TEST_F(SoundTest, LevelSoundScalesTheVolumeOfNestedClips)
{
    ASSERT_TRUE(OpenMovie());
    VASVariant nested = NewSound("p.c", "beep");
    Call(nested, "start");
    FakeSoundChannel* channel = LastChannel();
    ASSERT_NE(channel, nullptr);
    // The channel is already playing when the levels above it change, so the next checks show that
    // running channels are updated and not just new ones.
    EXPECT_FLOAT_EQ(channel->volume, 1.0f);
    Call(NewSound(""), "setVolume", {Int(50)});
    EXPECT_FLOAT_EQ(channel->volume, 0.5f);
    Call(NewSound("p"), "setVolume", {Int(50)});
    // The factors multiply along the parents: 0.5 for the level, 0.5 for p and 1.0 for p.c give
    // 0.25.
    EXPECT_FLOAT_EQ(channel->volume, 0.25f);
    // Pan is changed on two levels to show that it leaves the effective volume as it was.
    Call(NewSound("p"), "setPan", {Int(100)});
    Call(NewSound("p.c"), "setPan", {Int(-50)});
    Call(nested, "start");
    EXPECT_FLOAT_EQ(LastChannel()->volume, 0.25f) << "a new channel starts at the effective volume";
    EXPECT_EQ(Call(nested, "getVolume").ToInt32(Ctx()), 100) << "getVolume is the clip's own percent";
}

TEST_F(SoundTest, LoadedSoundPlaysOnceAtATimeWhileALibrarySoundOverlaps)
{
    ASSERT_TRUE(OpenMovie());
    VASVariant library = NewSound("p", "beep");
    Call(library, "start");
    // The first channel still plays, yet a second one is made: an attached sound may overlap
    // itself.
    Call(library, "start");
    EXPECT_EQ(renderer->channels.size(), 2u);

    VASVariant loaded = NewSound("p");
    // No channel comes from the load itself, as streaming was not asked for. Of the two starts
    // after it, the second is ignored while the first still plays, hence three channels in total.
    Call(loaded, "loadSound", {Str("music.mp3")});
    Call(loaded, "start");
    Call(loaded, "start");
    ASSERT_EQ(renderer->channels.size(), 3u) << "the loaded sound still plays";
    // The fake channel does not end by itself, so the test marks the end. No step is needed before
    // the next start notices it.
    LastChannel()->finished = true;
    Call(loaded, "start");
    EXPECT_EQ(renderer->channels.size(), 4u) << "once it ended it starts again";
}

TEST_F(SoundTest, StopWithANameStopsThatSoundInTheClipAndItsChildren)
{
    ASSERT_TRUE(OpenMovie());
    VASVariant inChild = NewSound("p.c", "beep");
    Call(inChild, "start");
    FakeSoundChannel* beep = LastChannel();
    VASVariant inParent = NewSound("p", "boop");
    Call(inParent, "start");
    FakeSoundChannel* boop = LastChannel();
    // Has no sound attached and targets the parent of both clips, so the stops below work by name
    // and by subtree and not by what the object itself started.
    VASVariant level = NewSound("");

    // One name is exported but is a clip, the other is not exported at all. Neither may fall back
    // to stopping everything, as a call without a name does.
    Call(level, "stop", {Str("clipsym")});
    Call(level, "stop", {Str("nothing")});
    EXPECT_TRUE(beep->IsPlaying() && boop->IsPlaying()) << "names that are no sound stop nothing";

    // Started in p.c, two levels below the target. It is halted and also taken off that clip's
    // list, while boop in p goes on.
    Call(level, "stop", {Str("beep")});
    EXPECT_FALSE(beep->IsPlaying());
    EXPECT_FALSE(Clip("p.c")->IsSoundActive(beep));
    EXPECT_TRUE(boop->IsPlaying());

    Call(level, "stop");
    EXPECT_FALSE(boop->IsPlaying());
    EXPECT_FALSE(Clip("p")->HasPlayingSounds());
}

TEST_F(SoundTest, BytesDurationAndPositionFollowTheSampleAndChannel)
{
    ASSERT_TRUE(OpenMovie());
    // What the fake renderer reports for sounds loaded from now on, so these must be set before
    // loadSound.
    renderer->loadedBytes = 1234;
    renderer->loadedDuration = 1.5f;
    VASVariant sound = NewSound("p");
    EXPECT_EQ(Text(Member(sound, "duration")), "0");
    EXPECT_EQ(Text(Member(sound, "position")), "0");
    Call(sound, "attachSound", {Str("beep")});
    EXPECT_TRUE(Call(sound, "getBytesTotal").IsUndefined()) << "a library sound has no file size";
    EXPECT_TRUE(Call(sound, "getBytesLoaded").IsUndefined());

    // The explicit false asks for an event load: the size and duration are known at once, but
    // playing waits for start.
    Call(sound, "loadSound", {Str("music.mp3"), VASVariant(false)});
    EXPECT_EQ(Call(sound, "getBytesTotal").ToInt32(Ctx()), 1234);
    EXPECT_EQ(Call(sound, "getBytesLoaded").ToInt32(Ctx()), 1234);
    // The renderer counts in seconds and the script in milliseconds, so 1.5 becomes 1500 and,
    // below, a channel time of 0.25 becomes 250.
    EXPECT_EQ(Text(Member(sound, "duration")), "1500");
    EXPECT_TRUE(renderer->channels.empty()) << "an event load does not play";

    Call(sound, "start");
    LastChannel()->time = 0.25f;
    EXPECT_EQ(Text(Member(sound, "position")), "250");
    LastChannel()->finished = true;
    // The ended channel is dropped during a step. With no channel left, position falls back to 0
    // while the duration stays.
    host.Step();
    EXPECT_EQ(Text(Member(sound, "position")), "0") << "the ended channel was dropped";

    // The names are exact and the prototype does not compute them.
    EXPECT_TRUE(Member(sound, "Duration").IsUndefined());
    // The two properties are worked out for Sound instances, so the prototype gives undefined for
    // a name that the instance answers.
    EXPECT_TRUE(Member(Member(soundClass, "prototype"), "duration").IsUndefined());
    // Writes do not replace them.
    sound.ToScriptable(Ctx())->SetMember(Ctx(), Ctx().GetLookup().Intern("duration"), Int(7), 0);
    EXPECT_EQ(Text(Member(sound, "duration")), "1500");
}

TEST_F(SoundTest, LoadSoundResolvesTheFileBesideTheMovieAndCallsOnLoad)
{
    ASSERT_TRUE(OpenMovie());
    VASVariant sound = NewSound("p");
    // Must be set before the loads: onLoad is called within loadSound, and this test never steps
    // the movie.
    SetHandler(sound, "onLoad");

    Call(sound, "loadSound", {Str("music.mp3"), VASVariant(true)});
    ASSERT_EQ(renderer->loads.size(), 1u);
    // The name is joined to the movie's folder, and the mode follows the bar. A streaming load
    // also starts its channel, without a loops call.
    EXPECT_EQ(renderer->loads[0], (dir / "music.mp3") + "|stream");
    ASSERT_EQ(renderer->channels.size(), 1u) << "a streaming load plays at once";
    EXPECT_EQ(LastChannel()->calls, (std::vector<std::string>{"volume 1", "pan 0", "resume"}));

    renderer->refuseLoads = true;
    Call(sound, "loadSound", {Str("missing.mp3")});
    // Leaving out the second argument means an event load. The refused load still reaches the
    // renderer, unlike the name that leads out of the folder, so loads ends at two.
    EXPECT_EQ(renderer->loads.back(), (dir / "missing.mp3") + "|event");
    // A name outside the movie's folder is refused before the renderer sees it.
    Call(sound, "loadSound", {Str("../../outside.mp3")});
    EXPECT_EQ(renderer->loads.size(), 2u);

    // One call for each loadSound, failures included: true for the load that worked, then false
    // for the one the renderer refused and false for the one refused before it.
    ASSERT_EQ(g_calls.size(), 3u);
    const char* expected[] = {"true", "false", "false"};
    for (size_t i = 0; i < g_calls.size(); ++i)
    {
        EXPECT_EQ(g_calls[i].arg0, expected[i]) << i;
        EXPECT_EQ(g_calls[i].argCount, 1u);
        EXPECT_EQ(g_calls[i].self, sound.ToScriptable(Ctx()));
    }
    EXPECT_EQ(Call(sound, "getBytesTotal").ToInt32(Ctx()), 0) << "a failed load keeps the sample it had";
}

TEST_F(SoundTest, SoundCompleteRunsOnceInTheTargetClipsContext)
{
    ASSERT_TRUE(OpenMovie());
    VASVariant sound = NewSound("p.c", "beep");
    SetHandler(sound, "onSoundComplete");
    Call(sound, "start");
    // A step with the channel still running must not call the handler. After the end is marked,
    // two steps are made, the second to show that completion is not reported again.
    host.Step();
    EXPECT_TRUE(g_calls.empty()) << "still playing";
    LastChannel()->finished = true;
    host.Step();
    host.Step();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].self, sound.ToScriptable(Ctx()));
    // The handler runs with the Sound object as this, but in the context of p.c, so names in it
    // resolve from that clip and not from the level.
    EXPECT_EQ(g_calls[0].target, static_cast<VASScriptTarget*>(Clip("p.c")));
    EXPECT_EQ(g_calls[0].argCount, 0u);
}

TEST_F(SoundTest, MissingArgumentsAreReported)
{
    ASSERT_TRUE(OpenMovie());
    VASVariant sound = NewSound("p");
    // Gives the volume a value other than its default, so that a setVolume without an argument
    // that still changed something would show at the end.
    Call(sound, "setVolume", {Int(40)});
    // Throws away messages from the setup, as the comparison below expects exactly one for each
    // call.
    TakeScriptErrors();
    struct Case
    {
        const char* method;
        const char* message;
    };
    // The texts are compared whole, with the line break. loadSound reports with the same text as
    // attachSound.
    const Case cases[] = {
        {"attachSound", "Error: Sound.AttachSound needs one Argument (the file name)\n"},
        {"loadSound", "Error: Sound.AttachSound needs one Argument (the file name)\n"},
        {"setVolume", "Error: Sound.SetVolume needs, at least, one Argument\n"},
        {"setPan", "Error: Sound.SetPan needs one Argument\n"},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Call(sound, c.method).IsUndefined()) << c.method;
        EXPECT_EQ(TakeScriptErrors(), std::vector<std::string>{c.message}) << c.method;
    }
    EXPECT_EQ(Call(sound, "getVolume").ToInt32(Ctx()), 40);
    EXPECT_EQ(Call(sound, "getPan").ToInt32(Ctx()), 0);
    EXPECT_TRUE(renderer->loads.empty());
}

TEST_F(SoundTest, WithoutARendererEverythingIsQuietlyUndefined)
{
    ASSERT_TRUE(OpenMovie(true, false));
    ASSERT_EQ(soundClass.GetType(), kVASTypeFunction);
    VASVariant sound = NewSound("p");
    SetHandler(sound, "onLoad");
    struct Case
    {
        const char* method;
        std::vector<VASVariant> args;
    };
    // Several rows leave out an argument that is reported as missing when a renderer is present.
    // Here they must stay silent too, so the lack of a renderer is decided before arguments are
    // looked at.
    const Case cases[] = {
        {"attachSound", {Str("beep")}}, {"attachSound", {}}, {"start", {}},         {"loadSound", {Str("a.mp3")}},
        {"loadSound", {}},              {"getBytesTotal", {}}, {"getBytesLoaded", {}}, {"stop", {Str("beep")}},
        {"getTransform", {}},           {"setTransform", {}},
    };
    for (const Case& c : cases)
    {
        // Passes the first argument and no more, which is enough because no row has two.
        const VASVariant result = c.args.empty() ? Call(sound, c.method) : Call(sound, c.method, {c.args[0]});
        EXPECT_TRUE(result.IsUndefined()) << c.method;
    }
    EXPECT_TRUE(TakeScriptErrors().empty());
    EXPECT_TRUE(g_calls.empty()) << "no load, no onLoad";
    EXPECT_EQ(Text(Member(sound, "duration")), "0");
    EXPECT_FALSE(Clip("p")->HasPlayingSounds());
}

TEST_F(SoundTest, MethodsOnAnotherThisDoNothing)
{
    ASSERT_TRUE(OpenMovie());
    VASVariant prototype = Member(soundClass, "prototype");
    VASScriptObject* plain = VASScriptObject::Create(Ctx());
    for (const char* method : {"attachSound", "start", "setVolume", "getVolume", "loadSound", "stop"})
    {
        // Takes each method from the prototype and calls it on a plain object, then on the
        // prototype itself, which has the methods but is no Sound instance. An argument is given,
        // so a missing one cannot be the reason for doing nothing.
        EXPECT_TRUE(CallFunction(Member(prototype, method), plain, {Str("beep")}).IsUndefined()) << method;
        EXPECT_TRUE(Call(prototype, method, {Str("beep")}).IsUndefined()) << method;
    }
    // Gives back the reference from Create. Left out, the object would be reported when TearDown
    // closes the movie.
    plain->ReleaseChecked();
    EXPECT_TRUE(renderer->channels.empty());
    EXPECT_TRUE(renderer->loads.empty());
    EXPECT_TRUE(TakeScriptErrors().empty());
}

TEST_F(SoundTest, RemovedTargetLetsTheSoundObjectGo)
{
    ASSERT_TRUE(OpenMovie());
    VASVariant sound = NewSound("p.c", "beep");
    Call(sound, "start");
    SetHandler(sound, "onSoundComplete");
    // The sound is still playing and has a completion handler when its clip goes, so removal must
    // deal with both.
    Call(ClipValue("p.c"), "removeMovieClip");
    host.Step();
    EXPECT_TRUE(Call(sound, "getVolume").IsUndefined()) << "no target any more";
    // Without a target the start is ignored, and the count stays at the one channel made before
    // the removal. Taking the clip away does not count as completion either, so the handler is not
    // called.
    Call(sound, "start");
    EXPECT_EQ(renderer->channels.size(), 1u);
    EXPECT_TRUE(g_calls.empty());
}
