// Clip behaviour around the timeline: the definition's frame hook, scale-9 grids from
// the file and from scripts, renderer and hit-test extension members, init actions of a
// loaded movie run again, key events on clip handlers, copied button state, the two
// event raisers and the movie's font resolver. Movies are written with the SWF writer and
// played in the headless host.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fonts/QvxFontResolver.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxMovieDefEntry.h"
#include "player/input/QvxInputEvent.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/QvxSpriteDefinition.h"
#include "player/sprite/QvxSpriteScriptObject.h"
#include "script/vm/VASEventId.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfButtonWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;

// Takes the assembler by value, so the end action lands on a copy and the caller can go on using
// its own. The bytes are a complete action block, fit for an action tag, an init action, a clip
// event or a button condition.
std::vector<uint8_t> Code(ActionAssembler a)
{
    a.End();
    return a.Bytes();
}

// Leaves the end action off, so the same code can serve as a function body for DefineFunction or
// be closed by Code() when it stands alone.
ActionAssembler TraceCode(const std::string& text)
{
    ActionAssembler a;
    a.Push({Item::String(text)});
    a.Trace();
    return a;
}

// One clip event record for Place(): when one of the events in the mask fires, the handler traces
// the given text, so a test can tell from the trace lines which handlers ran and in what order.
struct ClipEvent
{
    // A mask of VASEventId bits. Place() also ORs it into the event set that stands ahead of the
    // records.
    uint32_t events;
    std::string trace;
    uint8_t keyCode = 0; // key press events
};

// PlaceObject2 of a new character with a name and clip events (SWF 6 and later).
void Place(SwfTags& tags, uint16_t depth, uint16_t id, const std::string& name,
           const std::vector<ClipEvent>& events = {})
{
    SwfWriter w;
    // The PlaceObject2 flags: 0x02 a character id follows, 0x20 a name follows, 0x80 clip actions
    // follow. The move bit (0x01) stays clear, so this places a new character. A named clip with
    // events gets 0xA2, one without gets 0x22.
    w.U8(uint8_t(0x02 | 0x20 | (events.empty() ? 0 : 0x80)));
    w.U16(depth);
    w.U16(id);
    w.String(name);
    if (!events.empty())
    {
        // The tag lists the union of the events before the single records, so it has to be
        // gathered in a pass of its own first.
        uint32_t all = 0;
        for (const ClipEvent& e : events)
            all |= e.events;
        // A reserved word, then the event masks in their 32-bit form, which the format uses from
        // SWF 6 on. Movies of an earlier version would need 16-bit masks here.
        w.U16(0);
        w.U32(all);
        for (const ClipEvent& e : events)
        {
            const std::vector<uint8_t> code = Code(TraceCode(e.trace));
            const bool keyPress = (e.events & VASEventId::kKeyPress) != 0;
            w.U32(e.events);
            // The record length covers the key code byte as well as the actions. Leaving out the
            // extra 1 for a key press would make a reader start the next record one byte early.
            w.U32(uint32_t(code.size() + (keyPress ? 1 : 0)));
            if (keyPress)
                w.U8(e.keyCode);
            w.Bytes(code);
        }
        // An empty mask ends the list of event records.
        w.U32(0);
    }
    tags.Add(26, w.Take());
}

// Without a body the sprite gets the given number of empty frames. With a body, the body must
// already hold its own ShowFrame tags, and `frames` must agree with them because it is written as
// the frame count unchecked.
void Sprite(SwfTags& tags, uint16_t id, uint16_t frames, const SwfTags* body = nullptr)
{
    SwfTags nested;
    if (body)
        nested = *body;
    else
        for (uint16_t i = 0; i < frames; ++i)
            nested.ShowFrame();
    tags.AddSprite(id, frames, nested);
}

// DefineScalingGrid (78) of a character: the rectangle in twips.
void ScalingGrid(SwfTags& tags, uint16_t id, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax)
{
    SwfWriter w;
    w.U16(id);
    w.Rect(xMin, xMax, yMin, yMax);
    tags.Add(78, w.Take());
}

// Pushes the value of a variable path ("clip").
void GetVar(ActionAssembler& a, const std::string& name)
{
    a.Push({Item::String(name)});
    a.GetVariable();
}

