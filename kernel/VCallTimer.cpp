#include "kernel/VCallTimer.h"

#include "kernel/VClock.h"

uint64_t (*VCallTimer::s_clock)() = &VClock::GetMicroseconds;

void VCallTimer::SetClock(uint64_t (*clock)())
{
    s_clock = clock ? clock : &VClock::GetMicroseconds;
}
