// MovieClipLoader on the headless host: loads into clips and levels, the five
// notifications, the progress table and unloads.

#include <algorithm>

#include "tests/script/classes/MovieClassFixture.h"

namespace
{
using Events = std::vector<std::string>;

// The tests share one pattern: open a movie, write child files beside it, call methods on a loader
// from script, run host.Step() and compare what the handlers put in HeardEvents(). Requests made
// before a step are carried out by that step, so results and queue counts are read before it and
// events after it.
class MovieClipLoaderTest : public MovieClassTest
{
protected:
    // A one-frame movie beside the test movie; answers its size in bytes.
    size_t WriteChild(const std::string& name)
    {
        // The returned size matters because progress events and getProgress report it as both
        // bytes loaded and bytes total.
        SwfMovie movie;
        movie.tags.ShowFrame();
        movie.tags.End();
        const std::vector<uint8_t> bytes = movie.Build();
        Write(name, std::string(bytes.begin(), bytes.end()));
        return bytes.size();
    }

    // A loader whose own members hear every event.
    VASVariant HearingLoader()
    {
        // The template number picks the text that gets recorded, not the event it answers. Number
        // 5 records onLoadInit, while number 7, set under the same member in a later test, records
        // plain "handler".
        VASVariant loader = New("MovieClipLoader");
        Set(loader, "onLoadStart", Handler<2>());
        Set(loader, "onLoadProgress", Handler<3>());
        Set(loader, "onLoadComplete", Handler<4>());
        Set(loader, "onLoadInit", Handler<5>());
        Set(loader, "onLoadError", Handler<6>());
        return loader;
    }

    // Adds the loads still pending to the running load tasks, so a request counts once accepted,
    // whichever of the two holds it.
    uint32_t Queued() { return Root()->GetPendingLoadCount() + Root()->GetLoadTaskCount(); }

    // A one-frame movie whose frame traces `text`.
    void WriteTracingChild(const std::string& name, const std::string& text)
    {
        // The actions push the text and trace it, so the text shows up in a step's traces only if
        // this child really ran.
        ActionAssembler a;
        a.Push({ActionAssembler::Item::String(text)});
        a.Trace();
        a.End();
        SwfMovie movie;
        // The action tag must come before ShowFrame to belong to the first and only frame.
        movie.tags.Add(12, a.Bytes());
        movie.tags.ShowFrame();
        movie.tags.End();
        const std::vector<uint8_t> bytes = movie.Build();
        Write(name, std::string(bytes.begin(), bytes.end()));
    }
};
}  // namespace

TEST_F(MovieClipLoaderTest, HandlersOnTheLoaderHearEveryEventWithoutAddListener)
{
    ASSERT_TRUE(OpenStill(8, true));
    const size_t size = WriteChild("child.swf");
    VASVariant loader = HearingLoader();
    EXPECT_EQ(Text(Call(loader, "loadClip", {Str("child.swf"), Path("_level0.clip")})), "true");
    host.Step();
    // The single progress event carries the whole file, so both of its counts equal the size
    // WriteChild returned.
    const std::string n = std::to_string(size);
    EXPECT_EQ(HeardEvents(), (Events{"onLoadStart(_level0.clip)", "onLoadProgress(_level0.clip," + n + "," + n + ")",
                                     "onLoadComplete(_level0.clip,0)", "onLoadInit(_level0.clip)"}));

    // Without this the four events of the first load would still be in the list compared below.
    HeardEvents().clear();
    // A missing file still answers true, because the result only tells that the target was
    // accepted. The failure arrives as onLoadError during the step, with no onLoadStart before it.
    EXPECT_EQ(Text(Call(loader, "loadClip", {Str("missing.swf"), Str("_level0.clip")})), "true");
    host.Step();
    EXPECT_EQ(HeardEvents(), (Events{"onLoadError(_level0.clip,URLNotFound,0)"}));
}

TEST_F(MovieClipLoaderTest, LoadClipTargetsAndTheirResults)
{
    struct Row
    {
        // Holds one or two entries; the second is read only after a size check, since the first
        // row has none.
        std::vector<const char*> args;  // url, target
        const char* expected;
        // Loads waiting right after the call and before the step: 1 where loadClip answers true, 0
        // where it answers false.
        uint32_t queued;
    };
    const Row rows[] = {
        {{"child.swf"}, "false", 0},             // one argument: nothing
        {{"child.swf", "_level3"}, "true", 1},   // a level that does not exist yet
        {{"child.swf", "3"}, "true", 1},         // a bare level number
        {{"child.swf", "nothere"}, "false", 0},  // neither a clip nor a level
        {{"child.swf", "_level3x"}, "false", 0}, // something after the digits
        {{"child.swf", "clip"}, "true", 1},      // a path from the calling context
    };
    ASSERT_TRUE(OpenStill(8, true));
    WriteChild("child.swf");
    VASVariant loader = New("MovieClipLoader");
    for (const Row& row : rows)
    {
        // A missing target is tested by really passing one argument, not by passing an undefined
        // second one.
        const VASVariant result = row.args.size() == 1 ? Call(loader, "loadClip", {Str(row.args[0])})
                                                       : Call(loader, "loadClip", {Str(row.args[0]), Str(row.args[1])});
        EXPECT_EQ(Text(result), row.expected) << (row.args.size() > 1 ? row.args[1] : "(one argument)");
        EXPECT_EQ(Queued(), row.queued) << (row.args.size() > 1 ? row.args[1] : "(one argument)");
        // Finishes this row's load so that the next count starts from zero. Without the step the
        // "3" row would find two loads queued instead of one.
        host.Step();
    }
    // Rows two and three both name level 3, once as _level3 and once as 3, so the level must exist
    // after the loop.
    EXPECT_NE(Root()->FindLevelSprite(3), nullptr) << "loading into _level3 did not make the level";
}

