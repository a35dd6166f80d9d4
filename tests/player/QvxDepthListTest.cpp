/*
 * Checks the list that keeps a clip's children sorted by depth: adding, replacing, moving,
 * swapping and removing them, finding them by depth or name, and drawing them with masks. Fake
 * children write the list's callbacks into a shared log, so tests can compare the order of calls
 * as well as the resulting depths and names. The depth and name searches remember state between
 * calls, so two tests repeat every lookup after each change against a plain walk. Children are
 * reference-counted; the fixture keeps one reference to each and gives it up only after the list
 * is deleted.
 */
#include "player/QvxDepthList.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "loader/states/QvxStateSet.h"
#include "player/QvxCharacter.h"
#include "player/QvxFrameCommands.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRendererState.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
// A small character that records what the list asks of it.
class Fake : public QvxCharacter
{
public:
    Fake(std::vector<std::string>* log, const char* name, bool unloadHandler = false)
        : m_log(log), m_name(name), m_unloadHandler(unloadHandler)
    {
    }
    const char* GetInstanceName() const override { return m_name.c_str(); }
    // A rename; the owner of the list tells the list (ForgetNames), as clips do.
    void SetName(const char* name) { m_name = name; }
    void OnAdded() override { m_log->push_back("added " + m_name); }
    void OnRemoved() override { m_log->push_back("removed " + m_name); }
    // False tells the list that the child still has an unload handler to run, so removal moves it
    // to a negative depth instead of dropping it.
    bool PrepareUnload() override { return !m_unloadHandler; }
    void Restart() override { m_log->push_back("restart " + m_name); }
    bool FollowsTimeline() const override { return m_follows; }
    void SetFollowsTimeline(bool follows) override { m_follows = follows; }
    bool IsTimelineReclaimable() const override { return m_reclaimable; }
    void Display(QvxDisplayPass* pass) override
    {
        // The cast holds because the display test puts a RecordingRenderer into the pass; a pass
        // without a renderer draws nothing.
        if (RecordingRenderer* r = static_cast<RecordingRenderer*>(pass->GetRenderer()))
            r->Log("draw " + m_name);
    }

    // Public so that a test can put a child into the state a script leaves behind without running
    // one.
    bool m_follows = true;
    bool m_reclaimable = false;

private:
    ~Fake() override = default;
    std::vector<std::string>* m_log;
    std::string m_name;
    bool m_unloadHandler;
};

class DepthListTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // Created only after the base SetUp, because the list needs the kernel's heap.
        list = new QvxDepthList;
    }
    void TearDown() override
    {
        // The list's array lives in the kernel's heap: it goes before the kernel.
        delete list;
        // Gives back the reference from each child's creation. Children a test has already removed
        // from the list are still valid here, so tests may look at them after a removal.
        for (Fake* f : made)
            f->Release();
        KernelTest::TearDown();
    }
    // Adds with no list flags, so a child already at the depth is not replaced and two can share
    // it. A clip depth other than 0 makes the child a mask for the depths above its own up to that
    // value.
    Fake* Make(const char* name, int32_t depth, uint32_t id = 1, bool unloadHandler = false, uint16_t clip = 0)
    {
        Fake* f = new Fake(&log, name, unloadHandler);
        made.push_back(f);
        f->SetId(id);
        QvxPlaceParams p;
        p.depth = depth;
        p.clipDepth = clip;
        list->AddCharacter(p, f, 0);
        return f;
    }
    std::vector<int32_t> Depths() const
    {
        std::vector<int32_t> d;
        for (uint32_t i = 0; i < list->Size(); ++i)
            d.push_back(list->At(i)->GetDepth());
        return d;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> n;
        for (uint32_t i = 0; i < list->Size(); ++i)
            n.push_back(list->At(i)->GetInstanceName());
        return n;
    }

    std::vector<std::string> log;
    std::vector<Fake*> made;
    QvxDepthList* list = nullptr;
};

TEST_F(DepthListTest, EmptyListAnswersNothing)
{
    // Both the highest depth and the index use -1 for nothing; children waiting to unload can have
    // negative depths too.
    EXPECT_EQ(list->GetHighestDepth(), -1);
    EXPECT_EQ(list->FindIndexByDepth(1), -1);
    EXPECT_EQ(list->GetAtDepth(1), nullptr);
    EXPECT_EQ(list->FindByName("a", 8), nullptr);
}

