/*
 * Checks the conversion of text to double and the counting of UTF-16 units. For numbers both
 * results matter: the value, compared exactly in the table, and the end pointer, which shows how
 * much of the text was used. Further cases cover texts far longer than a number normally is, and
 * null input, which gives 0.
 */
#include "kernel/text/VString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

TEST(VStringNumbersTest, StringToDoubleReadsDecimalFormsOnly)
{
    // consumed is the distance from the start to the reported end, leading blanks included: four
    // blanks and "-12.25" make 10. It is 0 when no number was found. An exponent without digits is
    // given back, so "1e+" uses one character, and "0x10" ends after its 0.
    struct Row
    {
        const char* text;
        double value;
        size_t consumed;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {"3.5", 3.5, 3},
        {"  \t\n-12.25xyz", -12.25, 10},
        {"+7", 7.0, 2},
        {"1.", 1.0, 2},
        {".5", 0.5, 2},
        {"-.5e1", -5.0, 5},
        {"1e3", 1000.0, 3},
        {"1E+2", 100.0, 4},
        {"25e-1", 2.5, 5},
        {"1e", 1.0, 1},
        {"1e+", 1.0, 1},
        {"1.5e-x", 1.5, 3},
        {"0.1", 0.1, 3},
        {"9007199254740993", 9007199254740992.0, 16},  // ties to even
        {"1e400", inf, 5},
        {"-1e400", -inf, 6},
        {"1e-400", 0.0, 6},
        {"0.000000001e-320", 0.0, 16},
        {"1000000000e-330", 1e-321, 15},
        {"4.9e-324", 4.9e-324, 8},
        {"1e99999999999999999999", inf, 22},
        {"0e99999999999999999999", 0.0, 22},
        // Not read: other forms and texts without digits.
        {"0x10", 0.0, 1},
        {"inf", 0.0, 0},
        {"-infinity", 0.0, 0},
        {"nan", 0.0, 0},
        {"NAN(1)", 0.0, 0},
        {".", 0.0, 0},
        {"-", 0.0, 0},
        {"+.e5", 0.0, 0},
        {"", 0.0, 0},
        {"   ", 0.0, 0},
        {"3,5", 3.0, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        const char* end = nullptr;
        const double value = VString::StringToDouble(row.text, &end);
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(static_cast<size_t>(end - row.text), row.consumed);
    }
    // -0.0 compares equal to 0.0, so the sign has to be checked by itself.
    EXPECT_TRUE(std::signbit(VString::StringToDouble("-0", nullptr)));
    EXPECT_EQ(VString::StringToDouble(nullptr, nullptr), 0.0);
}

// Script text can be arbitrarily long; the conversion must neither overflow a buffer nor
// lose precision on long inputs.
TEST(VStringNumbersTest, StringToDoubleReadsVeryLongTextWithoutTruncating)
{
    // The 1 stands at decimal place 100001, so the value is 10^-100001 * 10^100002 = 10. Judging
    // the digits or the exponent alone would give 0 or infinity.
    std::string text = "0.";
    text.append(100000, '0');
    text += "1e100002";
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(VString::StringToDouble(text.c_str(), &end), 10.0);
    EXPECT_EQ(end, text.c_str() + text.size());

    std::string digits(5000, '9');
    digits += ".75 tail";
    const double value = VString::StringToDouble(digits.c_str(), &end);
    // The value overflows, yet the digits and the ".75" must still be read through, so that the
    // end pointer stops at the blank.
    EXPECT_EQ(value, std::numeric_limits<double>::infinity());
    EXPECT_EQ(std::string(end), " tail");

    // Halfway between two doubles, decided only by a digit far to the right.
    std::string halfway = "9007199254740993";
    halfway += ".";
    halfway.append(400, '0');
    halfway += "1";
    // 9007199254740993 lies midway between the doubles ending in 992 and 994. Alone it goes to the
    // even 992, as in the table; the final 1 puts it above the middle, so 994 is right.
    EXPECT_EQ(VString::StringToDouble(halfway.c_str(), nullptr), 9007199254740994.0);
}

TEST(VStringNumbersTest, WideLengthCountsUnitsBeforeNul)
{
    EXPECT_EQ(VString::WideLength(u"abc"), 3u);
    EXPECT_EQ(VString::WideLength(u""), 0u);
    // The first two units form one character but count as two, and the 'x' behind the NUL is not
    // counted.
    const char16_t units[] = {0xD83D, 0xDE00, 0, 'x'};
    EXPECT_EQ(VString::WideLength(units), 2u);
    EXPECT_EQ(VString::WideLength(nullptr), 0u);
}
