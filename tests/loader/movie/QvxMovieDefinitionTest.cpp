/*
 * Checks a movie definition, which joins a movie's loaded data with a binding that is filled in
 * separately. A resource reaches a definition by one of two ways: the load data holds it directly
 * under an id, or the id gets a deferred handle whose index points into the definition's binding.
 * Add and AddBound take these two ways, and AddFont and AddImport build font and import records on
 * the second. The tests then search by id, export name, font name and kind, follow imports into
 * other definitions, and check binding waits, destruction and heaps.
 */
#include "loader/movie/QvxMovieDefinition.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/bind/QvxBindConfig.h"
#include "loader/bind/QvxBindData.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceBinding.h"
#include "tests/support/KernelFixture.h"

namespace
{
// A type code is all it has, which is enough where resources are picked by kind.
class TypedResource : public QvxResource
{
public:
    explicit TypedResource(uint16_t type) : m_type(type) {}
    uint16_t TypeCode() const override { return m_type; }

private:
    uint16_t m_type;
};

class TestTypeface : public QvxTypeface
{
public:
    // A font without outlines is still found by name, but the search reports it with a result of
    // its own.
    TestTypeface(const char* name, uint32_t flags, bool outlines = true) : m_name(name), m_outlines(outlines)
    {
        SetFlags(flags);
    }
    const char* Name() const override { return m_name.c_str(); }
    uint32_t GlyphCount() const override { return 3; }
    bool HasOutlines() const override { return m_outlines; }

private:
    std::string m_name;
    bool m_outlines;
};

struct Visit
{
    // Kept for comparison only; no reference is taken, so the record must not be used after the
    // definition has gone.
    QvxMovieDefinition* definition;
    uint32_t id;
    uint16_t type;
    std::string exportName;
};

class RecordingVisitor : public QvxResourceVisitor
{
public:
    void Visit(QvxMovieDefinition* definition, QvxResource* resource, uint32_t id, const char* exportName) override
    {
        // A resource without an export name comes with a null name, stored here as an empty string
        // so that tests can compare it directly.
        visits.push_back({definition, id, resource->TypeCode(), exportName ? exportName : ""});
    }
    // Inside this class the name Visit means the method, so the struct has to be named with a
    // leading ::.
    std::vector<::Visit> visits;
};

class QvxMovieDefinitionTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // Definitions are released before the movies they were built on, the newest first, and all
        // of them before the base fixture is torn down.
        for (auto it = m_definitions.rbegin(); it != m_definitions.rend(); ++it)
            (*it)->Release();
        for (QvxMovieData* movie : m_movies)
            movie->Release();
        KernelTest::TearDown();
    }

    // Makes a movie whose header has been handed over but whose load is still open; a test that
    // needs it ended calls FinishLoad. At 20 twips to the pixel the default size is 550 by 400
    // pixels. The fixture owns the result, so callers must not release it.
    QvxMovieData* NewMovie(const char* url, float widthTwips = 11000, float heightTwips = 8000)
    {
        auto movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kMovieFile, url, nullptr, false, 0);
        QvxMovieHeader header;
        header.swfVersion = 9;
        header.frameRect.right = widthTwips;
        header.frameRect.bottom = heightTwips;
        header.frameRate = 24.0f;
        header.frameCount = 1;
        header.fileLength = 4321;
        movie->LoadData()->BeginLoading(header);
        m_movies.push_back(movie);
        return movie;
    }

    QvxMovieDefinition* NewDefinition(QvxMovieData* movie, VMemoryHeap* heap = VMemory::GlobalHeap)
    {
        auto definition = new QvxMovieDefinition(movie, nullptr, nullptr, 0, nullptr, heap, false, 0);
        // This is an EXPECT because an ASSERT cannot be used in a function that returns a value;
        // an invalid definition is still handed to the test.
        EXPECT_TRUE(definition->IsValid());
        m_definitions.push_back(definition);
        return definition;
    }

    // Enters a resource of the type under the id (the movie holds it).
    static void Add(QvxMovieData* movie, uint32_t id, uint16_t type, const char* exportName = nullptr)
    {
        auto resource = new TypedResource(type);
        ASSERT_TRUE(movie->LoadData()->AddHandle(id, resource));
        // The export handle is made from the resource itself, just as the movie holds it, so no
        // binding is needed to resolve the name.
        if (exportName)
            ASSERT_TRUE(movie->LoadData()->AddExport(exportName, QvxResourceHandle(resource)));
        resource->Release();
    }

    // Enters an id whose resource the binding makes, and makes it.
    static void AddBound(QvxMovieDefinition* definition, uint32_t id, uint16_t type, const char* exportName = nullptr)
    {
        QvxMovieLoadData* data = definition->MovieData()->LoadData();
        QvxResourceHandle handle;
        // The handle carries a binding index and no resource. The export below is entered with
        // that same handle before the resource exists, so the name leads to whatever the binding
        // holds at the index later.
        ASSERT_TRUE(data->AddDeferredHandle(&handle, id));
        if (exportName)
            ASSERT_TRUE(data->AddExport(exportName, handle));
        auto resource = new TypedResource(type);
        ASSERT_TRUE(definition->SetBindingEntry(handle.GetBindIndex(), resource));
        resource->Release();
    }

    std::vector<QvxMovieData*> m_movies;
    std::vector<QvxMovieDefinition*> m_definitions;
};

