#pragma once

#include <cstddef>
#include <cstdint>

#include "render/shape/QvxShapeBase.h"

// A one-pass reader of the SWF shape records of a glyph outline: NumFillBits and
// NumLineBits, then style-change and edge records up to the end record. It reads them
// as the shape path iterator does (same pen, same style values, same paths) but many
// bits at a time, and hands the paths to a visitor as it goes:
//
//   void Path(uint32_t fill0, uint32_t fill1, uint32_t line, int32_t x, int32_t y);
//   void Line(int32_t x, int32_t y);                         // the anchor
//   void Curve(int32_t cx, int32_t cy, int32_t x, int32_t y); // control and anchor
//
// A path is announced at its first edge, with the pen and styles of that moment, so a
// path without edges is never seen. Coordinates are the integers stored; pens wrap on
// overflow as the iterator's do.
//
// Glyph records never hold new style arrays: a new-styles record stops the walk with
// kNewStyles, and the caller takes the general reader for that outline. Bits past the
// given bytes read as zeros (an end record). With `checkLength` a record that reaches
// past the bytes ends the walk with kCorrupt, as the shape reader judges a copy of the
// records.
class QvxGlyphRecordWalker
{
public:
    enum Result
    {
        kDone,
        kCorrupt,
        kNewStyles,
    };

    // `data` holds `size` readable bytes; the records start at byte `start`.
    QvxGlyphRecordWalker(const uint8_t* data, size_t size, size_t start)
        : m_data(data), m_size(size), m_next(start)
    {
    }

    template <class Visitor>
    Result Walk(Visitor& visitor, bool checkLength);

    // The walk with `checkLength` for a caller that wants only its end and BytesRead: the
    // same result and the same bytes read, but each record is measured from its header
    // bits and passed over without its values being read. Paths are not counted.
    Result Skip();

    // Bytes from the start of `data` to the end of the last record read (a partly read
    // byte counts).
    // Every byte taken into the cache is read but for the whole bytes still in it.
    size_t BytesRead() const { return m_next - size_t(m_count >> 3); }
    // Paths with at least one edge.
    uint32_t Paths() const { return m_paths; }

private:
    // Tops the bit cache up to at least 57 bits.
    void Refill()
    {
        if (m_next < m_size && m_size - m_next >= 8)
        {
            const uint8_t* p = m_data + m_next;
            const uint64_t word = uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 |
                                  uint64_t(p[3]) << 32 | uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 |
                                  uint64_t(p[6]) << 8 | uint64_t(p[7]);
            // Bits of the word beyond the whole bytes taken are the stream's next bits
            // too; the next refill ORs the same values over them.
            m_cache |= word >> m_count;
            const int bytes = (63 - m_count) >> 3;
            m_next += size_t(bytes);
            m_count += bytes * 8;
            return;
        }
        // Near the end: the bytes that are there, zeros after them.
        while (m_count <= 56)
        {
            const uint64_t byte = m_next < m_size ? m_data[m_next] : 0u;
            ++m_next;
            m_cache |= byte << (56 - m_count);
            m_count += 8;
        }
    }

    // The next `n` bits (0 to 32), most significant first.
    uint32_t Bits(int n)
    {
        if (n == 0)
            return 0;
        if (m_count < n)
            Refill();
        const uint32_t value = uint32_t(m_cache >> (64 - n));
        m_cache <<= n;
        m_count -= n;
        return value;
    }

    // Passes over `n` bits (any count).
    void Drop(int n)
    {
        for (; n > 32; n -= 32)
            Bits(32);
        Bits(n);
    }

    int32_t SignedBits(int n)
    {
        if (n <= 0)
            return 0;
        uint32_t value = Bits(n);
        if (n < 32 && (value & (1u << (n - 1))))
            value |= ~0u << n;
        return int32_t(value);
    }

    static int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_next;          // the next byte to go into the cache
    uint64_t m_cache = 0;   // unread bits, most significant first
    int m_count = 0;        // how many of them are valid
    uint32_t m_paths = 0;
};

inline QvxGlyphRecordWalker::Result QvxGlyphRecordWalker::Skip()
{
    const int fillBits = int(Bits(4));
    const int lineBits = int(Bits(4));
    for (;;)
    {
        // A record's first eight bits tell an edge's whole length: the edge flag, the
        // straight flag, four bits of the value size less two, then for a straight edge
        // the general-line flag (two values) or, without it, the vertical flag (one).
        if (m_count < 8)
            Refill();
        const uint32_t head = uint32_t(m_cache >> 56);
        if (head & 0x80)
        {
            const int n = int((head >> 2) & 15) + 2;
            Drop(!(head & 0x40) ? 6 + 4 * n : (head & 0x02) ? 7 + 2 * n : 8 + n);
            if (BytesRead() > m_size)
                return kCorrupt;
            continue;
        }
        const uint32_t flags = (head >> 2) & 31;
        Bits(6);
        if (flags & 0x10)
            return kNewStyles;
        if (flags == 0)
            return BytesRead() > m_size ? kCorrupt : kDone;
        if (flags & 0x01)
            Drop(2 * int(Bits(5)));
        if ((flags & 0x02) && fillBits)
            Bits(fillBits);
        if ((flags & 0x04) && fillBits)
            Bits(fillBits);
        if ((flags & 0x08) && lineBits)
            Bits(lineBits);
        if (BytesRead() > m_size)
            return kCorrupt;
    }
}

template <class Visitor>
QvxGlyphRecordWalker::Result QvxGlyphRecordWalker::Walk(Visitor& visitor, bool checkLength)
{
    const int fillBits = int(Bits(4));
    const int lineBits = int(Bits(4));
    uint32_t fill0 = 0;
    uint32_t fill1 = 0;
    uint32_t line = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool inPath = false;
    for (;;)
    {
        if (Bits(1))
        {
            int32_t d[4];
            const bool curve = Qvx_ReadEdgeDeltas([this](int n) { return Bits(n); },
                                                  [this](int n) { return SignedBits(n); }, d);
            if (checkLength && BytesRead() > m_size)
                return kCorrupt;
            if (!inPath)
            {
                visitor.Path(fill0, fill1, line, x, y);
                inPath = true;
            }
            if (curve)
            {
                const int32_t cx = WrapAdd(x, d[0]);
                const int32_t cy = WrapAdd(y, d[1]);
                x = WrapAdd(cx, d[2]);
                y = WrapAdd(cy, d[3]);
                visitor.Curve(cx, cy, x, y);
            }
            else
            {
                x = WrapAdd(x, d[0]);
                y = WrapAdd(y, d[1]);
                visitor.Line(x, y);
            }
            continue;
        }

        const uint32_t flags = Bits(5);
        if (flags & 0x10)
            return kNewStyles;
        // Any other style change, and the end record, ends the open path.
        if (inPath)
        {
            ++m_paths;
            inPath = false;
        }
        if (flags == 0)
            return checkLength && BytesRead() > m_size ? kCorrupt : kDone;
        if (flags & 0x01)
        {
            const int n = int(Bits(5));
            x = SignedBits(n);
            y = SignedBits(n);
        }
        if ((flags & 0x02) && fillBits)
            fill0 = Bits(fillBits);
        if ((flags & 0x04) && fillBits)
            fill1 = Bits(fillBits);
        if ((flags & 0x08) && lineBits)
            line = Bits(lineBits);
        if (checkLength && BytesRead() > m_size)
            return kCorrupt;
    }
}
