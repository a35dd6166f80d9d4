/*
 * Drives the loader with small movies that the tests assemble from tags and write to a temporary
 * directory. They cover binding and sharing of definitions, refusals, image files, packing,
 * imports, loads on a task pool, and sounds. The usual path is Write, then Load, then ResourceOf,
 * which follows a character id through the definition's binding to the resource and the binding
 * that owns it. States have to be put into the loader before the load they should affect. The
 * fixture holds the definitions got through Load and releases them before it deletes the loader.
 */
#include "loader/loading/QvxLoader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "loader/bind/QvxBindData.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoaderCore.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/QvxFontFace.h"
#include "loader/QvxPartMakers.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundResource.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/sound/QvxStartSoundCommand.h"
#include "loader/tags/QvxTagObserver.h"
#include "loader/states/QvxZlibState.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImagePackingState.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"
#include "tests/loader/LoaderTestSupport.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"

namespace
{
using namespace LoaderMovies;

// Appends to a plain vector without a lock, so it suits loads that run in the calling thread, as
// in the test that uses it.
class ProgressObserver : public QvxTagObserver
{
public:
    void OnTag(const QvxTagRecord&, int) override { ++tags; }
    void OnProgress(const QvxBindProgress& progress) override { reports.push_back(progress); }
    int tags = 0;
    std::vector<QvxBindProgress> reports;
};

// The definitions are stored as bare pointers without a reference, good for comparing while the
// test holds them. The url is copied into a string and must not be null.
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

// Files what it sees under the character id, and a null name becomes an empty string. Reading
// textureIds for an id that was never visited also gives 0, so a check for 0 needs the name beside
// it to show that the bitmap was there.
struct BitmapVisitor : QvxResourceVisitor
{
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char* name) override
    {
        textureIds[id] = static_cast<QvxBitmapResource*>(resource)->GetTextureId();
        names[id] = name ? name : "";
    }
    std::map<uint32_t, uint32_t> textureIds;
    std::map<uint32_t, std::string> names;
};

class QvxLoaderTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_loader = NewFileLoader();
        m_log = new CapturingLog;
        // Once the test lets go, the loader's reference keeps the log alive; m_log is a borrowed
        // pointer from here on.
        m_loader->PutState(0, m_log);
        m_log->Release();
        QvxPNGState* png = new QvxPNGState;
        m_loader->PutState(0, png);
        png->Release();
        // Images that keep their data, as the converter makes them: no renderer needed.
        QvxImageMaker* keeping = new QvxImageMaker(true);
        m_loader->PutState(0, keeping);
        keeping->Release();
    }
    void TearDown() override
    {
        // One release for each entry. A movie loaded twice through Load stands in the list twice,
        // which matches the two references taken.
        for (QvxMovieDefinition* definition : m_loaded)
            definition->Release();
        // May be null: the test that deletes the loader itself clears the pointer, and deleting
        // null does nothing.
        delete m_loader;
        KernelTest::TearDown();
    }

    // The frame count goes into the header as given and is not derived from the tags, so a caller
    // can declare 10 frames and supply 2. Signature "QVX" makes an exported movie in place of a
    // plain "FWS" one.
    std::string Write(const std::string& name, const SwfTags& tags, uint16_t frames = 1, const char* signature = "FWS")
    {
        SwfMovie movie;
        movie.frameCount = frames;
        movie.tags = tags;
        std::string path = m_dir / name;
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        // The path is returned even if writing failed.
        EXPECT_TRUE(WriteBytesToFile(path, movie.BuildWithSignature(signature)));
        return path;
    }

    // Loads and keeps the definition for the end of the test.
    QvxMovieDefinition* Load(const std::string& path, uint32_t flags = 0)
    {
        // A refused load gives null, which is returned but not kept, so TearDown can release each
        // entry without a check.
        QvxMovieDefinition* definition = m_loader->LoadMovie(path.c_str(), flags);
        if (definition)
            m_loaded.push_back(definition);
        return definition;
    }

    // The resource that the movie's id resolves to through its binding (no reference).
    static QvxResource* ResourceOf(QvxMovieDefinition* definition, uint32_t id, const QvxResourceBinding** owner)
    {
        QvxResourceHandle handle;
        if (!definition->MovieData()->LoadData()->HandleById(&handle, id))
            return nullptr;
        if (handle.GetKind() == QvxResourceHandle::kResource)
        {
            *owner = definition->Binding();
            return handle.GetResource();
        }
        QvxBindingEntry entry;
        definition->Binding()->GetResourceData(&entry, handle.GetBindIndex());
        *owner = entry.binding;
        return entry.resource;
    }

    // lib.swf: a bitmap exported as "Pic".
    std::string WriteLib(const std::string& name = "lib.swf")
    {
        SwfTags tags;
        // Tag 36 defines the bitmap as character 1, and tag 56 exports that id under the name by
        // which importers ask for it.
        tags.Add(36, Bitmap(1));
        tags.Add(56, Exports({{1, "Pic"}}));
        tags.ShowFrame();
        tags.End();
        return Write(name, tags);
    }

    TempDir m_dir;
    QvxLoader* m_loader = nullptr;
    // Borrowed from the loader, so not to be used after the loader is deleted.
    CapturingLog* m_log = nullptr;
    // Owns one reference for each entry.
    std::vector<QvxMovieDefinition*> m_loaded;
};

