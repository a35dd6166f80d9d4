/*
 * Checks the script Date class against a reference calendar kept in this code. VASDateTest creates
 * dates and calls their methods directly, comparing times, fields and text with values from
 * TimeOf, CivilFromTime and ExpectedText. DateMovieTest assembles bytecode instead and compares
 * the traces of a playing movie. Time zone and fixed clock are shared by the whole process, so the
 * fixtures set them up and restore them. A date keeps the zone offset it was created with, so zone
 * and clock must be set before the date is made.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/VPlatformWallClock.h"
#include "script/classes/VASBuiltinClasses.h"
#include "script/classes/VASClassFrame.h"
#include "tests/script/classes/MovieClassFixture.h"
#include "tests/script/classes/NumericClassFixture.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{
// The reference calendar of these tests, written apart from the code under test: the
// days-from-civil conversion of the proleptic Gregorian calendar (era arithmetic over
// 400-year cycles, the year starting in March).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // January and February count as the end of the previous year, which puts the leap day last:
    // 2000-02-29 is worked out in year 1999.
    y -= m <= 2;
    // Integer division rounds toward zero, so negative years are shifted by 399 to round down:
    // year -1 falls in era -1, not era 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The fraction gives the days before a month counted from March as 0: April is 1, and (153 +
    // 2) / 5 = 31, the length of March.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    // yoe runs from 0 to 399, so the rule for every 400th year needs no term here.
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01. For that date
    // era is 4 and doe is 135080, and 584388 + 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

struct Civil
{
    // Months start at 1 here but at 0 in script, so comparisons with getMonth subtract 1. Weekday
    // 0 is Sunday.
    int64_t year, month, date, weekday, hours, minutes, seconds, ms;  // month 1 to 12
};

Civil CivilFromTime(int64_t t)
{
    // Together with the correction below this rounds down: time -1 belongs to day -1, at
    // millisecond 86399999.
    int64_t z = t / 86400000;
    if (t % 86400000 < 0)
        --z;
    const int64_t msOfDay = t % 86400000 < 0 ? t % 86400000 + 86400000 : t % 86400000;
    Civil c{};
    // Day 0 was a Thursday, weekday 4. The second branch keeps the remainder from going negative:
    // day -5 gives 0 + 6, a Saturday.
    c.weekday = z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6;
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Without the corrections the last day of a
    // cycle would count as another year: for doe 146096 the sum is 145999, which gives 399 and not
    // 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Reverses the month formula of DaysFromCivil; mp is 0 for March and 11 for February.
    const int64_t mp = (5 * doy + 2) / 153;
    c.date = doy - (153 * mp + 2) / 5 + 1;
    c.month = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the year before, so they get one year back.
    c.year = yoe + era * 400 + (c.month <= 2);
    c.hours = msOfDay / 3600000;
    c.minutes = msOfDay / 60000 % 60;
    c.seconds = msOfDay / 1000 % 60;
    c.ms = msOfDay % 1000;
    return c;
}

int64_t TimeOf(int64_t y, int64_t m, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0, int64_t ms = 0)
{
    // Adds up milliseconds since 1970 without applying any zone. Callers that mean local time
    // subtract the zone offset themselves.
    return DaysFromCivil(y, m, d) * 86400000 + h * 3600000 + mi * 60000 + s * 1000 + ms;
}

std::string ExpectedText(int64_t time, int32_t offsetMinutes)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Shifting the time by the offset first lets the same calendar produce local fields.
    const Civil c = CivilFromTime(time + int64_t(offsetMinutes) * 60000);
    char text[96];
    // The sign is printed apart from the hours, because -30 / 60 is 0 and would lose it; an offset
    // of -30 must read GMT-0030. The day is padded with a space, as in "Feb  3", and the year is
    // not padded.
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d GMT%c%02d%02d %lld", days[c.weekday],
                  months[c.month - 1], int(c.date), int(c.hours), int(c.minutes), int(c.seconds),
                  offsetMinutes < 0 ? '-' : '+', std::abs(offsetMinutes) / 60, std::abs(offsetMinutes) % 60,
                  (long long)c.year);
    return text;
}

const double kNaN = std::nan("");
}  // namespace

class VASDateTest : public NumericClassTest
{
protected:
    void SetUp() override
    {
        NumericClassTest::SetUp();
        // Date is declared on the global object after the base setup, which provides the runtime,
        // context and global used here.
        Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinDate, VAS_GetBuiltinClassFactory(kVASBuiltinDate));
        const char* tz = std::getenv("TZ");
        // Remembered apart from the text, since an unset variable and an empty one are different
        // states to restore. The text is copied because getenv's storage can change once the zone
        // is set.
        m_hadTz = tz != nullptr;
        if (tz)
            m_savedTz = tz;
        // A fixed starting zone makes the tests independent of the machine's own; tests about
        // zones choose another.
        SetZone("UTC0");
    }
    void TearDown() override
    {
        // Clock and zone outlive the test object, so later tests would otherwise run with this
        // one's settings. A null zone stands for TZ not having been set.
        VPlatformWallClock::ClearFixedNow();
        VPlatformWallClock::SetTimeZone(m_hadTz ? m_savedTz.c_str() : nullptr);
        NumericClassTest::TearDown();
    }

    static void SetZone(const char* tz) { VPlatformWallClock::SetTimeZone(tz); }

    double Number(const VASVariant& date, const char* method) { return Call(date, method).ToNumber(ctx); }

    // Every getter of one side against the reference calendar of `time + offset`.
    void ExpectFields(const VASVariant& date, bool local, int64_t time, int32_t offsetMinutes, const std::string& what)
    {
        // Local fields are the reference fields of the time shifted by the offset; UTC fields use
        // the time unshifted.
        const Civil c = CivilFromTime(local ? time + int64_t(offsetMinutes) * 60000 : time);
        const std::string p = local ? "get" : "getUTC";
        // The getters count differently from Civil: getYear is relative to 1900 and months start
        // at 0.
        const struct
        {
            const char* name;
            int64_t value;
        } rows[] = {
            {"FullYear", c.year}, {"Year", c.year - 1900}, {"Month", c.month - 1}, {"Date", c.date},
            {"Day", c.weekday},   {"Hours", c.hours},      {"Minutes", c.minutes}, {"Seconds", c.seconds},
            {"Milliseconds", c.ms},
        };
        for (const auto& row : rows)
            EXPECT_EQ(Number(date, (p + row.name).c_str()), double(row.value)) << what << " " << p << row.name;
    }

private:
    bool m_hadTz = false;
    std::string m_savedTz;
};

TEST_F(VASDateTest, UtcFieldsOfTimesAgreeWithTheReferenceCalendar)
{
    // 8.64e15 is the limit of ECMAScript dates, and the values one beyond it must still work here.
    // The last two stay just inside 64 bits, whose limit is about 9.223e18.
    const double times[] = {
        0, -1, 1, 86399999, 86400000, -86400000, -86400001,
        951782400000,                    // 2000-02-29
        951868800000 - 1,                // the last millisecond of that leap day
        1594844387653, -1594844387653,
        -62135596800000,                 // 0001-01-01
        -62198755200000,                 // 0000-01-01, a leap year
        -62198755200001,                 // the last millisecond of year -1
        4107542400000,                   // 2100-03-01 (2100 is no leap year)
        8.64e15, -8.64e15, 8.64e15 + 1, -8.64e15 - 1,
        -9.2e18, 9.2e18,                 // near the ends of the 64-bit range
    };
    for (double t : times)
    {
        VASVariant date = New("Date", {Num(t)});
        ASSERT_EQ(date.GetObject()->GetObjectType(), kVASObjectDate);
        EXPECT_EQ(Number(date, "getTime"), t);
        EXPECT_EQ(Number(date, "valueOf"), t);
        ExpectFields(date, false, int64_t(t), 0, "time " + std::to_string(int64_t(t)));
        // With the zone at UTC0 the local getters must give the same fields as the UTC ones.
        ExpectFields(date, true, int64_t(t), 0, "time " + std::to_string(int64_t(t)));
    }
}

TEST_F(VASDateTest, TimesThatAreNoIntegerOfSixtyFourBitsMakeAnInvalidDateNotAFarPastOne)
{
    // 9223372036854775808 is 2^63, the first double above the largest 64-bit integer.
    for (double t : {kNaN, HUGE_VAL, -HUGE_VAL, 1e19, -1e19, 9223372036854775808.0})
    {
        VASVariant date = New("Date", {Num(t)});
        EXPECT_TRUE(std::isnan(Number(date, "getTime"))) << t;
        EXPECT_TRUE(std::isnan(Number(date, "getUTCFullYear"))) << t;
        EXPECT_EQ(Text(Call(date, "toString")), "Invalid Date") << t;
        // Starts from a valid date, to show that setTime applies the same rule as the constructor
        // and does not keep the old time.
        VASVariant other = New("Date", {Num(0)});
        Call(other, "setTime", {Num(t)});
        EXPECT_TRUE(std::isnan(Number(other, "getTime"))) << t;
    }
    // 5.5 truncates toward zero, -0.5 too.
    EXPECT_EQ(Number(New("Date", {Num(5.5)}), "getTime"), 5);
    // Truncation gives 0, where rounding down would give -1.
    EXPECT_EQ(Number(New("Date", {Num(-0.5)}), "getTime"), 0);
}

TEST_F(VASDateTest, LocalFieldsTextAndOffsetFollowTheZoneTheOffsetNegativeEast)
{
    // A TZ string counts hours west as positive, so "<+02>-2" lies two hours east. offsetMinutes
    // is positive to the east instead, and getTimezoneOffset answers its negative.
    const struct
    {
        const char* tz;
        int32_t offsetMinutes;
        const char* zoneText;
    } zones[] = {
        {"UTC0", 0, "GMT+0000"},
        {"<+02>-2", 120, "GMT+0200"},
        {"<-0330>3:30", -210, "GMT-0330"},
        {"<+0545>-5:45", 345, "GMT+0545"},
        {"<-10>10", -600, "GMT-1000"},
        {"<-0030>0:30", -30, "GMT-0030"},  // west by less than an hour keeps its sign
    };
    // -1 and the last millisecond before 2000-02-29 sit on day borders, so even a small offset to
    // the east moves them into another day, month or year.
    const double times[] = {0, -1, 1594844387653, 951782400000 - 1, -8.64e15};
    for (const auto& zone : zones)
    {
        SetZone(zone.tz);
        for (double t : times)
        {
            VASVariant date = New("Date", {Num(t)});
            const std::string what = std::string(zone.tz) + " at " + std::to_string(int64_t(t));
            EXPECT_EQ(Number(date, "getTimezoneOffset"), -zone.offsetMinutes) << what;
            ExpectFields(date, true, int64_t(t), zone.offsetMinutes, what);
            ExpectFields(date, false, int64_t(t), 0, what);
            const std::string text = Text(Call(date, "toString"));
            EXPECT_EQ(text, ExpectedText(int64_t(t), zone.offsetMinutes)) << what;
            // Compares with a literal as well, so a wrong sign rule in ExpectedText could not hide
            // the same mistake in the class.
            EXPECT_NE(text.find(zone.zoneText), std::string::npos) << text;
        }
    }
}

TEST_F(VASDateTest, OffsetIsTakenAsOfNowNotAsOfTheDatesOwnInstant)
{
    // Standard time is one hour ahead of UTC, summer time two, with the changes in late March and
    // late October.
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const double winter = double(TimeOf(2020, 1, 15, 12));
    const double summer = double(TimeOf(2020, 7, 15, 12));
    const struct
    {
        int64_t now;
        int32_t offsetMinutes;
    } rows[] = {
        {TimeOf(2021, 7, 1, 10), 120},  // summer time now: +2 hours for every date
        {TimeOf(2021, 1, 1, 10), 60},   // standard time now: +1 hour for every date
    };
    for (const auto& row : rows)
    {
        // The clock is set before the dates are made, because its season decides the offset of
        // both the winter and the summer date.
        VPlatformWallClock::SetFixedNow(row.now);
        for (double t : {winter, summer})
        {
            VASVariant date = New("Date", {Num(t)});
            EXPECT_EQ(Number(date, "getTimezoneOffset"), -row.offsetMinutes) << t;
            ExpectFields(date, true, int64_t(t), row.offsetMinutes, "CET");
            EXPECT_EQ(Text(Call(date, "toString")), ExpectedText(int64_t(t), row.offsetMinutes));
        }
        // The offset stays what it was when the object was made.
        VASVariant kept = New("Date", {Num(winter)});
        // Moves the clock to the other season after the date exists. If setHours looked the offset
        // up again, the next two checks would see 60 instead of 120, or the reverse.
        VPlatformWallClock::SetFixedNow(row.offsetMinutes == 120 ? TimeOf(2021, 1, 1) : TimeOf(2021, 7, 1));
        Call(kept, "setHours", {Num(3)});
        EXPECT_EQ(Number(kept, "getTimezoneOffset"), -row.offsetMinutes);
        EXPECT_EQ(Number(kept, "getHours"), 3);
    }
}

TEST_F(VASDateTest, WithoutArgumentsTheDateIsNowAndCalledAsFunctionItAnswersTheText)
{
    SetZone("<+0545>-5:45");
    // 2001-02-03 04:05:06 local time.
    const int64_t now = TimeOf(2001, 2, 3, 4, 5, 6) - 345 * 60000;
    // The additional 250 milliseconds must appear in getTime and getMilliseconds, while the text
    // shows whole seconds only.
    VPlatformWallClock::SetFixedNow(now + 250);
    VASVariant date = New("Date");
    EXPECT_EQ(Number(date, "getTime"), double(now + 250));
    EXPECT_EQ(Number(date, "getMilliseconds"), 250);
    VASVariant text = CallClass("Date", {});
    ASSERT_TRUE(text.IsString());
    EXPECT_EQ(Text(text), "Sat Feb  3 04:05:06 GMT+0545 2001");
    // Even when called as a function, an argument is used: the text is that of time 0, not of now.
    EXPECT_EQ(Text(CallClass("Date", {Num(0)})), ExpectedText(0, 345));
}

TEST_F(VASDateTest, ConstructorFromLocalFieldsReadsTwoDigitYearsAndCarriesMonths)
{
    SetZone("<-0330>3:30");
    const int32_t offset = -210;
    // Years 0 to 99 mean 1900 onward, so 99 is 1999, while 100 and -1 are taken as they are.
    // Months carry into the year: 2000 with -25 is 23975 months, which is December 1997. A million
    // hours is 3.6e12 milliseconds, far beyond 32 bits.
    const struct
    {
        std::initializer_list<double> args;
        int64_t y, m, d, h, mi, s, ms;  // the local time expected
    } rows[] = {
        {{2000, 1, 29}, 2000, 2, 29, 0, 0, 0, 0},
        {{99, 0}, 1999, 1, 1, 0, 0, 0, 0},
        {{1, 2}, 1901, 3, 1, 0, 0, 0, 0},
        {{100, 0}, 100, 1, 1, 0, 0, 0, 0},
        {{-1, 0}, -1, 1, 1, 0, 0, 0, 0},
        {{2000, 11, 31, 23, 59, 59, 999}, 2000, 12, 31, 23, 59, 59, 999},
        {{2000, 12}, 2001, 1, 1, 0, 0, 0, 0},      // 12 is the next January
        {{2000, 13, 5}, 2001, 2, 5, 0, 0, 0, 0},   // 13 is February of the next year
        {{2000, -1, 5}, 1999, 12, 5, 0, 0, 0, 0},  // -1 is December of the previous year
        {{2000, -25}, 1997, 12, 1, 0, 0, 0, 0},
        {{2001, 1, 29}, 2001, 3, 1, 0, 0, 0, 0},   // dates run on into the next month
        {{2000, 0, 1, 25}, 2000, 1, 2, 1, 0, 0, 0},
        {{2000, 0, 1, 0, 0, 0, -1}, 1999, 12, 31, 23, 59, 59, 999},
        // Sums of the time parts that would overflow 32 bits stay exact.
        {{2000, 0, 1, 1000000, 0, 0, 0}, 2114, 1, 29, 16, 0, 0, 0},
    };
    for (const auto& row : rows)
    {
        VASVariant date;
        {
            // The number of arguments differs per row, so construction is done step by step: make
            // the object, push the arguments, run the constructor on it.
            std::vector<VASVariant> values;
            for (double v : row.args)
                values.push_back(Num(v));
            VASClosureRef closure = Global("Date").ToClosure(ctx);
            VASScriptObject* object = static_cast<VASCallable*>(closure.GetFunction())->CreateNewObject(ctx);
            ASSERT_NE(object, nullptr);
            uint32_t pushed = 0;
            // Pushed last to first, which leaves the first argument on top. Only successful pushes
            // are counted, so the Pop below removes exactly what was added.
            for (auto it = values.rbegin(); it != values.rend(); ++it)
                pushed += ctx.GetStack().Push(*it) ? 1 : 0;
            // The constructor fills in the object passed as `this`, so its own result is not
            // needed.
            VASVariant ignored;
            VAS_InvokeClosure(ctx, closure, object, pushed, &ignored);
            ctx.GetStack().Pop(pushed);
            date = Obj(object);
            object->ReleaseChecked();
        }
        const int64_t local = TimeOf(row.y, row.m, row.d, row.h, row.mi, row.s, row.ms);
        // The expected fields are local, and subtracting the offset of -210 adds three and a half
        // hours to reach UTC.
        EXPECT_EQ(Number(date, "getTime"), double(local - offset * 60000)) << row.y << "-" << row.m << "-" << row.d;
        ExpectFields(date, true, local - offset * 60000, offset, "fields");
    }
}

TEST_F(VASDateTest, SettersChangeOneFieldAndRecomputeTheTime)
{
    SetZone("<+02>-2");
    const int32_t offset = 120;
    // Overlong days are treated in two ways. setMonth limits the day to the month's length, so 31
    // January becomes 28 February, whereas setFullYear turns 29 February into 1 March. setYear
    // reads 5 as 1905, setFullYear takes it as year 5. The other setters carry over: date 0 is the
    // last day of the month before, hour 25 is 1 o'clock the next day. 4.9 truncates to 4.
    const struct
    {
        int64_t start;  // local time
        const char* setter;
        double value;
        int64_t expected;  // local time
    } rows[] = {
        // A leap day moved to a common year becomes 1 March; 1 March stays in March the
        // other way round.
        {TimeOf(2000, 2, 29, 10), "setFullYear", 2001, TimeOf(2001, 3, 1, 10)},
        {TimeOf(2001, 3, 1, 10), "setFullYear", 2000, TimeOf(2000, 3, 1, 10)},
        {TimeOf(2001, 2, 28, 10), "setFullYear", 2000, TimeOf(2000, 2, 28, 10)},
        {TimeOf(2000, 12, 31), "setFullYear", 2001, TimeOf(2001, 12, 31)},
        {TimeOf(2001, 12, 31), "setFullYear", 2000, TimeOf(2000, 12, 31)},
        {TimeOf(2001, 6, 1), "setFullYear", 5, TimeOf(5, 6, 1)},
        {TimeOf(2001, 6, 1), "setYear", 5, TimeOf(1905, 6, 1)},
        {TimeOf(2001, 6, 1), "setYear", 100, TimeOf(100, 6, 1)},
        {TimeOf(2001, 1, 31), "setMonth", 1, TimeOf(2001, 2, 28)},
        {TimeOf(2000, 1, 31), "setMonth", 1, TimeOf(2000, 2, 29)},
        {TimeOf(2000, 1, 31), "setMonth", 13, TimeOf(2001, 2, 28)},
        {TimeOf(2000, 1, 31), "setMonth", -1, TimeOf(1999, 12, 31)},
        {TimeOf(2001, 1, 15, 8), "setDate", 32, TimeOf(2001, 2, 1, 8)},
        {TimeOf(2001, 3, 15), "setDate", 0, TimeOf(2001, 2, 28)},
        {TimeOf(2001, 1, 15, 8, 30), "setHours", 25, TimeOf(2001, 1, 16, 1, 30)},
        {TimeOf(2001, 1, 15, 8, 30), "setHours", -1, TimeOf(2001, 1, 14, 23, 30)},
        {TimeOf(2001, 1, 15, 8, 30), "setMinutes", 61, TimeOf(2001, 1, 15, 9, 1)},
        {TimeOf(2001, 1, 15, 8, 30, 10), "setSeconds", 3600, TimeOf(2001, 1, 15, 9, 30)},
        {TimeOf(2001, 1, 15, 8, 30, 10, 5), "setMilliseconds", 1500, TimeOf(2001, 1, 15, 8, 30, 11, 500)},
        {TimeOf(2001, 1, 15, 8, 30), "setHours", 4.9, TimeOf(2001, 1, 15, 4, 30)},
    };
    for (const auto& row : rows)
    {
        VASVariant date = New("Date", {Num(double(row.start - offset * 60000))});
        EXPECT_TRUE(Call(date, row.setter, {Num(row.value)}).IsUndefined());
        EXPECT_EQ(Number(date, "getTime"), double(row.expected - offset * 60000)) << row.setter << " " << row.value;
        // Reads all local fields back too, so a setter that fixed the time but left a field stale
        // would fail.
        ExpectFields(date, true, row.expected - offset * 60000, offset, row.setter);
    }
}

TEST_F(VASDateTest, UtcSettersWorkOnTheUtcFields)
{
    // Near midnight in a zone ahead of UTC the local and UTC days differ.
    SetZone("<+0545>-5:45");
    // 22:00 UTC is 03:45 of the following day in this zone. A UTC setter working on local fields
    // would thus start from the wrong day: 31 January would already be 1 February.
    const struct
    {
        int64_t start;  // UTC
        const char* setter;
        double value;
        int64_t expected;  // UTC
    } rows[] = {
        {TimeOf(2001, 1, 31, 22), "setUTCMonth", 1, TimeOf(2001, 2, 28, 22)},
        {TimeOf(2000, 2, 29, 22), "setUTCFullYear", 2001, TimeOf(2001, 3, 1, 22)},
        {TimeOf(2001, 6, 1, 22), "setUTCYear", 99, TimeOf(1999, 6, 1, 22)},
        {TimeOf(2001, 1, 31, 22), "setUTCDate", 1, TimeOf(2001, 1, 1, 22)},
        {TimeOf(2001, 1, 31, 22), "setUTCHours", 24, TimeOf(2001, 2, 1, 0)},
        {TimeOf(2001, 1, 31, 22, 10), "setUTCMinutes", 0, TimeOf(2001, 1, 31, 22, 0)},
        {TimeOf(2001, 1, 31, 22, 10, 5), "setUTCSeconds", 59, TimeOf(2001, 1, 31, 22, 10, 59)},
        {TimeOf(2001, 1, 31, 22, 10, 5, 1), "setUTCMilliseconds", -1, TimeOf(2001, 1, 31, 22, 10, 4, 999)},
        {TimeOf(2001, 1, 31, 22), "setTime", 1000, 1000},
    };
    for (const auto& row : rows)
    {
        VASVariant date = New("Date", {Num(double(row.start))});
        Call(date, row.setter, {Num(row.value)});
        EXPECT_EQ(Number(date, "getTime"), double(row.expected)) << row.setter;
        ExpectFields(date, false, row.expected, 0, row.setter);
        // The local fields must follow the change as well, still 345 minutes ahead.
        ExpectFields(date, true, row.expected, 345, row.setter);
    }
}

TEST_F(VASDateTest, SettersWithoutArgumentsOrWithHugeValuesNeverOverflow)
{
    const double start = 1594844387653;
    const char* setters[] = {"setFullYear", "setYear", "setMonth", "setDate", "setHours", "setMinutes",
                             "setSeconds", "setMilliseconds", "setUTCFullYear", "setUTCMonth", "setUTCDate",
                             "setUTCHours", "setTime"};
    for (const char* setter : setters)
    {
        VASVariant date = New("Date", {Num(start)});
        Call(date, setter);
        // A missing argument is not the same as undefined or NaN: here the date stays as it was,
        // while those values make it invalid.
        EXPECT_EQ(Number(date, "getTime"), start) << setter << " without arguments changed the date";
        // A huge value truncates to the most negative integer. Years that far away, and
        // a time beyond 64 bits, leave the range: the date becomes invalid. Every other
        // field lands in range.
        const bool year = std::string(setter).find("Year") != std::string::npos;
        for (double value : {2147483647.0, -2147483648.0, 1e300})
        {
            VASVariant other = New("Date", {Num(start)});
            Call(other, setter, {Num(value)});
            // For setTime the two 32-bit limits are ordinary times; only 1e300 is too large. The
            // year setters fail with all three values.
            const bool outOfRange = year || (std::string(setter) == "setTime" && value == 1e300);
            EXPECT_EQ(std::isnan(Number(other, "getTime")), outOfRange) << setter << " " << value;
        }
    }
    // Hours of the most negative integer still land in range: 2^31 hours is within it.
    VASVariant hours = New("Date", {Num(0)});
    Call(hours, "setUTCHours", {Num(-2147483648.0)});
    // The product is about -7.7e15, below 2^53 in size, so the double holds it exactly and
    // equality can be tested.
    EXPECT_EQ(Number(hours, "getTime"), -2147483648.0 * 3600000.0);
}

TEST_F(VASDateTest, UtcStaticComputesTheTimeOfUtcFields)
{
    VASVariant date = Global("Date");
    // The year and month rules match the constructor's: 1 means 1901 and month 12 is the next
    // January. Half an hour, however, counts as 1800000 milliseconds here, where a Date object
    // would hold whole milliseconds.
    const struct
    {
        std::initializer_list<double> args;
        double expected;
    } rows[] = {
        {{}, 0},
        {{2000}, 0},  // fewer than two arguments
        {{1970, 0}, 0},
        {{1, 2}, double(TimeOf(1901, 3, 1))},
        {{2000, 1, 29}, double(TimeOf(2000, 2, 29))},
        {{2000, 11, 31, 23, 59, 59, 999}, double(TimeOf(2000, 12, 31, 23, 59, 59, 999))},
        {{2000, 12}, double(TimeOf(2001, 1, 1))},
        {{2000, 13, 1}, double(TimeOf(2001, 2, 1))},
        {{1970, 0, 1, 0.5}, 1800000},             // the time parts are not truncated
        {{1970, 0, 1, 0, 0, 0, 0.25}, 0.25},
        {{1970, 0, 1.9}, 0},                      // the date is
        {{1970, 0, 1, kNaN}, kNaN},
        {{kNaN, 0}, kNaN},                        // no year, month or date has no day
        {{2000, kNaN}, kNaN},
        {{2000, 0, HUGE_VAL}, kNaN},
    };
    for (const auto& row : rows)
    {
        std::vector<VASVariant> values;
        for (double v : row.args)
            values.push_back(Num(v));
        uint32_t pushed = 0;
        // Last argument first, as for a constructor call, with the count of successful pushes
        // reused for the Pop.
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            pushed += ctx.GetStack().Push(*it) ? 1 : 0;
        VASVariant member = Member(date, "UTC");
        VASVariant result;
        // UTC does not check `this`.
        VAS_InvokeClosure(ctx, member.GetClosure(), nullptr, pushed, &result);
        ctx.GetStack().Pop(pushed);
        ASSERT_TRUE(result.IsNumber());
        // NaN never equals itself, so plain equality would fail the rows that expect NaN.
        EXPECT_TRUE(SameNumber(result.ToNumber(ctx), row.expected)) << row.args.size() << " arguments";
    }
    EXPECT_EQ(Attributes(date, "UTC"), kVASAttrStaticMethods);
}

TEST_F(VASDateTest, MethodsOnAnObjectThatIsNoDateLogTheThisError)
{
    VASVariant prototype = Member(Global("Date"), "prototype");
    ASSERT_EQ(prototype.GetObject()->GetObjectType(), kVASObjectDate);
    // The prototype is a Date of its own: 1970-01-01 00:00 UTC.
    EXPECT_EQ(Number(prototype, "getTime"), 0);
    // 1 January 1970 was a Thursday, day 4 with Sunday as 0.
    EXPECT_EQ(Number(prototype, "getUTCDay"), 4);
    EXPECT_EQ(Attributes(prototype, "getTime"), kVASAttrInstanceMethods);

    VASVariant getTime = Member(prototype, "getTime");
    VASVariant setHours = Member(prototype, "setHours");
    VASScriptObject* plain = VASScriptObject::Create(ctx);
    // Earlier steps may have logged something, so the entries are counted from here.
    const size_t before = log->entries.size();
    EXPECT_TRUE(CallClosure(getTime.GetClosure(), plain, {}).IsUndefined());
    // A null `this` is refused just like an object of another type; each of the two calls adds one
    // entry.
    EXPECT_TRUE(CallClosure(setHours.GetClosure(), nullptr, {Num(1)}).IsUndefined());
    ASSERT_EQ(log->entries.size(), before + 2);
    EXPECT_EQ(log->entries[before].text, "Error: Null or invalid 'this' is used for a method of Date class.\n");
    plain->ReleaseChecked();
    EXPECT_STREQ(New("Date", {Num(0)}).GetObject()->GetTextValue(ctx), "Date");
}

namespace
{
using I = ActionAssembler::Item;

// Pushes a call's arguments: the last first, then their count.
void PushArguments(ActionAssembler& a, const std::vector<I>& args)
{
    // Reversed so that the first argument ends up nearest the top, with the count above it.
    std::vector<I> items(args.rbegin(), args.rend());
    items.push_back(I::Int(int32_t(args.size())));
    a.Push(items);
}

// d = new Date(args)
void NewDate(ActionAssembler& a, const std::vector<I>& args)
{
    // The variable's name goes in first and waits below everything else. NewObject consumes the
    // class name, count and arguments and leaves the date above "d", just the name and value order
    // that SetVariable takes.
    a.Push({I::String("d")});
    PushArguments(a, args);
    a.Push({I::String("Date")});
    a.Action(0x40);  // NewObject
    a.SetVariable();
}

// d.method(args), its answer left on the stack.
void CallOnDate(ActionAssembler& a, const char* method, const std::vector<I>& args = {})
{
    // CallMethod takes the method name from the top, then the object, the count and the arguments,
    // so they are pushed in the opposite order.
    PushArguments(a, args);
    a.GetVariableNamed("d");
    a.Push({I::String(method)});
    a.CallMethod();
}

// Dates in a movie, in a zone the test names (the zone the movie starts in decides every
// date's offset).
class DateMovieTest : public MovieClassTest
{
protected:
    void SetUp() override
    {
        MovieClassTest::SetUp();
        // The zone is saved before it is replaced, in the same way as in VASDateTest, since this
        // fixture has another base class.
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz)
            m_savedTz = tz;
        VPlatformWallClock::SetTimeZone("UTC0");
    }
    void TearDown() override
    {
        VPlatformWallClock::SetTimeZone(m_hadTz ? m_savedTz.c_str() : nullptr);
        MovieClassTest::TearDown();
    }

private:
    bool m_hadTz = false;
    std::string m_savedTz;
};
}  // namespace

TEST_F(DateMovieTest, DatesFromNaNAreInvalidNotTheMostNegativeTime)
{
    const double nan = std::nan("");
    const std::string epoch = "Thu Jan  1 00:00:00 GMT+0000 1970";
    // Each row builds one date in d; the shared loop then traces the same five answers, so the
    // order of lines must match the order of the getters.
    const struct
    {
        const char* what;
        std::function<void(ActionAssembler&)> make;  // leaves the date in d
        std::vector<std::string> lines;               // d, getTime, getFullYear, getUTCHours, getTimezoneOffset
    } rows[] = {
        {"new Date(NaN)", [&](ActionAssembler& a) { NewDate(a, {I::Double(nan)}); },
         {"Invalid Date", "NaN", "NaN", "NaN", "NaN"}},
        {"new Date(undefined)", [](ActionAssembler& a) { NewDate(a, {I::Undefined()}); },
         {"Invalid Date", "NaN", "NaN", "NaN", "NaN"}},
        {"new Date(Infinity)", [](ActionAssembler& a) { NewDate(a, {I::Double(HUGE_VAL)}); },
         {"Invalid Date", "NaN", "NaN", "NaN", "NaN"}},
        {"a NaN month", [&](ActionAssembler& a) { NewDate(a, {I::Int(2000), I::Double(nan)}); },
         {"Invalid Date", "NaN", "NaN", "NaN", "NaN"}},
        {"an undefined hour", [](ActionAssembler& a) { NewDate(a, {I::Int(2000), I::Int(0), I::Int(1), I::Undefined()}); },
         {"Invalid Date", "NaN", "NaN", "NaN", "NaN"}},
        {"setHours(NaN)",
         [&](ActionAssembler& a) {
             NewDate(a, {I::Int(0)});
             CallOnDate(a, "setHours", {I::Double(nan)});
             // The setter's answer is not needed and is taken off the stack. The same holds for
             // the Pop after each setter below.
             a.Pop();
         },
         {"Invalid Date", "NaN", "NaN", "NaN", "NaN"}},
        {"setUTCMonth(undefined)",
         [](ActionAssembler& a) {
             NewDate(a, {I::Int(0)});
             CallOnDate(a, "setUTCMonth", {I::Undefined()});
             a.Pop();
         },
         {"Invalid Date", "NaN", "NaN", "NaN", "NaN"}},
        {"setTime(NaN)",
         [&](ActionAssembler& a) {
             NewDate(a, {I::Int(0)});
             CallOnDate(a, "setTime", {I::Double(nan)});
             a.Pop();
         },
         {"Invalid Date", "NaN", "NaN", "NaN", "NaN"}},
        {"a setter without arguments does nothing",
         [](ActionAssembler& a) {
             NewDate(a, {I::Int(0)});
             CallOnDate(a, "setMinutes");
             a.Pop();
         },
         {epoch, "0", "1970", "0", "0"}},
        {"an invalid date keeps its day unknown to a field setter",
         [&](ActionAssembler& a) {
             // Setting the minutes cannot supply the missing day, so the date stays invalid.
             NewDate(a, {I::Double(nan)});
             CallOnDate(a, "setMinutes", {I::Int(5)});
             a.Pop();
         },
         {"Invalid Date", "NaN", "NaN", "NaN", "NaN"}},
        {"an invalid date given a year starts from 1 January 1970",
         [&](ActionAssembler& a) {
             // A year is enough to make the date valid again: month, day and time come from 1
             // January 1970 at midnight, giving 978307200000, the start of 2001.
             NewDate(a, {I::Double(nan)});
             CallOnDate(a, "setFullYear", {I::Int(2001)});
             a.Pop();
         },
         {"Mon Jan  1 00:00:00 GMT+0000 2001", "978307200000", "2001", "0", "0"}},
        {"an invalid date given a time",
         [&](ActionAssembler& a) {
             // setTime replaces the whole time, so nothing of the invalid state remains.
             NewDate(a, {I::Double(nan)});
             CallOnDate(a, "setTime", {I::Int(0)});
             a.Pop();
         },
         {epoch, "0", "1970", "0", "0"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        ActionAssembler a;
        row.make(a);
        // Tracing the variable itself yields the date's text, the first of the five lines.
        a.TraceVariableNamed("d");
        for (const char* getter : {"getTime", "getFullYear", "getUTCHours", "getTimezoneOffset"})
        {
            CallOnDate(a, getter);
            a.Trace();
        }
        // Every row plays in a movie of its own, so no date or trace carries over.
        ASSERT_TRUE(OpenScript(a));
        EXPECT_EQ(host.FirstStep().traces, row.lines);
    }
    // Date.UTC has no day for a NaN year either.
    ActionAssembler utc;
    // Two arguments are needed here, since with fewer UTC answers 0 without looking at the year.
    PushArguments(utc, {I::Double(nan), I::Int(0)});
    utc.GetVariableNamed("Date");
    utc.Push({I::String("UTC")});
    utc.CallMethod();
    utc.Trace();
    ASSERT_TRUE(OpenScript(utc));
    EXPECT_EQ(host.FirstStep().traces, std::vector<std::string>{"NaN"});
}

TEST_F(DateMovieTest, TimezoneOffsetIsUtcMinusLocalSoMoviesConvertWithoutDoublingIt)
{
    // The offsets are text because they are compared with traces. EST5 lies five hours west and
    // must give plus 300; east of UTC the number is negative.
    const struct
    {
        const char* tz;
        const char* offset;  // minutes to add to local time to get UTC
        const char* text;    // new Date(0) in that zone
    } zones[] = {
        {"<+0545>-5:45", "-345", "Thu Jan  1 05:45:00 GMT+0545 1970"},
        {"EST5", "300", "Wed Dec 31 19:00:00 GMT-0500 1969"},
        {"<-0030>0:30", "30", "Wed Dec 31 23:30:00 GMT-0030 1969"},
        {"UTC0", "0", "Thu Jan  1 00:00:00 GMT+0000 1970"},
    };
    for (const auto& zone : zones)
    {
        SCOPED_TRACE(zone.tz);
        // Set before the movie is opened, because the date takes its offset when the script
        // creates it.
        VPlatformWallClock::SetTimeZone(zone.tz);
        ActionAssembler a;
        NewDate(a, {I::Int(0)});
        CallOnDate(a, "getTimezoneOffset");
        a.Trace();
        a.TraceVariableNamed("d");
        // Local minutes of the day plus the offset are UTC's, 0 at time 0.
        CallOnDate(a, "getHours");
        // Works out hours * 60 + minutes + offset on the stack. In the first zone that is 300 + 45
        // - 345 = 0.
        a.Push({I::Int(60)});
        a.Action(0x0C);  // Multiply
        CallOnDate(a, "getMinutes");
        a.Action(0x47);  // Add2
        CallOnDate(a, "getTimezoneOffset");
        a.Action(0x47);
        // West of UTC the local time is still on the previous day: 19 * 60 + 300 is 1440 for EST5,
        // and the remainder brings it to 0.
        a.Push({I::Int(1440)});
        a.Action(0x3F);  // Modulo
        a.Trace();
        ASSERT_TRUE(OpenScript(a));
        EXPECT_EQ(host.FirstStep().traces, (std::vector<std::string>{zone.offset, zone.text, "0"}));
    }
}
