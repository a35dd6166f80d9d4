#include "player/sprite/QvxSprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxMovieDefEntry.h"
#include "player/QvxPlayerTagLoaders.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "script/vm/VASEventId.h"
#include "script/vm/actions/VASActionTagLoaders.h"
#include "tests/loader/LoadProcessTestSupport.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// --- Movie building ------------------------------------------------------------------------

Bytes TraceActions(const std::vector<std::string>& lines)
{
    ActionAssembler a;
    for (const std::string& line : lines)
    {
        a.Push({ActionAssembler::Item::String(line)});
        a.Trace();
    }
    a.End();
    return a.Bytes();
}

struct ClipEvent
{
    uint32_t flags;
    std::string trace;
};

// PlaceObject2: a new character (id) or a move (id 0), optional name, x offset (twips)
// and clip events (32-bit flags: SWF 6 and later).
Bytes Place2(uint16_t depth, uint16_t id, const std::string& name = "", int32_t x = 0,
             const std::vector<ClipEvent>& events = {}, bool move = false)
{
    SwfWriter w;
    uint8_t flags = 0x04;
    if (id)
        flags |= 0x02;
    if (move)
        flags |= 0x01;
    if (!name.empty())
        flags |= 0x20;
    if (!events.empty())
        flags |= 0x80;
    w.U8(flags);
    w.U16(depth);
    if (id)
        w.U16(id);
    w.Matrix(false, 0, 0, false, 0, 0, x, 0);
    if (!name.empty())
        w.String(name);
    if (!events.empty())
    {
        uint32_t all = 0;
        for (const ClipEvent& e : events)
            all |= e.flags;
        w.U16(0);
        w.U32(all);
        for (const ClipEvent& e : events)
        {
            const Bytes actions = TraceActions({e.trace});
            w.U32(e.flags);
            w.U32(uint32_t(actions.size()));
            w.Bytes(actions);
        }
        w.U32(0);
    }
    return w.Take();
}

Bytes Remove2(uint16_t depth)
{
    SwfWriter w;
    w.U16(depth);
    return w.Take();
}

Bytes Label(const std::string& text)
{
    SwfWriter w;
    w.String(text);
    return w.Take();
}

Bytes InitActions(uint16_t spriteId, const std::vector<std::string>& lines)
{
    SwfWriter w;
    w.U16(spriteId);
    w.Bytes(TraceActions(lines));
    return w.Take();
}

// An empty one-frame clip definition.
void EmptySprite(SwfTags& tags, uint16_t id, uint16_t frames = 1)
{
    SwfTags body;
    for (uint16_t i = 0; i < frames; ++i)
        body.ShowFrame();
    tags.AddSprite(id, frames, body);
}

// --- The fixture: a movie root with the movie at level 0, driven frame by frame -------------

class SpriteTest : public LoadProcessTest
{
protected:
    void SetUp() override
    {
        LoadProcessTest::SetUp();
        Qvx_RegisterPlayerTagLoaders();
        VAS_RegisterActionTagLoaders();
        VHeapDesc desc;
        m_heap = VMemory::GlobalHeap->CreateChildHeap("SpriteTest", desc);
        ASSERT_NE(m_heap, nullptr);
        root = QvxMovieRoot::Create(m_heap);
        ASSERT_NE(root, nullptr);
        log = new CapturingLog;
        root->PutState(kQvxStateLog, log);
    }
    void TearDown() override
    {
        if (root)
            root->ClearActionQueue();
        if (level0)
        {
            level0->ClearDisplayList();
            level0->UnlinkFromRoot();
            level0->QvxCharacter::Release();
            level0 = nullptr;
        }
        if (root)
        {
            root->ProcessUnloadQueue();
            root->ClearActionQueue();
        }
        if (m_definition)
            m_definition->Release();
        m_definition = nullptr;
        DropMovie();
        if (root)
            root->Release();
        if (log)
            log->Release();
        if (m_heap)
            m_heap->Release();
        LoadProcessTest::TearDown();
    }

    // Loads the movie and shows its first frame as the root does for a new level.
    void Start(const SwfTags& tags, uint16_t frameCount, uint8_t version = 8)
    {
        SwfMovie movie;
        movie.version = version;
        movie.frameCount = frameCount;
        movie.tags = tags;
        Load(movie.Build());
        ASSERT_TRUE(m_headerRead);
        m_definition = new QvxMovieDefinition(m_movie, nullptr, nullptr, 0, nullptr, VMemory::GlobalHeap, false, 0);
        ASSERT_TRUE(m_definition->IsValid());
        level0 = new (m_heap) QvxSprite(m_movie, m_definition, root, nullptr, 0x40000, false);
        level0->MakeLevelRoot(0);
        level0->ApplyLevelSettings(0);
        level0->QueueLoadEvent();
        Drain();
    }

    void Drain()
    {
        root->DoActions();
        root->ProcessUnloadQueue();
    }

    // One frame: every play-list member advances, then the queued work runs.
    void Step()
    {
        // Held while they advance: one may remove another.
        std::vector<QvxScriptCharacter*> members;
        for (QvxScriptCharacter* c = root->GetPlayListHead(); c; c = c->GetNextInPlayList())
        {
            c->QvxCharacter::AddRef();
            members.push_back(c);
        }
        for (QvxScriptCharacter* c : members)
        {
            c->Advance(true, 0.0f);
            c->QvxCharacter::Release();
        }
        Drain();
    }

