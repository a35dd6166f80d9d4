#include "script/vm/objects/VASCycleCollector.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/thread/VThread.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
// A collectable with up to two counted children; it counts deaths and can run a hook
// when it is finalized.
class Node : public VASCollectable
{
public:
    Node(VASCycleCollector* collector, int* deaths) : VASCollectable(collector), m_deaths(deaths) {}

    void Link(Node* child)
    {
        child->AddRef();
        (m_children[0] ? m_children[1] : m_children[0]) = child;
    }
    void Traverse(VASCycleCollector* collector, CollectOp op) override
    {
        for (Node* child : m_children)
            collector->Apply(child, op);
    }
    void Finalize() override
    {
        m_children[0] = m_children[1] = nullptr;
        if (onFinalize)
            onFinalize();
    }

    std::function<void()> onFinalize;

protected:
    ~Node() override { ++*m_deaths; }

private:
    int* m_deaths;
    Node* m_children[2] = {nullptr, nullptr};
};

class VASCycleCollectorTest : public ScriptTest
{
protected:
    Node* Make() { return new (heap) Node(collector, &deaths); }
    // Objects that stay alive but are buffered as possible roots.
    std::vector<Node*> MakeLiveRoots(VASCycleCollector* c, size_t n)
    {
        std::vector<Node*> nodes;
        for (size_t i = 0; i < n; ++i)
        {
            Node* node = new (heap) Node(c, &deaths);
            node->AddRef();
            node->ReleaseChecked();
            nodes.push_back(node);
        }
        return nodes;
    }
    static void ReleaseAll(std::vector<Node*>& nodes)
    {
        for (Node* node : nodes)
            node->ReleaseChecked();
        nodes.clear();
    }

    int deaths = 0;
};

TEST_F(VASCycleCollectorTest, UnreachedCycleIsFreedAndExternallyHeldSubgraphKept)
{
    Node* a = Make();
    Node* b = Make();
    a->Link(b);
    b->Link(a);
    a->ReleaseChecked();
    b->ReleaseChecked();
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(a->IsBuffered());

    // x is held from outside; y forms a cycle with it and reaches z.
    Node* x = Make();
    Node* y = Make();
    Node* z = Make();
    x->Link(y);
    y->Link(x);
    y->Link(z);
    y->ReleaseChecked();
    z->ReleaseChecked();
    x->AddRef();
    x->ReleaseChecked();  // x buffered too, still held once from outside

    VASCycleCollector::Totals totals;
    ASSERT_TRUE(collector->Collect(&totals));
    EXPECT_EQ(deaths, 2);  // a and b
    EXPECT_EQ(totals.objectsFreed, 2u);
    EXPECT_EQ(x->GetCount(), 2u);
    EXPECT_EQ(y->GetCount(), 1u);
    EXPECT_EQ(z->GetCount(), 1u);
    EXPECT_EQ(x->GetColor(), VASCollectable::kBlack);
    EXPECT_FALSE(x->IsListed());

    x->ReleaseChecked();
    EXPECT_EQ(deaths, 2);
    collector->Collect(&totals);
    EXPECT_EQ(deaths, 5);
}

// A hold taken and given back (a call holding its function) ends as a release of a
// still-held object: whatever state it started in, the object ends purple and in the
// root buffer exactly once, its count as it was, and a cycle it is part of is freed
// once nothing outside holds it.
TEST_F(VASCycleCollectorTest, HoldGivenBackLeavesOneBufferedPurpleRootAndTheCycleCollectable)
{
    enum Start
    {
        kFresh,          // black, never buffered
        kBuffered,       // purple, buffered by an earlier release
        kHeldAgain,      // buffered, then black again by a new hold
        kAfterCollect,   // survived a collection: black, out of the buffer
    };
    const struct
    {
        Start start;
        int holds;
    } cases[] = {{kFresh, 1}, {kFresh, 3}, {kBuffered, 1}, {kBuffered, 5}, {kHeldAgain, 2}, {kAfterCollect, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << int(c.start) << " holds " << c.holds);
        deaths = 0;
        Node* a = Make();
        Node* b = Make();
        a->Link(b);
        b->Link(a);
        b->ReleaseChecked();  // b is held only by a now
        if (c.start == kBuffered || c.start == kHeldAgain)
        {
            a->AddRef();
            a->ReleaseChecked();
        }
        if (c.start == kHeldAgain)
            a->AddRef();
        if (c.start == kAfterCollect)
            collector->Collect();
        const uint32_t count = a->GetCount();
        const uint32_t roots = collector->GetRootCount();
        const bool wasBuffered = a->IsBuffered();
        for (int i = 0; i < c.holds; ++i)
        {
            a->AddRef();
            EXPECT_EQ(a->GetColor(), VASCollectable::kBlack);
            a->ReleaseChecked();
            EXPECT_EQ(a->GetCount(), count);
            EXPECT_EQ(a->GetColor(), VASCollectable::kPurple);
            EXPECT_TRUE(a->IsBuffered());
        }
        EXPECT_EQ(collector->GetRootCount(), roots + (wasBuffered ? 0u : 1u));
        if (c.start == kHeldAgain)
            a->ReleaseChecked();
        EXPECT_EQ(deaths, 0);
        collector->Collect();
        EXPECT_EQ(deaths, 0);  // still held from outside
        a->ReleaseChecked();
        collector->Collect();
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(collector->GetRootCount(), 0u);
    }
}