TEST_F(MovieClipLoaderTest, ForeignThisStillLoadsButNobodyHears)
{
    ASSERT_TRUE(OpenStill());
    WriteChild("child.swf");
    VASVariant loader = HearingLoader();
    VASVariant plain = New("Object");
    // The foreign object gets a handler too, so the silence below covers both the loader the
    // method came from and the object it was called on.
    Set(plain, "onLoadInit", Handler<5>());
    // Taking the function off the loader lets it be called with another object as `this`.
    const VASVariant loadClip = Get(loader, "loadClip");
    EXPECT_EQ(Text(CallClosure(loadClip.ToClosure(Ctx()), plain.ToScriptable(Ctx()),
                               {Str("child.swf"), Str("_level4")})),
              "true");
    host.Step();
    EXPECT_NE(Root()->FindLevelSprite(4), nullptr);
    // The streamed message is evaluated only when the check fails, and then the list has at least
    // one entry to index.
    EXPECT_TRUE(HeardEvents().empty()) << HeardEvents()[0];
}

TEST_F(MovieClipLoaderTest, GetProgressIsEmptyBeforeAndTheLastCountsAfter)
{
    ASSERT_TRUE(OpenStill(8, true));
    const size_t size = WriteChild("child.swf");
    VASVariant loader = New("MovieClipLoader");
    // No target gives undefined, while a valid target that was never loaded into gives an object
    // whose bytesLoaded is undefined.
    EXPECT_TRUE(Call(loader, "getProgress").IsUndefined());
    VASVariant before = Call(loader, "getProgress", {Path("_level0.clip")});
    ASSERT_EQ(before.GetType(), kVASTypeObject);
    EXPECT_TRUE(Get(before, "bytesLoaded").IsUndefined()) << "progress known before any load";
    Call(loader, "loadClip", {Str("child.swf"), Path("_level0.clip")});
    host.Step();
    // The clip itself and its path as a string must lead to the same progress record.
    for (const VASVariant& target : {Path("_level0.clip"), Str("_level0.clip")})
    {
        VASVariant after = Call(loader, "getProgress", {target});
        // The type is checked apart from the value because the text comparison below would also
        // accept a string with the same digits.
        EXPECT_EQ(Get(after, "bytesLoaded").GetType(), kVASTypeInteger);
        EXPECT_EQ(Text(Get(after, "bytesLoaded")), std::to_string(size));
        EXPECT_EQ(Text(Get(after, "bytesTotal")), std::to_string(size));
    }
    // Through another object the method answers nothing.
    VASVariant plain = New("Object");
    const VASVariant getProgress = Get(loader, "getProgress");
    EXPECT_TRUE(
        CallClosure(getProgress.ToClosure(Ctx()), plain.ToScriptable(Ctx()), {Str("_level0.clip")}).IsUndefined());
}

TEST_F(MovieClipLoaderTest, UnloadClipOfALevelNumberUnloadsOnlyAnExistingLevel)
{
    ASSERT_TRUE(OpenStill(8, true));
    WriteChild("child.swf");
    VASVariant loader = HearingLoader();
    EXPECT_EQ(Text(Call(loader, "unloadClip", {Num(2)})), "false") << "unloading a missing level";
    EXPECT_EQ(Text(Call(loader, "unloadClip")), "false");
    Call(loader, "loadClip", {Str("child.swf"), Str("_level2")});
    host.Step();
    // The later unload proves something only if the level was really made first.
    ASSERT_NE(Root()->FindLevelSprite(2), nullptr);
    // Drops the events of the load, so that the emptiness check after the unload sees only what
    // the unload sent.
    HeardEvents().clear();
    EXPECT_EQ(Text(Call(loader, "unloadClip", {Num(2)})), "true");
    host.Step();
    // Checked after the step, which gives the accepted unload its chance to remove the level.
    EXPECT_EQ(Root()->FindLevelSprite(2), nullptr) << "level 2 stayed";
    EXPECT_TRUE(HeardEvents().empty()) << "an unload sent events";
    EXPECT_EQ(Text(Call(loader, "unloadClip", {Str("nothere")})), "false");
    // The clip exists but nothing was loaded into it in this test; unloadClip still answers true.
    EXPECT_EQ(Text(Call(loader, "unloadClip", {Path("_level0.clip")})), "true");
}