// Follows one file through three loads: the first binds it, the second gets the same definition,
// and the third, after a state was replaced, gets a new definition over the same movie data.
TEST_F(QvxLoaderTest, LoadedMovieIsBoundAndASecondLoadSharesIt)
{
    SwfTags tags;
    tags.Add(36, Bitmap(3));
    tags.ShowFrame();
    tags.ShowFrame();
    tags.End();
    std::string path = Write("two.swf", tags, 2);

    QvxMovieDefinition* first = Load(path, kQvxLoaderRunNow);
    ASSERT_NE(first, nullptr) << m_log->Text();
    // Compares the whole value, so a flag set beyond these would fail as well.
    EXPECT_EQ(first->BindState(), uint32_t(kQvxBindBound | kQvxBindFirstFrame | kQvxBindAllFrames));
    EXPECT_EQ(first->FramesBound(), 2u);
    EXPECT_EQ(first->FrameCount(), 2u);
    EXPECT_EQ(first->BindData()->BytesBound(), first->MovieData()->LoadData()->Header().fileLength);
    EXPECT_TRUE(first->Binding()->IsComplete());
    EXPECT_TRUE(first->BindData()->IsDone());
    const QvxResourceBinding* owner = nullptr;
    QvxResource* bitmap = ResourceOf(first, 3, &owner);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->TypeCode(), 0x101);

    QvxMovieDefinition* second = Load(path, kQvxLoaderRunNow);
    EXPECT_EQ(second, first);
    // Other bind states: the movie data is shared, the definition is not.
    QvxImageMaker* other = new QvxImageMaker(true);
    // Built with the same argument as the maker it replaces, so it is the identity of the state
    // object that sets the definitions apart, not its settings.
    m_loader->PutState(0, other);
    other->Release();
    QvxMovieDefinition* third = Load(path, kQvxLoaderRunNow);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, first);
    EXPECT_EQ(third->MovieData(), first->MovieData());
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
}

// Has an empty first frame, a bitmap in the second and an empty third, and reads the observer's
// reports in the order they came.
TEST_F(QvxLoaderTest, DefaultLoadBindsEveryFrameAndReportsProgress)
{
    ProgressObserver* observer = new ProgressObserver;
    m_loader->PutState(0, observer);
    observer->Release();
    SwfTags tags;
    tags.ShowFrame();
    tags.Add(36, Bitmap(1));
    tags.ShowFrame();
    tags.ShowFrame();
    tags.End();
    std::string path = Write("three.swf", tags, 3);

    // Without a task manager, even a load that does not ask to wait runs to its end.
    QvxMovieDefinition* definition = Load(path, 0);
    ASSERT_NE(definition, nullptr) << m_log->Text();
    EXPECT_EQ(definition->FramesBound(), 3u);
    // One report a frame, and one when the binding completes after the load's end.
    ASSERT_GE(observer->reports.size(), 3u);
    // The first two reports are taken by position and the final one by back(), because the
    // completed binding adds a report after those of the frames.
    EXPECT_EQ(observer->reports[0].framesBound, 1u);
    EXPECT_EQ(observer->reports[1].framesBound, 2u);
    EXPECT_EQ(observer->reports.back().framesBound, 3u);
    EXPECT_EQ(observer->reports.back().frameCount, 3u);
    EXPECT_EQ(observer->reports.back().bytesBound, observer->reports.back().fileLength);
    // The second report takes in the bitmap tag and another ShowFrame, so its byte position has to
    // be higher.
    EXPECT_LT(observer->reports[0].bytesBound, observer->reports[1].bytesBound);
    EXPECT_STREQ(observer->reports[0].url.ToCStr(), path.c_str());
}

// The header declares 10 frames and the tags hold 2. FrameCount has to come down to 2, or a check
// of bound frames against the total would never be met. Both ways of binding, along with the load
// and at its end, must agree.
TEST_F(QvxLoaderTest, MovieEndingBeforeItsDeclaredFramesIsBoundWithTheFramesItHas)
{
    SwfTags tags;
    tags.ShowFrame();
    tags.ShowFrame();
    tags.End();
    std::string path = Write("short.swf", tags, 10);
    for (uint32_t flags : {uint32_t(kQvxLoaderRunNow), uint32_t(kQvxLoaderRunNow | kQvxLoaderBindAtEnd)})
    {
        QvxMovieDefinition* definition = Load(path, flags);
        ASSERT_NE(definition, nullptr) << m_log->Text();
        EXPECT_EQ(definition->FramesBound(), 2u);
        EXPECT_EQ(definition->FrameCount(), 2u);
        EXPECT_EQ(definition->BindState() & kQvxBindStateMask, uint32_t(kQvxBindBound));
    }
}

// The bitmap and its export follow the only ShowFrame, so they belong to no finished frame.
// Binding has to take in these remaining tags too, or the export would name a resource that was
// never made.
TEST_F(QvxLoaderTest, ResourceDefinedBehindTheLastShowFrameIsStillMade)
{
    SwfTags tags;
    tags.ShowFrame();
    tags.Add(36, Bitmap(7));
    tags.Add(56, Exports({{7, "Late"}}));
    tags.End();
    std::string path = Write("late.swf", tags, 1);

    QvxMovieDefinition* definition = Load(path, kQvxLoaderRunNow);
    ASSERT_NE(definition, nullptr) << m_log->Text();
    QvxResource* late = definition->ExportedResourceByName("Late");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->TypeCode(), 0x101);
}

