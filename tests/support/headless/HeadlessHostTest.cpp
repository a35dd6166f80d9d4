#include "tests/support/headless/HeadlessHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "kernel/QvxValue.h"
#include "loader/states/QvxLogState.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "tests/player/MovieClipScript.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fakes/FakeSoundRenderer.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;

SwfMovie TracingMovie(const std::string& text)
{
    ActionAssembler a;
    a.Push({ActionAssembler::Item::String(text)});
    a.Trace();
    a.End();
    SwfMovie movie;
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}
} // namespace

class HeadlessHostTest : public KernelTest
{
};

TEST_F(HeadlessHostTest, MovieOutsideTheFolderIsRefused)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "movies");
    ASSERT_TRUE(TracingMovie("outside").WriteFile(dir / "outside.swf"));
    ASSERT_TRUE(TracingMovie("inside").WriteFile(dir / "movies/inside.swf"));
    HeadlessHost host;
    const std::string folder = dir / "movies";
    struct Row
    {
        std::string name;
        bool opens;
    } rows[] = {
        {"inside.swf", true},
        {"../outside.swf", false},
        {dir / "outside.swf", false}, // an absolute path elsewhere
        {"./inside.swf", true},
        {"../movies/inside.swf", true},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(host.Open(folder, row.name), row.opens) << row.name << " " << host.Error();
        if (row.opens)
            EXPECT_EQ(host.FirstStep().traces, std::vector<std::string>{"inside"}) << row.name;
        EXPECT_EQ(host.Close(), "") << row.name;
    }
}

TEST_F(HeadlessHostTest, StepsCollectErrorsBesideTraces)
{
    TempDir dir;
    ActionAssembler a;
    a.Push({ActionAssembler::Item::String("t")});
    a.Trace();
    a.Action(0x9E); // call with an empty stack: an unknown frame
    a.End();
    SwfMovie movie;
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "m.swf"));
    HeadlessHost host;
    ASSERT_TRUE(host.Open(dir.Path(), "m.swf")) << host.Error();
    EXPECT_EQ(host.FirstStep().traces, std::vector<std::string>{"t"});
    ASSERT_FALSE(host.FirstStep().errors.empty());
    EXPECT_EQ(host.FirstStep().errors[0].rfind("script error: ", 0), 0u) << host.FirstStep().errors[0];
    EXPECT_TRUE(host.Step().errors.empty()) << "each step reports only its own messages";
    EXPECT_EQ(host.Close(), "");
}

TEST_F(HeadlessHostTest, ViewportSetBeforeOpenIsSeenByTheFirstFrame)
{
    // The first frame traces the screen size scripts see (the viewport's buffer).
    ActionAssembler a;
    for (const char* member : {"screenResolutionX", "screenResolutionY"})
    {
        a.Push({ActionAssembler::Item::String("System")});
        a.GetVariable();
        a.Push({ActionAssembler::Item::String("capabilities")});
        a.GetMember();
        a.Push({ActionAssembler::Item::String(member)});
        a.GetMember();
        a.Trace();
    }
    a.End();
    SwfMovie movie; // 550 x 400 pixels
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    TempDir dir;
    ASSERT_TRUE(movie.WriteFile(dir / "size.swf"));
    struct Row
    {
        int32_t width, height;
        std::vector<std::string> traces;
    } rows[] = {
        {0, 0, {"550", "400"}},
        {1920, 1080, {"1920", "1080"}},
        {640, 0, {"550", "400"}}, // half a viewport is none
    };
    for (const Row& row : rows)
    {
        HeadlessHost host;
        host.viewportWidth = row.width;
        host.viewportHeight = row.height;
        host.viewportScale = 1.25f;
        ASSERT_TRUE(host.Open(dir.Path(), "size.swf")) << host.Error();
        EXPECT_EQ(host.FirstStep().traces, row.traces) << row.width << " x " << row.height;
        EXPECT_EQ(host.Close(), "");
    }
}

