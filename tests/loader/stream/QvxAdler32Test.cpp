#include "loader/stream/QvxAdler32.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace
{
// Lengths around the group (32 bytes), the block of groups folded at once (2048) and the
// most bytes between reductions of a plain running sum (5552), filled
// with varied bytes and with all-255 bytes, which push the sums hardest; the running
// value is carried across calls split at every kind of place.
TEST(QvxAdler32Test, AgreesWithZlibAtEveryLengthAndSplit)
{
    const size_t lengths[] = {0,    1,    2,    31,   32,   33,   63,   64,    65,    2047,  2048,
                              2049, 2080, 4096, 4127, 5535, 5536, 5537, 5551, 5552, 5553, 11104, 70000, 300001};
    std::vector<uint8_t> varied(300001), full(300001, 0xFF);
    uint32_t seed = 7;
    for (uint8_t& b : varied)
    {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    for (const std::vector<uint8_t>* bytes : {&varied, &full})
    {
        for (size_t n : lengths)
        {
            const uint32_t expected = uint32_t(adler32(1, bytes->data(), uInt(n)));
            EXPECT_EQ(Qvx_Adler32(1, bytes->data(), n), expected) << n;
            for (size_t split : {size_t(1), size_t(32), size_t(5000), n / 3})
            {
                if (split > n)
                    continue;
                uint32_t adler = Qvx_Adler32(1, bytes->data(), split);
                adler = Qvx_Adler32(adler, bytes->data() + split, n - split);
                EXPECT_EQ(adler, expected) << n << " split at " << split;
            }
        }
    }
    EXPECT_EQ(Qvx_Adler32(1, nullptr, 0), 1u);
}

TEST(QvxAdler32Test, StoredValueIsReadMostSignificantByteFirst)
{
    const uint8_t trailer[] = {0x12, 0x34, 0xAB, 0xCD};
    EXPECT_EQ(Qvx_StoredAdler32(trailer), 0x1234ABCDu);
}
} // namespace
