#pragma once

#include <cstddef>
#include <cstdint>

// A 32-bit colour 0xAARRGGBB; in memory the bytes are blue, green, red, alpha.
struct VColor
{
    uint32_t argb = 0;

    static VColor FromRgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
    {
        return VColor{(alpha & 0xFF) << 24 | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF)};
    }

    uint32_t Alpha() const { return argb >> 24; }
    uint32_t Red() const { return argb >> 16 & 0xFF; }
    uint32_t Green() const { return argb >> 8 & 0xFF; }
    uint32_t Blue() const { return argb & 0xFF; }

    // A float channel value as a byte: 255 and above (and NaN) give 255, below 0 gives 0,
    // the rest is truncated towards zero. Converting an out-of-range float to an integer
    // directly would be undefined, so every channel conversion comes through here.
    static uint32_t ChannelFromFloat(float v)
    {
        if (!(v < 255.0f))
            return 255;
        if (v < 0.0f)
            return 0;
        return static_cast<uint32_t>(v);
    }

    // Per channel a + (b - a) x t, rounded to the nearest integer (0.5 added, then
    // truncated) and held to 0..255, so a t outside 0..1 saturates instead of wrapping.
    static void SetBlend(VColor& out, VColor a, VColor b, float t)
    {
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8)
        {
            float ca = static_cast<float>(a.argb >> shift & 0xFF);
            float cb = static_cast<float>(b.argb >> shift & 0xFF);
            float v = ca + (cb - ca) * t + 0.5f;
            result |= ChannelFromFloat(v) << shift;
        }
        out.argb = result;
    }

    // The diagnostic dump "RGBA: r g b a\n". Returns the full text length; the buffer
    // receives at most size - 1 characters and a NUL.
    size_t Format(char* buffer, size_t size) const;
    template <size_t N>
    size_t Format(char (&buffer)[N]) const
    {
        return Format(buffer, N);
    }

    bool operator==(VColor other) const { return argb == other.argb; }
    bool operator!=(VColor other) const { return argb != other.argb; }
};

static_assert(sizeof(VColor) == 4, "VColor is one 32-bit word");
