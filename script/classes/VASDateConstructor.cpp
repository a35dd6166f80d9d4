/*
 * Turns script arguments into dates, both for the constructor and for the static UTC, and builds
 * the class object that carries them. Arguments go through FieldNumbers to doubles, then through
 * MonthDayNumber to a day number, to which the date and time of day are added. The constructor
 * stores the outcome in a VASDateState in whole milliseconds, whereas UTC touches no object and
 * answers in floating point.
 */
#include "script/classes/VASDateConstructor.h"

#include <cmath>

#include "platform/VPlatformWallClock.h"
#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASDateInstance.h"
#include "script/classes/VASDatePrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASNumberText.h"

VASDateConstructor::VASDateConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_DateConstructorNative)
{
}

VASDateConstructor* VASDateConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASDateConstructor(lookup);
}

VASScriptObject* VASDateConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASDateInstance::Create(ctx);
}

namespace
{
const VASMethodEntry kStaticMethods[] = {
    {"UTC", VAS_DateUTC},
    {nullptr, nullptr},
};

struct DateClass : VASClassTraits<VASDateConstructor, VASDatePrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinDate;
    static constexpr const VASMethodEntry* kClassMethods = kStaticMethods;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASDatePrototypeMethods;
};

// The numbers of the first seven arguments (at most), converted in order; false when one
// of them is NaN or infinite, which no calendar field can be.
bool FieldNumbers(const VASCallInfo& info, double (&numbers)[7], uint32_t* count)
{
    *count = info.argCount < 7 ? info.argCount : 7;
    bool finite = true;
    // The loop goes on after a NaN or infinite argument, so that every counted entry of `numbers`
    // is filled. VAS_DateUTC relies on this: it ignores the result and reads the entries itself.
    for (uint32_t i = 0; i < *count; ++i)
    {
        numbers[i] = info.Arg(i).ToNumber(info.ctx);
        finite = finite && std::isfinite(numbers[i]);
    }
    return finite;
}

// The day number of the first of the month: years 0 to 99 are 1900 to 1999, and the
// month carries into the year.
int64_t MonthDayNumber(int64_t year, int64_t month)
{
    // This must come before the carry: year 99 with month 12 becomes 1999 and then January 2000,
    // while carrying first would give the year 100.
    if (year >= 0 && year <= 99)
        year += 1900;
    VAS_CarryMonth(&year, &month);
    // The leap test needs the carried year, and the month is now 0 to 11.
    return VAS_DayNumberOfYear(year) + VAS_MonthStart(VAS_IsLeapYear(year), int32_t(month));
}
}  // namespace

void VAS_DateConstructorNative(const VASCallInfo& info)
{
    VASDateState* date = VAS_GetDateState(info.thisObject);
    // Set only when the call had no Date as `this`. It holds the reference from Create, which is
    // given back at the end.
    VASDateInstance* made = nullptr;
    if (!date)
    {
        made = VASDateInstance::Create(info.ctx);
        if (!made)
            return;
        date = &made->State();
    }
    // The offset has to be in place before any SetTime, which derives the local fields from it.
    date->SetOffset(VPlatformWallClock::LocalOffsetNow());
    date->SetTime(VPlatformWallClock::NowMilliseconds());
    if (info.argCount == 1)
    {
        date->SetTime(VAS_TimeFromNumber(info.Arg(0).ToNumber(info.ctx)));
    }
    else if (info.argCount >= 2)
    {
        double numbers[7];
        uint32_t count = 0;
        if (!FieldNumbers(info, numbers, &count))
            date->SetTime(kVASInvalidTime);
        else
        {
            // The date counts from 1, hence the final - 1. For 2001, 1, 3 the month starts on day
            // 11323 + 31 = 11354, and the date makes it 11356.
            const int64_t days = MonthDayNumber(VAS_TruncateToInt32(numbers[0]), VAS_TruncateToInt32(numbers[1])) +
                                 (count > 2 ? int64_t(VAS_TruncateToInt32(numbers[2])) : 1) - 1;
            int64_t ms = 0;
            const int64_t scale[] = {3600000, 60000, 1000, 1};
            // Values beyond their usual range are simply summed: 25 hours add 90000000 ms and so
            // reach into the next day. A 32-bit count times the largest scale stays far inside 64
            // bits.
            for (uint32_t i = 3; i < count; ++i)
                ms += int64_t(VAS_TruncateToInt32(numbers[i])) * scale[i - 3];
            date->SetFromFields(true, days, ms);
        }
    }
    char text[96];
    VAS_FormatDate(*date, text, sizeof(text));
    info.result->SetAtom(info.ctx.GetLookup().Intern(text));
    // The caller receives only the text, so the object made for this call is released here.
    if (made)
        made->ReleaseChecked();
}

void VAS_DateUTC(const VASCallInfo& info)
{
    if (info.argCount < 2)
    {
        info.result->SetNumber(0.0);
        return;
    }
    double numbers[7];
    uint32_t count = 0;
    FieldNumbers(info, numbers, &count);
    // The year, month and date are truncated: one that is NaN or infinite has no day.
    for (uint32_t i = 0; i < count && i < 3; ++i)
        if (!std::isfinite(numbers[i]))
        {
            info.result->SetNumber(std::nan(""));
            return;
        }
    const int64_t days = MonthDayNumber(VAS_TruncateToInt32(numbers[0]), VAS_TruncateToInt32(numbers[1])) +
                         (count > 2 ? int64_t(VAS_TruncateToInt32(numbers[2])) : 1) - 1;
    // The time parts are not truncated, unlike in the constructor: 1.5 hours count as 5400000 ms.
    // A NaN among them makes the whole result NaN through the sum.
    double ms = 0.0;
    const double scale[] = {3600000.0, 60000.0, 1000.0, 1.0};
    for (uint32_t i = 3; i < count; ++i)
        ms += numbers[i] * scale[i - 3];
    // Multiplied as doubles, because the day number of an extreme 32-bit year times 86400000 would
    // not fit 64 bits.
    info.result->SetNumber(double(days) * double(kVASMsPerDay) + ms);
}

VASClosureRef VAS_DateClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<DateClass>::Factory(runtime);
}
