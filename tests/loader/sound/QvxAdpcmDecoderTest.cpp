#include "loader/sound/QvxAdpcmDecoder.h"

#include "tests/support/AdpcmReference.h"
#include "tests/support/swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <vector>

TEST(QvxAdpcmDecoderTest, MatchesTheReferenceDecoderSampleForSample)
{
    std::vector<AdpcmReferenceCase> cases = LoadAdpcmReference();
    ASSERT_EQ(cases.size(), 10u);
    for (const AdpcmReferenceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QvxAdpcmDecoder decoder(c.input.data(), c.input.size());
        ASSERT_EQ(decoder.ReadCodeBits(), c.codeBits);
        // The data holds the samples and less than one more.
        EXPECT_GE(decoder.CapacitySamples(c.codeBits, c.stereo), c.samples);
        std::vector<int16_t> pcm(c.pcm.size() + 1, 0x5A5A);
        decoder.Decode(pcm.data(), c.samples, c.codeBits, c.stereo);
        EXPECT_FALSE(decoder.IsPastEnd());
        EXPECT_LT(decoder.BitsLeft(), 8u);
        EXPECT_EQ(pcm.back(), 0x5A5A) << "wrote past the samples";
        pcm.pop_back();
        size_t mismatches = 0;
        for (size_t i = 0; i < pcm.size(); ++i)
            if (pcm[i] != c.pcm[i] && mismatches++ < 5)
                ADD_FAILURE() << "value " << i << ": " << pcm[i] << ", reference " << c.pcm[i];
        EXPECT_EQ(mismatches, 0u);
    }
}

// With step 7 (index 0) a multiplication ((2m + 1) x step >> (bits - 1)) gives larger
// differences than the format's halving, truncated at each bit.
TEST(QvxAdpcmDecoderTest, DifferenceTruncatesEachHalvingOfTheStep)
{
    const struct
    {
        int codeBits;
        uint32_t code;
        int16_t expected; // from a first sample of 100
    } rows[] = {
        {2, 0x1, 100 + 7 + 3},       // 3 x 7 / 2 = 10 either way
        {3, 0x3, 100 + 7 + 3 + 1},   // multiplied: 49 >> 2 = 12
        {3, 0x7, 100 - 11},          // the sign bit subtracts
        {4, 0x7, 100 + 7 + 3 + 1},   // multiplied: 105 >> 3 = 13
        {4, 0x5, 100 + 7 + 1},       // multiplied: 77 >> 3 = 9
        {5, 0xF, 100 + 7 + 3 + 1},   // multiplied: 217 >> 4 = 13
        {5, 0x10, 100},              // negative zero magnitude: 7 >> 4 = 0
        {4, 0x0, 100 + 0},           // 7 >> 3 = 0
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.codeBits << "-bit code " << row.code);
        SwfWriter w;
        w.Bits(uint32_t(row.codeBits - 2), 2);
        w.SBits(100, 16);
        w.Bits(0, 6);
        w.Bits(row.code, row.codeBits);
        QvxAdpcmDecoder decoder(w.Data().data(), w.Size());
        int bits = decoder.ReadCodeBits();
        int16_t pcm[2] = {};
        decoder.Decode(pcm, 2, bits, false);
        EXPECT_EQ(pcm[0], 100);
        EXPECT_EQ(pcm[1], row.expected);
    }
}

TEST(QvxAdpcmDecoderTest, CapacityCountsBlockHeadersAndWholeCodes)
{
    const struct
    {
        size_t bytes;
        int codeBits;
        bool stereo;
        uint64_t expected;
    } rows[] = {
        {0, 4, false, 0},
        {2, 4, false, 0},        // 14 bits: no block header
        {3, 4, false, 1},        // 22 bits: the header's sample
        {4, 4, false, 3},        // 30 bits: header and two codes
        {6, 2, true, 1},         // 46 bits: two headers, then one 4-bit pair
        {7, 2, true, 3},         // 54 bits
        {2054, 4, false, 4098},  // 16430 bits: a whole block (16402), a header and one code
        {2059, 2, true, 4097},   // 16470 bits: a whole block (16424) and both headers
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.bytes << " bytes");
        std::vector<uint8_t> data(row.bytes, 0xA5);
        QvxAdpcmDecoder decoder(data.data(), data.size());
        decoder.ReadCodeBits();
        EXPECT_EQ(decoder.CapacitySamples(row.codeBits, row.stereo), row.expected);
    }
}

TEST(QvxAdpcmDecoderTest, ReadingPastTheDataGivesZeroCodesAndIsReported)
{
    // A header and nothing more: the following codes are zeros, each adding the smallest
    // difference of its step.
    SwfWriter w;
    w.Bits(2, 2); // 4-bit codes
    w.SBits(-5, 16);
    w.Bits(23, 6); // step 66
    std::vector<uint8_t> data = w.Take();
    QvxAdpcmDecoder decoder(data.data(), data.size());
    int bits = decoder.ReadCodeBits();
    EXPECT_EQ(decoder.CapacitySamples(bits, false), 1u);
    int16_t pcm[4] = {};
    decoder.Decode(pcm, 4, bits, false);
    EXPECT_TRUE(decoder.IsPastEnd());
    // Zero codes: + step >> 3, the index falls by one each time (66, 60, 55).
    EXPECT_EQ(pcm[0], -5);
    EXPECT_EQ(pcm[1], -5 + 8);
    EXPECT_EQ(pcm[2], -5 + 8 + 7);
    EXPECT_EQ(pcm[3], -5 + 8 + 7 + 6);

    QvxAdpcmDecoder empty(nullptr, 100);
    EXPECT_EQ(empty.ReadCodeBits(), 2);
    EXPECT_TRUE(empty.IsPastEnd());
}
