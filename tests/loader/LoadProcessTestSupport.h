/*
 * Runs a movie held in memory through the load process and keeps what a test wants to look at: the
 * load data, whether the header was read and the tags an observer saw. SetUp fills one state
 * store, and each Load wraps it in a new environment, reads the header, calls the optional hook
 * and then reads the frames. The overload for tags builds the bytes and passes them to the
 * overload for bytes. The fixture gives up its movie at the next Load or at TearDown, so the
 * returned load data should not be used beyond that.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loader/QvxParseOptions.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxCharacterDefinition.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/states/QvxStateSet.h"
#include "loader/states/QvxZlibState.h"
#include "loader/tags/QvxControlTagLoaders.h"
#include "loader/tags/QvxTagObserver.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfWriter.h"

// Loads test movies through a load process with a state set of the test's choosing.
struct SeenTag
{
    uint32_t code;
    int64_t offset, length, dataOffset;
    int inside;
};

class RecordingObserver : public QvxTagObserver
{
public:
    void OnTag(const QvxTagRecord& record, int insideSprite) override
    {
        // The fields and the URL text are copied, so tests can look at them after the load has
        // ended.
        tags.push_back({record.TagType, record.TagOffset, record.TagLength, record.TagDataOffset, insideSprite});
        url = record.url.ToCStr();
        urls.push_back(url);
        // Runs last, so the callback already finds the current tag in the lists.
        if (onTag)
            onTag(record);
    }
    std::vector<SeenTag> tags;
    std::string url;
    std::vector<std::string> urls; // one per record, in order
    std::function<void(const QvxTagRecord&)> onTag;
};

// A sprite-like definition that takes a scale-9 grid.
class GridDefinition : public QvxCharacterDefinition, public QvxScale9GridTarget
{
public:
    explicit GridDefinition(uint16_t type) : m_type(type) {}
    uint16_t TypeCode() const override { return m_type; }
    void SetScale9Grid(const VRectF& g) override
    {
        grid = g;
        // Tells a grid that was set once from one set again with the same values.
        ++gridCount;
    }
    VRectF grid;
    int gridCount = 0;

private:
    uint16_t m_type;
};

class LoadProcessTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_states = new QvxStateStore;
        m_log = new CapturingLog;
        m_observer = new RecordingObserver;
        m_parse = new QvxParseOptions(kQvxParseTraceTags);
        QvxZlibState* zlib = new QvxZlibState;
        QvxJpegSystem* jpeg = QvxJpegSystem::Create();
        QvxPNGState* png = new QvxPNGState;
        // The casts give the list one element type, which the range loop needs to deduce it.
        for (QvxState* state : {static_cast<QvxState*>(m_log), static_cast<QvxState*>(m_observer),
                                static_cast<QvxState*>(m_parse), static_cast<QvxState*>(zlib),
                                static_cast<QvxState*>(jpeg), static_cast<QvxState*>(png)})
        {
            m_states->PutState(0, state);
            // Gives up the reference from creation. The members m_log, m_observer and m_parse are
            // then plain pointers that are good only while the store keeps the states.
            state->Release();
        }
    }
    void TearDown() override
    {
        // The movie goes before the states it was loaded with, and both go before the kernel is
        // shut down.
        DropMovie();
        delete m_states;
        KernelTest::TearDown();
    }

    void DropMovie()
    {
        if (m_movie)
            m_movie->Release();
        // Lets this be called again without a second release, as when TearDown follows a test that
        // loaded nothing.
        m_movie = nullptr;
    }

    // Loads a movie from bytes through a load process; `before` runs on the load data
    // before the frames are read.
    QvxMovieLoadData* Load(const std::vector<uint8_t>& bytes,
                           const std::function<void(QvxMovieLoadData*)>& before = nullptr)
    {
        DropMovie();
        m_movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kMovieFile, "dir/movie.swf", nullptr, false, 0);
        QvxLoadEnvironment* environment = new QvxLoadEnvironment(m_states, nullptr);
        QvxLoadProcess* process = new QvxLoadProcess(m_movie, environment, m_loadFlags);
        environment->Release();
        MemoryFile* file = new MemoryFile(bytes);
        // When the header cannot be read, neither the hook nor the frame reading runs, yet the
        // load data is still returned. Tests of broken input look at m_headerRead.
        m_headerRead = process->ReadHeader(file);
        file->Release();
        if (m_headerRead)
        {
            if (before)
                before(m_movie->LoadData());
            process->ReadFrames(nullptr);
        }
        process->Release();
        return m_movie->LoadData();
    }

    // The default signature FWS is that of an uncompressed movie.
    QvxMovieLoadData* Load(const SwfTags& tags, uint16_t frameCount = 1, const char* signature = "FWS",
                           const std::function<void(QvxMovieLoadData*)>& before = nullptr)
    {
        SwfMovie movie;
        movie.frameCount = frameCount;
        movie.tags = tags;
        return Load(movie.BuildWithSignature(signature), before);
    }

    QvxStateStore* m_states = nullptr;
    CapturingLog* m_log = nullptr;
    RecordingObserver* m_observer = nullptr;
    QvxParseOptions* m_parse = nullptr;
    QvxMovieData* m_movie = nullptr;
    bool m_headerRead = false;
    // Read at each Load, so a test can change it beforehand.
    uint32_t m_loadFlags = 0x11;
};

inline std::vector<uint8_t> Body(const std::function<void(SwfWriter&)>& write)
{
    SwfWriter w;
    write(w);
    return w.Take();
}

// Builds the body of an import tag. Code 71 has two more bytes between the URL and the count: one
// symbol (5, "a") gives the URL, 1, 0, the count 1, then 5 and "a", while other codes go straight
// from the URL to the count.
inline std::vector<uint8_t> ImportBody(uint16_t code, const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& symbols)
{
    return Body([&](SwfWriter& w) {
        w.String(url);
        if (code == 71)
        {
            w.U8(1);
            w.U8(0);
        }
        // The count field has 16 bits, so a list must stay below 65536 symbols for the count to
        // match the pairs written.
        w.U16(uint16_t(symbols.size()));
        for (const auto& s : symbols)
        {
            w.U16(s.first);
            w.String(s.second);
        }
    });
}