    // The trace lines logged since the last call.
    std::vector<std::string> Traces()
    {
        std::vector<std::string> lines;
        for (size_t i = m_tracesSeen; i < log->entries.size(); ++i)
            if (log->entries[i].type == kQvxLogTrace)
            {
                std::string text = log->entries[i].text;
                if (!text.empty() && text.back() == '\n')
                    text.pop_back();
                lines.push_back(text);
            }
        m_tracesSeen = log->entries.size();
        return lines;
    }

    // "depth:id:name@frame" for each child, nested children in brackets.
    static std::string Dump(QvxSprite* sprite)
    {
        std::string out;
        const QvxDepthList& children = sprite->GetChildren();
        for (uint32_t i = 0; i < children.Size(); ++i)
        {
            QvxCharacter* child = children.At(i);
            char line[64];
            std::snprintf(line, sizeof(line), "%d:%u", int(child->GetDepth()), unsigned(child->GetId()));
            if (!out.empty())
                out += " ";
            out += line;
            const char* name = child->GetInstanceName();
            if (name && *name && std::string(name).compare(0, 8, "instance") != 0)
                out += std::string(":") + name;
            if (child->GetMatrix().tx != 0.0f)
                out += "/x" + std::to_string(int(child->GetMatrix().tx));
            if (child->GetCharacterType() == kQvxCharacterSprite)
            {
                QvxSprite* inner = static_cast<QvxSprite*>(child->AsScriptCharacter());
                out += "@" + std::to_string(inner->GetCurrentFrame());
                if (inner->GetChildren().Size() > 0)
                    out += "[" + Dump(inner) + "]";
            }
        }
        return out;
    }

    QvxSprite* Child(QvxSprite* sprite, int32_t depth)
    {
        QvxCharacter* c = sprite->GetChildren().GetAtDepth(depth);
        return c && c->GetCharacterType() == kQvxCharacterSprite ? static_cast<QvxSprite*>(c->AsScriptCharacter())
                                                                : nullptr;
    }

    QvxMovieRoot* root = nullptr;
    CapturingLog* log = nullptr;
    QvxSprite* level0 = nullptr;

private:
    VMemoryHeap* m_heap = nullptr;
    QvxMovieDefinition* m_definition = nullptr;
    size_t m_tracesSeen = 0;
};

// A three-frame movie: frame 0 places clip 1 at depth 1, frame 1 clip 2 at depth 2; the
// wrap back to frame 0 removes what later frames placed.
TEST_F(SpriteTest, LoopingTimelineRemovesLaterChildrenAtWrap)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    EmptySprite(tags, 2);
    tags.Add(26, Place2(1, 1, "a"));
    tags.Add(12, TraceActions({"f0"}));
    tags.ShowFrame();
    tags.Add(26, Place2(2, 2, "b"));
    tags.Add(12, TraceActions({"f1"}));
    tags.ShowFrame();
    tags.Add(12, TraceActions({"f2"}));
    tags.ShowFrame();
    Start(tags, 3);
    ASSERT_EQ(level0->GetFrameCount(), 3u);

    EXPECT_EQ(Dump(level0), "1:1:a@0");
    EXPECT_EQ(Traces(), std::vector<std::string>{"f0"});
    QvxCharacter* first = level0->GetChildren().GetAtDepth(1);

    Step();
    EXPECT_EQ(level0->GetCurrentFrame(), 1u);
    EXPECT_EQ(Dump(level0), "1:1:a@0 2:2:b@0");
    EXPECT_EQ(Traces(), std::vector<std::string>{"f1"});
    Step();
    EXPECT_EQ(Traces(), std::vector<std::string>{"f2"});
    EXPECT_FALSE(level0->HasLooped());

    Step();
    EXPECT_EQ(level0->GetCurrentFrame(), 0u);
    EXPECT_TRUE(level0->HasLooped());
    EXPECT_EQ(Dump(level0), "1:1:a@0");
    // Frame 0 placed the same character again: it stays, it is not made anew.
    EXPECT_EQ(level0->GetChildren().GetAtDepth(1), first);
    EXPECT_EQ(Traces(), std::vector<std::string>{"f0"});
    EXPECT_TRUE(level0->IsPlaying());
}

// A one-frame movie stops after its first advance and does not run its actions again;
// a one-frame child clip does the same.
TEST_F(SpriteTest, OneFrameTimelineStopsAfterFirstAdvance)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    tags.Add(26, Place2(1, 1, "c"));
    tags.Add(12, TraceActions({"once"}));
    tags.ShowFrame();
    Start(tags, 1);
    EXPECT_EQ(Traces(), std::vector<std::string>{"once"});
    QvxSprite* child = Child(level0, 1);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(level0->IsPlaying());
    EXPECT_TRUE(child->IsPlaying());

    Step();
    EXPECT_FALSE(level0->IsPlaying());
    EXPECT_FALSE(child->IsPlaying());
    EXPECT_EQ(level0->GetCurrentFrame(), 0u);
    // Stopped clips without enterFrame handlers leave the play list.
    EXPECT_EQ(level0->GetScriptFlags() & kQvxScriptInPlayList, 0u);
    EXPECT_EQ(child->GetScriptFlags() & kQvxScriptInPlayList, 0u);
    Step();
    EXPECT_TRUE(Traces().empty());
    EXPECT_EQ(Dump(level0), "1:1:c@0");
}