// trace(object.member.inner) for a variable `object`.
void TraceMember(ActionAssembler& a, const std::string& object, const std::string& member, const std::string& inner)
{
    GetVar(a, object);
    a.Push({Item::String(member)});
    a.GetMember();
    // An empty `inner` stops one step earlier and traces object.member itself, which is how the
    // tests read back a plain or cleared value.
    if (!inner.empty())
    {
        a.Push({Item::String(inner)});
        a.GetMember();
    }
    a.Trace();
}

// _global.qvxExtensions = true
void ExtensionsOn(ActionAssembler& a)
{
    GetVar(a, "_global");
    a.Push({Item::String("qvxExtensions"), Item::Bool(true)});
    a.SetMember();
}

// Answers null for a null parent, an empty depth or a character that is not a sprite, so callers
// need a single null check. The downcast at the end relies on both type tests before it.
QvxSprite* SpriteAt(QvxSprite* parent, int32_t depth)
{
    QvxCharacter* c = parent ? parent->GetChildren().GetAtDepth(depth) : nullptr;
    QvxScriptCharacter* script = c ? c->AsScriptCharacter() : nullptr;
    if (!script || c->GetCharacterType() != kQvxCharacterSprite || script->GetObjectType() != kVASObjectSprite)
        return nullptr;
    return static_cast<QvxSprite*>(script);
}

// Records every call; answers false on the call numbered `failAt` (1-based, 0: never).
class RecordingFrameHook : public QvxSpriteFrameHook
{
public:
    explicit RecordingFrameHook(int failAt) : m_failAt(failAt) {}
    bool OnFrame(QvxMovieRoot* root, uint32_t frame, QvxSprite* sprite) override
    {
        calls.push_back({root, frame, sprite});
        // The call is recorded before it is counted, so the count is already 1 on the first call.
        // With failAt 2 the second call answers false; 0 can never match.
        return int(calls.size()) != m_failAt;
    }
    // The pointers are kept only to be compared with the expected objects; the record owns none of
    // them.
    struct Call
    {
        QvxMovieRoot* root;
        uint32_t frame;
        QvxSprite* sprite;
    };
    std::vector<Call> calls;

private:
    int m_failAt;
};

// Plays one written movie at a time in `host`. The check for leftovers comes from closing the
// host, so a test that opens a host of its own has to close and check that one itself.
class SpriteHooksTest : public KernelTest
{
protected:
    // The host is closed before the base class tears down. Whatever references a test holds must
    // be released by then, since closing is also the leak check. It runs as well after tests that
    // closed the host themselves or never opened it.
    void TearDown() override
    {
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        KernelTest::TearDown();
    }

    // Appends the end tag to the movie it is given, so a movie can be passed here only once and
    // must be complete by then. The file goes into the test's own directory. Opening also plays
    // the first frame; its traces are kept and read through FirstStep().
    bool Open(SwfMovie& movie, const std::string& name = "hooks.swf")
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

    QvxSprite* Level0() { return host.Root()->GetLevel0Sprite(); }

    // A clip "clip" holding a clip "inner"; frame 1 gives it the grid (1, 2, 30, 40) by
    // script and traces it back, frame 2 clears it.
    void CheckScriptGrid(uint8_t version, bool handled);

    // Runs what the root queued, as after a frame.
    Lines Drain()
    {
        // Remembers where the log stands, so only lines written by this run are returned and
        // traces of earlier steps stay out.
        const size_t before = host.Log()->entries.size();
        host.Root()->DoActions();
        host.Root()->ProcessUnloadQueue();
        Lines lines;
        for (size_t i = before; i < host.Log()->entries.size(); ++i)
            if (host.Log()->entries[i].type == kQvxLogTrace)
            {
                std::string text = host.Log()->entries[i].text;
                // Takes off the one newline that ends a trace line, so the text compares equal to
                // the string the script traced.
                if (!text.empty() && text.back() == '\n')
                    text.pop_back();
                lines.push_back(text);
            }
        return lines;
    }

    // Declared before the host, so it is destroyed after it: the directory object outlives the
    // host that opened its movie from there.
    TempDir dir;
    HeadlessHost host;
};
} // namespace

