// Movies written with the SWF writer and played step by step in the headless host: each
// test states the trace lines and display lists the timeline rules give, frame by frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/actions/VASSharedActionBlocks.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASVariant.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;

// Clip-event bits of a placement's handler records.
constexpr uint32_t kOnLoad = 0x1;
constexpr uint32_t kOnEnterFrame = 0x2;
constexpr uint32_t kOnUnload = 0x4;
constexpr uint32_t kOnInitialize = 0x200;
constexpr uint32_t kOnConstruct = 0x40000;

// Action code with an End record.
std::vector<uint8_t> Code(ActionAssembler a)
{
    a.End();
    return a.Bytes();
}

ActionAssembler TraceCode(const std::string& text)
{
    ActionAssembler a;
    a.Push({Item::String(text)});
    a.Trace();
    return a;
}

void DoAction(SwfTags& tags, const ActionAssembler& a)
{
    tags.Add(12, Code(a));
}

// A last frame whose actions stop the movie.
void StopFrame(SwfTags& tags)
{
    ActionAssembler stop;
    stop.Action(0x07); // Stop
    DoAction(tags, stop);
    tags.ShowFrame();
}

void Trace(SwfTags& tags, const std::string& text)
{
    DoAction(tags, TraceCode(text));
}

struct ClipEvent
{
    ClipEvent(uint32_t events, std::string trace, std::vector<uint8_t> code = {})
        : events(events), trace(std::move(trace)), code(std::move(code))
    {
    }
    uint32_t events;
    std::string trace;
    // Run instead of the trace when given.
    std::vector<uint8_t> code;
};

struct Placement
{
    uint16_t depth = 1;
    uint16_t id = 0; // 0: a move
    bool move = false;
    bool hasMatrix = false;
    int32_t tx = 0;
    std::string name;
    std::vector<ClipEvent> events;
};

void Place(SwfTags& tags, const Placement& p)
{
    SwfWriter w;
    uint8_t flags = 0;
    if (p.move)
        flags |= 0x01;
    if (p.id)
        flags |= 0x02;
    if (p.hasMatrix)
        flags |= 0x04;
    if (!p.name.empty())
        flags |= 0x20;
    if (!p.events.empty())
        flags |= 0x80;
    w.U8(flags);
    w.U16(p.depth);
    if (p.id)
        w.U16(p.id);
    if (p.hasMatrix)
        w.Matrix(false, 0, 0, false, 0, 0, p.tx, 0);
    if (!p.name.empty())
        w.String(p.name);
    if (!p.events.empty())
    {
        uint32_t all = 0;
        for (const ClipEvent& e : p.events)
            all |= e.events;
        w.U16(0);
        w.U32(all);
        for (const ClipEvent& e : p.events)
        {
            const std::vector<uint8_t> code = e.code.empty() ? Code(TraceCode(e.trace)) : e.code;
            w.U32(e.events);
            w.U32(uint32_t(code.size()));
            w.Bytes(code);
        }
        w.U32(0);
    }
    tags.Add(26, w.Take());
}

void Remove(SwfTags& tags, uint16_t depth)
{
    SwfWriter w;
    w.U16(depth);
    tags.Add(28, w.Take());
}

void Label(SwfTags& tags, const std::string& label)
{
    SwfWriter w;
    w.String(label);
    tags.Add(43, w.Take());
}

// A sprite definition of `frames` empty frames, or with the given frame tags.
void EmptySprite(SwfTags& tags, uint16_t id, uint16_t frames)
{
    SwfTags nested;
    for (uint16_t i = 0; i < frames; ++i)
        nested.ShowFrame();
    tags.AddSprite(id, frames, nested);
}

// One dump line as DisplayListDump writes it, for a sprite with an identity colour
// transform, ratio 0 and no clip depth.
// A level's root sprite stands at depth -1.
std::string SpriteLine(int indent, int depth, uint32_t id, const std::string& path, float tx, uint32_t flags,
                       uint32_t frame, bool playing)
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "%*s%d %u sprite %s m[1 0 %g 0 1 0] cx[1 0 1 0 1 0 1 0] r=0 c=0 f=0x%x frame=%u %s\n", indent, "",
                  depth, id, path.c_str(), double(tx), flags, frame, playing ? "playing" : "stopped");
    return line;
}

class PlayableMovieTest : public KernelTest
{
protected:
    void TearDown() override
    {
        const std::string leaks = host.Close();
        EXPECT_EQ(leaks, "") << "the movie left memory or atoms behind";
        KernelTest::TearDown();
    }

    // Writes the movie and opens it; step 0 is its first frame.
    bool Open(SwfMovie& movie, const std::string& name = "test.swf")
    {
        movie.tags.End();
        if (!movie.WriteFile(dir / name))
            return false;
        if (!host.Open(dir.Path(), name))
        {
            ADD_FAILURE() << host.Error();
            return false;
        }
        return true;
    }

    // The trace lines of the first frame and of `steps` further steps, one list each.
    std::vector<Lines> Traces(int steps)
    {
        std::vector<Lines> out{host.FirstStep().traces};
        for (int i = 0; i < steps; ++i)
            out.push_back(host.Step().traces);
        return out;
    }

    TempDir dir;
    HeadlessHost host;
};
} // namespace

TEST_F(PlayableMovieTest, LoopingTimelineRunsEachFrameAndDropsLaterChildrenAtTheWrap)
{
    SwfMovie movie;
    movie.frameCount = 3;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, {1, 1, false, false, 0, "a", {}});
    Trace(movie.tags, "f1");
    movie.tags.ShowFrame();
    Place(movie.tags, {2, 1, false, false, 0, "b", {}});
    Trace(movie.tags, "f2");
    movie.tags.ShowFrame();
    Trace(movie.tags, "f3");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const std::vector<Lines> expected = {{"f1"}, {"f2"}, {"f3"}, {"f1"}, {"f2"}};
    EXPECT_EQ(Traces(4), expected);
    EXPECT_TRUE(host.Root()->HasLooped());
    EXPECT_EQ(host.Root()->GetCurrentFrame(), 1u);

    // At the wrap the child of frame 2 goes and frame 1's child stays.
    HeadlessStep step = host.Step(); // frame 3
    step = host.Step();              // wrapped to frame 1
    ASSERT_EQ(step.traces, Lines{"f1"});
    const std::string dump = step.displayList;
    EXPECT_NE(dump.find("_level0.a "), std::string::npos) << dump;
    EXPECT_EQ(dump.find("_level0.b "), std::string::npos) << "a later frame's child survived the wrap:\n" << dump;
}