TEST_F(VASCycleCollectorTest, ReleaseToZeroDuringCollectionWaitsForItsEnd)
{
    // a <-> b is garbage; b reaches c, and a holds c through a reference the collector
    // does not see, dropped when a is finalized. c's count reaches zero while c is in
    // the working list: it must stay alive until the walk reaches it.
    Node* a = Make();
    Node* b = Make();
    Node* c = Make();
    a->Link(b);
    b->Link(a);
    b->Link(c);
    c->AddRef();  // a's unseen reference
    int deathsWhenDropped = -1;
    uint32_t countWhenDropped = 99;
    a->onFinalize = [&] {
        c->ReleaseChecked();
        deathsWhenDropped = deaths;
        countWhenDropped = c->GetCount();
        EXPECT_TRUE(c->IsListed());
    };
    a->ReleaseChecked();
    b->ReleaseChecked();
    c->ReleaseChecked();
    collector->Collect();
    EXPECT_EQ(countWhenDropped, 0u);
    EXPECT_LE(deathsWhenDropped, 1);  // only b may have gone before a's finalizer ran
    EXPECT_EQ(deaths, 3);
}

TEST_F(VASCycleCollectorTest, FramePolicyCollectsAtThresholdAndPeriod)
{
    uint32_t frames = 0, stamp = 0;
    // Defaults: 1000 roots wait, the 1001st triggers the frame's collection.
    std::vector<Node*> live = MakeLiveRoots(collector, 1000);
    collector->AdvanceFrame(&frames, &stamp);
    EXPECT_EQ(collector->GetRootCount(), 1000u);
    std::vector<Node*> more = MakeLiveRoots(collector, 1);
    collector->AdvanceFrame(&frames, &stamp);
    EXPECT_EQ(collector->GetRootCount(), 0u);
    ReleaseAll(live);
    ReleaseAll(more);
    EXPECT_EQ(deaths, 1001);

    struct Row
    {
        int32_t period;
        size_t rootsBelowThreshold;  // buffered after the threshold went up to 5000
        int framesUntilCollection;   // 0: none within 30 frames
    };
    const Row rows[] = {
        {10, 2000, 10},
        {0, 2000, 0},
    };
    for (const Row& row : rows)
    {
        VASCycleCollector* c = new (heap) VASCycleCollector();
        c->SetThresholds(row.period, 1000);
        uint32_t f = 0, s = 0;
        // A collection that frees nothing of 5000 roots lifts the threshold to 5000.
        std::vector<Node*> big = MakeLiveRoots(c, 5000);
        c->AdvanceFrame(&f, &s);
        ASSERT_EQ(c->GetRootCount(), 0u);
        ASSERT_EQ(c->GetThreshold(), 5000u);
        ReleaseAll(big);

        std::vector<Node*> roots = MakeLiveRoots(c, row.rootsBelowThreshold);
        int collectedAt = 0;
        for (int frame = 1; frame <= 30 && !collectedAt; ++frame)
        {
            c->AdvanceFrame(&f, &s);
            if (c->GetRootCount() == 0)
                collectedAt = frame;
        }
        EXPECT_EQ(collectedAt, row.framesUntilCollection) << "period " << row.period;
        if (!collectedAt)
        {
            // Past the raised threshold the frame collects.
            std::vector<Node*> extra = MakeLiveRoots(c, 3001);
            c->AdvanceFrame(&f, &s);
            EXPECT_EQ(c->GetRootCount(), 0u);
            ReleaseAll(extra);
        }
        ReleaseAll(roots);
        c->Release();
    }

    VASCycleCollector* c = new (heap) VASCycleCollector();
    c->SetThresholds(-1, -1);
    EXPECT_EQ(c->GetThreshold(), 1000u);
    std::vector<Node*> roots = MakeLiveRoots(c, 1000);
    uint32_t f = 0, s = 0;
    for (int frame = 0; frame < 50; ++frame)
        c->AdvanceFrame(&f, &s);
    EXPECT_EQ(c->GetRootCount(), 1000u);  // no period: only the threshold collects
    ReleaseAll(roots);
    c->Release();
}

