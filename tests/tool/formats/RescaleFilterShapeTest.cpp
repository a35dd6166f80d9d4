/*
 * Checks the weighting curves used for rescaling, the integer tables sampled from them, the Bessel
 * functions and the choice of target sizes. Constant tables hold the cases for curves, radii and
 * sizes, and a test walks through each. The weight test builds on the curve test: it takes
 * Evaluate as correct, compares SampleWeights with it, then pins a few entries to plain numbers.
 */
#include "tool/formats/RescaleFilterShape.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tool/args/ExportSettings.h"

namespace
{
// One point of a curve, with x in pixels from the centre. Only non-negative x are listed, because
// the test also tries -x.
struct ShapeCase
{
    int32_t code;
    float x;
    float expected;
};

// Values of the shapes worked out in double precision from their formulas.
const ShapeCase kShapes[] = {
    {kFilterTriangle, 0.0f, 1.0f},         {kFilterTriangle, 0.25f, 0.75f},
    {kFilterTriangle, 1.0f, 0.0f},         {kFilterTriangle, 1.5f, 0.0f},
    {kFilterQuadratic, 0.0f, 0.75f},       {kFilterQuadratic, 0.25f, 0.6875f},
    {kFilterQuadratic, 1.0f, 0.125f},      {kFilterQuadratic, 1.5f, 0.0f},
    {kFilterCatrom, 0.0f, 1.0f},           {kFilterCatrom, 0.25f, 0.8671875f},
    {kFilterCatrom, 0.5f, 0.5625f},        {kFilterCatrom, 1.5f, -0.0625f},
    {kFilterCatrom, 2.5f, 0.0f},           {kFilterMitchell, 0.0f, 0.8888889f},
    {kFilterMitchell, 0.25f, 0.7821181f},  {kFilterMitchell, 1.0f, 0.0555556f},
    {kFilterMitchell, 1.5f, -0.0347222f},  {kFilterMitchell, 2.5f, 0.0f},
    {kFilterGaussian, 0.0f, 0.7978846f},   {kFilterGaussian, 0.5f, 0.4839414f},
    {kFilterGaussian, 1.5f, 0.0088637f},   {kFilterSinc, 0.0f, 1.0f},
    {kFilterSinc, 0.25f, 0.9003163f},      {kFilterSinc, 1.0f, 0.0f},
    {kFilterSinc, 1.5f, -0.2122066f},      {kFilterSinc, 3.75f, -0.0600211f},
    {kFilterBessel, 0.0f, 0.7853982f},     {kFilterBessel, 0.25f, 0.7263757f},
    {kFilterBessel, 1.0f, 0.1423077f},     {kFilterBessel, 1.5f, -0.0938860f},
    {kFilterBessel, 3.75f, -0.0310207f},   {kFilterHanning, 0.0f, 1.0f},
    {kFilterHanning, 0.25f, 0.8535534f},   {kFilterHanning, 0.5f, 0.5f},
    {kFilterHamming, 0.0f, 1.0f},          {kFilterHamming, 0.25f, 0.8652691f},
    {kFilterHamming, 1.0f, 0.08f},         {kFilterBlackman, 0.0f, 1.0f},
    {kFilterBlackman, 0.25f, 0.8861841f},  {kFilterBlackman, 1.5f, -0.1177265f},
    {kFilterBlackman, 3.75f, -0.0002111f}, {kFilterBlackman, 4.5f, 0.0f},
    {kFilterKaiser, 0.0f, 1.0f},           {kFilterKaiser, 0.25f, 0.8318738f},
    {kFilterKaiser, 0.5f, 0.4619385f},     {kFilterKaiser, 1.0f, 0.0f},
    {kFilterKaiser, 1.5f, 0.0f},           {kFilterCubic, 0.0f, 0.8889f},
    {kFilterCubic, 0.25f, 0.7821242f},     {kFilterCubic, 1.0f, 0.05555f},
    {kFilterCubic, 1.5f, -0.0347187f},     {kFilterCubic, 2.5f, 0.0f},
};

struct RadiusCase
{
    int32_t code;
    float radius;
};

// A radius of 0 means that the filter has no kernel, which the test confirms through HasKernel.
// This holds for kFilterBox and the bare code 18.
const RadiusCase kRadii[] = {
    {kFilterBox, 0.0f},       {kFilterTriangle, 1.0f}, {kFilterQuadratic, 1.5f}, {kFilterCatrom, 2.0f},
    {kFilterMitchell, 2.0f},  {kFilterGaussian, 2.0f}, {kFilterSinc, 4.0f},      {kFilterBessel, 3.2383f},
    {kFilterHanning, 1.0f},   {kFilterHamming, 1.0f},  {kFilterBlackman, 4.0f},  {kFilterKaiser, 1.0f},
    {kFilterCubic, 2.0f},     {18, 0.0f},
};

struct SizeCase
{
    uint32_t width, height;
    int32_t mode;
    uint32_t expectedWidth, expectedHeight;
};

// Each side is sized on its own. kRescaleNearest goes by ratio, not difference: between 64 and 128
// the switch lies near 90.5, so 91 gives 128 although 64 is fewer pixels away. kRescaleNextLow
// halves the kRescaleLow size but stops at 1: 100 gives 64, then 32. kRescaleMult4 rounds up, so
// 101 gives 104. In the last row the next power would be 2^32, which does not fit in 32 bits, so
// 2^31 is expected.
const SizeCase kSizes[] = {
    {100, 60, kRescaleNone, 100, 60},     {100, 60, kRescaleHi, 128, 64},
    {100, 60, kRescaleNearest, 128, 64},  {100, 60, kRescaleLow, 64, 32},
    {100, 60, kRescaleNextLow, 32, 16},   {100, 60, kRescaleMult4, 100, 60},
    {2, 1, kRescaleNextLow, 1, 1},        {3, 4, kRescaleNextLow, 1, 2},
    {64, 64, kRescaleHi, 64, 64},         {3, 200, kRescaleHi, 4, 256},
    {1, 1, kRescaleHi, 1, 1},             {1, 1, kRescaleNearest, 1, 1},
    {90, 91, kRescaleNearest, 64, 128},   {5, 6, kRescaleNearest, 4, 8},
    {101, 1, kRescaleMult4, 104, 4},      {0, 7, kRescaleHi, 0, 8},
    // A floating log2 puts 2^29 above itself; the exact form does not.
    {1u << 29, 1u << 31, kRescaleHi, 1u << 29, 1u << 31},
    {(1u << 31) + 1, 3, kRescaleHi, 1u << 31, 4},
};
}