TEST_F(PlayableMovieTest, OnlyTheFirstBackgroundColourOfTheMainTimelineSetsTheBackground)
{
    auto background = [](SwfTags& tags, uint8_t r, uint8_t g, uint8_t b) {
        SwfWriter w;
        w.U8(r);
        w.U8(g);
        w.U8(b);
        tags.Add(9, w.Take());
    };
    SwfMovie movie;
    movie.frameCount = 2;
    SwfTags clip;
    background(clip, 0x00, 0x00, 0xFF); // a clip's command changes nothing
    clip.ShowFrame();
    movie.tags.AddSprite(2, 1, clip);
    Placement clipAtDepth1;
    clipAtDepth1.id = 2;
    Place(movie.tags, clipAtDepth1);
    background(movie.tags, 0x12, 0x34, 0x56);
    movie.tags.ShowFrame();
    background(movie.tags, 0xAB, 0xCD, 0xEF);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.Root()->GetBackgroundColor(), 0xFF123456u) << "the first command keeps the opaque default alpha";
    host.Root()->SetBackgroundAlpha(0.5f);
    Traces(2);
    EXPECT_EQ(host.Root()->GetBackgroundColor(), 0x7F123456u)
        << "later commands change nothing; the host's alpha stays";
}

TEST_F(PlayableMovieTest, OneFrameMovieRunsItsActionsOnceAndStops)
{
    SwfMovie movie;
    movie.frameCount = 1;
    Trace(movie.tags, "once");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const std::vector<Lines> expected = {{"once"}, {}, {}};
    EXPECT_EQ(Traces(2), expected);
    EXPECT_EQ(host.Root()->GetPlayState(), 1u) << "a one-frame movie stops after its first advance";
    EXPECT_EQ(host.Root()->GetCurrentFrame(), 0u);
}

TEST_F(PlayableMovieTest, NestedSpritePlaysItsOwnTimelineAfterItsParentsFrameActions)
{
    SwfMovie movie;
    movie.frameCount = 1;
    SwfTags inner;
    Trace(inner, "in1");
    inner.ShowFrame();
    Trace(inner, "in2");
    inner.ShowFrame();
    movie.tags.AddSprite(1, 2, inner);
    Trace(movie.tags, "main");
    Place(movie.tags, {1, 1, false, false, 0, "kid", {}});
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const std::vector<Lines> expected = {{"main", "in1"}, {"in2"}, {"in1"}};
    EXPECT_EQ(Traces(2), expected);
    const std::string dump = host.Step().displayList;
    EXPECT_EQ(dump, SpriteLine(0, -1, 0x40000, "_level0", 0, host.Root()->GetLevel0Sprite()->GetFlags(), 1, false) +
                        SpriteLine(2, 1, 1, "_level0.kid", 0,
                                   host.Root()->GetLevel0Sprite()->GetChildren().At(0)->GetFlags(), 2, true));
}

TEST_F(PlayableMovieTest, InitActionsRunBeforeTheFramesActions)
{
    SwfMovie movie;
    movie.frameCount = 1;
    EmptySprite(movie.tags, 1, 1);
    Trace(movie.tags, "frame");
    movie.tags.Add(59, TraceCode("init").DoInitActionBody(1));
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"init", "frame"}));
}

// ImportAssets (57) of one (id, name) symbol from a URL; ExportAssets (56) of one.
std::vector<uint8_t> SymbolTable(const std::string* url, uint16_t id, const std::string& name)
{
    SwfWriter w;
    if (url)
        w.String(*url);
    w.U16(1);
    w.U16(id);
    w.String(name);
    return w.Take();
}

// A movie of one frame: its own init actions for clip 1, then an import of "Shared"
// from `from` (none when empty), then a frame action. `exported` exports clip 1.
void WriteImportingMovie(SwfMovie& movie, const std::string& own, const std::string& from, bool exported)
{
    movie.frameCount = 1;
    EmptySprite(movie.tags, 1, 1);
    if (exported)
        movie.tags.Add(56, SymbolTable(nullptr, 1, "Shared"));
    movie.tags.Add(59, TraceCode(own).DoInitActionBody(1));
    if (!from.empty())
        movie.tags.Add(57, SymbolTable(&from, 5, "Shared"));
    Trace(movie.tags, own + " frame");
    movie.tags.ShowFrame();
    movie.tags.End();
}

TEST_F(PlayableMovieTest, ImportedMoviesInitActionsRunOnTheImportingTimeline)
{
    // The imported movie's init actions run when the import's frame shows, at level 0,
    // so before the importing movie's own (level 2); its frame actions never run.
    SwfMovie lib;
    WriteImportingMovie(lib, "lib", "", true);
    ASSERT_TRUE(lib.WriteFile(dir / "lib.swf"));
    SwfMovie movie;
    WriteImportingMovie(movie, "main", "lib.swf", false);
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"lib", "main", "main frame"}));
}

TEST_F(PlayableMovieTest, MovieImportingItselfRunsItsOwnInitActionsOnce)
{
    // The binding lets a movie import itself (with a warning); its import must not run
    // its own init actions a second time, nor itself again from there.
    SwfMovie self;
    WriteImportingMovie(self, "self", "self.swf", true);
    ASSERT_TRUE(self.WriteFile(dir / "self.swf"));
    ASSERT_TRUE(host.Open(dir.Path(), "self.swf")) << host.Error();
    EXPECT_EQ(host.FirstStep().traces, (Lines{"self", "self frame"}));
}

TEST_F(PlayableMovieTest, ForwardGotoAppliesSkippedPlacementsAndRemovals)
{
    // Frame 1 jumps to frame 4: b (placed in 2, removed in 3) never shows, a keeps the
    // matrix frame 3 gave it, c placed in 3 is there.
    SwfMovie movie;
    movie.frameCount = 4;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, {1, 1, false, false, 0, "a", {}});
    ActionAssembler jump;
    jump.GotoFrame(3);
    jump.Action(0x07);
    DoAction(movie.tags, jump);
    movie.tags.ShowFrame();
    Place(movie.tags, {2, 1, false, false, 0, "b", {{kOnLoad, "loadB"}}});
    Place(movie.tags, {1, 0, true, true, 40, "", {}});
    movie.tags.ShowFrame();
    Remove(movie.tags, 2);
    Place(movie.tags, {1, 0, true, true, 60, "", {}});
    Place(movie.tags, {3, 1, false, false, 0, "c", {{kOnLoad, "loadC"}}});
    Trace(movie.tags, "f3");
    movie.tags.ShowFrame();
    Trace(movie.tags, "f4");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"loadC", "f4"})) << "skipped frames run no frame actions";
    const std::string& dump = host.FirstStep().displayList;
    EXPECT_NE(dump.find("3 1 sprite _level0.c "), std::string::npos) << dump;
    EXPECT_EQ(dump.find("_level0.b "), std::string::npos) << "placed and removed within skipped frames:\n" << dump;
    EXPECT_NE(dump.find("1 1 sprite _level0.a m[1 0 60 0 1 0]"), std::string::npos)
        << "a moved depth keeps the last matrix of the skipped frames:\n"
        << dump;
    EXPECT_EQ(host.Root()->GetCurrentFrame(), 3u);
    EXPECT_EQ(host.Root()->GetPlayState(), 1u);
    EXPECT_EQ(host.Step().traces, Lines{}) << "gotoAndStop stops";
}

