/*
 * Checks how three makers turn a file info, a decoded image or a region record into an image
 * resource held by a handle. The fixture fills a state store with an in-memory file opener and an
 * image creator, and a fake binding context hands the makers those states, the cache table, the
 * log, a renderer state and the movie's resources by id. The file tests watch which files the
 * opener was asked for to tell a shared resource from a new read, and the others watch reference
 * counts, heaps and lookups. Each test clears its handles and deletes its contexts before the
 * fixture is torn down, because contexts point at the fixture's log and cache table.
 */
#include "loader/image/QvxImageResourceMakers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "loader/bind/QvxBindConfig.h"
#include "loader/bind/QvxBindContext.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageFileInfo.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImageRegionResource.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/resource/QvxResourceTable.h"
#include "loader/states/QvxStateSet.h"
#include "render/QvxRendererState.h"
#include "tests/loader/image/ImageFileTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
// The binding of one test movie: its states, the loader's cache, its base directory and
// the resources it has by id.
class TestBindContext : public QvxBindContext
{
public:
    // The config made here is owned and released by the destructor. The table and the log are
    // plain pointers with no reference added, so both must outlive the context.
    TestBindContext(QvxStateSet* states, QvxResourceTable* table, QvxLogState* log)
        : m_config(new QvxBindConfig(states)), m_table(table), m_log(log)
    {
    }
    // Gives back the one reference per id that Add took over. A resource still held by a handle or
    // a record lives on after this.
    ~TestBindContext() override
    {
        for (auto& entry : resources)
            entry.second->Release();
        m_config->Release();
    }

    QvxBindConfig* GetBindConfig() override { return m_config; }
    QvxLogState* GetLog() override { return m_log; }
    // Null until a test sets the field, and read anew at each call, so one context can first fail
    // for lack of a renderer and then succeed.
    QvxTextureState* GetTextureState() override { return rendererState; }
    QvxJpegSystem* GetJpegSystem() override { return nullptr; }
    QvxPNGState* GetPngState() override { return nullptr; }
    QvxResourceTable* GetResourceTable() override { return m_table; }
    bool IsOnLoadingThread() override { return onLoadingThread; }
    // Joins directory and name with a slash, so "movies" and "a.tga" give "movies/a.tga". That
    // string is the opener's file name, the cache key's file name and the name in the log
    // messages.
    VString MakeUrl(const char* fileName) override { return VString(baseDirectory.c_str(), "/", fileName); }
    const QvxResourceBinding* GetBinding() override { return nullptr; }
    uint32_t GetBoundMovieCount() override { return 0; }
    bool GetBoundMovie(uint32_t, QvxBoundMovie*) override { return false; }
    QvxResource* FindMovieResource(uint32_t id) override
    {
        // Counted before the search, so misses count too. The region test relies on this to show
        // that a second make does not ask again.
        ++lookups;
        auto found = resources.find(id);
        if (found == resources.end())
            return nullptr;
        // The added reference belongs to the caller, while the map keeps its own. A maker that
        // refuses the resource must therefore release it.
        found->second->AddRef();
        return found->second;
    }

    // Takes over one reference.
    void Add(uint32_t id, QvxResource* resource) { resources[id] = resource; }

    std::string baseDirectory = "movies";
    // Not owned: the test that sets it also releases it.
    QvxRendererState* rendererState = nullptr;
    bool onLoadingThread = false;
    std::map<uint32_t, QvxResource*> resources;
    int lookups = 0;

private:
    QvxBindConfig* m_config;
    QvxResourceTable* m_table;
    QvxLogState* m_log;
};

// A resource that is no image.
class ShapeLikeResource : public QvxResource
{
public:
    // The differing type code lets a lookup succeed and still give something that the region maker
    // must refuse.
    uint16_t TypeCode() const override { return kQvxResourceShape; }
};

class QvxImageResourceMakersTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_cache = new QvxResourceCache(false);
        ASSERT_NE(m_cache->Table(), nullptr);
        m_opener = new MemoryFileOpener();
        // The 6 is the width that the sharing test reads back from the image info.
        m_opener->files["movies/a.tga"] = TgaBytes(6, 4);
        // True makes a creator that keeps the decoded image, so the file tests get by without a
        // renderer state.
        m_keepingMaker = new QvxImageMaker(true);
        m_log = new CapturingLog();
        m_states = new QvxStateStore();
        m_states->PutState(0, m_opener);
        m_states->PutState(0, m_keepingMaker);
    }
    // Undoes SetUp with the state store going first, while the opener and the creator put into it
    // are still held by the fixture's own references. The base fixture comes last because
    // everything here was made after its SetUp.
    void TearDown() override
    {
        delete m_states;
        m_log->Release();
        m_keepingMaker->Release();
        m_opener->Release();
        m_cache->Release();
        KernelTest::TearDown();
    }

    // The caller deletes the result. Contexts with other states still use the same cache table, so
    // a second resource can't be explained by a second cache.
    TestBindContext* Context(QvxStateSet* states = nullptr)
    {
        return new TestBindContext(states ? states : m_states, m_cache->Table(), m_log);
    }

    // The caller releases the result. The defaults, format 13 and use 1, are what reads the TGA
    // file of the fixture as an ordinary bitmap.
    static QvxImageFileInfo* FileInfo(const char* name, uint32_t format = 13, uint32_t use = 1,
                                      const VarArerazerInfo* exporterInfo = nullptr)
    {
        return new QvxImageFileInfo(format, exporterInfo, name, "exported", 0, 0, use, 1);
    }

    // MakeResource of the file maker for a new file info; the resource of the handle.
    QvxResource* MakeFile(QvxResourceHandle& handle, TestBindContext* context, QvxImageFileInfo* info)
    {
        QvxImageFileMaker& maker = QvxImageFileMaker::Instance();
        bool made = maker.MakeResource(info, &handle, context, nullptr);
        // The return value and the handle must agree: success with an empty handle, or failure
        // with a filled one, fails the test. This needs a handle that is empty on entry, since a
        // resource left from an earlier call would hide a failure.
        EXPECT_EQ(made, handle.GetResource() != nullptr);
        // No reference is added for the caller, so the pointer is good only while something else,
        // such as the handle, holds the resource.
        return handle.GetResource();
    }

    QvxResourceCache* m_cache = nullptr;
    MemoryFileOpener* m_opener = nullptr;
    QvxImageMaker* m_keepingMaker = nullptr;
    CapturingLog* m_log = nullptr;
    QvxStateStore* m_states = nullptr;
};

// Two contexts and two separate file infos with equal contents are used, so sharing has to come
// from comparing the key's contents and not the addresses of the objects.
TEST_F(QvxImageResourceMakersTest, SameFileWithSameStatesSharesOneResource)
{
    TestBindContext* first = Context();
    TestBindContext* second = Context();
    QvxImageFileInfo* a = FileInfo("a.tga");
    QvxImageFileInfo* b = FileInfo("a.tga");
    QvxResourceHandle ha;
    QvxResourceHandle hb;
    QvxResource* ra = MakeFile(ha, first, a);
    QvxResource* rb = MakeFile(hb, second, b);
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ra, rb);
    // One name in the list shows that the second call was answered from the cache without opening
    // the file.
    EXPECT_EQ(m_opener->opened, std::vector<std::string>{"movies/a.tga"});

    QvxBitmapResource* bitmap = static_cast<QvxBitmapResource*>(ra);
    // The type code moves with the use: use 1 gives 0x101 here, and use 3 gives 0x103 in the
    // exporter test.
    EXPECT_EQ(bitmap->TypeCode(), 0x101);
    EXPECT_EQ(bitmap->GetUse(), 1u);
    EXPECT_EQ(bitmap->GetTextureId(), 0u);
    EXPECT_EQ(bitmap->CacheKey().KeyKind(), uint32_t(kQvxKeyFile));
    EXPECT_STREQ(bitmap->CacheKey().FileName(), "movies/a.tga");
    ASSERT_NE(bitmap->GetImageInfo(), nullptr);
    EXPECT_EQ(bitmap->GetImageInfo()->GetWidth(), 6u);
    // Shared images live in the cache's image heap, not in one movie's.
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(bitmap), m_cache->Table()->ImageHeap());
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(bitmap->GetImageInfo()->GetImage()), m_cache->Table()->ImageHeap());

    // When the last holder lets go the entry leaves the cache, and the file is read anew.
    ha.Clear();
    // Both handles share the resource, so the entry can go only after this second clear. From here
    // on ra, rb and bitmap must not be used.
    hb.Clear();
    EXPECT_EQ(m_cache->Table()->EntryCount(), 0u);
    ASSERT_NE(MakeFile(ha, first, a), nullptr);
    EXPECT_EQ(m_opener->opened.size(), 2u);
    ha.Clear();

    a->Release();
    b->Release();
    delete first;
    delete second;
}

