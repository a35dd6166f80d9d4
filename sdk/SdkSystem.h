#pragma once

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/heap/VSystemAllocator.h"

// Starting and stopping the SDK: what a host (a player, the converter, a test) calls
// once before it makes any object of the system and once after the last one is gone.
// Start-up runs the kernel on the host's system allocator and registers every part the
// SDK is made of: the tag loaders and makers of the render, font, text, display-list and
// script parts, the built-in script classes, the movie-instance factory and the remote
// profiler server. The converter links this library too; a player host links it without
// the converter (CMake target varareraz_player).

// The heap "Global" the SDK runs on unless the host describes its own: 16-byte
// alignment, 16 KB pages reserved a page at a time, blocks of 256 KB and more taken from
// the system directly, no limit.
VHeapDesc SdkGlobalHeapDesc();

// Starts the kernel on `desc` (null: SdkGlobalHeapDesc) over `allocator` (null: the SDK's
// own, AlignedSysAllocator) and then the parts. False, with a message on standard error,
// when the kernel cannot start. A second start while running changes nothing.
bool StartSdkSystem(VSystemAllocator* allocator = nullptr, const VHeapDesc* desc = nullptr);

// Stops what StartSdkSystem started: the profiler server is released, the kernel's
// threads are awaited and the heaps torn down. Every movie, loader and state of the host
// must be released before. The system may be started again afterwards.
void StopSdkSystem();

// What the SDK sets up above a running kernel: the tag loaders and makers of the render,
// font, text, display-list and script parts, and the profiler server (released first
// thing at kernel shutdown). StartSdkSystem calls it; whoever starts the kernel alone
// calls it next.
void StartSdkParts();
// Whether StartSdkParts has run in this process: the tag loaders and class services it
// registers outlive a kernel restart, and running it again would replace any a caller
// put in their place since.
bool SdkPartsStarted();