TEST_F(PlayableMovieTest, BackwardGotoRemovesLaterChildrenAndRunsTheirUnloadHandlers)
{
    SwfMovie movie;
    movie.frameCount = 3;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, {1, 1, false, true, 10, "a", {}});
    Trace(movie.tags, "f1");
    movie.tags.ShowFrame();
    Place(movie.tags, {2, 1, false, false, 0, "b", {{kOnUnload, "unloadB"}}});
    Place(movie.tags, {1, 0, true, true, 20, "", {}});
    Trace(movie.tags, "f2");
    movie.tags.ShowFrame();
    ActionAssembler back;
    back.GotoFrame(0);
    back.Action(0x07);
    DoAction(movie.tags, back);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    // The goto queues frame 1's actions first; b's unload handler is queued when the
    // marked children are removed after the frame ran.
    const std::vector<Lines> expected = {{"f1"}, {"f2"}, {"f1", "unloadB"}, {}};
    EXPECT_EQ(Traces(3), expected);
    const std::string dump = host.Step().displayList;
    EXPECT_EQ(dump.find("_level0.b "), std::string::npos) << dump;
    EXPECT_NE(dump.find("1 1 sprite _level0.a m[1 0 10 0 1 0]"), std::string::npos)
        << "frame 1's placement of a is back:\n"
        << dump;
}

TEST_F(PlayableMovieTest, GotoAndStopOnTheCurrentFrameRunsNothingAgain)
{
    SwfMovie movie;
    movie.frameCount = 2;
    ActionAssembler a = TraceCode("f1");
    a.GotoFrame(0);
    a.Action(0x07);
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    Trace(movie.tags, "f2");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const std::vector<Lines> expected = {{"f1"}, {}, {}};
    EXPECT_EQ(Traces(2), expected);
    EXPECT_EQ(host.Root()->GetPlayState(), 1u);
}

TEST_F(PlayableMovieTest, ClipEventsRunInitializeThenConstructThenLoad)
{
    SwfMovie movie;
    movie.frameCount = 1;
    EmptySprite(movie.tags, 1, 1);
    Trace(movie.tags, "frame");
    Place(movie.tags, {1, 1, false, false, 0, "k",
                       {{kOnLoad, "load"}, {kOnConstruct, "construct"}, {kOnInitialize, "initialize"}}});
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"initialize", "construct", "frame", "load"}));
}

TEST_F(PlayableMovieTest, EnterFrameHandlersRunEveryFrameBeforeTheFramesActions)
{
    SwfMovie movie;
    movie.frameCount = 2;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, {1, 1, false, false, 0, "k", {{kOnEnterFrame, "enter"}}});
    Trace(movie.tags, "f1");
    movie.tags.ShowFrame();
    Trace(movie.tags, "f2");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const std::vector<Lines> expected = {{"f1"}, {"enter", "f2"}, {"enter", "f1"}};
    EXPECT_EQ(Traces(2), expected);
}

TEST_F(PlayableMovieTest, ClipsPlacedWithTheSameClipActionsShareThemAndEachRunsOnItsOwnClip)
{
    // trace(this) on enterFrame for clips a, b and c; c's copy ends in a second End, so its
    // bytes differ. Frame 3 removes a, the clip whose block b's shares, and frame 4 stops.
    ActionAssembler self;
    self.Push({Item::String("this")});
    self.GetVariable();
    self.Trace();
    const std::vector<uint8_t> same = Code(self);
    std::vector<uint8_t> other = same;
    other.push_back(0);
    SwfMovie movie;
    movie.frameCount = 4;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, {1, 1, false, false, 0, "a", {{kOnEnterFrame, "", same}}});
    Place(movie.tags, {2, 1, false, false, 0, "b", {{kOnEnterFrame, "", same}}});
    Place(movie.tags, {3, 1, false, false, 0, "c", {{kOnEnterFrame, "", other}}});
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    Remove(movie.tags, 1);
    movie.tags.ShowFrame();
    StopFrame(movie.tags);
    ASSERT_TRUE(Open(movie));
    const std::vector<Lines> traces = Traces(4);
    VASSharedActionBlocks* shared = host.Root()->GetRuntime()->GetSharedActionBlocks();
    ASSERT_NE(shared, nullptr);
    // One list for b (and a, gone now) and one for c.
    EXPECT_EQ(shared->Size(), 2u);
    // The latest placed clip runs first.
    EXPECT_EQ(traces[1], (Lines{"_level0.c", "_level0.b", "_level0.a"}));
    EXPECT_EQ(traces[3], (Lines{"_level0.c", "_level0.b"}));
    EXPECT_EQ(traces[4], (Lines{"_level0.c", "_level0.b"}));
}

namespace
{
// Script snippets for the member-handler rows below.
void PushPath(ActionAssembler& a, const std::vector<std::string>& path)
{
    a.Push({Item::String(path[0])});
    a.GetVariable();
    for (size_t i = 1; i < path.size(); ++i)
    {
        a.Push({Item::String(path[i])});
        a.GetMember();
    }
}

// Pushes a function that traces `text`.
void PushTracer(ActionAssembler& a, const std::string& text)
{
    a.DefineFunction("", {}, TraceCode(text));
}

ActionAssembler SetTracer(const std::vector<std::string>& object, const std::string& name, const std::string& text)
{
    ActionAssembler a;
    PushPath(a, object);
    a.Push({Item::String(name)});
    PushTracer(a, text);
    a.SetMember();
    return a;
}

ActionAssembler DeleteMember(const std::vector<std::string>& object, const std::string& name)
{
    ActionAssembler a;
    PushPath(a, object);
    a.Push({Item::String(name)});
    a.Action(0x3A); // Delete
    a.Action(0x17); // Pop
    return a;
}

// _global[name] = function() {}; Object.registerClass(symbol, _global[name]).
ActionAssembler RegisterClass(const std::string& name, const std::string& symbol)
{
    ActionAssembler a;
    a.Push({Item::String("_global")});
    a.GetVariable();
    a.Push({Item::String(name)});
    a.DefineFunction("", {}, ActionAssembler());
    a.SetMember();
    a.Push({Item::String(name)});
    a.GetVariable();
    a.Push({Item::String(symbol), Item::Int(2), Item::String("Object")});
    a.GetVariable();
    a.Push({Item::String("registerClass")});
    a.CallMethod();
    a.Action(0x17); // Pop
    return a;
}

// Whether the clip `name` of level 0 may still answer an "onEnterFrame" member, as its
// enter-frame event asks before looking the member up.
bool MayHaveEnterFrameMember(HeadlessHost& host, const char* name)
{
    QvxSprite* level0 = host.Root()->GetLevel0Sprite();
    VASRunContext* ctx = level0 ? level0->FindParentEnvironment() : nullptr;
    if (!ctx)
        return true;
    VASScriptTarget* clip = level0->GetPathStep(ctx->GetLookup().Intern(name));
    if (!clip)
        return true;
    return clip->MayHaveMember(*ctx, ctx->GetRuntime()->GetBuiltin(kVASBuiltinOnEnterFrame));
}
} // namespace