TEST(RescaleFilterShapeTest, ShapesHaveTheirFormulaValues)
{
    for (const ShapeCase& c : kShapes)
    {
        RescaleFilterShape filter(c.code);
        EXPECT_NEAR(filter.Evaluate(c.x), c.expected, 2e-6) << "code " << c.code << " at " << c.x;
        // The curves are even functions, so the mirrored point must give the same value.
        EXPECT_NEAR(filter.Evaluate(-c.x), c.expected, 2e-6) << "code " << c.code << " at " << -c.x;
    }
}

TEST(RescaleFilterShapeTest, TriangleAndQuadraticHaveRealKernels)
{
    // Both names once gave an empty kernel; each must weigh neighbours now.
    for (int32_t code : {kFilterTriangle, kFilterQuadratic})
    {
        RescaleFilterShape filter(code);
        EXPECT_TRUE(filter.HasKernel());
        EXPECT_GT(filter.Evaluate(0.5f), 0.0f);
    }
}

TEST(RescaleFilterShapeTest, EachFilterHasItsRadius)
{
    for (const RadiusCase& c : kRadii)
    {
        RescaleFilterShape filter(c.code);
        EXPECT_FLOAT_EQ(filter.Radius(), c.radius) << "code " << c.code;
        EXPECT_EQ(filter.HasKernel(), c.radius > 0.0f) << "code " << c.code;
    }
}