// A two-frame clip inside a two-frame clip: both timelines play, each child runs its own
// frame actions in its own context.
TEST_F(SpriteTest, NestedSpritesPlayTheirOwnTimelines)
{
    SwfTags inner;
    inner.Add(12, TraceActions({"inner0"}));
    inner.ShowFrame();
    inner.Add(12, TraceActions({"inner1"}));
    inner.ShowFrame();
    SwfTags outer;
    outer.Add(26, Place2(1, 1, "in"));
    outer.ShowFrame();
    outer.Add(26, Place2(2, 1, "in2"));
    outer.ShowFrame();
    SwfTags tags;
    tags.AddSprite(1, 2, inner);
    tags.AddSprite(2, 2, outer);
    tags.Add(26, Place2(1, 2, "out"));
    tags.ShowFrame();
    Start(tags, 1);
    EXPECT_EQ(Dump(level0), "1:2:out@0[1:1:in@0]");
    EXPECT_EQ(Traces(), std::vector<std::string>{"inner0"});

    Step();
    EXPECT_EQ(Dump(level0), "1:2:out@1[1:1:in@1 2:1:in2@0]");
    auto traces = Traces();
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(traces, (std::vector<std::string>{"inner0", "inner1"}));

    Step();
    EXPECT_EQ(Dump(level0), "1:2:out@0[1:1:in@0]");
}

// Init actions are queued at level 2, frame actions at 4: a frame's init actions run
// before its frame actions, and before frame actions a child queued earlier in the same
// frame.
TEST_F(SpriteTest, InitActionsRunBeforeFrameActions)
{
    SwfTags child;
    child.ShowFrame();
    child.Add(12, TraceActions({"child1"}));
    child.ShowFrame();
    SwfTags tags;
    tags.AddSprite(1, 2, child);
    tags.Add(26, Place2(1, 1, "c"));
    tags.Add(12, TraceActions({"frame0"}));
    tags.Add(59, InitActions(1, {"init0"}));
    tags.ShowFrame();
    tags.Add(12, TraceActions({"frame1"}));
    tags.Add(59, InitActions(1, {"init1"}));
    tags.ShowFrame();
    Start(tags, 2);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"init0", "frame0"}));
    // The child advances first (it is the newer character) and queues its frame action
    // before its parent shows frame 1.
    Step();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"init1", "child1", "frame1"}));
    // Frame 0 again: its frame actions run, its init actions not.
    Step();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"frame0"}));
}

// gotoAndStop to the frame shown keeps the display list and stops the clip; a backward
// goto re-creates only what frame 0 places and keeps script children.
TEST_F(SpriteTest, GotosKeepScriptChildrenAndSameFrameOnlyStops)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    EmptySprite(tags, 2);
    tags.Add(26, Place2(1, 1, "a"));
    tags.ShowFrame();
    tags.Add(26, Place2(2, 2, "b"));
    tags.ShowFrame();
    tags.ShowFrame();
    Start(tags, 3);
    Step();
    ASSERT_EQ(Dump(level0), "1:1:a@0 2:2:b@0");

    // A clip made by a script (depth 16384 and up).
    QvxPlaceParams placement;
    placement.characterId = 1;
    placement.depth = 0x4000 + 3;
    QvxCharacter* scripted =
        level0->AddDisplayObject(placement, VASAtom(root->GetAtomTable()->InternCStr("s")), nullptr, nullptr, -1, 0,
                                 nullptr, nullptr);
    ASSERT_NE(scripted, nullptr);
    Drain();
    const std::string before = Dump(level0);
    EXPECT_EQ(before, "1:1:a@0 2:2:b@0 16387:1:s@0");
    QvxCharacter* b = level0->GetChildren().GetAtDepth(2);

    level0->GotoFrame(1);
    Drain();
    EXPECT_EQ(Dump(level0), before);
    EXPECT_EQ(level0->GetChildren().GetAtDepth(2), b);
    EXPECT_FALSE(level0->IsPlaying());

    level0->GotoFrame(2);
    level0->GotoFrame(0);
    Drain();
    EXPECT_EQ(Dump(level0), "1:1:a@0 16387:1:s@0");
    EXPECT_EQ(level0->GetCurrentFrame(), 0u);

    // Targets past the end clamp to the last frame; 0 less one reaches frame 0.
    level0->GotoFrame(99);
    EXPECT_EQ(level0->GetCurrentFrame(), 2u);
    level0->GotoFrame(uint32_t(-1));
    EXPECT_EQ(level0->GetCurrentFrame(), 0u);
}

// A clip placed with initialize, construct and load handlers runs them in that order:
// levels 1, 3 and 4.
TEST_F(SpriteTest, InitializeRunsBeforeConstructBeforeLoad)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    tags.Add(26, Place2(1, 1, "c", 0,
                        {{VASEventId::kLoad, "load"},
                         {VASEventId::kConstruct, "construct"},
                         {VASEventId::kInitialize, "initialize"}}));
    tags.Add(12, TraceActions({"frame"}));
    tags.ShowFrame();
    Start(tags, 1, 7);
    // The load event was queued when the clip joined the list, before the frame's actions.
    EXPECT_EQ(Traces(), (std::vector<std::string>{"initialize", "construct", "load", "frame"}));
}

