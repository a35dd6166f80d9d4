// The timeline, depth and attach methods of MovieClip.prototype, played in movies written
// with the SWF writer: each test traces what the methods answer and the messages they log.

#include <gtest/gtest.h>


#include <cstdio>
#include <string>

#include "player/sprite/QvxSpriteScriptObject.h"
#include "tests/player/MovieClipScript.h"

using namespace clipscript;

namespace
{
// Adds nothing to the shared fixture; deriving from it gives these tests a suite name of their
// own.
class MovieClipMethodsTest : public MovieClipFixture
{
};

// Answers 0 when the file cannot be opened or measured, so a missing file shows up as a wrong
// number in the comparison rather than as a crash.
size_t FileSize(const std::string& path)
{
    // Binary mode keeps the position that ftell reports equal to the byte count on platforms that
    // treat text files differently.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    // ftell answers -1 on failure, which would turn into a huge size_t if it were cast unchecked.
    return size < 0 ? 0 : size_t(size);
}

// A 1x1 lossless bitmap (DefineBitsLossless2), which is exported but is no clip.
void OnePixelBitmap(SwfTags& tags, uint16_t id)
{
    tags.Add(36, LosslessArgbBody(id, 1, 1, {0xFF, 0x10, 0x20, 0x30}));
}
} // namespace

// Each failing call breaks one check and keeps the other arguments valid, so its message shows
// which check stopped it.
TEST_F(MovieClipMethodsTest, AttachMovieChecksExportKindAndDepthBeforePlacing)
{
    SwfMovie movie;
    EmptySprite(movie.tags, 1, 1);
    OnePixelBitmap(movie.tags, 2);
    // The bitmap is exported as well, so "img" passes the name lookup and fails only because of
    // its kind.
    ExportAssets(movie.tags, {{1, "clip"}, {2, "img"}});
    ActionAssembler a;
    // -16385 is stored as -1: below the script depths.
    TraceCall(a, "this", "attachMovie", {Item::String("clip"), Item::String("low"), Item::Int(-16385)});
    TraceCall(a, "this", "attachMovie", {Item::String("none"), Item::String("b"), Item::Int(1)});
    TraceCall(a, "this", "attachMovie", {Item::String("img"), Item::String("c"), Item::Int(1)});
    // Too few arguments: nothing, not even a message.
    TraceCall(a, "this", "attachMovie", {Item::String("clip"), Item::String("d")});
    // The one call that succeeds. It answers the new clip, which traces as its path, _level0.ok.
    TraceCall(a, "this", "attachMovie", {Item::String("clip"), Item::String("ok"), Item::Int(3)});
    TraceCall(a, "ok", "getDepth", {});
    // A number too big for 32 bits fails the range check instead of wrapping to a depth.
    TraceCall(a, "this", "attachMovie", {Item::String("clip"), Item::String("huge"), Item::Double(1e12)});
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    const HeadlessStep& step = host.FirstStep();
    Lines scriptMessages;
    // The step's errors may hold messages from other sources, so only those starting with the
    // seven characters "script " are kept for the comparison.
    for (const std::string& e : step.errors)
        if (e.compare(0, 7, "script ") == 0)
            scriptMessages.push_back(e);
    // In call order: low, none, img, the short call, ok, ok's getDepth, huge. Five of the seven
    // are undefined, yet only four messages follow, because the short call is silent.
    const Lines traces = {"undefined", "undefined", "undefined", "undefined", "_level0.ok", "3", "undefined"};
    EXPECT_EQ(step.traces, traces);
    // The depth in a message is the stored one, after 16384 is added: -16385 + 16384 = -1. For
    // 1e12 the number becomes the lowest 32-bit value first, and -2147483648 + 16384 =
    // -2147467264.
    const Lines errors = {
        "script warning: Error: _level0.attachMovie(\"clip\") failed - depth (-1) must be >= 0",
        "script warning: Error: _level0.attachMovie() failed - export name \"none\" is not found.",
        "script warning: Error: _level0.attachMovie() failed - \"img\" is not a movieclip.",
        "script warning: Error: _level0.attachMovie(\"clip\") failed - depth (-2147467264) must be >= 0",
    };
    EXPECT_EQ(scriptMessages, errors);
    QvxSprite* ok = Clip("ok");
    ASSERT_NE(ok, nullptr);
    // The script's getDepth answered 3 for this clip, while the character itself holds 3 + 16384 =
    // 16387.
    EXPECT_EQ(ok->QvxCharacter::GetDepth(), 3 + 16384) << "script depths are stored above the timeline's";
    EXPECT_FALSE(ok->FollowsTimeline()) << "an attached clip does not follow the timeline";
}

