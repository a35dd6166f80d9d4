/*
 * Supplies the filter curves for resampling and the new side lengths of a rescaled image. A shape
 * is set up once from a filter code, which fixes its radius and any precomputed constants;
 * Evaluate then gives the curve's height at a distance, and SampleWeights turns the curve into a
 * symmetric fixed-point table. The two switches over the code must stay in step: a code with a
 * radius but no curve would yield a table of zeros. The rounding of sides is independent of the
 * shapes.
 */
#include "tool/formats/RescaleFilterShape.h"

#include <cmath>

#include "tool/args/ExportSettings.h"

namespace
{
constexpr float kPi = 3.14159265358979f;

// x must be 0 or more, which Evaluate ensures with fabs. The two cubics meet at x = 1: with b = c
// = 1/3 both give 1/18.
float MitchellNetravali(float x, float b, float c)
{
    if (x < 1.0f)
        return ((12.0f - 9.0f * b - 6.0f * c) * x * x * x + (-18.0f + 12.0f * b + 6.0f * c) * x * x + (6.0f - 2.0f * b)) /
               6.0f;
    if (x < 2.0f)
        return ((-b - 6.0f * c) * x * x * x + (6.0f * b + 30.0f * c) * x * x + (-12.0f * b - 48.0f * c) * x +
                (8.0f * b + 24.0f * c)) /
               6.0f;
    return 0.0f;
}

float Sinc(float x)
{
    if (x == 0.0f)
        return 1.0f;
    float px = kPi * x;
    return std::sin(px) / px;
}

// 0 <= log2(side) rounded down, for side >= 1.
uint32_t FloorLog2(uint32_t side)
{
    uint32_t e = 0;
    while (side >>= 1)
        ++e;
    return e;
}
}

RescaleFilterShape::RescaleFilterShape(int32_t code) : m_code(code)
{
    switch (code)
    {
    case kFilterTriangle:
        m_radius = 1.0f;
        break;
    case kFilterQuadratic:
        m_radius = 1.5f;
        break;
    case kFilterCatrom:
    case kFilterGaussian:
    case kFilterCubic:
        m_radius = 2.0f;
        break;
    case kFilterMitchell:
    {
        m_radius = 2.0f;
        // The same polynomials as in MitchellNetravali with b = c = 1/3, divided by 6 in advance
        // so that Evaluate only multiplies and adds.
        const float b = 1.0f / 3.0f, c = 1.0f / 3.0f;
        m_mitchell[0] = (12.0f - 9.0f * b - 6.0f * c) / 6.0f;
        m_mitchell[1] = (-18.0f + 12.0f * b + 6.0f * c) / 6.0f;
        m_mitchell[2] = (6.0f - 2.0f * b) / 6.0f;
        m_mitchell[3] = (-b - 6.0f * c) / 6.0f;
        m_mitchell[4] = (6.0f * b + 30.0f * c) / 6.0f;
        m_mitchell[5] = (-12.0f * b - 48.0f * c) / 6.0f;
        m_mitchell[6] = (8.0f * b + 24.0f * c) / 6.0f;
        break;
    }
    case kFilterSinc:
    case kFilterBlackman:
        m_radius = 4.0f;
        break;
    case kFilterBessel:
        m_radius = 3.2383f;
        break;
    case kFilterHanning:
    case kFilterHamming:
        m_radius = 1.0f;
        break;
    case kFilterKaiser:
        m_radius = 1.0f;
        m_kaiserScale = float(1.0 / BesselI0(6.33));
        break;
    default:
        // Box (and anything unknown) samples the nearest pixel: no kernel.
        break;
    }
}

// Not every curve is cut off at its radius: hanning, for instance, is 0 at x = 1 but back at 1 for
// x = 2. Callers have to stay within Radius().
float RescaleFilterShape::Evaluate(float x) const
{
    x = std::fabs(x);
    switch (m_code)
    {
    case kFilterTriangle:
        return x < 1.0f ? 1.0f - x : 0.0f;
    case kFilterQuadratic:
        // The quadratic B-spline: the smooth bell of three unit boxes convolved.
        if (x < 0.5f)
            return 0.75f - x * x;
        if (x < 1.5f)
            return 0.5f * (x - 1.5f) * (x - 1.5f);
        return 0.0f;
    case kFilterCatrom:
        if (x < 1.0f)
            return 1.5f * x * x * x - 2.5f * x * x + 1.0f;
        if (x < 2.0f)
            return -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
        return 0.0f;
    case kFilterMitchell:
        if (x < 1.0f)
            return m_mitchell[0] * x * x * x + m_mitchell[1] * x * x + m_mitchell[2];
        if (x < 2.0f)
            return m_mitchell[3] * x * x * x + m_mitchell[4] * x * x + m_mitchell[5] * x + m_mitchell[6];
        return 0.0f;
    case kFilterGaussian:
        return std::exp(-2.0f * x * x) * std::sqrt(2.0f / kPi);
    case kFilterSinc:
        return Sinc(x);
    case kFilterBessel:
        // J1(z) is close to z / 2 near 0, so J1(pi x) / (2x) tends to pi / 4.
        if (x == 0.0f)
            return kPi / 4.0f;
        return float(BesselJ(1, kPi * x)) / (2.0f * x);
    case kFilterHanning:
        return 0.5f + 0.5f * std::cos(kPi * x);
    case kFilterHamming:
        return 0.54f + 0.46f * std::cos(kPi * x);
    case kFilterBlackman:
        if (x > 4.0f)
            return 0.0f;
        return Sinc(x) * (0.42f + 0.5f * std::cos(kPi * x / 4.0f) + 0.08f * std::cos(2.0f * kPi * x / 4.0f));
    case kFilterKaiser:
        // The window ends at 1, where the square root would turn negative.
        if (x >= 1.0f)
            return 0.0f;
        return float(BesselI0(6.33f * std::sqrt(1.0f - x * x))) * m_kaiserScale;
    case kFilterCubic:
        return MitchellNetravali(x, 0.3333f, 0.3333f);
    default:
        return 0.0f;
    }
}

