#pragma once

#include <cstdint>

// The library's YCbCr to RGB conversion, value for value: the same tables of rounded
// products, the same sums and shifts, the same clamping. Both the codec's narrow-image rows
// and the progressive decoder's rows go through it, so their pixels are the library's own.
class QvxJpegYccToRgb
{
public:
    // The one shared instance; its tables are made on first use.
    static const QvxJpegYccToRgb& Get();

    // One row of `width` pixels from the rows of the three planes, 3 bytes a pixel or,
    // with `alpha`, 4 with an opaque fourth.
    void Row(const uint8_t* yRow, const uint8_t* cbRow, const uint8_t* crRow, uint32_t width, bool alpha,
             uint8_t* out) const
    {
        if (alpha)
            Pixels<4>(yRow, cbRow, crRow, width, out);
        else
            Pixels<3>(yRow, cbRow, crRow, width, out);
    }

private:
    QvxJpegYccToRgb();

    static constexpr int kBits = 16;
    static constexpr int32_t kHalf = int32_t(1) << (kBits - 1);
    static constexpr int32_t Fix(double x) { return int32_t(x * (1 << kBits) + 0.5); }
    // Sums of a sample and a colour term run from -256 to 511: clamped by one lookup,
    // as the library's range table does.
    static constexpr int32_t kLimitOffset = 256;
    uint8_t Clamp(int32_t v) const { return m_limit[v + kLimitOffset]; }

    template <uint32_t kStep>
    void Pixels(const uint8_t* yRow, const uint8_t* cbRow, const uint8_t* crRow, uint32_t width, uint8_t* out) const
    {
        for (uint32_t x = 0; x < width; ++x, out += kStep)
        {
            const int32_t y = yRow[x];
            const uint32_t cb = cbRow[x];
            const uint32_t cr = crRow[x];
            out[0] = Clamp(y + m_crRed[cr]);
            out[1] = Clamp(y + ((m_cbGreen[cb] + m_crGreen[cr]) >> kBits));
            out[2] = Clamp(y + m_cbBlue[cb]);
            if (kStep == 4)
                out[3] = 255;
        }
    }

    int32_t m_crRed[256];
    int32_t m_cbBlue[256];
    int32_t m_crGreen[256];
    int32_t m_cbGreen[256];
    uint8_t m_limit[768];
};