// call() runs the called frame's actions at once, before the rest of the caller, and
// leaves everything else queued as it was.
TEST_F(SpriteTest, CallFrameRunsOnlyThatFramesActionsImmediately)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    ActionAssembler first;
    first.Push({ActionAssembler::Item::String("a")});
    first.Trace();
    first.Push({ActionAssembler::Item::String("2")});
    first.Action(0x9E);
    first.Push({ActionAssembler::Item::String("b")});
    first.Trace();
    first.End();
    tags.Add(12, first.Bytes());
    tags.ShowFrame();
    // Frame 1 also places a clip, which call() does not.
    tags.Add(26, Place2(1, 1, "x"));
    tags.Add(12, TraceActions({"called"}));
    tags.ShowFrame();
    Start(tags, 2);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"a", "called", "b"}));
    EXPECT_EQ(Dump(level0), "");
    EXPECT_EQ(level0->GetCurrentFrame(), 0u);
    EXPECT_EQ(root->GetLastCalledFrame(), 1);

    level0->CallFrame(7);
    EXPECT_TRUE(log->Has(kQvxLogScriptError, "CallFrame('7') - unknown frame"));
}

// Restart puts the clip back into the state of its first frame.
TEST_F(SpriteTest, RestartEqualsFirstFrame)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    tags.Add(26, Place2(1, 1, "a"));
    tags.Add(12, TraceActions({"f0"}));
    tags.ShowFrame();
    tags.Add(26, Place2(2, 1, "b"));
    tags.Add(26, Place2(1, 0, "", 200, {}, true));
    tags.ShowFrame();
    tags.ShowFrame();
    Start(tags, 3);
    const std::string first = Dump(level0);
    Traces();
    Step();
    Step();
    ASSERT_NE(Dump(level0), first);
    level0->GotoFrame(2);
    EXPECT_FALSE(level0->IsPlaying());

    level0->Restart();
    Drain();
    EXPECT_EQ(Dump(level0), first);
    EXPECT_EQ(level0->GetCurrentFrame(), 0u);
    EXPECT_TRUE(level0->IsPlaying());
    EXPECT_FALSE(level0->HasLooped());
    EXPECT_EQ(Traces(), std::vector<std::string>{"f0"});
}

TEST_F(SpriteTest, UnknownLabelLogsAndKeepsFrame)
{
    SwfTags tags;
    tags.ShowFrame();
    tags.Add(43, Label("here"));
    tags.ShowFrame();
    tags.ShowFrame();
    Start(tags, 3);
    EXPECT_TRUE(level0->GotoLabeledFrame("here", 1));
    EXPECT_EQ(level0->GetCurrentFrame(), 2u);
    EXPECT_FALSE(level0->GotoLabeledFrame("nowhere", 0));
    EXPECT_EQ(level0->GetCurrentFrame(), 2u);
    EXPECT_TRUE(log->Has(kQvxLogScriptWarning, "GotoLabeledFrame('nowhere') unknown label"));
}

// A timeline placement at an occupied depth: the same character placed by the same
// frame with the same name only moves; another name or another creation frame replaces
// it; another character goes beside it.
TEST_F(SpriteTest, TimelinePlacementMovesReplacesOrAddsBeside)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    EmptySprite(tags, 2);
    tags.Add(26, Place2(1, 1, "a"));
    tags.ShowFrame();
    Start(tags, 1);
    QvxCharacter* original = level0->GetChildren().GetAtDepth(1);
    ASSERT_NE(original, nullptr);

    struct Row
    {
        const char* what;
        uint32_t id;
        const char* name;
        int32_t frame;
        bool sameCharacter;
        uint32_t entriesAtDepth;
    };
    const Row rows[] = {
        {"same id, name and frame: move", 1, "a", 0, true, 1},
        {"other name: replace", 1, "z", 0, false, 1},
        {"other creation frame: replace", 1, "a", 5, false, 1},
        {"other id: beside", 2, "a", 0, true, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        level0->Restart();
        Drain();
        original = level0->GetChildren().GetAtDepth(1);
        ASSERT_NE(original, nullptr);
        ASSERT_EQ(level0->GetChildren().Size(), 1u);
        QvxPlaceParams placement;
        placement.characterId = row.id;
        placement.depth = 1;
        placement.matrix.tx = 400.0f;
        placement.flags = kQvxPlaceCharacter | kQvxPlaceMatrix;
        level0->AddDisplayObject(placement, VASAtom(root->GetAtomTable()->InternCStr(row.name)), nullptr, nullptr,
                                 row.frame, QvxSprite::kPlaceTimeline, nullptr, nullptr);
        Drain();
        uint32_t atDepth = 0;
        bool originalThere = false;
        for (uint32_t i = 0; i < level0->GetChildren().Size(); ++i)
            if (level0->GetChildren().At(i)->GetDepth() == 1)
            {
                ++atDepth;
                originalThere |= level0->GetChildren().At(i) == original;
            }
        EXPECT_EQ(atDepth, row.entriesAtDepth);
        EXPECT_EQ(originalThere, row.sameCharacter);
        if (row.entriesAtDepth == 1 && row.sameCharacter)
            EXPECT_EQ(original->GetMatrix().tx, 400.0f);
        // Clear the depth for the next row.
        level0->ClearDisplayList();
    }
}

