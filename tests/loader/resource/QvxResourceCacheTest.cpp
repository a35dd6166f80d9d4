/*
 * These tests follow a resource from its first lookup to its last release. BeginLookup on the
 * table finds a live resource, joins a load in progress or makes a new slot, and whoever gets
 * kNewSlot must resolve it, fail it or give it up by dropping the lookup. Waiters on the same slot
 * then receive that outcome from WaitForResource. The table lists resources without holding a
 * reference, so the last release also removes the entry; only resources passed to HoldResource are
 * kept alive by the cache. The fixture makes a fresh cache for each test and counts destroyed
 * resources in one global.
 */
#include "loader/resource/QvxResourceCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/thread/VThread.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/resource/QvxExternalFileInfo.h"
#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceTable.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Atomic because a last release, and so the destructor, can run on a thread other than the one
// that reads the count. SetUp resets it for each test.
std::atomic<int> g_destroyed{0};

// Reports whatever key it was given, so a test can give it the key of its slot or deliberately a
// different one.
class KeyedResource : public QvxResource
{
public:
    explicit KeyedResource(const QvxCacheKey& key) : m_key(key) {}
    QvxCacheKey CacheKey() const override { return m_key; }
    uint16_t TypeCode() const override { return kQvxResourceMovieData; }

protected:
    ~KeyedResource() override { ++g_destroyed; }

private:
    QvxCacheKey m_key;
};

// A counted stand-in for loader states (file openers and the like).
class TestState : public VRefCounted
{
};

class QvxResourceCacheTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        g_destroyed = 0;
        m_cache = new QvxResourceCache(false);
        ASSERT_NE(m_cache, nullptr);
        // Borrowed from the cache and not released by the fixture. A test that replaces m_cache
        // leaves this pointer on the old cache's table, so it must not be used after that.
        m_table = m_cache->Table();
        ASSERT_NE(m_table, nullptr);
    }
    void TearDown() override
    {
        m_cache->Release();
        KernelTest::TearDown();
    }

    // The time is fixed and there are no states, so two of these keys differ only by their URL.
    static QvxCacheKey Key(const char* url) { return QvxCacheKey::MakeMovieKey(url, 1000, nullptr, nullptr, nullptr); }

    QvxResourceCache* m_cache = nullptr;
    QvxResourceTable* m_table = nullptr;
};
}

