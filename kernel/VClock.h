#pragma once

#include <cstdint>

// The system's time sources. All are monotonic: they never run backwards and ignore
// changes of the wall clock.
class VClock
{
public:
    // The millisecond clock in microseconds (always a multiple of 1000): timers,
    // time-outs, caret blinking and seeding.
    static uint64_t GetTickMicroseconds();
    // The high-resolution counter and its ticks per second.
    static uint64_t GetRawTicks();
    static uint64_t GetRawFrequency();
    // The high-resolution time in microseconds: frame timing and call timers.
    static uint64_t GetMicroseconds();

    // Counter ticks in microseconds, without overflow for any tick count.
    static uint64_t TicksToMicroseconds(uint64_t ticks, uint64_t frequency);
};
