#pragma once

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/heap/VSystemAllocator.h"

// The heap "Global" the converter runs on: 16-byte alignment, 16 KB pages reserved a
// page at a time, blocks of 256 KB and more taken from the system directly, no limit.
VHeapDesc SdkGlobalHeapDesc();

// Starts the kernel on that heap over the given allocator (the converter's own by
// default). Start-up prints its own message when it fails.
bool StartSdkSystem(VSystemAllocator* allocator = nullptr);

// What the SDK sets up above a running kernel: the tag loaders and makers of the render,
// font, text, display-list and script parts, and the profiler server (released first
// thing at kernel shutdown). StartSdkSystem calls it; whoever starts the kernel alone
// calls it next.
void StartSdkParts();
// Whether StartSdkParts has run in this process: the tag loaders and class services it
// registers outlive a kernel restart, and running it again would replace any a caller
// put in their place since.
bool SdkPartsStarted();
