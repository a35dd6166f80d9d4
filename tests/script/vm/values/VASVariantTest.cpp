/*
 * Checks the value type without running script methods: number parsing and formatting, conversions
 * and operators by movie version, 32-bit wrapping, and the reference counts of what a value holds.
 * The conversion tests are tables of rows; Make turns a row's Val into a VASVariant, and Describe
 * names the row when a check fails. The counting tests read the counts of shared payloads before,
 * during and after a value's life, and Probe reports when an object really dies. Those tests keep
 * one reference of their own to each payload, so a lost or doubled count shows up as a number
 * instead of a crash.
 */
#include "script/vm/values/VASVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASNumberText.h"
#include "script/vm/values/VASPropertyPair.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A value described in a table row.
struct Val
{
    // The type says which other field matters: number serves booleans, numbers and integers, text
    // serves strings and lazy classes.
    VASVariantType type;
    double number = 0;
    const char* text = nullptr;
};
Val Undef() { return {kVASTypeUndefined}; }
Val Unset() { return {kVASTypeUnset}; }
Val Null() { return {kVASTypeNull}; }
Val Bool(bool b) { return {kVASTypeBoolean, b ? 1.0 : 0.0}; }
Val Num(double d) { return {kVASTypeNumber, d}; }
Val Int(int32_t i) { return {kVASTypeInteger, double(i)}; }
Val Str(const char* s) { return {kVASTypeString, 0, s}; }
Val Lazy(const char* s) { return {kVASTypeLazyClass, 0, s}; }

// Text rows must carry a non-null text, since it is appended to a std::string.
std::string Describe(const Val& v)
{
    switch (v.type)
    {
    case kVASTypeString:
        return std::string("\"") + v.text + "\"";
    case kVASTypeLazyClass:
        return std::string("lazy ") + v.text;
    default:
        return "type " + std::to_string(int(v.type)) + " " + std::to_string(v.number);
    }
}

// Same number, NaN matching NaN and the sign of zero ignored.
bool SameNumber(double a, double b)
{
    // Plain == would call two NaN results different, so NaN is settled first. After that 0 == -0.0
    // holds, which is why a row may expect 0 for a negative zero.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b;
}

class VASVariantTest : public ScriptTest
{
protected:
    // Builds the value through the setter of its kind, so the tables also exercise the setters. A
    // type without a case fails the test and gives back an undefined value.
    VASVariant Make(const Val& v)
    {
        VASVariant out;
        switch (v.type)
        {
        case kVASTypeUndefined:
            // A new value is undefined already.
            break;
        case kVASTypeUnset:
            out.SetUnset();
            break;
        case kVASTypeNull:
            out.SetNull();
            break;
        case kVASTypeBoolean:
            out.SetBool(v.number != 0);
            break;
        case kVASTypeNumber:
            out.SetNumber(v.number);
            break;
        case kVASTypeInteger:
            // A double holds each 32-bit integer exactly, so the way through Val::number loses
            // nothing.
            out.SetInt(int32_t(v.number));
            break;
        case kVASTypeString:
            out.SetAtom(Atom(v.text));
            break;
        case kVASTypeLazyClass:
            out.SetLazyClass(Atom(v.text));
            break;
        default:
            ADD_FAILURE() << "no such row type";
        }
        return out;
    }
};

// A collectable that counts its deaths.
class Probe : public VASCollectable
{
public:
    Probe(VASCycleCollector* collector, int* deaths) : VASCollectable(collector), m_deaths(deaths) {}

protected:
    // Being protected, the destructor cannot be reached with a plain delete from a test; the probe
    // dies through the release of its last reference.
    ~Probe() override { ++*m_deaths; }

private:
    // Not owned. The counter has to outlive the probe, so tests declare it before the probes.
    int* m_deaths;
};

// Joins two texts into the value through a handle, as the Add operator does. Out of line,
// so the value's kind is unknown where it is replaced, and with everything it calls in
// line, as in a flattened action handler: the release of the old payload then sits, text
// and object branches side by side, between the counting of the new text's node.
[[gnu::noinline, gnu::flatten]] void StoreJoined(VASVariant& value, VASAtomTable* atoms, const char* left, const char* right)
{
    // The handle keeps the node alive until the value has taken its own reference. When the
    // function returns, the handle gives its reference back and the value's remains.
    VASAtom joined(atoms->InternConcat(left, std::strlen(left), right, std::strlen(right)));
    value.SetAtom(joined);
}

TEST(VASNumberTextTest, StringToNumberReadsHexOctalAndDecimalAndRejectsLeftovers)
{
    struct Row
    {
        const char* text;
        double value;
        bool valid;
    };
    // A leading 0 means octal only while the digits allow it: "010" is 8 and "-017" is -(1 * 8 +
    // 7) = -15, but "09" is read as decimal 9. Hex text yields a signed 32-bit number, so
    // 0xFFFFFFFF is -1. A blank in front is accepted and one behind is not.
    const Row rows[] = {
        {"0x10", 16, true},
        {"0X1f", 31, true},
        {"0xFFFFFFFF", -1, true},
        {"0x80000000", -2147483648.0, true},
        {"0x100000000", -1, true},  // saturates at 32 bits on a 64-bit strtoul too
        {"0x123456789ABCDEF0123", -1, true},
        {"010", 8, true},
        {"-010", -8, true},
        {"-017", -15, true},
        {"09", 9, true},
        {"08", 8, true},
        {"1.5e2", 150, true},
        {"1e3", 1000, true},
        {" 7", 7, true},
        {"7 ", 7, false},
        {"-", 0, false},
        {"+", 0, false},
        {"0x", 0, false},
        {"-0x10", 0, false},
        {"Infinity", 0, false},
        {"NaN", 0, false},
        {"", 0, false},
        {"12abc", 12, false},
        {"-2.5", -2.5, true},
        {".5", 0.5, true},
    };
    for (const Row& row : rows)
    {
        double value = 12345;
        bool valid = VAS_StringToNumber(row.text, &value);
        EXPECT_EQ(valid, row.valid) << '"' << row.text << '"';
        // Only accepted texts have their number compared. The number in a rejected row, such as 12
        // for "12abc", is not checked.
        if (row.valid)
        {
            EXPECT_EQ(value, row.value) << '"' << row.text << '"';
        }
    }
}

