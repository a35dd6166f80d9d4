/*
 * Follows what a loader contributes to the profiler server from its construction to its deletion.
 * The tests build loaders directly, or open a movie through HeadlessHost, and then look from both
 * ends: at the listener installed in the font cache state, and at the lists that CollectImages
 * fills. CollectImages takes an image list and a font list, and a test passes null for the one it
 * does not want. The glyph counters belong to the server rather than to a loader, so they are
 * compared with values read beforehand. References taken from a loader are given back before that
 * loader is deleted.
 */
#include "profiler/QvxKlyServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fonts/QvxFontCacheManagerImpl.h"
#include "fonts/QvxFontCacheState.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/loading/QvxLoader.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/resource/QvxResourceTable.h"
#include "loader/states/QvxState.h"
#include "profiler/QvxKlyGlyphListener.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfWriter.h"

// What the profiler gathers from the loaders it was told of: their font caches' glyph
// events, the images of their resource libraries, and the font lists of the movies.

namespace
{
class KlyServerCollectTest : public KernelTest
{
protected:
    static QvxKlyServer* Server() { return QvxKlyServer::Current(); }

    // The caller gets a reference and has to release it, which both callers do before deleting the
    // loader. The cast is unchecked and relies on kQvxStateFontCache naming a state of this type.
    static QvxFontCacheState* FontCacheOf(QvxLoader* loader)
    {
        QvxState* state = loader->FetchState(kQvxStateFontCache);
        return static_cast<QvxFontCacheState*>(state);
    }
};
} // namespace

TEST_F(KlyServerCollectTest, RegisteredLoaderFontCacheReportsGlyphsWithoutBeingMadeEarly)
{
    ASSERT_NE(Server(), nullptr);
    QvxLoader* loader = new QvxLoader(nullptr, nullptr, nullptr);
    // Construction alone must put the loader on the server's list; the test makes no registering
    // call in between.
    ASSERT_TRUE(Server()->HasLoader(loader));
    QvxFontCacheState* state = FontCacheOf(loader);
    ASSERT_NE(state, nullptr);
    QvxGlyphRasterListener* listener = state->RasterListener();
    ASSERT_EQ(listener, QvxKlyGlyphListener::Instance()) << "the registered loader's font cache is not watched";
    // Watching must not make the cache: a program that never draws text keeps no heap.
    EXPECT_EQ(state->ExistingManager(), nullptr);

    QvxFontCacheManagerImpl* manager = state->Manager();
    ASSERT_NE(manager, nullptr);
    // The listener was set on the state while no manager existed, so the state has to hand it on
    // when Manager() makes one.
    ASSERT_EQ(manager->RasterPool().RasterListener(), listener) << "the cache made later lost the listener";

    // Rasterised and evicted glyphs are counted, glyphs that did not fit are not, and an
    // upload batch counts once whatever its size.
    const uint32_t raster = Server()->GlyphRasterCount();
    const uint32_t evicted = Server()->GlyphEvictCount();
    const uint32_t uploads = Server()->GlyphUploadCount();
    QvxGlyphRasterListener* pool = manager->RasterPool().RasterListener();
    pool->OnGlyphRasterized(nullptr, VRectF{0, 0, 4, 4}, 0, nullptr, 4, 4, 4);
    pool->OnGlyphRasterized(nullptr, VRectF{4, 0, 8, 4}, 0, nullptr, 4, 4, 4);
    pool->OnGlyphDidNotFit(QvxGlyphKey(), 2000, 2000);
    pool->OnGlyphEvicted(nullptr);
    pool->OnGlyphsUploaded(0, 17);
    // The five calls above must move the three counters by 2, 1 and 1: the glyph that did not fit
    // adds nothing to the raster count, and the batch of 17 adds one upload.
    EXPECT_EQ(Server()->GlyphRasterCount(), raster + 2);
    EXPECT_EQ(Server()->GlyphEvictCount(), evicted + 1);
    EXPECT_EQ(Server()->GlyphUploadCount(), uploads + 1);

    state->Release();
    delete loader;
    // Deletion must also take the loader off the list. The old pointer serves here only as the
    // address to look up.
    EXPECT_FALSE(Server()->HasLoader(loader));
}

TEST_F(KlyServerCollectTest, SeparatelyAccountedLoaderIsNeitherListedNorWatched)
{
    QvxLoaderConfig config;
    // The flag travels in the constructor's config because listing happens during construction: a
    // flag set afterwards would come too late to keep the loader out.
    config.flags = kQvxLoaderSeparateAccounting;
    QvxLoader* loader = new QvxLoader(config);
    EXPECT_FALSE(Server()->HasLoader(loader));
    QvxFontCacheState* state = FontCacheOf(loader);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->RasterListener(), nullptr);
    state->Release();
    delete loader;
}

