/*
 * Precomputes the chroma products and clamp results that the single-pixel loop looks up.
 */
#include "loader/image/QvxJpegYccToRgb.h"

QvxJpegYccToRgb::QvxJpegYccToRgb()
{
    constexpr int32_t kCentre = 128;
    for (int32_t i = 0; i < 256; ++i)
    {
        const int32_t x = i - kCentre;
        m_crRed[i] = (Fix(1.40200) * x + kHalf) >> kBits;
        m_cbBlue[i] = (Fix(1.77200) * x + kHalf) >> kBits;
        m_crGreen[i] = -Fix(0.71414) * x;
        // Only this green term carries the half: both are summed before one shift, so rounding
        // happens once.
        m_cbGreen[i] = -Fix(0.34414) * x + kHalf;
    }
    for (int32_t i = 0; i < 768; ++i)
    {
        const int32_t v = i - kLimitOffset;
        m_limit[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

const QvxJpegYccToRgb& QvxJpegYccToRgb::Get()
{
    static const QvxJpegYccToRgb conversion;
    return conversion;
}