// Opening has already shown frame 0, so the hook set afterwards gets its first call, with frame 0,
// in the first step and its second, with frame 1, in the next. That second call answers false, and
// the third step must add no call.
TEST_F(SpriteHooksTest, FrameHookSeesEachNewFrameOfAPlayingClipAndLeavesWhenItAnswersFalse)
{
    SwfMovie movie;
    Sprite(movie.tags, 1, 4);
    Place(movie.tags, 1, 1, "clip");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxSprite* clip = SpriteAt(Level0(), 1);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetDefinition()->TypeCode(), kQvxResourceSprite);
    QvxSpriteDefinition* definition = static_cast<QvxSpriteDefinition*>(clip->GetDefinition());

    // The test keeps its own reference until Release() at the end, so the recorded calls can still
    // be read after the definition has let go of the hook.
    RecordingFrameHook* hook = new RecordingFrameHook(2);
    definition->SetFrameHook(hook);
    host.Step();
    host.Step();
    EXPECT_EQ(definition->FrameHook(), nullptr) << "a hook that answered false stays on the definition";
    host.Step();
    ASSERT_EQ(hook->calls.size(), 2u) << "a detached hook was still called";
    // Each call names the frame the clip was on before it moved on.
    for (size_t i = 0; i < hook->calls.size(); ++i)
    {
        EXPECT_EQ(hook->calls[i].root, host.Root());
        EXPECT_EQ(hook->calls[i].sprite, clip);
        EXPECT_EQ(hook->calls[i].frame, uint32_t(i));
    }

    // A stopped clip plays no frame: the hook is not asked.
    RecordingFrameHook* quiet = new RecordingFrameHook(0);
    definition->SetFrameHook(quiet);
    clip->GotoFrame(0);
    host.Step();
    host.Step();
    EXPECT_TRUE(quiet->calls.empty());
    // This hook never answers false, so finding it still in place shows that stopping the clip
    // does not detach it.
    EXPECT_EQ(definition->FrameHook(), quiet);
    hook->Release();
    quiet->Release();
}

// Clips "a" and "b" share definition 2, which has the grid. "inner" and "plain" share definition
// 1, which has none, so the flag found on "inner" can only come from the clip around it.
TEST_F(SpriteHooksTest, DefinitionGridIsCopiedIntoEachClipAndMarksItsChildren)
{
    SwfMovie movie;
    movie.version = 8;
    Sprite(movie.tags, 1, 1);
    SwfTags framed;
    Place(framed, 1, 1, "inner");
    framed.ShowFrame();
    Sprite(movie.tags, 2, 1, &framed);
    // The arguments run xMin, xMax, yMin, yMax in twips, so this grid has left 20, right 620, top
    // 40 and bottom 840.
    ScalingGrid(movie.tags, 2, 20, 620, 40, 840);
    Place(movie.tags, 1, 2, "a");
    Place(movie.tags, 2, 2, "b");
    Place(movie.tags, 3, 1, "plain");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    for (int32_t depth : {1, 2})
    {
        QvxSprite* clip = SpriteAt(Level0(), depth);
        ASSERT_NE(clip, nullptr);
        const VRectF* grid = clip->GetScale9Grid();
        ASSERT_NE(grid, nullptr) << "depth " << depth;
        // The file gives xMin, yMin, width, height; the clip keeps the corners.
        EXPECT_EQ(grid->left, 20.0f);
        EXPECT_EQ(grid->top, 40.0f);
        EXPECT_EQ(grid->right, 620.0f);
        EXPECT_EQ(grid->bottom, 840.0f);
        QvxSprite* inner = SpriteAt(clip, 1);
        ASSERT_NE(inner, nullptr);
        EXPECT_TRUE(inner->GetFlags() & kQvxCharacterScale9) << "a child of a grid clip is not drawn through it";
    }
    QvxSprite* plain = SpriteAt(Level0(), 3);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetScale9Grid(), nullptr);
    EXPECT_FALSE(plain->GetFlags() & kQvxCharacterScale9);
}