// The enter-frame event of a clip runs its clip handler and then its "onEnterFrame" member,
// which the event finds absent without a lookup while no object of its chain can have
// one. Each row gives the clip a member handler after that answer was first given, in
// another way, and takes it away again two frames later: the member must run exactly in
// between, and the cheap answer must come back once the member is gone.
TEST_F(PlayableMovieTest, EnterFrameMemberAddedAfterTheClipFoundNoneRunsUntilRemoved)
{
    struct Row
    {
        const char* name;
        uint8_t version;
        // Clips whose member runs: a member on a shared prototype runs on _level0 too.
        int runs;
        std::vector<ActionAssembler> setup; // frame 1, before the clip exists
        std::vector<ActionAssembler> add;   // frame 4
        std::vector<ActionAssembler> remove; // frame 6
    };
    const std::vector<std::string> clip = {"k"};
    const std::vector<std::string> clipPrototype = {"MovieClip", "prototype"};
    const std::vector<std::string> objectPrototype = {"Object", "prototype"};
    const std::vector<std::string> classPrototype = {"C", "prototype"};

    // _global.P = {onEnterFrame: tracer, __proto__: MovieClip.prototype}, made before the clip.
    ActionAssembler makeP;
    makeP.Push({Item::String("_global")});
    makeP.GetVariable();
    makeP.Push({Item::String("P")});
    makeP.Push({Item::String("onEnterFrame")});
    PushTracer(makeP, "member");
    makeP.Push({Item::String("__proto__")});
    PushPath(makeP, clipPrototype);
    makeP.Push({Item::Int(2)});
    makeP.Action(0x43); // InitObject
    makeP.SetMember();
    auto setProto = [&](const std::vector<std::string>& to) {
        ActionAssembler a;
        PushPath(a, clip);
        a.Push({Item::String("__proto__")});
        PushPath(a, to);
        a.SetMember();
        return a;
    };
    const ActionAssembler makeC = RegisterClass("C", "sym");
    // MovieClip.prototype.addProperty("onEnterFrame", function() { return tracer; }, null)
    ActionAssembler getter;
    PushTracer(getter, "member");
    getter.Return();
    ActionAssembler addProperty;
    addProperty.Push({Item::Null()});
    addProperty.DefineFunction("", {}, getter);
    addProperty.Push({Item::String("onEnterFrame"), Item::Int(3)});
    PushPath(addProperty, clipPrototype);
    addProperty.Push({Item::String("addProperty")});
    addProperty.CallMethod();
    addProperty.Action(0x17); // Pop

    const Row rows[] = {
        {"on the clip", 8, 1, {}, {SetTracer(clip, "onEnterFrame", "member")}, {DeleteMember(clip, "onEnterFrame")}},
        {"on MovieClip.prototype", 8, 2, {}, {SetTracer(clipPrototype, "onEnterFrame", "member")},
         {DeleteMember(clipPrototype, "onEnterFrame")}},
        {"on Object.prototype", 8, 2, {}, {SetTracer(objectPrototype, "onEnterFrame", "member")},
         {DeleteMember(objectPrototype, "onEnterFrame")}},
        {"on a registered class", 8, 1, {makeC}, {SetTracer(classPrototype, "onEnterFrame", "member")},
         {DeleteMember(classPrototype, "onEnterFrame")}},
        {"through __proto__ to an object made before", 8, 1, {makeP}, {setProto({"P"})}, {setProto(clipPrototype)}},
        {"through addProperty", 8, 2, {}, {addProperty}, {DeleteMember(clipPrototype, "onEnterFrame")}},
        {"in other case, case ignored", 6, 2, {}, {SetTracer(clipPrototype, "ONENTERFRAME", "member")},
         {DeleteMember(clipPrototype, "onenterframe")}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SwfMovie movie;
        movie.version = row.version;
        movie.frameCount = 8;
        EmptySprite(movie.tags, 1, 1);
        movie.tags.Add(56, SymbolTable(nullptr, 1, "sym"));
        for (const ActionAssembler& a : row.setup)
            DoAction(movie.tags, a);
        movie.tags.ShowFrame();
        Place(movie.tags, {1, 1, false, false, 0, "k", {{kOnEnterFrame, "enter"}}});
        movie.tags.ShowFrame();
        movie.tags.ShowFrame();
        for (const ActionAssembler& a : row.add)
            DoAction(movie.tags, a);
        movie.tags.ShowFrame();
        movie.tags.ShowFrame();
        for (const ActionAssembler& a : row.remove)
            DoAction(movie.tags, a);
        movie.tags.ShowFrame();
        movie.tags.ShowFrame();
        StopFrame(movie.tags);
        ASSERT_TRUE(Open(movie));
        std::vector<Lines> steps{host.FirstStep().traces};
        std::vector<bool> mayHave;
        for (int i = 1; i <= 7; ++i)
        {
            steps.push_back(host.Step().traces);
            mayHave.push_back(MayHaveEnterFrameMember(host, "k"));
        }
        // Frame 2 places the clip; its handler runs from frame 3 on, before each frame's
        // actions: the member from the frame after the one that adds it to the one that
        // removes it.
        Lines withMember = {"enter"};
        withMember.insert(withMember.end(), size_t(row.runs), "member");
        const std::vector<Lines> expected = {{}, {}, {"enter"}, {"enter"}, withMember, withMember, {"enter"}, {"enter"}};
        EXPECT_EQ(steps, expected);
        // The answer without a lookup: given before the member came and after it went.
        EXPECT_FALSE(mayHave[1]);
        EXPECT_TRUE(mayHave[3]);
        EXPECT_FALSE(mayHave[6]);
        const std::string leaks = host.Close();
        EXPECT_EQ(leaks, "");
    }
}

// A clip of a class whose prototype had its member before any clip existed runs it, even
// when a clip of another class of the same kind, whose chain lacks one and is as long,
// was asked first in the same frame.
TEST_F(PlayableMovieTest, EnterFrameMemberOfOneClassRunsBesideClipsOfAClassWithout)
{
    SwfMovie movie;
    movie.frameCount = 4;
    EmptySprite(movie.tags, 1, 1);
    EmptySprite(movie.tags, 2, 1);
    movie.tags.Add(56, SymbolTable(nullptr, 1, "sym"));
    movie.tags.Add(56, SymbolTable(nullptr, 2, "other"));
    DoAction(movie.tags, RegisterClass("C", "sym"));
    DoAction(movie.tags, RegisterClass("D", "other"));
    DoAction(movie.tags, SetTracer({"C", "prototype"}, "onEnterFrame", "member"));
    movie.tags.ShowFrame();
    // The clip placed last runs first: "a", of class D, before "k", of class C.
    Place(movie.tags, {1, 1, false, false, 0, "k", {{kOnEnterFrame, "k"}}});
    Place(movie.tags, {2, 2, false, false, 0, "a", {{kOnEnterFrame, "a"}}});
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    StopFrame(movie.tags);
    ASSERT_TRUE(Open(movie));
    const std::vector<Lines> expected = {{}, {}, {"a", "k", "member"}, {"a", "k", "member"}};
    EXPECT_EQ(Traces(3), expected);
    EXPECT_FALSE(MayHaveEnterFrameMember(host, "a"));
    EXPECT_TRUE(MayHaveEnterFrameMember(host, "k"));
}

TEST_F(PlayableMovieTest, QueueKeepsEntriesWhileFramesNeedMoreThanFiftyAndGivesThemBackAfter)
{
    // Frame 1 places 60 clips with an enterFrame handler, frame 2 keeps them, frame 3
    // removes them and stops.
    constexpr uint16_t kClips = 60;
    SwfMovie movie;
    movie.frameCount = 3;
    EmptySprite(movie.tags, 1, 1);
    for (uint16_t d = 1; d <= kClips; ++d)
        Place(movie.tags, {d, 1, false, false, 0, "", {{kOnEnterFrame, "e"}}});
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    for (uint16_t d = 1; d <= kClips; ++d)
        Remove(movie.tags, d);
    StopFrame(movie.tags);
    ASSERT_TRUE(Open(movie));
    host.FirstStep();
    EXPECT_EQ(host.Step().traces.size(), size_t(kClips));
    // The next frame with as many events takes them all from the pool.
    const QvxDeferredActions& queue = host.Root()->GetActionQueue();
    EXPECT_GE(queue.PooledCount(), uint32_t(kClips));
    for (int i = 0; i < 3; ++i)
        host.Step();
    EXPECT_EQ(queue.PooledCount(), QvxDeferredActions::kMaxPooled);
}

TEST_F(PlayableMovieTest, RestartReplaysTheFirstFrame)
{
    SwfMovie movie;
    movie.frameCount = 2;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, {1, 1, false, false, 0, "a", {}});
    Trace(movie.tags, "f1");
    movie.tags.ShowFrame();
    Place(movie.tags, {2, 1, false, false, 0, "b", {}});
    Trace(movie.tags, "f2");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const HeadlessStep first = host.FirstStep();
    host.Step();
    const HeadlessStep restarted = host.Restart();
    EXPECT_EQ(restarted.traces, first.traces);
    EXPECT_EQ(restarted.displayList, first.displayList);
    EXPECT_EQ(host.Root()->GetCurrentFrame(), 0u);
    EXPECT_EQ(host.Step().traces, Lines{"f2"});
}