TEST_F(QvxLoaderTest, FailuresAreRefusedWithTheirText)
{
    TempDir other;
    // The length 22 has to be given: the first byte is 0, and a string built from the bare pointer
    // would be empty.
    other.WriteFile("image.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x20\x08\x10\x20\x30\x40", 22));
    other.WriteFile("junk.swf", "this is no movie at all");
    const struct
    {
        std::string path;
        uint32_t flags;
        std::string text;
    } cases[] = {
        {m_dir / "missing.swf", 0, "QvxLoader failed to open"},
        {other / "image.tga", 0, "Unknown file format at URL \"" + other / "image.tga" + "\""},
        {other / "junk.swf", 0, "Unknown file format at URL"},
        {WriteLib("plain.swf"), kQvxLoaderExportedOnly, "\" - QVX file format expected"},
    };
    // Each case expects null and an error that contains the text. plain.swf is a valid movie and
    // fails only because the flag admits nothing but exported ones.
    for (const auto& c : cases)
    {
        m_log->entries.clear();
        EXPECT_EQ(m_loader->LoadMovie(c.path.c_str(), c.flags), nullptr) << c.path;
        EXPECT_TRUE(m_log->Has(kQvxLogError, c.text)) << c.path << "\n" << m_log->Text();
    }
    m_log->entries.clear();
    // The quiet flag silences the log but does not change the result, which is still null.
    EXPECT_EQ(m_loader->LoadMovie((m_dir / "missing.swf").c_str(), kQvxLoaderQuiet), nullptr);
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
    // An empty or null path is refused as well. These calls follow the error count, so what they
    // log is left open.
    EXPECT_EQ(m_loader->LoadMovie("", 0), nullptr);
    EXPECT_EQ(m_loader->LoadMovie(nullptr, 0), nullptr);
}

TEST_F(QvxLoaderTest, ImageFileLoadsAsOneFrameMovieOnlyWhenAsked)
{
    // A 1 x 1 true-colour TGA.
    m_dir.WriteFile("pixel.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x20\x08\x10\x20\x30\x40", 22));
    std::string path = m_dir / "pixel.tga";
    // The same path must fail without the image flag, and that refusal must not get in the way of
    // the load below.
    EXPECT_EQ(m_loader->LoadMovie(path.c_str(), kQvxLoaderRunNow), nullptr);

    QvxMovieDefinition* definition = Load(path, kQvxLoaderRunNow | kQvxLoaderImageFiles);
    ASSERT_NE(definition, nullptr) << m_log->Text();
    EXPECT_EQ(definition->BindState(), 0x302u);
    EXPECT_EQ(definition->FrameCount(), 1u);
    EXPECT_EQ(definition->FramesBound(), 1u);
    const QvxResourceBinding* owner = nullptr;
    // The image of such a movie is found under character id 0.
    QvxResource* image = ResourceOf(definition, 0, &owner);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->TypeCode(), 0x101);
    // Waiting for the end of the load does not hang for an image file.
    definition->AwaitLoadEnd(false);
}

// Reads the same file twice, first with nothing loaded and then while the fixture holds its
// definition, and expects the same frame and tag counts both times.
TEST_F(QvxLoaderTest, ReadMovieInfoReadsTheFileOrTheCachedMovie)
{
    SwfTags tags;
    tags.Add(36, Bitmap(1));
    tags.ShowFrame();
    tags.ShowFrame();
    tags.End();
    std::string path = Write("info.swf", tags, 2);
    QvxMovieInfo info;
    ASSERT_TRUE(m_loader->ReadMovieInfo(path.c_str(), &info, true));
    EXPECT_EQ(info.frameCount, 2u);
    // Write sets no size, so 550 x 400 and version 8 are what SwfMovie puts in the header by
    // default.
    EXPECT_EQ(info.width, 550u);
    EXPECT_EQ(info.height, 400u);
    EXPECT_EQ(info.swfVersion, 8u);
    // The bitmap, two ShowFrames and the End tag, which is counted too.
    EXPECT_EQ(info.tagCount, 4u);

    ASSERT_NE(Load(path, kQvxLoaderRunNow), nullptr);
    QvxMovieInfo cached;
    ASSERT_TRUE(m_loader->ReadMovieInfo(path.c_str(), &cached, true));
    EXPECT_EQ(cached.frameCount, 2u);
    EXPECT_EQ(cached.tagCount, 4u);

    // A missing file, an empty path and a null result pointer give false and do not crash.
    EXPECT_FALSE(m_loader->ReadMovieInfo((m_dir / "none.swf").c_str(), &info));
    EXPECT_FALSE(m_loader->ReadMovieInfo("", &info));
    EXPECT_FALSE(m_loader->ReadMovieInfo(path.c_str(), nullptr));
}

// Bitmaps of 8 x 8 and 4 x 4 pixels fit together in one 64 x 64 texture, so both must report the
// same texture id. Bitmap 3 is as large as bitmap 2 and differs by its export name, which keeps it
// out of the packing.
TEST_F(QvxLoaderTest, PackingTurnsBitmapsIntoRegionsOfSharedTextures)
{
    QvxPackingParams params;
    params.textureWidth = 64;
    params.textureHeight = 64;
    QvxImagePackingState* packing = new QvxImagePackingState(params);
    m_loader->PutState(0, packing);
    packing->Release();
    SwfTags tags;
    tags.Add(36, Bitmap(1, 8, 8));
    tags.Add(36, Bitmap(2, 4, 4));
    tags.Add(36, Bitmap(3, 4, 4));
    // Bitmap 2 has no export name and is packed all the same.
    tags.Add(56, Exports({{1, "One"}, {3, "Three-nopack"}}));
    tags.ShowFrame();
    tags.End();
    // Packing makes every load bind once, at the end, in the calling thread.
    QvxMovieDefinition* definition = Load(Write("pack.swf", tags), 0);
    ASSERT_NE(definition, nullptr) << m_log->Text();
    BitmapVisitor bitmaps;
    definition->ForEachResource(&bitmaps, QvxMovieDefinition::kVisitBitmaps);
    EXPECT_GE(bitmaps.textureIds[1], 0x90000u);
    EXPECT_EQ(bitmaps.textureIds[2], bitmaps.textureIds[1]);
    // The name checked below proves that bitmap 3 was visited, so this 0 does not come from a
    // missing map entry.
    EXPECT_EQ(bitmaps.textureIds[3], 0u);
    EXPECT_EQ(bitmaps.names[1], "One");
    EXPECT_EQ(bitmaps.names[3], "Three-nopack");
}

// --- Imports -------------------------------------------------------------------------