// Both versions play the same movie. `handled` says whether scale9Grid is expected to act as a
// grid; where it is not, the traces are left unchecked and only the clip's grid and flags are
// tested.
void SpriteHooksTest::CheckScriptGrid(uint8_t version, bool handled)
{
    SwfMovie movie;
    movie.version = version;
    movie.frameCount = 2;
    Sprite(movie.tags, 1, 1);
    SwfTags outer;
    Place(outer, 1, 1, "inner");
    outer.ShowFrame();
    Sprite(movie.tags, 2, 1, &outer);
    Place(movie.tags, 1, 2, "clip");
    ActionAssembler a;
    // clip.scale9Grid = new flash.geom.Rectangle(1, 2, 30, 40)
    GetVar(a, "clip");
    // The member name stays on the stack, above the clip, until SetMember takes both. The
    // constructor arguments go on in reverse, 40, 30, 2, 1, followed by their count 4, so that x
    // is the first one taken.
    a.Push({Item::String("scale9Grid"), Item::Int(40), Item::Int(30), Item::Int(2), Item::Int(1), Item::Int(4)});
    GetVar(a, "flash");
    a.Push({Item::String("geom")});
    a.GetMember();
    a.Push({Item::String("Rectangle")});
    // Takes the name "Rectangle", the flash.geom object, the count and the four arguments, and
    // leaves the new rectangle on top as the value for SetMember.
    a.Action(0x53); // NewMethod
    a.SetMember();
    for (const char* member : {"x", "y", "width", "height"})
        TraceMember(a, "clip", "scale9Grid", member);
    movie.tags.Add(12, Code(a));
    movie.tags.ShowFrame();
    ActionAssembler clear;
    GetVar(clear, "clip");
    clear.Push({Item::String("scale9Grid"), Item::Null()});
    clear.SetMember();
    TraceMember(clear, "clip", "scale9Grid", "");
    movie.tags.Add(12, Code(clear));
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    QvxSprite* clip = SpriteAt(Level0(), 1);
    ASSERT_NE(clip, nullptr);
    QvxSprite* inner = SpriteAt(clip, 1);
    ASSERT_NE(inner, nullptr);
    if (handled)
    {
        EXPECT_EQ(host.FirstStep().traces, (Lines{"1", "2", "30", "40"}));
        const VRectF* grid = clip->GetScale9Grid();
        ASSERT_NE(grid, nullptr);
        // Scripts give pixels, the clip keeps twips (20 to a pixel) and corners instead of a size:
        // left 1 * 20 = 20, top 2 * 20 = 40, right (1 + 30) * 20 = 620, bottom (2 + 40) * 20 =
        // 840.
        EXPECT_EQ(grid->left, 20.0f);
        EXPECT_EQ(grid->top, 40.0f);
        EXPECT_EQ(grid->right, 620.0f);
        EXPECT_EQ(grid->bottom, 840.0f);
        EXPECT_TRUE(inner->GetFlags() & kQvxCharacterScale9) << "a grid set by script did not reach the children";
    }
    else
    {
        // Below SWF 8 the name is an ordinary member and the clip keeps no grid.
        EXPECT_EQ(clip->GetScale9Grid(), nullptr);
        EXPECT_FALSE(inner->GetFlags() & kQvxCharacterScale9);
    }
    // Plays frame 2, where the script sets the grid to null. The checks on grid and flags below
    // hold for both versions: one has lost its grid, the other never had one.
    const HeadlessStep cleared = host.Step();
    if (handled)
        EXPECT_EQ(cleared.traces, (Lines{"undefined"}));
    EXPECT_EQ(clip->GetScale9Grid(), nullptr);
    EXPECT_FALSE(clip->GetFlags() & kQvxCharacterScale9) << "the clip still counts as inside a grid";
    EXPECT_FALSE(inner->GetFlags() & kQvxCharacterScale9) << "a removed grid still marks the children";
}

TEST_F(SpriteHooksTest, ScriptGridReadsBackAsRectangleAndItsFlagFollowsItDownAndAway)
{
    CheckScriptGrid(8, true);
}

TEST_F(SpriteHooksTest, ScriptGridBelowSwf8IsAnOrdinaryMember)
{
    CheckScriptGrid(7, false);
}

