#pragma once

#include <cstdint>
#include <ctime>

// Absolute time-outs for the platform's timed waits. Waits measure against the monotonic
// clock, so setting the wall clock neither shortens nor stretches a time-out. Platform code only.
namespace VPlatformDeadline
{
inline timespec After(uint32_t milliseconds)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L)
    {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}
}