TEST(VASNumberTextTest, NumberTextUsesIntegerFormOrFourteenDigitsWithThreeDigitExponents)
{
    struct Row
    {
        double value;
        // A positive mode is a radix, a negative one the count of significant digits: -3 turns pi
        // into "3.14".
        int mode;
        const char* text;
    };
    const double pi = 3.14159265358979323846;
    // Fourteen digits are the ceiling, so 123456789012345 with its fifteen needs an exponent, and
    // mode -20 gives the same text as -14. Trailing zeros fall away: thirteen digits of pi would
    // be 3.141592653590, which leaves the text of mode -12. Radix 16 works on a 32-bit integer, so
    // -1 is "ffffffff" and 5.75 loses its fraction.
    const Row rows[] = {
        {0.1, 10, "0.1"},
        {1.0 / 3.0, 10, "0.33333333333333"},
        {pi, 10, "3.1415926535898"},
        {-0.0, 10, "0"},
        {2147483647.0, 10, "2147483647"},
        {-2147483648.0, 10, "-2147483648"},
        {2147483648.0, 10, "2147483648"},
        {4294967296.0, 10, "4294967296"},
        {123456789012345.0, 10, "1.2345678901234e+014"},
        {1e15, 10, "1e+015"},
        {1e21, 10, "1e+021"},
        {1e-7, 10, "1e-007"},
        {-2.5, 10, "-2.5"},
        {kNaN, 10, "NaN"},
        {kInf, 10, "Infinity"},
        {-kInf, 10, "-Infinity"},
        {kInf, 16, "Infinity"},
        {255, 16, "ff"},
        {-1, 16, "ffffffff"},
        {5, 2, "101"},
        {5.75, 16, "5"},
        {pi, -1, "3"},
        {pi, -2, "3.1"},
        {pi, -3, "3.14"},
        {pi, -4, "3.142"},
        {pi, -5, "3.1416"},
        {pi, -6, "3.14159"},
        {pi, -7, "3.141593"},
        {pi, -8, "3.1415927"},
        {pi, -9, "3.14159265"},
        {pi, -10, "3.141592654"},
        {pi, -11, "3.1415926536"},
        {pi, -12, "3.14159265359"},
        {pi, -13, "3.14159265359"},
        {pi, -14, "3.1415926535898"},
        {pi, -20, "3.1415926535898"},
        {3.0, -2, "3"},
    };
    for (const Row& row : rows)
    {
        char buffer[40];
        EXPECT_STREQ(VAS_NumberToString(row.value, buffer, sizeof buffer, row.mode), row.text)
            << row.value << " mode " << row.mode;
    }
    char small[4];
    // Four bytes leave room for three characters and the terminator, and the last digits are the
    // ones kept. The smallest int is written as a subtraction because 2147483648 does not fit an
    // int literal.
    EXPECT_STREQ(VAS_IntToString(-2147483647 - 1, small, sizeof small), "648");  // cut, never overrun
}

