/*
 * Checks how a cache of mesh sets, kept per shape, finds, orders, evicts and destroys its entries.
 * An added set waits in a list of new entries (N) until a lookup hits it or EndDisplay ends the
 * frame; either moves it to the recently used list (R), whose tail is evicted first. Sets of a
 * detached shape stay until EndDisplay. When the cache's heap runs into its limit, the handler
 * evicts from R and raises the limit if that doesn't free enough. The tests watch this through the
 * cache's counters and a global count of destroyed sets.
 */
#include "render/mesh/QvxTessellationCache.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "render/QvxScale9Mapping.h"
#include "render/mesh/QvxMeshGenContext.h"
#include "render/mesh/QvxMeshKey.h"
#include "render/mesh/QvxMeshSet.h"
#include "tests/render/MeshTestSupport.h"
#include "tests/render/ShapeTestSupport.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Global because the cache destroys the sets itself, so a test can't count on holding a live
// object to ask.
int g_destroyed = 0;

// A mesh set that counts its destruction.
class CountedMeshSet : public QvxMeshSet
{
public:
    CountedMeshSet() : QvxMeshSet(20.0f, 5.0f, true, false) {}
    ~CountedMeshSet() override { ++g_destroyed; }
};

class QvxTessellationCacheTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The count outlives each fixture, and sets destroyed during an earlier test's TearDown
        // may have raised it.
        g_destroyed = 0;
        m_state = new QvxTessellationCacheState(false);
        // A fatal failure here makes gtest skip the test body but still run TearDown, which uses
        // m_state and not m_cache.
        ASSERT_NE(m_state->Cache(), nullptr);
        m_cache = m_state->Cache();
    }
    void TearDown() override
    {
        // Shapes go before the state, because a shape's destructor detaches it from the cache,
        // which must still exist then.
        for (TestPathShape* shape : m_shapes)
            shape->Release();
        m_state->Release();
        KernelTest::TearDown();
    }

    // The fixture keeps the reference and releases it in TearDown, so a test must not release a
    // shape it got here.
    TestPathShape* NewShape()
    {
        m_shapes.push_back(new TestPathShape);
        return m_shapes.back();
    }

    // A mesh set in the cache's heap under a plain key of one byte.
    QvxMeshSet* Add(QvxShapeBase* shape, uint8_t key, const void* owner = nullptr, uint8_t kind = kQvxMeshKeyPlain)
    {
        // The set is built in the cache's heap and is the cache's to destroy; the pointer returned
        // is good only until the set is evicted, removed or dropped.
        QvxMeshSet* set = new (m_state->Heap()) CountedMeshSet;
        set->SetKey(kind, &key, 1, owner);
        EXPECT_TRUE(m_cache->Add(shape, set));
        return set;
    }

    // Not a plain query: a hit moves the set to the front of R, and a scale-9 miss can destroy a
    // set. Where a test calls it therefore affects the checks that follow.
    QvxMeshSet* Find(QvxShapeBase* shape, uint8_t key, const void* owner = nullptr, uint8_t kind = kQvxMeshKeyPlain)
    {
        return m_cache->Find(shape, owner, kind, &key, 1);
    }

    QvxTessellationCacheState* m_state = nullptr;
    QvxTessellationCache* m_cache = nullptr;
    std::vector<TestPathShape*> m_shapes;
};

TEST_F(QvxTessellationCacheTest, DisplayScalesOfOneClassShareAMeshSet)
{
    // Without anti-aliasing, 1.0 and 1.5 are one class (31), 4.0 another (32).
    TestPathShape* shape = NewShape();
    // 1.0 misses and adds a set, 1.5 finds it, 4.0 misses and adds a second, and 1.2 finds the
    // first again: two entries.
    const float scales[] = {1.0f, 1.5f, 4.0f, 1.2f};
    for (float scale : scales)
    {
        QvxMeshKey key;
        Qvx_MakePlainMeshKey(&key, 0, scale, 1.0f);
        if (m_cache->Find(shape, nullptr, key.kind, key.bytes, key.length))
            continue;
        QvxMeshSet* set = new (m_state->Heap()) CountedMeshSet;
        set->SetKey(key.kind, key.bytes, key.length, nullptr);
        m_cache->Add(shape, set);
    }
    EXPECT_EQ(m_cache->EntryCount(), 2u);
}

TEST_F(QvxTessellationCacheTest, NewEntriesJoinTheRecentListAtTheEndOfTheFrameInOrder)
{
    TestPathShape* shape = NewShape();
    QvxMeshSet* a = Add(shape, 1);
    QvxMeshSet* b = Add(shape, 2);
    EXPECT_EQ(m_cache->NewCount(), 2u);
    EXPECT_EQ(m_cache->RecentCount(), 0u);
    m_state->EndDisplay();
    EXPECT_EQ(m_cache->NewCount(), 0u);
    EXPECT_EQ(m_cache->RecentCount(), 2u);
    EXPECT_EQ(m_cache->MostRecent(), b);  // the newest first
    EXPECT_EQ(m_cache->LeastRecent(), a);
    QvxMeshSet* c = Add(shape, 3);
    m_state->EndDisplay();
    EXPECT_EQ(m_cache->MostRecent(), c);
    // The frame's new entries go ahead of the older ones: c, b, a.
    EXPECT_EQ(m_cache->LeastRecent(), a);
    EXPECT_EQ(m_cache->EntryCount(), 3u);
}

