/*
 * Checks the queue of deferred script actions that a movie root runs by level and by batch, and
 * the pool that its entries return to. Tests queue events for probe characters, run them through
 * DoActions or DoActionsForBatch, and compare the shared journal with the expected order. Queued
 * entries hold references to their characters, so teardown empties the queue before it gives up
 * the probes. EndFrame closes a frame and decides how many pooled entries stay.
 */
#include "player/QvxDeferredActions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "tests/player/ScriptCharacterFixture.h"

namespace
{
// A character that records the events the queue delivers to it and may queue more work
// while one runs.
class QueueProbe : public QvxScriptCharacter
{
public:
    QueueProbe(QvxMovieRoot* root, std::vector<std::string>* journal, const char* name)
        : QvxScriptCharacter(nullptr, nullptr, 1), m_root(root), m_journal(journal), m_name(name)
    {
    }
    QvxMovieRoot* GetMovieRoot() override { return m_root; }
    bool ExecuteEvent(const VASEventId& event) override
    {
        // The entry is written before onRun is called, so the journal shows the order in which
        // events start, including those queued from inside a callback.
        m_journal->push_back(m_name + ":" + std::to_string(event.code));
        if (onRun)
            onRun(event);
        return true;
    }
    std::function<void(const VASEventId&)> onRun;

protected:
    ~QueueProbe() override = default;

private:
    QvxMovieRoot* m_root;
    std::vector<std::string>* m_journal;
    std::string m_name;
};

class DeferredActionsTest : public ScriptCharacterTest
{
protected:
    // The order matters: clearing the queue drops the references that leftover entries hold, then
    // each probe loses the test's own reference, and the base fixture goes last. Some tests end
    // with entries still queued and rely on this.
    void TearDown() override
    {
        root->ClearActionQueue();
        for (QueueProbe* probe : m_probes)
            probe->QvxCharacter::Release();
        m_probes.clear();
        ScriptCharacterTest::TearDown();
    }
    // The caller does not own the probe; the reference from its creation is given back in
    // TearDown.
    QueueProbe* Probe(const char* name)
    {
        QueueProbe* probe = new QueueProbe(root, &journal, name);
        m_probes.push_back(probe);
        return probe;
    }
    QvxDeferredActions& Queue() { return root->GetActionQueue(); }
    // InsertEntry returns an entry that is already in the queue, with its fields blank, so they
    // are filled in place here. SetCharacter takes a reference that lasts until the entry has run,
    // was skipped or is cleared. The function returns void because ASSERT_NE needs that.
    void QueueEvent(QueueProbe* probe, uint32_t level, uint32_t code)
    {
        QvxDeferredAction* entry = Queue().InsertEntry(level);
        ASSERT_NE(entry, nullptr);
        entry->kind = QvxDeferredAction::kEvent;
        entry->event = VASEventId(code);
        entry->SetCharacter(probe);
    }

