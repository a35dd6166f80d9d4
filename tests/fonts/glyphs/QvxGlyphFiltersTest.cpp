/*
 * Checks the glyph filters by comparing their output with slow reference formulas written out in
 * floating point, or with small tables of worked values. The seeded generators build repeatable
 * coverage images. The blur comparisons keep an unblurred copy, because the filters work in place
 * and the reference sum must read the original pixels. Rows and columns are blurred in separate
 * passes of the loops, with the other axis given zero, so a one-dimensional kernel is enough as
 * the reference.
 */
#include "fonts/glyphs/QvxGlyphFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/support/KernelFixture.h"

namespace
{
class QvxGlyphFiltersTest : public KernelTest
{
};

// A test image: blobs of coverage inside a zero border of `border` pixels.
std::vector<uint8_t> BlobImage(uint32_t width, uint32_t height, uint32_t border, uint32_t seed)
{
    // Assumes a nonzero size. Whatever the loops below skip stays zero, which is what forms the
    // border.
    std::vector<uint8_t> image(size_t(width) * height, 0);
    // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same image on every run
    // and a failure can be reproduced from its seed.
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The low bits of a generator with a power-of-two modulus repeat after short periods, so
        // they are dropped before callers take a remainder.
        return state >> 8;
    };
    // Adding the border to y, rather than subtracting it from height, keeps the unsigned
    // comparison correct when the border exceeds the height: the loop simply doesn't run.
    for (uint32_t y = border; y + border < height; ++y)
        for (uint32_t x = border; x + border < width; ++x)
            image[size_t(y) * width + x] = (next() % 3 == 0) ? 0 : uint8_t(next() % 256);
    return image;
}

// Glyph-like coverage: solid boxes with soft edges inside a zero border.
std::vector<uint8_t> BoxImage(uint32_t width, uint32_t height, uint32_t seed)
{
    // Width and height must be at least 3, since next(width / 3) and next(height / 3) would
    // otherwise take a remainder by zero.
    std::vector<uint8_t> image(size_t(width) * height, 0);
    uint32_t state = seed * 2654435761u + 7;
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (int box = 0; box < 4; ++box)
    {
        // Boxes start at least 8 pixels in, and the loops stop 8 pixels short of the far edges, so
        // larger boxes are clipped rather than written out of bounds. At width 64, x0 lies in
        // 8..39 and x stays below 56.
        const uint32_t x0 = 8 + next(width / 2), y0 = 8 + next(height / 2);
        const uint32_t x1 = x0 + 2 + next(width / 3), y1 = y0 + 2 + next(height / 3);
        // Boxes may overlap, and the later one overwrites the earlier. Its first row and column
        // get partial coverage from 60 to 209; the rest is solid 255.
        for (uint32_t y = y0; y < y1 && y + 8 < height; ++y)
            for (uint32_t x = x0; x < x1 && x + 8 < width; ++x)
                image[size_t(y) * width + x] = (x == x0 || y == y0) ? uint8_t(60 + next(150)) : 255;
    }
    return image;
}

// The published first entries of stack blur's tables.
TEST_F(QvxGlyphFiltersTest, StackBlurTablesAreThePublishedOnes)
{
    // Indexed by radius, 0 to 16. Radius 2 pairs 456 with shift 12: 456 / 4096 is about 0.1113,
    // close to 1/9.
    const uint32_t mul[] = {512, 512, 456, 512, 328, 456, 335, 512, 405, 328, 271, 456, 388, 335, 292, 512, 454};
    const uint32_t shift[] = {9, 11, 12, 13, 13, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16, 17, 17};
    for (uint32_t r = 0; r < sizeof mul / sizeof mul[0]; ++r)
    {
        EXPECT_EQ(QvxGlyphFilters::StackBlurMultiplier(r), mul[r]) << r;
        EXPECT_EQ(QvxGlyphFilters::StackBlurShift(r), shift[r]) << r;
    }
    EXPECT_EQ(QvxGlyphFilters::StackBlurMultiplier(254), 259u);
    EXPECT_EQ(QvxGlyphFilters::StackBlurShift(254), 24u);
    // Every entry divides by (r + 1)^2 within a part in 256.
    for (uint32_t r = 0; r <= QvxGlyphFilters::kMaxStackBlurRadius; ++r)
    {
        // Multiplier over 2^shift stands in for a division, so its product with (r + 1)^2 should
        // be near 1. Radius 254 gives 259 * 65025 / 2^24, about 1.0038, just inside the 1/256
        // limit.
        const double d = double(r + 1) * (r + 1);
        const double got = double(QvxGlyphFilters::StackBlurMultiplier(r)) /
                           std::ldexp(1.0, int(QvxGlyphFilters::StackBlurShift(r)));
        EXPECT_NEAR(got * d, 1.0, 1.0 / 256.0) << r;
    }
}