TEST_F(QvxMovieDefinitionTest, HeaderValuesRoundPixelsUpAndCopyOnlyTheMetadataThereIs)
{
    QvxMovieData* movie = NewMovie("a/b\\clip.swf", 551, 401);
    ASSERT_TRUE(movie->LoadData()->StoreMetadata("<rdf/>", 6));
    QvxMovieDefinition* definition = NewDefinition(movie);

    // 551 twips are 27.55 pixels and give 28; 401 twips are 20.05 pixels and give 21, where
    // rounding to the nearest would give 20. The frame rectangle keeps the fraction.
    EXPECT_EQ(definition->PixelWidth(), 28.0f);
    EXPECT_EQ(definition->PixelHeight(), 21.0f);
    EXPECT_EQ(definition->PixelFrameRect().right, 27.55f);
    EXPECT_EQ(definition->FramesPerSecond(), 24.0f);
    EXPECT_EQ(definition->SwfVersion(), 9u);
    EXPECT_STREQ(definition->SourceUrl(), "a/b\\clip.swf");
    EXPECT_EQ(definition->TypeCode(), kQvxResourceMovieDefinition);
    // A movie without exporter information has no record.
    EXPECT_EQ(definition->ExporterInfoRecord(), nullptr);

    char buffer[32];
    // The filler shows how far the copy writes: byte 6 must still be 'x' afterwards, so no
    // terminator is added.
    std::memset(buffer, 'x', sizeof buffer);
    // Without a buffer the call gives the length needed. With one it gives the number of bytes
    // copied, so a buffer of 3 gets 3 and not the full 6.
    EXPECT_EQ(definition->CopyMetadata(nullptr, 0), 6u);
    EXPECT_EQ(definition->CopyMetadata(buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::string(buffer, 6), "<rdf/>");
    EXPECT_EQ(buffer[6], 'x');
    EXPECT_EQ(definition->CopyMetadata(buffer, 3), 3u);
}

TEST_F(QvxMovieDefinitionTest, ForEachResourceVisitsOnlyTheKindsOfTheMask)
{
    QvxMovieData* movie = NewMovie("movie.swf");
    Add(movie, 1, 0x200);  // font
    Add(movie, 2, 0x101);  // bitmap
    Add(movie, 3, 0x102);  // gradient image
    Add(movie, 4, 0x103);  // exporter image: never visited
    Add(movie, 5, 0x404);  // sound
    Add(movie, 6, 0x8500); // shape: never visited
    Add(movie, 7, 0x8400); // sprite
    QvxMovieDefinition* definition = NewDefinition(movie);
    AddBound(definition, 8, 0x101); // a bitmap made by the binding
    // Ends the load before the walks begin.
    movie->LoadData()->FinishLoad();

    // The test does not add these two. Every movie has them from the start, and so they turn up
    // under masks 0x8 and 0x20.
    const uint32_t clip = QvxMovieLoadData::kEmptyClipId, field = QvxMovieLoadData::kTextFieldId;
    const struct
    {
        // Each of the six low bits picks one kind, and 0x3F picks them all. Ids 4 and 6 are
        // missing even there, because no bit stands for their types. 0x8000 picks no kind by
        // itself.
        uint32_t mask;
        std::vector<uint32_t> ids;
    } cases[] = {
        {0x1, {1}},
        {0x2, {2, 8}},
        {0x4, {3}},
        {0x8, {field}},
        {0x10, {5}},
        {0x20, {7, clip}},
        {0x3F, {1, 2, 3, 5, 7, 8, clip, field}},
        {0x8000, {}},
        {0, {}},
    };
    for (const auto& c : cases)
    {
        RecordingVisitor visitor;
        definition->ForEachResource(&visitor, c.mask);
        std::vector<uint32_t> ids;
        for (const auto& v : visitor.visits)
        {
            ids.push_back(v.id);
            EXPECT_EQ(v.definition, definition);
        }
        // The order of the visits is not under test; the expected lists are written in ascending
        // order to match.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << "mask " << std::hex << c.mask;
    }
}

TEST_F(QvxMovieDefinitionTest, ForEachResourceGivesExportNamesOfHeldAndBoundResources)
{
    QvxMovieData* movie = NewMovie("movie.swf");
    Add(movie, 1, 0x101, "Held");
    Add(movie, 2, 0x101);
    QvxMovieDefinition* definition = NewDefinition(movie);
    AddBound(definition, 3, 0x101, "Bound");
    // Exported under a second name: still visited once.
    QvxResourceHandle handle;
    ASSERT_TRUE(movie->LoadData()->HandleById(&handle, 1));
    ASSERT_TRUE(movie->LoadData()->AddExport("Again", handle));

    RecordingVisitor visitor;
    definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitBitmaps);
    std::map<uint32_t, std::string> names;
    for (const auto& v : visitor.visits)
        EXPECT_TRUE(names.emplace(v.id, v.exportName).second) << "id " << v.id << " visited twice";
    ASSERT_EQ(names.size(), 3u);
    // The resource has two export names, and the test accepts either one.
    EXPECT_TRUE(names[1] == "Held" || names[1] == "Again") << names[1];
    EXPECT_EQ(names[2], "");
    EXPECT_EQ(names[3], "Bound");
}

