#include "kernel/VCallTimer.h"

#include "platform/VPlatformClock.h"

// The clock VClock::GetMicroseconds reads, called directly: a timer reads it twice per
// timed call, and the call through VClock would be one more jump each time.
uint64_t (*VCallTimer::s_clock)() = &VPlatformClock::Microseconds;

void VCallTimer::SetClock(uint64_t (*clock)())
{
    s_clock = clock ? clock : &VPlatformClock::Microseconds;
}