TEST_F(QvxGlyphFiltersTest, SpreadOfTheTripleRowMatchesADirectConvolution)
{
    // These add up to about 1.0497, not 1, so the reference divides by their sum.
    const double weights[] = {0.05263158, 0.2222222, 0.5, 0.2222222, 0.05263158};
    double sum = 0;
    for (double w : weights)
        sum += w;
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        std::vector<uint8_t> row = BlobImage(60, 1, 0, seed);
        row[0] = 255;  // the edges spread only inward
        row[59] = 255;
        std::vector<uint8_t> out(row.size());
        QvxGlyphFilters::SpreadRow(row.data(), uint32_t(row.size()), out.data());
        for (int x = 0; x < 60; ++x)
        {
            // Neighbours outside the row add nothing and the remaining weights aren't rescaled, so
            // the end pixels lose some coverage.
            double expected = 0;
            for (int k = -2; k <= 2; ++k)
                if (x + k >= 0 && x + k < 60)
                    expected += row[size_t(x + k)] * weights[k + 2] / sum;
            // Each of the five table entries is floored: at most 5 levels below.
            EXPECT_LE(out[size_t(x)], expected + 1e-9) << "seed " << seed << " x " << x;
            // Strictly greater, because each floor loses less than one level. The 1e-9 above only
            // absorbs floating-point error.
            EXPECT_GT(out[size_t(x)], expected - 5.0) << "seed " << seed << " x " << x;
        }
    }
    // Full coverage stays below 256: the byte additions never wrap.
    std::vector<uint8_t> full(9, 255), out(9);
    QvxGlyphFilters::SpreadRow(full.data(), 9, out.data());
    // Worked out per entry: 255 times the normalised weights is about 12.8, 54.0 (just under),
    // 121.5, and the floors 12 + 53 + 121 + 53 + 12 make 251.
    EXPECT_EQ(out[4], 251);
}

// The reference weights rise linearly to the centre: radius 2 uses 1, 2, 3, 2, 1, which add up to
// 9, or (r + 1)^2.
TEST_F(QvxGlyphFiltersTest, StackBlurEqualsTheTriangularKernelWithinOneLevel)
{
    const uint32_t width = 40, height = 30;
    for (uint32_t radius : {1u, 2u, 3u, 5u, 9u, 16u})
    {
        for (int axis = 0; axis < 2; ++axis)
        {
            std::vector<uint8_t> source = BlobImage(width, height, 3, radius * 7 + uint32_t(axis));
            std::vector<uint8_t> blurred = source;
            QvxGlyphFilters::StackBlur(blurred.data(), width, height, width, axis == 0 ? radius : 0,
                                       axis == 1 ? radius : 0);
            const int r = int(radius);
            for (int y = 0; y < int(height); ++y)
                for (int x = 0; x < int(width); ++x)
                {
                    double sum = 0;
                    for (int k = -r; k <= r; ++k)
                    {
                        // Pixels beyond the image repeat its edge.
                        int sx = axis == 0 ? x + k : x, sy = axis == 1 ? y + k : y;
                        sx = sx < 0 ? 0 : sx >= int(width) ? int(width) - 1 : sx;
                        sy = sy < 0 ? 0 : sy >= int(height) ? int(height) - 1 : sy;
                        sum += double(r + 1 - std::abs(k)) * source[size_t(sy) * width + size_t(sx)];
                    }
                    const double expected = sum / double((r + 1) * (r + 1));
                    EXPECT_NEAR(blurred[size_t(y) * width + size_t(x)], expected, 1.0)
                        << "radius " << radius << " axis " << axis << " at " << x << "," << y;
                }
        }
    }
}

// The recursive filter's response is about a tenth wider than its nominal sigma (and
// more below sigma 0.5, where its constants are extrapolated), so sharp glyph edges differ
// from the exact Gaussian by up to about 3% of full coverage.
TEST_F(QvxGlyphFiltersTest, GaussianEqualsAnExactGaussianWithinAFewLevels)
{
    const uint32_t width = 64, height = 48;
    // One scratch line serves all the calls, across changing blur sizes and both axes.
    QvxGlyphFilters::FloatLine scratch;
    struct Row
    {
        float blur;
        int tolerance;
    } rows[] = {{1.0f, 16}, {2.5f, 8}, {4.0f, 8}, {7.5f, 8}, {15.75f, 8}};
    for (const Row& row : rows)
    {
        const float blur = row.blur;
        // Sigma is half the blur value, with blur held to at least 0.62. Blur 15.75 gives sigma
        // 7.875 and a reach of 48, so the kernel has 97 entries.
        const double sigma = double(blur > 0.62f ? blur : 0.62f) / 2.0;
        const int reach = int(std::ceil(sigma * 6));
        std::vector<double> kernel(size_t(2 * reach + 1));
        double total = 0;
        for (int k = -reach; k <= reach; ++k)
            total += kernel[size_t(k + reach)] = std::exp(-double(k) * k / (2 * sigma * sigma));
        for (int axis = 0; axis < 2; ++axis)
        {
            std::vector<uint8_t> source = BoxImage(width, height, uint32_t(blur * 4) + uint32_t(axis));
            std::vector<uint8_t> blurred = source;
            QvxGlyphFilters::GaussianBlur(blurred.data(), width, height, width, axis == 0 ? blur : 0.0f,
                                          axis == 1 ? blur : 0.0f, &scratch);
            int worst = 0;
            for (int y = 0; y < int(height); ++y)
                for (int x = 0; x < int(width); ++x)
                {
                    double sum = 0;
                    for (int k = -reach; k <= reach; ++k)
                    {
                        const int sx = axis == 0 ? x + k : x, sy = axis == 1 ? y + k : y;
                        // Pixels outside count as zero, yet the sum is still divided by the whole
                        // kernel's total, so coverage fades near the edges. The stack blur
                        // reference repeats the edge instead.
                        if (sx >= 0 && sx < int(width) && sy >= 0 && sy < int(height))
                            sum += kernel[size_t(k + reach)] * source[size_t(sy) * width + size_t(sx)];
                    }
                    const uint8_t got = blurred[size_t(y) * width + size_t(x)];
                    const int diff = std::abs(int(got) - int(std::lround(sum / total)));
                    worst = diff > worst ? diff : worst;
                }
            EXPECT_LE(worst, row.tolerance) << "blur " << blur << " axis " << axis;
        }
    }
}

