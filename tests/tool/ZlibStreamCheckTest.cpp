#include "tool/run/ZlibStreamCheck.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace
{
// Lengths around the group (32 bytes) and the block between reductions (5536), filled
// with varied bytes and with all-255 bytes, which push the sums hardest; the running
// value is carried across calls split at every kind of place.
TEST(ZlibStreamCheckTest, Adler32AgreesWithZlibAtEveryLengthAndSplit)
{
    const size_t lengths[] = {0, 1, 2, 31, 32, 33, 63, 64, 65, 5535, 5536, 5537, 5551, 5552, 5553, 11104, 70000, 300001};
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
            EXPECT_EQ(ZlibStreamCheck::Adler32(1, bytes->data(), n), expected) << n;
            for (size_t split : {size_t(1), size_t(32), size_t(5000), n / 3})
            {
                if (split > n)
                    continue;
                uint32_t adler = ZlibStreamCheck::Adler32(1, bytes->data(), split);
                adler = ZlibStreamCheck::Adler32(adler, bytes->data() + split, n - split);
                EXPECT_EQ(adler, expected) << n << " split at " << split;
            }
        }
    }
    EXPECT_EQ(ZlibStreamCheck::Adler32(1, nullptr, 0), 1u);
}

// Every pair of header bytes is judged as zlib judges it when it opens a stream with
// the default window: accepted without asking for a dictionary, or not.
TEST(ZlibStreamCheckTest, HeaderBytesAreJudgedAsZlibJudgesThem)
{
    uint32_t accepted = 0;
    for (uint32_t cmf = 0; cmf < 256; ++cmf)
    {
        for (uint32_t flg = 0; flg < 256; ++flg)
        {
            // Two header bytes and one empty stored final block: zlib reads past the
            // header only when it accepts it.
            uint8_t stream[] = {uint8_t(cmf), uint8_t(flg), 0x01, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 1};
            uint8_t out[4];
            z_stream z{};
            ASSERT_EQ(inflateInit(&z), Z_OK);
            z.next_in = stream;
            z.avail_in = sizeof stream;
            z.next_out = out;
            z.avail_out = sizeof out;
            const int result = inflate(&z, Z_NO_FLUSH);
            inflateEnd(&z);
            const bool zlibAccepts = result == Z_STREAM_END;
            EXPECT_EQ(ZlibStreamCheck::IsPlainHeader(uint8_t(cmf), uint8_t(flg)), zlibAccepts) << cmf << " " << flg;
            accepted += zlibAccepts;
        }
    }
    // Method 8 with eight window sizes, and the flag bytes that are not dictionaries.
    EXPECT_GT(accepted, 0u);
}

TEST(ZlibStreamCheckTest, StoredCheckIsReadMostSignificantByteFirst)
{
    const uint8_t trailer[] = {0x12, 0x34, 0xAB, 0xCD};
    EXPECT_EQ(ZlibStreamCheck::StoredCheck(trailer), 0x1234ABCDu);
}
} // namespace