TEST_F(PlayableMovieTest, UnknownLabelIsLoggedAndKeepsTheFrame)
{
    SwfMovie movie;
    movie.frameCount = 3;
    movie.tags.ShowFrame();
    Label(movie.tags, "two");
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxMovieRoot* root = host.Root();
    root->SetPlayState(1);
    EXPECT_FALSE(root->GotoLabeledFrame("nowhere", 0));
    EXPECT_TRUE(host.Log()->Has(kQvxLogError, "Error: MovieImpl::GotoLabeledFrame('nowhere') unknown label"));
    EXPECT_EQ(root->GetCurrentFrame(), 0u);
    EXPECT_TRUE(root->GotoLabeledFrame("two", 1));
    EXPECT_EQ(root->GetCurrentFrame(), 2u) << "label plus offset";
}

TEST_F(PlayableMovieTest, LevelsStaySortedAndAnOccupiedLevelRefusesASecondSprite)
{
    SwfMovie movie;
    movie.frameCount = 1;
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxMovieRoot* root = host.Root();
    QvxMovieDefinition* definition = host.Definition();
    auto make = [&](int level) {
        QvxSprite* s = new (root->GetHeap())
            QvxSprite(definition->MovieData(), definition, root, nullptr, 0x40000, false);
        s->MakeLevelRoot(level);
        return s;
    };
    for (int level : {5, 3})
    {
        QvxSprite* s = make(level);
        EXPECT_TRUE(root->InstallLevelSprite(level, s));
        s->QvxCharacter::Release();
    }
    QvxSprite* second = make(3);
    EXPECT_FALSE(root->InstallLevelSprite(3, second)) << "level 3 is taken";
    second->QvxCharacter::Release();
    ASSERT_EQ(root->GetLevelCount(), 3u);
    EXPECT_EQ(root->GetLevelNumberAt(0), 0);
    EXPECT_EQ(root->GetLevelNumberAt(1), 3);
    EXPECT_EQ(root->GetLevelNumberAt(2), 5);
    EXPECT_EQ(root->GetLevel(3), static_cast<VASScriptTarget*>(root->FindLevelSprite(3)));
    host.Step();
    EXPECT_TRUE(root->UnloadLevel(3));
    EXPECT_FALSE(root->UnloadLevel(3));
    EXPECT_EQ(root->GetLevelCount(), 2u);
    EXPECT_TRUE(root->UnloadLevel(0)) << "level 0 unloads all";
    EXPECT_EQ(root->GetLevelCount(), 0u);
    EXPECT_EQ(root->GetFrameTime(), 1.0f / 12.0f);
}

// --- Frame timing -------------------------------------------------------------------------

class FrameTimingTest : public PlayableMovieTest
{
protected:
    // A looping movie at `rate` frames per second (8.8) whose frames count themselves.
    void OpenCounting(uint16_t rate, const std::string& name = "test.swf")
    {
        SwfMovie movie;
        movie.frameCount = 2;
        movie.frameRate = rate;
        Trace(movie.tags, "x");
        movie.tags.ShowFrame();
        Trace(movie.tags, "x");
        movie.tags.ShowFrame();
        ASSERT_TRUE(Open(movie, name));
    }
    size_t FramesPlayedBy(float delta, uint32_t catchUp)
    {
        const size_t before = host.Log()->Count(kQvxLogTrace);
        host.Root()->Advance(delta, catchUp);
        return host.Log()->Count(kQvxLogTrace) - before;
    }
};

TEST_F(FrameTimingTest, AdvancePlaysWhatTheAccumulatedTimeAllows)
{
    struct Row
    {
        uint16_t rate;
        float delta;
        uint32_t catchUp;
        size_t frames;
        float kept;
    } rows[] = {
        {8 << 8, 0.125f, 0, 1, 0.0f},
        {8 << 8, 0.5f, 0, 1, 0.0f},         // further whole frames are dropped
        {8 << 8, 0.5f, 10, 4, 0.0f},        // caught up
        {10 << 8, 0.5f, 0, 1, 0.09999999f}, // 32-bit floats: 0.5 fmod 0.1f
        {8 << 8, -1.0f, 0, 0, 0.0f},        // negative time is none
        {8 << 8, 0.1f, 0, 0, 0.1f},
    };
    int n = 0;
    for (const Row& row : rows)
    {
        // A file of its own per row: the loader keeps movies by name and modification time.
        OpenCounting(row.rate, "row" + std::to_string(n++) + ".swf");
        EXPECT_EQ(FramesPlayedBy(row.delta, row.catchUp), row.frames) << row.delta << " " << row.catchUp;
        EXPECT_FLOAT_EQ(host.Root()->GetAccumulatedTime(), row.kept) << row.delta;
        if (row.rate == (10 << 8) && row.catchUp == 0)
            EXPECT_EQ(host.Root()->GetAccumulatedTime(), std::fmod(0.5f, 0.1f));
        EXPECT_EQ(host.Close(), "");
    }
}