TEST_F(DepthListTest, InsertKeepsDepthOrderAndAppliesThePlacement)
{
    Make("c", 30);
    Make("a", 10);
    Fake* b = new Fake(&log, "b");
    made.push_back(b);
    QvxPlaceParams p;
    p.depth = 20;
    p.matrix.tx = 99;
    p.ratio = 0.25f;
    p.blendMode = 3;
    p.flags = 0; // applied whatever the flags say
    ASSERT_TRUE(list->AddCharacter(p, b, 0));
    EXPECT_EQ(Depths(), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(b->GetMatrix().tx, 99);
    EXPECT_EQ(b->GetRatio(), 0.25f);
    EXPECT_EQ(b->GetBlendMode(), 3u);
    EXPECT_EQ(list->GetHighestDepth(), 30);
    // OnAdded is called as children arrive, so the log has the order of the calls, not that of the
    // depths.
    EXPECT_EQ(log, (std::vector<std::string>{"added c", "added a", "added b"}));

    // Adding with the replace flag removes the child at the depth first.
    Fake* d = new Fake(&log, "d");
    made.push_back(d);
    // The parameters still name depth 20, where b is. Its OnRemoved comes before the OnAdded of d,
    // and d takes over the place between a and c.
    list->AddCharacter(p, d, QvxDepthList::kReplace);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "d", "c"}));
    EXPECT_EQ(log.back(), "added d");
    EXPECT_EQ(log[log.size() - 2], "removed b");
}

TEST_F(DepthListTest, ReplaceKeepsWhatThePlacementDoesNotName)
{
    Fake* old = Make("old", 5);
    old->SetMatrix([] { VMatrix2D m; m.tx = 7; return m; }());
    old->SetBlendMode(4);
    Fake* repl = new Fake(&log, "new");
    made.push_back(repl);
    QvxPlaceParams p;
    p.depth = 5;
    p.blendMode = 9;
    p.ratio = 0.5f;
    // Only the blend mode is named, so the matrix with tx 7 carries over from the old child. The
    // ratio of 0.5 is taken from the placement even though the flags do not name it.
    p.flags = kQvxPlaceBlendMode; // matrix not named: the old one stays
    list->ReplacePlacement(p, repl);
    EXPECT_EQ(list->GetAtDepth(5), repl);
    EXPECT_EQ(repl->GetMatrix().tx, 7);
    EXPECT_EQ(repl->GetBlendMode(), 9u);
    EXPECT_EQ(repl->GetRatio(), 0.5f);
    // The new child is restarted before the old one is told of its removal, and it gets no
    // OnAdded.
    EXPECT_EQ(log, (std::vector<std::string>{"added old", "restart new", "removed old"}));
    // At a free depth it becomes an add.
    Fake* other = new Fake(&log, "other");
    made.push_back(other);
    p.depth = 6;
    list->ReplacePlacement(p, other);
    EXPECT_EQ(list->GetAtDepth(6), other);
}

// A move of a child a script took over changes nothing unless the timeline may reclaim it.
TEST_F(DepthListTest, UpdateMovesADetachedChildOnlyWhenReclaimable)
{
    struct Row
    {
        bool follows, reclaimable;
        float expectedTx;
        bool followsAfter;
    };
    // A child that follows the timeline moves to 50. One that a script took over stays at 0,
    // unless it is reclaimable; then it moves and follows the timeline again.
    const Row rows[] = {{true, false, 50, true}, {false, false, 0, false}, {false, true, 50, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.follows << row.reclaimable);
        // Empties depth 3 for the next row; the fixture's reference keeps the previous child alive
        // until teardown.
        list->Clear();
        Fake* f = Make("f", 3);
        f->m_follows = row.follows;
        f->m_reclaimable = row.reclaimable;
        f->SetFlags(f->GetFlags() | kQvxCharacterLaterTimeline);
        QvxPlaceParams p;
        p.depth = 3;
        p.matrix.tx = 50;
        p.flags = kQvxPlaceMatrix;
        list->UpdatePlacement(p);
        EXPECT_EQ(f->GetMatrix().tx, row.expectedTx);
        EXPECT_EQ(f->FollowsTimeline(), row.followsAfter);
        // The mark goes in every row, including the one where the child does not move: a placement
        // at its depth is enough to keep it from RemoveMarked.
        EXPECT_EQ(f->GetFlags() & kQvxCharacterLaterTimeline, 0u);
    }
}