TEST_F(VASVariantTest, ConversionsOfPrimitivesFollowTheMovieVersion)
{
    struct Row
    {
        Val value;
        uint8_t version;
        double number;
        int32_t int32;
        uint32_t uint32;
        bool boolean;
        const char* text;
        // The text from ToAtomVersioned. In these rows it differs from the plain text only for
        // undefined and unset values in versions 5 and 6, where it is empty.
        const char* versionedText;
        const char* typeOf;
    };
    // Undefined and null count as 0 up to version 6 and as NaN in version 7; version 0 treats
    // undefined like 7. Up to version 6 a string's truth follows its number, so "0" and "abc" are
    // false. In version 7 it follows the length, so both are true and only "" is false. Integers
    // wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1, and -1.5 is cut to -1, which reads as
    // 4294967295 unsigned.
    const Row rows[] = {
        {Undef(), 6, 0, 0, 0, false, "undefined", "", "undefined"},
        {Undef(), 7, kNaN, 0, 0, false, "undefined", "undefined", "undefined"},
        {Undef(), 0, kNaN, 0, 0, false, "undefined", "undefined", "undefined"},
        {Unset(), 5, 0, 0, 0, false, "undefined", "", "undefined"},
        {Null(), 6, 0, 0, 0, false, "null", "null", "null"},
        {Null(), 7, kNaN, 0, 0, false, "null", "null", "null"},
        {Bool(true), 7, 1, 1, 1, true, "true", "true", "boolean"},
        {Bool(false), 6, 0, 0, 0, false, "false", "false", "boolean"},
        {Num(0.1), 7, 0.1, 0, 0, true, "0.1", "0.1", "number"},
        {Num(-0.0), 7, 0, 0, 0, false, "0", "0", "number"},
        {Num(kNaN), 7, kNaN, 0, 0, false, "NaN", "NaN", "number"},
        {Num(-1.5), 7, -1.5, -1, 4294967295u, true, "-1.5", "-1.5", "number"},
        {Num(4294967297.0), 7, 4294967297.0, 1, 1, true, "4294967297", "4294967297", "number"},
        {Num(kInf), 7, kInf, 0, 0, true, "Infinity", "Infinity", "number"},
        {Num(1e21), 7, 1e21, -559939584, 3735027712u, true, "1e+021", "1e+021", "number"},
        {Int(-7), 6, -7, -7, 4294967289u, true, "-7", "-7", "number"},
        {Str("0"), 6, 0, 0, 0, false, "0", "0", "string"},
        {Str("0"), 7, 0, 0, 0, true, "0", "0", "string"},
        {Str(""), 6, kNaN, 0, 0, false, "", "", "string"},
        {Str(""), 7, kNaN, 0, 0, false, "", "", "string"},
        {Str("abc"), 6, kNaN, 0, 0, false, "abc", "abc", "string"},
        {Str("abc"), 7, kNaN, 0, 0, true, "abc", "abc", "string"},
        {Str("1"), 6, 1, 1, 1, true, "1", "1", "string"},
        {Str("0x10"), 7, 16, 16, 16, true, "0x10", "0x10", "string"},
        {Str("-3.7"), 7, -3.7, -3, 4294967293u, true, "-3.7", "-3.7", "string"},
        {Lazy("Date"), 7, 0, 0, 0, true, "[type Function]", "[type Function]", "undefined"},
    };
    for (const Row& row : rows)
    {
        // The version sits in the context's lookup, so it has to be set before the conversions of
        // the row run.
        ctx.SetLookup(&Runtime(), row.version);
        VASVariant v = Make(row.value);
        std::string what = Describe(row.value) + " SWF " + std::to_string(row.version);
        EXPECT_TRUE(SameNumber(v.ToNumber(ctx), row.number)) << what << ": " << v.ToNumber(ctx);
        EXPECT_EQ(v.ToInt32(ctx), row.int32) << what;
        EXPECT_EQ(v.ToUInt32(ctx), row.uint32) << what;
        EXPECT_EQ(v.ToBoolean(ctx), row.boolean) << what;
        EXPECT_STREQ(v.ToAtom(ctx).GetText(), row.text) << what;
        EXPECT_STREQ(v.ToAtomVersioned(ctx).GetText(), row.versionedText) << what;
        EXPECT_STREQ(v.TypeOf(ctx).GetText(), row.typeOf) << what;
    }
}

// The optional argument counts significant digits, so 3 gives "3.14" and not three decimals.
// Asking for 20 gives the same text as asking for nothing, because both end at fourteen.
TEST_F(VASVariantTest, NumberAtomsTakeAPrecisionCappedAtFourteen)
{
    VASVariant pi(3.14159265358979323846);
    EXPECT_STREQ(pi.ToAtom(ctx, 3).GetText(), "3.14");
    EXPECT_STREQ(pi.ToAtom(ctx, 20).GetText(), "3.1415926535898");
    EXPECT_STREQ(pi.ToAtom(ctx).GetText(), "3.1415926535898");
}