TEST_F(VASCycleCollectorTest, TwoMovieRootsSharingACollectorAdvanceItOncePerFrame)
{
    uint32_t frames1 = 0, stamp1 = 0, frames2 = 0, stamp2 = 0;
    for (int frame = 0; frame < 5; ++frame)
    {
        collector->AdvanceFrame(&frames1, &stamp1);
        collector->AdvanceFrame(&frames2, &stamp2);
    }
    EXPECT_EQ(collector->GetFramesSinceCollection(), 5u);
}

struct ChainJob
{
    VASCycleCollector* collector;
    VMemoryHeap* heap;
    int* deaths;
    bool ring;
    uint32_t freed = 0;
};

uint32_t ReleaseLongChain(VThread*, void* data)
{
    auto* job = static_cast<ChainJob*>(data);
    const int count = 1000000;
    Node* head = new (job->heap) Node(job->collector, job->deaths);
    Node* tail = head;
    for (int i = 1; i < count; ++i)
    {
        Node* next = new (job->heap) Node(job->collector, job->deaths);
        tail->Link(next);
        next->ReleaseChecked();  // only the chain holds it now
        tail = next;
    }
    if (job->ring)
        tail->Link(head);
    head->ReleaseChecked();
    VASCycleCollector::Totals totals;
    job->collector->Collect(&totals);
    job->freed = totals.objectsFreed;
    return 0;
}

TEST_F(VASCycleCollectorTest, MillionObjectChainAndRingAreFreedOnASmallStack)
{
    for (bool ring : {false, true})
    {
        deaths = 0;
        ChainJob job{collector, heap, &deaths, ring};
        VThread* thread = new VThread(ReleaseLongChain, &job, 256 * 1024);
        ASSERT_TRUE(thread->Start());
        ASSERT_TRUE(thread->WaitUntilReady(600000));
        thread->Release();
        VThread::FinishAllThreads();
        EXPECT_EQ(deaths, 1000000) << "ring " << ring;
        if (ring)
        {
            EXPECT_EQ(job.freed, 1000000u);  // every node was buffered while the ring was built
        }
    }
}

