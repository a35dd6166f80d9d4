#pragma once

#include <cstdint>

// The calendar arithmetic of the Date class: the proleptic Gregorian calendar over
// times in milliseconds since 1970-01-01 00:00:00 UTC, held in 64 bits.
//
// No step overflows: a number that does not fit a time (NaN, the infinities, values
// beyond the 64-bit range) and every composition that would leave the range give
// kVASInvalidTime, the most negative time; fields are derived from any 64-bit time
// (the years of that range fit 32 bits).

constexpr int64_t kVASMsPerDay = 86400000;
constexpr int64_t kVASInvalidTime = INT64_MIN;

// Divisible by 4 and either not by 100 or by 400 (the same rule before year 1).
bool VAS_IsLeapYear(int64_t year);
int32_t VAS_DaysInYear(int64_t year);
// The day number (days since 1970-01-01) of 1 January of the year.
int64_t VAS_DayNumberOfYear(int64_t year);
// The day of year on which a month (0 to 11; 12 gives the year's length) starts.
int32_t VAS_MonthStart(bool leap, int32_t month);

// Floor division and its non-negative remainder.
int64_t VAS_FloorDiv(int64_t a, int64_t b);
int64_t VAS_FloorMod(int64_t a, int64_t b);

// The calendar fields of one instant.
struct VASCalendarFields
{
    int64_t day = 0;         // days since 1970-01-01
    int32_t msOfDay = 0;     // 0 to 86399999
    int32_t year = 1970;
    int32_t dayOfYear = 0;   // from 0
    int32_t month = 0;       // 0 to 11
    int32_t date = 1;        // from 1
    int32_t weekday = 4;     // 0 Sunday; 1970-01-01 was a Thursday
};

// The fields of `time + offset` (offset in milliseconds), computed without forming the
// sum: the offset moves the time of day and the day count.
VASCalendarFields VAS_DeriveCalendarFields(int64_t time, int64_t offset);

// days x 86400000 + milliseconds - offset, or kVASInvalidTime when it leaves the range.
int64_t VAS_ComposeTime(int64_t days, int64_t milliseconds, int64_t offset);

// A number truncated toward zero to a time; NaN and values outside the 64-bit range give
// kVASInvalidTime.
int64_t VAS_TimeFromNumber(double value);

// A month outside 0 to 11 carries into the year (13 is January of the next year, -1
// December of the previous); the year moves in 64 bits.
void VAS_CarryMonth(int64_t* year, int64_t* month);