TEST_F(VASVariantTest, OperatorsOnPrimitivesFollowTheMovieVersion)
{
    // Less and greater have three outcomes, since a comparison with NaN answers undefined instead
    // of false.
    enum Tri
    {
        U = -1,  // undefined
        F = 0,
        T = 1,
    };
    struct Row
    {
        Val left;
        Val right;
        uint8_t version;
        VASVariantType addType;
        const char* addText;
        // The quotient is left divided by right, and Divide answers a number even when both
        // operands are strings.
        double quotient;
        // Expected of LooseEquals and of Compare with mode 0, which must agree.
        bool equal;
        Tri less;
        Tri greater;
    };
    // The left kind steers equality: integer 1 equals "1.5" because the right side is cut to 1,
    // while number 1 does not. Less and greater still use 1.5. Two strings compare as text, so
    // "10" is less than "9", but integer 2 against "10" compares as numbers. NaN equals NaN here.
    // Dividing by zero ignores the zero's sign: 5 / -0 is Infinity, NaN / 0 is -Infinity and 0 / 0
    // is NaN.
    const Row rows[] = {
        {Undef(), Str("x"), 6, kVASTypeString, "x", kNaN, false, U, U},
        {Undef(), Str("x"), 7, kVASTypeString, "undefinedx", kNaN, false, U, U},
        {Num(kNaN), Num(kNaN), 7, kVASTypeNumber, "NaN", kNaN, true, U, U},
        {Num(kNaN), Int(1), 7, kVASTypeNumber, "NaN", kNaN, false, U, U},
        {Int(1), Str("1.5"), 7, kVASTypeString, "11.5", 1 / 1.5, true, T, F},
        {Num(1), Str("1.5"), 7, kVASTypeString, "11.5", 1 / 1.5, false, T, F},
        {Int(1), Num(0), 7, kVASTypeNumber, "1", kInf, false, F, T},
        {Int(-1), Int(0), 7, kVASTypeNumber, "-1", -kInf, false, T, F},
        {Num(kNaN), Int(0), 7, kVASTypeNumber, "NaN", -kInf, false, U, U},
        {Int(0), Int(0), 7, kVASTypeNumber, "0", kNaN, true, F, F},
        {Int(5), Num(-0.0), 7, kVASTypeNumber, "5", kInf, false, F, T},
        {Num(0), Num(-0.0), 7, kVASTypeNumber, "0", kNaN, true, F, F},
        {Undef(), Null(), 7, kVASTypeNumber, "NaN", kNaN, true, U, U},
        {Undef(), Int(0), 6, kVASTypeNumber, "0", kNaN, false, F, F},
        {Unset(), Undef(), 7, kVASTypeNumber, "NaN", kNaN, true, U, U},
        {Undef(), Int(1), 6, kVASTypeNumber, "1", 0, false, T, F},
        {Str("abc"), Str("abd"), 7, kVASTypeString, "abcabd", kNaN, false, T, F},
        {Str("b"), Str("abc"), 7, kVASTypeString, "babc", kNaN, false, F, T},
        {Str("10"), Str("9"), 7, kVASTypeString, "109", 10.0 / 9.0, false, T, F},
        {Int(2), Str("10"), 7, kVASTypeString, "210", 0.2, false, T, F},
        {Str("1"), Bool(true), 7, kVASTypeString, "1true", 1, true, F, F},
        {Bool(true), Int(1), 7, kVASTypeNumber, "2", 1, true, F, F},
        {Str("x"), Str("x"), 7, kVASTypeString, "xx", kNaN, true, F, F},
        {Num(kInf), Num(1e308), 7, kVASTypeNumber, "Infinity", kInf, false, F, T},
        {Num(-kInf), Num(kInf), 7, kVASTypeNumber, "NaN", kNaN, false, T, F},
        {Null(), Int(0), 6, kVASTypeNumber, "0", kNaN, false, F, F},
        {Lazy("Date"), Lazy("Math"), 7, kVASTypeNumber, "0", kNaN, true, F, F},
    };
    for (const Row& row : rows)
    {
        ctx.SetLookup(&Runtime(), row.version);
        const VASVariant left = Make(row.left);
        const VASVariant right = Make(row.right);
        std::string what = Describe(row.left) + " , " + Describe(row.right) + " SWF " + std::to_string(row.version);

        // Add and Divide overwrite their left side, so each gets a fresh copy and the comparisons
        // below still see the original operands.
        VASVariant sum = left;
        sum.Add(right, ctx);
        EXPECT_EQ(sum.GetType(), row.addType) << what;
        EXPECT_STREQ(sum.ToAtom(ctx).GetText(), row.addText) << what;

        VASVariant quotient = left;
        quotient.Divide(right, ctx);
        EXPECT_EQ(quotient.GetType(), kVASTypeNumber) << what;
        EXPECT_TRUE(SameNumber(quotient.GetNumber(), row.quotient)) << what << ": " << quotient.GetNumber();

        EXPECT_EQ(left.LooseEquals(right, ctx), row.equal) << what;
        VASVariant out;
        left.Compare(&out, ctx, right, 0);
        EXPECT_EQ(out.GetType(), kVASTypeBoolean) << what;
        EXPECT_EQ(out.GetBool(), row.equal) << what;

        const Tri expected[2] = {row.less, row.greater};
        // Mode -1 asks whether left is less than right, mode 1 whether it is greater, in the order
        // of the expected array.
        const int modes[2] = {-1, 1};
        for (int i = 0; i < 2; ++i)
        {
            left.Compare(&out, ctx, right, modes[i]);
            if (expected[i] == U)
            {
                EXPECT_EQ(out.GetType(), kVASTypeUndefined) << what << " mode " << modes[i];
            }
            else
            {
                // GetBool means something only for a boolean, so a wrong type ends the test here.
                ASSERT_EQ(out.GetType(), kVASTypeBoolean) << what << " mode " << modes[i];
                EXPECT_EQ(out.GetBool(), expected[i] == T) << what << " mode " << modes[i];
            }
        }
    }
}

TEST_F(VASVariantTest, AddIntegerJoinsTextsOrAddsNumbers)
{
    struct Row
    {
        Val value;
        int32_t n;
        uint8_t version;
        VASVariantType type;
        const char* text;
    };
    // A string takes the integer as text, sign included, so "a" and -3 give "a-3". Otherwise the
    // sum has the number type even for two integers, as 4 + 3 shows. Undefined plus 1 is 1 in
    // version 6 and NaN in version 7.
    const Row rows[] = {
        {Str("a"), -3, 7, kVASTypeString, "a-3"},
        {Int(4), 3, 7, kVASTypeNumber, "7"},
        {Undef(), 1, 6, kVASTypeNumber, "1"},
        {Undef(), 1, 7, kVASTypeNumber, "NaN"},
        {Num(0.5), 1, 7, kVASTypeNumber, "1.5"},
    };
    for (const Row& row : rows)
    {
        ctx.SetLookup(&Runtime(), row.version);
        VASVariant v = Make(row.value);
        v.AddInteger(row.n, ctx);
        EXPECT_EQ(v.GetType(), row.type) << Describe(row.value);
        EXPECT_STREQ(v.ToAtom(ctx).GetText(), row.text) << Describe(row.value);
    }
}