TEST_F(FrameTimingTest, NaNAndInfiniteTimeCountAsNone)
{
    OpenCounting(8 << 8);
    for (float delta : {NAN, INFINITY, -INFINITY})
    {
        EXPECT_EQ(FramesPlayedBy(delta, 0), 0u) << delta;
        EXPECT_EQ(host.Root()->GetAccumulatedTime(), 0.0f) << "a NaN used to stop the movie for good";
    }
    EXPECT_EQ(FramesPlayedBy(0.125f, 0), 1u) << "the movie still plays";
}

TEST_F(FrameTimingTest, PausedAndLevellessRootsAnswerTheirFixedWaits)
{
    OpenCounting(8 << 8);
    QvxMovieRoot* root = host.Root();
    root->SetPause(true);
    EXPECT_EQ(root->Advance(1.0f, 0), 0.05f);
    EXPECT_EQ(root->GetAccumulatedTime(), 0.0f);
    root->SetPause(false);
    root->UnloadLevel(0);
    EXPECT_EQ(root->Advance(1.0f, 0), 1.0f / 8.0f) << "without levels: the held movie's frame time";
}

TEST_F(FrameTimingTest, ZeroFrameRateStillGivesAFiniteWait)
{
    OpenCounting(0);
    const float wait = host.Root()->Advance(0.0f, 0);
    EXPECT_TRUE(std::isfinite(wait)) << wait;
    EXPECT_EQ(host.Root()->GetFrameTime(), 256.0f);
}

namespace
{
class ClockTimer : public QvxIntervalTimer
{
public:
    explicit ClockTimer(int* calls) : m_calls(calls) {}
    void Invoke(VASScriptRoot*, QvxMovieTimers* root, float) override
    {
        if (root->GetTimerClock() >= m_next)
        {
            ++*m_calls;
            m_next = root->GetTimerClock() + 1;
        }
    }
    uint64_t GetNextFireTime() const override { return m_next; }
    bool IsActive() const override { return m_active; }
    void Deactivate() override { m_active = false; }
    void Destroy() override { delete this; }

private:
    int* m_calls;
    uint64_t m_next = 1;
    bool m_active = true;
};
} // namespace

TEST_F(FrameTimingTest, TimerClockCarriesFractionsOfAMillisecond)
{
    OpenCounting(8 << 8);
    QvxMovieRoot* root = host.Root();
    int calls = 0;
    ASSERT_EQ(root->RegisterIntervalTimer(new ClockTimer(&calls)), 1u);
    const uint64_t start = root->GetTimerClock();
    for (int i = 0; i < 8; ++i)
        root->Advance(0.0005f, 0);
    EXPECT_EQ(root->GetTimerClock() - start, 4u) << "half milliseconds used to be dropped";
    EXPECT_EQ(calls, 4);
    root->CancelIntervalTimer(1);
    root->Advance(0.0f, 0);
    EXPECT_EQ(root->GetIntervalTimerCount(), 0u) << "a cancelled timer leaves on the next advance";
}

TEST_F(PlayableMovieTest, DisplayObjectHostValueFindsACharacterThatReenteredAtItsPath)
{
    SwfMovie movie;
    movie.frameCount = 3;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, {1, 1, false, false, 0, "k", {}});
    movie.tags.ShowFrame();
    Remove(movie.tags, 1);
    movie.tags.ShowFrame();
    Place(movie.tags, {1, 1, false, false, 0, "k", {}});
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxMovieRoot* root = host.Root();
    QvxSprite* level0 = root->GetLevel0Sprite();
    VASRunContext& ctx = *level0->GetEnvironment();
    QvxCharacter* first = level0->GetChildren().At(0);
    QvxValue value;
    {
        VASVariant k;
        k.SetCharacter(first->AsScriptCharacter());
        root->GetHostValueBridge().ConvertToQvxValue(ctx, k, &value);
    }
    VASVariant out;
    host.Step();
    root->GetHostValueBridge().ConvertFromQvxValue(value, &out);
    EXPECT_EQ(out.ToCharacter(ctx), nullptr) << "k left the display list";
    host.Step();
    ASSERT_EQ(level0->GetChildren().Size(), 1u);
    QvxScriptCharacter* again = level0->GetChildren().At(0)->AsScriptCharacter();
    root->GetHostValueBridge().ConvertFromQvxValue(value, &out);
    EXPECT_EQ(out.ToCharacter(ctx), static_cast<VASScriptTarget*>(again)) << "the new k at _level0.k answers";
    out.SetUndefined();
    value.SetUndefined();
}

TEST_F(PlayableMovieTest, CallRunsTheOtherFramesActionsBeforeTheCallerGoesOn)
{
    SwfMovie movie;
    movie.frameCount = 2;
    ActionAssembler a = TraceCode("before");
    a.Push({Item::String("sub")});
    a.Action(0x9E); // call
    a.Push({Item::String("after")});
    a.Trace();
    a.Action(0x07); // stop
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    Label(movie.tags, "sub");
    Trace(movie.tags, "sub1");
    Trace(movie.tags, "sub2");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"before", "sub1", "sub2", "after"}));
    EXPECT_EQ(host.Root()->GetCurrentFrame(), 0u) << "call does not change the frame";
    EXPECT_EQ(host.Step().traces, Lines{});
}

TEST_F(PlayableMovieTest, ScriptMadeChildSurvivesABackwardGoto)
{
    SwfMovie movie;
    movie.frameCount = 3;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, {1, 1, false, false, 0, "a", {}});
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    ActionAssembler back;
    back.GotoFrame(0);
    back.Action(0x07);
    DoAction(movie.tags, back);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    host.Step();
    // In frame 2 a script places a copy at script depth 10, as attachMovie does.
    QvxSprite* level0 = host.Root()->GetLevel0Sprite();
    QvxPlaceParams placement;
    placement.Set(1, 10 + 16384, false, VColorTransform(), false, VMatrix2D(), 0.0f, 0, false, 0);
    VASAtom name(host.Root()->GetAtomTable()->InternCStr("a2"));
    ASSERT_NE(level0->AddDisplayObject(placement, name, nullptr, nullptr, -1, 0, nullptr, nullptr), nullptr);
    const HeadlessStep step = host.Step();
    EXPECT_EQ(host.Root()->GetCurrentFrame(), 0u);
    EXPECT_NE(step.displayList.find("16394 1 sprite _level0.a2 "), std::string::npos)
        << "the goto removed a script child:\n"
        << step.displayList;
    EXPECT_NE(step.displayList.find("1 1 sprite _level0.a "), std::string::npos) << step.displayList;
    EXPECT_EQ(host.Step().displayList, step.displayList) << "stopped: nothing changes";
}

