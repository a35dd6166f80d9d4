/*
 * Checks how doubles and 32-bit integers become text, and the special values and the truncation
 * which that rests on. Fixed tables pin the exact text for each mode, the cut made by a short
 * buffer and the edges of the integer range. A random run then compares thousands of doubles with
 * the C library's own formatting, after its exponent is widened to three digits. The tests share
 * no changing state and need no order among themselves, but the truncation rule checked last
 * explains the radix 16 results of the first table.
 */
#include "script/vm/values/VASNumberText.h"
#include "script/vm/values/VASVariant.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace
{

const double kNaN = std::nan("");
const double kInf = HUGE_VAL;

// Returns a copy, since the routine's text may lie in the local buffer. The longest text of the
// tables, 32 binary digits and the NUL, takes 33 of the 40 bytes.
std::string Text(double value, int mode)
{
    char buffer[40];
    return VAS_NumberToString(value, buffer, sizeof buffer, mode);
}

TEST(VASNumberTextTest, NumbersPrintByModeWithThreeDigitExponents)
{
    const struct
    {
        double value;
        // A positive mode is a radix, and -1 to -14 ask for that many significant digits. An
        // integral value in the 32-bit range prints in full even then: at mode -6, 1234567 stays
        // whole while 1234567.5 becomes 1.23457e+006. Ties round to the even digit, so 2.5 at mode
        // -1 gives 2 and 123456789012345 loses its final 5 without rounding up.
        int mode;
        const char* text;
    } rows[] = {
        // Radixes other than 10 work on the truncated 32-bit value.
        {255, 16, "ff"},
        {-1, 16, "ffffffff"},
        {-1, 2, "11111111111111111111111111111111"},
        {-1, 8, "37777777777"},
        {5, 2, "101"},
        {0, 2, "0"},
        {5.75, 16, "5"},
        {-5.75, 16, "fffffffb"},
        {10, 3, "10"},
        {10.9, 36, "10"},
        {4294967296.0, 16, "80000000"}, // out of range: the most negative integer
        {-2147483648.5, 10, "-2147483648.5"},
        {-2147483648.5, 16, "80000000"},
        {2147483647.9, 16, "7fffffff"},
        // Radix 10: integers through the integer path, others through "%.14g".
        {0.1, 10, "0.1"},
        {-0.0, 10, "0"},
        {1e21, 10, "1e+021"},
        {1e15, 10, "1e+015"},
        {1e-7, 10, "1e-007"},
        {1.5e100, 10, "1.5e+100"},
        {-1.5e-300, 10, "-1.5e-300"},
        {2147483647, 10, "2147483647"},
        {-2147483648.0, 10, "-2147483648"},
        {2147483648.0, 10, "2147483648"},
        {4294967296.0, 10, "4294967296"},
        {123456789012345.0, 10, "1.2345678901234e+014"},
        {0.000123, 10, "0.000123"},
        {1.0 / 3, 10, "0.33333333333333"},
        {2.2250738585072014e-308, 10, "2.2250738585072e-308"},
        {1.7976931348623157e308, 10, "1.7976931348623e+308"},
        {5e-324, 10, "4.9406564584125e-324"},
        // Precision modes, and mode 0 as radix 10.
        {1.0 / 3, -6, "0.333333"},
        {1234567, -6, "1234567"},
        {1234567.5, -6, "1.23457e+006"},
        {1.5e-7, -6, "1.5e-007"},
        {2.5, -1, "2"},
        {3.14159, -20, "3.14159"},
        {1.0 / 3, 0, "0.33333333333333"},
        {42, 0, "42"},
        // The special values under any mode.
        {kNaN, 10, "NaN"},
        {kNaN, 16, "NaN"},
        {-kNaN, 2, "NaN"},
        {kInf, 10, "Infinity"},
        {kInf, 8, "Infinity"},
        {-kInf, 10, "-Infinity"},
        {-kInf, 16, "-Infinity"},
        {-kInf, -3, "-Infinity"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Text(row.value, row.mode), row.text) << row.value << " mode " << row.mode;
}

TEST(VASNumberTextTest, EveryRadixFromTwoToThirtySixAndInvalidOnesPrintDecimalOrTheirDigits)
{
    for (int radix = -40; radix <= 40; ++radix)
    {
        // These modes would shorten the number: at -1, one significant digit of -42.5 is left,
        // which is not the text expected below.
        if (radix < 0 && radix >= -14)
            continue; // precision modes
        std::string want;
        switch (radix)
        {
        // Radixes 2, 8 and 16 show the two's complement bits of the truncated value: -42 is 2^32 -
        // 42, or ffffffd6. Other positive radixes except 10 print the truncated integer in signed
        // decimal, and zero, 10 and the remaining negative modes keep the fraction.
        case 2: want = "11111111111111111111111111010110"; break;
        case 8: want = "37777777726"; break;
        case 16: want = "ffffffd6"; break;
        default: want = radix < 0 || radix == 0 || radix == 10 ? "-42.5" : "-42"; break;
        }
        EXPECT_EQ(Text(-42.5, radix), want) << "radix " << radix;
    }
}

TEST(VASNumberTextTest, IntegerTextsAreCutToTheBufferNeverOverrun)
{
    const struct
    {
        int32_t value;
        int radix;
        // The size counts the closing NUL, and a text that does not fit loses its leading
        // characters. INT32_MIN needs 12 bytes: with 11 the sign is lost, and with 4 the last
        // three digits, 648, remain.
        size_t size;
        const char* text;
    } rows[] = {
        {INT32_MIN, 10, 32, "-2147483648"}, {INT32_MIN, 10, 4, "648"}, {INT32_MIN, 10, 12, "-2147483648"},
        {INT32_MIN, 10, 11, "2147483648"}, {0, 10, 2, "0"},            {7, 10, 1, ""},
        {-1, 2, 33, "11111111111111111111111111111111"},                {-1, 2, 5, "1111"},
        {255, 16, 3, "ff"},                {255, 16, 2, "f"},            {-8, 8, 40, "37777777770"},
        {12, 5, 40, "12"},                 {-12, 37, 40, "-12"},
    };
    for (const auto& row : rows)
    {
        char buffer[48];
        std::memset(buffer, 'x', sizeof buffer);
        const char* text = row.radix == 10 ? VAS_IntToString(row.value, buffer, row.size)
                                           : VAS_IntToStringRadix(row.value, buffer, row.size, row.radix);
        EXPECT_STREQ(text, row.text) << row.value << " radix " << row.radix << " size " << row.size;
        // The byte just past the stated size still holds its fill value if nothing was written
        // there; the largest size, 40, stays inside the 48-byte buffer.
        EXPECT_EQ(buffer[row.size], 'x') << "wrote past " << row.size;
    }
    char small[8];
    std::memset(small, 'x', sizeof small);
    // A text from VAS_NumberToString is cut at its end instead: five bytes hold the first four
    // characters of 1e+021 and the NUL.
    EXPECT_STREQ(VAS_NumberToString(1e21, small, 5, 10), "1e+0");
    EXPECT_EQ(small[5], 'x');
    EXPECT_STREQ(VAS_NumberToString(-kInf, small, 4, 10), "-In");
}

TEST(VASNumberTextTest, RandomDoublesMatchTheCLibrarysDigitsWithPaddedExponent)
{
    // The reference: glibc's "%.Ng" in the C locale with the exponent padded here.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
    std::mt19937_64 random(20261214);
    std::uniform_int_distribution<int> exponent(-320, 310);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    for (int i = 0; i < 4000; ++i)
    {
        double value;
        switch (i % 4)
        {
        // The exponents reach past both ends of the double range, so this case also yields
        // subnormal numbers, zeros and infinities.
        case 0: value = mantissa(random) * std::pow(10.0, exponent(random)); break;
        case 1:
        {
            // Raw bits reach any exponent and also form NaNs, which are replaced below.
            uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            break;
        }
        // Eighths between -1.25e9 and 1.25e9: about one in eight is integral and takes the integer
        // path, while the others carry up to three decimals.
        case 2: value = double(int64_t(random() % 20000000000ull) - 10000000000ll) / 8; break;
        default: value = mantissa(random) * 1e6 - 5e6; break;
        }
        if (!std::isfinite(value))
            value = 1.25; // the special values have their own table
        if (i & 1)
            value = -value;
        int digits = i % 7 == 0 ? 1 + int(random() % 14) : 14;
        std::string want;
        // The range is tested before the cast because converting a double outside the int32_t
        // range is undefined in C++. Integral values are expected in full, whatever the digit
        // count.
        if (value > -2147483649.0 && value < 2147483648.0 && double(int32_t(value)) == value)
        {
            want = std::to_string(int32_t(value));
        }
        else
        {
            char reference[64];
            std::snprintf(reference, sizeof reference, "%.*g", digits, value);
            want = reference;
            size_t e = want.find('e');
            // Position e + 2 is the first exponent digit, after the letter and the sign. The C
            // library writes at least two digits, so 1e+21 gets one zero and becomes 1e+021, while
            // 1e+100 is left alone.
            if (e != std::string::npos && want.size() - (e + 2) < 3)
                want.insert(e + 2, 3 - (want.size() - (e + 2)), '0');
        }
        ASSERT_EQ(Text(value, -digits), want) << "%.17g of the value: " << value;
    }
}

TEST(VASNumberTextTest, SpecialValuesHaveTheirBitPatterns)
{
    const double nan = VAS_NaN();
    uint64_t bits;
    // The bits are compared because a NaN is unequal even to itself; this pattern is a quiet NaN
    // with the sign bit set.
    std::memcpy(&bits, &nan, sizeof bits);
    EXPECT_EQ(bits, 0xFFF8000000000000ull);
    EXPECT_TRUE(std::isinf(VAS_PositiveInfinity()) && VAS_PositiveInfinity() > 0);
    EXPECT_TRUE(std::isinf(VAS_NegativeInfinity()) && VAS_NegativeInfinity() < 0);
    // The minimum is the smallest normal double, 2^-1022, and not the smaller subnormal 5e-324.
    EXPECT_EQ(VAS_MinValue(), std::ldexp(1.0, -1022));
    EXPECT_EQ(VAS_MaxValue(), 1.7976931348623157e308);
    EXPECT_EQ(Text(VAS_MinValue(), 10), "2.2250738585072e-308");

    const struct
    {
        double value;
        bool positive, negative;
    } rows[] = {
        {kInf, true, false}, {-kInf, false, true}, {kNaN, false, false},
        {1.7976931348623157e308, false, false}, {0.0, false, false},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(VAS_IsPositiveInfinity(row.value), row.positive) << row.value;
        EXPECT_EQ(VAS_IsNegativeInfinity(row.value), row.negative) << row.value;
    }
}

// The fraction is dropped before the range matters, so 2147483647.99 still fits, while
// 2147483648.0 does not. NaN and both infinities give INT32_MIN as well, which is why 4294967296
// prints as 80000000 in radix 16.
TEST(VASNumberTextTest, TruncationToInt32GivesTheMostNegativeOutsideItsRange)
{
    const struct
    {
        double value;
        int32_t result;
    } rows[] = {
        {5.9, 5}, {-5.9, -5}, {-0.0, 0}, {2147483647.99, 2147483647}, {-2147483648.99, INT32_MIN},
        {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN}, {1e300, INT32_MIN}, {kNaN, INT32_MIN},
        {kInf, INT32_MIN}, {-kInf, INT32_MIN},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VAS_TruncateToInt32(row.value), row.result) << row.value;
}

} // namespace
