/*
 * Blurs, spreads and adjusts 8-bit coverage images. Both blurs are separable: one line routine
 * runs over the rows and then, with the pitch as its step, over the columns of that result. Stack
 * blur works in integers with a ring of saved samples, while the Gaussian copies each line to a
 * float buffer owned by the caller. The weight and divisor tables are built on first use and only
 * read afterwards.
 */
#include "fonts/glyphs/QvxGlyphFilters.h"

#include <cmath>

namespace
{
QvxGlyphFilters::SpreadTables MakeSpreadTables()
{
    QvxGlyphFilters::SpreadTables tables;
    const double c = 0.5, n = 0.2222222, f = 0.05263158;
    const double sum = c + 2.0 * n + 2.0 * f;
    for (int i = 0; i < 256; ++i)
    {
        // Rounding down keeps the byte sums in range: a pixel gathers one centre, two inner and
        // two outer shares, at full coverage 121 + 2 x 53 + 2 x 12 = 251.
        tables.centre[i] = uint8_t(std::floor(i * (c / sum)));
        tables.inner[i] = uint8_t(std::floor(i * (n / sum)));
        tables.outer[i] = uint8_t(std::floor(i * (f / sum)));
    }
    return tables;
}

struct StackBlurTables
{
    uint16_t mul[QvxGlyphFilters::kMaxStackBlurRadius + 1];
    uint8_t shift[QvxGlyphFilters::kMaxStackBlurRadius + 1];
};

// The published tables: for a kernel sum d = (r + 1)^2 the shift s is the smallest with
// 2^s / d above 256, and the multiplier is 2^s / d rounded up.
StackBlurTables MakeStackBlurTables()
{
    StackBlurTables tables;
    for (uint32_t r = 0; r <= QvxGlyphFilters::kMaxStackBlurRadius; ++r)
    {
        // For r = 2, d is 9, the first power of two above 2304 is 4096, so the shift is 12 and the
        // multiplier 456. The multiplier never passes 512, which fits 16 bits.
        const uint64_t d = uint64_t(r + 1) * (r + 1);
        uint32_t s = 0;
        while ((uint64_t(1) << s) <= 256 * d)
            ++s;
        tables.mul[r] = uint16_t(((uint64_t(1) << s) + d - 1) / d);
        tables.shift[r] = uint8_t(s);
    }
    return tables;
}

const StackBlurTables& BlurTables()
{
    static const StackBlurTables tables = MakeStackBlurTables();
    return tables;
}

// One line of stack blur; `step` is the distance between pixels of the line.
void StackBlurLine(uint8_t* line, uint32_t count, size_t step, uint32_t radius)
{
    // The radius must already be held to the maximum, since the ring below has a fixed size.
    if (count == 0 || radius == 0)
        return;
    const uint32_t mul = BlurTables().mul[radius];
    const uint32_t shift = BlurTables().shift[radius];
    const uint32_t div = 2 * radius + 1;
    uint8_t stack[2 * QvxGlyphFilters::kMaxStackBlurRadius + 1];
    const uint32_t last = count - 1;
    // The window weighs its samples 1, 2 .. r + 1 .. 2, 1. `sumIn` adds up the samples ahead of
    // the centre, `sumOut` the centre and those behind it, so a step needs only these two sums,
    // whatever the radius.
    uint64_t sum = 0, sumIn = 0, sumOut = 0;
    const uint32_t first = line[0];
    // The left half and the centre all start as the first pixel, which repeats the edge.
    for (uint32_t i = 0; i <= radius; ++i)
    {
        stack[i] = uint8_t(first);
        sum += uint64_t(first) * (i + 1);
        sumOut += first;
    }
    for (uint32_t i = 1; i <= radius; ++i)
    {
        const uint32_t p = line[size_t(i < last ? i : last) * step];
        stack[i + radius] = uint8_t(p);
        sum += uint64_t(p) * (radius + 1 - i);
        sumIn += p;
    }
    uint32_t sp = radius;
    for (uint32_t x = 0; x < count; ++x)
    {
        line[size_t(x) * step] = uint8_t((sum * mul) >> shift);
        sum -= sumOut;
        // The slot of the oldest sample, `radius` places behind the centre in the ring; the sample
        // entering ahead takes it over.
        uint32_t start = sp + div - radius;
        if (start >= div)
            start -= div;
        sumOut -= stack[start];
        const uint64_t ahead = uint64_t(x) + radius + 1;
        const uint32_t p = line[size_t(ahead < last ? ahead : last) * step];
        stack[start] = uint8_t(p);
        sumIn += p;
        sum += sumIn;
        if (++sp >= div)
            sp = 0;
        // The new centre passes from the incoming half to the outgoing one, so its weight falls
        // from the next step on.
        const uint32_t out = stack[sp];
        sumOut += out;
        sumIn -= out;
    }
}

// The third-order recursive filter over `count` values with a zero border on both
// sides already in `work` (border + count + border values).
void GaussianLine(float* work, uint32_t total, float blur)
{
    // The lower limit keeps q just above zero (about 0.0026 at sigma 0.31); a smaller sigma would
    // turn it negative. The square root is used only below sigma 2.5, where its argument stays
    // positive.
    const double sigma = (blur > 0.62f ? double(blur) : 0.62) / 2.0;
    const double q = sigma < 2.5 ? 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma) : 0.98711 * sigma - 0.96330;
    const double q2 = q * q, q3 = q2 * q;
    const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
    const double b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
    const double b2 = -(1.4281 * q2 + 1.26661 * q3);
    const double b3 = 0.422205 * q3;
    // Makes B + c1 + c2 + c3 equal 1, so a constant area keeps its level.
    const double B = 1.0 - (b1 + b2 + b3) / b0;
    const double c1 = b1 / b0, c2 = b2 / b0, c3 = b3 / b0;
    double w1 = 0, w2 = 0, w3 = 0;
    for (uint32_t i = 0; i < total; ++i)
    {
        const double w = B * work[i] + c1 * w1 + c2 * w2 + c3 * w3;
        w3 = w2;
        w2 = w1;
        w1 = w;
        work[i] = float(w);
    }
    // The second run goes backward over the first one's output, which cancels its shift and makes
    // the blur symmetric.
    w1 = w2 = w3 = 0;
    for (uint32_t i = total; i-- > 0;)
    {
        const double y = B * work[i] + c1 * w1 + c2 * w2 + c3 * w3;
        w3 = w2;
        w2 = w1;
        w1 = y;
        work[i] = float(y);
    }
}