namespace
{
// A movie of the frames' scripts at 10 frames per second, each frame ending with its
// script; the last one stops. `tags` come first (definitions).
SwfMovie ScriptMovie(const std::vector<ActionAssembler>& frames, const SwfTags& tags = SwfTags())
{
    SwfMovie movie;
    movie.frameRate = 10 << 8;
    movie.frameCount = uint16_t(frames.size());
    movie.tags.AddRaw(tags.Data());
    for (size_t i = 0; i < frames.size(); ++i)
    {
        ActionAssembler a = frames[i];
        if (i + 1 == frames.size())
            a.Action(0x07);
        clipscript::DoAction(movie.tags, a);
        movie.tags.ShowFrame();
    }
    movie.tags.End();
    return movie;
}

// An uncompressed 16-bit mono sound of `samples` silent samples at 11025 Hz, exported as
// "beep".
SwfTags BeepSound(uint32_t samples)
{
    SwfTags tags;
    SwfWriter w;
    w.U16(1);
    w.U8(0x36); // format 3 (little-endian PCM), 11025 Hz, 16-bit, mono
    w.U32(samples);
    for (uint32_t i = 0; i < samples; ++i)
        w.U16(0);
    tags.Add(14, w.Take());
    clipscript::ExportAssets(tags, {{1, "beep"}});
    return tags;
}

// A number the movie's script sees at `path`; NaN when it is not a number.
double Number(HeadlessHost& host, const char* path)
{
    QvxValue value;
    if (!host.Root()->GetVariable(&value, path) || value.GetKind() != QvxValue::kNumber)
        return NAN;
    return value.GetNumber();
}
} // namespace

// A library sound lasts its samples at its rate; it plays in frame time, loops, and its
// Sound object hears onSoundComplete once, in the frame whose time ends the last loop.
TEST_F(HeadlessHostTest, SoundsPlayAndCompleteInFrameTime)
{
    struct Row
    {
        int loops;
        int probeStep;        // steps after the first frame
        double probePosition; // ms
        int completeStep;
    } rows[] = {
        {1, 3, 300, 10},
        {3, 12, 200, 30},
    };
    TempDir dir;
    for (const Row& row : rows)
    {
        ActionAssembler a;
        a.Push({Item::Int(0), Item::String("Sound")});
        a.Action(0x40); // new Sound()
        a.Push({Item::String("s")});
        a.Action(0x4D); // swap
        a.SetVariable();
        clipscript::Do(a, "s", "attachSound", {Item::String("beep")});
        ActionAssembler done;
        done.Push({Item::String("complete")});
        done.Trace();
        done.End();
        a.Push({Item::String("s")});
        a.GetVariable();
        a.Push({Item::String("onSoundComplete")});
        a.DefineFunction("", {}, done);
        a.SetMember();
        clipscript::Do(a, "s", "start", {Item::Int(0), Item::Int(row.loops)});
        clipscript::TracePath(a, "s.duration");
        ASSERT_TRUE(ScriptMovie({a}, BeepSound(11025)).WriteFile(dir / "sound.swf"));

        HeadlessHost host;
        ASSERT_TRUE(host.Open(dir.Path(), "sound.swf")) << host.Error();
        EXPECT_EQ(host.FirstStep().traces, std::vector<std::string>{"1000"}) << "one second of samples";
        for (int step = 1; step <= row.completeStep + 2; ++step)
        {
            const HeadlessStep played = host.Step();
            const bool ends = step == row.completeStep;
            EXPECT_EQ(played.traces, ends ? std::vector<std::string>{"complete"} : std::vector<std::string>{})
                << row.loops << " loops, step " << step;
            if (step == row.probeStep)
                EXPECT_EQ(Number(host, "_level0.s.position"), row.probePosition) << row.loops << " loops";
            if (step == row.completeStep - 1)
                EXPECT_TRUE(host.SoundRenderer()->channels.at(0)->IsPlaying()) << row.loops << " loops";
        }
        EXPECT_EQ(Number(host, "_level0.s.position"), 0.0) << "the ended channel was dropped";
        EXPECT_EQ(host.Close(), "");
    }
}

