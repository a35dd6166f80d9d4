#include "script/classes/VASDatePrototype.h"

#include <cmath>

#include "kernel/text/VMessageFormatter.h"
#include "script/classes/VASClassFrame.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASNumberText.h"

VASDatePrototype::VASDatePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASDateObject<VASProtoObject>(lookup.runtime->GetCollector(), parent)
{
}

VASDatePrototype* VASDatePrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASDatePrototype(lookup, parent);
}

namespace
{
const char* const kWeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The calendar field a getter reads or a setter changes.
enum Field
{
    kFullYear,
    kYear,  // year - 1900; the setter reads 0 to 99 as 1900 + y
    kMonth,
    kDate,
    kDay,
    kHours,
    kMinutes,
    kSeconds,
    kMilliseconds,
};

VASDateState* ThisDate(const VASCallInfo& info)
{
    return VAS_ThisOfType(info, kVASObjectDate, "Date") ? VAS_GetDateState(info.thisObject) : nullptr;
}

int32_t FieldValue(const VASCalendarFields& f, Field field)
{
    switch (field)
    {
    case kFullYear:
        return f.year;
    case kYear:
        return f.year - 1900;
    case kMonth:
        return f.month;
    case kDate:
        return f.date;
    case kDay:
        return f.weekday;
    case kHours:
        return f.msOfDay / 3600000;
    case kMinutes:
        return f.msOfDay % 3600000 / 60000;
    case kSeconds:
        return f.msOfDay % 60000 / 1000;
    case kMilliseconds:
        return f.msOfDay % 1000;
    }
    return 0;
}

template <bool kLocal, Field kField>
void Get(const VASCallInfo& info)
{
    if (VASDateState* date = ThisDate(info))
        info.result->SetNumber(date->IsValid() ? double(FieldValue(kLocal ? date->Local() : date->Utc(), kField))
                                               : std::nan(""));
}

// The day of year after a change of year: from 1 March on, the day moves by the
// difference of the two years' leap days, so that a March date stays in March.
int64_t DayOfYearInNewYear(int64_t dayOfYear, int64_t oldYear, int64_t newYear)
{
    const bool oldLeap = VAS_IsLeapYear(oldYear);
    const bool newLeap = VAS_IsLeapYear(newYear);
    if (dayOfYear >= VAS_MonthStart(oldLeap, 2))
        dayOfYear += int64_t(newLeap) - int64_t(oldLeap);
    return dayOfYear;
}

// Changes one field of `f`, the date's local or UTC fields, and recomputes the time.
void ApplySetter(VASDateState& date, bool local, const VASCalendarFields& f, Field field, int32_t value)
{
    int64_t year = f.year;
    int64_t dayOfYear = f.dayOfYear;
    int64_t ms = f.msOfDay;
    switch (field)
    {
    case kFullYear:
    case kYear:
    {
        int64_t newYear = value;
        if (field == kYear && newYear >= 0 && newYear <= 99)
            newYear += 1900;
        dayOfYear = DayOfYearInNewYear(dayOfYear, year, newYear);
        year = newYear;
        break;
    }
    case kMonth:
    {
        int64_t month = value;
        VAS_CarryMonth(&year, &month);
        const bool leap = VAS_IsLeapYear(year);
        const int32_t start = VAS_MonthStart(leap, int32_t(month));
        const int32_t length = VAS_MonthStart(leap, int32_t(month) + 1) - start;
        dayOfYear = start + (f.date < length ? f.date : length) - 1;
        break;
    }
    case kDate:
        dayOfYear = VAS_MonthStart(VAS_IsLeapYear(year), f.month) + int64_t(value) - 1;
        break;
    case kHours:
        ms += (int64_t(value) - FieldValue(f, kHours)) * 3600000;
        break;
    case kMinutes:
        ms += (int64_t(value) - FieldValue(f, kMinutes)) * 60000;
        break;
    case kSeconds:
        ms += (int64_t(value) - FieldValue(f, kSeconds)) * 1000;
        break;
    case kMilliseconds:
        ms += int64_t(value) - FieldValue(f, kMilliseconds);
        break;
    case kDay:
        return;
    }
    date.SetFromFields(local, VAS_DayNumberOfYear(year) + dayOfYear, ms);
}

template <bool kLocal, Field kField>
void Set(const VASCallInfo& info)
{
    VASDateState* date = ThisDate(info);
    if (!date || info.argCount == 0)
        return;
    const double value = info.Arg(0).ToNumber(info.ctx);
    // No field can be NaN or infinite: the date becomes invalid.
    if (!std::isfinite(value))
    {
        date->SetTime(kVASInvalidTime);
        return;
    }
    const int32_t n = VAS_TruncateToInt32(value);
    if (date->IsValid())
        ApplySetter(*date, kLocal, kLocal ? date->Local() : date->Utc(), kField, n);
    else if (kField == kFullYear || kField == kYear)
    {
        // An invalid date given a year starts from 1 January 1970, 00:00 of the side set;
        // any other field has no day to move and leaves it invalid.
        ApplySetter(*date, kLocal, VAS_DeriveCalendarFields(0, 0), kField, n);
    }
}

void GetTime(const VASCallInfo& info)
{
    if (VASDateState* date = ThisDate(info))
        info.result->SetNumber(date->GetTimeNumber());
}

void SetTime(const VASCallInfo& info)
{
    VASDateState* date = ThisDate(info);
    if (date && info.argCount > 0)
        date->SetTime(VAS_TimeFromNumber(info.Arg(0).ToNumber(info.ctx)));
}

// Minutes to add to local time to get UTC: negative east of Greenwich, as movies convert
// between the two with it.
void GetTimezoneOffset(const VASCallInfo& info)
{
    if (VASDateState* date = ThisDate(info))
        info.result->SetNumber(date->IsValid() ? double(-(date->GetOffset() / 60000)) : std::nan(""));
}

void ToString(const VASCallInfo& info)
{
    VASDateState* date = ThisDate(info);
    if (!date)
        return;
    char text[96];
    VAS_FormatDate(*date, text, sizeof(text));
    info.result->SetAtom(info.ctx.GetLookup().Intern(text));
}
}  // namespace