void GaussianPass(uint8_t* pixels, uint32_t lines, size_t lineStep, uint32_t count, size_t step, float blur,
                  QvxGlyphFilters::FloatLine* scratch)
{
    if (!(blur > 0.0f) || count == 0)
        return;
    // A blur of 2.5 gives 6 zero pixels at each end, room for the blur to run out past the image.
    const uint32_t border = uint32_t(std::ceil(blur)) + 3;
    const uint32_t total = count + 2 * border;
    // Without a working line this axis stays unblurred.
    if (!scratch->Resize(total))
        return;
    float* work = scratch->Data();
    for (uint32_t l = 0; l < lines; ++l)
    {
        uint8_t* line = pixels + l * lineStep;
        // Cleared again for each line, because the filter leaves its tails in the border.
        for (uint32_t i = 0; i < border; ++i)
            work[i] = work[total - 1 - i] = 0.0f;
        for (uint32_t i = 0; i < count; ++i)
            work[border + i] = float(line[i * step]);
        GaussianLine(work, total, blur);
        for (uint32_t i = 0; i < count; ++i)
        {
            const float v = work[border + i] + 0.5f;
            line[i * step] = uint8_t(v <= 0.0f ? 0 : v >= 255.0f ? 255 : int(v));
        }
    }
}
}

const QvxGlyphFilters::SpreadTables& QvxGlyphFilters::Spread()
{
    static const SpreadTables tables = MakeSpreadTables();
    return tables;
}