    std::vector<std::string> journal;

private:
    std::vector<QueueProbe*> m_probes;
};

TEST_F(DeferredActionsTest, LowerLevelsRunFirstAndEachLevelInQueueOrder)
{
    QueueProbe* a = Probe("a");
    QueueEvent(a, 5, 1);
    QueueEvent(a, 4, 2);
    QueueEvent(a, 1, 3);
    QueueEvent(a, 4, 4);
    QueueEvent(a, 0, 5);
    root->DoActions();
    // Levels run as 0, 1, 4, 5. The two entries of level 4 keep their queue order, 2 before 4.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:5", "a:3", "a:2", "a:4", "a:1"}));
    for (uint32_t level = 0; level < QvxDeferredActions::kLevelCount; ++level)
        EXPECT_EQ(Queue().QueuedCount(level), 0u) << level;
}

TEST_F(DeferredActionsTest, EntryQueuedAtLowerLevelByRunningEntryRunsBeforeRestOfItsLevel)
{
    QueueProbe* a = Probe("a");
    QueueProbe* b = Probe("b");
    // Code 1 runs at level 4 and queues at level 1. The runner must look at the lowest level again
    // after each entry, or b:9 would come after a:2.
    a->onRun = [&](const VASEventId& event) {
        if (event.code == 1)
            QueueEvent(b, 1, 9);
    };
    QueueEvent(a, 4, 1);
    QueueEvent(a, 4, 2);
    QueueEvent(a, 5, 3);
    root->DoActions();
    EXPECT_EQ(journal, (std::vector<std::string>{"a:1", "b:9", "a:2", "a:3"}));
}

TEST_F(DeferredActionsTest, BatchRunsOnlyItsOwnEntriesAndUnknownBatchLeavesQueue)
{
    QueueProbe* a = Probe("a");
    QueueEvent(a, 4, 1);
    uint32_t batch = 0;
    // BeginBatch writes the new batch's tag through the pointer and returns the tag that was
    // current before. EndBatch needs that returned value to restore it, so entry 4 below is
    // outside the batch again.
    const uint32_t previous = Queue().BeginBatch(&batch);
    QueueEvent(a, 4, 2);
    QueueEvent(a, 3, 3);
    Queue().EndBatch(previous);
    QueueEvent(a, 4, 4);
    EXPECT_NE(batch, previous);

    root->DoActionsForBatch(batch + 100);
    EXPECT_TRUE(journal.empty());
    // The entries 1, 2 and 4 are all still waiting at level 4.
    EXPECT_EQ(Queue().QueuedCount(4), 3u);

    root->DoActionsForBatch(batch);
    // Levels keep their order within a batch, so 3 at level 3 comes before 2 at level 4. Entries 1
    // and 4 stay behind.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:3", "a:2"}));
    EXPECT_EQ(Queue().QueuedCount(4), 2u);
    EXPECT_EQ(Queue().QueuedCount(3), 0u);

    // The entries of other batches keep their order and append after the last one.
    QueueEvent(a, 4, 5);
    journal.clear();
    root->DoActions();
    EXPECT_EQ(journal, (std::vector<std::string>{"a:1", "a:4", "a:5"}));
}

TEST_F(DeferredActionsTest, FrameQueuingMoreThanFiftyEntriesAgainTakesThemAllFromThePool)
{
    QueueProbe* a = Probe("a");
    auto frame = [&](uint32_t entries) {
        for (uint32_t i = 0; i < entries; ++i)
            QueueEvent(a, i % 6, i);
        root->DoActions();
        Queue().EndFrame();
    };
    frame(60);
    EXPECT_EQ(journal.size(), 60u);
    // All 60 stay although kMaxPooled is lower, because the frame just ended needed that many.
    EXPECT_EQ(Queue().PooledCount(), 60u);
    // The same frame again allocates no entry.
    const size_t used = root->GetHeap()->GetUsedSpace();
    for (uint32_t i = 0; i < 60; ++i)
        QueueEvent(a, 4, i);
    EXPECT_EQ(Queue().PooledCount(), 0u);
    // Equal heap use shows that all 60 entries came from the pool, even though they are now at one
    // level instead of six.
    EXPECT_EQ(root->GetHeap()->GetUsedSpace(), used);
    root->DoActions();
    Queue().EndFrame();
    EXPECT_EQ(Queue().PooledCount(), 60u);
    // A pooled entry comes back cleared.
    QvxDeferredAction* entry = Queue().InsertEntry(2);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, uint32_t(QvxDeferredAction::kNone));
    EXPECT_EQ(entry->character, nullptr);
    EXPECT_EQ(entry->event.code, 0u);
    EXPECT_EQ(entry->event.controllerIndex, VASEventId::kNoController);
    root->DoActions();
}

TEST_F(DeferredActionsTest, QuieterFrameOrShortMemoryGivesBackPooledEntriesPastFifty)
{
    QueueProbe* a = Probe("a");
    for (uint32_t i = 0; i < 80; ++i)
        QueueEvent(a, 4, i);
    root->DoActions();
    Queue().EndFrame();
    EXPECT_EQ(Queue().PooledCount(), 80u);
    // TrimPool goes down to the floor at once, whatever the last frame needed.
    Queue().TrimPool();
    EXPECT_EQ(Queue().PooledCount(), QvxDeferredActions::kMaxPooled);

    // Of these 70, 50 come from the trimmed pool and 20 are new. EndFrame then keeps 70.
    for (uint32_t i = 0; i < 70; ++i)
        QueueEvent(a, 4, i);
    root->DoActions();
    Queue().EndFrame();
    EXPECT_EQ(Queue().PooledCount(), 70u);
    // A frame that needed 5 keeps the floor of 50, not the 70 of the frame before.
    for (uint32_t i = 0; i < 5; ++i)
        QueueEvent(a, 4, i);
    root->DoActions();
    Queue().EndFrame();
    EXPECT_EQ(Queue().PooledCount(), QvxDeferredActions::kMaxPooled);
}