// ECMA-262 ToInt32 and ToUint32, written from the standard's steps in long double.
long double EcmaModulo(double x)
{
    // These inputs have the integer value 0 by definition. Leaving NaN or an infinity in would
    // make fmod return NaN, which cannot be cast to an integer.
    if (std::isnan(x) || std::isinf(x) || x == 0)
        return 0;
    // Rounding the magnitude down and putting the sign back cuts toward zero: -1.5 becomes 1 and
    // then -1, where floor alone would give -2.
    long double n = std::floor(std::fabs((long double)x));
    if (x < 0)
        n = -n;
    // The remainder keeps the sign of n, so a negative one is moved up by 2^32 into the range from
    // 0 to 4294967295. For n = -1 that gives 4294967295.
    long double m = std::fmod(n, 4294967296.0L);
    if (m < 0)
        m += 4294967296.0L;
    return m;
}
// Takes the unsigned remainder and moves its upper half below zero: 4294967295 becomes -1 and
// 2147483648 becomes -2147483648. After that the cast is in range.
int32_t EcmaToInt32(double x)
{
    long double m = EcmaModulo(x);
    if (m >= 2147483648.0L)
        m -= 4294967296.0L;
    return int32_t(m);
}
uint32_t EcmaToUInt32(double x)
{
    // The remainder is a whole number from 0 up to 2^32 - 1, so the cast cannot overflow.
    return uint32_t(EcmaModulo(x));
}

// Compares the two fast conversions with the slow reference above, first at chosen edges around
// 2^31, 2^32 and 2^53 and at the special values, then over a million generated doubles.
TEST(VASVariantIntegerTest, ToInt32AndToUInt32AgreeWithTheEcmaStepsOverRandomDoubles)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  2147483648.0,
                                  -2147483648.0,
                                  2147483647.0,
                                  -2147483649.0,
                                  4294967296.0,
                                  -4294967296.0,
                                  4294967295.0,
                                  9007199254740992.0,
                                  -9007199254740992.0,
                                  kNaN,
                                  kInf,
                                  -kInf};
    // A fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> wide(-1e12, 1e12);
    for (int i = 0; i < 1000000; ++i)
    {
        // Odd turns take raw bits as a double, which spreads over the exponents and also hits NaN,
        // infinities and denormals. Even turns stay within 1e12 of zero, about 232 times 2^32,
        // where the wrapping has real digits to work on.
        if (i % 2)
        {
            uint64_t bits = random();
            double d;
            // Copying the bytes reinterprets the bits without breaking the aliasing rules.
            std::memcpy(&d, &bits, sizeof d);
            values.push_back(d);
        }
        else
        {
            values.push_back(wide(random));
        }
    }
    for (double x : values)
    {
        // A mismatch stops the test at once; going on could report a failure for each of the
        // million values.
        ASSERT_EQ(VASVariant::DoubleToInt32(x), EcmaToInt32(x)) << x;
        ASSERT_EQ(VASVariant::DoubleToUInt32(x), EcmaToUInt32(x)) << x;
    }
}

// Walks one value of each counted kind through set, copy and clear while the counts are read. Each
// payload starts at 1 for the test's own reference, must return to 1 when the values are gone, and
// dies only when the test lets go.
TEST_F(VASVariantTest, ValuesCountWhatTheyHoldAndReleaseItOnce)
{
    int deaths = 0;
    Probe* function = new (heap) Probe(collector, &deaths);
    Probe* frame = new (heap) Probe(collector, &deaths);
    Probe* otherFrame = new (heap) Probe(collector, &deaths);
    QvxCharacterPathRef* character = new QvxCharacterPathRef();
    {
        VASVariant f;
        f.SetClosure(VASClosureRef(function, frame));
        // One reference is the test's and one is held by f; the frame counts the same way.
        EXPECT_EQ(function->GetCount(), 2u);
        EXPECT_EQ(frame->GetCount(), 2u);
        // The same function again keeps its frame.
        f.SetClosure(VASClosureRef(function, otherFrame));
        EXPECT_EQ(f.GetClosure().GetFrame(), frame);
        EXPECT_EQ(otherFrame->GetCount(), 1u);

        VASVariant weak;
        // A weak frame is pointed to but not counted, and a copy of the value stays weak too. Only
        // the function gains a reference from each of the two.
        weak.SetClosure(VASClosureRef(function, otherFrame, VASClosureRef::kFrameWeak));
        EXPECT_EQ(otherFrame->GetCount(), 1u);
        EXPECT_EQ(weak.GetClosureFlags(), VASClosureRef::kFrameWeak);
        VASVariant weakCopy(weak);
        EXPECT_EQ(otherFrame->GetCount(), 1u);
        // The test, f, weak and weakCopy hold one reference each.
        EXPECT_EQ(function->GetCount(), 4u);

        VASVariant resolver;
        resolver.SetResolveHandler(VASClosureRef(function, nullptr));
        EXPECT_EQ(resolver.GetType(), kVASTypeResolveHandler);
        EXPECT_EQ(resolver.GetResolveHandler().GetFunction(), function);

        VASVariant object;
        object.SetCollectable(frame);
        object.SetCollectable(frame);  // the same object changes nothing
        // The test, f's frame and object make three. Counting the second call as well would give
        // four.
        EXPECT_EQ(frame->GetCount(), 3u);

        VASVariant property;
        ASSERT_TRUE(property.FromProperty(ctx.GetLookup(), VASClosureRef(function, nullptr), VASClosureRef()));
        EXPECT_EQ(property.GetPropertyPair()->GetCount(), 1u);
        // A copy shares the pair instead of building a second one, so the pair's count rises.
        VASVariant propertyCopy = property;
        EXPECT_EQ(property.GetPropertyPair()->GetCount(), 2u);

        VASVariant ch;
        ch.SetCharacterHandle(character);
        VASVariant chCopy(ch);
        EXPECT_EQ(character->GetCount(), 3u);
        // Setting a null handle gives the old one back but keeps the character kind; the value
        // does not turn undefined.
        chCopy.SetCharacterHandle(nullptr);
        EXPECT_EQ(chCopy.GetType(), kVASTypeCharacter);
        EXPECT_EQ(character->GetCount(), 2u);

        VASVariant text(Atom("held"));
        VASAtomNode* node = text.GetAtomNode();
        EXPECT_EQ(node->count, 1u);
        VASVariant lazy;
        // The lazy class holds the same node as the string, so both kinds are seen on one count.
        lazy.SetLazyClass(text.GetAtom());
        EXPECT_EQ(node->count, 2u);
    }
    // The values are destroyed by now, and no payload may have died with them, since the test
    // still holds a reference to each.
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(function->GetCount(), 1u);
    EXPECT_EQ(frame->GetCount(), 1u);
    EXPECT_EQ(otherFrame->GetCount(), 1u);
    EXPECT_EQ(character->GetCount(), 1u);
    function->ReleaseChecked();
    frame->ReleaseChecked();
    otherFrame->ReleaseChecked();
    character->Release();
    EXPECT_EQ(deaths, 3);
    // The dead left no root behind.
    VASCycleCollector::Totals totals;
    collector->Collect(&totals);
    EXPECT_EQ(totals.rootsProcessed, 0u);
}

