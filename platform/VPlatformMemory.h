#pragma once

#include <cstddef>

// Aligned raw memory from the C runtime, for the host's system allocator.
namespace VPlatformMemory
{
// Alignment is a power of two; values below the pointer size are raised to it.
void* AlignedAlloc(size_t size, size_t alignment);
void AlignedFree(void* p);
// Keeps the contents up to the smaller size; on failure returns null and the old
// block stays valid. The C runtime has no aligned realloc, so a larger alignment
// than malloc's is served by allocate, copy and free.
void* AlignedRealloc(void* p, size_t oldSize, size_t newSize, size_t alignment);
// Asks the C runtime to keep freed blocks of up to `bytes` (and up to twice that of free
// memory at the top of its heap) for reuse instead of handing them back to the system
// at once: a program that allocates and frees large blocks one after another (a
// converter decoding image after image) then does not fault the same pages in anew for
// every block. The runtime may lower `bytes` to its own ceiling.
void KeepFreedBlocks(size_t bytes);
}