// The cases share one clip and follow one another, so each also shows that a new array replaces
// the last one: the count goes from 3 to 16 and then to 0.
TEST_F(SpriteHooksTest, RendererMatrixTakesUpToSixteenNumbersOfARealArray)
{
    struct Case
    {
        std::vector<double> elements;
        uint32_t expectedCount;
    };
    const std::vector<Case> cases = {
        {{1.5, 2, 3}, 3},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 16},
        {{}, 0},
    };
    // Frame n sets clip.rendererMatrix = [elements of case n] (the script machine's
    // InitArray makes the Array).
    SwfMovie movie;
    movie.frameCount = uint16_t(cases.size());
    Sprite(movie.tags, 1, 1);
    Place(movie.tags, 1, 1, "clip");
    for (const Case& c : cases)
    {
        ActionAssembler a;
        GetVar(a, "clip");
        a.Push({Item::String("rendererMatrix")});
        // Elements go on last first, which leaves element 0 on top, just under the count, where
        // InitArray looks for it. Testing before the decrement keeps the unsigned index from
        // wrapping; an empty case pushes only the count 0.
        for (size_t i = c.elements.size(); i-- > 0;)
            a.Push({Item::Double(c.elements[i])});
        a.Push({Item::Int(int32_t(c.elements.size()))});
        a.Action(0x42); // InitArray
        a.SetMember();
        movie.tags.Add(12, Code(a));
        movie.tags.ShowFrame();
    }
    ASSERT_TRUE(Open(movie));
    QvxSprite* clip = SpriteAt(Level0(), 1);
    ASSERT_NE(clip, nullptr);
    for (size_t n = 0; n < cases.size(); ++n)
    {
        // Frame 1 was played when the movie opened, so case 0 is checked without a step. Stepping
        // here first would test case 0 against the data of case 1.
        if (n > 0)
            host.Step();
        const Case& c = cases[n];
        QvxSpriteScriptObject* object = clip->GetSpriteScriptObject();
        ASSERT_NE(object, nullptr);
        const QvxSpriteRendererData* data = object->GetRendererData();
        ASSERT_NE(data, nullptr) << "case " << n;
        // An empty array still counts as a matrix that was set: the flag is on while the count is
        // 0.
        EXPECT_EQ(data->flags & QvxSpriteRendererData::kHasMatrix, QvxSpriteRendererData::kHasMatrix);
        // The case with 18 numbers keeps the first 16. The loop below runs to the expected count,
        // so the two dropped elements are not compared.
        ASSERT_EQ(data->matrixCount, c.expectedCount) << "case " << n;
        for (uint32_t i = 0; i < c.expectedCount; ++i)
            EXPECT_EQ(data->matrix[i], float(c.elements[i])) << "case " << n << " element " << i;
    }
}

TEST_F(SpriteHooksTest, HitTestDisableSetsTheClipsFlagOnlyWithTheExtensionsOn)
{
    struct Case
    {
        bool extensions;
        bool flagged;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}})
    {
        SCOPED_TRACE(c.extensions ? "extensions on" : "extensions off");
        SwfMovie movie;
        movie.frameCount = 2;
        Sprite(movie.tags, 1, 1);
        Place(movie.tags, 1, 1, "clip");
        ActionAssembler a;
        // The switch is turned on ahead of the assignment in the same action block, because the
        // member is to be set with the extensions already on.
        if (c.extensions)
            ExtensionsOn(a);
        GetVar(a, "clip");
        a.Push({Item::String("hitTestDisable"), Item::Bool(true)});
        a.SetMember();
        TraceMember(a, "clip", "hitTestDisable", "");
        movie.tags.Add(12, Code(a));
        movie.tags.ShowFrame();
        ActionAssembler off;
        GetVar(off, "clip");
        off.Push({Item::String("hitTestDisable"), Item::Bool(false)});
        off.SetMember();
        TraceMember(off, "clip", "hitTestDisable", "");
        movie.tags.Add(12, Code(off));
        movie.tags.ShowFrame();
        // Each case plays in a host of its own, so _global.qvxExtensions is set up afresh. The
        // fixture's host stays unopened in this test.
        HeadlessHost own;
        movie.tags.End();
        const std::string name = c.extensions ? "on.swf" : "off.swf";
        ASSERT_TRUE(movie.WriteFile(dir / name));
        ASSERT_TRUE(own.Open(dir.Path(), name)) << own.Error();
        QvxSprite* clip = SpriteAt(own.Root()->GetLevel0Sprite(), 1);
        ASSERT_NE(clip, nullptr);
        // Either way the value reads back: as the clip's switch or as a plain member.
        EXPECT_EQ(own.FirstStep().traces, Lines{"true"});
        EXPECT_EQ((clip->GetScriptFlags() & kQvxScriptHitTestDisabled) != 0, c.flagged);
        EXPECT_EQ(own.Step().traces, Lines{"false"});
        EXPECT_FALSE(clip->GetScriptFlags() & kQvxScriptHitTestDisabled);
        // TearDown() checks only the fixture's host, so the leftovers of this one are checked
        // here, once per case.
        EXPECT_EQ(own.Close(), "");
    }
}

