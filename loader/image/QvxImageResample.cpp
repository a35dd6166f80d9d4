#include "loader/image/QvxImageResample.h"

#include <cmath>
#include <cstring>

#include "loader/image/QvxImage.h"

namespace
{
// Bytes of a source and of a destination pixel, and of the filter's intermediate pixel.
struct KindSizes
{
    uint32_t source;
    uint32_t dest;
    uint32_t channels; // components that are scaled
};

bool SizesOf(int kind, KindSizes* sizes)
{
    switch (kind)
    {
    case kResampleRGB:
        *sizes = {3, 3, 3};
        return true;
    case kResampleRGBA:
        *sizes = {4, 4, 4};
        return true;
    case kResampleRGBToRGBA:
        *sizes = {3, 4, 3};
        return true;
    case kResampleA8:
        *sizes = {1, 1, 1};
        return true;
    default:
        return false;
    }
}

// Positions above this many source pixels would not fit 31 bits in 1/256 pixel.
constexpr int32_t kMaxLength = (INT32_MAX >> 8) - 1;

bool ValidSizes(int32_t dw, int32_t dh, int32_t sw, int32_t sh)
{
    return dw > 0 && dh > 0 && sw > 0 && sh > 0 && dw <= kMaxLength && dh <= kMaxLength && sw <= kMaxLength &&
           sh <= kMaxLength;
}

// The sample positions of both axes.
struct Positions
{
    VScratchBuffer<int32_t> x;
    VScratchBuffer<int32_t> y;