TEST_F(QvxImageResourceMakersTest, AnotherImageCreatorOrFormatGivesAnotherResource)
{
    QvxStateStore* otherStates = new QvxStateStore();
    QvxImageMaker* otherMaker = new QvxImageMaker(true);
    // Both stores hold the same opener, which leaves the image creator as the one difference
    // between their states.
    otherStates->PutState(0, m_opener);
    otherStates->PutState(0, otherMaker);
    TestBindContext* first = Context();
    TestBindContext* second = Context(otherStates);
    QvxImageFileInfo* info = FileInfo("a.tga");
    QvxImageFileInfo* asDds = FileInfo("a.tga", 14);

    QvxResourceHandle h1, h2, h3;
    QvxResource* r1 = MakeFile(h1, first, info);
    QvxResource* r2 = MakeFile(h2, second, info);
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    EXPECT_NE(r1, r2);
    EXPECT_EQ(m_opener->opened.size(), 2u);
    // The same file read as DDS is another key (and not a DDS file).
    EXPECT_EQ(MakeFile(h3, first, asDds), nullptr);
    // The failed DDS read still opened the file, making three opens, but it left no entry, so the
    // table holds just the two resources of h1 and h2.
    EXPECT_EQ(m_opener->opened.size(), 3u);
    EXPECT_EQ(m_cache->Table()->EntryCount(), 2u);

    h1.Clear();
    h2.Clear();
    info->Release();
    asDds->Release();
    delete first;
    delete second;
    delete otherStates;
    otherMaker->Release();
}

// A failure is not remembered: the second call opens the file again and logs again, and the table
// stays empty.
TEST_F(QvxImageResourceMakersTest, FileThatCannotBeMadeIsLoggedEveryTimeAndRetried)
{
    TestBindContext* context = Context();
    QvxImageFileInfo* info = FileInfo("none.tga");
    QvxResourceHandle handle;
    EXPECT_EQ(MakeFile(handle, context, info), nullptr);
    EXPECT_EQ(MakeFile(handle, context, info), nullptr);
    EXPECT_EQ(m_opener->opened.size(), 2u);
    // Exactly one entry per attempt. The default loader's own message, expected in the format 1
    // test where the file does open, does not appear when the file is missing.
    ASSERT_EQ(m_log->entries.size(), 2u);
    for (const CapturingLog::Entry& entry : m_log->entries)
    {
        EXPECT_EQ(entry.type, uint32_t(kQvxLogError));
        EXPECT_EQ(entry.text, "Error: Failed to load image 'movies/none.tga'\n");
    }
    EXPECT_EQ(m_cache->Table()->EntryCount(), 0u);
    info->Release();
    delete context;
}