TEST_F(QvxLoaderTest, ImportBindsTheExportOfAnotherFile)
{
    // Unlike the states in SetUp it is not released after PutState: the test keeps its own
    // reference until it has read the visits.
    auto importVisitor = new RecordingImportVisitor;
    m_loader->PutState(0, importVisitor);
    WriteLib();
    SwfTags tags;
    // The import asks for "pic" while the library exports "Pic", so the symbol is found without
    // regard to case.
    tags.Add(57, Imports("lib.swf", {{5, "pic"}}));
    tags.ShowFrame();
    tags.End();
    std::string path = Write("main.swf", tags);

    QvxMovieDefinition* main = Load(path, kQvxLoaderRunNow);
    ASSERT_NE(main, nullptr) << m_log->Text();
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
    // The library was already loaded for the import. Loading it by path gives that same
    // definition, which lets the pointers below be compared.
    QvxMovieDefinition* lib = Load(m_dir / "lib.swf", kQvxLoaderRunNow);
    ASSERT_NE(lib, nullptr);
    EXPECT_TRUE(main->HasImport(lib));

    const QvxResourceBinding* owner = nullptr;
    QvxResource* imported = ResourceOf(main, 5, &owner);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported, lib->ExportedResourceByName("Pic"));
    // The resource stays with the library's binding; the importing movie refers to it and does not
    // make one of its own.
    EXPECT_EQ(owner, lib->Binding());
    QvxBindingEntry entry;
    // The movie exports nothing itself, so the search has to go on into its imports.
    EXPECT_TRUE(main->FindExport(&entry, "Pic", nullptr));
    EXPECT_EQ(entry.resource, imported);

    // The binding told the import visitor of the bind states; the definition lists it.
    ASSERT_EQ(importVisitor->visits.size(), 1u);
    EXPECT_EQ(importVisitor->visits[0].definition, main);
    EXPECT_EQ(importVisitor->visits[0].imported, lib);
    EXPECT_EQ(importVisitor->visits[0].url, "lib.swf");
    auto listed = new RecordingImportVisitor;
    main->ForEachImport(listed);
    ASSERT_EQ(listed->visits.size(), 1u);
    EXPECT_EQ(listed->visits[0].imported, lib);
    listed->Release();
    // Takes the visitor out of the loader before the test drops its own reference.
    m_loader->PutState(kQvxStateImportVisitor, nullptr);
    importVisitor->Release();
}

// A symbol missing from a library that exists is milder than a missing library: the movie loads,
// id 5 is bound, and id 6 resolves to null with an error logged.
TEST_F(QvxLoaderTest, SymbolTheImportedMovieDoesNotExportIsReported)
{
    WriteLib();
    SwfTags tags;
    tags.Add(57, Imports("lib.swf", {{5, "Pic"}, {6, "Nothing"}}));
    tags.ShowFrame();
    tags.End();
    QvxMovieDefinition* main = Load(Write("main.swf", tags), kQvxLoaderRunNow);
    ASSERT_NE(main, nullptr) << m_log->Text();
    EXPECT_TRUE(m_log->Has(kQvxLogError, "Import error: QvxResource 'Nothing' is not exported from movie 'lib.swf'"))
        << m_log->Text();
    const QvxResourceBinding* owner = nullptr;
    EXPECT_NE(ResourceOf(main, 5, &owner), nullptr);
    EXPECT_EQ(ResourceOf(main, 6, &owner), nullptr);
}

// a.swf imports from b.swf and b.swf from a.swf. Loading either would wait for the other, so the
// load has to end with an error that lists the chain from the outermost movie to the repeated one.
TEST_F(QvxLoaderTest, ImportCycleIsRefusedWithTheImportStack)
{
    SwfTags a;
    a.Add(36, Bitmap(1));
    a.Add(56, Exports({{1, "A"}}));
    a.Add(57, Imports("b.swf", {{2, "B"}}));
    a.ShowFrame();
    a.End();
    SwfTags b;
    b.Add(36, Bitmap(1));
    b.Add(56, Exports({{1, "B"}}));
    b.Add(57, Imports("a.swf", {{2, "A"}}));
    b.ShowFrame();
    b.End();
    std::string pathA = Write("a.swf", a);
    std::string pathB = Write("b.swf", b);

    EXPECT_EQ(m_loader->LoadMovie(pathA.c_str(), kQvxLoaderRunNow), nullptr);
    std::string expected = "Error: Recursive import detected. Import stack:\n" + pathA + "\n" + pathB + "\n" + pathA + "\n";
    EXPECT_TRUE(m_log->Has(kQvxLogError, expected)) << m_log->Text();
    // Without imports the same movie loads.
    EXPECT_NE(Load(pathA, kQvxLoaderRunNow | kQvxLoaderNoImports), nullptr);
}

// A movie naming itself is no cycle to refuse: it logs one warning, and id 9 resolves to the
// bitmap defined as id 1. The movie is not listed among its own imports.
TEST_F(QvxLoaderTest, SelfImportWarnsAndBindsToItsOwnExports)
{
    // The import binds in the second frame, once the first has made the exported bitmap.
    SwfTags tags;
    tags.Add(36, Bitmap(1));
    tags.Add(56, Exports({{1, "Own"}}));
    tags.ShowFrame();
    tags.Add(57, Imports("self.swf", {{9, "Own"}}));
    tags.ShowFrame();
    tags.End();
    std::string path = Write("self.swf", tags, 2);

    QvxMovieDefinition* definition = Load(path, kQvxLoaderRunNow);
    ASSERT_NE(definition, nullptr) << m_log->Text();
    EXPECT_EQ(m_log->Count(kQvxLogWarning), 1u) << m_log->Text();
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "Warning: Self recursive import detected in 'self.swf'"));
    EXPECT_FALSE(definition->HasImport(definition));
    const QvxResourceBinding* owner = nullptr;
    EXPECT_EQ(ResourceOf(definition, 9, &owner), definition->ExportedResourceByName("Own"));
}

