/*
 * Sorts timings for their median and keeps a running count of requested bytes, whose every change
 * also raises the peak if passed.
 */
#include "bench/BenchSupport.h"

#include "kernel/VKernel.h"
#include "platform/VPlatformMemory.h"

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // An even count gives the upper middle: 1, 2, 3, 4 yields 3.
    return values[values.size() / 2];
}

void PeakAllocator::DestroyHeaps() { VKernel::DestroyGlobalHeap(); }

void* PeakAllocator::Alloc(size_t size, size_t alignment)
{
    void* p = VPlatformMemory::AlignedAlloc(size, alignment);
    if (p)
        Add(int64_t(size));
    return p;
}

void PeakAllocator::Free(void* p, size_t size, size_t)
{
    if (p)
        Add(-int64_t(size));
    VPlatformMemory::AlignedFree(p);
}

void* PeakAllocator::Realloc(void* p, size_t oldSize, size_t newSize, size_t alignment)
{
    void* q = VPlatformMemory::AlignedRealloc(p, oldSize, newSize, alignment);
    // Growing 100 bytes to 160 adds 60; a null p adds all 160.
    if (q)
        Add(int64_t(newSize) - int64_t(p ? oldSize : 0));
    return q;
}

void PeakAllocator::Add(int64_t bytes)
{
    const int64_t now = m_current.fetch_add(bytes) + bytes;
    int64_t peak = m_peak.load();
    // A failed exchange reloads peak, so a higher value from another thread ends the loop.
    while (now > peak && !m_peak.compare_exchange_weak(peak, now))
    {
    }
}