// Format 1 defers to the exporter information: its imageFormat of 13 takes the place of the 1, and
// the same TGA file then loads.
TEST_F(QvxImageResourceMakersTest, FormatOneTakesTheExporterInformationsImageFormat)
{
    TestBindContext* context = Context();
    VarArerazerInfo exporterInfo;
    exporterInfo.imageFormat = 13;
    QvxImageFileInfo* recorded = FileInfo("a.tga", 1, 3, &exporterInfo);
    QvxResourceHandle handle;
    QvxResource* resource = MakeFile(handle, context, recorded);
    ASSERT_NE(resource, nullptr);
    QvxBitmapResource* bitmap = static_cast<QvxBitmapResource*>(resource);
    // Use 3: an 8-bit texture of the exporter.
    EXPECT_EQ(bitmap->TypeCode(), 0x103);
    EXPECT_EQ(bitmap->GetImageInfo()->GetFormat(), uint32_t(Image_A8));

    // Without exporter information, format 1 is no format the loader reads.
    QvxImageFileInfo* plain = FileInfo("a.tga", 1);
    // A second handle is needed because the first still holds its resource, which would make
    // MakeFile see a filled handle after a failed call.
    QvxResourceHandle other;
    EXPECT_EQ(MakeFile(other, context, plain), nullptr);
    EXPECT_TRUE(m_log->Has(kQvxLogMessage, "Default image loader failed to load 'movies/a.tga'"));
    EXPECT_TRUE(m_log->Has(kQvxLogError, "Error: Failed to load image 'movies/a.tga'\n"));

    handle.Clear();
    recorded->Release();
    plain->Release();
    delete context;
}

