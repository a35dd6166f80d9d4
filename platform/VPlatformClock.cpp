#include "platform/VPlatformClock.h"

#include <ctime>

static uint64_t MonotonicNanoseconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t VPlatformClock::Milliseconds() { return MonotonicNanoseconds() / 1000000ull; }

uint64_t VPlatformClock::RawTicks() { return MonotonicNanoseconds(); }

uint64_t VPlatformClock::RawFrequency() { return 1000000000ull; }