// Three importers name the same "lib.swf". The exported one gets lib.qvx, the plain one gets
// lib.swf, and an exported one loaded after lib.qvx is deleted gets lib.swf again.
TEST_F(QvxLoaderTest, ExportedMovieImportsTheExportedCopyOfItsLibraryFirst)
{
    // lib.qvx exports "Pic" as a sound-free bitmap of width 3, lib.swf as one of width 2.
    SwfTags exportedLib;
    // The last argument is the name of the source movie, which stays lib.swf although the file is
    // written as lib.qvx.
    exportedLib.Add(1000, ExporterInfoBody(0x400, 0, 13, "", "lib.swf"));
    exportedLib.Add(36, Bitmap(1, 3, 3));
    exportedLib.Add(56, Exports({{1, "Pic"}}));
    exportedLib.ShowFrame();
    exportedLib.End();
    std::string qvxLib = Write("lib.qvx", exportedLib, 1, "QVX");
    WriteLib();

    SwfTags main;
    main.Add(1000, ExporterInfoBody(0x400, 0, 13, "", "main.swf"));
    main.Add(57, Imports("lib.swf", {{5, "Pic"}}));
    main.ShowFrame();
    main.End();
    QvxMovieDefinition* exported = Load(Write("main.qvx", main, 1, "QVX"), kQvxLoaderRunNow);
    ASSERT_NE(exported, nullptr) << m_log->Text();
    QvxMovieDefinition* lib = Load(qvxLib, kQvxLoaderRunNow);
    EXPECT_TRUE(exported->HasImport(lib));

    // A plain movie loads the file it names.
    SwfTags plain;
    plain.Add(57, Imports("lib.swf", {{5, "Pic"}}));
    plain.ShowFrame();
    plain.End();
    QvxMovieDefinition* swf = Load(Write("main.swf", plain), kQvxLoaderRunNow);
    ASSERT_NE(swf, nullptr);
    EXPECT_FALSE(swf->HasImport(lib));
    EXPECT_TRUE(swf->HasImport(Load(m_dir / "lib.swf", kQvxLoaderRunNow)));

    // Without the exported copy the exported movie falls back to the source.
    std::remove(qvxLib.c_str());
    SwfTags other;
    other.Add(1000, ExporterInfoBody(0x400, 0, 13, "", "other.swf"));
    other.Add(57, Imports("lib.swf", {{5, "Pic"}}));
    other.ShowFrame();
    other.End();
    m_log->entries.clear();
    QvxMovieDefinition* fallback = Load(Write("other.qvx", other, 1, "QVX"), kQvxLoaderRunNow);
    ASSERT_NE(fallback, nullptr) << m_log->Text();
    EXPECT_TRUE(fallback->HasImport(Load(m_dir / "lib.swf", kQvxLoaderRunNow)));
    // The try for the exported copy must leave no error behind when the fallback succeeds.
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
}

// A missing library fails the whole load, in contrast to a single missing symbol, and the error
// has to name the file.
TEST_F(QvxLoaderTest, MissingImportFailsTheBindingOfTheMovie)
{
    SwfTags tags;
    tags.Add(57, Imports("absent.swf", {{5, "Pic"}}));
    tags.ShowFrame();
    tags.End();
    EXPECT_EQ(m_loader->LoadMovie(Write("main.swf", tags).c_str(), kQvxLoaderRunNow), nullptr);
    EXPECT_TRUE(m_log->Has(kQvxLogError, "absent.swf")) << m_log->Text();
}

// Under the SDK's own file rules a movie imports only from its directory and below, as
// the scripts of a played movie load; the converter's own file opener keeps reading what
// a movie names, and a host may widen the loader's rule.
TEST_F(QvxLoaderTest, ImportFromOutsideTheMoviesDirectoryIsRefusedUntilTheLoaderWidensTheRule)
{
    // Brings main/sub into being, so that the movies can be written there.
    m_dir.WriteFile("main/sub/keep");
    WriteLib();
    WriteLib("main/sub/lib.swf");
    SwfTags outside;
    // Seen from main/ this names the lib.swf written above. The file exists, so the refusal comes
    // from the rule and not from a failed open.
    outside.Add(57, Imports("../lib.swf", {{5, "Pic"}}));
    outside.ShowFrame();
    outside.End();
    SwfTags below;
    below.Add(57, Imports("sub/lib.swf", {{5, "Pic"}}));
    below.ShowFrame();
    below.End();

    EXPECT_NE(Load(Write("main/below.swf", below), kQvxLoaderRunNow), nullptr) << m_log->Text();
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
    m_log->entries.clear();
    EXPECT_EQ(Load(Write("main/outside.swf", outside), kQvxLoaderRunNow), nullptr);
    // Compares the complete log, so a second message about the failed import would break the test.
    EXPECT_EQ(m_log->Text(), "Error: '../lib.swf' leaves the movie's directory, not loaded\n")
        << "the refusal is the one line said";

    m_log->entries.clear();
    // Applies to loads from here on. The movie is written under a new name, so its path is one the
    // loader has not met before.
    m_loader->SetImportReadsConfined(false);
    QvxMovieDefinition* widened = Load(Write("main/widened.swf", outside), kQvxLoaderRunNow);
    ASSERT_NE(widened, nullptr) << m_log->Text();
    const QvxResourceBinding* owner = nullptr;
    EXPECT_NE(ResourceOf(widened, 5, &owner), nullptr) << "the symbol of ../lib.swf was not bound";
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
}

TEST_F(QvxLoaderTest, NewLoaderHasATessellationCacheForTheDisplayPass)
{
    QvxState* cache = m_loader->FetchState(kQvxStateTessellationCache);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetStateId(), uint32_t(kQvxStateTessellationCache));
    // FetchState hands out a reference, which the caller has to give back.
    cache->Release();
}