TEST_F(MovieClipMethodsTest, DepthMethodsCountFromTheScriptDepthsAndRejectOutOfRange)
{
    SwfMovie movie;
    ActionAssembler a;
    // All later clips are made inside this empty one, so its depths start out unused and the first
    // getNextHighestDepth answers 0.
    Do(a, "this", "createEmptyMovieClip", {Item::String("e"), Item::Int(0)});
    TraceCall(a, "e", "getNextHighestDepth", {});
    TraceCall(a, "e", "createEmptyMovieClip", {Item::String("k"), Item::Int(5)});
    // One above the highest child: k sits at 5, so the answer is 6.
    TraceCall(a, "e", "getNextHighestDepth", {});
    // Past the highest script depth, or below 0: undefined and no message.
    TraceCall(a, "e", "createEmptyMovieClip", {Item::String("x"), Item::Int(0x7EFFFFFD - 16384 + 1)});
    // -16385 + 16384 = -1, the first value below the stored depths.
    TraceCall(a, "e", "createEmptyMovieClip", {Item::String("y"), Item::Int(-16385)});
    // The highest depth that is still accepted: the argument 2130690045 is stored as 0x7EFFFFFD,
    // or 2130706429. The call for "x" asked for one more and got undefined.
    TraceCall(a, "e", "createEmptyMovieClip", {Item::String("top"), Item::Int(0x7EFFFFFD - 16384)});
    TraceCall(a, "e", "getInstanceAtDepth", {Item::Int(5)});
    // Nothing was ever placed at 6; getNextHighestDepth named that depth but did not reserve it.
    TraceCall(a, "e", "getInstanceAtDepth", {Item::Int(6)});
    // swapDepths by number moves the clip; by target the two trade places.
    Do(a, "e", "createEmptyMovieClip", {Item::String("m"), Item::Int(1)});
    // Depth 9 is empty, so this is a plain move of k from 5 to 9.
    Do(a, "e.k", "swapDepths", {Item::Int(9)});
    TraceCall(a, "e.k", "getDepth", {});
    // Before the swap k is at 9 and m at 1; afterwards k answers 1 and m answers 9.
    Do(a, "e.k", "swapDepths", {Value::Path("e.m")});
    TraceCall(a, "e.k", "getDepth", {});
    TraceCall(a, "e.m", "getDepth", {});
    // A script clip is removed; a clip below the script depths stays with a warning.
    Do(a, "e.m", "removeMovieClip", {});
    TracePath(a, "e.m");
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    const Lines traces = {"0",         "_level0.e.k", "6",         "undefined", "undefined", "_level0.e.top",
                          "_level0.e.k", "undefined", "9",         "1",         "9",         "undefined"};
    EXPECT_EQ(host.FirstStep().traces, traces);
    // Unlike attachMovie, createEmptyMovieClip rejects a bad depth without logging, so the step
    // must have no errors at all.
    EXPECT_EQ(host.FirstStep().errors, Lines{});
}