// A clip with an unload handler that its timeline removes waits at depth -(d + 1)
// until its handler ran and the unload queue finished it.
TEST_F(SpriteTest, UnloadHandlerKeepsChildAtNegativeDepthUntilUnloadQueueRuns)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    tags.Add(26, Place2(5, 1, "u", 0, {{VASEventId::kUnload, "unload"}}));
    tags.ShowFrame();
    tags.Add(28, Remove2(5));
    tags.ShowFrame();
    tags.ShowFrame();
    Start(tags, 3);
    QvxCharacter* child = level0->GetChildren().GetAtDepth(5);
    ASSERT_NE(child, nullptr);
    child->AddRef();
    Traces();

    // The frame alone, before the queue runs.
    level0->Advance(true, 0.0f);
    EXPECT_EQ(level0->GetChildren().GetAtDepth(5), nullptr);
    EXPECT_EQ(level0->GetChildren().GetAtDepth(-6), child);
    EXPECT_EQ(level0->GetChildren().FindIndexByDepth(5), -1);
    EXPECT_NE(child->GetFlags() & kQvxCharacterUnloading, 0u);

    root->DoActions();
    EXPECT_EQ(Traces(), std::vector<std::string>{"unload"});
    EXPECT_EQ(root->GetUnloadListSize(), 1u);
    EXPECT_EQ(level0->GetChildren().GetAtDepth(-6), child);
    root->ProcessUnloadQueue();
    EXPECT_EQ(level0->GetChildren().Size(), 0u);
    EXPECT_EQ(root->GetUnloadListSize(), 0u);
    EXPECT_EQ(child->GetRefCount(), 1);
    child->Release();
}

TEST_F(SpriteTest, UnknownCharacterIdLogsAndPlacesNothing)
{
    SwfTags tags;
    tags.Add(26, Place2(1, 77, "ghost"));
    tags.ShowFrame();
    Start(tags, 1);
    EXPECT_EQ(level0->GetChildren().Size(), 0u);
    EXPECT_TRUE(log->Has(kQvxLogError, "QvxSprite::AddDisplayObject(): unknown cid = 77"));
}
}

namespace
{
// Mouse events travel down the display list: each shown clip passes them to its children
// (topmost first) before it takes them itself; hidden clips and their children see none.
TEST_F(SpriteTest, PropagatedEventReachesChildrenTopmostFirstAndSkipsHidden)
{
    SwfTags inner;
    inner.ShowFrame();
    SwfTags holder;
    holder.Add(26, Place2(1, 1, "in", 0, {{VASEventId::kMouseDown, "in"}}));
    holder.ShowFrame();
    SwfTags tags;
    tags.AddSprite(1, 1, inner);
    tags.AddSprite(2, 1, holder);
    tags.Add(26, Place2(1, 1, "a", 0, {{VASEventId::kMouseDown, "a"}}));
    tags.Add(26, Place2(2, 2, "b", 0, {{VASEventId::kMouseDown, "b"}}));
    tags.Add(26, Place2(3, 2, "h", 0, {{VASEventId::kMouseDown, "h"}}));
    tags.ShowFrame();
    Start(tags, 1);
    Traces();
    QvxSprite* hidden = Child(level0, 3);
    ASSERT_NE(hidden, nullptr);
    hidden->SetVisible(false);

    VASEventId down(VASEventId::kMouseDown);
    level0->PropagateEvent(down);
    Drain();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"in", "b", "a"}));
}

// Keys go to the shown children from the first to the last.
class KeyProbe : public QvxScriptCharacter
{
public:
    KeyProbe(std::vector<std::string>* journal, const char* name)
        : QvxScriptCharacter(nullptr, nullptr, 9), m_journal(journal), m_name(name)
    {
    }
    void PropagateKey(const VASEventId& key, uint32_t controller, uint32_t* handled) override
    {
        (void)handled;
        m_journal->push_back(m_name + ":" + std::to_string(key.keyCode) + "/" + std::to_string(controller));
    }

protected:
    ~KeyProbe() override = default;

private:
    std::vector<std::string>* m_journal;
    std::string m_name;
};

TEST_F(SpriteTest, PropagatedKeyReachesShownChildrenInDepthOrder)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags, 1);
    std::vector<std::string> journal;
    const char* names[] = {"low", "hidden", "high"};
    for (int i = 0; i < 3; ++i)
    {
        KeyProbe* probe = new KeyProbe(&journal, names[i]);
        probe->SetParent(level0);
        probe->SetDepth(i + 1);
        if (i == 1)
            probe->SetVisible(false);
        ASSERT_TRUE(level0->GetChildren().InsertAt(uint32_t(i), probe));
        probe->QvxCharacter::Release();
    }
    VASEventId key(VASEventId::kKeyDown);
    key.keyCode = 65;
    uint32_t handled = 0;
    level0->PropagateKey(key, 2, &handled);
    EXPECT_EQ(journal, (std::vector<std::string>{"low:65/2", "high:65/2"}));
    level0->SetVisible(false);
    level0->PropagateKey(key, 2, &handled);
    EXPECT_EQ(journal.size(), 2u);
}