TEST_F(QvxLoaderTest, FontLibraryImportMakesNameOnlyFontsInsteadOfFailingOnTheMissingFile)
{
    // No font library file exists: only the plain import of a name that merely looks
    // like one is loaded (and fails).
    struct Case
    {
        const char* movie;
        const char* url;
        const char* first;
        bool libraryState;
        bool placeholders;
    } cases[] = {
        {"ime.swf", "fonts/qvxfontlib.swf", "$IMECandidateListFont", false, true},
        {"state.swf", "QvxFontLib.SWF", "Arial", true, true},
        {"plain.swf", "QvxFontLib.SWF", "Arial", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.movie);
        // Made in every case but handed over only where the case asks for it; otherwise the
        // Release below ends it. It carries nothing but its state id.
        QvxState* library = new QvxState(kQvxStateFontLib);
        if (c.libraryState)
            m_loader->PutState(kQvxStateFontLib, library);
        library->Release();
        // The log is not cleared between cases, so the check compares with this count and not with
        // zero.
        const size_t errorsBefore = m_log->Count(kQvxLogError);
        SwfTags tags;
        tags.Add(57, Imports(c.url, {{5, c.first}, {6, "Serif"}}));
        tags.ShowFrame();
        tags.End();
        QvxMovieDefinition* definition = Load(Write(c.movie, tags), kQvxLoaderRunNow);
        // Taken out before the checks, so the next case starts without it even when this one
        // leaves through continue.
        m_loader->PutState(kQvxStateFontLib, nullptr);
        if (!c.placeholders)
        {
            EXPECT_EQ(definition, nullptr);
            EXPECT_TRUE(m_log->Has(kQvxLogError, c.url)) << m_log->Text();
            continue;
        }
        ASSERT_NE(definition, nullptr) << m_log->Text();
        EXPECT_EQ(m_log->Count(kQvxLogError), errorsBefore) << m_log->Text();
        EXPECT_EQ(definition->BindState() & kQvxBindStateMask, uint32_t(kQvxBindBound));
        const char* names[] = {c.first, "Serif"};
        for (uint32_t id : {5u, 6u})
        {
            const QvxResourceBinding* owner = nullptr;
            QvxResource* font = ResourceOf(definition, id, &owner);
            ASSERT_NE(font, nullptr) << id;
            // A function pointer that has to be filled in before the call below can go through it.
            ASSERT_NE(Qvx_PartMakers().fontFaceOf, nullptr);
            QvxFontFace* face = Qvx_PartMakers().fontFaceOf(font);
            // Ids 5 and 6 map to entries 0 and 1 of names, in the order of the import tag.
            EXPECT_STREQ(face->Name(), names[id - 5]);
            EXPECT_NE(face->Flags() & kQvxFontNameOnly, 0u);
            // A placeholder carries the font's name and no glyphs.
            EXPECT_EQ(face->GlyphCount(), 0u);
        }
    }
}

TEST_F(QvxLoaderTest, LoadSettingsFlagsJoinEveryLoad)
{
    SwfTags tags;
    tags.Add(57, Imports("absent.swf", {{5, "Pic"}}));
    tags.ShowFrame();
    tags.End();
    QvxLoadSettings settings;
    // Combined with the flags of the call, which passes kQvxLoaderRunNow alone.
    settings.defaultFlags = kQvxLoaderNoImports;
    m_loader->SetLoadSettings(settings);
    // The missing import is never loaded, so it cannot fail the movie.
    QvxMovieDefinition* definition = Load(Write("main.swf", tags), kQvxLoaderRunNow);
    ASSERT_NE(definition, nullptr) << m_log->Text();
    EXPECT_EQ(definition->BindState() & kQvxBindStateMask, uint32_t(kQvxBindBound));
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
}

// --- Loads on other threads ------------------------------------------------------------

TEST_F(QvxLoaderTest, TaskManagerLoadsAndBindsOnItsThreads)
{
    // The test keeps its own reference to the pool, because it still reads accepted and calls Stop
    // after the load.
    TestTaskPool* pool = new TestTaskPool(2);
    m_loader->PutState(0, pool);
    WriteLib();
    SwfTags tags;
    tags.Add(57, Imports("lib.swf", {{5, "Pic"}}));
    for (int i = 0; i < 6; ++i)
    {
        // Gives one bitmap to each of the six frames, with ids 10 to 15. Id 15, looked up below,
        // therefore belongs to the last frame.
        tags.Add(36, Bitmap(uint16_t(10 + i)));
        tags.ShowFrame();
    }
    tags.End();
    std::string path = Write("threaded.swf", tags, 6);

    // Returns once the first frame is bound, while later frames may still be in work on the pool's
    // threads. Exact counts can be checked only after AwaitLoadEnd.
    QvxMovieDefinition* definition = Load(path, kQvxLoaderWaitFirstFrame);
    ASSERT_NE(definition, nullptr) << m_log->Text();
    EXPECT_NE(definition->BindState() & kQvxBindFirstFrame, 0u);
    definition->AwaitLoadEnd(false);
    EXPECT_EQ(definition->BindState(), uint32_t(kQvxBindBound | kQvxBindFirstFrame | kQvxBindAllFrames));
    EXPECT_EQ(definition->FramesBound(), 6u);
    const QvxResourceBinding* owner = nullptr;
    EXPECT_NE(ResourceOf(definition, 5, &owner), nullptr);
    EXPECT_NE(ResourceOf(definition, 15, &owner), nullptr);
    EXPECT_GE(pool->accepted, 2);
    // Ends the pool's work before the log is read, so no task can add an error afterwards.
    pool->Stop();
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
    m_loader->PutState(kQvxStateTaskManager, nullptr);
    pool->Release();
}