    bool Make(int32_t dw, int32_t dh, int32_t sw, int32_t sh)
    {
        return x.Reserve(uint32_t(dw)) && y.Reserve(uint32_t(dh)) && Qvx_ComputeSamplePositions(sw, dw, x.Data()) &&
               Qvx_ComputeSamplePositions(sh, dh, y.Data());
    }
};

inline uint8_t ClampComponent(int32_t sum)
{
    int32_t v = sum >> 14;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One line of the filter: `count` output samples from `length` source samples, each
// `sourceStep` bytes apart; output sample i lands `destStep` bytes after sample i - 1.
// With `addAlpha` a fourth byte of 255 follows the scaled components.
template <uint32_t Channels>
void ResampleLine(uint8_t* dest, int32_t destStep, int32_t count, const uint8_t* source, int32_t sourceStep,
                  int32_t length, const int32_t* positions, const QvxResampleKernel& kernel, bool addAlpha)
{
    const int32_t taps = int32_t(kernel.GetTaps());
    const int16_t* weights = kernel.Weights();
    const int32_t last = length - 1;
    if (taps == 0)
    {
        // No taps weigh nothing: every sample is the rounding term alone, 0.
        for (int32_t i = 0; i < count; ++i, dest += destStep)
        {
            for (uint32_t c = 0; c < Channels; ++c)
                dest[c] = 0;
            if (addAlpha)
                dest[Channels] = 255;
        }
        return;
    }

    auto clamped = [&](int32_t i, uint8_t* out) {
        int32_t v = positions[i] - 128;
        int32_t base = (v >> 8) + kernel.GetFirstTap();
        int32_t column = 255 - (v & 255);
        int32_t sums[Channels];
        for (uint32_t c = 0; c < Channels; ++c)
            sums[c] = 8192;
        for (int32_t k = 0; k < taps; ++k)
        {
            int32_t at = base + k;
            at = at < 0 ? 0 : (at > last ? last : at);
            const uint8_t* s = source + ptrdiff_t(at) * sourceStep;
            int32_t w = weights[k * 256 + column];
            for (uint32_t c = 0; c < Channels; ++c)
                sums[c] += w * s[c];
        }
        for (uint32_t c = 0; c < Channels; ++c)
            out[c] = ClampComponent(sums[c]);
        if (addAlpha)
            out[Channels] = 255;
    };
    auto inner = [&](int32_t i, uint8_t* out) {
        int32_t v = positions[i] - 128;
        int32_t base = (v >> 8) + kernel.GetFirstTap();
        const int16_t* w = weights + (255 - (v & 255));
        const uint8_t* s = source + ptrdiff_t(base) * sourceStep;
        int32_t sums[Channels];
        for (uint32_t c = 0; c < Channels; ++c)
            sums[c] = 8192;
        for (int32_t k = 0; k < taps; ++k, w += 256, s += sourceStep)
            for (uint32_t c = 0; c < Channels; ++c)
                sums[c] += *w * s[c];
        for (uint32_t c = 0; c < Channels; ++c)
            out[c] = ClampComponent(sums[c]);
        if (addAlpha)
            out[Channels] = 255;
    };
    auto baseOf = [&](int32_t i) { return ((positions[i] - 128) >> 8) + kernel.GetFirstTap(); };

    // Positions only grow, so the samples whose taps reach past the start come first and
    // those that reach past the end last; the ones between read the line directly.
    int32_t i = 0;
    uint8_t* out = dest;
    for (; i < count && baseOf(i) < 0; ++i, out += destStep)
        clamped(i, out);
    for (; i < count && baseOf(i) + taps <= length; ++i, out += destStep)
        inner(i, out);
    for (; i < count; ++i, out += destStep)
        clamped(i, out);
}

void ResampleLineFor(uint32_t channels, uint8_t* dest, int32_t destStep, int32_t count, const uint8_t* source,
                     int32_t sourceStep, int32_t length, const int32_t* positions, const QvxResampleKernel& kernel,
                     bool addAlpha)
{
    switch (channels)
    {
    case 1:
        ResampleLine<1>(dest, destStep, count, source, sourceStep, length, positions, kernel, addAlpha);
        break;
    case 3:
        ResampleLine<3>(dest, destStep, count, source, sourceStep, length, positions, kernel, addAlpha);
        break;
    default:
        ResampleLine<4>(dest, destStep, count, source, sourceStep, length, positions, kernel, addAlpha);
        break;
    }
}
}

// ---------------------------------------------------------------------------------------
// QvxResampleKernel

bool QvxResampleKernel::SetSupport(float radius)
{
    m_radius = 0.0f;
    m_taps = 0;
    m_firstTap = 1;
    if (!(radius >= 0.0f) || radius > kMaxRadius)
        return false;
    uint32_t taps = 2 * uint32_t(std::ceil(radius));
    if (!m_weights.Reserve(taps * 256))
        return false;
    m_weights.SetLength(taps * 256);
    if (taps)
        std::memset(m_weights.Data(), 0, size_t(taps) * 256 * sizeof(int16_t));
    m_radius = radius;
    m_taps = taps;
    m_firstTap = 1 - int32_t(taps / 2);
    return true;
}

void QvxResampleKernel::NormalizeWeights()
{
    const uint32_t taps = m_taps;
    if (taps == 0)
        return;
    int16_t* w = m_weights.Data();
    // The side of the centre that the next correction unit goes to; it alternates across
    // the whole table, so that rounding errors spread evenly over both sides.
    bool minusSide = true;
    for (uint32_t p = 0; p < 256; ++p)
    {
        // Scaling brings the sum to within a few units and each correction round removes
        // up to `taps` of them; the bound only guards against tables that cannot be
        // normalised (entries that already sit at the limits of 16 bits).
        for (int round = 0; round < 64; ++round)
        {
            int32_t sum = 0;
            for (uint32_t k = 0; k < taps; ++k)
                sum += w[k * 256 + p];
            if (sum == 16384)
                break;
            int32_t total = 0;
            // A column of zeros has no shape to scale; the corrections below give it one.
            float scale = sum != 0 ? 16384.0f / float(sum) : 1.0f;
            for (uint32_t k = 0; k < taps; ++k)
            {
                float scaled = scale * float(w[k * 256 + p]) + 0.5f;
                int32_t v = scaled >= 32767.0f ? 32767 : (scaled <= -32768.0f ? -32768 : int32_t(scaled));
                w[k * 256 + p] = int16_t(v);
                total += v;
            }
            int32_t difference = total - 16384;
            for (uint32_t k = 0; k < taps && difference != 0; ++k)
            {
                uint32_t tap = minusSide ? taps / 2 - k / 2 : taps / 2 + k / 2;
                minusSide = !minusSide;
                if (tap >= taps)
                    continue;
                int16_t& entry = w[tap * 256 + p];
                if (entry < 16384)
                {
                    int32_t step = total <= 16384 ? 1 : -1;
                    entry = int16_t(entry + step);
                    difference += step;
                }
            }
        }
    }

    // Mirror the flat table about its middle.
    const uint32_t n = taps * 256;
    for (uint32_t m = 0; m < n / 2; ++m)
        w[n / 2 + m] = w[n / 2 - m];
    w[0] = w[n - 1];
}

// ---------------------------------------------------------------------------------------
// Positions

bool Qvx_ComputeSamplePositions(int32_t sourceLength, int32_t destLength, int32_t* positions)
{
    if (sourceLength <= 0 || destLength <= 0 || sourceLength > kMaxLength)
        return false;
    const int64_t s = sourceLength;
    const int64_t d = destLength;
    const int64_t step = s * 256 / d;
    const int64_t f = s * 256 % d;
    int64_t position = s * 128 / d;
    // c(i) = floor(((i + 1) f - 1) / D), kept as a quotient and a remainder; f < D, so the
    // remainder wraps at most once a step.
    int64_t correction = 0;
    int64_t remainder = f - 1;
    for (int32_t i = 0; i < destLength; ++i)
    {
        positions[i] = int32_t(position + (f > 0 ? correction : 0));
        position += step;
        remainder += f;
        if (remainder >= d)
        {
            remainder -= d;
            ++correction;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Resizing

bool Qvx_ResizeImageNearest(uint8_t* dest, int32_t dw, int32_t dh, int32_t destPitch, const uint8_t* source,
                            int32_t sw, int32_t sh, int32_t sourcePitch, int kind)
{
    KindSizes sizes;
    if (!ValidSizes(dw, dh, sw, sh) || !SizesOf(kind, &sizes))
        return false;
    Positions positions;
    if (!positions.Make(dw, dh, sw, sh))
        return false;
    for (int32_t y = 0; y < dh; ++y)
    {
        int32_t sy = positions.y[uint32_t(y)] / 256;
        if (sy > sh - 1)
            sy = sh - 1;
        const uint8_t* sourceRow = source + ptrdiff_t(sy) * sourcePitch;
        uint8_t* out = dest + ptrdiff_t(y) * destPitch;
        for (int32_t x = 0; x < dw; ++x, out += sizes.dest)
        {
            int32_t sx = positions.x[uint32_t(x)] / 256;
            if (sx > sw - 1)
                sx = sw - 1;
            const uint8_t* in = sourceRow + ptrdiff_t(sx) * sizes.source;
            std::memcpy(out, in, sizes.source);
            if (kind == kResampleRGBToRGBA)
                out[3] = 255;
        }
    }
    return true;
}

bool Qvx_ResizeImageBilinear(uint8_t* dest, int32_t dw, int32_t dh, int32_t destPitch, const uint8_t* source,
                             int32_t sw, int32_t sh, int32_t sourcePitch, int kind)
{
    KindSizes sizes;
    if (!ValidSizes(dw, dh, sw, sh) || !SizesOf(kind, &sizes))
        return false;
    Positions positions;
    if (!positions.Make(dw, dh, sw, sh))
        return false;

    // The two source indices of a base index and its fraction: a base before the first
    // or at or past the last sample uses that edge sample twice.
    auto pair = [](int32_t base, int32_t length, int32_t* first, int32_t* second) {
        if (base < 0)
            *first = *second = 0;
        else if (base >= length - 1)
            *first = *second = length - 1;
        else
        {
            *first = base;
            *second = base + 1;
        }
    };

    for (int32_t y = 0; y < dh; ++y)
    {
        int32_t py = positions.y[uint32_t(y)] - 128;
        uint32_t fy = uint32_t(py & 255);
        int32_t row0, row1;
        pair(py >> 8, sh, &row0, &row1);
        const uint8_t* r0 = source + ptrdiff_t(row0) * sourcePitch;
        const uint8_t* r1 = source + ptrdiff_t(row1) * sourcePitch;
        uint8_t* out = dest + ptrdiff_t(y) * destPitch;
        for (int32_t x = 0; x < dw; ++x, out += sizes.dest)
        {
            int32_t px = positions.x[uint32_t(x)] - 128;
            uint32_t fx = uint32_t(px & 255);
            int32_t col0, col1;
            pair(px >> 8, sw, &col0, &col1);
            const uint8_t* s00 = r0 + ptrdiff_t(col0) * sizes.source;
            const uint8_t* s10 = r0 + ptrdiff_t(col1) * sizes.source;
            const uint8_t* s01 = r1 + ptrdiff_t(col0) * sizes.source;
            const uint8_t* s11 = r1 + ptrdiff_t(col1) * sizes.source;
            uint32_t w00 = (256 - fx) * (256 - fy);
            uint32_t w10 = fx * (256 - fy);
            uint32_t w01 = (256 - fx) * fy;
            uint32_t w11 = fx * fy;
            for (uint32_t c = 0; c < sizes.channels; ++c)
                out[c] = uint8_t((s00[c] * w00 + s10[c] * w10 + s01[c] * w01 + s11[c] * w11 + 32768) >> 16);
            if (kind == kResampleRGBToRGBA)
                out[3] = 255;
        }
    }
    return true;
}

bool Qvx_ResizeImageFiltered(uint8_t* dest, int32_t dw, int32_t dh, int32_t destPitch, const uint8_t* source,
                             int32_t sw, int32_t sh, int32_t sourcePitch, const QvxResampleKernel& kernel, int kind)
{
    KindSizes sizes;
    if (!ValidSizes(dw, dh, sw, sh) || !SizesOf(kind, &sizes))
        return false;
    if (kernel.GetTaps() > 0 && !kernel.Weights())
        return false;
    const uint32_t middle = sizes.source; // bytes of an intermediate pixel
    uint64_t middleBytes = uint64_t(dw) * uint64_t(sh) * middle;
    if (middleBytes > kQvxMaxImageDataSize)
        return false;
    VScratchBuffer<uint8_t> intermediate;
    Positions positions;
    if (!intermediate.Reserve(uint32_t(middleBytes)) || !positions.Make(dw, dh, sw, sh))
        return false;
    uint8_t* block = intermediate.Data();

    // Horizontal: source row y becomes column y of the transposed block.
    for (int32_t y = 0; y < sh; ++y)
        ResampleLineFor(sizes.channels, block + size_t(y) * middle, int32_t(uint32_t(sh) * middle), dw,
                        source + ptrdiff_t(y) * sourcePitch, int32_t(sizes.source), sw, positions.x.Data(), kernel,
                        false);
    // Vertical: row x of the block (a source column) becomes destination column x.
    for (int32_t x = 0; x < dw; ++x)
        ResampleLineFor(sizes.channels, dest + ptrdiff_t(x) * sizes.dest, destPitch, dh,
                        block + size_t(x) * size_t(sh) * middle, int32_t(middle), sh, positions.y.Data(), kernel,
                        kind == kResampleRGBToRGBA);
    return true;
}