TEST_F(QvxMovieDefinitionTest, ImportMaskAloneWalksOnlyTheImportedMovies)
{
    QvxMovieData* main = NewMovie("main.swf");
    Add(main, 1, 0x101);
    QvxMovieData* lib = NewMovie("lib.swf");
    Add(lib, 10, 0x101);
    Add(lib, 11, 0x200);
    QvxMovieDefinition* mainDef = NewDefinition(main);
    QvxMovieDefinition* libDef = NewDefinition(lib);
    ASSERT_TRUE(mainDef->BindData()->AppendImport(libDef));
    // The null takes up a place in the import list without a definition behind it, so the walk has
    // to step over it.
    ASSERT_TRUE(mainDef->BindData()->AppendImport(nullptr)); // a font-library import

    RecordingVisitor onlyImports;
    // The movie's own bitmap comes first and the imported one second, each reported with the
    // definition that owns it. The same mask applies inside the import, so the library's font with
    // id 11 is left out.
    mainDef->ForEachResource(&onlyImports, QvxMovieDefinition::kVisitImports | QvxMovieDefinition::kVisitBitmaps);
    ASSERT_EQ(onlyImports.visits.size(), 2u);
    EXPECT_EQ(onlyImports.visits[0].id, 1u);
    EXPECT_EQ(onlyImports.visits[0].definition, mainDef);
    EXPECT_EQ(onlyImports.visits[1].id, 10u);
    EXPECT_EQ(onlyImports.visits[1].definition, libDef);

    RecordingVisitor none;
    // The import bit only widens the walk. With no kind chosen beside it, nothing is reported from
    // either movie.
    mainDef->ForEachResource(&none, QvxMovieDefinition::kVisitImports);
    EXPECT_TRUE(none.visits.empty());

    EXPECT_TRUE(mainDef->HasImport(libDef));
    // The relation runs one way: the library knows nothing of the movie that imports it.
    EXPECT_FALSE(libDef->HasImport(mainDef));
}