TEST(RescaleFilterShapeTest, WeightTableIsSampledAt256PointsPerPixelAroundItsCentre)
{
    for (int32_t code = kFilterTriangle; code <= kFilterCubic; ++code)
    {
        RescaleFilterShape filter(code);
        // The table covers whole pixels on both sides, so the radius is rounded up before
        // doubling: the quadratic's 1.5 becomes 2 and gives 4 taps, or 1024 entries.
        const uint32_t taps = 2 * uint32_t(std::ceil(filter.Radius()));
        // One entry more than SampleWeights may fill; its marker value must survive the call.
        std::vector<int16_t> table(taps * 256 + 1, int16_t(0x7777));
        filter.SampleWeights(table.data(), taps);
        EXPECT_EQ(table[taps * 256], int16_t(0x7777)) << "code " << code << " wrote past its table";
        const uint32_t centre = taps * 128;
        for (uint32_t i = 0; i < centre; ++i)
        {
            const float x = float(i) / 256.0f;
            // Weights are fixed-point numbers with 16384 for 1.0. Adding a half before the cast
            // rounds positive values to the nearest step.
            const int16_t expected = int16_t(int32_t(filter.Evaluate(x) * 16384.0f + 0.5f));
            ASSERT_EQ(table[centre + i], expected) << "code " << code << " i " << i;
            if (i > 0)
                ASSERT_EQ(table[centre - i], expected) << "code " << code << " i " << i;
        }
        // The loop leaves out entry 0, because its mirror would lie one past the end, at taps *
        // 256. It is expected to repeat the last entry instead.
        EXPECT_EQ(table[0], table[taps * 256 - 1]) << "code " << code;
    }
    // Fixed points of the shapes: 1.0 is 16384, Catmull-Rom at half a pixel 0.5625.
    RescaleFilterShape catrom(kFilterCatrom);
    // Catmull-Rom has radius 2, hence 4 taps and a centre at 4 * 128 = 512. Half a pixel is 128
    // entries away, and 0.5625 * 16384 is 9216.
    std::vector<int16_t> table(4 * 256);
    catrom.SampleWeights(table.data(), 4);
    EXPECT_EQ(table[512], 16384);
    EXPECT_EQ(table[512 + 128], 9216);
    EXPECT_EQ(table[512 - 128], 9216);
    // 1.5 pixels: -0.0625, and adding a half before truncating moves it towards 0.
    EXPECT_EQ(table[512 + 384], -1023);
}

TEST(RescaleFilterShapeTest, BesselFunctionsMatchKnownValues)
{
    EXPECT_NEAR(BesselJ(1, 1.0), 0.4400505857, 1e-6);
    EXPECT_NEAR(BesselJ(1, 10.0), 0.0434727462, 1e-6);
    EXPECT_NEAR(BesselJ(1, 20.0), 0.0668331242, 1e-6);
    // J1 is an odd function, so a negative argument flips the sign.
    EXPECT_NEAR(BesselJ(1, -1.0), -0.4400505857, 1e-6);
    EXPECT_NEAR(BesselJ(0, 1.0), 0.7651976866, 1e-6);
    EXPECT_EQ(BesselJ(0, 0.0), 1.0);
    // The true value is about 5e-8, but exactly 0 is expected for an argument this close to zero.
    EXPECT_EQ(BesselJ(1, 1e-7), 0.0);
    // The wider tolerance suits the larger result: 1e-4 against about 91 is still roughly one part
    // in a million.
    EXPECT_NEAR(BesselI0(6.33), 90.92889005, 1e-4);
    EXPECT_EQ(BesselI0(0.0), 1.0);
}

TEST(RescaleFilterShapeTest, RescaleModesGiveTheirTargetSizes)
{
    for (const SizeCase& c : kSizes)
    {
        uint32_t w = 0, h = 0;
        ComputeRescaledSize(c.width, c.height, c.mode, &w, &h);
        EXPECT_EQ(w, c.expectedWidth) << c.width << "x" << c.height << " mode " << c.mode;
        EXPECT_EQ(h, c.expectedHeight) << c.width << "x" << c.height << " mode " << c.mode;
    }
}