void VAS_FormatDate(const VASDateState& state, char* buffer, size_t size)
{
    if (!state.IsValid())
    {
        VMessageFormatter::Format(VFormatSink(buffer, size), "Invalid Date");
        return;
    }
    const VASCalendarFields& f = state.Local();
    const int32_t offsetMinutes = state.GetOffset() / 60000;
    // The sign belongs to the whole offset: a zone half an hour west reads GMT-0030, which
    // a signed hour count (0) could not show.
    const int32_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    // Two-digit fields through the precision (minimum digit count): a '0' fill leaves a
    // zero value padded with a space, which would print midnight as " 0: 0: 0".
    VMessageFormatter::Format(VFormatSink(buffer, size), "{0} {1} {2:2} {3:.2}:{4:.2}:{5:.2} GMT{6}{7:.2}{8:.2} {9}",
                              kWeekdayNames[f.weekday], kMonthNames[f.month], f.date, FieldValue(f, kHours),
                              FieldValue(f, kMinutes), FieldValue(f, kSeconds), offsetMinutes < 0 ? "-" : "+",
                              magnitude / 60, magnitude % 60, f.year);
}

const VASMethodEntry kVASDatePrototypeMethods[] = {
    {"getFullYear", Get<true, kFullYear>},
    {"getYear", Get<true, kYear>},
    {"getMonth", Get<true, kMonth>},
    {"getDate", Get<true, kDate>},
    {"getDay", Get<true, kDay>},
    {"getHours", Get<true, kHours>},
    {"getMinutes", Get<true, kMinutes>},
    {"getSeconds", Get<true, kSeconds>},
    {"getMilliseconds", Get<true, kMilliseconds>},
    {"getUTCFullYear", Get<false, kFullYear>},
    {"getUTCYear", Get<false, kYear>},
    {"getUTCMonth", Get<false, kMonth>},
    {"getUTCDate", Get<false, kDate>},
    {"getUTCDay", Get<false, kDay>},
    {"getUTCHours", Get<false, kHours>},
    {"getUTCMinutes", Get<false, kMinutes>},
    {"getUTCSeconds", Get<false, kSeconds>},
    {"getUTCMilliseconds", Get<false, kMilliseconds>},
    {"getTime", GetTime},
    {"valueOf", GetTime},
    {"getTimezoneOffset", GetTimezoneOffset},
    {"setFullYear", Set<true, kFullYear>},
    {"setYear", Set<true, kYear>},
    {"setMonth", Set<true, kMonth>},
    {"setDate", Set<true, kDate>},
    {"setHours", Set<true, kHours>},
    {"setMinutes", Set<true, kMinutes>},
    {"setSeconds", Set<true, kSeconds>},
    {"setMilliseconds", Set<true, kMilliseconds>},
    {"setUTCFullYear", Set<false, kFullYear>},
    {"setUTCYear", Set<false, kYear>},
    {"setUTCMonth", Set<false, kMonth>},
    {"setUTCDate", Set<false, kDate>},
    {"setUTCHours", Set<false, kHours>},
    {"setUTCMinutes", Set<false, kMinutes>},
    {"setUTCSeconds", Set<false, kSeconds>},
    {"setUTCMilliseconds", Set<false, kMilliseconds>},
    {"setTime", SetTime},
    {"toString", ToString},
    {nullptr, nullptr},
};