TEST_F(DepthListTest, SwapToFreeAndOccupiedDepthsKeepsOrderAndRenewsCreateFrames)
{
    Fake* a = Make("a", 1);
    Fake* b = Make("b", 5);
    Fake* c = Make("c", 9);
    // Depth 7 is free, so a simply moves there and passes b in the list.
    ASSERT_TRUE(list->SwapDepths(1, 7, 3));
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(Depths(), (std::vector<int32_t>{5, 7, 9}));
    // A moved child gets the given frame plus one, here 3 + 1 = 4. The bystander b keeps the -1 it
    // was added with.
    EXPECT_EQ(a->GetCreateFrame(), 4);
    EXPECT_EQ(b->GetCreateFrame(), -1);
    // Both depths are occupied, so b and c trade places and both get 10 + 1 = 11.
    ASSERT_TRUE(list->SwapDepths(5, 9, 10));
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(Depths(), (std::vector<int32_t>{5, 7, 9}));
    EXPECT_EQ(b->GetCreateFrame(), 11);
    EXPECT_EQ(c->GetCreateFrame(), 11);
    // No child is at depth 2, so there is nothing to move. A swap of an occupied depth with
    // itself, on the next line, succeeds.
    EXPECT_FALSE(list->SwapDepths(2, 3, 0));
    EXPECT_TRUE(list->SwapDepths(7, 7, 0));
    // Moving down past others.
    ASSERT_TRUE(list->SwapDepths(9, 0, 0));
    // The child that moved is b, from 9 to 0, so it now stands first.
    EXPECT_EQ(Depths(), (std::vector<int32_t>{0, 5, 7}));
}

TEST_F(DepthListTest, DepthSearchesAfterEachChangeAgreeWithAScanOfTheDepths)
{
    // The search starts where the last one ended; a start left over from before a change
    // must not answer for the list after it.
    auto check = [&](const char* when) {
        const std::vector<int32_t> depths = Depths();
        // These cover depths below, between, on and above the children, so both ends of the search
        // are reached as well as its hits and gaps.
        const std::vector<int32_t> probes = {-16386, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 40, 41};
        // Upwards, downwards and in steps of one, as timelines and scripts ask.
        for (int pass = 0; pass < 3; ++pass)
            for (size_t k = 0; k < probes.size(); ++k)
            {
                // The third pass jumps through the 17 probes by seven, wrapping round: positions
                // 0, 7, 14, 4 and so on. As 7 and 17 share no factor, each probe is asked once.
                const int32_t depth = pass == 1 ? probes[probes.size() - 1 - k] : probes[pass == 2 ? (k * 7) % probes.size() : k];
                uint32_t bound = 0;
                while (bound < depths.size() && depths[bound] < depth)
                    ++bound;
                // The scan stops at the first depth that is not lower. With two children at one
                // depth the index must therefore be that of the first, and past the last child the
                // bound equals the size.
                const int32_t index = bound < depths.size() && depths[bound] == depth ? int32_t(bound) : -1;
                EXPECT_EQ(list->LowerBound(depth), bound) << when << ", depth " << depth;
                EXPECT_EQ(list->FindIndexByDepth(depth), index) << when << ", depth " << depth;
            }
    };
    check("empty");
    for (int32_t d : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
        Make("n", d);
    check("ten in order");
    list->RemoveAtDepth(5, QvxDepthList::kAnyCharacter);
    check("one removed from the middle");
    Make("low", 0);
    check("one put before all");
    Make("beside", 7, 2);
    check("a second child at an occupied depth");
    Make("leaving", 40, 1, true);
    list->RemoveAtDepth(40, QvxDepthList::kAnyCharacter);
    check("one waiting at its unload depth");
    ASSERT_TRUE(list->SwapDepths(10, 3, 0));
    check("two swapped");
    // Leaves the two children at 7, the one at 10 and the one waiting to unload, so a remembered
    // position from the longer list would now lie past the end.
    for (int32_t d : {0, 1, 2, 3, 4, 6, 8, 9})
        list->RemoveAtDepth(d, QvxDepthList::kAnyCharacter);
    check("most removed");
}

TEST_F(DepthListTest, ChildWithUnloadHandlerWaitsAtItsNegativeDepth)
{
    Make("live", 3);
    Fake* leaving = Make("leaving", 16385, 1, true);
    // The depth goes from 16385 to -1 - 16385 = -16386. The child stays in the list, now ahead of
    // the live ones, and its old depth is free for another.
    list->RemoveAtDepth(16385, QvxDepthList::kAnyCharacter);
    EXPECT_EQ(list->FindIndexByDepth(16385), -1);
    EXPECT_EQ(list->GetAtDepth(-16386), leaving);
    EXPECT_EQ(Depths(), (std::vector<int32_t>{-16386, 3}));
    EXPECT_NE(leaving->GetFlags() & kQvxCharacterUnloading, 0u);
    // Without a handler a child leaves at once.
    list->RemoveAtDepth(3, QvxDepthList::kAnyCharacter);
    EXPECT_EQ(Depths(), (std::vector<int32_t>{-16386}));
    EXPECT_EQ(log.back(), "removed live");
}

TEST_F(DepthListTest, RemoveAtDepthWithAnotherIdRemovesNothing)
{
    Make("x", 4, 12);
    // The child at depth 4 has id 12, so asking for 13 leaves it alone. kAnyCharacter, used below,
    // skips this comparison.
    list->RemoveAtDepth(4, 13);
    EXPECT_EQ(list->FindIndexByDepth(4), 0);
    list->RemoveAtDepth(5, QvxDepthList::kAnyCharacter);
    EXPECT_EQ(list->Size(), 1u);
    list->RemoveAtDepth(4, 12);
    EXPECT_EQ(list->Size(), 0u);
}

TEST_F(DepthListTest, MarkedLaterTimelineChildrenStayUntilRemoveMarked)
{
    Fake* early = Make("early", 1);
    Fake* late = Make("late", 2);
    Fake* script = Make("script", 0x4000);
    early->SetCreateFrame(0);
    late->SetCreateFrame(5);
    script->SetCreateFrame(9);
    // With frame 2 given, late from frame 5 is marked and early from frame 0 is not. The script
    // child is not marked either, although its frame is 9: its depth of 0x4000 keeps it out.
    list->MarkLaterTimelineObjects(2);
    bool marked = false;
    EXPECT_EQ(list->GetAtDepth(2, &marked), late);
    EXPECT_TRUE(marked);
    EXPECT_EQ(script->GetFlags() & kQvxCharacterLaterTimeline, 0u);
    // The argument is an index, not a depth: late is second in the list. False means the entry was
    // not removed, and only RemoveMarked takes it out.
    EXPECT_FALSE(list->RemoveEntry(1)); // a marked child is kept
    list->RemoveMarked();
    EXPECT_EQ(Names(), (std::vector<std::string>{"early", "script"}));
    EXPECT_TRUE(list->RemoveAll());
    EXPECT_EQ(list->Size(), 0u);
}

TEST_F(DepthListTest, BallIsFoundAsBallOnlyBelowSwf7)
{
    Make("other", 1);
    Make("Ball", 2);
    for (uint32_t version : {5u, 6u, 7u, 8u})
    {
        SCOPED_TRACE(version);
        // Version 7 is the first to compare names with their case, so 5 and 6 find "Ball" here and
        // 7 and 8 do not.
        QvxCharacter* found = list->FindByName("ball", version);
        if (version < 7)
        {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->GetInstanceName(), "Ball");
        }
        else
        {
            EXPECT_EQ(found, nullptr);
        }
        ASSERT_NE(list->FindByName("Ball", version), nullptr);
    }
    EXPECT_EQ(list->FindByName("", 5), nullptr);
}