// Thousands of garbage cycles interleaved in memory with cycles held from outside, and
// garbage whose finalizer drops the last reference of a held object: the collection
// frees exactly the garbage, each object once, keeps the held cycles intact and frees
// an object released to zero during the collection only at its end.
TEST_F(VASCycleCollectorTest, LargeCollectionFreesEveryGarbageCycleOnceAndKeepsHeldOnes)
{
    struct Row
    {
        size_t cycles;
        size_t heldEvery;  // every n-th cycle is held from outside (0: none)
        bool dropOnFinalize;
    };
    const Row rows[] = {{3000, 0, false}, {3000, 2, false}, {5000, 7, true}, {40, 3, true}};
    for (const Row& row : rows)
    {
        deaths = 0;
        std::vector<Node*> held;
        size_t garbage = 0;
        Node* dropped = nullptr;
        for (size_t i = 0; i < row.cycles; ++i)
        {
            Node* a = Make();
            Node* b = Make();
            a->Link(b);
            b->Link(a);
            b->ReleaseChecked();
            if (row.heldEvery && i % row.heldEvery == 0)
            {
                a->AddRef();
                held.push_back(a);
            }
            else
            {
                garbage += 2;
            }
            a->ReleaseChecked();
        }
        int deathsWhenDropped = -1;
        bool listedWhenDropped = false;
        uint32_t countWhenDropped = 99;
        if (row.dropOnFinalize)
        {
            // A garbage self-cycle reaches c and also holds it through a reference the
            // collector does not see (c's first one), dropped when it is finalized.
            Node* probe = Make();
            dropped = Make();
            probe->Link(probe);
            probe->Link(dropped);
            Node* c = dropped;
            probe->onFinalize = [&, c] {
                listedWhenDropped = c->IsListed();
                c->ReleaseChecked();
                countWhenDropped = c->GetCount();
                deathsWhenDropped = deaths;
            };
            probe->ReleaseChecked();
            garbage += 2;
        }
        VASCycleCollector::Totals totals;
        ASSERT_TRUE(collector->Collect(&totals)) << row.cycles;
        EXPECT_EQ(size_t(deaths), garbage) << row.cycles;
        // c dies through its release, not as part of a cycle.
        EXPECT_EQ(size_t(totals.objectsFreed) + (dropped ? 1 : 0), garbage) << row.cycles;
        if (dropped)
        {
            EXPECT_TRUE(listedWhenDropped);
            EXPECT_EQ(countWhenDropped, 0u);
            EXPECT_LT(size_t(deathsWhenDropped), garbage);  // c was not freed yet
        }
        for (Node* a : held)
        {
            EXPECT_EQ(a->GetCount(), 2u);
            EXPECT_EQ(a->GetColor(), VASCollectable::kBlack);
            EXPECT_FALSE(a->IsListed());
        }
        EXPECT_EQ(collector->GetRootCount(), 0u);
        for (Node* a : held)
            a->ReleaseChecked();
        collector->Collect();
        EXPECT_EQ(size_t(deaths), garbage + 2 * held.size()) << row.cycles;
    }
}
// A large collection frees its garbage by walking the objects it listed in address
// order and makes the list of the survivors again. A garbage object's finalizer that
// drops the last reference to an object outside the garbage starts a release there:
// that object and the chain it alone holds die once, whether the chain's head was
// buffered as a possible root (and so listed and kept by this collection) or not, and
// the held cycles come out with exact counts.
TEST_F(VASCycleCollectorTest, FinalizerReleasingAnOutsideChainDuringALargeCollectionFreesItOnce)
{
    struct Row
    {
        size_t cycles;
        bool headBuffered;  // the chain's head waits in the root buffer
    };
    const Row rows[] = {{2000, false}, {2000, true}, {700, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.cycles << (row.headBuffered ? " buffered" : " unbuffered"));
        deaths = 0;
        constexpr size_t kChain = 3;
        Node* outside = Make();
        Node* link = outside;
        for (size_t i = 0; i < kChain; ++i)
        {
            Node* next = Make();
            link->Link(next);
            next->ReleaseChecked();
            link = next;
        }
        if (!row.headBuffered)
            ASSERT_TRUE(collector->Collect());
        ASSERT_EQ(collector->GetRootCount(), row.headBuffered ? kChain : 0u);

        std::vector<Node*> held;
        size_t garbage = 0;
        for (size_t i = 0; i < row.cycles; ++i)
        {
            Node* a = Make();
            Node* b = Make();
            a->Link(b);
            b->Link(a);
            b->ReleaseChecked();
            if (i % 5 == 0)
            {
                a->AddRef();
                held.push_back(a);
            }
            else
            {
                garbage += 2;
            }
            a->ReleaseChecked();
        }
        Node* probe = Make();
        probe->Link(probe);
        int deathsAtRelease = -1;
        probe->onFinalize = [&, outside] {
            outside->ReleaseChecked();
            deathsAtRelease = deaths;
        };
        probe->ReleaseChecked();
        garbage += 1;

        VASCycleCollector::Totals totals;
        ASSERT_TRUE(collector->Collect(&totals));
        EXPECT_GE(deathsAtRelease, 0);
        EXPECT_EQ(size_t(deaths), garbage + 1 + kChain);
        EXPECT_EQ(size_t(totals.objectsFreed), garbage);
        for (Node* a : held)
        {
            EXPECT_EQ(a->GetCount(), 2u);
            EXPECT_EQ(a->GetColor(), VASCollectable::kBlack);
            EXPECT_FALSE(a->IsListed());
            EXPECT_FALSE(a->IsBuffered());
        }
        EXPECT_EQ(collector->GetRootCount(), 0u);
        EXPECT_FALSE(collector->IsRunning());
        for (Node* a : held)
            a->ReleaseChecked();
        ASSERT_TRUE(collector->Collect());
        EXPECT_EQ(size_t(deaths), garbage + 1 + kChain + 2 * held.size());
    }
}

// A collectable with any number of counted children.
class WideNode : public VASCollectable
{
public:
    WideNode(VASCycleCollector* collector, int* deaths) : VASCollectable(collector), m_deaths(deaths) {}
    void Link(WideNode* child)
    {
        child->AddRef();
        children.push_back(child);
    }
    void Traverse(VASCycleCollector* collector, CollectOp op) override
    {
        for (WideNode* child : children)
            collector->Apply(child, op);
    }
    void Finalize() override { children.clear(); }

    std::vector<WideNode*> children;

protected:
    ~WideNode() override { ++*m_deaths; }

private:
    int* m_deaths;
};