TEST_F(SpriteHooksTest, LoadedFrameTagsRunEveryLoadedFramesInitActionsInFrameOrder)
{
    // Writes a DoInitAction tag (59): the id of the sprite the actions belong to, followed by a
    // complete action block.
    auto initAction = [](SwfTags& tags, uint16_t sprite, const std::string& text) {
        SwfWriter w;
        w.U16(sprite);
        w.Bytes(Code(TraceCode(text)));
        tags.Add(59, w.Take());
    };
    SwfMovie movie;
    movie.frameCount = 3;
    Sprite(movie.tags, 1, 1);
    initAction(movie.tags, 1, "init0");
    movie.tags.ShowFrame();
    // The second frame has no init actions, so the later run has to pass over an empty frame and
    // go on to the third.
    movie.tags.ShowFrame();
    initAction(movie.tags, 1, "init2a");
    initAction(movie.tags, 1, "init2b");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(host.FirstStep().traces, Lines{"init0"});
    // Shows that nothing is left queued from opening, so the traces compared below come from the
    // explicit call alone.
    EXPECT_TRUE(Drain().empty());

    // As when the movie's exports are bound into another: every loaded frame's init
    // actions run again on the sprite, whichever frame it shows.
    Level0()->ExecuteLoadedFrameTags(host.Definition());
    EXPECT_EQ(Drain(), (Lines{"init0", "init2a", "init2b"}));
    EXPECT_TRUE(host.Root()->CheckDisplayChanged(true));
    // A null definition is accepted and queues nothing.
    Level0()->ExecuteLoadedFrameTags(nullptr);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(SpriteHooksTest, KeyDownReachesClipKeyHandlersAndBecomesAButtonKeyPress)
{
    SwfMovie movie;
    movie.version = 6;
    Sprite(movie.tags, 1, 1);
    // Key press code 1 is the left arrow in SWF's key codes. In the cases below, key 37 with no
    // character matches it, while clip "b" is matched by the character 'x'; 'a' matches neither,
    // which leaves only the key down handler.
    Place(movie.tags, 1, 1, "a",
          {{VASEventId::kKeyDown, "a down"}, {VASEventId::kKeyUp, "a up"}, {VASEventId::kKeyPress, "a left", 1}});
    Place(movie.tags, 2, 1, "b", {{VASEventId::kKeyPress, "b x", 'x'}});
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    struct Case
    {
        uint32_t code;
        int16_t keyCode;
        uint8_t ascii;
        Lines expected;
    };
    const Case cases[] = {
        // Children first, in depth order; each clip raises the key, then the key press.
        {VASEventId::kKeyDown, 37, 0, {"a down", "a left"}},
        {VASEventId::kKeyDown, 88, 'x', {"a down", "b x"}},
        {VASEventId::kKeyDown, 65, 'a', {"a down"}},
        {VASEventId::kKeyUp, 37, 0, {"a up"}},
    };
    for (const Case& c : cases)
    {
        VASEventId key(c.code);
        key.keyCode = c.keyCode;
        key.asciiCode = c.ascii;
        key.controllerIndex = 0;
        // Starts at zero for every key. A key press taken earlier leaves its mark in here, and
        // carrying that over from the first case would keep "b x" from running in the second.
        uint32_t handled = 0;
        Level0()->PropagateKey(key, 0, &handled);
        EXPECT_EQ(Drain(), c.expected) << "key " << c.keyCode;
    }
    // A hidden clip hears no keys.
    SpriteAt(Level0(), 1)->SetVisible(false);
    VASEventId left(VASEventId::kKeyDown);
    left.keyCode = 37;
    uint32_t handled = 0;
    Level0()->PropagateKey(left, 0, &handled);
    EXPECT_TRUE(Drain().empty());
}

// One key press runs one key-press handler: the flag a taken key press sets travels the
// whole walk (children before their clip, depth after depth), so no later button or clip
// runs its handler for the same key.
TEST_F(SpriteHooksTest, OneKeyDownRunsOnlyTheFirstMatchingKeyPressHandler)
{
    const uint16_t keyA = 'a';
    auto button = [&](SwfTags& tags, uint16_t id, const char* trace) {
        // A button condition holds its key code in the top seven bits of a 16-bit word, hence the
        // shift by 9: 'a' is 97, and 97 << 9 is 0xC200. The low bits stay clear, so no mouse
        // transition triggers it.
        tags.Add(34, SwfDefineButton2(id, false, {}, {{uint16_t(keyA << 9), Code(TraceCode(trace))}}));
    };
    struct Row
    {
        const char* what;
        std::function<void(SwfTags&)> build;
        uint16_t keyCode;
        uint8_t ascii;
        Lines traces;
    } rows[] = {
        {"two matching buttons",
         [&](SwfTags& t) {
             button(t, 10, "b1");
             button(t, 11, "b2");
             Place(t, 1, 10, "b1");
             Place(t, 2, 11, "b2");
         },
         65, 'a', {"b1"}},
        {"a clip above the button inside it",
         [&](SwfTags& t) {
             button(t, 10, "b1");
             SwfTags inner;
             Place(inner, 1, 10, "b1");
             inner.ShowFrame();
             Sprite(t, 20, 1, &inner);
             Place(t, 1, 20, "clip", {{VASEventId::kKeyPress, "clip", uint8_t(keyA)}});
         },
         65, 'a', {"b1"}},
        {"a clip at a depth above a button",
         [&](SwfTags& t) {
             button(t, 10, "b1");
             Sprite(t, 20, 1);
             Place(t, 1, 10, "b1");
             Place(t, 2, 20, "clip", {{VASEventId::kKeyPress, "clip", uint8_t(keyA)}});
         },
         65, 'a', {"b1"}},
        {"a clip at a depth below a button",
         [&](SwfTags& t) {
             button(t, 10, "b1");
             Sprite(t, 20, 1);
             Place(t, 1, 20, "clip", {{VASEventId::kKeyPress, "clip", uint8_t(keyA)}});
             Place(t, 2, 10, "b1");
         },
         65, 'a', {"clip"}},
        {"no match",
         [&](SwfTags& t) {
             button(t, 10, "b1");
             button(t, 11, "b2");
             Place(t, 1, 10, "b1");
             Place(t, 2, 11, "b2");
         },
         66, 'b', {}},
    };
    for (const Row& row : rows)
    {
        SwfMovie movie;
        movie.version = 6;
        row.build(movie.tags);
        movie.tags.ShowFrame();
        ASSERT_TRUE(Open(movie)) << row.what;
        QvxMovieRoot* root = host.Root();
        // Here the key goes in through the root's input queue and ProcessInput() walks the clips,
        // unlike the test above, which calls PropagateKey() on the level directly.
        root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, row.keyCode, row.ascii, row.ascii));
        root->ProcessInput();
        EXPECT_EQ(Drain(), row.traces) << row.what;
        // Closed in every row, as the next row opens its own movie under the same file name, and
        // so that leftovers are reported with the row that caused them.
        EXPECT_EQ(host.Close(), "") << row.what;
    }
}