// Names a clip resolves relative to itself.
TEST_F(SpriteTest, RelativeNamesResolveToSelfParentRootAndChildren)
{
    SwfTags inner;
    inner.ShowFrame();
    SwfTags outer;
    outer.Add(26, Place2(1, 1, "Ball"));
    outer.ShowFrame();
    SwfTags tags;
    tags.AddSprite(1, 1, inner);
    tags.AddSprite(2, 1, outer);
    tags.Add(26, Place2(1, 2, "box"));
    tags.ShowFrame();
    Start(tags, 1, 6);
    QvxSprite* box = Child(level0, 1);
    ASSERT_NE(box, nullptr);
    QvxSprite* ball = Child(box, 1);
    ASSERT_NE(ball, nullptr);
    auto atom = [&](const char* text) { return VASAtom(root->GetAtomTable()->InternCStr(text)); };
    struct Row
    {
        const char* name;
        VASScriptTarget* expected;
    };
    const Row rows[] = {
        {".", box},         {"this", box},   {"..", level0},     {"_parent", level0}, {"_root", level0},
        {"Ball", ball},     {"ball", ball},  {"nothing", nullptr}, {"_level7", nullptr},
    };
    for (const Row& row : rows)
        EXPECT_EQ(box->ResolveRelativeName(atom(row.name), true), row.expected) << row.name;
    EXPECT_EQ(ball->GetRootMovie(false), level0);
}

// noAdvance set on a clip reaches every script descendant and takes them off the play
// list; cleared, they come back.
TEST_F(SpriteTest, NoAdvancePropagatesToDescendantsAndPlayList)
{
    SwfTags inner;
    inner.ShowFrame();
    inner.ShowFrame();
    SwfTags outer;
    outer.Add(26, Place2(1, 1, "in"));
    outer.ShowFrame();
    outer.ShowFrame();
    SwfTags tags;
    tags.AddSprite(1, 2, inner);
    tags.AddSprite(2, 2, outer);
    tags.Add(26, Place2(1, 2, "out"));
    tags.ShowFrame();
    Start(tags, 1);
    QvxSprite* out = Child(level0, 1);
    ASSERT_NE(out, nullptr);
    QvxSprite* in = Child(out, 1);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(in->GetScriptFlags() & kQvxScriptInPlayList, 0u);

    out->SetScriptFlags(out->GetScriptFlags() | kQvxScriptNoAdvance);
    out->UpdatePlayListMembership();
    out->PropagateNoAdvance4();
    EXPECT_NE(in->GetScriptFlags() & kQvxScriptNoAdvance, 0u);
    EXPECT_EQ(in->GetScriptFlags() & kQvxScriptInPlayList, 0u);
    EXPECT_EQ(out->GetScriptFlags() & kQvxScriptInPlayList, 0u);
    Step();
    EXPECT_EQ(in->GetCurrentFrame(), 0u);
    EXPECT_EQ(out->GetCurrentFrame(), 0u);

    out->SetScriptFlags(out->GetScriptFlags() & ~kQvxScriptNoAdvance);
    out->UpdatePlayListMembership();
    out->PropagateNoAdvance4();
    EXPECT_EQ(in->GetScriptFlags() & kQvxScriptNoAdvance, 0u);
    Step();
    EXPECT_EQ(in->GetCurrentFrame(), 1u);
    EXPECT_EQ(out->GetCurrentFrame(), 1u);
}

// A loaded movie put in place of a clip takes its depth, placement and name; the old
// clip is flagged unloading and leaves the list.
TEST_F(SpriteTest, ReplaceChildPutsNewClipInPlaceOfOld)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    EmptySprite(tags, 2);
    tags.Add(26, Place2(4, 1, "target", 300));
    tags.ShowFrame();
    Start(tags, 1);
    QvxSprite* old = Child(level0, 4);
    ASSERT_NE(old, nullptr);
    old->QvxCharacter::AddRef();

    QvxPlaceParams placement;
    placement.characterId = 2;
    placement.depth = 0x4000 + 50;
    QvxCharacter* made = level0->AddDisplayObject(placement, VASAtom(), nullptr, nullptr, -1, 0, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    QvxSprite* replacement = static_cast<QvxSprite*>(made->AsScriptCharacter());
    replacement->QvxCharacter::AddRef();
    level0->RemoveChildCharacter(replacement);
    replacement->SetDepth(kQvxNoDepth);

    EXPECT_FALSE(level0->ReplaceChild(replacement, old));
    ASSERT_TRUE(level0->ReplaceChild(old, replacement));
    Drain();
    EXPECT_EQ(Child(level0, 4), replacement);
    EXPECT_EQ(replacement->GetMatrix().tx, 300.0f);
    EXPECT_STREQ(replacement->GetInstanceName(), "target");
    EXPECT_NE(old->GetFlags() & kQvxCharacterUnloading, 0u);
    EXPECT_EQ(level0->GetChildren().Size(), 1u);
    replacement->QvxCharacter::Release();
    old->QvxCharacter::Release();
}
}