TEST_F(VASVariantTest, AssignmentKeepsTheSlotsAttributesAndDropKeepsCollectables)
{
    VASVariant member(int32_t(1));
    member.SetAttributes(kVASAttrDontEnum | kVASAttrReadOnly);
    VASVariant value(Atom("x"));
    // Assignment brings over type and payload, while the flags belong to the slot being written. A
    // copy constructor makes a new slot, so it starts without flags.
    member = value;
    EXPECT_EQ(member.GetAttributes(), kVASAttrDontEnum | kVASAttrReadOnly);
    EXPECT_STREQ(member.GetAtom().GetText(), "x");
    VASVariant copy(member);
    EXPECT_EQ(copy.GetAttributes(), 0);

    int deaths = 0;
    Probe* object = new (heap) Probe(collector, &deaths);
    {
        VASVariant held;
        held.SetCollectable(object);
        EXPECT_EQ(object->GetCount(), 2u);
        // A finalized member forgets its collectable: the collector owns that reference.
        held.DropNonCollectable();
        EXPECT_EQ(held.GetType(), kVASTypeUndefined);
        EXPECT_EQ(object->GetCount(), 2u);
        VASVariant atom(Atom("dropped"));
        VASAtomNode* node = atom.GetAtomNode();
        // This handle brings the node to 2 references and keeps it readable after the drop. A
        // count of 1 then proves that a string, unlike a collectable, is released by the drop.
        VASAtom keep(node);
        atom.DropNonCollectable();
        EXPECT_EQ(node->count, 1u);
    }
    // Two releases are needed: one for the reference that held forgot, one for the test's own.
    object->ReleaseChecked();
    EXPECT_EQ(object->GetCount(), 1u);
    object->ReleaseChecked();
    EXPECT_EQ(deaths, 1);
}