// The two rows must not overlap, since the destination is cleared before the source is read.
// Shares that would fall outside the row are dropped; a lone 255 away from the ends becomes 12,
// 53, 121, 53, 12.
void QvxGlyphFilters::SpreadRow(const uint8_t* source, uint32_t width, uint8_t* destination)
{
    const SpreadTables& t = Spread();
    for (uint32_t x = 0; x < width; ++x)
        destination[x] = 0;
    for (uint32_t x = 0; x < width; ++x)
    {
        const uint8_t s = source[x];
        if (!s)
            continue;
        destination[x] = uint8_t(destination[x] + t.centre[s]);
        if (x >= 1)
            destination[x - 1] = uint8_t(destination[x - 1] + t.inner[s]);
        if (x + 1 < width)
            destination[x + 1] = uint8_t(destination[x + 1] + t.inner[s]);
        if (x >= 2)
            destination[x - 2] = uint8_t(destination[x - 2] + t.outer[s]);
        if (x + 2 < width)
            destination[x + 2] = uint8_t(destination[x + 2] + t.outer[s]);
    }
}

uint32_t QvxGlyphFilters::StackBlurMultiplier(uint32_t radius)
{
    // Radii past the end of the table use its last entry, matching the limit in StackBlur.
    return BlurTables().mul[radius < kMaxStackBlurRadius ? radius : kMaxStackBlurRadius];
}

uint32_t QvxGlyphFilters::StackBlurShift(uint32_t radius)
{
    return BlurTables().shift[radius < kMaxStackBlurRadius ? radius : kMaxStackBlurRadius];
}

void QvxGlyphFilters::StackBlur(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch, uint32_t rx,
                                uint32_t ry)
{
    if (rx > kMaxStackBlurRadius)
        rx = kMaxStackBlurRadius;
    if (ry > kMaxStackBlurRadius)
        ry = kMaxStackBlurRadius;
    if (rx)
        for (uint32_t y = 0; y < height; ++y)
            StackBlurLine(pixels + size_t(y) * pitch, width, 1, rx);
    if (ry)
        for (uint32_t x = 0; x < width; ++x)
            StackBlurLine(pixels + x, height, pitch, ry);
}

void QvxGlyphFilters::GaussianBlur(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch, float blurX,
                                   float blurY, QvxGlyphFilters::FloatLine* scratch)
{
    GaussianPass(pixels, height, pitch, width, 1, blurX, scratch);
    // Lines and pixels swap roles here: each column is a line, and its pixels lie a pitch apart.
    GaussianPass(pixels, width, 1, height, pitch, blurY, scratch);
}

void QvxGlyphFilters::ApplyStrength(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
                                    uint32_t strength, int32_t pivot)
{
    if (strength == 16)
        return;
    const float s = float(strength) / 16.0f;
    uint8_t table[256];
    for (int32_t p = 0; p < 256; ++p)
    {
        // With strength 32 and pivot 128, 100 becomes 72, and 200 gives 272, held to 255. The
        // table does the float work once per value instead of once per pixel.
        const int32_t v = pivot + int32_t(std::lround(s * float(p - pivot)));
        table[p] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    for (uint32_t y = 0; y < height; ++y)
    {
        uint8_t* row = pixels + size_t(y) * pitch;
        for (uint32_t x = 0; x < width; ++x)
            row[x] = table[row[x]];
    }
}

void QvxGlyphFilters::KnockOut(uint8_t* pixels, uint32_t pitch, const uint8_t* saved, uint32_t savedPitch,
                               uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; ++y)
    {
        uint8_t* row = pixels + size_t(y) * pitch;
        const uint8_t* cut = saved + size_t(y) * savedPitch;
        // Adding 255 makes the ends exact despite the shift: a cut of 0 keeps the pixel and a cut
        // of 255 clears it; 200 with a cut of 128 becomes 100.
        for (uint32_t x = 0; x < width; ++x)
            row[x] = uint8_t((uint32_t(row[x]) * (255u - cut[x]) + 255u) >> 8);
    }
}
