/*
 * Creates the glyph cache manager on first request, inside a heap of its own, and hands the same
 * one to later callers. The settings are read once, at creation, so a field changed afterwards
 * does not reach a manager that exists. The raster listener differs: it is kept here and also
 * passed on to a live manager.
 */
#include "fonts/QvxFontCacheState.h"

#include <new>

#include "fonts/QvxFontCacheManagerImpl.h"
#include "kernel/heap/VMemoryHeap.h"

namespace
{
constexpr uint32_t kFontCacheHeapId = 6;
}

QvxFontCacheState::QvxFontCacheState(uint8_t flagByte, bool separateFootprint)
    : QvxState(kQvxStateFontCache), flag(flagByte), m_separateFootprint(separateFootprint)
{
}

QvxFontCacheState::~QvxFontCacheState()
{
    if (QvxFontCacheManagerImpl* manager = m_manager.load(std::memory_order_acquire))
    {
        // Placement new built the manager in a block of this heap, so it is destroyed by hand,
        // then its block is freed, and the heap is released last.
        manager->~QvxFontCacheManagerImpl();
        m_heap->Free(manager);
        m_heap->Release();
    }
}

QvxFontCacheManagerImpl* QvxFontCacheState::Manager()
{
    if (QvxFontCacheManagerImpl* manager = m_manager.load(std::memory_order_acquire))
        return manager;
    VLockGuard guard(m_createLock);
    // Another thread may have made the manager while this one waited for the lock; without this
    // second look, a second heap and manager would replace the first.
    if (QvxFontCacheManagerImpl* manager = m_manager.load(std::memory_order_acquire))
        return manager;
    VHeapDesc desc;
    desc.flags = m_separateFootprint ? uint32_t(kHeapFlagKeptApart) : 0u;
    desc.minAlignment = 16;
    desc.granularity = 8192;
    desc.reserve = 8192;
    desc.threshold = 0xFFFFFFFFu;
    desc.limit = 0;
    desc.heapId = kFontCacheHeapId;
    VMemoryHeap* heap = VMemory::GlobalHeap ? VMemory::GlobalHeap->CreateChildHeap(kHeapName, desc) : nullptr;
    if (!heap)
        return nullptr;
    void* block = heap->AllocAligned(sizeof(QvxFontCacheManagerImpl), alignof(QvxFontCacheManagerImpl));
    if (!block)
    {
        heap->Release();
        return nullptr;
    }
    auto manager = new (block) QvxFontCacheManagerImpl;
    QvxVectorCacheConfig vectors;
    vectors.maxVectorGlyphs = maxVectorGlyphs;
    vectors.italicSkew = italicSkew;
    vectors.boldWidth = boldWidth;
    vectors.agingPeriod = agingPeriod;
    manager->ApplyConfig(textureConfig, vectors);
    manager->RasterPool().SetRasterListener(m_rasterListener.load(std::memory_order_acquire));
    m_heap = heap;
    // Published last: a thread taking the unlocked path at the top must find the manager
    // configured and its listener set.
    m_manager.store(manager, std::memory_order_release);
    return manager;
}

void QvxFontCacheState::SetRasterListener(QvxGlyphRasterListener* listener)
{
    // Under the creation lock, so a cache being made now picks up the new listener.
    VLockGuard createGuard(m_createLock);
    m_rasterListener.store(listener, std::memory_order_release);
    QvxFontCacheManagerImpl* manager = m_manager.load(std::memory_order_acquire);
    if (!manager)
        return;
    VBiasedLockGuard guard(manager->Lock());
    manager->RasterPool().SetRasterListener(listener);
}