// A stream sound's channel keeps the time of the frames that played it, so the drift
// checks of the timeline never have to move it.
TEST_F(HeadlessHostTest, StreamSoundsFollowTheFrames)
{
    constexpr int kFrames = 20;
    SwfMovie movie;
    movie.frameRate = 10 << 8;
    movie.frameCount = kFrames;
    SwfWriter head;
    head.U8(0x06);  // playback: 11025 Hz, 16-bit, mono
    head.U8(0x36);  // stream: format 3, 11025 Hz, 16-bit, mono
    head.U16(1103); // samples per frame
    movie.tags.Add(18, head.Take());
    for (int frame = 0; frame < kFrames; ++frame)
    {
        movie.tags.Add(19, std::vector<uint8_t>(1103 * 2, 0));
        movie.tags.ShowFrame();
    }
    movie.tags.End();
    TempDir dir;
    ASSERT_TRUE(movie.WriteFile(dir / "stream.swf"));
    HeadlessHost host;
    ASSERT_TRUE(host.Open(dir.Path(), "stream.swf")) << host.Error();
    for (int step = 1; step <= 16; ++step)
        host.Step();
    ASSERT_FALSE(host.SoundRenderer()->channels.empty());
    FakeSoundChannel* stream = host.SoundRenderer()->channels.front();
    EXPECT_TRUE(stream->IsPlaying());
    EXPECT_FLOAT_EQ(stream->Time(), 1.6f) << "frame 16 of the stream, which began at frame 0";
    ASSERT_EQ(stream->calls.size(), 3u) << "started once, never moved since";
    EXPECT_EQ(stream->calls[0].rfind("seek ", 0), 0u);
    EXPECT_EQ(stream->calls[2], "resume");
    EXPECT_EQ(host.Close(), "");
}

// A shared object one run of a movie flushed is there for the next run that keeps its
// saves in the same folder, and only there.
TEST_F(HeadlessHostTest, SharedObjectsOutliveTheRunInTheirFolder)
{
    auto getLocal = [](ActionAssembler& a) {
        a.Push({Item::String("so")});
        clipscript::Call(a, "SharedObject", "getLocal", {Item::String("save")});
        a.SetVariable();
    };
    ActionAssembler write;
    getLocal(write);
    clipscript::Assign(write, "so.data.score", Item::Int(42));
    clipscript::Do(write, "so", "flush", {});
    ActionAssembler read;
    getLocal(read);
    clipscript::TracePath(read, "so.data.score");
    TempDir dir, saves, otherSaves;
    ASSERT_TRUE(ScriptMovie({write}).WriteFile(dir / "write.swf"));
    ASSERT_TRUE(ScriptMovie({read}).WriteFile(dir / "read.swf"));
    struct Run
    {
        const char* movie;
        std::string folder;
        std::vector<std::string> traces;
    } runs[] = {
        {"write.swf", saves.Path(), {}},
        {"read.swf", saves.Path(), {"42"}},
        {"read.swf", otherSaves.Path(), {"undefined"}},
    };
    for (const Run& run : runs)
    {
        HeadlessHost host;
        host.sharedObjectFolder = run.folder;
        ASSERT_TRUE(host.Open(dir.Path(), run.movie)) << host.Error();
        EXPECT_EQ(host.FirstStep().traces, run.traces) << run.movie << " in " << run.folder;
        EXPECT_EQ(host.Close(), "");
    }
}

// A script that never ends is stopped by the time limit the host sets, not the player's
// default, and the next frame runs.
TEST_F(HeadlessHostTest, ScriptTimeLimitStopsARunawayScript)
{
    ActionAssembler loop;
    ActionAssembler::Label top = loop.NewLabel();
    loop.Mark(top);
    loop.Jump(top);
    ActionAssembler next;
    clipscript::TraceText(next, "next frame");
    TempDir dir;
    ASSERT_TRUE(ScriptMovie({loop, next}).WriteFile(dir / "loop.swf"));
    HeadlessHost host;
    host.scriptTimeLimit = 0.05f;
    ASSERT_TRUE(host.Open(dir.Path(), "loop.swf")) << host.Error();
    EXPECT_EQ(host.Root()->GetScriptTimeLimit(), 0.05f);
    EXPECT_EQ(host.Step().traces, std::vector<std::string>{"next frame"});
    EXPECT_EQ(host.Close(), "");
}

