/*
 * Loads the corpus movies through a real loader and checks the outcome file by file. With imports
 * switched off, a movie has to end fully bound or be refused for a reason listed here; with
 * imports on, only movies that carry an import tag may fail; sound tags have to turn into sound
 * resources. The fixture gives each test a fresh loader with a capturing log and image states, and
 * a test adds its packing or sound state before its first load. Visitors handed to ForEachResource
 * tally what a definition holds. The log is emptied before each file, so any text found belongs to
 * that file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "loader/bind/QvxBindData.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundResource.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/sound/QvxSoundTagReader.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "loader/states/QvxZlibState.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImagePackingState.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Loads every movie of the corpus as the converter does: images keep their data, bitmaps
// are packed, imports are not loaded.
class QvxLoaderCorpusTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_loader = NewFileLoader();
        m_log = new CapturingLog;
        QvxPNGState* png = new QvxPNGState;
        QvxImageMaker* keeping = new QvxImageMaker(true);
        // The casts give the braced list one element type, without which the loop would not
        // compile. After Release the loader's reference keeps a state alive, so m_log may be used
        // until m_loader is deleted.
        for (QvxState* state : {static_cast<QvxState*>(m_log), static_cast<QvxState*>(png),
                                static_cast<QvxState*>(keeping)})
        {
            m_loader->PutState(0, state);
            state->Release();
        }
    }
    void TearDown() override
    {
        // The reverse of SetUp: the loader goes while the kernel it was created under is still up.
        delete m_loader;
        KernelTest::TearDown();
    }

    static std::vector<std::string> AllFiles()
    {
        std::vector<std::string> files;
        for (const char* folder : {"tags", "movies", "sound"})
            for (const std::string& file : Corpus::Files(folder))
                files.push_back(file);
        return files;
    }

    QvxLoader* m_loader = nullptr;
    CapturingLog* m_log = nullptr;
};

// Casts without checking the type, so it may be passed with kVisitBitmaps only. A texture id of 0
// means the bitmap was not placed in a packed texture.
struct BitmapCounter : QvxResourceVisitor
{
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t, const char*) override
    {
        ++count;
        if (static_cast<QvxBitmapResource*>(resource)->GetTextureId() != 0)
            ++packed;
    }
    int count = 0;
    int packed = 0;
};

// The files the loader refuses, and the words of the error that says why.
const char kLzma[] = "LZMA-compressed SWF files (ZWS) are not supported";
// Keyed by file name without folder. The first test wants each entry to be met, so an entry has to
// go when its file leaves the corpus or starts to load.
const std::map<std::string, std::string> kRefused = {
    {"lzma.swf", kLzma},
    {"lzma-length-too-large.swf", kLzma},
    {"lzma-malformed-length.swf", kLzma},
    {"avm2__array_concat__test.swf", kLzma},
    {"avm2__array_sorton__test.swf", kLzma},
    {"avm2__array_sparse_ops__test.swf", kLzma},
    {"avm2__away3d_advanced_shallow_water_demo__test.swf", kLzma},
};

// "tags/lzma.swf" gives "lzma.swf". Without a slash find_last_of returns npos, and npos + 1 wraps
// to 0, so the whole string comes back.
std::string BaseName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

TEST_F(QvxLoaderCorpusTest, EveryMovieLoadsBoundOrIsRefusedWithItsReason)
{
    QvxPackingParams params;
    params.textureWidth = 512;
    params.textureHeight = 512;
    QvxImagePackingState* packing = new QvxImagePackingState(params);
    m_loader->PutState(0, packing);
    packing->Release();

    std::vector<std::string> files = AllFiles();
    // Keeps an empty or misplaced corpus from passing, since the loop below would then check
    // nothing.
    ASSERT_GT(files.size(), 200u);
    int bitmaps = 0, packed = 0;
    std::set<std::string> refused;
    for (const std::string& file : files)
    {
        m_log->entries.clear();
        QvxMovieDefinition* definition = m_loader->LoadMovie(file.c_str(), kQvxLoaderNoImports);
        if (!definition)
        {
            // Noted before the lookup, so an unexpected refusal also upsets the size comparison
            // after the loop.
            refused.insert(BaseName(file));
            auto known = kRefused.find(BaseName(file));
            if (known == kRefused.end())
            {
                // A non-fatal failure with continue, so one run reports all the unexpected
                // refusals.
                ADD_FAILURE() << file << " refused:\n" << m_log->Text();
                continue;
            }
            EXPECT_TRUE(m_log->Has(kQvxLogError, known->second)) << file << "\n" << m_log->Text();
            continue;
        }
        // The mask cuts off the frame flags, which share the value with the state and are tested
        // on the next line.
        EXPECT_EQ(definition->BindState() & kQvxBindStateMask, uint32_t(kQvxBindBound)) << file;
        EXPECT_NE(definition->BindState() & kQvxBindAllFrames, 0u) << file;
        // This also holds for a movie that ends before its declared frames, because FrameCount
        // then reports the frames it really has.
        EXPECT_EQ(definition->FramesBound(), definition->FrameCount()) << file;
        EXPECT_TRUE(definition->Binding()->IsComplete()) << file;
        BitmapCounter counter;
        definition->ForEachResource(&counter, QvxMovieDefinition::kVisitBitmaps);
        bitmaps += counter.count;
        packed += counter.packed;

        // The same file again: the same definition from the cache.
        QvxMovieDefinition* again = m_loader->LoadMovie(file.c_str(), kQvxLoaderNoImports);
        // The first reference is still held here, so equal pointers mean a shared definition and
        // not a new one at a reused address.
        EXPECT_EQ(again, definition) << file;
        if (again)
            again->Release();
        definition->Release();
    }
    // A name outside the table has already failed above, so equal sizes mean that the two sets of
    // names are the same.
    EXPECT_EQ(refused.size(), kRefused.size());
    // The corpus has bitmaps, and packing turned them into regions of packed textures.
    EXPECT_GT(bitmaps, 20);
    EXPECT_GT(packed, 0);
}

// Loads with imports on and uses the manifest's tag counts to tell which movies may fail. The
// number of refusals is not checked, only that each one belongs to a movie with an import tag.
TEST_F(QvxLoaderCorpusTest, MoviesThatImportFailOnlyForWantOfTheirLibraries)
{
    // With imports, a movie whose library is missing is refused; every other one loads.
    std::set<std::string> importing;
    // 57 and 71 are the two SWF tags that import symbols from another movie.
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
        if (entry.tagCounts.count(57) || entry.tagCounts.count(71))
            importing.insert(BaseName(entry.file));
    std::string refused;
    for (const std::string& file : AllFiles())
    {
        // These fail before imports matter, and the test above already checks their error text.
        if (kRefused.count(BaseName(file)))
            continue;
        m_log->entries.clear();
        QvxMovieDefinition* definition = m_loader->LoadMovie(file.c_str(), kQvxLoaderRunNow);
        if (!definition)
        {
            refused += " " + BaseName(file);
            EXPECT_TRUE(importing.count(BaseName(file))) << file << " imports nothing\n" << m_log->Text();
            // An import can fail because the file is absent, because its format is not recognised
            // or because its load fails, so one of the three texts is enough.
            EXPECT_TRUE(m_log->Has(kQvxLogError, "failed to open") ||
                        m_log->Has(kQvxLogError, "Unknown file format") ||
                        m_log->Has(kQvxLogError, "Failed to load SWF file"))
                << file << "\n"
                << m_log->Text();
            continue;
        }
        EXPECT_EQ(definition->BindState() & kQvxBindStateMask, uint32_t(kQvxBindBound)) << file;
        definition->Release();
    }
    printf("refused for their imports:%s\n", refused.c_str());
}

// A null sample leaves Visit through ASSERT_NE before it is counted, so the caller's comparison of
// counts fails too. A sound with neither format flag adds to count alone.
struct SoundCounter : QvxResourceVisitor
{
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t, const char*) override
    {
        EXPECT_EQ(resource->TypeCode(), 0x404);
        QvxSoundSample* sample = static_cast<QvxSoundResource*>(resource)->Sample();
        ASSERT_NE(sample, nullptr);
        ++count;
        if (sample->SoundFlags() & kQvxSoundMp3)
            ++mp3;
        else if (sample->SoundFlags() & kQvxSoundPcm)
            ++pcm;
    }
    int count = 0;
    int mp3 = 0;
    int pcm = 0;
};

// Picks movies by their manifest tags, then compares those tags with what the loader made. A movie
// without a stream head must not lie in sound/; rfind with position 0 matches at the start of the
// path only.
TEST_F(QvxLoaderCorpusTest, SoundsOfCorpusMoviesBecomeBoundSoundResourcesAndMainTimelineStreams)
{
    // The converter's sound support: no audio renderer, sounds kept as data.
    QvxSoundSupportState* sound = new QvxSoundSupportState(nullptr, 0.1f, 15, 2);
    m_loader->PutState(0, sound);
    sound->Release();

    int movies = 0, streams = 0, mp3 = 0, pcm = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        auto defined = entry.tagCounts.find(kQvxTagDefineSound);
        const bool hasBlocks = entry.tagCounts.count(kQvxTagSoundStreamBlock) != 0;
        if ((defined == entry.tagCounts.end() && !hasBlocks) || kRefused.count(BaseName(entry.file)))
            continue;
        SCOPED_TRACE(entry.file);
        m_log->entries.clear();
        // Manifest names are relative to the corpus directory, unlike the paths from AllFiles,
        // which are loaded as they come.
        QvxMovieDefinition* definition =
            m_loader->LoadMovie((Corpus::Dir() + "/" + entry.file).c_str(), kQvxLoaderNoImports);
        ASSERT_NE(definition, nullptr) << m_log->Text();
        ++movies;
        // Every DefineSound tag becomes one sound resource of the binding.
        SoundCounter counter;
        definition->ForEachResource(&counter, QvxMovieDefinition::kVisitSounds);
        EXPECT_EQ(counter.count, defined == entry.tagCounts.end() ? 0 : defined->second) << m_log->Text();
        mp3 += counter.mp3;
        pcm += counter.pcm;
        // A stream of the main timeline stays with the movie data, with its blocks' frames.
        if (auto head = static_cast<QvxStreamSoundHead*>(definition->MovieData()->StreamSound()))
        {
            // A head without a sample is passed over: it is neither counted as a stream nor
            // treated as a failure.
            if (head->Sample())
            {
                ++streams;
                EXPECT_GT(head->Sample()->SampleCount(), 0u);
                EXPECT_LE(head->FirstFrame, head->EndFrame);
                // EndFrame is a zero-based frame index, so a movie of 10 frames allows 9 at most.
                EXPECT_LT(head->EndFrame, definition->FrameCount());
            }
        }
        else
            EXPECT_EQ(entry.file.rfind("sound/", 0), std::string::npos) << "sound/ movies are stream sounds";
        definition->Release();
    }
    // Event sounds in MP3 and uncompressed formats, and the stream-sound movies of sound/
    // and of movies/.
    EXPECT_GE(movies, 15);
    // Lower bounds, so the corpus can grow without a change here.
    EXPECT_GE(mp3, 15);
    EXPECT_GE(pcm, 2);
    EXPECT_GE(streams, 4);
    printf("corpus sound movies: %d, %d MP3 and %d uncompressed event sounds, %d streams\n", movies, mp3, pcm,
           streams);
}
} // namespace
