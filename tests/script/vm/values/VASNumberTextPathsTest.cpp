// Every way a script turns a number into text ends in VAS_NumberToString: a second
// routine anywhere (a "%g" in a conversion, a trace of its own) would print some numbers
// differently, most visibly exponents ("1e+21" against "1e+021") and long fractions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "script/vm/VASCallInfo.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/values/VASNumberText.h"
#include "tests/script/vm/ScriptFixture.h"

class VASNumberTextPathsTest : public ScriptTest
{
protected:
    // Takes the path of a script call: the value goes on the context's stack as the single
    // argument, and the text that VAS_Trace logs is returned, line end included. Clearing the log
    // first makes the count of one below refer to this call alone.
    std::string Traced(const VASVariant& value)
    {
        log->entries.clear();
        VASValueStack& stack = ctx.GetStack();
        EXPECT_TRUE(stack.Push(value));
        VASVariant ignored;
        {
            VASCallInfo info(&ignored, nullptr, ctx, 1, stack.GetTopIndex());
            VAS_Trace(info);
        }
        stack.Pop();
        EXPECT_EQ(log->entries.size(), 1u);
        // A failed EXPECT does not end the test, so an empty log must be caught before entry 0 is
        // read.
        return log->entries.empty() ? std::string() : log->entries[0].text;
    }
};

TEST_F(VASNumberTextPathsTest, ConversionTraceConcatenationAndToStringActionPrintTheRoutinesText)
{
    std::vector<double> values = {0.1,  1.0 / 3.0, 1e21, 1e-7, 1e15, 123456789012345.0, -0.0, 2147483648.0,
                                  -2.5, 1.5e300,   4.9e-324, std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::infinity()};
    // A fixed seed repeats the same generator output on each run, so a failing value can be met
    // again.
    std::mt19937_64 random(20261215);
    for (int n = 0; n < 200; ++n)
    {
        std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
        std::uniform_int_distribution<int> exponent(-30, 30);
        values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    }
    for (double value : values)
    {
        char buffer[40];
        // The text is copied into a string because the next call reuses the buffer. For 1/3, mode
        // 10 gives 0.33333333333333 and mode -6 gives 0.333333.
        std::string expected = VAS_NumberToString(value, buffer, sizeof buffer, 10);
        std::string expected6 = VAS_NumberToString(value, buffer, sizeof buffer, -6);
        VASVariant number(value);
        EXPECT_EQ(number.ToAtom(ctx).GetText(), expected) << value;
        EXPECT_EQ(number.ToAtom(ctx, 6).GetText(), expected6) << value;
        EXPECT_EQ(Traced(number), expected + "\n") << value;

        VASVariant joined(Atom("n="));
        // The left side is already a string, so Add has to turn the number into text itself.
        joined.Add(number, ctx);
        EXPECT_EQ(std::string(joined.GetAtom().GetText()), "n=" + expected) << value;

        VASVariant converted(value);
        converted.ConvertToAtom(ctx);
        EXPECT_EQ(std::string(converted.GetAtom().GetText()), expected) << value;
    }
}
