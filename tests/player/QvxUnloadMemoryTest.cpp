// After an unload the memory policy measures the instance heap's growth from the
// footprint left behind, not from an older one: the unloaded movie's memory must not
// count as growth since the last collection.

#include <gtest/gtest.h>

#include <string>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHostFixture.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
class UnloadMemoryTest : public HeadlessHostFixture
{
};

// An empty sprite (id 1) named "holder" at depth 1, over two frames.
SwfMovie HolderMovie()
{
    SwfMovie movie;
    SwfTags nested;
    nested.ShowFrame();
    movie.tags.AddSprite(1, 1, nested);
    movie.tags.PlaceNamed(1, 1, "holder");
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}
} // namespace

TEST_F(UnloadMemoryTest, UnloadRecordsTheHeapFootprintSoOlderGrowthDoesNotForceACollection)
{
    ASSERT_TRUE(HolderMovie().WriteFile(dir / "main.swf"));
    ASSERT_TRUE(host.Open(dir.Path(), "main.swf")) << host.Error();
    QvxMovieRoot* root = host.Root();
    QvxMovieMemoryContext* context = root->GetMemoryContext();
    ASSERT_NE(context, nullptr);
    VMemoryHeap* heap = context->Heap();
    ASSERT_NE(heap, nullptr);
    context->ResetLimit(context->CurrentLimit());

    // The heap grows by far more than a quarter of its footprint, with a block the unload
    // does not free: measured from the last collection that is growth to collect for.
    void* block = heap->Alloc(4 * 1024 * 1024);
    ASSERT_NE(block, nullptr);
    const size_t limit = context->CurrentLimit();

    VASRunContext* ctx = root->GetLevel0Sprite()->GetOwnRunContext();
    VASScriptTarget* holder = ctx->FindTarget(VASAtom(root->GetAtomTable()->InternCStr("_level0.holder")),
                                              VASVariableRequest::kQuiet);
    ASSERT_NE(holder, nullptr);
    root->QueueLoadForCharacter(holder, "", 0, nullptr);
    host.Step();
    EXPECT_EQ(root->GetPendingLoadCount(), 0u);
    EXPECT_EQ(context->CurrentLimit(), limit) << "recording the footprint changed the heap's limit";

    // Measured from the unload, the heap has hardly grown: passing the limit by a little
    // raises it without asking the runtime to collect.
    int reclaims = 0;
    context->SetReclaimer([](void* owner) { ++*static_cast<int*>(owner); }, &reclaims);
    EXPECT_TRUE(context->OnLimitExceeded(heap, 1024));
    EXPECT_EQ(reclaims, 0) << "the growth before the unload was taken for growth since the last collection";
    EXPECT_GE(context->CurrentLimit(), limit + 1024);
    context->SetReclaimer(nullptr, nullptr);
    heap->Free(block);
}
