#pragma once

#include <cstdint>

// The wall clock and the local time zone of the system, for calendar dates (the script
// Date class). Unlike VPlatformClock this clock follows changes of the system time.
//
// A host or test may fix "now" (a replayed session, a reproducible run): while a fixed
// time is set every reading answers it. The local offset is read from the system's time
// zone rules (TZ, re-read on every call so that a changed TZ takes effect), for the
// instant asked about, and is given in whole minutes, positive east of Greenwich.
class VPlatformWallClock
{
public:
    // Milliseconds since 1970-01-01 00:00:00 UTC, split as the C library gives them:
    // whole seconds and the milliseconds of the current second (0 to 999).
    static void Now(int64_t* seconds, int32_t* milliseconds);
    // The same as one count of milliseconds.
    static int64_t NowMilliseconds();

    // Fixes the clock at the given milliseconds since 1970 UTC until ClearFixedNow.
    static void SetFixedNow(int64_t milliseconds);
    static void ClearFixedNow();
    static bool HasFixedNow();

    // Local time minus UTC, in milliseconds (a multiple of 60000), at the instant
    // `utcMilliseconds`; 0 when the system cannot convert that instant.
    static int32_t LocalOffsetAt(int64_t utcMilliseconds);
    // The offset at the current time (the fixed one when set).
    static int32_t LocalOffsetNow() { return LocalOffsetAt(NowMilliseconds()); }

    // Sets the process's time zone rules (a POSIX TZ text such as "UTC0" or
    // "CET-1CEST,M3.5.0,M10.5.0/3"); null restores the system's default zone. For tests
    // and hosts that replay a recorded session; not safe while other threads read the
    // environment.
    static void SetTimeZone(const char* tz);
};
