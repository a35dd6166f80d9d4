// The movie's format pool as the root keeps it: made once, in the root's heap, and
// purged of the formats only it still holds when the root frees memory (restart, a queued
// unload, the heap passing its footprint limit).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxFormatPoolBase.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/SwfWriter.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"

namespace
{
class MovieFormatPoolTest : public KernelTest
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        KernelTest::TearDown();
    }

    // An empty sprite (id 1) named "holder" at depth 1; the movie stops on its one frame.
    bool OpenHolderMovie()
    {
        SwfMovie movie;
        SwfTags nested;
        nested.ShowFrame();
        movie.tags.AddSprite(1, 1, nested);
        movie.tags.PlaceNamed(1, 1, "holder");
        movie.tags.ShowFrame();
        movie.tags.End();
        return movie.WriteFile(dir / "main.swf") && host.Open(dir.Path(), "main.swf");
    }

    QvxFormatPool* Pool() { return QvxFormatPool::OfMovie(host.Root()); }

    // A character format no text of the test movies has: its colour tells it apart.
    static QvxCharFormat ColoredFormat(VMemoryHeap* heap, uint32_t argb)
    {
        QvxCharFormat format(heap);
        format.SetColor(argb);
        return format;
    }

    TempDir dir;
    HeadlessHost host;
};

TEST_F(MovieFormatPoolTest, PoolIsMadeOnceOnFirstRequestInTheRootHeapKeepingResolvedFonts)
{
    ASSERT_TRUE(OpenHolderMovie()) << host.Error();
    QvxMovieRoot* root = host.Root();
    EXPECT_EQ(root->PeekFormatPool(), nullptr) << "a movie without text made a pool it never asked for";

    QvxFormatPoolBase* pool = root->GetFormatPool();
    ASSERT_NE(pool, nullptr) << "the text part's maker was not installed";
    EXPECT_EQ(root->GetFormatPool(), pool) << "a second request made another pool";
    EXPECT_EQ(root->PeekFormatPool(), pool);
    EXPECT_EQ(pool->GetRefCount(), 1) << "the root holds its pool once";
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(pool), root->GetHeap()) << "the pool lies outside the movie's heap";

    QvxFormatPool* textPool = Pool();
    ASSERT_EQ(textPool, pool) << "text does not see the root's pool as its own type";
    EXPECT_FALSE(textPool->DropsCachedFonts()) << "a movie's pool must keep the fonts its text resolved";
    EXPECT_EQ(textPool->Heap(), root->GetHeap());
}

TEST_F(MovieFormatPoolTest, RootPurgeKeepsTableSizesAndDropsParagraphFormatsToo)
{
    ASSERT_TRUE(OpenHolderMovie()) << host.Error();
    QvxFormatPool* pool = Pool();
    ASSERT_NE(pool, nullptr);
    // Enough formats that a purge which refitted its tables would shrink them. They are
    // held while the pool fills, since the heap passing its limit purges the pool too.
    std::vector<QvxCharFormat*> charFormats;
    std::vector<QvxParaFormat*> paraFormats;
    for (uint32_t i = 0; i < 40; ++i)
    {
        QvxCharFormat* charFormat = pool->GetCharFormat(ColoredFormat(pool->Heap(), 0xFF000000u | i));
        ASSERT_NE(charFormat, nullptr);
        charFormats.push_back(charFormat);
        QvxParaFormat paraFormat;
        paraFormat.SetIndent(int16_t(i + 1));
        QvxParaFormat* pooled = pool->GetParaFormat(paraFormat);
        ASSERT_NE(pooled, nullptr);
        paraFormats.push_back(pooled);
    }
    const uint32_t charTable = pool->CharTableSize();
    const uint32_t paraTable = pool->ParaTableSize();
    EXPECT_GE(pool->CharFormatCount(), 40u);
    EXPECT_GE(pool->ParaFormatCount(), 40u);
    for (QvxCharFormat* format : charFormats)
        format->Release();
    for (QvxParaFormat* format : paraFormats)
        format->Release();

    host.Root()->PurgeFormatPool();
    EXPECT_EQ(pool->CharFormatCount(), 0u);
    EXPECT_EQ(pool->ParaFormatCount(), 0u) << "the paragraph formats were not purged";
    EXPECT_EQ(pool->CharTableSize(), charTable) << "the root's purge must keep the table's size";
    EXPECT_EQ(pool->ParaTableSize(), paraTable);
}