TEST_F(PlayableMovieTest, HostGivesTimerByFramesPlayedFixedRandomAndRecordsFsCommands)
{
    SwfMovie movie;
    movie.frameCount = 3;
    for (int frame = 0; frame < 3; ++frame)
    {
        ActionAssembler a;
        a.Action(0x34); // getTimer
        a.Trace();
        a.Push({Item::Int(10)});
        a.Action(0x30); // random
        a.Trace();
        if (frame == 2)
            a.GetUrl("FSCommand:quit", "now");
        DoAction(movie.tags, a);
        movie.tags.ShowFrame();
    }
    ASSERT_TRUE(Open(movie));
    host.SetRandomText("7");
    // 12 frames per second: a frame lasts 83.33 ms.
    const std::vector<Lines> expected = {{"0", "0"}, {"83", "7"}, {"166", "7"}};
    EXPECT_EQ(Traces(2), expected);
    ASSERT_EQ(host.fsCommands.size(), 1u);
    EXPECT_EQ(host.fsCommands[0].command, "quit");
    EXPECT_EQ(host.fsCommands[0].argument, "now");
    EXPECT_TRUE(host.QuitRequested());
    VString directory;
    EXPECT_TRUE(host.Root()->GetBaseDirectory(&directory));
    EXPECT_EQ(std::string(directory.ToCStr()), dir.Path() + "/") << "the movie's folder, with its separator";
}

TEST_F(PlayableMovieTest, BackwardGotoToTheFrameThatPlacedAChildKeepsThatChild)
{
    // Frame 2 places b (and c at depth 3); frame 4 goes back to frame 2. The placements
    // of frame 2 find the children they made, marked by the goto: b and c stay (their
    // load handlers do not run again) and frame 4's move of b is undone.
    SwfMovie movie;
    movie.frameCount = 4;
    EmptySprite(movie.tags, 1, 1);
    Trace(movie.tags, "f1");
    movie.tags.ShowFrame();
    Place(movie.tags, {2, 1, false, true, 10, "b", {{kOnLoad, "loadB"}, {kOnUnload, "unloadB"}}});
    Place(movie.tags, {3, 1, false, false, 0, "c", {{kOnLoad, "loadC"}, {kOnUnload, "unloadC"}}});
    Trace(movie.tags, "f2");
    movie.tags.ShowFrame();
    Trace(movie.tags, "f3");
    movie.tags.ShowFrame();
    Place(movie.tags, {2, 0, true, true, 30, "", {}});
    ActionAssembler back = TraceCode("f4");
    back.GotoFrame(1);
    back.Action(0x06); // play
    DoAction(movie.tags, back);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const std::vector<Lines> expected = {{"f1"}, {"loadB", "loadC", "f2"}, {"f3"}};
    EXPECT_EQ(Traces(2), expected);
    const HeadlessStep back4 = host.Step();
    EXPECT_EQ(back4.traces, (Lines{"f4", "f2"})) << "a child kept by the goto was made again";
    EXPECT_NE(back4.displayList.find("2 1 sprite _level0.b m[1 0 10 0 1 0]"), std::string::npos)
        << "frame 2's placement of b is back:\n"
        << back4.displayList;
    EXPECT_NE(back4.displayList.find("3 1 sprite _level0.c "), std::string::npos) << back4.displayList;
    EXPECT_EQ(host.Step().traces, Lines{"f3"});
}

TEST_F(PlayableMovieTest, UnnamedChildIsFoundByItsGeneratedName)
{
    // Nothing asked for the unnamed child's name before the script looks it up: the
    // lookup itself must give it "instance1", in any case below SWF 7.
    SwfMovie movie;
    movie.version = 6;
    movie.frameCount = 1;
    EmptySprite(movie.tags, 1, 2);
    Place(movie.tags, {1, 1, false, false, 0, "", {}});
    ActionAssembler a;
    a.Push({Item::String("INSTANCE1")});
    a.GetVariable();
    a.Trace();
    a.Push({Item::String("instance1")});
    a.GetVariable();
    a.Push({Item::String("_totalframes")});
    a.GetMember();
    a.Trace();
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"_level0.instance1", "2"}));
}

TEST_F(PlayableMovieTest, WatchOnAClipRunsItsCallbackOncePerWrite)
{
    // "variable" is also the name of a text field's built-in member, which a clip keeps
    // on its object like any other name; "score" is a plain name.
    SwfMovie movie;
    movie.frameCount = 1;
    ActionAssembler callback;
    callback.Push({Item::String("watch "), Item::String("prop")});
    callback.GetVariable();
    callback.Action(0x47); // add
    callback.Trace();
    callback.Push({Item::String("nv")});
    callback.GetVariable();
    callback.Push({Item::Int(1)});
    callback.Action(0x47);
    callback.Return();
    ActionAssembler a;
    a.DefineFunction("cb", {"prop", "old", "nv"}, callback);
    for (const char* name : {"variable", "score"})
    {
        a.Push({Item::String("cb")});
        a.GetVariable();
        a.Push({Item::String(name), Item::Int(2), Item::String("this")});
        a.GetVariable();
        a.Push({Item::String("watch")});
        a.CallMethod();
        a.Trace();
        a.Push({Item::String(name), Item::Int(5)});
        a.SetVariable();
        a.Push({Item::String(name)});
        a.GetVariable();
        a.Trace();
    }
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"true", "watch variable", "6", "true", "watch score", "6"}));
}

TEST_F(PlayableMovieTest, WatchOnAPropertyAClipKeepsItselfReplacesTheValueOnce)
{
    // tabChildren and _lockroot live in the clip, not on its object: the clip runs their
    // watch itself, whose answer (false) is what the clip keeps.
    SwfMovie movie;
    movie.frameCount = 1;
    ActionAssembler callback;
    callback.Push({Item::String("watch "), Item::String("prop")});
    callback.GetVariable();
    callback.Action(0x47); // add
    callback.Trace();
    callback.Push({Item::Bool(false)});
    callback.Return();
    ActionAssembler a;
    a.DefineFunction("cb", {"prop", "old", "nv"}, callback);
    for (const char* name : {"tabChildren", "_lockroot"})
    {
        a.Push({Item::String("cb")});
        a.GetVariable();
        a.Push({Item::String(name), Item::Int(2), Item::String("this")});
        a.GetVariable();
        a.Push({Item::String("watch")});
        a.CallMethod();
        a.Pop();
        a.Push({Item::String("this")});
        a.GetVariable();
        a.Push({Item::String(name), Item::Bool(true)});
        a.SetMember();
        a.Push({Item::String("this")});
        a.GetVariable();
        a.Push({Item::String(name)});
        a.GetMember();
        a.Trace();
    }
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"watch tabChildren", "false", "watch _lockroot", "false"}));
}