namespace
{
// Gotos fold the skipped frames: going forward a clip placed and removed within them is
// never made, one with an unload handler is made and removed so its handler runs, and a
// depth moved several times keeps the last matrix; going back replays from frame 0.
TEST_F(SpriteTest, GotosReplaySkippedFramesAsOneNetChange)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    EmptySprite(tags, 2);
    EmptySprite(tags, 3);
    tags.Add(26, Place2(1, 1, "a"));
    tags.ShowFrame();
    tags.Add(26, Place2(2, 2, "b"));
    tags.Add(26, Place2(1, 0, "", 100, {}, true));
    tags.ShowFrame();
    tags.Add(28, Remove2(2));
    tags.Add(26, Place2(3, 3, "c", 0, {{VASEventId::kUnload, "unloadC"}}));
    tags.Add(26, Place2(1, 0, "", 200, {}, true));
    tags.ShowFrame();
    tags.Add(28, Remove2(3));
    tags.ShowFrame();
    tags.Add(12, TraceActions({"f4"}));
    tags.ShowFrame();
    Start(tags, 5);
    QvxCharacter* a = level0->GetChildren().GetAtDepth(1);
    Traces();

    level0->GotoFrame(4);
    EXPECT_EQ(level0->GetCurrentFrame(), 4u);
    root->DoActions();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"unloadC", "f4"}));
    root->ProcessUnloadQueue();
    EXPECT_EQ(Dump(level0), "1:1:a/x200@0");
    EXPECT_EQ(level0->GetChildren().GetAtDepth(1), a);

    level0->GotoFrame(1);
    Drain();
    EXPECT_EQ(level0->GetCurrentFrame(), 1u);
    EXPECT_EQ(Dump(level0), "1:1:a/x100@0 2:2:b@0");
    EXPECT_EQ(level0->GetChildren().GetAtDepth(1), a);

    // Frame 2, skipped, places c; frame 3, the target, removes it: its handler runs.
    level0->GotoFrame(3);
    Drain();
    EXPECT_EQ(Dump(level0), "1:1:a/x200@0");
    EXPECT_EQ(Traces(), std::vector<std::string>{"unloadC"});
}
}

namespace
{
// While its movie still loads, a level's timeline plays and jumps only as far as the
// frames that are there, and waits at the last one.
TEST_F(SpriteTest, FramesBeyondThoseLoadedAreClampedToTheLastLoaded)
{
    SwfTags tags;
    for (int i = 0; i < 5; ++i)
        tags.ShowFrame();
    Start(tags, 5);
    ASSERT_NE(level0->GetMovieDefEntry(), nullptr);
    level0->SetLoadProgress(100, 2);
    EXPECT_EQ(level0->LoadedFrameCount(), 2u);
    EXPECT_EQ(level0->GetFrameCount(), 5u);

    Step();
    EXPECT_EQ(level0->GetCurrentFrame(), 1u);
    Step();
    EXPECT_EQ(level0->GetCurrentFrame(), 1u);
    EXPECT_FALSE(level0->HasLooped());
    level0->GotoFrame(4);
    EXPECT_EQ(level0->GetCurrentFrame(), 1u);

    level0->SetLoadProgress(200, 5);
    level0->GotoFrame(4);
    EXPECT_EQ(level0->GetCurrentFrame(), 4u);
    EXPECT_EQ(level0->GetMovieDefEntry()->GetBytesLoaded(), 200u);
}

// A clip placed with a button event handler (on(press)) acts as a button: its script
// object says so.
TEST_F(SpriteTest, ButtonEventClipHandlerMarksScriptObjectAsButton)
{
    SwfTags tags;
    EmptySprite(tags, 1);
    tags.Add(26, Place2(1, 1, "btn", 0, {{VASEventId::kPress, "press"}}));
    tags.Add(26, Place2(2, 1, "plain", 0, {{VASEventId::kEnterFrame, "ef"}}));
    tags.ShowFrame();
    Start(tags, 1);
    QvxSprite* button = Child(level0, 1);
    QvxSprite* plain = Child(level0, 2);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(button->GetSpriteScriptObject(), nullptr);
    EXPECT_TRUE(button->GetSpriteScriptObject()->HasButtonHandlers());
    EXPECT_TRUE(plain->GetSpriteScriptObject() == nullptr || !plain->GetSpriteScriptObject()->HasButtonHandlers());
    // The enterFrame handler keeps the stopped one-frame clip on the play list.
    Step();
    EXPECT_FALSE(plain->IsPlaying());
    EXPECT_NE(plain->GetScriptFlags() & kQvxScriptInPlayList, 0u);
    EXPECT_EQ(Traces(), std::vector<std::string>{"ef"});
}
}

namespace
{
// An onEnterFrame member set by a frame script is raised every frame, and keeps a
// stopped clip on the play list.
TEST_F(SpriteTest, OnEnterFrameMemberRunsEveryFrameOfStoppedClip)
{
    ActionAssembler body;
    body.Push({ActionAssembler::Item::String("ef")});
    body.Trace();
    ActionAssembler script;
    script.Push({ActionAssembler::Item::String("this")});
    script.GetVariable();
    script.Push({ActionAssembler::Item::String("onEnterFrame")});
    script.DefineFunction("", {}, body);
    script.SetMember();
    script.End();
    SwfTags tags;
    tags.Add(12, script.Bytes());
    tags.ShowFrame();
    Start(tags, 1);
    EXPECT_TRUE(level0->HasEventHandler(VASEventId(VASEventId::kEnterFrame)));
    Step();
    EXPECT_FALSE(level0->IsPlaying());
    EXPECT_NE(level0->GetScriptFlags() & kQvxScriptInPlayList, 0u);
    Step();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"ef", "ef"}));
}
}