TEST_F(QvxResourceCacheTest, ThreadsAskingForOneKeyLoadItOnceAndAllGetIt)
{
    constexpr int kThreads = 8;
    std::atomic<int> loads{0};
    std::atomic<int> ready{0};
    // Sized before the threads start; each thread writes only its own element, so the vector needs
    // no lock.
    std::vector<QvxResource*> results(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            // Holds the threads back until all eight have arrived, so that their lookups really
            // compete for the key.
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            QvxCacheKey key = Key("movies/shared.swf");
            QvxCacheLookup lookup;
            if (m_table->BeginLookup(key, &lookup) == QvxCacheLookup::kNewSlot)
            {
                ++loads;
                // Loading takes a while, so the others find the slot in progress.
                VThread::SleepMilliseconds(50);
                auto resource = new KeyedResource(key);
                lookup.Slot()->Resolve(resource);
                // The loader can drop its own reference before it waits, because the resolved slot
                // keeps the resource alive.
                resource->Release();
            }
            // Adds a reference that belongs to the caller and stays valid after the lookup is
            // gone. The loader thread collects its result in the same way as the waiters.
            results[t] = lookup.WaitForResource();
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(loads.load(), 1);
    ASSERT_NE(results[0], nullptr);
    for (QvxResource* r : results)
        EXPECT_EQ(r, results[0]);
    // One reference per caller, no more: the table itself holds none.
    EXPECT_EQ(results[0]->GetRefCount(), kThreads);
    for (QvxResource* r : results)
        r->Release();
    EXPECT_EQ(g_destroyed.load(), 1);
    EXPECT_EQ(m_table->EntryCount(), 0u);
}

// Fail wakes the waiter with a null resource and the loader's text, and takes the entry out of the
// table.
TEST_F(QvxResourceCacheTest, FailedSlotReportsItsTextToWaitersAndALaterLookupLoadsAgain)
{
    QvxCacheKey key = Key("movies/broken.swf");
    QvxCacheLookup loader;
    ASSERT_EQ(m_table->BeginLookup(key, &loader), QvxCacheLookup::kNewSlot);

    std::atomic<bool> waiting{false};
    // Starts as a non-null marker that is never dereferenced, so the null seen later must have
    // come from WaitForResource.
    QvxResource* waited = reinterpret_cast<QvxResource*>(1);
    VString text;
    QvxCacheLookup::State stateAfter = QvxCacheLookup::kNone;
    std::thread waiter([&] {
        QvxCacheLookup lookup;
        EXPECT_EQ(m_table->BeginLookup(Key("movies/broken.swf"), &lookup), QvxCacheLookup::kLoadingElsewhere);
        // Set only after BeginLookup has joined the slot. If the main thread failed the slot
        // earlier, this lookup would find no entry and become a loader itself.
        waiting = true;
        waited = lookup.WaitForResource();
        stateAfter = lookup.GetState();
        // The argument is the fallback for a lookup that has no text of its own; here the slot's
        // text wins.
        text = lookup.ErrorText("generic");
    });
    while (!waiting)
        std::this_thread::yield();
    // Gives the waiter time to block inside WaitForResource, though the expected result is the
    // same if it arrives after the failure.
    VThread::SleepMilliseconds(20);
    loader.Slot()->Fail("Error: QvxLoader failed to open 'movies/broken.swf'\n");
    waiter.join();

    EXPECT_EQ(waited, nullptr);
    EXPECT_EQ(stateAfter, QvxCacheLookup::kFailed);
    EXPECT_STREQ(text.ToCStr(), "Error: QvxLoader failed to open 'movies/broken.swf'\n");
    EXPECT_EQ(m_table->EntryCount(), 0u);

    // The first lookup still has the failed slot at this point, yet the key gets a new one because
    // the table no longer lists the old.
    QvxCacheLookup retry;
    EXPECT_EQ(m_table->BeginLookup(key, &retry), QvxCacheLookup::kNewSlot);
}

// An empty key fails at once without a slot, so there is nothing to wait for and ErrorText returns
// the caller's fallback.
TEST_F(QvxResourceCacheTest, EmptyKeyIsNeverListed)
{
    QvxCacheLookup lookup;
    EXPECT_EQ(m_table->BeginLookup(QvxCacheKey(), &lookup), QvxCacheLookup::kFailed);
    EXPECT_EQ(lookup.WaitForResource(), nullptr);
    EXPECT_STREQ(lookup.ErrorText("no key").ToCStr(), "no key");
    EXPECT_EQ(m_table->EntryCount(), 0u);
}

// Every block its own system allocation, so that a failing system allocator fails the
// slot whatever pages are already held.
class QvxResourceCacheNoMemoryTest : public QvxResourceCacheTest
{
protected:
    // The constructor runs before SetUp, so the mode is chosen before the cache is made.
    QvxResourceCacheNoMemoryTest() { m_mode = VHeapEngineMode::Direct; }
};

TEST_F(QvxResourceCacheNoMemoryTest, SlotThatCannotBeMadeFailsTheLookup)
{
    QvxCacheKey key = Key("nomemory.swf");
    QvxCacheLookup lookup;
    // The key is built beforehand and the results are checked afterwards, so that only BeginLookup
    // runs while allocation fails.
    Allocator().FailAfter(0);
    QvxCacheLookup::State state = m_table->BeginLookup(key, &lookup);
    Allocator().FailAfter(-1);
    EXPECT_EQ(state, QvxCacheLookup::kFailed);
    EXPECT_EQ(lookup.Slot(), nullptr);
    EXPECT_EQ(lookup.WaitForResource(), nullptr);
    EXPECT_EQ(m_table->EntryCount(), 0u);
    // With memory back, the same key gets a slot, which shows that the failed attempt left no
    // entry behind.
    QvxCacheLookup again;
    EXPECT_EQ(m_table->BeginLookup(key, &again), QvxCacheLookup::kNewSlot);
}

TEST_F(QvxResourceCacheTest, SlotGivenUpWithoutResultLeavesTheTable)
{
    QvxCacheKey key = Key("a.swf");
    {
        // Leaving this scope without Resolve or Fail gives the slot up. The destructor has to
        // remove the entry, or later lookups would join a load that nobody finishes.
        QvxCacheLookup lookup;
        ASSERT_EQ(m_table->BeginLookup(key, &lookup), QvxCacheLookup::kNewSlot);
        EXPECT_EQ(m_table->EntryCount(), 1u);
    }
    EXPECT_EQ(m_table->EntryCount(), 0u);
    QvxCacheLookup again;
    EXPECT_EQ(m_table->BeginLookup(key, &again), QvxCacheLookup::kNewSlot);
}

TEST_F(QvxResourceCacheTest, LastReleaseRemovesTheEntryAndFindResourceNeverMakesASlot)
{
    QvxCacheKey key = Key("b.swf");
    QvxResource* resource;
    {
        QvxCacheLookup lookup;
        ASSERT_EQ(m_table->BeginLookup(key, &lookup), QvxCacheLookup::kNewSlot);
        resource = new KeyedResource(key);
        // The reference from new is kept here, so once the lookup is gone it is the only one left.
        lookup.Slot()->Resolve(resource);
    }
    // A hit adds a reference, which has to be released before the count can reach zero below.
    QvxResource* found = m_table->FindResource(key);
    EXPECT_EQ(found, resource);
    found->Release();
    EXPECT_EQ(resource->OwningTable(), m_table);
    resource->Release();
    EXPECT_EQ(g_destroyed.load(), 1);
    // A miss returns null, and the entry count of 0 shows that no slot was made for it, unlike
    // with BeginLookup.
    EXPECT_EQ(m_table->FindResource(key), nullptr);
    EXPECT_EQ(m_table->EntryCount(), 0u);
}

// The lookup may come before or after the last release takes effect. Either it gains a reference
// while the resource is alive, or it gets a new slot; a resource whose count has reached zero must
// not be handed out.
TEST_F(QvxResourceCacheTest, LookupRacingTheLastReleaseNeverReturnsTheDyingResource)
{
    QvxCacheKey key = Key("race.swf");
    for (int round = 0; round < 200; ++round)
    {
        QvxResource* resource;
        {
            QvxCacheLookup lookup;
            m_table->BeginLookup(key, &lookup);
            ASSERT_EQ(lookup.GetState(), QvxCacheLookup::kNewSlot);
            resource = new KeyedResource(key);
            lookup.Slot()->Resolve(resource);
        }
        std::thread releaser([resource] { resource->Release(); });
        QvxCacheLookup lookup;
        QvxCacheLookup::State state = m_table->BeginLookup(key, &lookup);
        if (state == QvxCacheLookup::kResolved)
        {
            // It was still alive: we hold it, it must not have died under us.
            EXPECT_GE(lookup.Resource()->GetRefCount(), 1);
            // Joining first makes the lookup's reference the last one, so Reset destroys the
            // resource and clears the entry on this thread.
            releaser.join();
            lookup.Reset();
        }
        else
        {
            // Only this thread makes slots, so kLoadingElsewhere cannot occur. The dying resource
            // must also leave the new slot's entry alone when it removes itself.
            ASSERT_EQ(state, QvxCacheLookup::kNewSlot);
            releaser.join();
            lookup.Reset();
        }
        ASSERT_EQ(m_table->EntryCount(), 0u) << "round " << round;
    }
    // One resource per round, each destroyed exactly once whichever side won.
    EXPECT_EQ(g_destroyed.load(), 200);
}

TEST_F(QvxResourceCacheTest, DropEntryOfLeavesAnEntryThatListsAnotherResourceOrASlot)
{
    QvxCacheKey key = Key("c.swf");
    QvxCacheLookup lookup;
    ASSERT_EQ(m_table->BeginLookup(key, &lookup), QvxCacheLookup::kNewSlot);
    // It has the key of the entry but was never given to the slot, so a removal that went by key
    // alone would drop the wrong entry.
    auto stranger = new KeyedResource(key);
    m_table->DropEntryOf(stranger);
    EXPECT_EQ(m_table->EntryCount(), 1u) << "a slot's entry is left alone";

    auto listed = new KeyedResource(key);
    lookup.Slot()->Resolve(listed);
    // The entry now lists a resource, but a different one, so it has to stay.
    m_table->DropEntryOf(stranger);
    QvxResource* found = m_table->FindResource(key);
    EXPECT_EQ(found, listed);
    found->Release();
    stranger->Release();
    listed->Release();
    // The lookup still keeps the resolved resource alive, so the entry goes only with this Reset.
    lookup.Reset();
    EXPECT_EQ(m_table->EntryCount(), 0u);
}

// The slot was made for one key and is resolved with a resource that reports another. Listing it
// would let a later lookup receive a resource that does not match, so it goes to the waiters and
// the entry is removed.
TEST_F(QvxResourceCacheTest, ResourceWithAnotherKeyReachesWaitersButIsNotListed)
{
    QvxCacheLookup lookup;
    ASSERT_EQ(m_table->BeginLookup(Key("d.swf"), &lookup), QvxCacheLookup::kNewSlot);
    auto resource = new KeyedResource(Key("other.swf"));
    lookup.Slot()->Resolve(resource);
    QvxResource* got = lookup.WaitForResource();
    EXPECT_EQ(got, resource);
    EXPECT_EQ(m_table->EntryCount(), 0u);
    // An unlisted resource has no table to leave when it is destroyed.
    EXPECT_EQ(resource->OwningTable(), nullptr);
    got->Release();
    resource->Release();
    lookup.Reset();
    EXPECT_EQ(g_destroyed.load(), 1);
}

TEST_F(QvxResourceCacheTest, HeldResourcesLiveAsLongAsTheCache)
{
    auto resource = new KeyedResource(Key("held.swf"));
    m_table->HoldResource(resource);
    // Holding is a set, not a count: the second call adds no reference, so the total is one from
    // new and one from the cache, and a single drop undoes both calls.
    m_table->HoldResource(resource);
    EXPECT_EQ(resource->GetRefCount(), 2);
    EXPECT_EQ(m_cache->HeldCount(), 1u);
    m_table->DropHeldResource(resource);
    EXPECT_EQ(resource->GetRefCount(), 1);
    m_table->HoldResource(resource);
    // Only the cache's reference is left now, so the resource lives until the cache goes.
    resource->Release();
    EXPECT_EQ(g_destroyed.load(), 0);
    m_cache->Release();
    EXPECT_EQ(g_destroyed.load(), 1);
    // TearDown releases m_cache, so it needs a new one here.
    m_cache = new QvxResourceCache(false);
}

TEST_F(QvxResourceCacheTest, ListedResourceOutlivesTheCache)
{
    QvxCacheKey key = Key("survivor.swf");
    QvxResource* resource;
    {
        QvxCacheLookup lookup;
        ASSERT_EQ(m_table->BeginLookup(key, &lookup), QvxCacheLookup::kNewSlot);
        resource = new KeyedResource(key);
        lookup.Slot()->Resolve(resource);
    }
    // The table still lists the resource when its cache is released; the test's own reference is
    // what keeps the resource alive.
    m_cache->Release();
    m_cache = new QvxResourceCache(false);
    // Its last release still finds a live table to leave.
    resource->Release();
    EXPECT_EQ(g_destroyed.load(), 1);
}

TEST_F(QvxResourceCacheTest, CollectResourcesCountsEveryLiveResource)
{
    QvxResource* a;
    QvxResource* b;
    {
        QvxCacheLookup la, lb, lc;
        m_table->BeginLookup(Key("a.swf"), &la);
        m_table->BeginLookup(Key("b.swf"), &lb);
        // This slot stays unresolved, so the collection below must hold two resources and not
        // three.
        m_table->BeginLookup(Key("c.swf"), &lc);
        a = new KeyedResource(Key("a.swf"));
        b = new KeyedResource(Key("b.swf"));
        la.Slot()->Resolve(a);
        lb.Slot()->Resolve(b);
        // Collected pointers are counted and have to be released one by one. Their order is not
        // fixed, which is why both are accepted.
        VArray<QvxResource*> collected;
        m_table->CollectResources(&collected);
        ASSERT_EQ(collected.Size(), 2u);
        EXPECT_TRUE((collected[0] == a && collected[1] == b) || (collected[0] == b && collected[1] == a));
        for (QvxResource* r : collected)
            r->Release();
    }
    a->Release();
    b->Release();
}

TEST_F(QvxResourceCacheTest, MovieKeysCompareEveryPart)
{
    auto opener = new TestState;
    auto otherOpener = new TestState;
    auto creator = new TestState;
    QvxCacheKey base = QvxCacheKey::MakeMovieKey("dir/m.swf", 77, opener, creator, nullptr);
    // Apart from the first row, each one changes a single part of the base key. The row that adds
    // 2^32 to 77 keeps the low 32 bits equal, so it catches a comparison that cuts the time to 32
    // bits.
    struct Case
    {
        const char* name;
        QvxCacheKey key;
        bool equal;
    } cases[] = {
        {"same", QvxCacheKey::MakeMovieKey("dir/m.swf", 77, opener, creator, nullptr), true},
        {"url case", QvxCacheKey::MakeMovieKey("dir/M.swf", 77, opener, creator, nullptr), false},
        {"time", QvxCacheKey::MakeMovieKey("dir/m.swf", 78, opener, creator, nullptr), false},
        {"time high half", QvxCacheKey::MakeMovieKey("dir/m.swf", 77 + (int64_t(1) << 32), opener, creator, nullptr), false},
        {"opener", QvxCacheKey::MakeMovieKey("dir/m.swf", 77, otherOpener, creator, nullptr), false},
        {"no creator", QvxCacheKey::MakeMovieKey("dir/m.swf", 77, opener, nullptr, nullptr), false},
        {"state 26", QvxCacheKey::MakeMovieKey("dir/m.swf", 77, opener, creator, otherOpener), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(base.Equals(c.key), c.equal) << c.name;
        // Hashes are compared only for equal keys, since different keys may share a hash.
        if (c.equal)
            EXPECT_EQ(base.Hash(), c.key.Hash()) << c.name;
    }
    EXPECT_EQ(base.KeyKind(), uint32_t(kQvxKeyFile));
    EXPECT_STREQ(base.FileName(), "dir/m.swf");
    EXPECT_FALSE(base.Equals(QvxCacheKey())) << "the empty key equals only itself";
    EXPECT_TRUE(QvxCacheKey().Equals(QvxCacheKey()));
    base.Clear();
    for (Case& c : cases)
        c.key.Clear();
    opener->Release();
    otherOpener->Release();
    creator->Release();
}

TEST_F(QvxResourceCacheTest, SoundKeysOfOneFileAreSharedWhateverTheirFormatWords)
{
    class Info : public QvxExternalFileInfo
    {
    public:
        Info(uint32_t format, const char* name) : QvxExternalFileInfo(format, nullptr, name) {}
    };
    auto opener = new TestState;
    // The first two descriptions differ only in their format word and the third only in its name,
    // so the key has to ignore the one and respect the other.
    auto mp3 = new Info(2, "sounds/click.wav");
    auto pcm = new Info(3, "sounds/click.wav");
    auto other = new Info(2, "sounds/clack.wav");
    QvxCacheKey a = QvxCacheKey::MakeSoundFileKey(opener, mp3);
    QvxCacheKey b = QvxCacheKey::MakeSoundFileKey(opener, pcm);
    QvxCacheKey c = QvxCacheKey::MakeSoundFileKey(opener, other);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(a.Hash(), b.Hash()) << "equal keys must hash alike to be found";
    EXPECT_FALSE(a.Equals(c));
    // A key therefore cannot simply take over this hash: the two equal keys would hash apart and
    // the second lookup would load the file again.
    EXPECT_NE(mp3->Hash(), pcm->Hash()) << "the description's own hash keeps the format";

    QvxResource* first;
    {
        QvxCacheLookup lookup;
        ASSERT_EQ(m_table->BeginLookup(a, &lookup), QvxCacheLookup::kNewSlot);
        first = new KeyedResource(a);
        lookup.Slot()->Resolve(first);
    }
    QvxCacheLookup second;
    // The resource was listed under the first key and is found through the second.
    EXPECT_EQ(m_table->BeginLookup(b, &second), QvxCacheLookup::kResolved);
    EXPECT_EQ(second.Resource(), first);
    second.Reset();
    first->Release();
    a.Clear();
    b.Clear();
    c.Clear();
    mp3->Release();
    pcm->Release();
    other->Release();
    opener->Release();
}

TEST_F(QvxResourceCacheTest, DefinitionKeysNeedTheSameMovieDataAndEveryBindState)
{
    auto movie = new KeyedResource(Key("m.swf"));
    auto state = new TestState;
    // The same state stands at position 0 here and at position 1 in the other array, so only a
    // comparison by position tells them apart.
    VRefCounted* states[QvxCacheKey::kBindStateCount] = {state, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr};
    VRefCounted* otherStates[QvxCacheKey::kBindStateCount] = {nullptr, state, nullptr, nullptr, nullptr,
                                                              nullptr, nullptr, nullptr, nullptr};
    QvxCacheKey a = QvxCacheKey::MakeDefinitionKey(movie, states);
    QvxCacheKey b = QvxCacheKey::MakeDefinitionKey(movie, states);
    QvxCacheKey c = QvxCacheKey::MakeDefinitionKey(movie, otherStates);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(a.Hash(), b.Hash());
    EXPECT_FALSE(a.Equals(c)) << "states are compared pairwise, not as a set";
    EXPECT_EQ(a.KeyKind(), uint32_t(kQvxKeyMovieDefinition));
    EXPECT_EQ(a.FileName(), nullptr);
    // One reference from new and one for each of the three keys.
    EXPECT_EQ(movie->GetRefCount(), 4);
    a.Clear();
    b.Clear();
    c.Clear();
    movie->Release();
    state->Release();
}
