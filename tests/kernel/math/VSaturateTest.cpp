/*
 * Checks the conversions that narrow a double or a 64-bit integer to 32 bits, holding values that
 * don't fit at the nearest end of the range.
 */
#include "kernel/math/VSaturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

TEST(VSaturate, ConvertsInRangeAndHoldsEverythingElseAtTheEnds)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double value;
        int32_t toInt32;
        uint32_t toUInt32;
    };
    // Fractions are cut toward zero, so -1.9 gives -1 signed and 0 unsigned. NaN has no nearest
    // end and gives 0.
    const Case cases[] = {
        {0.0, 0, 0u},
        {1.9, 1, 1u},
        {-1.9, -1, 0u},
        {2147483646.5, 2147483646, 2147483646u},
        {2147483647.0, INT32_MAX, 2147483647u},
        {1e9 * 20.0, INT32_MAX, UINT32_MAX},
        {-2147483648.0, INT32_MIN, 0u},
        {-1e30, INT32_MIN, 0u},
        {4294967294.5, INT32_MAX, 4294967294u},
        {inf, INT32_MAX, UINT32_MAX},
        {-inf, INT32_MIN, 0u},
        {nan, 0, 0u},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(VSaturate_ToInt32(c.value), c.toInt32) << c.value;
        EXPECT_EQ(VSaturate_ToUInt32(c.value), c.toUInt32) << c.value;
    }
}

TEST(VSaturate, HoldsA64BitSumTo32Bits)
{
    // The operands are widened before adding, because overflow in a 32-bit signed sum is
    // undefined.
    EXPECT_EQ(VSaturate_Int64ToInt32(int64_t(INT32_MAX) + INT32_MAX), INT32_MAX);
    EXPECT_EQ(VSaturate_Int64ToInt32(int64_t(INT32_MIN) - 1), INT32_MIN);
    EXPECT_EQ(VSaturate_Int64ToInt32(-5), -5);
}
