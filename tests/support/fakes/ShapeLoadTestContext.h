#pragma once

// The load as the shape, style, morph and glyph readers see it, for tests, fuzz targets
// and benchmarks: a stream (over bytes it keeps, or one the caller walks), the global
// heap as the movie heap, its own path pages, and resources and deferred gradients kept
// where the caller can look at them. The answers are plain fields that a caller sets; a
// caller that needs other answers overrides the calls.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "loader/resource/QvxResourceHandle.h"
#include "loader/stream/QvxStream.h"
#include "render/fill/QvxGradientDef.h"
#include "loader/QvxPathPagePool.h"
#include "loader/QvxShapeLoadContext.h"
#include "tests/support/fakes/CapturingLog.h"

class QvxGradientDef;

class ShapeLoadTestContext : public QvxShapeLoadContext
{
public:
    // Over a copy of `bytes` (a tag list, or one tag); `parseFlags` 0x01 traces tags,
    // 0x10 shapes. Messages go to `log` when given, else to the context's own log.
    explicit ShapeLoadTestContext(std::vector<uint8_t> bytes, uint32_t parseFlags = 0, QvxLogState* log = nullptr);
    ShapeLoadTestContext(const uint8_t* data, size_t size, uint32_t parseFlags = 0, QvxLogState* log = nullptr);
    // Over a stream the caller owns; messages go to that stream's log when it has one.
    explicit ShapeLoadTestContext(QvxStream* stream);
    virtual ~ShapeLoadTestContext();

    ShapeLoadTestContext(const ShapeLoadTestContext&) = delete;
    ShapeLoadTestContext& operator=(const ShapeLoadTestContext&) = delete;

    QvxStream* GetCurrentStream() override { return m_alternate ? m_alternate : m_stream; }
    QvxStream* SetAlternateStream(QvxStream* stream) override;
    QvxLogState* GetLog() override;
    QvxParseOptions* GetParseOptions() override { return m_options; }
    VMemoryHeap* GetMovieHeap() override;
    QvxPathPagePool* GetPathPool() override { return &pool; }
    // Looks the id up in `resources`.
    bool HandleById(QvxResourceHandle* out, uint32_t id) override;
    // Counts up from `nextId`.
    uint32_t NextGeneratedId() override { return nextId++; }
    uint32_t ExporterFlags() override { return exporterFlags; }
    // Keeps a reference to the first `gradientLimit` gradients in `deferredGradients`; the
    // handle binds to the gradient's place in that list.
    bool AddDeferredGradient(QvxResourceHandle* out, uint32_t id, QvxGradientDef* gradient) override;
    // Keeps the handle's word in `repeating`.
    void NoteRepeatingImage(const QvxResourceHandle& image) override { repeating.push_back(image.GetWord()); }

    QvxStream* Stream() { return m_stream; }
    // The context's own log (also when messages go elsewhere).
    CapturingLog* Log() { return m_log; }

    QvxPathPagePool pool;
    std::map<uint32_t, QvxResourceHandle> resources;
    uint32_t nextId = kQvxFirstGradientId;
    uint32_t exporterFlags = 0;
    size_t gradientLimit = SIZE_MAX;
    std::vector<std::pair<uint32_t, QvxGradientDef*>> deferredGradients;
    std::vector<uintptr_t> repeating;

private:
    void OpenOwnStream(uint32_t parseFlags, QvxLogState* log);

    std::vector<uint8_t> m_bytes;
    CapturingLog* m_log;
    QvxParseOptions* m_options = nullptr;
    std::unique_ptr<QvxStream> m_own;
    QvxStream* m_stream = nullptr;
    QvxStream* m_alternate = nullptr;
};