TEST_F(QvxMovieDefinitionTest, FindExportSearchesOwnExportsThenImportsButTheSkippedOne)
{
    QvxMovieData* main = NewMovie("main.swf");
    Add(main, 1, 0x101, "Own");
    QvxMovieData* lib = NewMovie("lib.swf");
    // The id 1 is used in both movies; ids belong to one movie, so the two do not clash.
    Add(lib, 1, 0x404, "Shared");
    QvxMovieDefinition* mainDef = NewDefinition(main);
    QvxMovieDefinition* libDef = NewDefinition(lib);
    AddBound(libDef, 2, 0x8400, "FromBinding");
    ASSERT_TRUE(mainDef->BindData()->AppendImport(libDef));

    QvxBindingEntry entry;
    ASSERT_TRUE(mainDef->FindExport(&entry, "own", nullptr)); // without regard to case
    EXPECT_EQ(entry.resource->TypeCode(), 0x101);
    EXPECT_EQ(entry.binding, mainDef->Binding());

    ASSERT_TRUE(mainDef->FindExport(&entry, "Shared", nullptr));
    EXPECT_EQ(entry.resource->TypeCode(), 0x404);
    // The entry names the binding of the movie that owns the resource, not of the one that was
    // asked. Whatever the resource refers to has to be looked up there.
    EXPECT_EQ(entry.binding, libDef->Binding());

    ASSERT_TRUE(mainDef->FindExport(&entry, "FromBinding", nullptr));
    EXPECT_EQ(entry.resource->TypeCode(), 0x8400);
    EXPECT_EQ(entry.binding, libDef->Binding());

    // With its only import skipped, the main movie has nowhere else to look. The failed search
    // also clears the entry, which still held the result of the search before.
    EXPECT_FALSE(mainDef->FindExport(&entry, "Shared", libDef));
    EXPECT_EQ(entry.resource, nullptr);
    EXPECT_FALSE(mainDef->FindExport(&entry, "Missing", nullptr));

    // Only this movie's own exports answer by name.
    EXPECT_NE(mainDef->ExportedResourceByName("OWN"), nullptr);
    EXPECT_EQ(mainDef->ExportedResourceByName("Shared"), nullptr);
    // The way back from a resource to its name works for one made by the binding as well as for
    // one held directly.
    EXPECT_EQ(libDef->FindExportName(libDef->ExportedResourceByName("FromBinding")), VString("FromBinding"));
    EXPECT_EQ(mainDef->FindExportName(mainDef->ExportedResourceByName("Own")), VString("Own"));
}

TEST_F(QvxMovieDefinitionTest, LookupCharacterGivesCharactersWithTheirOwningDefinition)
{
    QvxMovieData* main = NewMovie("main.swf");
    Add(main, 1, 0x8500);
    Add(main, 2, 0x101); // no character
    QvxMovieData* lib = NewMovie("lib.swf");
    Add(lib, 5, 0x8400, "Clip");
    QvxMovieDefinition* mainDef = NewDefinition(main);
    QvxMovieDefinition* libDef = NewDefinition(lib);
    QvxResourceHandle imported;
    // Id 3 exists in the main movie only as a binding index; SetImportedResource below fills it
    // with what the library exports as "Clip".
    ASSERT_TRUE(main->LoadData()->AddDeferredHandle(&imported, 3));
    QvxBindingEntry entry;
    ASSERT_TRUE(libDef->FindExport(&entry, "Clip", nullptr));
    ASSERT_TRUE(mainDef->BindData()->SetImportedResource(3, entry));
    // An id the movie does not have, or without a binding index, takes nothing.
    EXPECT_FALSE(mainDef->BindData()->SetImportedResource(99, entry));
    // Id 1 exists, but its resource is held directly, so there is no binding index to fill.
    EXPECT_FALSE(mainDef->BindData()->SetImportedResource(1, entry));

    QvxResource* character = nullptr;
    QvxMovieDefinition* owner = nullptr;
    ASSERT_TRUE(mainDef->LookupCharacter(1, &character, &owner));
    EXPECT_EQ(character->TypeCode(), 0x8500);
    EXPECT_EQ(owner, mainDef);
    // A successful lookup hands out a reference on both the character and its owner, and the
    // caller must release the two.
    character->Release();
    owner->Release();

    ASSERT_TRUE(mainDef->LookupCharacter(3, &character, &owner));
    EXPECT_EQ(character->TypeCode(), 0x8400);
    // The id was asked of the main movie, but the owner is the library, as recorded in the entry's
    // binding. The character's own ids have to be resolved against that movie.
    EXPECT_EQ(owner, libDef);
    character->Release();
    owner->Release();

    // Id 2 exists but is a bitmap, and id 77 does not exist; both fail in the same way. The
    // outputs still held the pointers released above, so the null checks show that a failed lookup
    // resets them.
    EXPECT_FALSE(mainDef->LookupCharacter(2, &character, &owner));
    EXPECT_FALSE(mainDef->LookupCharacter(77, &character, &owner));
    EXPECT_EQ(character, nullptr);
    EXPECT_EQ(owner, nullptr);
}

