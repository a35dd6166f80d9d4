#pragma once

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/heap/VSystemAllocator.h"

namespace VKernel
{
// The installed allocator; non-null while the kernel runs.
extern VSystemAllocator* InstalledAllocator;

// Starts the kernel once: lets the allocator create the heaps and installs it. A second call while running is ignored and answers true. When the
// allocator could not make the global heap, start-up stops: a message goes to the error
// stream, whatever was set up is torn down, nothing is installed and the answer is false.
bool Startup(const VHeapDesc& desc, VSystemAllocator* allocator);
// Runs the shutdown hooks, waits for every kernel thread, destroys the heaps (the
// pages and blocks that heaps still hold go back to the allocator). Does nothing when
// the kernel is not running; Startup may run again afterwards.
void Shutdown();

// A hook that Shutdown runs first, while the heaps still stand: the parts that the SDK
// start-up creates above the kernel (the profiler server) release themselves there.
// Hooks run the last added first and are forgotten once run; at most kMaxShutdownHooks
// are held while the kernel runs (false when full or the kernel is not running).
constexpr int kMaxShutdownHooks = 8;
bool AddShutdownHook(void (*hook)());

// Null when there is no registry or a global heap exists already. The heap id is forced to 1.
VMemoryHeap* CreateGlobalHeap(const VHeapDesc& desc);
void DestroyGlobalHeap();
}
