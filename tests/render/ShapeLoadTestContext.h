/*
 * Stands in for the loader when shape readers are tested on bytes in memory. The context owns the
 * stream, the log and the parse options, and serves handles from a map that the test fills. What a
 * reader reports back, such as messages, deferred gradients and repeating images, is kept in
 * public lists for the test to inspect.
 */
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loader/QvxLogState.h"
#include "loader/QvxParseOptions.h"
#include "loader/QvxResourceHandle.h"
#include "loader/QvxStream.h"
#include "render/QvxGradientDef.h"
#include "loader/QvxPathPagePool.h"
#include "loader/QvxShapeLoadContext.h"

// A log that keeps every message with its type.
class RecordingLog : public QvxLogState
{
public:
    void LogMessageVarg(uint32_t type, const char* format, va_list args) override
    {
        char buffer[kMessageBufferSize];
        FormatMessage(buffer, format, args);
        messages.push_back({type, buffer});
    }
    size_t Count(uint32_t type) const
    {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise; the type has to be equal as a whole,
        // not just share bits.
        for (const auto& m : messages)
            n += m.first == type;
        return n;
    }
    bool Contains(uint32_t type, const std::string& text) const
    {
        for (const auto& m : messages)
            if (m.first == type && m.second.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::pair<uint32_t, std::string>> messages;

protected:
    // Being protected, this keeps tests from deleting the log or putting it on the stack; it goes
    // away through Release.
    ~RecordingLog() override = default;
};

// The load as the shape readers see it, over a block of bytes in memory: the stream is
// a memory stream over the block, the resources a map filled by the test.
class ShapeLoadTestContext : public QvxShapeLoadContext
{
public:
    // The bytes are copied and the stream reads the copy, so a temporary vector may be passed in.
    explicit ShapeLoadTestContext(const std::vector<uint8_t>& bytes, uint32_t parseFlags = 0)
        : m_bytes(bytes)
    {
        m_log = new RecordingLog();
        m_options = new QvxParseOptions(parseFlags);
        m_stream.reset(new QvxStream(m_bytes.data(), m_bytes.size(), m_log, m_options));
    }
    ~ShapeLoadTestContext()
    {
        // The stream was built on the log and the options, so it goes before the references to
        // them are dropped.
        m_stream.reset();
        for (auto& g : deferredGradients)
            g.second->Release();
        m_options->Release();
        m_log->Release();
    }

    QvxStream* GetCurrentStream() override { return m_alternate ? m_alternate : m_stream.get(); }
    // Returns the stream replaced, or null if there was none, so a caller can put it back. Null
    // makes the main stream current again. The context does not own the alternate stream.
    QvxStream* SetAlternateStream(QvxStream* stream) override
    {
        QvxStream* previous = m_alternate;
        m_alternate = stream;
        return previous;
    }
    QvxLogState* GetLog() override { return m_log; }
    QvxParseOptions* GetParseOptions() override { return m_options; }
    VMemoryHeap* GetMovieHeap() override { return VMemory::GlobalHeap; }
    QvxPathPagePool* GetPathPool() override { return &pool; }
    bool HandleById(QvxResourceHandle* out, uint32_t id) override
    {
        auto it = resources.find(id);
        if (it == resources.end())
        {
            // An unknown id leaves a cleared handle, not whatever the caller had in it.
            out->Clear();
            return false;
        }
        *out = it->second;
        return true;
    }
    uint32_t NextGeneratedId() override { return nextId++; }
    uint32_t ExporterFlags() override { return exporterFlags; }
    bool AddDeferredGradient(QvxResourceHandle* out, uint32_t id, QvxGradientDef* gradient) override
    {
        // This reference keeps the gradient alive for the test and is given back in the
        // destructor.
        gradient->AddRef();
        deferredGradients.push_back({id, gradient});
        // The bind index is the position in deferredGradients: 0 for the first, 1 for the second.
        out->SetBindIndex(uint32_t(deferredGradients.size() - 1));
        return true;
    }
    void NoteRepeatingImage(const QvxResourceHandle& image) override { repeating.push_back(image.GetWord()); }

    QvxStream* Stream() { return m_stream.get(); }
    RecordingLog* Log() { return m_log; }

    QvxPathPagePool pool;
    std::map<uint32_t, QvxResourceHandle> resources;
    uint32_t nextId = 0x50000;
    uint32_t exporterFlags = 0;
    std::vector<std::pair<uint32_t, QvxGradientDef*>> deferredGradients;
    std::vector<uintptr_t> repeating;

private:
    std::vector<uint8_t> m_bytes;
    RecordingLog* m_log;
    QvxParseOptions* m_options;
    std::unique_ptr<QvxStream> m_stream;
    QvxStream* m_alternate = nullptr;
};