TEST_F(QvxTessellationCacheTest, LookupHitMovesTheEntryToTheFrontEvenInItsFirstFrame)
{
    TestPathShape* shape = NewShape();
    QvxMeshSet* a = Add(shape, 1);
    QvxMeshSet* b = Add(shape, 2);
    m_state->EndDisplay();
    // The frame left the order b, a; this hit turns it into a, b.
    EXPECT_EQ(Find(shape, 1), a);
    EXPECT_EQ(m_cache->MostRecent(), a);
    EXPECT_EQ(m_cache->LeastRecent(), b);
    // Added in this frame and found at once: it leaves N for the front of R.
    QvxMeshSet* c = Add(shape, 3);
    EXPECT_EQ(Find(shape, 3), c);
    EXPECT_EQ(m_cache->NewCount(), 0u);
    EXPECT_EQ(m_cache->MostRecent(), c);
    EXPECT_EQ(Find(shape, 9), nullptr);
    EXPECT_EQ(Find(NewShape(), 1), nullptr);
}

TEST_F(QvxTessellationCacheTest, DestroyedShapeKeepsItsMeshSetsUntilTheEndOfTheFrame)
{
    // Made directly and not by NewShape, since the test drops the last reference itself.
    TestPathShape* shape = new TestPathShape;
    Add(shape, 1);
    Add(shape, 2);
    TestPathShape* other = NewShape();
    QvxMeshSet* kept = Add(other, 1);
    shape->Release();  // the destructor detaches the shape
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(m_cache->DetachedCount(), 1u);
    // The two sets of the detached shape still count, next to the one of the other shape.
    EXPECT_EQ(m_cache->EntryCount(), 3u);
    m_state->EndDisplay();
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(m_cache->DetachedCount(), 0u);
    EXPECT_EQ(m_cache->EntryCount(), 1u);
    EXPECT_EQ(Find(other, 1), kept);
}

TEST_F(QvxTessellationCacheTest, SecondDetachOfAShapeDoesNothing)
{
    TestPathShape* shape = NewShape();
    Add(shape, 1);
    // Here the shape is detached while still alive, so it can be looked up and filled again below.
    m_cache->DetachShape(shape);
    m_cache->DetachShape(shape);
    EXPECT_EQ(m_cache->DetachedCount(), 1u);
    EXPECT_EQ(shape->MeshCache(), nullptr);
    EXPECT_EQ(Find(shape, 1), nullptr);
    m_state->EndDisplay();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(m_cache->EntryCount(), 0u);
    // A new mesh set for the same shape makes a new record.
    Add(shape, 1);
    EXPECT_EQ(shape->MeshCache(), m_cache);
}

TEST_F(QvxTessellationCacheTest, RemovingTheLastMeshSetLetsTheShapeGo)
{
    TestPathShape* shape = NewShape();
    QvxMeshSet* a = Add(shape, 1);
    EXPECT_TRUE(m_cache->RemoveMeshSet(shape, a));
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(shape->MeshCache(), nullptr);
    EXPECT_EQ(shape->MeshCacheRecord(), nullptr);
    // The set is already destroyed and the shape's record is gone, so this call has nothing to
    // remove and reports false.
    EXPECT_FALSE(m_cache->RemoveMeshSet(shape, a));
    EXPECT_EQ(m_cache->EntryCount(), 0u);
}