TEST_F(MovieClipMethodsTest, TimelineClipsCannotBeRemovedAndDuplicatesKeepThePlacement)
{
    SwfMovie movie;
    EmptySprite(movie.tags, 1, 1);
    // The clip gets scales of 2.0 and 0.5 and an offset of 200 by 400 twips. At 20 twips to the
    // pixel the script reads _x as 10, and it reads _xscale as 200 percent.
    Place(movie.tags, 1, 1, "t", true, 2.0, 0.5, false, 0, 0, 200, 400);
    ActionAssembler a;
    // The timeline put t at depth 1, far below the script base of 16384, so the call only logs a
    // warning and the next trace still finds the clip.
    Do(a, "t", "removeMovieClip", {});
    TracePath(a, "t");
    TracePath(a, "t._x");
    TraceCall(a, "t", "duplicateMovieClip", {Item::String("t2"), Item::Int(4)});
    TraceCall(a, "t2", "getDepth", {});
    TracePath(a, "t2._x");
    TracePath(a, "t2._xscale");
    // Fewer than two arguments make nothing.
    TraceCall(a, "t", "duplicateMovieClip", {Item::String("t3")});
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    const Lines traces = {"_level0.t", "10", "_level0.t2", "4", "10", "200", "undefined"};
    EXPECT_EQ(host.FirstStep().traces, traces);
    const Lines errors = {"script warning: t.removeMovieClip() failed - depth must be >= 0"};
    EXPECT_EQ(host.FirstStep().errors, errors);
    QvxSprite* t = Clip("t");
    QvxSprite* t2 = Clip("t2");
    ASSERT_TRUE(t && t2);
    // The traces cover _x and _xscale only; the matrices are compared directly to show that the
    // copy's placement came over unrounded and on the vertical axis too.
    EXPECT_EQ(t2->GetMatrix().sx, t->GetMatrix().sx);
    EXPECT_EQ(t2->GetMatrix().ty, t->GetMatrix().ty);
}

// Inside tellTarget, once the script removes the target clip, names are read on the clip
// that owns the script, whose script goes on (in a frame and in a function body alike).
TEST_F(MovieClipMethodsTest, RemovedTellTargetTargetFallsBackToTheClipThatOwnsTheScript)
{
    // Runs all four pairings of how the target is removed and where the script runs, since each
    // takes its own route through the player.
    for (bool byAction : {false, true})
        for (bool inFunction : {false, true})
        {
            SCOPED_TRACE(std::string(byAction ? "removed by the action" : "removed by the method") +
                         (inFunction ? " in a function" : " in a frame"));
            // The bytes are assembled apart from the frame's script, so the same sequence can be
            // put inline or wrapped in a function.
            ActionAssembler body;
            PushValue(body, Value::Path("_root.t"));
            // Takes the path from the stack and makes t the current target, so the plain name v is
            // then read on t and traces "t".
            body.Action(0x20); // SetTarget2
            body.TraceVariableNamed("v");
            if (byAction)
            {
                PushValue(body, Value::Path("_root.t"));
                body.Action(0x25); // RemoveSprite
            }
            else
                Do(body, "_root.t", "removeMovieClip", {});
            // The target is gone by now, so the same read has to find the root's v and trace
            // "root".
            body.TraceVariableNamed("v");
            // An empty target name ends the tellTarget block; the text traced next shows that the
            // script ran to its end.
            body.SetTarget("");
            TraceText(body, "after");

            SwfMovie movie;
            ActionAssembler a;
            Assign(a, "v", Item::String("root"));
            Do(a, "this", "createEmptyMovieClip", {Item::String("t"), Item::Int(0)});
            // Both clips own a v with different values, so the traced text tells which clip
            // answered the lookup.
            Assign(a, "t.v", Item::String("t"));
            if (inFunction)
            {
                a.DefineFunction("f", {}, body);
                // CallFunction takes the name from the top of the stack and then the argument
                // count, so the count of 0 is pushed first.
                a.Push({Item::Int(0), Item::String("f")});
                a.CallFunction();
                // Drops the function's return value, which the call leaves on the stack.
                a.Pop();
            }
            else
                a.Raw(body.Bytes());
            DoAction(movie.tags, a);
            movie.tags.ShowFrame();
            ASSERT_TRUE(Open(movie));
            EXPECT_EQ(host.FirstStep().traces, (Lines{"t", "root", "after"}));
            EXPECT_EQ(Clip("t"), nullptr);
            // Each round opens a movie of its own, so the host is closed before the next one; an
            // empty answer is expected.
            EXPECT_EQ(host.Close(), "");
        }
}

