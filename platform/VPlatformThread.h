#pragma once

#include <cstddef>
#include <cstdint>

// Operating-system threads: starting one with a chosen stack size, and what a thread
// may do to itself (affinity, priority, sleep, end).
class VPlatformThread
{
public:
    using Entry = void (*)(void* argument);

    // Starts a thread that runs entry(argument) and leaves no handle behind: nobody
    // joins it, its resources go back to the system when it ends. A stack size of 0
    // takes the system's default; smaller sizes than the system accepts are raised to
    // its minimum and every size is rounded up to whole pages. False when the system
    // refuses the thread.
    static bool Start(Entry entry, void* argument, size_t stackSize);

    // The system's id of the calling thread; unique among running threads, never 0.
    static uint64_t CurrentId();

    // Bit n allows processor n; bits for processors the system lacks are ignored. False
    // when no allowed processor is usable.
    static bool SetCurrentAffinity(uint64_t mask);

    // Priority levels on the scale of the kernel's thread class: 15 time-critical,
    // 2 highest, 1 above normal, 0 normal, -1 below normal, -2 lowest, -15 idle.
    // A level becomes a niceness relative to the process's own; false (and the thread
    // keeps its niceness) when the system refuses, as it does for raising the priority
    // without privileges.
    static bool SetCurrentPriority(int level);
    // The niceness change a level asks for (negative raises the priority).
    static int NiceOffsetOfLevel(int level);
    static int CurrentNice();

    static void Sleep(uint32_t milliseconds);

    // Ends the calling thread. The stack is unwound, so destructors of the objects on
    // it still run.
    [[noreturn]] static void ExitCurrent();
};
