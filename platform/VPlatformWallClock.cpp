/*
 * Reads the system's real-time clock, or a fixed time kept in two atomics, and works out the local
 * zone's offset for an instant. Now alone chooses between the two sources, and NowMilliseconds
 * builds on it, so both follow a fixed time. The zone rules are state of the whole process, shared
 * through the TZ variable.
 */
#include "platform/VPlatformWallClock.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace
{
std::atomic<bool> g_fixed{false};
std::atomic<int64_t> g_fixedNow{0};

// Rounds down where C++ division rounds towards zero. For -1 ms, -1 / 1000 is 0 but this gives -1,
// so Now answers second -1 and 999 milliseconds, never a negative remainder.
int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
}  // namespace

void VPlatformWallClock::Now(int64_t* seconds, int32_t* milliseconds)
{
    int64_t s;
    int32_t ms;
    if (g_fixed.load(std::memory_order_acquire))
    {
        const int64_t now = g_fixedNow.load(std::memory_order_relaxed);
        s = FloorDiv(now, 1000);
        ms = int32_t(now - s * 1000);
    }
    else
    {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        s = int64_t(t.tv_sec);
        ms = int32_t(t.tv_nsec / 1000000);
    }
    if (seconds)
        *seconds = s;
    if (milliseconds)
        *milliseconds = ms;
}

int64_t VPlatformWallClock::NowMilliseconds()
{
    int64_t seconds;
    int32_t milliseconds;
    Now(&seconds, &milliseconds);
    return seconds * 1000 + milliseconds;
}

void VPlatformWallClock::SetFixedNow(int64_t milliseconds)
{
    // The time is stored before the flag, whose release store pairs with the acquire load in Now:
    // a thread that sees the flag also sees this time.
    g_fixedNow.store(milliseconds, std::memory_order_relaxed);
    g_fixed.store(true, std::memory_order_release);
}

void VPlatformWallClock::ClearFixedNow()
{
    g_fixed.store(false, std::memory_order_release);
}

bool VPlatformWallClock::HasFixedNow()
{
    return g_fixed.load(std::memory_order_acquire);
}

int32_t VPlatformWallClock::LocalOffsetAt(int64_t utcMilliseconds)
{
    // Re-read the rules: a host (or a test) may have changed TZ since the last call.
    tzset();
    const time_t seconds = time_t(FloorDiv(utcMilliseconds, 1000));
    // Catches an instant that does not fit a narrower time_t.
    if (int64_t(seconds) != FloorDiv(utcMilliseconds, 1000))
        return 0;
    tm local{};
    if (!localtime_r(&seconds, &local))
        return 0;
    // Zones with second offsets (old local mean times) count to the nearest minute.
    const long offset = local.tm_gmtoff;
    // The sign is handled apart so that both sides round alike: 1172 seconds gives 1202 / 60 = 20
    // minutes, and -1172 gives -20.
    const long minutes = offset >= 0 ? (offset + 30) / 60 : -((-offset + 30) / 60);
    return int32_t(minutes * 60000);
}

void VPlatformWallClock::SetTimeZone(const char* tz)
{
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
}
