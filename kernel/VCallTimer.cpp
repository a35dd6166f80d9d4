#include "kernel/VCallTimer.h"

uint64_t (*VCallTimer::s_clock)() = nullptr;

void VCallTimer::SetClock(uint64_t (*clock)()) { s_clock = clock; }

bool VCallStats::StartCall(uint32_t kind, uint32_t id, int32_t minimumLevel, uint64_t (*clock)(), uint64_t* start)
{
    if (!IsTimerActive(minimumLevel))
        return false;
    *start = ReadClock(clock);
    PushCall(kind, id, *start);
    return true;
}

void VCallStats::EndCall(uint32_t kind, uint32_t id, uint64_t start, uint64_t (*clock)())
{
    PopCall(kind, id, Elapsed(start, ReadClock(clock)));
}