TEST_F(QvxMovieDefinitionTest, AwaitBindStateWakesOnTheFlagAndOnAnEndWithoutIt)
{
    QvxMovieDefinition* definition = NewDefinition(NewMovie("m.swf"));
    std::thread binder([definition] {
        // Each call passes the whole state: the second repeats the in-progress flag beside the new
        // one, and the cancelling call further down leaves it out.
        definition->SetBindState(kQvxBindInProgress);
        definition->SetBindState(kQvxBindInProgress | kQvxBindFirstFrame);
    });
    // The binder may set the flag before or after this wait begins; the answer must be true either
    // way.
    EXPECT_TRUE(definition->AwaitBindState(kQvxBindFirstFrame));
    binder.join();

    std::thread canceller([definition] { definition->SetBindState(kQvxBindCancelled | kQvxBindFirstFrame); });
    // Cancelled before every frame was bound: the wait ends without the flag.
    EXPECT_FALSE(definition->AwaitBindState(kQvxBindAllFrames));
    canceller.join();
}

TEST_F(QvxMovieDefinitionTest, AwaitBindStateEndsWhenThePassEndsBeforeItStarted)
{
    QvxMovieDefinition* definition = NewDefinition(NewMovie("m.swf"));
    // No bind state is set at all here. The end of the pass alone must wake the waiter, with false
    // because the frames were not bound.
    std::thread ender([definition] { definition->BindData()->MarkDone(); });
    EXPECT_FALSE(definition->AwaitBindState(kQvxBindAllFrames));
    ender.join();
}

TEST_F(QvxMovieDefinitionTest, DestroyedDefinitionCancelsItsUnfinishedBindingAndDetaches)
{
    QvxMovieData* movie = NewMovie("m.swf");
    // Made without NewDefinition, because the fixture would release it again after the test has
    // destroyed it.
    auto definition = new QvxMovieDefinition(movie, nullptr, nullptr, 0, nullptr, VMemory::GlobalHeap, false, 0);
    QvxBindData* data = definition->BindData();
    // Keeps the bind data alive past its definition, so that its state can still be examined.
    data->AddRef();
    // This call gives a counted reference, which has to be released. OwningDefinition gives the
    // bare pointer, so it is only compared and not released.
    EXPECT_EQ(data->AcquireOwningDefinition(), definition);
    definition->Release(); // the reference just acquired
    EXPECT_EQ(data->Binding().OwningDefinition(), definition);
    // This is the last reference. Destroying the definition requests cancellation of the binding
    // and detaches it, so both ways to the owner give null instead of a dangling pointer.
    definition->Release();
    EXPECT_TRUE(data->IsCancelRequested());
    EXPECT_EQ(data->AcquireOwningDefinition(), nullptr);
    EXPECT_EQ(data->Binding().OwningDefinition(), nullptr);
    data->Release();
}

