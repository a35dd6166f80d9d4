/*
 * Supplies shape-loading code with a stream, log, options and resource table without a real movie
 * load. The byte constructors build a stream over a private copy, while the third borrows the
 * caller's stream. Readers then reach everything through the virtual getters, and whatever they
 * register stays in public containers until the destructor releases the references held.
 */
#include "tests/support/fakes/ShapeLoadTestContext.h"

#include "kernel/heap/VMemoryHeap.h"
#include "loader/QvxParseOptions.h"
#include "loader/stream/QvxStream.h"
#include "render/fill/QvxGradientDef.h"

ShapeLoadTestContext::ShapeLoadTestContext(std::vector<uint8_t> bytes, uint32_t parseFlags, QvxLogState* log)
    : m_bytes(std::move(bytes)), m_log(new CapturingLog)
{
    OpenOwnStream(parseFlags, log);
}

ShapeLoadTestContext::ShapeLoadTestContext(const uint8_t* data, size_t size, uint32_t parseFlags, QvxLogState* log)
    : m_bytes(data, data + size), m_log(new CapturingLog)
{
    OpenOwnStream(parseFlags, log);
}

ShapeLoadTestContext::ShapeLoadTestContext(QvxStream* stream)
    : m_log(new CapturingLog), m_options(new QvxParseOptions(0)), m_stream(stream)
{
}

void ShapeLoadTestContext::OpenOwnStream(uint32_t parseFlags, QvxLogState* log)
{
    m_options = new QvxParseOptions(parseFlags);
    // The stream gets a pointer into m_bytes, so that vector must not change while the stream
    // lives. The options must already exist at this point.
    m_own.reset(new QvxStream(m_bytes.data(), m_bytes.size(), log ? log : m_log, m_options));
    m_stream = m_own.get();
}

ShapeLoadTestContext::~ShapeLoadTestContext()
{
    // The stream goes first, since it was built with the options and log released below.
    m_own.reset();
    // Balances the AddRef made for each gradient kept by AddDeferredGradient.
    for (auto& g : deferredGradients)
        g.second->Release();
    m_options->Release();
    m_log->Release();
}

QvxStream* ShapeLoadTestContext::SetAlternateStream(QvxStream* stream)
{
    // Passing null makes GetCurrentStream return the main stream again; the returned value lets a
    // caller restore the earlier alternate.
    QvxStream* previous = m_alternate;
    m_alternate = stream;
    return previous;
}

QvxLogState* ShapeLoadTestContext::GetLog()
{
    // The main stream is asked, even while an alternate one is set.
    QvxLogState* streamLog = m_stream->GetLogger();
    return streamLog ? streamLog : m_log;
}

VMemoryHeap* ShapeLoadTestContext::GetMovieHeap() { return VMemory::GlobalHeap; }

bool ShapeLoadTestContext::HandleById(QvxResourceHandle* out, uint32_t id)
{
    auto it = resources.find(id);
    if (it == resources.end())
    {
        out->Clear();
        return false;
    }
    *out = it->second;
    return true;
}

bool ShapeLoadTestContext::AddDeferredGradient(QvxResourceHandle* out, uint32_t id, QvxGradientDef* gradient)
{
    if (deferredGradients.size() < gradientLimit)
    {
        // The list's own reference keeps the gradient alive after the caller drops its own. The
        // first gradient kept binds to index 0.
        gradient->AddRef();
        deferredGradients.push_back({id, gradient});
    }
    out->SetBindIndex(uint32_t(deferredGradients.size() - 1));
    return true;
}