TEST_F(MovieClipLoaderTest, ListenersAddedLaterHearAfterTheLoaderItself)
{
    ASSERT_TRUE(OpenStill(8, true));
    WriteChild("child.swf");
    VASVariant loader = New("MovieClipLoader");
    Set(loader, "onLoadInit", Handler<5>());
    VASVariant listener = New("Object");
    // A different handler number from the loader's own makes the order visible: both hear the same
    // event, but the listener's entry reads "handler".
    Set(listener, "onLoadInit", Handler<7>());
    Call(loader, "addListener", {listener});
    // The target is the relative name clip, yet both handlers report the full path _level0.clip.
    Call(loader, "loadClip", {Str("child.swf"), Str("clip")});
    host.Step();
    EXPECT_EQ(HeardEvents(), (Events{"onLoadInit(_level0.clip)", "handler(_level0.clip)"}));
}

TEST_F(MovieClipLoaderTest, CalledAsAFunctionTheClassAnswersNull)
{
    ASSERT_TRUE(OpenStill());
    // The class is called with no `this` and no arguments; the result must be null, not undefined.
    EXPECT_TRUE(CallClosure(Path("MovieClipLoader").ToClosure(Ctx()), nullptr, {}).IsNull());
}

TEST_F(MovieClipLoaderTest, UnloadClipCancelsALoadOfTheSamePlaceStillWaitingBeforeIt)
{
    // Each row queues, before one frame, a load of a tracing child and an unload; the load
    // is cancelled only when the unload comes after it and names the same place. A
    // cancelled load was begun: its listener hears the start and nothing after it.
    struct Row
    {
        const char* name;
        const char* loadTarget;
        int unloadLevel;  // -1: the unload names the clip _level0.clip
        bool unloadFirst;
        // Whether the child's trace text must appear in the step, which shows apart from the
        // events that its frame ran.
        bool childRuns;
        Events events;
    };
    // The first two rows cancel, once by clip and once by level number. The third reverses the
    // order, and the fourth loads into _level2 while unloading the clip, so in both the load goes
    // through to onLoadInit.
    const Row rows[] = {
        {"clip", "_level0.clip", -1, false, false,
         {"onLoadStart(_level0.clip)"}},
        {"level", "_level2", 2, false, false, {"onLoadStart(_level2)"}},
        {"unload first", "_level0.clip", -1, true, true,
         {"onLoadStart(_level0.clip)", "onLoadComplete(_level0.clip,0)", "onLoadInit(_level0.clip)"}},
        {"other place", "_level2", -1, false, true,
         {"onLoadStart(_level2)", "onLoadComplete(_level2,0)", "onLoadInit(_level2)"}},
    };
    for (const Row& row : rows)
    {
        // Every row opens and closes its own movie, so no level or queued load passes from one row
        // to the next.
        ASSERT_TRUE(OpenStill(8, true)) << row.name;
        WriteChild("first.swf");
        WriteTracingChild("child.swf", "child ran");
        VASVariant loader = New("MovieClipLoader");
        // The level exists before the row's requests (unloadClip needs a live target).
        Call(loader, "loadClip", {Str("first.swf"), Str("_level2")});
        host.Step();
        ASSERT_NE(Root()->FindLevelSprite(2), nullptr) << row.name;
        // The handlers are set only after first.swf has loaded, so its events are not recorded.
        // onLoadProgress is left out, which is why no row lists a progress event.
        Set(loader, "onLoadStart", Handler<2>());
        Set(loader, "onLoadComplete", Handler<4>());
        Set(loader, "onLoadInit", Handler<5>());
        Set(loader, "onLoadError", Handler<6>());
        HeardEvents().clear();
        std::vector<std::string> results;
        {
            // Script values go before the movie does.
            const VASVariant unloadTarget = row.unloadLevel < 0 ? Path("_level0.clip") : Num(row.unloadLevel);
            // Both requests are made before the step; only their order differs between rows.
            if (row.unloadFirst)
                results.push_back(Text(Call(loader, "unloadClip", {unloadTarget})));
            results.push_back(Text(Call(loader, "loadClip", {Str("child.swf"), Str(row.loadTarget)})));
            if (!row.unloadFirst)
                results.push_back(Text(Call(loader, "unloadClip", {unloadTarget})));
        }
        // Both calls answer true in every row: cancelling a load does not change the answer
        // loadClip already gave.
        EXPECT_EQ(results, (std::vector<std::string>{"true", "true"})) << row.name;
        const HeadlessStep step = host.Step();
        const bool ran = std::find(step.traces.begin(), step.traces.end(), "child ran") != step.traces.end();
        EXPECT_EQ(ran, row.childRuns) << row.name;
        EXPECT_EQ(HeardEvents(), row.events) << row.name;
        // A cancelled load must leave the queue as well, not just stay silent.
        EXPECT_EQ(Queued(), 0u) << row.name;
        // The loader is a script value too, so it is let go before Close, which must answer an
        // empty text.
        loader = VASVariant();
        EXPECT_EQ(host.Close(), "") << row.name;
    }
}