TEST_F(QvxMovieDefinitionTest, OwnHeapIsNamedForTheFileAndGoesWithTheBindData)
{
    QvxMovieData* movie = NewMovie("dir/Some.swf");
    // A null heap makes the definition create one of its own, whereas NewDefinition passes the
    // global heap by default.
    auto definition = new QvxMovieDefinition(movie, nullptr, nullptr, 0, nullptr, nullptr, false, 0);
    ASSERT_TRUE(definition->IsValid());
    VMemoryHeap* heap = definition->DefinitionHeap();
    ASSERT_NE(heap, VMemory::GlobalHeap);
    // The two spaces after MovieDef are part of the expected name.
    EXPECT_STREQ(heap->GetName(), "MovieDef  \"Some.swf\"");
    // The bind data lies inside the heap made for the definition, so the heap cannot go before the
    // bind data does.
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(definition->BindData()), heap);
    // Leak checking of the fixture fails when the heap outlives the definition.
    definition->Release();
}

// Records what MakeInstance hands to the runtime and answers null, so that the arguments can be
// checked without a real movie root.
class FakeRootFactory : public QvxMovieRootFactory
{
public:
    QvxMovieRoot* MakeMovieRoot(QvxMovieDefinition* definition, QvxMovieMemoryContext* context, bool advance) override
    {
        seenDefinition = definition;
        // The name and the description are copied because the test reads them after MakeInstance
        // has returned, when the heap may be gone.
        heapName = context->Heap()->GetName();
        VHeapDescRecord record;
        context->Heap()->GetDesc(&record);
        desc = record.desc;
        requestedLimit = context->RequestedLimit();
        rootThreshold = context->CollectorRootThreshold();
        framePeriod = context->CollectorFramePeriod();
        seenAdvance = advance;
        return nullptr;
    }
    QvxMovieDefinition* seenDefinition = nullptr;
    std::string heapName;
    VHeapDesc desc;
    uint32_t requestedLimit = 0, rootThreshold = 0, framePeriod = 0;
    bool seenAdvance = false;
};

TEST_F(QvxMovieDefinitionTest, MakeInstanceMakesANamedLimitedHeapForTheMovieRoot)
{
    QvxMovieDefinition* definition = NewDefinition(NewMovie("x/Play.swf"));
    QvxInstanceMemoryDesc desc;
    desc.heap.flags = kHeapFlagNoLocking;
    // This limit does not go to the heap directly. The heap starts with a limit of 0x20000, and
    // the 0x500000 asked for is passed on in the memory context as the requested limit.
    desc.heap.limit = 0x500000;
    desc.collectorFramePeriod = 30;
    // Without the movie runtime no instance is made, and nothing is left behind. (The SDK's
    // start installs the runtime's factory: it is taken out for the test.)
    QvxMovieRootFactory* installed = QvxMovieRootFactory::Installed();
    QvxMovieRootFactory::Install(nullptr);
    EXPECT_EQ(definition->MakeInstance(desc, true), nullptr);

    FakeRootFactory factory;
    QvxMovieRootFactory::Install(&factory);
    EXPECT_EQ(definition->MakeInstance(desc, true), nullptr);
    // The installed factory is put back before the local one goes out of scope, and before any
    // check, so that later tests do not meet a dangling pointer.
    QvxMovieRootFactory::Install(installed);
    EXPECT_EQ(factory.seenDefinition, definition);
    EXPECT_EQ(factory.heapName, "MovieView \"Play.swf\"");
    EXPECT_EQ(factory.desc.limit, 0x20000u);
    EXPECT_EQ(factory.desc.heapId, 3u);
    // The caller asked for a heap without locking, but the heap made for the instance does not
    // carry that flag.
    EXPECT_EQ(factory.desc.flags & kHeapFlagNoLocking, 0u);
    EXPECT_EQ(factory.requestedLimit, 0x500000u);
    // The description leaves the root threshold unset, and 1000 is filled in; the frame period of
    // 30 goes through as given.
    EXPECT_EQ(factory.rootThreshold, 1000u);
    EXPECT_EQ(factory.framePeriod, 30u);
    EXPECT_TRUE(factory.seenAdvance);
}