TEST_F(QvxLoaderTest, BindAtEndOnAThreadWaitsForTheWholeLoad)
{
    TestTaskPool* pool = new TestTaskPool(1);
    m_loader->PutState(0, pool);
    SwfTags tags;
    tags.Add(36, Bitmap(1));
    tags.ShowFrame();
    tags.ShowFrame();
    tags.End();
    std::string path = Write("atend.swf", tags, 2);
    // Holds tasks back before the load starts, which makes the unbound state below certain and not
    // a matter of timing.
    pool->Hold(true);
    // With DefinitionFirst the call returns before any tag is read. Without it the load would wait
    // for tasks that the pool is holding.
    QvxMovieDefinition* definition = Load(path, kQvxLoaderBindAtEnd | kQvxLoaderDefinitionFirst);
    ASSERT_NE(definition, nullptr);
    // Nothing ran yet: the load and the bind pass wait in the pool.
    EXPECT_EQ(definition->FramesBound(), 0u);
    EXPECT_EQ(definition->BindState() & kQvxBindStateMask, uint32_t(kQvxBindNotStarted));
    pool->Hold(false);
    // Blocks until the state is reached. The tasks must have been let go by then, or the wait
    // would not end.
    EXPECT_TRUE(definition->AwaitBindState(kQvxBindAllFrames));
    EXPECT_EQ(definition->FramesBound(), 2u);
    pool->Stop();
    m_loader->PutState(kQvxStateTaskManager, nullptr);
    pool->Release();
}

TEST_F(QvxLoaderTest, LoaderGoingHandsPendingTasksBackAndWaitersDoNotHang)
{
    TestTaskPool* pool = new TestTaskPool(1);
    m_loader->PutState(0, pool);
    SwfTags tags;
    tags.ShowFrame();
    tags.End();
    std::string path = Write("pending.swf", tags);
    pool->Hold(true);
    // Taken straight from LoadMovie, so this test owns the reference and gives it back at its end,
    // after the loader is gone.
    QvxMovieDefinition* definition = m_loader->LoadMovie(path.c_str(), 0);
    ASSERT_NE(definition, nullptr);
    EXPECT_GE(pool->accepted, 2);
    delete m_loader;
    // Keeps TearDown from deleting the loader a second time. The log went with the loader, so
    // m_log must not be read below.
    m_loader = nullptr;
    // Each task the pool had accepted has to be given back, since none could run while it was
    // held.
    EXPECT_EQ(pool->abandoned, pool->accepted);
    // The abandoned load cancelled itself; the pass ends when the pool lets its tasks go.
    pool->Stop();
    pool->Release();
    // The point of the test is that this returns: a load that was given up must still wake those
    // who wait for its end.
    definition->AwaitLoadEnd(false);
    // Accepts the cancelled state or any state ordered after it.
    EXPECT_GE(definition->BindState() & kQvxBindStateMask, uint32_t(kQvxBindCancelled));
    definition->Release();
}

// --- Sounds ------------------------------------------------------------------------------

// DefineSound (14) of 16-bit uncompressed mono samples at 22050 Hz.
std::vector<uint8_t> PcmSound(uint16_t id, const std::vector<int16_t>& samples)
{
    SwfWriter w;
    w.U16(id);
    // The format fills the upper four bits, the rate code 2 the next two, and then come one bit
    // for the size and one for stereo: 0x30 + 0x08 + 0x02 + 0 = 0x3A.
    w.U8(0x3A); // format 3, 22050 Hz, 16-bit, mono
    w.U32(uint32_t(samples.size()));
    // The cast keeps the bit pattern, so -2 is written as 0xFFFE and -32768 as 0x8000.
    for (int16_t v : samples)
        w.U16(uint16_t(v));
    return w.Take();
}

// StartSound (15) with a loop count.
std::vector<uint8_t> StartSound(uint16_t id, uint16_t loops)
{
    SwfWriter w;
    w.U16(id);
    // The loop count is present only because this bit announces it; the flag and the field have to
    // change together.
    w.U8(0x04); // HasLoops
    w.U16(loops);
    return w.Take();
}

// DefineExternalSound (1006) as the converter writes it.
std::vector<uint8_t> ExternalSound(uint16_t id, const std::string& file)
{
    SwfWriter w;
    w.U16(id);
    w.U16(3);
    w.U16(16);
    w.U16(1);
    // The first two values come back as the sample rate and the sample count of the loaded sound:
    // 4410 samples at 22050 Hz last 0.2 seconds.
    for (uint32_t v : {22050u, 4410u, 0u})
        w.U32(v);
    w.ShortString("Exported");
    w.ShortString(file);
    return w.Take();
}

class QvxLoaderSoundTest : public QvxLoaderTest
{
protected:
    void SetUp() override
    {
        QvxLoaderTest::SetUp();
        // The converter's sound support: no audio renderer.
        QvxSoundSupportState* sound = new QvxSoundSupportState(nullptr, 0.1f, 15, 2);
        m_loader->PutState(0, sound);
        sound->Release();
    }

    // Picks the start commands out of one zero-based frame by dynamic_cast, since a frame's list
    // can hold other commands too. The pointers belong to the movie data and are good while the
    // definition is held.
    static std::vector<QvxStartSoundCommand*> StartSounds(QvxMovieDefinition* definition, uint32_t frame)
    {
        std::vector<QvxStartSoundCommand*> out;
        QvxFrameTagList list = definition->MovieData()->LoadData()->FrameTagList(frame);
        for (uint32_t i = 0; i < list.count; ++i)
            if (auto command = dynamic_cast<QvxStartSoundCommand*>(list.commands[i]))
                out.push_back(command);
        return out;
    }
};