TEST_F(MovieClipMethodsTest, DuplicateClipActionTakesItsDepthAsStoredWithoutAddingTheScriptBase)
{
    // The global duplicateMovieClip is compiled with the script base already added, so
    // the action's depth is the stored one: 16384 is script depth 0.
    struct Row
    {
        const char* source;
        int32_t depth;       // as the action receives it
        int32_t copyDepth;   // stored depth of "b", or -1 when nothing is made
        bool sourceStays;
    } rows[] = {
        {"a", 16384, 16384, false}, // the copy replaces a at the same depth
        {"a", 16389, 16389, true},
        {"a", 5, 5, true},          // a stored depth below the script range is still one
        {"a", -1, -1, true},        // below every stored depth: nothing
        {"f", 16390, 16390, true},  // a text field is copied by its parent clip
    };
    for (const Row& row : rows)
    {
        // A fresh movie for each row, because a copy can displace the clips that a later row
        // relies on.
        SwfMovie movie;
        ActionAssembler a;
        // Script depth 0 is stored as 16384, which is the very depth the first row copies to; the
        // text field at script depth 1 is stored as 16385.
        Do(a, "this", "createEmptyMovieClip", {Item::String("a"), Item::Int(0)});
        Do(a, "this", "createTextField",
           {Item::String("f"), Item::Int(1), Item::Int(0), Item::Int(0), Item::Int(10), Item::Int(10)});
        // CloneSprite pops the depth first, then the new name, then the source, so they are pushed
        // the other way round.
        a.Push({Item::String(row.source), Item::String("b"), Item::Int(row.depth)});
        a.Action(0x24); // CloneSprite
        DoAction(movie.tags, a);
        movie.tags.ShowFrame();
        ASSERT_TRUE(Open(movie));
        QvxDepthList& children = host.Root()->GetLevel0Sprite()->GetChildren();
        QvxCharacter* copy = children.FindByName("b", 8);
        QvxCharacter* source = children.FindByName(row.source, 8);
        if (row.copyDepth < 0)
            EXPECT_EQ(copy, nullptr) << row.depth;
        else
        {
            ASSERT_NE(copy, nullptr) << row.source << " at " << row.depth;
            EXPECT_EQ(copy->GetDepth(), row.copyDepth) << row.source << " at " << row.depth;
        }
        // Only the first row loses its source: the copy lands on 16384, where a itself stands, and
        // a depth holds one character.
        EXPECT_EQ(source != nullptr, row.sourceStays) << row.source << " at " << row.depth;
        EXPECT_EQ(host.Close(), "");
    }
}