TEST_F(SpriteHooksTest, ClipCopiedFromAButtonClipActsAsAButton)
{
    SwfMovie movie;
    Sprite(movie.tags, 1, 1);
    // All four clips come from one definition, and only this one has a press handler. Acting as a
    // button is thus a state of the single clip, which is what the copy has to carry over.
    Place(movie.tags, 1, 1, "button", {{VASEventId::kPress, "pressed"}});
    Place(movie.tags, 2, 1, "plain");
    Place(movie.tags, 3, 1, "fromButton");
    Place(movie.tags, 4, 1, "fromPlain");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxSprite* button = SpriteAt(Level0(), 1);
    QvxSprite* plain = SpriteAt(Level0(), 2);
    QvxSprite* fromButton = SpriteAt(Level0(), 3);
    QvxSprite* fromPlain = SpriteAt(Level0(), 4);
    ASSERT_TRUE(button && plain && fromButton && fromPlain);
    ASSERT_TRUE(button->ActsAsButton());
    ASSERT_FALSE(fromButton->ActsAsButton());

    fromButton->CopyStateFrom(button);
    fromPlain->CopyStateFrom(plain);
    EXPECT_TRUE(fromButton->ActsAsButton()) << "the copy of a button clip lost its button state";
    EXPECT_FALSE(fromPlain->ActsAsButton());
    // Copying from nothing or itself changes nothing.
    fromPlain->CopyStateFrom(nullptr);
    fromPlain->CopyStateFrom(fromPlain);
    EXPECT_FALSE(fromPlain->ActsAsButton());
}

