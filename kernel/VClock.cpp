#include "kernel/VClock.h"

#include "platform/VPlatformClock.h"

uint64_t VClock::GetTickMicroseconds() { return VPlatformClock::Milliseconds() * 1000u; }

uint64_t VClock::GetRawTicks() { return VPlatformClock::RawTicks(); }

uint64_t VClock::GetRawFrequency() { return VPlatformClock::RawFrequency(); }

uint64_t VClock::GetMicroseconds() { return VPlatformClock::Microseconds(); }

uint64_t VClock::TicksToMicroseconds(uint64_t ticks, uint64_t frequency)
{
    if (frequency == 0)
        return 0;
    // ticks x 1000000 would overflow 64 bits after hours of uptime with a fast counter;
    // whole seconds and the remainder are scaled apart. The remainder is below the
    // frequency, so its product fits as long as the frequency is below 1.8e13 per second.
    const uint64_t seconds = ticks / frequency;
    const uint64_t rest = ticks % frequency;
    return seconds * 1000000u + rest * 1000000u / frequency;
}