TEST_F(DepthListTest, NameLookupsAfterEachChangeAgreeWithAWalkInDepthOrder)
{
    // Long lists answer from an index of names once a lookup missed; after every change
    // the answer must still be the first child in depth order with the name.
    auto walk = [&](const std::string& name, uint32_t version) -> QvxCharacter* {
        for (uint32_t i = 0; i < list->Size(); ++i)
        {
            std::string own = list->At(i)->GetInstanceName();
            std::string wanted = name;
            if (version < 7)
                for (std::string* t : {&own, &wanted})
                    for (char& c : *t)
                        c = char(std::tolower(static_cast<unsigned char>(c)));
            if (!own.empty() && own == wanted)
                return list->At(i);
        }
        return nullptr;
    };
    std::vector<std::string> probes = {"missing", "Ball", "ball", "BALL", "twin", "Twin", "renamed", "c3", "C3"};
    for (int i = 0; i < 24; ++i)
        probes.push_back("c" + std::to_string(i));
    auto check = [&](const char* when) {
        // Both versions are asked in turn because they need different matching over the same
        // names. The second pass repeats each lookup once the misses of the first have had the
        // chance to build the index.
        for (uint32_t version : {6u, 7u})
            for (int pass = 0; pass < 2; ++pass)
                for (const std::string& name : probes)
                    EXPECT_EQ(list->FindByName(name.c_str(), version), walk(name, version))
                        << when << ", \"" << name << "\", version " << version << ", pass " << pass;
    };
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i)
        names.push_back("c" + std::to_string(i));
    for (int i = 0; i < 24; ++i)
        Make(names[size_t(i)].c_str(), 10 + i);
    check("24 children");
    Make("Ball", 100);
    Make("ball", 101);
    // The first twin, at depth 5, hides the one at 200. Once it is removed below, lookups must
    // move on to the second and not report a miss.
    Make("twin", 5);
    Make("twin", 200);
    check("case variants and a repeated name added");
    list->RemoveAtDepth(5, QvxDepthList::kAnyCharacter);
    check("the first of the repeated names removed");
    // With "Ball" gone, version 6 must find "ball" at 101 for either spelling, while version 7
    // must find nothing for "Ball". Depth 13, removed next, held c3.
    list->RemoveAtDepth(100, QvxDepthList::kAnyCharacter);
    list->RemoveAtDepth(13, QvxDepthList::kAnyCharacter);
    check("more removed");
    // Depth 1 is free, so twin moves from the end of the list to its front. The next swap trades
    // ball at 101 with c2 at 12.
    ASSERT_TRUE(list->SwapDepths(200, 1, 0));
    ASSERT_TRUE(list->SwapDepths(101, 12, 0));
    check("depths swapped");
    Make("leaving", 300, 1, true);
    list->RemoveAtDepth(300, QvxDepthList::kAnyCharacter);
    // The lambda captures the probes by reference, so this name is asked from here on. The waiting
    // child can still be found by name.
    probes.push_back("leaving");
    check("one waiting at its unload depth");
    Fake* renamed = static_cast<Fake*>(list->GetAtDepth(20));
    ASSERT_NE(renamed, nullptr);
    renamed->SetName("renamed");
    // The list is not told of a rename by the child. Without this call an index built earlier
    // could still answer for c10, the old name of the child at depth 20.
    list->ForgetNames();
    check("one renamed");
    // The earlier c3 was removed, so the name is new to the list again. Below version 7 both
    // spellings must give this child at depth 2, not the "C3" at 1000.
    Make("c3", 2);
    Make("C3", 1000);
    check("names of live children added again");
    // Clears depths 0 to 39, many of them empty. Only c2 at 101, "C3" at 1000 and the waiting
    // child remain.
    for (int d = 0; d < 40; ++d)
        list->RemoveAtDepth(d, QvxDepthList::kAnyCharacter);
    check("most removed");
}

