#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxSwfTypeface.h"
#include "kernel/VMemoryHeap.h"
#include "loader/QvxParseOptions.h"
#include "loader/QvxResourceHandle.h"
#include "loader/QvxStream.h"
#include "loader/QvxPathPagePool.h"
#include "loader/QvxShapeLoadContext.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/SwfFontWriter.h"
#include "tests/support/SwfWriter.h"

// The load as the font readers see it: a stream (over tag bytes in memory, or one the
// test walks), the movie heap (the global heap) and the movie's path pages.
class FontLoadTestContext final : public QvxShapeLoadContext
{
public:
    // Over a tag list in memory; `parseFlags` 1 traces tags.
    explicit FontLoadTestContext(std::vector<uint8_t> bytes, uint32_t parseFlags = 0) : m_bytes(std::move(bytes))
    {
        m_log = new CapturingLog;
        m_options = new QvxParseOptions(parseFlags);
        m_own.reset(new QvxStream(m_bytes.data(), m_bytes.size(), m_log, m_options));
        m_stream = m_own.get();
    }
    // Over a stream the test owns.
    explicit FontLoadTestContext(QvxStream* stream) : m_stream(stream)
    {
        m_log = new CapturingLog;
        m_options = new QvxParseOptions(0);
    }
    ~FontLoadTestContext()
    {
        m_own.reset();
        m_options->Release();
        m_log->Release();
    }

    QvxStream* GetCurrentStream() override { return m_alternate ? m_alternate : m_stream; }
    QvxStream* SetAlternateStream(QvxStream* stream) override
    {
        QvxStream* previous = m_alternate;
        m_alternate = stream;
        return previous;
    }
    QvxLogState* GetLog() override { return m_stream->GetLogger() ? m_stream->GetLogger() : m_log; }
    QvxParseOptions* GetParseOptions() override { return m_options; }
    VMemoryHeap* GetMovieHeap() override { return VMemory::GlobalHeap; }
    QvxPathPagePool* GetPathPool() override { return &pool; }
    bool HandleById(QvxResourceHandle* out, uint32_t) override
    {
        out->Clear();
        return false;
    }
    uint32_t NextGeneratedId() override { return 0x50000; }
    uint32_t ExporterFlags() override { return 0; }
    bool AddDeferredGradient(QvxResourceHandle* out, uint32_t, QvxGradientDef*) override
    {
        out->Clear();
        return false;
    }
    void NoteRepeatingImage(const QvxResourceHandle&) override {}

    QvxStream* Stream() { return m_stream; }
    CapturingLog* Log() { return m_log; }

    QvxPathPagePool pool;

private:
    std::vector<uint8_t> m_bytes;
    CapturingLog* m_log;
    QvxParseOptions* m_options;
    std::unique_ptr<QvxStream> m_own;
    QvxStream* m_stream = nullptr;
    QvxStream* m_alternate = nullptr;
};

// A font resource over the DefineFont2 of `font`, read through a context that `contexts`
// keeps alive as long as the font's paths.
inline QvxFontResource* ReadTestFontResource(const SwfTestFont& font,
                                             std::vector<std::unique_ptr<FontLoadTestContext>>& contexts)
{
    SwfTags tags;
    tags.Add(48, font.DefineFont2(48), true);
    tags.End();
    contexts.emplace_back(new FontLoadTestContext(tags.Data()));
    QvxStream* stream = contexts.back()->Stream();
    QvxTagInfo info;
    EXPECT_EQ(stream->EnterTag(&info), 48);
    stream->ReadU16();
    QvxSwfTypeface* typeface = new QvxSwfTypeface;
    Qvx_ReadDefineFont(typeface, contexts.back().get(), info);
    stream->LeaveTag();
    QvxFontResource* resource = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
    typeface->Release();
    return resource;
}