// Each place where the root gives memory back first drops the formats only the pool holds
// and keeps the ones someone else still holds.
TEST_F(MovieFormatPoolTest, EachMemoryReleasePointPurgesThePool)
{
    struct Row
    {
        const char* name;
        std::function<void(HeadlessHost&)> act;
    };
    const std::vector<Row> rows = {
        {"restart", [](HeadlessHost& host) { host.Restart(); }},
        {"unloading a clip",
         [](HeadlessHost& host) {
             QvxMovieRoot* root = host.Root();
             VASRunContext* ctx = root->GetLevel0Sprite()->GetOwnRunContext();
             VASScriptTarget* holder = ctx->FindTarget(
                 VASAtom(root->GetAtomTable()->InternCStr("_level0.holder")), VASVariableRequest::kQuiet);
             ASSERT_NE(holder, nullptr);
             root->QueueLoadForCharacter(holder, "", 0, nullptr);
             host.Step();
         }},
        {"unloading a level",
         [](HeadlessHost& host) {
             QvxMovieRoot* root = host.Root();
             ASSERT_NE(root->CreateEmptyLevel(3), nullptr);
             root->QueueLoad(nullptr, 3, "", 0, false);
             host.Step();
             EXPECT_EQ(root->FindLevelSprite(3), nullptr) << "the level was not unloaded";
         }},
        {"heap passing its footprint limit",
         [](HeadlessHost& host) {
             QvxMovieMemoryContext* context = host.Root()->GetMemoryContext();
             ASSERT_NE(context, nullptr);
             VMemoryHeap* heap = context->Heap();
             // Measured from here, two large blocks are growth the policy collects for.
             context->ResetLimit(context->CurrentLimit());
             void* first = heap->Alloc(4 * 1024 * 1024);
             void* second = heap->Alloc(4 * 1024 * 1024);
             EXPECT_NE(first, nullptr);
             EXPECT_NE(second, nullptr);
             heap->Free(first);
             heap->Free(second);
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(OpenHolderMovie()) << host.Error();
        QvxFormatPool* pool = Pool();
        ASSERT_NE(pool, nullptr);
        const QvxCharFormat loose = ColoredFormat(pool->Heap(), 0xFF102030u);
        const QvxCharFormat kept = ColoredFormat(pool->Heap(), 0xFF405060u);
        QvxCharFormat* held = pool->GetCharFormat(kept);
        QvxCharFormat* dropped = pool->GetCharFormat(loose);
        ASSERT_NE(held, nullptr);
        ASSERT_NE(dropped, nullptr);
        dropped->Release();
        ASSERT_EQ(dropped->GetRefCount(), 1) << "only the pool holds the loose format";

        row.act(host);
        if (HasFatalFailure())
            return;

        // The held format is still the pooled one: interning its twin finds it.
        EXPECT_EQ(held->GetRefCount(), 2) << "the pool let go of a format a holder still had";
        QvxCharFormat* again = pool->GetCharFormat(kept);
        EXPECT_EQ(again, held);
        if (again)
            again->Release();
        // The loose one is gone: interning its twin adds a format to the set.
        const uint32_t count = pool->CharFormatCount();
        QvxCharFormat* twin = pool->GetCharFormat(loose);
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(pool->CharFormatCount(), count + 1) << "the pool was not purged";
        twin->Release();
        held->Release();
        EXPECT_EQ(host.Close(), "");
    }
}
} // namespace