namespace
{
// A clip whose timeline places itself (or a clip that places it back) is refused at the
// second level instead of nesting without end.
TEST_F(SpriteTest, ClipThatContainsItselfIsRefusedInsteadOfNestingForEver)
{
    SwfTags self;
    self.Add(26, Place2(1, 1, "me"));
    self.ShowFrame();
    SwfTags second;
    second.Add(26, Place2(1, 2, "back"));
    second.ShowFrame();
    SwfTags first;
    first.Add(26, Place2(1, 3, "there"));
    first.ShowFrame();
    SwfTags tags;
    tags.AddSprite(1, 1, self);
    tags.AddSprite(2, 1, first);
    tags.AddSprite(3, 1, second);
    tags.Add(26, Place2(1, 1, "a"));
    tags.Add(26, Place2(2, 2, "b"));
    tags.ShowFrame();
    Start(tags, 1);
    EXPECT_EQ(Dump(level0), "1:1:a@0 2:2:b@0[1:3:there@0]");
    EXPECT_TRUE(log->Has(kQvxLogError, "cid = 1 contains itself"));
    EXPECT_TRUE(log->Has(kQvxLogError, "cid = 2 contains itself"));
}
}

namespace
{
// A clip exported as "Sym" whose class the init actions register: the class binding
// queued at placement finds the class when it runs (level 3, after the init actions) and
// gives the clip its construct event and then the class constructor, before the frame's
// actions.
TEST_F(SpriteTest, ClassRegisteredByInitActionsBindsTimelineClipBeforeFrameActions)
{
    ActionAssembler ctor;
    ctor.Push({ActionAssembler::Item::String("ctor")});
    ctor.Trace();
    ActionAssembler registration;
    registration.DefineFunction("", {}, ctor);
    registration.Push({ActionAssembler::Item::String("Sym"), ActionAssembler::Item::Int(2),
                       ActionAssembler::Item::String("Object")});
    registration.GetVariable();
    registration.Push({ActionAssembler::Item::String("registerClass")});
    registration.CallMethod();
    registration.Pop();
    registration.End();
    SwfWriter init;
    init.U16(1);
    init.Bytes(registration.Bytes());
    SwfWriter exports;
    exports.U16(1);
    exports.U16(1);
    exports.String("Sym");

    SwfTags tags;
    EmptySprite(tags, 1);
    tags.Add(56, exports.Take());
    tags.Add(59, init.Take());
    tags.Add(26, Place2(1, 1, "c", 0, {{VASEventId::kConstruct, "construct"}}));
    tags.Add(12, TraceActions({"frame"}));
    tags.ShowFrame();
    Start(tags, 1, 7);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"construct", "ctor", "frame"}));
}
}

namespace
{
// A clip's onKeyDown and onKeyUp members hear the keys of the keyboard whose focus the
// clip holds (from SWF 6 on); a clip without the focus, or in an older movie, hears none.
struct SpriteKeyCase
{
    uint8_t version;
    bool focused;
    std::vector<std::string> traces;
};

class SpriteKeyTest : public SpriteTest, public ::testing::WithParamInterface<SpriteKeyCase>
{
};

TEST_P(SpriteKeyTest, KeyMembersRunOnlyForTheFocusedClipFromSwfSix)
{
    const SpriteKeyCase& c = GetParam();
    ActionAssembler script;
    for (const char* name : {"onKeyDown", "onKeyUp"})
    {
        ActionAssembler body;
        body.Push({ActionAssembler::Item::String(name)});
        body.Trace();
        script.Push({ActionAssembler::Item::String("this")});
        script.GetVariable();
        script.Push({ActionAssembler::Item::String(name)});
        script.DefineFunction("", {}, body);
        script.SetMember();
    }
    script.End();
    SwfTags tags;
    tags.Add(12, script.Bytes());
    tags.ShowFrame();
    Start(tags, 1, c.version);
    Traces();
    if (c.focused)
        root->SetFocusedCharacter(0, level0);
    for (uint32_t code : {VASEventId::kKeyDown, VASEventId::kKeyUp})
    {
        VASEventId key(code);
        key.keyCode = 65;
        key.asciiCode = 'a';
        key.controllerIndex = 0;
        uint32_t handled = 0;
        level0->OnKeyEvent(key, &handled);
    }
    Drain();
    EXPECT_EQ(Traces(), c.traces);
    root->SetFocusedCharacter(0, nullptr);
}

INSTANTIATE_TEST_SUITE_P(FocusAndVersion, SpriteKeyTest,
                         ::testing::Values(SpriteKeyCase{6, true, {"onKeyDown", "onKeyUp"}},
                                           SpriteKeyCase{6, false, {}}, SpriteKeyCase{5, true, {}}));
}  // namespace
