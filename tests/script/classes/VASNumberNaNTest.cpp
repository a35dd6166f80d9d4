#include "script/classes/VASNumberNaN.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// A NaN built any other way (0.0 / 0.0, std::nan) need not have these bits.
TEST(VASNumberNaNTest, NaNHasTheQuietNegativeNaNBits)
{
    const double value = VASNumberNaN();
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    EXPECT_EQ(bits, 0xFFF8000000000000ull);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_FALSE(value == value);
}