// Blurs a single lit pixel at the centre, so any coverage off its row or column must have leaked
// into the axis whose blur is zero.
TEST_F(QvxGlyphFiltersTest, BlurInOneAxisLeavesTheOtherAxisAlone)
{
    const uint32_t width = 21, height = 21;
    QvxGlyphFilters::FloatLine scratch;
    for (int gaussian = 0; gaussian < 2; ++gaussian)
    {
        for (int axis = 0; axis < 2; ++axis)
        {
            std::vector<uint8_t> image(width * height, 0);
            image[10 * width + 10] = 255;
            if (gaussian)
                QvxGlyphFilters::GaussianBlur(image.data(), width, height, width, axis == 0 ? 3.0f : 0.0f,
                                              axis == 1 ? 3.0f : 0.0f, &scratch);
            else
                QvxGlyphFilters::StackBlur(image.data(), width, height, width, axis == 0 ? 3 : 0, axis == 1 ? 3 : 0);
            // Counts lit pixels other than the centre, so a filter that did nothing would fail.
            // Stack blur of radius 3 weights the neighbours 3, 2, 1 out of 16, leaving six lit.
            uint32_t spread = 0;
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                {
                    const bool onLine = axis == 0 ? y == 10 : x == 10;
                    if (!onLine)
                        EXPECT_EQ(image[y * width + x], 0) << gaussian << " " << axis << " at " << x << "," << y;
                    else if (image[y * width + x] && (axis == 0 ? x != 10 : y != 10))
                        ++spread;
                }
            EXPECT_GE(spread, 4u) << "the blurred axis spreads (gaussian " << gaussian << ")";
        }
    }
}

// Strength is in sixteenths: the result is (in - pivot) * strength / 16 + pivot, rounded and
// clamped to 0..255. Strength 24 with pivot 2 takes 100 to 98 * 1.5 + 2 = 149, while 48 with pivot
// 8 takes 2 to -10, stored as 0.
TEST_F(QvxGlyphFiltersTest, StrengthScalesAroundItsPivot)
{
    struct Row
    {
        uint32_t strength;
        int32_t pivot;
        uint8_t in;
        uint8_t out;
    } rows[] = {
        {16, 0, 137, 137}, {16, 8, 3, 3},   // 1.0 leaves every pixel as it is
        {32, 0, 100, 200}, {32, 0, 200, 255}, {8, 0, 101, 51}, {0, 0, 255, 0},
        {24, 2, 100, 149}, {24, 8, 4, 2},     {48, 8, 2, 0},   {255, 2, 3, 18},
    };
    for (const Row& row : rows)
    {
        uint8_t pixel[3] = {row.in, row.in, row.in};
        QvxGlyphFilters::ApplyStrength(pixel, 3, 1, 3, row.strength, row.pivot);
        EXPECT_EQ(pixel[1], row.out) << "strength " << row.strength << " pivot " << row.pivot << " in " << int(row.in);
    }
    // Strength 16 leaves a whole image untouched.
    std::vector<uint8_t> image = BlobImage(32, 32, 0, 5), copy = image;
    QvxGlyphFilters::ApplyStrength(image.data(), 32, 32, 32, 16, 2);
    EXPECT_EQ(image, copy);
}

// The expected values follow blurred * (255 - saved) / 255, rounded to nearest: 200 with 50 saved
// gives 200 * 205 / 255, about 160.8, so 161. Full saved coverage clears the pixel and none leaves
// it unchanged.
TEST_F(QvxGlyphFiltersTest, KnockOutCutsTheSavedCoverageOut)
{
    struct Row
    {
        uint8_t blurred, saved, out;
    } rows[] = {{255, 0, 255}, {255, 255, 0}, {128, 128, 64}, {200, 50, 161}, {0, 0, 0}, {1, 0, 1}};
    for (const Row& row : rows)
    {
        uint8_t pixel = row.blurred;
        QvxGlyphFilters::KnockOut(&pixel, 1, &row.saved, 1, 1, 1);
        EXPECT_EQ(pixel, row.out) << int(row.blurred) << " " << int(row.saved);
    }
}
}