// Copies, assignments and moves between values of every kind take exactly the
// references of the value copied and give back exactly those of the value replaced:
// texts and objects take their references in line, every other kind out of line, and a
// kind routed the wrong way would count the wrong thing or nothing.
TEST_F(VASVariantTest, CopiesAndAssignmentsBetweenEveryKindBalanceTheirCounts)
{
    int deaths = 0;
    Probe* object = new (heap) Probe(collector, &deaths);
    Probe* function = new (heap) Probe(collector, &deaths);
    Probe* frame = new (heap) Probe(collector, &deaths);
    QvxCharacterPathRef* character = new QvxCharacterPathRef();
    VASAtom text = Atom("held text");
    VASAtom className = Atom("Held");
    VASVariant pair;
    // Made before the base counts are taken, so the pair's own reference to the function is part
    // of the base.
    ASSERT_TRUE(pair.FromProperty(ctx.GetLookup(), VASClosureRef(function, nullptr), VASClosureRef()));
    VASPropertyPair* pairObject = pair.GetPropertyPair();

    // A null object has the object type but counts nothing, and a weak closure counts its function
    // only. kKinds is the number of kinds and bounds the loops and the type table.
    enum Kind
    {
        kUndefined, kNumber, kText, kLazy, kObject, kNullObject, kClosure, kWeakClosure, kCharacter, kPair, kKinds
    };
    auto make = [&](int kind) {
        VASVariant v;
        switch (kind)
        {
        case kNumber: v.SetNumber(2.5); break;
        case kText: v.SetAtom(text); break;
        case kLazy: v.SetLazyClass(className); break;
        case kObject: v.SetCollectable(object); break;
        case kNullObject: v.SetCollectable(nullptr); break;
        case kClosure: v.SetClosure(VASClosureRef(function, frame)); break;
        case kWeakClosure: v.SetClosure(VASClosureRef(function, frame, VASClosureRef::kFrameWeak)); break;
        case kCharacter: v.SetCharacterHandle(character); break;
        // Assigning shares the pair made above, so this kind adds to the pair's count and leaves
        // the function's alone.
        case kPair: v = pair; break;
        default: break;
        }
        return v;
    };
    // The counts of everything a value can hold, and what one value of each kind adds.
    using Counts = std::vector<int64_t>;
    // The order of the seven entries is the order held() indexes by: text, class name, object,
    // function, frame, character, pair. The two must change together.
    auto counts = [&]() {
        return Counts{int64_t(text.GetNode()->count), int64_t(className.GetNode()->count), int64_t(object->GetCount()),
                      int64_t(function->GetCount()), int64_t(frame->GetCount()), int64_t(character->GetCount()),
                      int64_t(pairObject->GetCount())};
    };
    // The expected cost of one live value of the kind. Kinds without a case cost nothing.
    auto held = [](int kind) {
        Counts c(7, 0);
        switch (kind)
        {
        case kText: c[0] = 1; break;
        case kLazy: c[1] = 1; break;
        case kObject: c[2] = 1; break;
        case kClosure: c[3] = c[4] = 1; break;
        case kWeakClosure: c[3] = 1; break;
        case kCharacter: c[5] = 1; break;
        case kPair: c[6] = 1; break;
        default: break;
        }
        return c;
    };
    // The first argument is taken by value, so base itself is never changed. For a closure,
    // plus(base, held(kClosure), 2) adds 2 to both the function and the frame.
    auto plus = [](Counts a, const Counts& b, int times) {
        for (size_t k = 0; k < a.size(); ++k)
            a[k] += b[k] * times;
        return a;
    };
    // Indexed by Kind, so the entries must keep the order of the enum.
    const VASVariantType types[kKinds] = {kVASTypeUndefined, kVASTypeNumber, kVASTypeString, kVASTypeLazyClass,
                                          kVASTypeObject, kVASTypeObject, kVASTypeFunction, kVASTypeFunction,
                                          kVASTypeCharacter, kVASTypeProperty};

    const Counts base = counts();
    for (int to = 0; to < kKinds; ++to)
    {
        for (int from = 0; from < kKinds; ++from)
        {
            SCOPED_TRACE("from kind " + std::to_string(from) + " to kind " + std::to_string(to));
            // The counts while target and source both live, before either is moved. With equal
            // kinds the same entries are raised twice.
            const Counts both = plus(plus(base, held(to), 1), held(from), 1);
            {
                VASVariant target = make(to);
                VASVariant source = make(from);
                target.SetAttributes(kVASAttrReadOnly);
                target = source;
                EXPECT_EQ(target.GetType(), types[from]);
                EXPECT_EQ(target.GetAttributes(), kVASAttrReadOnly);
                // Target and source now hold the same thing, hence twice. A trace of the old kind
                // left in the counts would mean the replaced payload was not released.
                EXPECT_EQ(counts(), plus(base, held(from), 2));
                VASVariant copy(target);
                EXPECT_EQ(counts(), plus(base, held(from), 3));
            }
            EXPECT_EQ(counts(), base);
            {
                VASVariant target = make(to);
                VASVariant source = make(from);
                EXPECT_EQ(counts(), both);
                // A move hands the reference over: the old payload is released, the source ends up
                // undefined, and the new payload is counted once and not twice.
                target = static_cast<VASVariant&&>(source);
                EXPECT_EQ(target.GetType(), types[from]);
                EXPECT_EQ(source.GetType(), kVASTypeUndefined);
                EXPECT_EQ(counts(), plus(base, held(from), 1));
                VASVariant moved(static_cast<VASVariant&&>(target));
                EXPECT_EQ(counts(), plus(base, held(from), 1));
                // The target was emptied by the move above, so freeing it must change nothing; the
                // release comes from moved.
                target.FreePayload();
                moved.FreePayload();
                EXPECT_EQ(moved.GetType(), kVASTypeUndefined);
                EXPECT_EQ(counts(), base);
            }
        }
        // A value assigned to itself keeps what it holds.
        VASVariant self = make(to);
        VASVariant& alias = self;
        // Releasing the old payload before taking the new one could destroy it here, because both
        // are the same.
        self = alias;
        EXPECT_EQ(self.GetType(), types[to]);
        EXPECT_EQ(counts(), plus(base, held(to), 1));
    }
    EXPECT_EQ(counts(), base);
    EXPECT_EQ(deaths, 0);
    // The pair holds a reference to function. Dropping it first makes the release below the last
    // one; otherwise only two of the three probes would be dead at the check.
    pair.SetUndefined();
    object->ReleaseChecked();
    function->ReleaseChecked();
    frame->ReleaseChecked();
    character->Release();
    EXPECT_EQ(deaths, 3);
}

