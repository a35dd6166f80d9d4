/*
 * Glyph rasterisations and evictions are tallied in two relaxed atomics, while an upload batch
 * goes straight to the current server and is dropped when there is none.
 */
#include "profiler/QvxKlyGlyphListener.h"

#include "profiler/QvxKlyServer.h"

QvxKlyGlyphListener* QvxKlyGlyphListener::Instance()
{
    // A static local is built once, on first use, even when several threads arrive together.
    static QvxKlyGlyphListener listener;
    return &listener;
}

void QvxKlyGlyphListener::OnGlyphRasterized(const QvxGlyphNode*, const VRectF&, uint32_t, const uint8_t*, uint32_t,
                                            uint32_t, uint32_t)
{
    m_rasterized.fetch_add(1, std::memory_order_relaxed);
}

void QvxKlyGlyphListener::OnGlyphDidNotFit(const QvxGlyphKey&, uint32_t, uint32_t) {}

void QvxKlyGlyphListener::OnGlyphEvicted(const QvxGlyphNode*)
{
    m_evicted.fetch_add(1, std::memory_order_relaxed);
}

void QvxKlyGlyphListener::OnGlyphsUploaded(uint32_t, uint32_t)
{
    if (QvxKlyServer* server = QvxKlyServer::Current())
        server->AddGlyphUpload();
}

void QvxKlyGlyphListener::ResetCounters()
{
    m_rasterized.store(0, std::memory_order_relaxed);
    m_evicted.store(0, std::memory_order_relaxed);
}