// Enters a font as the font tags do: a font record, a binding index and, once bound, a
// font resource at that index. Answers the resource.
QvxResource* AddFont(QvxMovieDefinition* definition, uint32_t id, const char* name, uint32_t flags,
                     bool outlines = true)
{
    QvxMovieLoadData* data = definition->MovieData()->LoadData();
    QvxResourceHandle handle;
    EXPECT_TRUE(data->AddDeferredHandle(&handle, id));
    auto font = new TestTypeface(name, flags, outlines);
    void* block = data->Arena().Alloc(sizeof(QvxFontRecord));
    // The record and the binding entry share one index, and that is what ties the font's id to its
    // resource.
    data->AppendFontRecord(new (block) QvxFontRecord(id, font, handle.GetBindIndex()));
    auto resource = new QvxFontResource(font, definition->Binding());
    font->Release();
    definition->SetBindingEntry(handle.GetBindIndex(), resource);
    // The binding holds the resource from here on. The pointer returned is not counted, so callers
    // only compare it or hand it to another binding.
    resource->Release();
    return resource;
}

// Enters an import record of one symbol whose binding entry holds `resource`.
void AddImport(QvxMovieDefinition* definition, uint32_t importIndex, const char* url, uint32_t id,
               const char* symbol, QvxResource* resource)
{
    QvxMovieLoadData* data = definition->MovieData()->LoadData();
    void* block = data->Arena().Alloc(sizeof(QvxImportRecord));
    auto record = new (block) QvxImportRecord;
    record->url = url;
    // This is the position of the imported movie in the bind data's import list, so tests have to
    // call AppendImport in the same order as their records.
    record->importIndex = importIndex;
    QvxImportRecord::Symbol entry;
    entry.name = symbol;
    entry.id = id;
    QvxResourceHandle handle;
    EXPECT_TRUE(data->AddDeferredHandle(&handle, id));
    entry.bindIndex = handle.GetBindIndex();
    // The symbol, with its binding index, is put in before the record is appended to the movie.
    record->symbols.PushBack(entry);
    data->AppendImportRecord(record);
    // Without a resource the entry stays empty, which is enough for tests that look only at the
    // import records.
    if (resource)
        definition->SetBindingEntry(entry.bindIndex, resource);
}

TEST_F(QvxMovieDefinitionTest, FontByNameLooksInOwnFontsThenImportsThenExports)
{
    QvxMovieData* movie = NewMovie("movie.swf");
    QvxMovieDefinition* definition = NewDefinition(movie);
    QvxMovieDefinition* lib = NewDefinition(NewMovie("lib.swf"));
    QvxResource* arial = AddFont(definition, 1, "Arial", 0);
    QvxResource* arialBold = AddFont(definition, 2, "Arial", kQvxFontBold, false);
    // The name-only flag turns a match among the movie's own fonts into a font library
    // placeholder.
    QvxResource* placeholder = AddFont(definition, 3, "Lib", kQvxFontNameOnly);
    QvxResource* times = AddFont(lib, 1, "Times New", 0);
    QvxResource* verdana = AddFont(lib, 2, "Verdana", kQvxFontItalic);
    QvxResource* courier = AddFont(lib, 3, "Courier", 0);
    // The file name in this URL is what makes the result a font library font; the Verdana import
    // from shared.swf is reported as an ordinary imported font.
    AddImport(definition, 0, "dir/QvxFontLib.swf", 10, "Times", times);
    AddImport(definition, 1, "shared.swf", 11, "Sym", verdana);
    QvxResourceHandle exported;
    ASSERT_TRUE(movie->LoadData()->AddDeferredHandle(&exported, 12));
    ASSERT_TRUE(movie->LoadData()->AddExport("Exported", exported));
    // Courier belongs to the library and has no font record in this movie, so it can be reached
    // only through the export name "Exported".
    definition->SetBindingEntry(exported.GetBindIndex(), courier);

    const struct
    {
        const char* name;
        // The style has to match as well as the name: Verdana is italic, so asking for it plain
        // finds nothing. Imports answer to the symbol name and to the font's own name alike, so
        // "times" and "Times New" give the same resource.
        uint32_t style;
        QvxResource* font;
        uint32_t result;
        const char* importUrl;
    } cases[] = {
        {"arial", 0, arial, QvxFontSearchInfo::kOwnFont, ""},
        {"Arial", kQvxFontStyleBold, arialBold, QvxFontSearchInfo::kOwnFontWithoutOutlines, ""},
        {"LIB", 0, placeholder, QvxFontSearchInfo::kFontLibraryPlaceholder, ""},
        {"times", 0, times, QvxFontSearchInfo::kFontLibraryFont, "dir/QvxFontLib.swf"},
        {"Times New", 0, times, QvxFontSearchInfo::kFontLibraryFont, "dir/QvxFontLib.swf"},
        {"Verdana", kQvxFontStyleItalic, verdana, QvxFontSearchInfo::kImportedFont, "shared.swf"},
        {"sym", kQvxFontStyleItalic, verdana, QvxFontSearchInfo::kImportedFont, "shared.swf"},
        {"Verdana", 0, nullptr, QvxFontSearchInfo::kNotFound, ""},
        {"Arial", kQvxFontStyleAnsi, nullptr, QvxFontSearchInfo::kNotFound, ""},
        {"Exported", 0, courier, QvxFontSearchInfo::kExportedFont, ""},
        {"Nothing", 0, nullptr, QvxFontSearchInfo::kNotFound, ""},
    };
    for (const auto& c : cases)
    {
        // A fresh record for each case keeps the result and URL of one search out of the next.
        QvxFontSearchInfo info;
        EXPECT_EQ(definition->FontByName(c.name, c.style, &info), c.font) << c.name;
        EXPECT_EQ(info.result, c.result) << c.name;
        EXPECT_STREQ(info.importUrl.ToCStr(), c.importUrl) << c.name;
    }
    QvxFontSearchInfo info;
    definition->FontByName("Nothing", 0, &info);
    // The failed search lists the URLs it went through, one for each of the two import records.
    EXPECT_EQ(info.searchedUrls.Size(), 2u);
    // The search record is optional; null gives just the font.
    EXPECT_EQ(definition->FontByName("Arial", 0, nullptr), arial);
}