TEST_F(QvxTessellationCacheTest, ScaleNineLookupThatMissesForTheSameOwnerDropsTheOldSet)
{
    TestPathShape* shape = NewShape();
    // Only the addresses matter: they tell the two owners apart, so the same key byte gives two
    // entries.
    int owner = 0, otherOwner = 0;
    Add(shape, 1, &owner, kQvxMeshKeyScale9);
    QvxMeshSet* theirs = Add(shape, 1, &otherOwner, kQvxMeshKeyScale9);
    // The owner's grid geometry changed: its old set goes in the same lookup.
    EXPECT_EQ(Find(shape, 2, &owner, kQvxMeshKeyScale9), nullptr);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(m_cache->EntryCount(), 1u);
    EXPECT_EQ(Find(shape, 1, &otherOwner, kQvxMeshKeyScale9), theirs);
    // Plain lookups never drop anything.
    EXPECT_EQ(Find(shape, 7, &otherOwner, kQvxMeshKeyPlain), nullptr);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(QvxTessellationCacheTest, LimitHandlerWithNothingToEvictRaisesTheLimit)
{
    TestPathShape* shape = NewShape();
    Add(shape, 1);  // in N: never evicted
    size_t limit = m_cache->Limit();
    EXPECT_EQ(limit, 0x800000u);
    EXPECT_TRUE(m_cache->OnLimitExceeded(m_state->Heap(), 5000));
    // From 0x800000 (8388608) to 8393608: the limit grows by exactly the size asked for.
    EXPECT_EQ(m_cache->Limit(), limit + 5000);
    EXPECT_EQ(m_cache->EvictionCount(), 0u);
    EXPECT_EQ(g_destroyed, 0);
}

TEST_F(QvxTessellationCacheTest, LimitHandlerEvictsTheLeastRecentlyUsedFirst)
{
    TestPathShape* shape = NewShape();
    QvxMeshSet* a = Add(shape, 1);
    QvxMeshSet* b = Add(shape, 2);
    QvxMeshSet* c = Add(shape, 3);
    m_state->EndDisplay();
    // The frame left the order c, b, a, so without this hit a would be evicted first.
    Find(shape, 1);  // order now a, c, b
    EXPECT_EQ(m_cache->LeastRecent(), b);
    size_t limit = m_cache->Limit();
    // One byte is freed by the first eviction.
    EXPECT_TRUE(m_cache->OnLimitExceeded(m_state->Heap(), 1));
    EXPECT_EQ(m_cache->EvictionCount(), 1u);
    EXPECT_EQ(m_cache->Limit(), limit);
    EXPECT_EQ(Find(shape, 2), nullptr);
    // The lookup of the evicted key was a plain miss and left the order alone, so R is now a, c.
    EXPECT_EQ(m_cache->LeastRecent(), c);
    (void)a;
}

TEST_F(QvxTessellationCacheTest, MeshSetInUseStopsTheEviction)
{
    TestPathShape* shape = NewShape();
    QvxMeshSet* a = Add(shape, 1);
    Add(shape, 2);
    m_state->EndDisplay();
    ASSERT_EQ(m_cache->LeastRecent(), a);
    a->SetInUse(true);
    size_t limit = m_cache->Limit();
    EXPECT_TRUE(m_cache->OnLimitExceeded(m_state->Heap(), 100));
    // The set in use is at the tail, and the handler stops there; it doesn't skip ahead to the
    // second set, though that one is free to go.
    EXPECT_EQ(m_cache->EvictionCount(), 0u);
    EXPECT_EQ(m_cache->Limit(), limit + 100);
    EXPECT_EQ(m_cache->EntryCount(), 2u);
    a->SetInUse(false);
}

// The heap asks the cache for room when it reaches its limit: least recently used sets go
// first, sets made in this frame stay, and when that is not enough the limit rises, so
// the allocation never fails.
TEST_F(QvxTessellationCacheTest, CacheHeapNeverRefusesMemoryAtItsLimit)
{
    TestPathShape* shape = NewShape();
    for (uint8_t k = 0; k < 4; ++k)
        Add(shape, k);
    // Puts the four sets in R, where they can be evicted; the one added next stays in N.
    m_state->EndDisplay();
    QvxMeshSet* fresh = Add(shape, 100);
    VMemoryHeap* heap = m_state->Heap();
    std::vector<void*> ballast;
    // Fills the heap until at most 0x40000 bytes are left below the limit.
    while (heap->GetFootprint() + 0x40000 < 0x800000)
    {
        void* p = heap->Alloc(0x10000);
        ASSERT_NE(p, nullptr);
        ballast.push_back(p);
    }
    // Eight blocks of 0x10000 make 0x80000 bytes, twice the room left, so the limit is crossed on
    // the way. Evicting four small sets can't make up for that, so the limit has to rise too.
    for (int i = 0; i < 8; ++i)
    {
        void* p = heap->Alloc(0x10000);
        ASSERT_NE(p, nullptr);
        ballast.push_back(p);
    }
    EXPECT_EQ(m_cache->EvictionCount(), 4u);
    EXPECT_GT(m_cache->Limit(), size_t(0x800000));
    EXPECT_EQ(m_cache->EntryCount(), 1u);
    EXPECT_EQ(Find(shape, 100), fresh);
    // The blocks belong to the state's heap, so they go back before TearDown releases the state.
    for (void* p : ballast)
        heap->Free(p);
}

TEST_F(QvxTessellationCacheTest, EndOfFrameTrimsAGenerationContextAboveItsLimit)
{
    QvxMeshGenContext* context = m_state->Context();
    ASSERT_NE(context, nullptr);
    meshtest::AddPath(context->m_paths, -1, 0, -1, meshtest::Circle(0, 0, 1000, 2000), true);
    context->m_tessellator.Tessellate(context->m_paths, 1);
    size_t used = context->UsedMemory();
    // Also keeps used - 1 below from wrapping around, as the size is unsigned.
    ASSERT_GT(used, 0u);
    // One byte above the use and then one byte below it: the first frame end must keep the memory,
    // the second must give some back.
    context->m_memoryLimit = used + 1;
    m_state->EndDisplay();
    EXPECT_EQ(context->UsedMemory(), used);
    context->m_memoryLimit = used - 1;
    m_state->EndDisplay();
    EXPECT_LT(context->UsedMemory(), used);
}
}
