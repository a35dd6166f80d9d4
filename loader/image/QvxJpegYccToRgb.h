#pragma once

#include <cstdint>
#include <cstring>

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

    // Eight pixels at once in 16-bit lanes, each value the tables' own. A table entry is
    // (c * x + 2^15) >> 16 for a chroma x from -128 to 127; c splits into 65536 m + 256 h
    // + l (m 0 or -1, |l| small), which gives m x + ((h x + ((l x + 2^15) >> 8)) >> 8):
    // the same floor, since the parts shifted away first are whole multiples, and every
    // term fits a lane (l x + 2^15 from 0 to 65535 as an unsigned one). Green's two
    // products go into one sum as the tables' do. The clamp to 0..255 is the range
    // table's. Each pixel goes out as one 32-bit word of red, green, blue and opaque
    // alpha; with three bytes a pixel the word's fourth byte falls on the next pixel's
    // first, written after it, so the row's last pixel is left to the single pixels.
    template <uint32_t kStep>
    static uint32_t Vectors(const uint8_t* yRow, const uint8_t* cbRow, const uint8_t* crRow, uint32_t width,
                            uint8_t* out)
    {
        typedef int16_t Lanes __attribute__((vector_size(16)));
        typedef uint16_t Unsigned __attribute__((vector_size(16)));
        typedef uint8_t Bytes8 __attribute__((vector_size(8)));
        static_assert(Fix(1.40200) == 65536 + 102 * 256 + 233, "red from red difference");
        static_assert(Fix(1.77200) == 65536 + 197 * 256 + 162, "blue from blue difference");
        static_assert(-Fix(0.34414) == -88 * 256 - 26, "green from blue difference");
        static_assert(-Fix(0.71414) == -65536 + 73 * 256 + 46, "green from red difference");
        uint32_t x = 0;
        for (; x + 8 + (kStep == 3 ? 1 : 0) <= width; x += 8, out += 8 * kStep)
        {
            Bytes8 yBytes, cbBytes, crBytes;
            std::memcpy(&yBytes, yRow + x, sizeof yBytes);
            std::memcpy(&cbBytes, cbRow + x, sizeof cbBytes);
            std::memcpy(&crBytes, crRow + x, sizeof crBytes);
            const Lanes y = __builtin_convertvector(yBytes, Lanes);
            const Lanes cb = __builtin_convertvector(cbBytes, Lanes) - 128;
            const Lanes cr = __builtin_convertvector(crBytes, Lanes) - 128;
            const Unsigned redLow = (Unsigned(cr) * 233 + 32768) >> 8;
            const Unsigned blueLow = (Unsigned(cb) * 162 + 32768) >> 8;
            const Unsigned greenLow = (Unsigned(cb) * uint16_t(-26) + Unsigned(cr) * 46 + 32768) >> 8;
            const Lanes red = ClampLanes(y + cr + ((cr * 102 + Lanes(redLow)) >> 8));
            const Lanes blue = ClampLanes(y + cb + ((cb * 197 + Lanes(blueLow)) >> 8));
            const Lanes green = ClampLanes(y - cr + ((cb * -88 + cr * 73 + Lanes(greenLow)) >> 8));
            const Unsigned low = Unsigned(red) | Unsigned(green) << 8;
            const Unsigned high = Unsigned(blue) | 0xFF00;
            for (int i = 0; i < 8; ++i)
            {
                const uint32_t word = uint32_t(low[i]) | uint32_t(high[i]) << 16;
                std::memcpy(out + i * kStep, &word, sizeof word);
            }
        }
        return x;
    }

    template <class Lanes>
    static Lanes ClampLanes(Lanes v)
    {
        v &= ~(v < 0);
        const Lanes over = v > 255;
        return (v & ~over) | (over & 255);
    }

    template <uint32_t kStep>
    void Pixels(const uint8_t* yRow, const uint8_t* cbRow, const uint8_t* crRow, uint32_t width, uint8_t* out) const
    {
        const uint32_t done = Vectors<kStep>(yRow, cbRow, crRow, width, out);
        out += size_t(done) * kStep;
        for (uint32_t x = done; x < width; ++x, out += kStep)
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
