#pragma once

#include <cstdint>

// The monotonic clock of the operating system: it never runs backwards and is not moved
// by changes of the wall clock.
class VPlatformClock
{
public:
    // Milliseconds since an arbitrary fixed point (boot), in 64 bits: it does not wrap.
    static uint64_t Milliseconds();
    // The raw counter and its ticks per second (the counter counts nanoseconds).
    static uint64_t RawTicks();
    static uint64_t RawFrequency();
    // Monotonic microseconds, cheap enough to read twice around every call a profiler
    // times: the processor's own counter where it runs at a constant rate, scaled by a
    // rate measured against the monotonic clock shortly after the first reading. Its
    // start point is the monotonic clock's; it may drift from it by a few parts in a
    // million.
    static uint64_t Microseconds();
};
