#pragma once

#include <cstddef>

// Asks the processor for the cache lines of [at, at + bytes) ahead of their use; reads
// and changes nothing, so a span reaching past an object's end is harmless.
inline void VPrefetchSpan(const void* at, size_t bytes)
{
    const char* p = static_cast<const char*>(at);
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(p + offset);
}