// Each mask brackets exactly the siblings up to its clip depth; masks nest.
TEST_F(DepthListTest, DisplayBracketsTheChildrenUnderEachClipDepth)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxRendererState* state = new QvxRendererState(0, 0, 0);
    state->SetRenderer(renderer);
    QvxStateStore* states = new QvxStateStore();
    // The pass gets its renderer from this store, so the state has to be in place before the pass
    // is made.
    states->PutState(kQvxStateRenderer, state);
    VMatrix2D stage;
    QvxDisplayPass* pass = new QvxDisplayPass(states, nullptr, nullptr, 1.0f, stage, nullptr, false);

    Make("under0", 1);
    Make("maskA", 2, 1, false, 6);
    Make("inA", 3);
    Make("maskB", 4, 1, false, 5);
    Make("inB", 5);
    Make("inAonly", 6);
    Make("after", 7);
    Fake* hidden = Make("hidden", 8);
    // Display must skip a hidden child, so its name must not appear in the expected calls.
    hidden->SetFlags(hidden->GetFlags() | kQvxCharacterHidden);
    list->Display(pass);

    std::vector<std::string> seen;
    // Keeps only draws and mask calls, so that other calls of the pass do not tie the test to
    // their order.
    for (const std::string& call : renderer->Calls())
        if (call.rfind("draw", 0) == 0 || call.find("Mask") != std::string::npos)
            seen.push_back(call);
    // Mask A at depth 2 covers up to 6 and mask B at depth 4 up to 5. At depth 6 B is over and A
    // still applies, hence EndNestedMask; at 7 A is over too, and DisableMask ends the outermost
    // mask before "after" is drawn.
    const std::vector<std::string> expected = {
        "draw under0",
        "BeginMask 0", "draw maskA", "EndMaskDefinition",
        "draw inA",
        "BeginMask 1", "draw maskB", "EndMaskDefinition",
        "draw inB",
        "EndNestedMask",
        "draw inAonly",
        "DisableMask",
        "draw after",
    };
    EXPECT_EQ(seen, expected);
    // Each blend mode pushed while drawing must be popped again, or it would carry over to
    // whatever is drawn next.
    EXPECT_EQ(renderer->CountCalls("PushBlendMode"), renderer->CountCalls("PopBlendMode"));

    // The pass goes before the store it was built on, and the test's own references to the state
    // and the renderer go last.
    delete pass;
    delete states;
    state->Release();
    renderer->Release();
}
} // namespace