TEST_F(PlayableMovieTest, CompleteMovieCountsAllItsBytesAsLoaded)
{
    // Nothing reports progress for a movie that was whole before it played: the bytes it
    // had read must still be there from the start, not 0.
    SwfMovie movie;
    movie.frameCount = 1;
    ActionAssembler a;
    for (const char* method : {"getBytesLoaded", "getBytesTotal"})
    {
        a.Push({Item::Int(0), Item::String(method)});
        a.CallFunction();
        a.Trace();
    }
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const std::string length = std::to_string(ReadBytesFromFile(dir / "test.swf").size());
    EXPECT_EQ(host.FirstStep().traces, (Lines{length, length}));
}

TEST_F(PlayableMovieTest, AddPropertyOnAClipKeepsItsGetterAndSetterPastAWatch)
{
    // addProperty stores the property as it stands: a watch on the name is not called
    // for it, and later writes reach the setter and reads the getter. "variable" is a text
    // field property, not a clip's, so on a clip it is an ordinary name.
    SwfMovie movie;
    movie.frameCount = 1;
    ActionAssembler watcher;
    watcher.Push({Item::String("watch")});
    watcher.Trace();
    watcher.Push({Item::String("newValue")});
    watcher.GetVariable();
    watcher.Return();
    ActionAssembler getter;
    getter.Push({Item::Int(5)});
    getter.Return();
    ActionAssembler setter;
    setter.Push({Item::String("set "), Item::String("value")});
    setter.GetVariable();
    setter.Action(0x47); // add
    setter.Trace();
    ActionAssembler a;
    a.DefineFunction("watcher", {"name", "oldValue", "newValue"}, watcher);
    a.DefineFunction("getter", {}, getter);
    a.DefineFunction("setter", {"value"}, setter);
    // this.watch("v", watcher); this.addProperty("v", getter, setter)
    a.Push({Item::String("watcher")});
    a.GetVariable();
    a.Push({Item::String("variable"), Item::Int(2), Item::String("this")});
    a.GetVariable();
    a.Push({Item::String("watch")});
    a.CallMethod();
    a.Pop();
    a.Push({Item::String("setter")});
    a.GetVariable();
    a.Push({Item::String("getter")});
    a.GetVariable();
    a.Push({Item::String("variable"), Item::Int(3), Item::String("this")});
    a.GetVariable();
    a.Push({Item::String("addProperty")});
    a.CallMethod();
    a.Trace();
    a.Push({Item::String("variable"), Item::Int(10)});
    a.SetVariable();
    a.Push({Item::String("variable")});
    a.GetVariable();
    a.Trace();
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"true", "set 10", "5"}));
}

TEST_F(PlayableMovieTest, ThrowFromAWatchOrGetterIsCaughtAroundTheVariableAccess)
{
    // The watch callback runs inside a variable write and the getter inside a variable
    // read; what they throw belongs to the try block around that access.
    SwfMovie movie;
    movie.frameCount = 1;
    ActionAssembler thrower;
    thrower.Push({Item::String("boom")});
    thrower.Throw();
    ActionAssembler a;
    a.DefineFunction("thrower", {}, thrower);
    // watch("w", thrower) and addProperty("g", thrower, null) on the clip.
    a.Push({Item::String("thrower")});
    a.GetVariable();
    a.Push({Item::String("w"), Item::Int(2), Item::String("this")});
    a.GetVariable();
    a.Push({Item::String("watch")});
    a.CallMethod();
    a.Pop();
    a.Push({Item::Null(), Item::String("thrower")});
    a.GetVariable();
    a.Push({Item::String("g"), Item::Int(3), Item::String("this")});
    a.GetVariable();
    a.Push({Item::String("addProperty")});
    a.CallMethod();
    a.Pop();
    ActionAssembler caught;
    caught.Push({Item::String("caught "), Item::String("e")});
    caught.GetVariable();
    caught.Action(0x47); // add
    caught.Trace();
    ActionAssembler write;
    write.Push({Item::String("w"), Item::Int(1)});
    write.SetVariable();
    write.Push({Item::String("not caught")});
    write.Trace();
    a.Try(ActionAssembler::CatchTarget::Name("e"), write, &caught, nullptr);
    ActionAssembler read;
    read.Push({Item::String("g")});
    read.GetVariable();
    read.Pop();
    read.Push({Item::String("not caught")});
    read.Trace();
    a.Try(ActionAssembler::CatchTarget::Name("e"), read, &caught, nullptr);
    a.Push({Item::String("after")});
    a.Trace();
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"caught boom", "caught boom", "after"}));
}

TEST_F(PlayableMovieTest, ClipReplacedByALoadedMovieKeepsItsClipEventsAndTimelinePlace)
{
    // A clip with a load handler is replaced by child.swf, whose frame traces "child" and
    // sets _root.loaded. The placement's clip events hear the new content, its load event
    // before its first frame; a backward goto over the frame that placed the clip finds it
    // again and makes no new one.
    SwfMovie child;
    ActionAssembler c = TraceCode("child");
    c.Push({Item::String("_root")});
    c.GetVariable();
    c.Push({Item::String("loaded"), Item::Bool(true)});
    c.SetMember();
    DoAction(child.tags, c);
    child.tags.ShowFrame();
    child.tags.End();
    ASSERT_TRUE(child.WriteFile(dir / "child.swf"));

    SwfMovie movie;
    movie.frameCount = 3;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, {1, 1, false, false, 0, "loader", {{kOnLoad, "load"}}});
    // onEnterFrame = function () { if (loaded) { loaded = false; gotoAndStop(3);
    // gotoAndStop(2); trace("back"); } }; loader.loadMovie("child.swf"); stop();
    ActionAssembler body;
    const ActionAssembler::Label done = body.NewLabel();
    body.Push({Item::String("loaded")});
    body.GetVariable();
    body.Action(0x12); // Not
    body.If(done);
    body.Push({Item::String("loaded"), Item::Bool(false)});
    body.SetVariable();
    body.GotoFrame(2);
    body.GotoFrame(1);
    body.Push({Item::String("back")});
    body.Trace();
    body.Mark(done);
    ActionAssembler first;
    first.Push({Item::String("onEnterFrame")});
    first.DefineFunction("", {}, body);
    first.SetVariable();
    first.Push({Item::String("child.swf"), Item::Int(1), Item::String("loader")});
    first.GetVariable();
    first.Push({Item::String("loadMovie")});
    first.CallMethod();
    first.Pop();
    first.Action(0x07); // Stop
    DoAction(movie.tags, first);
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    Lines traces;
    for (const Lines& step : Traces(4))
        traces.insert(traces.end(), step.begin(), step.end());
    EXPECT_EQ(traces, (Lines{"load", "load", "child", "back"}));
}