// Hubs whose many leaves link back to them: a walk meets far more children at once than
// it keeps waiting, and reaches the end of its list with children still waiting. Without
// an outside reference every hub and leaf is freed, each once; one outside reference to
// a leaf, the hub or a leaf of the last hub keeps that whole star with exact counts.
TEST_F(VASCycleCollectorTest, WideStarsAreFreedWholeOrKeptWholeByOneOutsideReference)
{
    struct Row
    {
        size_t stars;
        size_t leaves;
        int heldStar;   // the star holding an outside reference (-1: none)
        int heldLeaf;   // its leaf held (-1: the hub)
    };
    const Row rows[] = {{1, 3, -1, 0}, {1, 100, -1, 0}, {30, 40, -1, 0}, {1, 100, 0, 57},
                        {1, 100, 0, -1}, {20, 50, 19, 49}, {20, 50, 7, -1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.stars << " stars of " << row.leaves);
        deaths = 0;
        WideNode* held = nullptr;
        std::vector<WideNode*> kept;
        for (size_t s = 0; s < row.stars; ++s)
        {
            WideNode* hub = new (heap) WideNode(collector, &deaths);
            ASSERT_NE(hub, nullptr);
            for (size_t i = 0; i < row.leaves; ++i)
            {
                WideNode* leaf = new (heap) WideNode(collector, &deaths);
                ASSERT_NE(leaf, nullptr);
                hub->Link(leaf);
                leaf->Link(hub);
                leaf->ReleaseChecked();
            }
            if (int(s) == row.heldStar)
            {
                held = row.heldLeaf < 0 ? hub : hub->children[size_t(row.heldLeaf)];
                held->AddRef();
                kept.push_back(hub);
                for (WideNode* leaf : hub->children)
                    kept.push_back(leaf);
            }
            hub->ReleaseChecked();
        }
        const size_t all = row.stars * (row.leaves + 1);
        VASCycleCollector::Totals totals;
        ASSERT_TRUE(collector->Collect(&totals));
        EXPECT_EQ(size_t(deaths), all - kept.size());
        EXPECT_EQ(size_t(totals.objectsFreed), all - kept.size());
        for (WideNode* node : kept)
        {
            // A hub is held by its leaves, a leaf by its hub, the held one from outside too.
            const size_t expected = (node == kept[0] ? row.leaves : 1) + (node == held ? 1 : 0);
            EXPECT_EQ(node->GetCount(), expected);
            EXPECT_EQ(node->GetColor(), VASCollectable::kBlack);
            EXPECT_FALSE(node->IsListed());
        }
        EXPECT_EQ(collector->GetRootCount(), 0u);
        if (held)
        {
            held->ReleaseChecked();
            collector->Collect();
            EXPECT_EQ(size_t(deaths), all);
        }
    }
}
}

// Rings whose nodes were all kept by an earlier collection (black, out of the buffer)
// and then lose the one outside reference to their head: the heads are the only roots,
// so the rest of each ring is reached only by the walk that follows them. The heads are
// buffered in creation order or shuffled (freed sorted by address then), and each
// garbage ring also links a node of a held ring, whose count the collection must give
// back exactly.
TEST_F(VASCycleCollectorTest, RingsReachedOnlyThroughTheirHeadsAreFreedWholeInAnyRootOrder)
{
    struct Row
    {
        size_t rings;
        size_t length;
        bool shuffled;      // heads released in a shuffled order
        size_t heldEvery;   // every n-th ring keeps its outside reference (0: none)
    };
    const Row rows[] = {{600, 5, false, 0}, {600, 5, true, 0}, {500, 4, true, 3}, {300, 8, false, 4}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.rings << " rings of " << row.length << (row.shuffled ? " shuffled" : ""));
        deaths = 0;
        std::vector<std::vector<Node*>> rings(row.rings);
        std::vector<bool> held(row.rings);
        Node* heldTarget = nullptr;  // a node of a held ring, linked by every garbage ring
        for (size_t r = 0; r < row.rings; ++r)
        {
            held[r] = row.heldEvery && r % row.heldEvery == 0;
            for (size_t i = 0; i < row.length; ++i)
                rings[r].push_back(Make());
            for (size_t i = 0; i < row.length; ++i)
                rings[r][i]->Link(rings[r][(i + 1) % row.length]);
            if (held[r] && !heldTarget)
                heldTarget = rings[r][1];
        }
        size_t garbageRings = 0;
        for (size_t r = 0; r < row.rings; ++r)
        {
            if (!held[r] && heldTarget)
                rings[r].back()->Link(heldTarget);
            garbageRings += held[r] ? 0 : 1;
            for (Node* node : rings[r])
                node->AddRef();  // the outside reference, released below for all but heads
            for (Node* node : rings[r])
                node->ReleaseChecked();
        }
        // Every node is held from outside: the collection keeps and unbuffers them all.
        for (auto& ring : rings)
            for (size_t i = 1; i < ring.size(); ++i)
                ring[i]->ReleaseChecked();
        ASSERT_TRUE(collector->Collect());
        ASSERT_EQ(deaths, 0);
        ASSERT_EQ(collector->GetRootCount(), 0u);

        std::vector<size_t> order(row.rings);
        for (size_t r = 0; r < row.rings; ++r)
            order[r] = r;
        if (row.shuffled)
        {
            uint32_t seed = 12345;
            for (size_t r = row.rings - 1; r > 0; --r)
            {
                seed = seed * 1103515245u + 12345u;
                std::swap(order[r], order[(seed >> 8) % (r + 1)]);
            }
        }
        for (size_t r : order)
        {
            if (!held[r])
                rings[r][0]->ReleaseChecked();
        }
        ASSERT_EQ(collector->GetRootCount(), garbageRings);

        VASCycleCollector::Totals totals;
        ASSERT_TRUE(collector->Collect(&totals));
        EXPECT_EQ(size_t(deaths), garbageRings * row.length);
        EXPECT_EQ(totals.rootsProcessed, garbageRings);
        EXPECT_EQ(size_t(totals.objectsFreed), garbageRings);  // never more than the roots
        EXPECT_EQ(collector->GetRootCount(), 0u);
        for (size_t r = 0; r < row.rings; ++r)
        {
            if (!held[r])
                continue;
            for (size_t i = 0; i < row.length; ++i)
            {
                Node* node = rings[r][i];
                // The head keeps its outside reference; the target lost every garbage
                // ring's link.
                EXPECT_EQ(node->GetCount(), i == 0 ? 2u : 1u);
                EXPECT_EQ(node->GetColor(), VASCollectable::kBlack);
                EXPECT_FALSE(node->IsListed());
                EXPECT_FALSE(node->IsBuffered());
            }
        }
        for (size_t r = 0; r < row.rings; ++r)
        {
            if (held[r])
                rings[r][0]->ReleaseChecked();
        }
        collector->Collect();
        EXPECT_EQ(size_t(deaths), row.rings * row.length);
    }
}