// An assignment takes its new value before it lets the old one go: the new value may
// live inside what the old one holds the last reference of (a member read into the value
// that held its object), or be the old value itself.
TEST_F(VASVariantTest, AssignmentTakesTheNewValueBeforeReleasingTheOld)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    struct Row
    {
        const char* name;
        // Lambdas without captures convert to this plain function pointer. The member reference
        // points into the object that target holds, so it is dead once the assignment returns.
        void (*assign)(VASVariant& target, VASVariant& member);
    };
    const Row rows[] = {
        {"copy of a member of the object held", [](VASVariant& target, VASVariant& member) { target = member; }},
        {"move of a member of the object held",
         [](VASVariant& target, VASVariant& member) { target = static_cast<VASVariant&&>(member); }},
        {"text of a member of the object held",
         [](VASVariant& target, VASVariant& member) { target.SetAtomNode(member.GetAtomNode()); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        VASScriptObject* object = VASScriptObject::Create(lookup, nullptr);
        ASSERT_NE(object, nullptr);
        // The member's text is counted by nothing but the member.
        object->SetMemberRaw(lookup, Atom("m"), VASVariant(Atom("only in the member")), 0);
        VASVariant target;
        target.SetObject(object);
        object->ReleaseChecked();
        // Only target keeps the object alive from here on, which makes the assignment below the
        // object's end.
        ASSERT_EQ(object->GetCount(), 1u);
        VASVariant* member = object->FindOwnSlot(lookup, Atom("m"));
        ASSERT_NE(member, nullptr);
        // A count of 1 makes the case sharp: if the object went first, the text would go with it
        // before target had taken it.
        ASSERT_EQ(member->GetAtomNode()->count, 1u);
        // The object dies inside the assignment.
        row.assign(target, *member);
        ASSERT_EQ(target.GetType(), kVASTypeString);
        EXPECT_STREQ(target.GetAtom().GetText(), "only in the member");
        // The member's reference ended with the object or moved over to target, so target's is the
        // only one left.
        EXPECT_EQ(target.GetAtomNode()->count, 1u);
    }
    // A text holding the last reference of its node, given that node again.
    VASVariant text(Atom("last reference"));
    ASSERT_EQ(text.GetAtomNode()->count, 1u);
    // Old and new node are the same with a single reference. Releasing first would bring it to 0
    // and free the node that is about to be stored.
    text.SetAtomNode(text.GetAtomNode());
    EXPECT_STREQ(text.GetAtom().GetText(), "last reference");
    EXPECT_EQ(text.GetAtomNode()->count, 1u);
}

// A join with the empty text answers the other text's own node, so the value stored into
// may hold that very node already: the handle's reference, the value's new one and the old
// payload's must still balance, whatever kind the value held before.
TEST_F(VASVariantTest, StoringAJoinedTextBalancesTheCountsOfWhatTheValueHeld)
{
    int deaths = 0;
    Probe* object = new (heap) Probe(collector, &deaths);
    VASAtom hit = Atom("hit ");
    VASAtom other = Atom("other");
    enum Held
    {
        kSameText, kOtherText, kObject, kNumber, kUndefined
    };
    struct Row
    {
        Held held;
        const char* left;
        const char* right;
    } rows[] = {
        {kSameText, "hit ", ""},  {kSameText, "", "hit "},  {kSameText, "hi", "t "},
        {kOtherText, "hit ", ""}, {kOtherText, "", "hit "}, {kObject, "hit ", ""},
        {kNumber, "hit ", ""},    {kUndefined, "", "hit "},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(int(row.held)) + " \"" + row.left + "\" + \"" + row.right + "\"");
        // The counts are read again for each row, so the checks depend on the change a row makes
        // and not on how many handles exist.
        const uint32_t hitCount = hit.GetNode()->count;
        const uint32_t otherCount = other.GetNode()->count;
        const uint32_t objectCount = object->GetCount();
        {
            VASVariant value;
            switch (row.held)
            {
            case kSameText: value.SetAtom(hit); break;
            case kOtherText: value.SetAtom(other); break;
            case kObject: value.SetCollectable(object); break;
            case kNumber: value.SetNumber(4); break;
            case kUndefined: break;
            }
            StoreJoined(value, atoms, row.left, row.right);
            // Compares nodes and not characters, because an equal text in a second node would make
            // the counts below meaningless.
            ASSERT_EQ(value.GetAtomNode(), hit.GetNode());
            EXPECT_EQ(hit.GetNode()->count, hitCount + 1) << "the value holds one reference";
            // The old text or object is fully given back at this point, though the value itself is
            // still alive.
            EXPECT_EQ(other.GetNode()->count, otherCount);
            EXPECT_EQ(object->GetCount(), objectCount);
        }
        EXPECT_EQ(hit.GetNode()->count, hitCount);
    }
    // The object was held and replaced in one row, yet the test's own reference kept it alive. The
    // release below is the last.
    EXPECT_EQ(deaths, 0);
    object->ReleaseChecked();
    EXPECT_EQ(deaths, 1);
}

TEST_F(VASVariantTest, ValueIsTwentyFourBytes)
{
    // Fails when a new field or a change in padding makes the value larger or smaller.
    EXPECT_EQ(sizeof(VASVariant), 24u);
}

TEST_F(VASVariantTest, TypeTestsCoverTheirCodes)
{
    VASVariant v;
    EXPECT_TRUE(v.IsUndefined());
    v.SetUnset();
    EXPECT_TRUE(v.IsUndefined());
    // Unset counts as undefined but not as a primitive, while null, checked next, is one.
    EXPECT_FALSE(v.IsPrimitive());
    v.SetNull();
    EXPECT_TRUE(v.IsPrimitive());
    v.SetInt(3);
    EXPECT_TRUE(v.IsNumber());
    v.SetLazyClass(Atom("Date"));
    // Function-like by its type code, although TypeOf answers "undefined" for a lazy class in the
    // conversion table above.
    EXPECT_TRUE(v.IsFunctionLike());
    EXPECT_TRUE(VAS_IsPositiveInfinity(kInf));
    EXPECT_FALSE(VAS_IsPositiveInfinity(-kInf));
    EXPECT_TRUE(VAS_IsNegativeInfinity(-kInf));
    // NaN counts as non-finite along with the infinities. 1e308 is close to the largest double,
    // about 1.8e308, but still finite.
    EXPECT_TRUE(VAS_IsNonFinite(kNaN));
    EXPECT_FALSE(VAS_IsNonFinite(1e308));
}
}
