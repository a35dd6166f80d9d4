/*
 * Checks that a loader has its font cache state from the start, while the cache manager behind
 * that state is made only on demand. One test fetches the state from a fresh loader; the other
 * runs a whole export and then inspects the state of the loader that did the work. ExistingManager
 * reports on the manager without making one, whereas Manager makes it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fonts/QvxFontCacheManagerImpl.h"
#include "fonts/QvxFontCacheState.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/loading/QvxLoader.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tool/MovieExporter.h"
#include "tool/run/MovieLoadForExport.h"

namespace
{
class QvxFontCacheInstallTest : public KernelTest
{
};

TEST_F(QvxFontCacheInstallTest, LoaderCoreInstallsTheFontCacheStateWithoutMakingItsCache)
{
    QvxLoader* loader = NewFileLoader();
    ASSERT_NE(loader, nullptr);
    auto state = static_cast<QvxFontCacheState*>(loader->FetchState(kQvxStateFontCache));
    ASSERT_NE(state, nullptr) << "every loader core installs the font cache state";
    EXPECT_EQ(state->GetStateId(), uint32_t(kQvxStateFontCache));
    EXPECT_EQ(state->flag, 1u);
    EXPECT_EQ(state->ExistingManager(), nullptr);
    // The fetched state is a reference this test owns, so it is given back before the loader is
    // deleted.
    state->Release();
    delete loader;
}

// The converter loads and binds movies with text and never draws: its run must not make
// the cache or its heap "_Font_Cache".
TEST_F(QvxFontCacheInstallTest, CorpusExportMakesNoFontCacheHeap)
{
    TempDir dir;
    const std::string movie = Corpus::Dir() + "/tags/DefineEditText-MX.swf";
    ASSERT_TRUE(std::filesystem::exists(movie)) << movie;
    const std::string out = dir / "out";
    MovieExporter exporter;
    // The count passed to ParseArgs must match these five entries. The pointers borrow from movie
    // and out, which live until the test ends.
    const char* argv[] = {"varareraz", "-q", movie.c_str(), "-d", out.c_str()};
    ASSERT_TRUE(exporter.ParseArgs(5, argv));
    ASSERT_TRUE(exporter.ExportFiles());
    ASSERT_TRUE(std::filesystem::exists(out + "/DefineEditText-MX.qvx")) << "the movie was exported";

    auto state = static_cast<QvxFontCacheState*>(exporter.MovieLoad().Loader()->FetchState(kQvxStateFontCache));
    ASSERT_NE(state, nullptr);
    // This has to come before the Manager call below, which would create the cache being looked
    // for.
    EXPECT_EQ(state->ExistingManager(), nullptr) << "the export made the font cache";
    // The heap comes with the manager only: asked for, it appears.
    QvxFontCacheManagerImpl* manager = state->Manager();
    ASSERT_NE(manager, nullptr);
    VMemoryHeap* heap = VMemory::GlobalHeap->FindOwnerHeap(manager);
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->GetName(), QvxFontCacheState::kHeapName);
    state->Release();
}
}  // namespace