// Defines sound 5 in frame 0 and starts it in frame 1, together with a sound 9 that does not
// exist. The checks follow the samples from the tag to the buffer, and the start command back to
// the same resource.
TEST_F(QvxLoaderSoundTest, DefinedSoundBecomesABoundResourceAndStartSoundAFrameCommand)
{
    SwfTags tags;
    tags.Add(14, PcmSound(5, {1, -2, 300, -32768}));
    tags.ShowFrame();
    tags.Add(15, StartSound(5, 3));
    tags.Add(15, StartSound(9, 1));
    tags.ShowFrame();
    tags.End();
    QvxMovieDefinition* definition = Load(Write("sound.swf", tags, 2), kQvxLoaderRunNow);
    ASSERT_NE(definition, nullptr) << m_log->Text();

    const QvxResourceBinding* owner = nullptr;
    QvxResource* resource = ResourceOf(definition, 5, &owner);
    ASSERT_NE(resource, nullptr) << m_log->Text();
    EXPECT_EQ(resource->TypeCode(), 0x404);
    // An embedded sound has no key under which another movie could share it.
    EXPECT_TRUE(resource->CacheKey().IsEmpty());
    QvxSoundData* data = static_cast<QvxSoundResource*>(resource)->Sample()->SoundData();
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->AsBuffer(), nullptr);
    EXPECT_EQ(data->Flags(), uint32_t(kQvxSound16Bit | kQvxSoundPcm));
    EXPECT_EQ(data->SampleRate(), 22050u);
    EXPECT_EQ(data->SampleCount(), 4u);
    const int16_t expected[] = {1, -2, 300, -32768};
    // Four samples of two bytes make 8 bytes. The sizes are compared first, so memcmp does not
    // read past the buffer.
    ASSERT_EQ(data->AsBuffer()->ByteSize(), sizeof expected);
    EXPECT_EQ(memcmp(data->AsBuffer()->Data(), expected, sizeof expected), 0);

    // The sound's start goes to the frame that holds the tag; an undefined id makes none.
    EXPECT_TRUE(StartSounds(definition, 0).empty());
    std::vector<QvxStartSoundCommand*> starts = StartSounds(definition, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]->Entry().SoundId, 5u);
    EXPECT_EQ(starts[0]->Entry().Info.LoopCount, 3);
    QvxResource* started = definition->Binding()->ResolveHandle(starts[0]->Entry().Handle);
    EXPECT_EQ(started, resource);
    // ResolveHandle hands out a reference, unlike ResourceOf, so it has to be given back.
    if (started)
        started->Release();
    // The start of the unknown sound is dropped with an error, and the movie still loads.
    EXPECT_TRUE(m_log->Has(kQvxLogError, "StartSoundLoader: SoundId 9 is not defined")) << m_log->Text();
}

TEST_F(QvxLoaderSoundTest, ExternalSoundFileIsSharedConfinedAndAMissingOneLeavesItsEntryEmpty)
{
    // The content is 64 equal bytes and not a real sound. The file only has to exist: the loader
    // keeps its path and takes rate and count from the tag.
    ASSERT_TRUE(WriteBytesToFile(m_dir / "tone.wav", std::vector<uint8_t>(64, 1)));
    // Wraps the given sound tags into an exported movie, with the exporter's tag in front of them.
    auto exported = [&](const std::string& name, const SwfTags& sounds) {
        SwfTags tags;
        tags.Add(1000, ExporterInfoBody(0x400, 0, 13, "", name + ".swf"));
        tags.AddRaw(sounds.Data());
        tags.ShowFrame();
        tags.End();
        return Write(name + ".qvx", tags, 1, "QVX");
    };
    SwfTags sounds;
    sounds.Add(1006, ExternalSound(1, "tone.wav"));
    sounds.Add(1006, ExternalSound(2, "absent.wav"));
    // One movie holds all three outcomes: a file that is found, one that is absent, and a name
    // that points out of the directory. The last two must not keep the first from being bound.
    sounds.Add(1006, ExternalSound(3, "../tone.wav"));
    QvxMovieDefinition* first = Load(exported("first", sounds), kQvxLoaderRunNow);
    ASSERT_NE(first, nullptr) << m_log->Text();

    const QvxResourceBinding* owner = nullptr;
    QvxResource* tone = ResourceOf(first, 1, &owner);
    ASSERT_NE(tone, nullptr) << m_log->Text();
    EXPECT_EQ(tone->TypeCode(), 0x404);
    QvxSoundFileRef* file = static_cast<QvxSoundResource*>(tone)->Sample()->SoundData()->AsFileRef();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(file->Path()), std::string(m_dir / "tone.wav"));
    EXPECT_EQ(file->SampleRate(), 22050u);
    EXPECT_EQ(file->SampleCount(), 4410u);
    // A missing file is reported and binding goes on without it.
    EXPECT_EQ(ResourceOf(first, 2, &owner), nullptr);
    EXPECT_TRUE(m_log->Has(kQvxLogError, "Error: Failed to load sound '" + std::string(m_dir / "absent.wav") + "'"))
        << m_log->Text();
    // A name that leaves the movie's directory is never opened.
    EXPECT_EQ(ResourceOf(first, 3, &owner), nullptr);
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "sound file name '../tone.wav' of resource 0x3 leaves the movie's "
                                           "directory"))
        << m_log->Text();

    // Another movie naming the same file gets the same resource.
    SwfTags again;
    again.Add(1006, ExternalSound(7, "tone.wav"));
    QvxMovieDefinition* second = Load(exported("second", again), kQvxLoaderRunNow);
    ASSERT_NE(second, nullptr) << m_log->Text();
    // The id differs, 7 here and 1 in the first movie, so the sharing goes by the file and not by
    // the character id. The first movie is still held, which keeps its resource alive.
    EXPECT_EQ(ResourceOf(second, 7, &owner), tone);
}
} // namespace
