#include "loader/image/QvxImageResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/KernelFixture.h"

namespace
{
class QvxImageResampleTest : public KernelTest
{
};

std::vector<int32_t> PositionsOf(int32_t source, int32_t dest)
{
    std::vector<int32_t> out(size_t(dest > 0 ? dest : 1), -7);
    EXPECT_TRUE(Qvx_ComputeSamplePositions(source, dest, out.data()));
    return out;
}

// A tent filter of radius 1: row 0 holds the weights of the pixel before the sample, row 1
// those of the pixel after it; every column sums to 16384.
void FillTent(QvxResampleKernel& kernel)
{
    ASSERT_TRUE(kernel.SetSupport(1.0f));
    for (uint32_t p = 0; p < 256; ++p)
    {
        kernel.Weight(0, p) = int16_t(64 * p);
        kernel.Weight(1, p) = int16_t(16384 - 64 * p);
    }
}

TEST_F(QvxImageResampleTest, SamplePositionsAreTheIntegerCentresOfTheDestinationPixels)
{
    EXPECT_EQ(PositionsOf(1, 3), (std::vector<int32_t>{42, 127, 212}));
    EXPECT_EQ(PositionsOf(3, 1), (std::vector<int32_t>{384}));
    std::vector<int32_t> same = PositionsOf(10, 10);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(same[size_t(i)], 128 + 256 * i);

    // The closed form, and close to the exact centre (the two rounded terms may together
    // lose a little more than one unit), for awkward ratios.
    const int32_t sizes[][2] = {{7, 3}, {3, 7}, {640, 480}, {1000, 999}, {5, 256}, {255, 1}, {1, 1000}, {123, 77}};
    for (const auto& s : sizes)
    {
        const int64_t S = s[0], D = s[1];
        std::vector<int32_t> p = PositionsOf(s[0], s[1]);
        const int64_t f = S * 256 % D;
        for (int64_t i = 0; i < D; ++i)
        {
            int64_t c = f > 0 ? ((i + 1) * f - 1) / D : 0;
            int64_t expected = S * 128 / D + i * (S * 256 / D) + c;
            ASSERT_EQ(p[size_t(i)], expected) << S << "->" << D << " at " << i;
            double centre = double(2 * i + 1) * double(S) * 128.0 / double(D);
            ASSERT_LT(std::fabs(double(p[size_t(i)]) - centre), 2.0);
        }
    }
    int32_t unused = 0;
    EXPECT_FALSE(Qvx_ComputeSamplePositions(0, 1, &unused));
    EXPECT_FALSE(Qvx_ComputeSamplePositions(1, 0, &unused));
    EXPECT_FALSE(Qvx_ComputeSamplePositions(0x01000000, 1, &unused)) << "positions past 31 bits";
}

TEST_F(QvxImageResampleTest, NearestCopiesTheSourcePixelUnderEachCentre)
{
    // Same size: an exact copy, row padding of the destination untouched.
    std::vector<uint8_t> source(10 * 3 * 2);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> dest(32 * 2, 0xEE);
    ASSERT_TRUE(Qvx_ResizeImageNearest(dest.data(), 10, 2, 32, source.data(), 10, 2, 30, kResampleRGB));
    for (int y = 0; y < 2; ++y)
    {
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(dest[size_t(y * 32 + i)], source[size_t(y * 30 + i)]);
        EXPECT_EQ(dest[size_t(y * 32 + 30)], 0xEE);
    }

    // 3 -> 1 picks the middle; 1 x 1 RGB grown to 3 x 2 RGBA repeats it with alpha 255.
    const uint8_t row[3] = {10, 20, 30};
    uint8_t one = 0;
    ASSERT_TRUE(Qvx_ResizeImageNearest(&one, 1, 1, 1, row, 3, 1, 3, kResampleA8));
    EXPECT_EQ(one, 20);
    std::vector<uint8_t> grown(3 * 4 * 2);
    ASSERT_TRUE(Qvx_ResizeImageNearest(grown.data(), 3, 2, 12, row, 1, 1, 3, kResampleRGBToRGBA));
    for (size_t i = 0; i < grown.size(); i += 4)
        EXPECT_EQ((std::vector<uint8_t>(grown.begin() + long(i), grown.begin() + long(i) + 4)),
                  (std::vector<uint8_t>{10, 20, 30, 255}));
}

TEST_F(QvxImageResampleTest, BilinearKeepsCornersAndBlendsInnerPixelsIn256ths)
{
    // 2 x 2 RGBA: red only at the top right.
    const uint8_t source[16] = {0, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    uint8_t dest[4 * 4 * 4];
    ASSERT_TRUE(Qvx_ResizeImageBilinear(dest, 4, 4, 16, source, 2, 2, 8, kResampleRGBA));
    auto red = [&](int x, int y) { return dest[y * 16 + x * 4]; };
    EXPECT_EQ(red(0, 0), 0);
    EXPECT_EQ(red(3, 0), 255);
    EXPECT_EQ(red(0, 3), 0);
    EXPECT_EQ(red(3, 3), 0);
    // Centre positions 64, 192, 320, 448; pixel (1, 1) has fx = fy = 64:
    // (255 x 64 x 192 + 32768) >> 16 = 48.
    EXPECT_EQ(red(1, 1), 48);
    EXPECT_EQ(red(2, 1), (255 * 192 * 192 + 32768) >> 16);
    EXPECT_EQ(red(2, 0), (255 * 192 * 256 + 32768) >> 16);
    EXPECT_EQ(red(1, 2), (255 * 64 * 64 + 32768) >> 16);
    for (int i = 3; i < 64; i += 4)
        EXPECT_EQ(dest[i], 255);
}

TEST_F(QvxImageResampleTest, SupportGivesTapsAndFirstTap)
{
    struct Case
    {
        float radius;
        uint32_t taps;
        int32_t firstTap;
    };
    const Case cases[] = {{2.0f, 4, -1}, {1.5f, 4, -1}, {0.5f, 2, 0}, {1.0f, 2, 0}, {3.2f, 8, -3}, {0.0f, 0, 1}};
    for (const Case& c : cases)
    {
        QvxResampleKernel kernel;
        ASSERT_TRUE(kernel.SetSupport(c.radius));
        EXPECT_EQ(kernel.GetTaps(), c.taps) << c.radius;
        EXPECT_EQ(kernel.GetFirstTap(), c.firstTap) << c.radius;
        for (uint32_t i = 0; i < c.taps * 256; ++i)
            ASSERT_EQ(kernel.Weights()[i], 0);
    }
    QvxResampleKernel kernel;
    EXPECT_FALSE(kernel.SetSupport(-1.0f));
    EXPECT_FALSE(kernel.SetSupport(NAN));
    EXPECT_FALSE(kernel.SetSupport(1000.0f));
    EXPECT_EQ(kernel.GetTaps(), 0u);
}

TEST_F(QvxImageResampleTest, NormalisingRaisesTheCentreOfAColumnShortByOne)
{
    // Four taps of 1, 1, 1, 0: scaled by 16384 / 3 each becomes 5461, together 16383; the
    // missing unit goes to the centre tap (taps / 2). The mirror leaves that entry alone.
    QvxResampleKernel kernel;
    ASSERT_TRUE(kernel.SetSupport(2.0f));
    for (uint32_t p = 0; p < 256; ++p)
        for (uint32_t k = 0; k < 3; ++k)
            kernel.Weight(k, p) = 1;
    kernel.NormalizeWeights();
    EXPECT_EQ(kernel.Weight(2, 0), 5462);
    EXPECT_EQ(kernel.Weight(1, 0), 5461);
    EXPECT_EQ(kernel.Weight(0, 7), 5461);
    EXPECT_EQ(kernel.Weight(1, 7), 5461);
}

TEST_F(QvxImageResampleTest, NormalisingAlternatesSidesAcrossColumns)
{
    // Eight taps, seven of 1: each scales to 2341, 16387 together; three units come off,
    // from taps 4, 4 and 3 when the column starts on the minus side and from 4, 4 and 5
    // when it starts on the plus side. Three steps a column make the columns alternate.
    QvxResampleKernel kernel;
    ASSERT_TRUE(kernel.SetSupport(4.0f));
    for (uint32_t p = 0; p < 256; ++p)
        for (uint32_t k = 0; k < 7; ++k)
            kernel.Weight(k, p) = 1;
    kernel.NormalizeWeights();
    EXPECT_EQ(kernel.Weight(3, 0), 2340);
    EXPECT_EQ(kernel.Weight(4, 0), 2339);
    EXPECT_EQ(kernel.Weight(3, 1), 2341) << "column 1 starts on the plus side";
    EXPECT_EQ(kernel.Weight(2, 0), 2341);
    // The lower half of the flat table is mirrored into the upper half.
    const uint32_t n = 8 * 256;
    const int16_t* w = kernel.Weights();
    for (uint32_t m = 0; m < n / 2; ++m)
        ASSERT_EQ(w[n / 2 + m], w[n / 2 - m]) << m;
    EXPECT_EQ(w[0], w[n - 1]);
}

TEST_F(QvxImageResampleTest, NormalisingAColumnOfZerosEnds)
{
    QvxResampleKernel kernel;
    ASSERT_TRUE(kernel.SetSupport(1.0f));
    kernel.NormalizeWeights();
    // Each column of zeros becomes 0, 16384 (two correction units on the centre tap, then
    // scaled); the mirror then copies row 0 over row 1, keeping only its first entry.
    EXPECT_EQ(kernel.Weight(1, 0), 16384);
    for (uint32_t p = 1; p < 256; ++p)
        ASSERT_EQ(kernel.Weight(1, p), 0) << p;
    for (uint32_t p = 0; p < 256; ++p)
        ASSERT_EQ(kernel.Weight(0, p), 0) << p;
}

// The line resampler as the rule reads, tap by tap with clamping everywhere.
uint8_t ReferenceSample(const std::vector<uint8_t>& line, int32_t position, const QvxResampleKernel& kernel)
{
    int32_t v = position - 128;
    int32_t base = (v >> 8) + kernel.GetFirstTap();
    int32_t sum = 8192;
    for (int32_t k = 0; k < int32_t(kernel.GetTaps()); ++k)
    {
        int32_t at = std::min(std::max(base + k, 0), int32_t(line.size()) - 1);
        sum += kernel.Weight(uint32_t(k), uint32_t(255 - (v & 255))) * line[size_t(at)];
    }
    sum >>= 14;
    return uint8_t(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
}

TEST_F(QvxImageResampleTest, FilteredMatchesTheTapRuleInBothPasses)
{
    // A kernel with negative lobes so that clamping to 0 and 255 matters.
    QvxResampleKernel kernel;
    ASSERT_TRUE(kernel.SetSupport(2.0f));
    for (uint32_t p = 0; p < 256; ++p)
    {
        kernel.Weight(0, p) = int16_t(-int32_t(p) * 4);
        kernel.Weight(1, p) = int16_t(8192 + 4 * int32_t(p) + 16 * int32_t(p));
        kernel.Weight(2, p) = int16_t(8192 + 1024 - 16 * int32_t(p) + 4 * int32_t(p));
        kernel.Weight(3, p) = int16_t(-1024 + 4 * int32_t(p) - 4 * int32_t(p));
    }
    const int32_t sw = 7, sh = 5;
    std::vector<uint8_t> source(size_t(sw) * sh);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t((i * 97 + 13) % 256);
    const int32_t sizes[][2] = {{13, 11}, {3, 2}, {7, 5}, {1, 1}};
    for (const auto& d : sizes)
    {
        const int32_t dw = d[0], dh = d[1];
        SCOPED_TRACE(testing::Message() << dw << "x" << dh);
        std::vector<uint8_t> dest(size_t(dw) * dh);
        ASSERT_TRUE(Qvx_ResizeImageFiltered(dest.data(), dw, dh, dw, source.data(), sw, sh, sw, kernel, kResampleA8));
        std::vector<int32_t> px = PositionsOf(sw, dw), py = PositionsOf(sh, dh);
        // Horizontal pass into columns, then vertical.
        std::vector<std::vector<uint8_t>> columns(static_cast<size_t>(dw), std::vector<uint8_t>(static_cast<size_t>(sh)));
        for (int32_t y = 0; y < sh; ++y)
        {
            std::vector<uint8_t> row(source.begin() + y * sw, source.begin() + (y + 1) * sw);
            for (int32_t x = 0; x < dw; ++x)
                columns[size_t(x)][size_t(y)] = ReferenceSample(row, px[size_t(x)], kernel);
        }
        for (int32_t x = 0; x < dw; ++x)
            for (int32_t y = 0; y < dh; ++y)
                ASSERT_EQ(dest[size_t(y * dw + x)], ReferenceSample(columns[size_t(x)], py[size_t(y)], kernel))
                    << x << "," << y;
    }
}

TEST_F(QvxImageResampleTest, FilteredRepeatsTheEdgeOfALineOnePixelWide)
{
    QvxResampleKernel kernel;
    FillTent(kernel);
    const uint8_t pixel[3] = {200, 100, 50};
    std::vector<uint8_t> dest(5 * 4 * 3);
    ASSERT_TRUE(Qvx_ResizeImageFiltered(dest.data(), 5, 3, 20, pixel, 1, 1, 3, kernel, kResampleRGBToRGBA));
    for (size_t i = 0; i < 15; ++i)
    {
        const uint8_t* p = dest.data() + (i / 5) * 20 + (i % 5) * 4;
        EXPECT_EQ(p[0], 200);
        EXPECT_EQ(p[1], 100);
        EXPECT_EQ(p[2], 50);
        EXPECT_EQ(p[3], 255);
    }
}

TEST_F(QvxImageResampleTest, BadSizesAndKindsLeaveTheDestinationUntouched)
{
    QvxResampleKernel kernel;
    FillTent(kernel);
    const uint8_t source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case
    {
        int32_t dw, dh, sw, sh;
        int kind;
    };
    const Case cases[] = {{0, 2, 2, 2, 1}, {2, -1, 2, 2, 1}, {2, 2, 0, 2, 1}, {2, 2, 2, -5, 1},
                          {2, 2, 2, 2, 4}, {2, 2, 2, 2, -1}};
    for (const Case& c : cases)
    {
        uint8_t dest[16];
        std::memset(dest, 0xEE, sizeof(dest));
        EXPECT_FALSE(Qvx_ResizeImageNearest(dest, c.dw, c.dh, 8, source, c.sw, c.sh, 8, c.kind));
        EXPECT_FALSE(Qvx_ResizeImageBilinear(dest, c.dw, c.dh, 8, source, c.sw, c.sh, 8, c.kind));
        EXPECT_FALSE(Qvx_ResizeImageFiltered(dest, c.dw, c.dh, 8, source, c.sw, c.sh, 8, kernel, c.kind));
        for (uint8_t b : dest)
            ASSERT_EQ(b, 0xEE);
    }
}

TEST_F(QvxImageResampleTest, FilteredRefusesAnIntermediateBlockAboveTheImageLimit)
{
    QvxResampleKernel kernel;
    FillTent(kernel);
    uint8_t dest[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const uint8_t source[4] = {};
    // 40000 x 40000 x 4 bytes: refused before anything is read or written.
    EXPECT_FALSE(Qvx_ResizeImageFiltered(dest, 40000, 1, 4, source, 1, 40000, 4, kernel, kResampleRGBA));
    EXPECT_EQ(dest[0], 0xEE);
}
}