class RecordingImportVisitor : public QvxImportVisitor
{
public:
    void Visit(QvxMovieDefinition* definition, QvxMovieDefinition* imported, const char* url) override
    {
        visits.push_back({definition, imported, url});
    }
    struct Entry
    {
        QvxMovieDefinition* definition;
        QvxMovieDefinition* imported;
        std::string url;
    };
    std::vector<Entry> visits;
};

TEST_F(QvxMovieDefinitionTest, ForEachImportReportsEachUrlOnceAndStopsAtTheBoundImports)
{
    QvxMovieDefinition* definition = NewDefinition(NewMovie("movie.swf"));
    QvxMovieDefinition* lib = NewDefinition(NewMovie("lib.swf"));
    QvxMovieDefinition* other = NewDefinition(NewMovie("other.swf"));
    // Of the five imports, 0 and 3 are reported. Import 1 has no definition, import 2 repeats
    // lib.swf in other letters, and import 4 has no entry in the bind data yet, which leaves two
    // visits.
    AddImport(definition, 0, "lib.swf", 1, "A", nullptr);
    AddImport(definition, 1, "fonts/qvxfontlib.swf", 2, "B", nullptr);
    AddImport(definition, 2, "LIB.swf", 3, "C", nullptr);
    AddImport(definition, 3, "other.swf", 4, "D", nullptr);
    AddImport(definition, 4, "later.swf", 5, "E", nullptr);
    ASSERT_TRUE(definition->BindData()->AppendImport(lib));
    ASSERT_TRUE(definition->BindData()->AppendImport(nullptr)); // served by the font library
    ASSERT_TRUE(definition->BindData()->AppendImport(lib));
    ASSERT_TRUE(definition->BindData()->AppendImport(other));
    // Import 4 is not bound yet.

    auto visitor = new RecordingImportVisitor;
    definition->ForEachImport(visitor);
    ASSERT_EQ(visitor->visits.size(), 2u);
    EXPECT_EQ(visitor->visits[0].definition, definition);
    EXPECT_EQ(visitor->visits[0].imported, lib);
    EXPECT_EQ(visitor->visits[0].url, "lib.swf");
    EXPECT_EQ(visitor->visits[1].imported, other);
    EXPECT_EQ(visitor->visits[1].url, "other.swf");
    // This visitor is made with new and given up through Release, unlike the resource visitors
    // above, which live on the stack.
    visitor->Release();
}
} // namespace