// Random graphs of two-link nodes, a few held from outside and every node released once
// as a possible root: the collection frees exactly the nodes no held node reaches, and
// each survivor comes out black, unlisted and with its count given back exactly (its
// outside reference plus one per link from a survivor). Few held nodes let the scan
// meet all of them early while the objects they restore still wait behind them; none
// at all leaves the scan nothing to restore; many keep most of the graph.
TEST_F(VASCycleCollectorTest, RandomGraphsKeepExactlyWhatHeldNodesReach)
{
    struct Row
    {
        size_t nodes;
        size_t held;    // nodes kept from outside
        uint32_t seed;
        bool heldLast;  // the held nodes are released last, so listed late
    };
    const Row rows[] = {
        {3000, 0, 1, false}, {3000, 1, 2, false}, {3000, 1, 3, true},   {3000, 3, 4, true},
        {2000, 40, 5, false}, {2000, 1500, 6, false}, {200, 2, 7, true}, {5000, 5, 8, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.nodes << " nodes, " << row.held << " held, seed " << row.seed);
        deaths = 0;
        uint32_t seed = row.seed;
        auto next = [&seed](size_t bound) {
            seed = seed * 1103515245u + 12345u;
            return size_t(seed >> 8) % bound;
        };
        std::vector<Node*> nodes;
        for (size_t i = 0; i < row.nodes; ++i)
            nodes.push_back(Make());
        std::vector<std::vector<size_t>> links(row.nodes);
        for (size_t i = 0; i < row.nodes; ++i)
        {
            const size_t count = next(3);
            for (size_t k = 0; k < count; ++k)
            {
                links[i].push_back(next(row.nodes));
                nodes[i]->Link(nodes[links[i].back()]);
            }
        }
        std::vector<bool> held(row.nodes, false);
        for (size_t k = 0; k < row.held; ++k)
            held[next(row.nodes)] = true;
        // Reached from the held nodes: what must survive.
        std::vector<bool> live(held);
        std::vector<size_t> work;
        for (size_t i = 0; i < row.nodes; ++i)
            if (live[i])
                work.push_back(i);
        while (!work.empty())
        {
            const size_t i = work.back();
            work.pop_back();
            for (size_t j : links[i])
                if (!live[j])
                {
                    live[j] = true;
                    work.push_back(j);
                }
        }
        std::vector<uint32_t> expectedCount(row.nodes, 0);
        size_t survivors = 0;
        for (size_t i = 0; i < row.nodes; ++i)
        {
            if (!live[i])
                continue;
            ++survivors;
            expectedCount[i] += held[i] ? 1 : 0;
            for (size_t j : links[i])
                ++expectedCount[j];
        }
        // The creation reference goes for every node; a held node keeps an outside one.
        std::vector<size_t> order;
        for (size_t i = 0; i < row.nodes; ++i)
            if (!(row.heldLast && held[i]))
                order.push_back(i);
        if (row.heldLast)
            for (size_t i = 0; i < row.nodes; ++i)
                if (held[i])
                    order.push_back(i);
        for (size_t i : order)
        {
            if (held[i])
                nodes[i]->AddRef();
            nodes[i]->ReleaseChecked();
        }

        collector->Collect();
        EXPECT_EQ(size_t(deaths), row.nodes - survivors);
        EXPECT_EQ(collector->GetRootCount(), 0u);
        std::vector<Node*> keep;
        for (size_t i = 0; i < row.nodes; ++i)
        {
            if (!live[i])
                continue;
            EXPECT_EQ(nodes[i]->GetCount(), expectedCount[i]) << "node " << i;
            EXPECT_EQ(nodes[i]->GetColor(), VASCollectable::kBlack) << "node " << i;
            EXPECT_FALSE(nodes[i]->IsListed()) << "node " << i;
            if (held[i])
                keep.push_back(nodes[i]);
        }
        ReleaseAll(keep);
        collector->Collect();
        EXPECT_EQ(size_t(deaths), row.nodes);
    }
}

