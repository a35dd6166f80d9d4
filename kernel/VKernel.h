#pragma once

#include "kernel/VMemoryHeap.h"
#include "kernel/VSystemAllocator.h"

namespace VKernel
{
// The installed allocator; non-null while the kernel runs.
extern VSystemAllocator* InstalledAllocator;

// Starts the kernel once: lets the allocator create the heaps, installs it and creates the
// profiler server. A second call while running is ignored. Answers false (and installs
// nothing) when the allocator could not make the global heap.
bool Startup(const VHeapDesc& desc, VSystemAllocator* allocator);
// Releases the profiler server, waits for every kernel thread, destroys the heaps.
void Shutdown();

// Null when there is no registry or a global heap exists already. The heap id is forced to 1.
VMemoryHeap* CreateGlobalHeap(const VHeapDesc& desc);
void DestroyGlobalHeap();
}