// The table must have room for taps x 256 entries. With 2 taps the centre is 256 and x stays below
// 1; the triangle at i = 64 gives 0.75 x 16384 = 12288 in entries 192 and 320.
void RescaleFilterShape::SampleWeights(int16_t* table, uint32_t taps) const
{
    if (!table || taps == 0)
        return;
    const uint32_t centre = taps * 128;
    for (uint32_t i = 0; i < centre; ++i)
    {
        float x = float(i) / 256.0f;
        float scaled = Evaluate(x) * 16384.0f + 0.5f;
        // Every shape stays within [-2, 2]; the clamp only keeps the cast defined.
        if (scaled > 32767.0f)
            scaled = 32767.0f;
        else if (scaled < -32768.0f)
            scaled = -32768.0f;
        int16_t weight = int16_t(int32_t(scaled));
        table[centre - i] = weight;
        table[centre + i] = weight;
    }
    table[0] = table[taps * 256 - 1];
}

double BesselJ(int32_t order, double x)
{
    if (order < 0)
        return 0.0;
    const double ax = std::fabs(x);
    if (ax <= 1e-6)
        return order == 0 ? 1.0 : 0.0;

    // Two estimates of an order far enough up for the arbitrary start values to lose their
    // influence; the larger one is used. For order 1 and x = pi they are about 3.8 and 9.1, so the
    // first pass starts at 9.
    double fromOrder = order + 2 + ax / 4.0;
    double fromX = ax <= 5.0 ? ax + 6.0 : std::fabs(60.0 / x + 1.4 * x);
    int32_t start = int32_t(fromOrder > fromX ? fromOrder : fromX);

    double previous = 0.0;
    // The estimate converges within a few restarts; the bound only guards the loop.
    for (int32_t attempt = 0; attempt < 64; ++attempt, start += 3)
    {
        // Runs J_{k-1} = (2k / x) J_k - J_{k+1} down from an arbitrary small J_start, then
        // scales by the identity J0 + 2 (J2 + J4 + ...) = 1.
        double above = 0.0, current = 1e-30;
        double atOrder = start == order ? current : 0.0;
        double evenSum = (start % 2 == 0 && start > 0) ? current : 0.0;
        for (int32_t k = start; k > 0; --k)
        {
            double below = (2.0 * k / x) * current - above;
            above = current;
            current = below;
            const int32_t n = k - 1;
            if (n == order)
                atOrder = current;
            if (n > 0 && n % 2 == 0)
                evenSum += current;
            // Keeps the growing values within range; the ratio is all that matters.
            if (std::fabs(current) > 1e200)
            {
                current *= 1e-200;
                above *= 1e-200;
                atOrder *= 1e-200;
                evenSum *= 1e-200;
            }
        }
        // current is now the unscaled J0, so the divisor is the left side of the identity and the
        // arbitrary 1e-30 cancels out.
        double value = atOrder / (current + 2.0 * evenSum);
        // The first attempt has nothing to compare with; later ones stop when starting 3 orders
        // higher changes the result by less than 1e-6.
        if (attempt > 0 && std::fabs(value - previous) < 1e-6)
            return value;
        previous = value;
    }
    return previous;
}

double BesselI0(double x)
{
    const double quarterSquare = x * x / 4.0;
    double sum = 1.0, term = 1.0;
    // Each term is the previous one times (x^2 / 4) / k^2. Terms grow while k is below |x| / 2 and
    // shrink after that, so a term of 1e-6 or less marks the tail.
    for (int32_t k = 1; k < 500; ++k)
    {
        term *= quarterSquare / (double(k) * double(k));
        sum += term;
        if (term <= 1e-6)
            break;
    }
    return sum;
}

uint32_t RescaledSide(uint32_t side, int32_t mode)
{
    if (side == 0)
        return 0;
    // Exact integer forms of 2^round(log2 side) and its neighbours: a floating log2 is
    // off by one for some large powers of two.
    const uint32_t low = FloorLog2(side);
    const bool isPower = (side & (side - 1)) == 0;
    switch (mode)
    {
    case kRescaleNearest:
    {
        // 2^e is nearest when side >= 2^(e - 0.5), that is side^2 >= 2^(2e - 1).
        uint32_t e = low + 1;
        // Side 5 goes to 4, since 25 < 32; side 6 goes to 8, since 36 >= 32.
        uint64_t square = uint64_t(side) * side;
        uint32_t chosen = (2 * e - 1 < 64 && square >= (uint64_t(1) << (2 * e - 1))) ? e : low;
        return chosen > 31 ? 0x80000000u : 1u << chosen;
    }
    case kRescaleHi:
    {
        uint32_t e = isPower ? low : low + 1;
        return e > 31 ? 0x80000000u : 1u << e;
    }
    case kRescaleLow:
        return 1u << low;
    case kRescaleNextLow:
        // 17 gives 8 and 3 gives 1. Side 1 must not reach the shift, whose count would be -1.
        return side > 2 ? 1u << (low - 1) : 1u;
    case kRescaleMult4:
        // 13 gives 16. Above 0xFFFFFFFC adding 3 would wrap and give 0, so the largest 32-bit
        // multiple of 4 is returned.
        return side > 0xFFFFFFFCu ? 0xFFFFFFFCu : (side + 3) & ~3u;
    default:
        return side;
    }
}
