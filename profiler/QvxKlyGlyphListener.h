#pragma once

#include <atomic>
#include <cstdint>

#include "fonts/glyphs/QvxGlyphTexturePool.h"

// What the profiler hears from the raster glyph caches of the loaders it watches: glyphs
// rasterised (first counter), glyphs evicted (second counter) and upload batches (the
// server's glyph upload count). Glyphs that did not fit are not counted.
//
// There is one listener for the whole process and it is never freed: a font cache may
// outlive the loader that made it and the server that watched it, and must never call
// into freed memory. A new server starts the counters again from zero.
class QvxKlyGlyphListener : public QvxGlyphRasterListener
{
public:
    static QvxKlyGlyphListener* Instance();

    void OnGlyphRasterized(const QvxGlyphNode* node, const VRectF& textureRect, uint32_t textureIndex,
                           const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) override;
    void OnGlyphDidNotFit(const QvxGlyphKey& key, uint32_t width, uint32_t height) override;
    void OnGlyphEvicted(const QvxGlyphNode* node) override;
    void OnGlyphsUploaded(uint32_t textureIndex, uint32_t glyphs) override;

    uint32_t RasterizedCount() const { return m_rasterized.load(std::memory_order_relaxed); }
    uint32_t EvictedCount() const { return m_evicted.load(std::memory_order_relaxed); }
    void ResetCounters();

private:
    QvxKlyGlyphListener() = default;

    std::atomic<uint32_t> m_rasterized{0};
    std::atomic<uint32_t> m_evicted{0};
};