TEST_F(QvxImageResourceMakersTest, ThreadsAskingForOneFileAllGetTheOneResource)
{
    constexpr int kThreads = 8;
    TestBindContext* context = Context();
    QvxImageFileInfo* info = FileInfo("a.tga");
    // Sized before the threads start, so the elements stay in place and each thread writes to its
    // own handle without a lock.
    std::vector<QvxResourceHandle> handles(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        // The index is captured by value because the loop changes i while the threads run. The
        // context and the info are shared by all of them.
        threads.emplace_back([&, i] {
            QvxImageFileMaker::Instance().MakeResource(info, &handles[i], context, nullptr);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(handles[0].GetResource(), nullptr);
    for (const QvxResourceHandle& handle : handles)
        EXPECT_EQ(handle.GetResource(), handles[0].GetResource());
    // A single open means that threads arriving during the load got its result instead of reading
    // the file themselves.
    EXPECT_EQ(m_opener->opened.size(), 1u);
    // Drops all eight references before the context goes and the fixture releases the cache.
    handles.clear();
    info->Release();
    delete context;
}

TEST_F(QvxImageResourceMakersTest, DecodedImageBecomesABitmapResourceInTheGivenHeap)
{
    VHeapDesc desc;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("Definition", desc);
    ASSERT_NE(heap, nullptr);
    TestBindContext* context = Context();
    QvxImage* image = TestPicture(Image_RGBA, 3, 3);
    QvxImageDataMaker& maker = QvxImageDataMaker::Instance();
    // The maker counts references on the image itself: 1 from its creation plus this one gives 2,
    // and the release below returns it to 1.
    maker.AddRef(image);
    EXPECT_EQ(image->GetRefCount(), 2);
    maker.Release(image);

    QvxResourceHandle handle;
    ASSERT_TRUE(maker.MakeResource(image, &handle, context, heap));
    QvxBitmapResource* bitmap = static_cast<QvxBitmapResource*>(handle.GetResource());
    EXPECT_EQ(bitmap->TypeCode(), 0x101);
    // An empty key shows that a resource made from decoded data is not tied to a file as the file
    // maker's are.
    EXPECT_TRUE(bitmap->CacheKey().IsEmpty());
    EXPECT_EQ(bitmap->GetImageInfo()->GetImage(), image);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(bitmap), heap);

    // An image that failed to decode still gives the id a resource: an empty holder.
    QvxResourceHandle empty;
    // The maker must accept null in AddRef and Release as well, since a failed decode passes null
    // along the same path as an image.
    maker.AddRef(nullptr);
    ASSERT_TRUE(maker.MakeResource(nullptr, &empty, context, heap));
    QvxBitmapResource* emptyBitmap = static_cast<QvxBitmapResource*>(empty.GetResource());
    ASSERT_NE(emptyBitmap->GetImageInfo(), nullptr);
    EXPECT_EQ(emptyBitmap->GetImageInfo()->GetImage(), nullptr);
    maker.Release(nullptr);

    // The resources were made in this heap, so the handles are cleared before the heap is released
    // at the end.
    handle.Clear();
    empty.Clear();
    image->Release();
    delete context;
    heap->Release();
}

// Goes through three cases with one image and one handle: no creator, a creator without a
// renderer, and the same creator with one. The handle stays empty through the two failures, so the
// last call can fill it.
TEST_F(QvxImageResourceMakersTest, DecodedImageNeedsAnImageCreatorThatGivesAHolder)
{
    QvxImage* image = TestPicture(Image_RGBA, 3, 3);
    QvxResourceHandle handle;

    QvxStateStore* none = new QvxStateStore();
    TestBindContext* withoutCreator = Context(none);
    EXPECT_FALSE(QvxImageDataMaker::Instance().MakeResource(image, &handle, withoutCreator, nullptr));

    // A creator that does not keep images needs a renderer.
    QvxStateStore* player = new QvxStateStore();
    QvxImageMaker* playerMaker = new QvxImageMaker(false);
    player->PutState(0, playerMaker);
    TestBindContext* withoutRenderer = Context(player);
    EXPECT_FALSE(QvxImageDataMaker::Instance().MakeResource(image, &handle, withoutRenderer, nullptr));

    // With one, the texture is made at once and the image is not kept.
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxRendererState* rendererState = new QvxRendererState(0, 0, 0);
    rendererState->SetRenderer(renderer);
    withoutRenderer->rendererState = rendererState;
    ASSERT_TRUE(QvxImageDataMaker::Instance().MakeResource(image, &handle, withoutRenderer, nullptr));
    EXPECT_EQ(renderer->TexturesMade(), 1u);
    // Only the test's own reference is left, which shows that the image was given up once its
    // texture was made.
    EXPECT_EQ(image->GetRefCount(), 1);
    EXPECT_EQ(handle.GetResource()->TypeCode(), 0x101);
    EXPECT_TRUE(handle.IsEmpty() == false);
    EXPECT_EQ(handle.GetResource()->GetRefCount(), 1);
    handle.Clear();
    // The handle held the sole reference, so clearing it must destroy the texture too.
    EXPECT_TRUE(renderer->LiveTextures().empty());
    // Unlike the file maker, this maker reports its two failures by the return value alone and
    // logs nothing.
    EXPECT_TRUE(m_log->entries.empty());

    delete withoutCreator;
    delete withoutRenderer;
    delete none;
    delete player;
    playerMaker->Release();
    rendererState->Release();
    renderer->Release();
    image->Release();
}

TEST_F(QvxImageResourceMakersTest, RegionIsASubImageOfTheTextureFoundById)
{
    TestBindContext* context = Context();
    QvxImage* textureImage = TestPicture(Image_RGBA, 32, 32);
    QvxImageHolder* textureHolder = new QvxImageHolder(textureImage, false);
    QvxBitmapResource* texture = new QvxBitmapResource(textureHolder, kQvxImageUseBitmap);
    // The texture keeps the holder alive from here on, and the context keeps the texture. That is
    // why textureHolder can still be used below after its release.
    textureHolder->Release();
    textureImage->Release();
    context->Add(0x90001, texture);
    // The usage before any region exists, for comparison with the 0 expected once a region has
    // been made.
    EXPECT_EQ(textureHolder->GetUsage(), 1u);

    QvxImageRegionRecord* record = new QvxImageRegionRecord(0x90001, 2, 3, 10, 12);
    QvxImageRegionMaker& maker = QvxImageRegionMaker::Instance();
    QvxResourceHandle handle;
    ASSERT_TRUE(maker.MakeResource(record, &handle, context, nullptr));
    QvxImageRegionResource* region = static_cast<QvxImageRegionResource*>(handle.GetResource());
    EXPECT_EQ(region->TypeCode(), 0x101);
    EXPECT_EQ(region->GetUse(), 1u);
    EXPECT_EQ(region->GetTextureId(), 0u);
    EXPECT_EQ(region->GetRegion(), (QvxImageRect{2, 3, 10, 12}));
    QvxImageInfo* info = region->GetImageInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetKind(), uint32_t(kQvxImageInfoSubImage));
    EXPECT_EQ(info->GetRect(), (QvxImageRect{2, 3, 10, 12}));
    EXPECT_EQ(info->GetParent(), textureHolder);
    // A texture shared by regions gets usage 0.
    EXPECT_EQ(textureHolder->GetUsage(), 0u);
    EXPECT_EQ(record->texture, texture);

    // The texture found is remembered by the record.
    QvxResourceHandle again;
    ASSERT_TRUE(maker.MakeResource(record, &again, context, nullptr));
    // Two makes but one lookup: the second used the pointer kept in the record.
    EXPECT_EQ(context->lookups, 1);
    // Regions are not shared as files are: each call makes a new resource over the same texture.
    EXPECT_NE(again.GetResource(), handle.GetResource());

    handle.Clear();
    again.Clear();
    // Releases the record through the maker, which covers that path too. The context, which holds
    // the texture, is deleted after it.
    maker.Release(record);
    delete context;
}

// Covers both ways to fail: an id the movie does not have, and an id whose resource is no image.
TEST_F(QvxImageResourceMakersTest, RegionWithoutAnImageTextureMakesNothing)
{
    TestBindContext* context = Context();
    context->Add(0x90002, new ShapeLikeResource());
    QvxImageRegionRecord* missing = new QvxImageRegionRecord(0x90001, 0, 0, 4, 4);
    QvxImageRegionRecord* notImage = new QvxImageRegionRecord(0x90002, 0, 0, 4, 4);
    QvxResourceHandle handle;
    EXPECT_FALSE(QvxImageRegionMaker::Instance().MakeResource(missing, &handle, context, nullptr));
    EXPECT_FALSE(QvxImageRegionMaker::Instance().MakeResource(notImage, &handle, context, nullptr));
    EXPECT_TRUE(handle.IsEmpty());
    // A refused resource must not be stored in the record, or a later call would take it for the
    // texture.
    EXPECT_EQ(notImage->texture, nullptr);
    // Back to the map's single reference, so the maker released the one that the lookup had added.
    EXPECT_EQ(context->resources[0x90002]->GetRefCount(), 1);
    missing->Release();
    notImage->Release();
    delete context;
}

// Builds the region directly, without the maker. With no holder there is no image info to take a
// part of, yet the use still comes from the texture (3, hence type code 0x103) and the texture id
// is the 7 passed in.
TEST_F(QvxImageResourceMakersTest, RegionOfATextureWithoutImageInfoHasNone)
{
    QvxBitmapResource* bare = new QvxBitmapResource(nullptr, kQvxImageUseExporter);
    QvxImageRegionResource* region = new QvxImageRegionResource(bare, 7, QvxImageRect{0, 0, 1, 1}, nullptr);
    EXPECT_EQ(region->GetImageInfo(), nullptr);
    EXPECT_EQ(region->GetTextureId(), 7u);
    EXPECT_EQ(region->GetUse(), 3u);
    EXPECT_EQ(region->TypeCode(), 0x103);
    region->Release();
    bare->Release();
}
}