TEST_F(MovieClipMethodsTest, GotoTakesFrameTextsAndNumbersAndIgnoresUnknownLabels)
{
    SwfMovie movie;
    // Four frames, of which only the third has a label, "lab".
    EmptySprite(movie.tags, 1, 4, {"", "", "lab"});
    Place(movie.tags, 1, 1, "c");
    ActionAssembler a;
    // The text 2 without such a label is the second frame.
    Do(a, "c", "gotoAndStop", {Item::String("2")});
    TracePath(a, "c._currentframe");
    Do(a, "c", "gotoAndStop", {Item::String("lab")});
    TracePath(a, "c._currentframe");
    // The two gotoAndStop calls left the clip stopped, so it is set playing before the unknown
    // label is tried.
    Do(a, "c", "play", {});
    // An unknown label changes nothing: the clip keeps playing at its frame.
    Do(a, "c", "gotoAndStop", {Item::String("nowhere")});
    TracePath(a, "c._currentframe");
    // Without an argument the call logs the one error expected below and leaves the script
    // running.
    Do(a, "c", "gotoAndStop", {});
    Do(a, "c", "gotoAndStop", {Item::Int(0)});
    // Frame number 0 is raised to the first frame, so this reads 1.
    TracePath(a, "c._currentframe");
    Do(a, "c", "gotoAndPlay", {Item::Int(4)});
    TracePath(a, "c._currentframe");
    Do(a, "c", "prevFrame", {});
    TracePath(a, "c._currentframe");
    Do(a, "c", "nextFrame", {});
    Do(a, "c", "nextFrame", {});
    // From frame 3 the first nextFrame reaches 4; the second finds no further frame and stays, so
    // this reads 4 and not 1.
    TracePath(a, "c._currentframe");
    Do(a, "c", "gotoAndPlay", {Item::Int(-7)});
    // Negative numbers are raised to the first frame just as 0 is, so -7 reads 1.
    TracePath(a, "c._currentframe");
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    // The script reads each new frame number at once, within the same frame of the main movie; no
    // step lies between the calls.
    const Lines traces = {"2", "3", "3", "1", "4", "3", "4", "1"};
    EXPECT_EQ(host.FirstStep().traces, traces);
    const Lines errors = {"script error: Error: c, Qvx_SpriteGotoAndPlay needs one arg"};
    EXPECT_EQ(host.FirstStep().errors, errors);
    QvxSprite* c = Clip("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetPlayState(), uint32_t(QvxSprite::kPlaying)) << "gotoAndPlay(-7) plays from frame 1";
}

TEST_F(MovieClipMethodsTest, UnknownLabelLeavesAPlayingClipPlaying)
{
    SwfMovie movie;
    EmptySprite(movie.tags, 1, 3);
    Place(movie.tags, 1, 1, "c");
    ActionAssembler a;
    Do(a, "c", "gotoAndStop", {Item::String("nowhere")});
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxSprite* c = Clip("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetPlayState(), uint32_t(QvxSprite::kPlaying));
    host.Step();
    // GetCurrentFrame counts from 0, while the script's _currentframe counts from 1: the value 1
    // after one step is the second frame.
    EXPECT_EQ(c->GetCurrentFrame(), 1u) << "the clip went on playing";
}

TEST_F(MovieClipMethodsTest, ChildNamesComeAfterOwnMembersAndBeforeThePrototype)
{
    SwfMovie movie;
    ActionAssembler a;
    Do(a, "this", "createEmptyMovieClip", {Item::String("c"), Item::Int(1)});
    Do(a, "c", "createEmptyMovieClip", {Item::String("kid"), Item::Int(1)});
    // Gives the prototype a member with the child's name, so the first trace would read "from the
    // prototype" if children were looked up last.
    Assign(a, "MovieClip.prototype.kid", Item::String("from the prototype"));
    TracePath(a, "c.kid");
    // The child stays in place and the clip now also has its own member of that name, which the
    // second trace must prefer.
    Assign(a, "c.kid", Item::String("own"));
    TracePath(a, "c.kid");
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const Lines traces = {"_level0.c.kid", "own"};
    EXPECT_EQ(host.FirstStep().traces, traces);
}

TEST_F(MovieClipMethodsTest, ChildNamesFollowRenamesRemovalsAndRepeatsInAClipWithManyChildren)
{
    // Enough children that the clip finds them through its index of names.
    SwfMovie movie;
    ActionAssembler a;
    // Makes c0 to c19 at script depths 0 to 19, so a clip's depth tells which one a name found.
    for (int i = 0; i < 20; ++i)
        Do(a, "this", "createEmptyMovieClip", {Item::String("c" + std::to_string(i)), Item::Int(i)});
    TracePath(a, "missing");
    TraceCall(a, "c5", "getDepth", {});
    // The index must drop the old name and take on the new: "renamed" answers 5 and c5 becomes
    // undefined.
    Assign(a, "c5._name", Item::String("renamed"));
    TraceCall(a, "renamed", "getDepth", {});
    TracePath(a, "c5");
    // Two children now share the name c7, at depths 7 and 50. The name finds the one at 7 until it
    // is removed, then the one at 50, and after the second removal nothing.
    Do(a, "this", "createEmptyMovieClip", {Item::String("c7"), Item::Int(50)});
    TraceCall(a, "c7", "getDepth", {});
    Do(a, "c7", "removeMovieClip", {});
    TraceCall(a, "c7", "getDepth", {});
    Do(a, "c7", "removeMovieClip", {});
    TracePath(a, "c7");
    // The name c5 is free again after the renaming; the new clip answers 60, while the renamed one
    // keeps depth 5.
    Do(a, "this", "createEmptyMovieClip", {Item::String("c5"), Item::Int(60)});
    TraceCall(a, "c5", "getDepth", {});
    TraceCall(a, "renamed", "getDepth", {});
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const Lines traces = {"undefined", "5", "5", "undefined", "7", "50", "undefined", "60", "5"};
    EXPECT_EQ(host.FirstStep().traces, traces);
}

TEST_F(MovieClipMethodsTest, ButtonHandlerMaskFollowsAssignmentsAndDeletions)
{
    struct Case
    {
        const char* name;
        uint16_t bit;
    };
    // Twelve names with one bit each, from 0x1 to 0x800, which together make 0xFFF.
    const Case cases[] = {{"onPress", 0x1},     {"onRelease", 0x2},      {"onReleaseOutside", 0x4},
                          {"onRollOver", 0x8},  {"onRollOut", 0x10},     {"onDragOver", 0x20},
                          {"onDragOut", 0x40},  {"onPressAux", 0x80},    {"onReleaseAux", 0x100},
                          {"onReleaseOutsideAux", 0x200}, {"onDragOverAux", 0x400}, {"onDragOutAux", 0x800}};
    SwfMovie movie;
    movie.frameCount = 3;
    ActionAssembler first;
    Do(first, "this", "createEmptyMovieClip", {Item::String("c"), Item::Int(1)});
    // The value assigned is a number and not a function: the mask records that the member exists,
    // whatever its type.
    for (const Case& c : cases)
        Assign(first, std::string("c.") + c.name, Item::Int(1));
    Assign(first, "c.onEnterFrame", Item::Int(1)); // no button handler
    DoAction(movie.tags, first);
    movie.tags.ShowFrame();
    ActionAssembler second;
    // 0x555 has every other bit set, so six handlers, beginning with onPress and onReleaseOutside,
    // are deleted and each one left has deleted neighbours.
    for (const Case& c : cases)
        if (c.bit & 0x555)
        {
            PushValue(second, Value::Path("c"));
            second.Push({Item::String(c.name)});
            second.Action(0x3A); // Delete
            // Delete leaves a success flag on the stack, which is dropped here.
            second.Pop();
        }
    DoAction(movie.tags, second);
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    QvxSprite* clip = Clip("c");
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->GetSpriteScriptObject(), nullptr);
    // The exact match also shows that onEnterFrame added no bit.
    EXPECT_EQ(clip->GetSpriteScriptObject()->GetButtonHandlerMask(), 0xFFF);
    // Runs the second frame's deletions. What remains is 0xFFF without 0x555, which is 0xAAA.
    host.Step();
    EXPECT_EQ(clip->GetSpriteScriptObject()->GetButtonHandlerMask(), 0xFFF & ~0x555)
        << "deleting a handler clears its bit, the others stay";
}

TEST_F(MovieClipMethodsTest, MethodsOnAnObjectThatIsNoClipDoNothing)
{
    SwfMovie movie;
    ActionAssembler a;
    // MovieClip.prototype's methods called on a plain object.
    Assign(a, "o", Value::Object({}));
    // Stores the clip method on a plain object, so that calling it makes o the this value instead
    // of a clip.
    Assign(a, "o.f", Value::Path("MovieClip.prototype.createEmptyMovieClip"));
    TraceCall(a, "o", "f", {Item::String("x"), Item::Int(1)});
    // Checks that the call did not fall back to the running clip and make x on the root.
    TracePath(a, "x");
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    const Lines traces = {"undefined", "undefined"};
    EXPECT_EQ(host.FirstStep().traces, traces);
}

TEST_F(MovieClipMethodsTest, SwfVersionAndByteCountsComeFromTheClipsMovie)
{
    SwfMovie movie;
    movie.version = 7;
    ActionAssembler a;
    TraceCall(a, "this", "getSWFVersion", {});
    TraceCall(a, "this", "getBytesTotal", {});
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    // The total is the length of the clip's movie file.
    const Lines traces = {"7", std::to_string(FileSize(dir / "test.swf"))};
    EXPECT_EQ(host.FirstStep().traces, traces);
}

TEST_F(MovieClipMethodsTest, StartDragHandsTheSortedConstraintToTheRootAndStopDragDropsIt)
{
    SwfMovie movie;
    ActionAssembler a;
    Do(a, "this", "createEmptyMovieClip", {Item::String("c"), Item::Int(1)});
    // The order is lock, left, top, right, bottom, so left is 30 and right is 10, the wrong way
    // round on purpose.
    Do(a, "c", "startDrag", {Item::Bool(true), Item::Int(30), Item::Int(5), Item::Int(10), Item::Int(15)});
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    // Stopping waits for the second frame, so the test can inspect the drag while it is still
    // active after the first.
    ActionAssembler stop;
    Do(stop, "c", "stopDrag", {});
    DoAction(movie.tags, stop);
    movie.tags.ShowFrame();
    movie.frameCount = 2;
    ASSERT_TRUE(Open(movie));
    QvxSprite* c = Clip("c");
    ASSERT_NE(c, nullptr);
    const QvxDragInfo& drag = host.Root()->GetDragInfo();
    EXPECT_EQ(drag.character, static_cast<VASScriptTarget*>(c));
    EXPECT_TRUE(drag.lockCenter);
    ASSERT_TRUE(drag.constrain);
    // Left and right given the wrong way round are swapped; pixels become twips.
    EXPECT_EQ(drag.left, 10 * 20.0f);
    EXPECT_EQ(drag.right, 30 * 20.0f);
    EXPECT_EQ(drag.top, 5 * 20.0f);
    EXPECT_EQ(drag.bottom, 15 * 20.0f);
    host.Step();
    EXPECT_EQ(host.Root()->GetDragInfo().character, nullptr);
}

#include "player/QvxPlainCharacter.h"
#include "script/vm/VASClassServices.h"

namespace
{
// A character that shows a static text, as the text layer's instances answer.
class StaticTextDouble : public QvxPlainCharacter
{
public:
    StaticTextDouble(QvxCharacter* parent, uint32_t id) : QvxPlainCharacter(nullptr, parent, id) {}
    // This answer is what makes CollectStaticText pick the character; a QvxPlainCharacter without
    // the override is passed over.
    bool IsStaticText() const override { return true; }
};

// Kept outside the test so that the free function below can hand over the clip it was given; the
// test clears it before use.
VASScriptTarget* g_snapshotClip = nullptr;

// Stands in for the snapshot factory: it notes the clip and returns a plain object, which the
// script traces as [object Object].
VASScriptObject* RecordSnapshot(VASRunContext& ctx, VASScriptTarget* clip)
{
    g_snapshotClip = clip;
    return VASScriptObject::Create(ctx);
}
} // namespace

TEST_F(MovieClipMethodsTest, TextSnapshotIsMadeForTheClipOverItsStaticTextChildrenOnly)
{
    // The class services are shared beyond this test, so a copy is changed in one entry only and
    // the saved set is put back on the last line.
    const VASClassServices saved = VAS_GetClassServices();
    VASClassServices services = saved;
    services.newTextSnapshot = RecordSnapshot;
    VAS_SetClassServices(services);
    g_snapshotClip = nullptr;

    SwfMovie movie;
    movie.frameCount = 2;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, 1, 1, "c");
    // The first frame ends without a script, which leaves time to add the children by hand before
    // the second frame asks for the snapshot.
    movie.tags.ShowFrame();
    ActionAssembler a;
    TraceCall(a, "c", "getTextSnapshot", {});
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxSprite* c = Clip("c");
    ASSERT_NE(c, nullptr);
    // Two texts around a plain character, at depths 1 to 3.
    QvxCharacter* children[] = {new StaticTextDouble(c, 7), new QvxPlainCharacter(nullptr, c, 8),
                                new StaticTextDouble(c, 9)};
    for (int i = 0; i < 3; ++i)
    {
        QvxPlaceParams placement;
        placement.Set(children[i]->GetId(), i + 1, false, VColorTransform(), false, VMatrix2D(), 0, 0, false, 0);
        c->GetChildren().AddCharacter(placement, children[i], 0);
        // Gives up the test's own reference after the child list has taken the character; the list
        // keeps it alive for the checks below.
        children[i]->Release();
    }
    VArray<QvxCharacter*> texts;
    // The factory above receives only the clip, so the choice of children is checked here: ids 7
    // and 9 come back in depth order and the plain 8 between them is left out.
    c->CollectStaticText(&texts);
    ASSERT_EQ(texts.Size(), 2u);
    EXPECT_EQ(texts[0]->GetId(), 7u);
    EXPECT_EQ(texts[1]->GetId(), 9u);

    const HeadlessStep step = host.Step();
    EXPECT_EQ(step.traces, Lines{"[object Object]"});
    EXPECT_EQ(g_snapshotClip, static_cast<VASScriptTarget*>(c));
    VAS_SetClassServices(saved);
}