TEST_F(KlyServerCollectTest, ImagesOfALoadersResourceLibraryAreListedWhileAlive)
{
    QvxLoader* loader = new QvxLoader(nullptr, nullptr, nullptr);
    QvxResourceTable* table = loader->Cache() ? loader->Cache()->Table() : nullptr;
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->ImageHeap(), nullptr);

    QvxImage* image = QvxImage::Create(Image_RGBA, 8, 4, nullptr);
    ASSERT_NE(image, nullptr);
    // The test holds its own references to the image and the holder until the end, so both outlive
    // the resource that is released halfway through.
    QvxImageHolder* holder = new QvxImageHolder(image, false);
    const QvxCacheKey key = QvxCacheKey::MakeMovieKey("library/picture.png", 1, nullptr, nullptr, nullptr);
    QvxCacheLookup lookup;
    // kNewSlot means that the key was not in the table yet, which leaves it to this caller to
    // resolve the slot with a resource.
    ASSERT_EQ(table->BeginLookup(key, &lookup), QvxCacheLookup::kNewSlot);
    QvxBitmapResource* resource = new QvxBitmapResource(holder, key, 1);
    lookup.Slot()->Resolve(resource);
    lookup.Reset();

    QvxKlyServer::ImageList images;
    Server()->CollectImages(&images, nullptr);
    const std::string group = std::string("[Heap] ") + table->ImageHeap()->GetName();
    int listed = 0;
    for (const QvxKlyServer::ImageEntry& entry : images)
    {
        // The server may list other images too, so entries are matched by the holder's id. The
        // count must come to exactly 1, which rules out a duplicate as well as a missing entry.
        if (entry.id != holder->GetId())
            continue;
        ++listed;
        EXPECT_EQ(entry.image, image);
        EXPECT_EQ(std::string(entry.group.ToCStr()), group);
    }
    EXPECT_EQ(listed, 1);
    QvxKlyServer::ReleaseImages(&images);

    // A library lists no resource nobody holds any more.
    const uint32_t id = holder->GetId();
    // This has to be the last reference, so the table must not keep the resource alive by itself.
    // The image and its holder still exist at this point, which shows that a listing depends on
    // the resource and not on the image.
    resource->Release();
    Server()->CollectImages(&images, nullptr);
    for (const QvxKlyServer::ImageEntry& entry : images)
        EXPECT_NE(entry.id, id);
    QvxKlyServer::ReleaseImages(&images);

    holder->Release();
    image->Release();
    delete loader;
}

TEST_F(KlyServerCollectTest, FontListNamesStyleGlyphsLayoutAndIdOfEachFont)
{
    struct Row
    {
        uint16_t id;
        const char* name;
        bool bold, italic, layout;
        size_t glyphs;
        const char* expected;
    };
    // The texts follow three rules: bold wins when a font is both bold and italic, a font without
    // layout is marked "static only", and the id is printed in hexadecimal without padding, so
    // 0x1A ends as "(I1A)".
    const Row rows[] = {
        {1, "Sample", true, false, true, 3, "Sample - Bold, 3 glyphs (I1)"},
        {2, "Serif", false, true, false, 1, "Serif - Italic, 1 glyphs, static only (I2)"},
        {0x1A, "Both", true, true, true, 2, "Both - Bold, 2 glyphs (I1A)"},
        {0x2B, "Plain", false, false, false, 0, "Plain, 0 glyphs, static only (I2B)"},
    };
    TempDir dir;
    SwfMovie movie;
    const SwfTestFont sample = SampleSwfTestFont();
    for (const Row& row : rows)
    {
        SwfTestFont font;
        font.id = row.id;
        font.name = row.name;
        font.bold = row.bold;
        font.italic = row.italic;
        font.hasLayout = row.layout;
        // Glyph shapes are borrowed from the sample font, so a row must not ask for more glyphs
        // than that font has; the largest request is 3.
        for (size_t i = 0; i < row.glyphs; ++i)
            font.glyphs.push_back(sample.glyphs[i]);
        movie.tags.Add(48, font.DefineFont2());
    }
    movie.tags.ShowFrame();
    ASSERT_TRUE(movie.WriteFile(dir / "fonts.swf", 'F'));
    HeadlessHost host;
    ASSERT_TRUE(host.Open(dir.Path(), "fonts.swf")) << host.Error();
    ASSERT_TRUE(Server()->HasMovie(host.Root()));

    QvxKlyServer::FontList fonts;
    Server()->CollectImages(nullptr, &fonts);
    std::vector<std::string> texts;
    for (const QvxKlyServer::FontListEntry& entry : fonts)
    {
        EXPECT_STREQ(entry.movie.ToCStr(), "fonts.swf");
        texts.push_back(entry.text.ToCStr());
    }
    std::vector<std::string> expected;
    for (const Row& row : rows)
        expected.push_back(row.expected);
    // Sorting both sides leaves the order of the list out of the check, while comparing whole
    // vectors still catches a missing, extra or repeated font.
    std::sort(texts.begin(), texts.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
    host.Close();
}