TEST_F(DeferredActionsTest, EntryOfCharacterWhoseUnloadRanIsSkipped)
{
    QueueProbe* gone = Probe("gone");
    QueueProbe* live = Probe("live");
    QueueEvent(gone, 4, 1);
    QueueEvent(live, 4, 2);
    // The flag is set after queuing, so it has to be checked when the entry's turn comes, not when
    // it is inserted.
    gone->SetFlags(gone->GetFlags() | kQvxCharacterUnloaded);
    root->DoActions();
    EXPECT_EQ(journal, (std::vector<std::string>{"live:2"}));
    // The skipped entry let its character go back to the test's single reference.
    EXPECT_EQ(gone->GetRefCount(), 1);
}

TEST_F(DeferredActionsTest, BatchFindsItsEntriesBehindEntriesOfNewerAndOlderBatches)
{
    QueueProbe* a = Probe("a");
    // An outer batch queues, a nested one queues and runs, then the outer one queues
    // again behind the nested one's tag: both outer entries must still be found.
    uint32_t outer = 0;
    const uint32_t before = Queue().BeginBatch(&outer);
    QueueEvent(a, 4, 1);
    uint32_t nested = 0;
    const uint32_t restored = Queue().BeginBatch(&nested);
    QueueEvent(a, 4, 2);
    QueueEvent(a, 2, 20);
    Queue().EndBatch(restored);
    // Batches nest through the returned tags: beginning the nested one hands back the outer tag,
    // and ending it makes that tag current again. Entry 3 below therefore belongs to the outer
    // batch.
    EXPECT_EQ(restored, outer);
    root->DoActionsForBatch(nested);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:20", "a:2"}));
    QueueEvent(a, 4, 3);
    // Level 2 emptied: an entry of the older batch queued there afterwards counts too.
    QueueEvent(a, 2, 30);
    Queue().EndBatch(before);

    journal.clear();
    root->DoActionsForBatch(outer);
    // Level 2 gives 30, then level 4 gives 1 and 3. The nested entry 2 that stood between them has
    // already run.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:30", "a:1", "a:3"}));
    EXPECT_EQ(Queue().QueuedCount(4), 0u);
}

TEST_F(DeferredActionsTest, NewBatchRunsOnlyItsEntryAmongManyQueuedBeforeIt)
{
    // What attaching clips in a loop does: every new clip's load event waits at level 5
    // while the next clip's batch runs.
    QueueProbe* a = Probe("a");
    QueueProbe* b = Probe("b");
    for (uint32_t i = 0; i < 200; ++i)
        QueueEvent(a, 5, 1);
    for (uint32_t round = 0; round < 3; ++round)
    {
        uint32_t batch = 0;
        const uint32_t previous = Queue().BeginBatch(&batch);
        // This entry lands behind at least 200 foreign ones at level 5, and another foreign one
        // follows it before the batch runs.
        QueueEvent(b, 5, 100 + round);
        QueueEvent(b, 1, 200 + round);
        Queue().EndBatch(previous);
        QueueEvent(a, 5, 1);
        journal.clear();
        root->DoActionsForBatch(batch);
        EXPECT_EQ(journal, (std::vector<std::string>{"b:" + std::to_string(200 + round),
                                                     "b:" + std::to_string(100 + round)}))
            << "round " << round;
        // Each round leaves one more entry of a behind and takes out b's: 201 after the first
        // round, 203 after the third. None of them run; TearDown clears them.
        EXPECT_EQ(Queue().QueuedCount(5), 201u + round) << "round " << round;
    }
}

TEST_F(DeferredActionsTest, FindEquivalentMatchesKindCharacterEventAndKeyOfKeyPress)
{
    QueueProbe* a = Probe("a");
    QueueProbe* b = Probe("b");
    QvxDeferredAction* press = Queue().InsertEntry(4);
    ASSERT_NE(press, nullptr);
    press->kind = QvxDeferredAction::kEvent;
    press->event = VASEventId(VASEventId::kKeyPress);
    press->event.keyCode = 65;
    press->SetCharacter(a);

    // This entry is only a pattern to compare with and is never queued. The level is passed
    // separately, so the same pattern finds nothing at level 3.
    QvxDeferredAction probe;
    probe.kind = QvxDeferredAction::kEvent;
    probe.event = VASEventId(VASEventId::kKeyPress);
    probe.event.keyCode = 65;
    probe.SetCharacter(a);
    EXPECT_EQ(Queue().FindEquivalent(4, probe), press);
    EXPECT_EQ(Queue().FindEquivalent(3, probe), nullptr);
    probe.event.keyCode = 66;
    EXPECT_EQ(Queue().FindEquivalent(4, probe), nullptr);
    probe.event.keyCode = 65;
    probe.SetCharacter(b);
    EXPECT_EQ(Queue().FindEquivalent(4, probe), nullptr);
    // Empties the pattern so that it no longer refers to b when the probes are released.
    probe.Clear();
}
}