TEST_F(SpriteHooksTest, RaisersQueueOnSockXmlAndOnLoadProgressMembers)
{
    // clip.onSockXML = function () { trace("xml"); }; same for onLoadProgress.
    SwfMovie movie;
    Sprite(movie.tags, 1, 1);
    Place(movie.tags, 1, 1, "clip");
    Place(movie.tags, 2, 1, "bare");
    ActionAssembler a;
    for (const char* member : {"onSockXML", "onLoadProgress"})
    {
        GetVar(a, "clip");
        a.Push({Item::String(member)});
        // An empty name makes a function expression: the function stays on the stack as the value
        // that SetMember stores under the member name.
        a.DefineFunction("", {}, TraceCode(member));
        a.SetMember();
    }
    movie.tags.Add(12, Code(a));
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxSprite* clip = SpriteAt(Level0(), 1);
    QvxSprite* bare = SpriteAt(Level0(), 2);
    ASSERT_TRUE(clip && bare);

    // Raising answers whether the clip has a handler and only queues the call; the handlers run in
    // Drain(), in the order they were raised.
    EXPECT_TRUE(clip->RaiseSockXmlEvent());
    EXPECT_TRUE(clip->RaiseLoadProgressEvent());
    EXPECT_EQ(Drain(), (Lines{"onSockXML", "onLoadProgress"}));
    EXPECT_FALSE(bare->RaiseSockXmlEvent()) << "a clip without the handler took the event";
    EXPECT_FALSE(bare->RaiseLoadProgressEvent());
    EXPECT_TRUE(Drain().empty());
}

// Two levels of nesting, so the lookup has to get from "inner" past "outer", which has no movie
// entry either, up to the level that holds one.
TEST_F(SpriteHooksTest, ClipsFindTheFontResolverOfTheirMoviesEntry)
{
    SwfMovie movie;
    Sprite(movie.tags, 1, 1);
    SwfTags outer;
    Place(outer, 1, 1, "inner");
    outer.ShowFrame();
    Sprite(movie.tags, 2, 1, &outer);
    Place(movie.tags, 1, 2, "outer");
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxFontResolver* resolver = Level0()->GetFontResolver();
    ASSERT_NE(resolver, nullptr) << "the level's movie entry has no font resolver";
    ASSERT_NE(Level0()->GetMovieDefEntry(), nullptr);
    EXPECT_EQ(Level0()->GetMovieDefEntry()->GetFontResolver(), resolver);
    QvxSprite* outerClip = SpriteAt(Level0(), 1);
    ASSERT_NE(outerClip, nullptr);
    QvxSprite* inner = SpriteAt(outerClip, 1);
    ASSERT_NE(inner, nullptr);
    // Clips of the same movie keep no entry of their own: they use their level's.
    EXPECT_EQ(outerClip->GetMovieDefEntry(), nullptr);
    EXPECT_EQ(outerClip->GetFontResolver(), resolver);
    EXPECT_EQ(inner->GetFontResolver(), resolver);
    ASSERT_NE(host.Root()->GetFontSources(), nullptr);
}
