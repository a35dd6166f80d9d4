#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a tag body the way the SWF format lays it out, independently of the loader, for
// tests that check what the loader made of real movies: bytes little-endian, bit fields
// most significant bit first, zeros past the end (as the loader's stream gives them).
class SwfBodyReader
{
public:
    explicit SwfBodyReader(const std::vector<uint8_t>& b, size_t at = 0) : m_b(b), m_pos(at) {}

    void Align() { m_bit = 0; }
    uint32_t U8()
    {
        m_bit = 0;
        const uint32_t v = m_pos < m_b.size() ? m_b[m_pos] : 0;
        ++m_pos;
        return v;
    }
    uint32_t U16()
    {
        const uint32_t lo = U8();
        return lo | U8() << 8;
    }
    uint32_t U32()
    {
        const uint32_t lo = U16();
        return lo | U16() << 16;
    }
    int32_t S16() { return int16_t(uint16_t(U16())); }
    uint32_t Bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
        {
            if (m_bit == 0)
            {
                m_cur = m_pos < m_b.size() ? m_b[m_pos] : 0;
                ++m_pos;
            }
            v = v << 1 | ((m_cur >> (7 - m_bit)) & 1);
            m_bit = (m_bit + 1) & 7;
        }
        return v;
    }
    int32_t SBits(int n)
    {
        uint32_t v = Bits(n);
        if (n > 0 && n < 32 && (v >> (n - 1)) & 1)
            v |= ~0u << n;
        return int32_t(v);
    }
    // A RECT: xMin, xMax, yMin, yMax.
    void Rect(int32_t r[4])
    {
        Align();
        int n = int(Bits(5));
        for (int i = 0; i < 4; ++i)
            r[i] = SBits(n);
        Align();
    }
    void SkipRect()
    {
        int32_t r[4];
        Rect(r);
    }
    // Skips a MATRIX.
    void Matrix()
    {
        Align();
        if (Bits(1))
            Bits(2 * int(Bits(5)));
        if (Bits(1))
            Bits(2 * int(Bits(5)));
        Bits(2 * int(Bits(5)));
        Align();
    }
    std::string CString()
    {
        std::string s;
        for (uint32_t c; (c = U8()) != 0 && m_pos <= m_b.size();)
            s += char(c);
        return s;
    }
    size_t Pos() const { return m_pos; }
    void Seek(size_t at)
    {
        m_pos = at;
        m_bit = 0;
    }

private:
    const std::vector<uint8_t>& m_b;
    size_t m_pos;
    int m_bit = 0;
    uint8_t m_cur = 0;
};
