#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/QvxParseOptions.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/stream/QvxStream.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/text/TextTestFonts.h"

// A movie data to look fonts up in, a log that keeps the parse traces and a memory
// stream over a tag body whose character id is skipped, as the tag loaders leave it.
class TextDefinitionTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kMovieFile, "text.swf", nullptr, false, 0);
        ASSERT_NE(m_movie, nullptr);
        ASSERT_NE(m_movie->LoadData(), nullptr);
        m_log = new CapturingLog;
        m_options = new QvxParseOptions(kQvxParseTraceTags);
    }
    void TearDown() override
    {
        delete m_stream;
        m_stream = nullptr;
        m_options->Release();
        m_log->Release();
        m_movie->Release();
        KernelTest::TearDown();
    }

    QvxMovieLoadData* Data() { return m_movie->LoadData(); }

    // Files a font named `name` under `id`; the movie data holds it.
    QvxFontResource* AddFont(uint16_t id, const char* name)
    {
        QvxFontResource* font = NewTestFontResource(name);
        Data()->AddHandle(id, font);
        font->Release();
        return font;
    }

    // A stream over the body after its 16-bit character id.
    QvxStream& StreamOver(const std::vector<uint8_t>& body)
    {
        delete m_stream;
        m_body.assign(body.begin() + 2, body.end());
        m_stream = new QvxStream(m_body.data(), m_body.size(), m_log, m_options);
        return *m_stream;
    }

    QvxMovieData* m_movie = nullptr;
    CapturingLog* m_log = nullptr;
    QvxParseOptions* m_options = nullptr;
    QvxStream* m_stream = nullptr;
    std::vector<uint8_t> m_body;
};
