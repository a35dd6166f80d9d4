/*
 * Converts between 64-bit millisecond times and calendar fields, in plain integer arithmetic with
 * no shared state beyond one constant table. The way down splits a time into a day number and a
 * time of day, then finds year, month and date from the day; the way back adds up day number,
 * milliseconds and offset under overflow checks. Floor division carries both directions, so that
 * times before 1970 follow the same path as later ones.
 */
#include "script/classes/VASDateCalendar.h"

#include <cmath>

namespace
{
// Row 1 is for leap years. The thirteenth entry is the year's length, so a month's length is the
// next entry minus its own, December included.
const int32_t kMonthStarts[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
constexpr int64_t kDaysPer400Years = 146097;
}  // namespace

// C++ division truncates toward zero, so an inexact quotient of operands with different signs is
// lowered by one: -1 / 86400000 gives 0, then -1, the day before 1970. The divisor must not be
// zero.
int64_t VAS_FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t VAS_FloorMod(int64_t a, int64_t b)
{
    const int64_t r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

bool VAS_IsLeapYear(int64_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t VAS_DaysInYear(int64_t year)
{
    return VAS_IsLeapYear(year) ? 366 : 365;
}

// Counts 365 days a year plus the leap days passed since 1970. For 1973 this is 1095 + 1 = 1096,
// the 1 being the leap day of 1972.
int64_t VAS_DayNumberOfYear(int64_t year)
{
    // Years reach this from 32-bit script arguments and from derived fields: far from
    // where these products leave 64 bits.
    return 365 * (year - 1970) + VAS_FloorDiv(year - 1969, 4) - VAS_FloorDiv(year - 1901, 100) +
           VAS_FloorDiv(year - 1601, 400);
}

int32_t VAS_MonthStart(bool leap, int32_t month)
{
    if (month < 0)
        month = 0;
    if (month > 12)
        month = 12;
    return kMonthStarts[leap ? 1 : 0][month];
}

VASCalendarFields VAS_DeriveCalendarFields(int64_t time, int64_t offset)
{
    VASCalendarFields f;
    int64_t day = VAS_FloorDiv(time, kVASMsPerDay);
    // Both remainders lie below one day, so their sum cannot overflow and carries at most one day.
    // Time 0 with offset -3600000 gives 82800000 ms and day -1: 23:00 on 31 December 1969.
    int64_t ms = VAS_FloorMod(time, kVASMsPerDay) + VAS_FloorMod(offset, kVASMsPerDay);
    day += VAS_FloorDiv(offset, kVASMsPerDay) + VAS_FloorDiv(ms, kVASMsPerDay);
    ms = VAS_FloorMod(ms, kVASMsPerDay);
    f.day = day;
    f.msOfDay = int32_t(ms);
    // Day 0 was a Thursday, hence the 4. The inner remainder keeps the addition small for any day
    // number.
    f.weekday = int32_t(VAS_FloorMod(VAS_FloorMod(day, 7) + 4, 7));

    // Jumping to the start of the 400-year cycle holding the day leaves at most 399 single years
    // to step through. Day -1 starts from 1570 with 146096 days left and ends in 1969.
    int64_t year = 1970 + 400 * VAS_FloorDiv(day, kDaysPer400Years);
    int64_t rest = VAS_FloorMod(day, kDaysPer400Years);
    for (;;)
    {
        const int32_t length = VAS_DaysInYear(year);
        if (rest < length)
            break;
        rest -= length;
        ++year;
    }
    f.year = int32_t(year);
    f.dayOfYear = int32_t(rest);
    const bool leap = VAS_IsLeapYear(year);
    int32_t month = 0;
    // Day of year 59 stays in month 1 in a leap year (29 February), but reaches month 2 in a
    // common one (1 March).
    while (month < 11 && kMonthStarts[leap ? 1 : 0][month + 1] <= f.dayOfYear)
        ++month;
    f.month = month;
    f.date = f.dayOfYear - kMonthStarts[leap ? 1 : 0][month] + 1;
    return f;
}

int64_t VAS_ComposeTime(int64_t days, int64_t milliseconds, int64_t offset)
{
    int64_t time;
    if (__builtin_mul_overflow(days, kVASMsPerDay, &time) || __builtin_add_overflow(time, milliseconds, &time) ||
        __builtin_sub_overflow(time, offset, &time))
        return kVASInvalidTime;
    return time;
}

int64_t VAS_TimeFromNumber(double value)
{
    // 2^63 is exact as a double; every double below it in magnitude truncates into range.
    if (std::isnan(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return kVASInvalidTime;
    // Exactly -2^63 also passes the test above and becomes kVASInvalidTime by its value.
    return int64_t(value);
}

void VAS_CarryMonth(int64_t* year, int64_t* month)
{
    *year += VAS_FloorDiv(*month, 12);
    *month = VAS_FloorMod(*month, 12);
}