// A collection of many roots first tries them as one set of garbage, proven when no
// reference to any of them comes from outside the set. Rings whose every node is a
// root: the first node of each links a target held from outside, the last a cycle that
// an earlier collection kept and that only the rings reach now. Without an outside
// reference everything in the rings and the cycle dies and the target loses one count
// per ring; one held node, whether it is still purple or was referenced again after it
// was buffered, keeps its ring, the cycle and their counts exact. Buffered objects freed
// before the collection leave free slots among the roots.
TEST_F(VASCycleCollectorTest, ManyRootsAreFreedAsOneSetOnlyWithoutOutsideReferences)
{
    struct Row
    {
        size_t rings;
        size_t length;
        int heldRing;   // the ring one of whose nodes is held from outside (-1: none)
        bool heldLate;  // the hold is taken after the node was buffered
        bool gaps;      // a buffered object between the rings dies before the collection
    };
    const Row rows[] = {
        {400, 5, -1, false, false}, {400, 5, -1, false, true}, {400, 5, 0, false, false},
        {400, 5, 399, false, true}, {300, 6, 150, true, false}, {300, 6, 150, true, true},
        {100, 4, -1, false, false},  // fewer roots than a set is tried for
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.rings << " rings of " << row.length << ", held " << row.heldRing
                                        << (row.heldLate ? " late" : "") << (row.gaps ? ", gaps" : ""));
        deaths = 0;
        Node* target = Make();
        Node* x = Make();
        Node* y = Make();
        x->Link(y);
        y->Link(x);
        y->ReleaseChecked();
        std::vector<std::vector<Node*>> rings(row.rings);
        for (auto& ring : rings)
        {
            for (size_t i = 0; i < row.length; ++i)
                ring.push_back(Make());
            for (size_t i = 0; i < row.length; ++i)
                ring[i]->Link(ring[(i + 1) % row.length]);
            ring.front()->Link(target);
            ring.back()->Link(x);
        }
        x->ReleaseChecked();
        // The rings still have their creation references: x and y are kept and leave
        // the buffer.
        ASSERT_TRUE(collector->Collect());
        ASSERT_EQ(deaths, 0);
        ASSERT_FALSE(x->IsBuffered());

        Node* held = row.heldRing >= 0 ? rings[size_t(row.heldRing)][row.length / 2] : nullptr;
        std::vector<Node*> gaps;
        for (auto& ring : rings)
        {
            for (Node* node : ring)
            {
                if (node == held && !row.heldLate)
                    node->AddRef();
                node->ReleaseChecked();
            }
            if (row.gaps)
            {
                std::vector<Node*> gap = MakeLiveRoots(collector, 1);
                gaps.push_back(gap[0]);
            }
        }
        ReleaseAll(gaps);
        if (held && row.heldLate)
            held->AddRef();
        ASSERT_EQ(collector->GetRootCount() - (row.gaps ? row.rings - 1 : 0), row.rings * row.length);

        VASCycleCollector::Totals totals;
        ASSERT_TRUE(collector->Collect(&totals));
        const size_t gapDeaths = row.gaps ? row.rings : 0;
        const size_t roots = row.rings * row.length;
        EXPECT_EQ(totals.rootsProcessed, roots);
        EXPECT_EQ(collector->GetRootCount(), 0u);
        EXPECT_FALSE(collector->IsRunning());
        if (!held)
        {
            EXPECT_EQ(size_t(deaths), gapDeaths + roots + 2);
            EXPECT_EQ(size_t(totals.objectsFreed), roots);  // never more than the roots
            EXPECT_EQ(target->GetCount(), 1u);
        }
        else
        {
            EXPECT_EQ(size_t(deaths), gapDeaths + roots - row.length);
            EXPECT_EQ(size_t(totals.objectsFreed), roots - row.length);
            EXPECT_EQ(target->GetCount(), 2u);
            EXPECT_EQ(x->GetCount(), 2u);
            EXPECT_EQ(y->GetCount(), 1u);
            for (Node* node : {x, y})
            {
                EXPECT_EQ(node->GetColor(), VASCollectable::kBlack);
                EXPECT_FALSE(node->IsListed());
            }
            for (Node* node : rings[size_t(row.heldRing)])
            {
                EXPECT_EQ(node->GetCount(), node == held ? 2u : 1u);
                EXPECT_EQ(node->GetColor(), VASCollectable::kBlack);
                EXPECT_FALSE(node->IsListed());
                EXPECT_FALSE(node->IsBuffered());
            }
            held->ReleaseChecked();
            ASSERT_TRUE(collector->Collect());
            EXPECT_EQ(size_t(deaths), gapDeaths + roots + 2);
            EXPECT_EQ(target->GetCount(), 1u);
        }
        EXPECT_EQ(target->GetColor(), VASCollectable::kBlack);
        EXPECT_FALSE(target->IsListed());
        EXPECT_FALSE(target->IsBuffered());
        target->ReleaseChecked();
        EXPECT_EQ(size_t(deaths), gapDeaths + roots + 3);
    }
}

