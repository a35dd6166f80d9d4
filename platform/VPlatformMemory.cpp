/*
 * Wraps the C runtime's aligned allocation and tunes how much freed memory it retains. Blocks come
 * from posix_memalign or realloc, so plain free releases either kind.
 */
#include "platform/VPlatformMemory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace VPlatformMemory
{
// posix_memalign rejects less than pointer size: 4 becomes 8 on a 64-bit system.
static size_t NormalAlignment(size_t alignment)
{
    return alignment < sizeof(void*) ? sizeof(void*) : alignment;
}

void* AlignedAlloc(size_t size, size_t alignment)
{
    void* p = nullptr;
    // Zero bytes become one, so null means failure only.
    if (posix_memalign(&p, NormalAlignment(alignment), size ? size : 1) != 0)
        return nullptr;
    return p;
}

void AlignedFree(void* p) { free(p); }

void* AlignedRealloc(void* p, size_t oldSize, size_t newSize, size_t alignment)
{
    if (!p)
        return AlignedAlloc(newSize, alignment);
    // realloc guarantees no more than this alignment when it moves a block.
    if (NormalAlignment(alignment) <= alignof(std::max_align_t))
        return realloc(p, newSize ? newSize : 1);
    void* q = AlignedAlloc(newSize, alignment);
    if (!q)
        return nullptr;
    memcpy(q, p, oldSize < newSize ? oldSize : newSize);
    free(p);
    return q;
}

void KeepFreedBlocks(size_t bytes)
{
    // glibc refuses a mapping threshold above half its largest arena heap (32 MB on
    // 64-bit systems); the largest it takes is used then.
    constexpr size_t kCeiling = size_t(32) << 20;
    const size_t threshold = bytes < kCeiling ? bytes : kCeiling;
    if (threshold == 0)
        return;
    mallopt(M_MMAP_THRESHOLD, int(threshold));
    // The capped threshold doubles to at most 64 MB, which fits an int.
    mallopt(M_TRIM_THRESHOLD, int(threshold * 2));
}
}