// An array grown without end on the first frame meets the ceiling the host set before
// the movie opened, not the player's default: the script stops with the ceiling's error
// and the next frame runs.
TEST_F(HeadlessHostTest, MemoryCeilingStopsTheFirstFramesScript)
{
    // a = new Array(); for (;;) a.push(1);
    ActionAssembler fill;
    fill.Push({Item::String("a"), Item::Int(0), Item::String("Array")});
    fill.Action(0x40); // new
    fill.SetVariable();
    ActionAssembler::Label top = fill.NewLabel();
    fill.Mark(top);
    fill.Push({Item::Int(1), Item::Int(1), Item::String("a")});
    fill.GetVariable();
    fill.Push({Item::String("push")});
    fill.CallMethod();
    fill.Pop();
    fill.Jump(top);
    ActionAssembler next;
    clipscript::TraceText(next, "next frame");
    TempDir dir;
    ASSERT_TRUE(ScriptMovie({fill, next}).WriteFile(dir / "fill.swf"));
    HeadlessHost host;
    host.memoryCeiling = size_t(16) << 20;
    ASSERT_TRUE(host.Open(dir.Path(), "fill.swf")) << host.Error();
    EXPECT_EQ(host.Root()->GetMemoryCeiling(), size_t(16) << 20);
    EXPECT_EQ(host.FirstStep().errors,
              std::vector<std::string>{
                  "script error: Error: The movie's memory ceiling of 16777216 bytes was reached; scripts stopped."});
    EXPECT_EQ(host.Step().traces, std::vector<std::string>{"next frame"});
    EXPECT_EQ(host.Close(), "");
}

TEST_F(HeadlessHostTest, TimerSlicesRunShortIntervalsEveryTenthOfAFrameAndAfterTheLastFrame)
{
    // setInterval(fn, 1) in the first frame of a 10 fps movie: with timer slices a step
    // calls fn every tenth of a frame (the shortest interval), as a host that wakes at the
    // root's answered wait would, where one advance per step calls it once; the time after
    // the last frame runs it too, without playing a frame.
    ActionAssembler body;
    body.Push({Item::String("tick")});
    body.Trace();
    ActionAssembler a;
    a.DefineFunction("fn", {}, body);
    a.Push({Item::Int(1), Item::String("fn")});
    a.GetVariable();
    a.Push({Item::Int(2), Item::String("setInterval")});
    a.CallFunction();
    a.Pop();
    a.End();
    SwfMovie movie;
    movie.frameRate = 10 << 8;
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    TempDir dir;
    ASSERT_TRUE(movie.WriteFile(dir / "m.swf"));
    struct Row
    {
        const char* what;
        bool slices;
        bool step;  // Step, else PassTimeAfterFrame
        size_t ticks;
    } rows[] = {
        {"one frame step in tenths: nine and the frame's own advance", true, true, 10},
        {"one frame step in one advance", false, true, 1},
        {"the time after the last frame: nine tenths, no frame", false, false, 9},
    };
    for (const Row& row : rows)
    {
        HeadlessHost host;
        host.timerSlices = row.slices;
        ASSERT_TRUE(host.Open(dir.Path(), "m.swf")) << host.Error();
        EXPECT_TRUE(host.FirstStep().traces.empty()) << "no time passed in the first frame";
        const HeadlessStep step = row.step ? host.Step() : host.PassTimeAfterFrame();
        EXPECT_EQ(step.traces, std::vector<std::string>(row.ticks, "tick")) << row.what;
        EXPECT_EQ(host.FramesPlayed(), row.step ? 2u : 1u) << row.what;
        EXPECT_EQ(host.Close(), "");
    }
}
