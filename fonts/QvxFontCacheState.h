#pragma once

#include <atomic>
#include <cstdint>

#include "fonts/QvxFontCacheConfig.h"
#include "kernel/thread/VLock.h"
#include "loader/states/QvxState.h"

class QvxFontCacheManagerImpl;
class QvxGlyphRasterListener;
class VMemoryHeap;

// The font cache as a loader state (id 18): its settings and the manager that keeps the
// glyph caches. The manager and its heap "_Font_Cache" are made on first use, so a
// program that never draws text (the converter) never makes them. Movie roots share the
// manager through the state.
class QvxFontCacheState : public QvxState
{
public:
    // `separateFootprint` keeps the cache heap's footprint out of its parent's totals.
    explicit QvxFontCacheState(uint8_t flag = 1, bool separateFootprint = false);

    QvxFontCacheConfig textureConfig;
    // Raster glyphs are allowed for fonts without texture glyphs (1 as installed).
    uint8_t flag;
    // Text under a perspective transform is scaled to its projected size (off).
    uint8_t secondFlag = 0;
    // Text larger than a font's texture glyph limit times this factor is drawn from
    // outlines.
    float factor = 1.0f;
    uint32_t maxVectorGlyphs = 512;
    float italicSkew = 0.28f;
    float boldWidth = 0.055f;
    float outlineStep = 0.01f;
    uint32_t agingPeriod = 1;
    // Unchanged frames after which text is drawn in static mode; 0 never.
    uint32_t staticFrameThreshold = 0;

    // What the line display reads, by name.
    bool AllowsRasterGlyphs() const { return flag != 0; }
    bool ScalesPerspectiveText() const { return secondFlag != 0; }
    float RasterSizeFactor() const { return factor; }

    // The manager, made with the settings above on the first call; null when its heap or
    // memory could not be had (a later call tries again).
    QvxFontCacheManagerImpl* Manager();
    // The manager when it has been made, else null.
    QvxFontCacheManagerImpl* ExistingManager() const { return m_manager.load(std::memory_order_acquire); }
    // Installs the listener that the raster back end tells of every glyph it rasterises or
    // fails to place (the profiler's); null removes it. The cache is not made for it: a
    // cache made later starts with the listener. The caller keeps the listener alive
    // until it removes it.
    void SetRasterListener(QvxGlyphRasterListener* listener);
    QvxGlyphRasterListener* RasterListener() const { return m_rasterListener.load(std::memory_order_acquire); }

    static constexpr const char* kHeapName = "_Font_Cache";

protected:
    ~QvxFontCacheState() override;

private:
    VLock m_createLock;
    std::atomic<QvxFontCacheManagerImpl*> m_manager{nullptr};
    std::atomic<QvxGlyphRasterListener*> m_rasterListener{nullptr};
    VMemoryHeap* m_heap = nullptr;
    bool m_separateFootprint;
};