// Finalizers run while a set of roots proven garbage is freed. One drops the last
// reference, unseen by the collector, to an object outside the set that the set also
// links: that object is in the working list and must live until the collection's end,
// then die once. Another drops the last reference to an object outside that heads a
// chain kept by an earlier collection: the object and the chain die once each.
TEST_F(VASCycleCollectorTest, ReleasesFromFinalizersOfAGarbageSetWaitOrCascadeAndFreeOnce)
{
    constexpr size_t kRings = 300;
    constexpr size_t kLength = 5;
    constexpr size_t kChain = 3;
    deaths = 0;
    Node* head = Make();
    Node* link = head;
    for (size_t i = 0; i < kChain; ++i)
    {
        Node* next = Make();
        link->Link(next);
        next->ReleaseChecked();
        link = next;
    }
    ASSERT_TRUE(collector->Collect());
    ASSERT_EQ(collector->GetRootCount(), 0u);

    Node* waiting = Make();  // its creation reference is the unseen one
    std::vector<Node*> nodes;
    for (size_t r = 0; r < kRings; ++r)
    {
        const size_t first = nodes.size();
        for (size_t i = 0; i < kLength; ++i)
            nodes.push_back(Make());
        for (size_t i = 0; i < kLength; ++i)
            nodes[first + i]->Link(nodes[first + (i + 1) % kLength]);
    }
    Node* dropper = nodes[kLength * kRings / 2];
    dropper->Link(waiting);
    std::vector<std::string> events;
    bool listedWhenDropped = false;
    uint32_t countWhenDropped = 99;
    dropper->onFinalize = [&] {
        listedWhenDropped = waiting->IsListed();
        waiting->ReleaseChecked();
        countWhenDropped = waiting->GetCount();
        events.push_back("dropped");
    };
    waiting->onFinalize = [&] { events.push_back("waiting freed"); };
    int deathsAtCascade = -1;
    nodes[7]->onFinalize = [&] {
        head->ReleaseChecked();
        deathsAtCascade = deaths;
    };
    for (Node* node : nodes)
        node->ReleaseChecked();

    VASCycleCollector::Totals totals;
    ASSERT_TRUE(collector->Collect(&totals));
    EXPECT_TRUE(listedWhenDropped);
    EXPECT_EQ(countWhenDropped, 0u);
    EXPECT_EQ(events, (std::vector<std::string>{"dropped", "waiting freed"}));
    EXPECT_GE(deathsAtCascade, 1);  // the head went at once, its chain waits in the list
    EXPECT_EQ(size_t(deaths), nodes.size() + 1 + 1 + kChain);
    EXPECT_EQ(size_t(totals.objectsFreed), nodes.size());
    EXPECT_EQ(collector->GetRootCount(), 0u);
    EXPECT_FALSE(collector->IsRunning());
}
