/*
 * Decodes SWF shape and morph-shape bodies into plain structs. DefineShape and DefineMorphShape
 * take a Bits reader through the header and style arrays, then let Records turn the edge records
 * into paths with absolute start points. Bits does not read outside its data: past the end it
 * gives zeros and remembers that it did, so the loops test Past() and ok stays false when the data
 * run out. Check ok before using the other fields, which may be partly filled.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// A plain reference reader of SWF shape and morph-shape tag bodies for the corpus tests,
// written apart from the system's readers: it decodes everything and remembers the
// paths, so that what the system's packed data and iterators give can be compared.
namespace ReferenceShape
{
class Bits
{
public:
    Bits(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Takes bits from the top of each byte down, and the first one read ends up highest in the
    // result: U(3) on the byte 0xA0 gives 5.
    uint32_t U(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
        {
            uint32_t bit = 0;
            if (m_pos < m_size * 8)
                bit = (m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1;
            else
                m_past = true;
            ++m_pos;
            v = (v << 1) | bit;
        }
        return v;
    }
    // Sign extension: with n = 4, the bits 1101 are 13 and become -3. Widths 0 and 32 are kept
    // apart because the shifts would be undefined for them.
    int32_t S(int n)
    {
        if (n == 0)
            return 0;
        uint32_t v = U(n);
        if (n < 32 && (v >> (n - 1)) & 1)
            v |= ~0u << n;
        return int32_t(v);
    }
    void Align() { m_pos = (m_pos + 7) / 8 * 8; }
    uint32_t U8() { Align(); return U(8); }
    // The low byte comes first in the stream. It is read in its own statement because the operands
    // of | have no fixed order of evaluation.
    uint32_t U16() { uint32_t lo = U8(); return lo | U8() << 8; }
    uint32_t U32() { uint32_t lo = U16(); return lo | U16() << 16; }
    void Skip(size_t bytes) { Align(); m_pos += bytes * 8; if (m_pos > m_size * 8) m_past = true; }
    size_t Byte() const { return (m_pos + 7) / 8; }
    void SeekByte(size_t b) { m_pos = b * 8; }
    bool Past() const { return m_past || m_pos > m_size * 8; }
    void Rect(int32_t* r)
    {
        Align();
        int n = int(U(5));
        r[0] = S(n); // xmin
        r[2] = S(n); // xmax
        r[1] = S(n); // ymin
        r[3] = S(n); // ymax
    }
    void Matrix()
    {
        Align();
        if (U(1)) { int n = int(U(5)); U(n); U(n); }
        if (U(1)) { int n = int(U(5)); U(n); U(n); }
        int n = int(U(5));
        U(n);
        U(n);
    }
    void Color(int code) { Skip(code > 22 ? 4 : 3); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_past = false;
};

inline void Add(int32_t& a, int32_t b)
{
    // Unsigned addition wraps, where a signed overflow would be undefined.
    a = int32_t(uint32_t(a) + uint32_t(b));
}

struct Path
{
    int32_t x, y;
    uint32_t fill0, fill1, line, edges;
};

struct Shape
{
    bool ok = false;
    int32_t bounds[4] = {};
    uint32_t fills = 0, lines = 0;
    // Starts at 1, so a shape with thin lines or none still has an extent of 1.
    float extent = 1.0f;
    std::vector<Path> paths;
    uint32_t edges = 0;
};

inline void FillStyle(Bits& in, int code)
{
    uint32_t type = in.U8();
    if (type == 0)
        in.Color(code);
    else if (type & 0x10)
    {
        in.Matrix();
        // The low four bits are the count; the upper ones hold modes that do not affect the
        // length.
        uint32_t count = in.U8() & 0x0F;
        for (uint32_t i = 0; i < count; ++i)
        {
            in.U8();
            in.Color(code);
        }
        if (type == 0x13)
            in.U16();
    }
    else if (type & 0x40)
    {
        in.U16();
        in.Matrix();
    }
}

inline uint32_t FillArray(Bits& in, int code)
{
    uint32_t n = in.U8();
    if (n == 0xFF && code > 2)
        n = in.U16();
    for (uint32_t i = 0; i < n && !in.Past(); ++i)
        FillStyle(in, code);
    // This is the announced count, even if the loop stopped early at the end of the data; callers
    // find that out through Past().
    return n;
}

inline uint32_t LineArray(Bits& in, int code, float* extent)
{
    uint32_t n = in.U8();
    if (n == 0xFF)
        n = in.U16();
    for (uint32_t i = 0; i < n && !in.Past(); ++i)
    {
        uint32_t width = in.U16();
        float miter = 1.0f;
        uint32_t flags = 0;
        if (code == 83)
        {
            flags = in.U16();
            if ((flags & 0x30) == 0x20)
                miter = float(in.U16()) / 256.0f;
        }
        if (flags & 0x08)
            FillStyle(in, code);
        else
            in.Color(code);
        *extent = std::max(*extent, 0.1f * float(width) * miter);
    }
    return n;
}

// The records from NumFillBits to the end record. `styled` reads new-styles arrays; the
// first group has `fills` and `lines` styles.
inline bool Records(Bits& in, int code, bool styled, uint32_t fills, uint32_t lines, Shape* out)
{
    int nfb = int(in.U(4)), nlb = int(in.U(4));
    uint32_t fillBase = 0, lineBase = 0, fillTotal = fills, lineTotal = lines;
    uint32_t f0 = 0, f1 = 0, ln = 0;
    int32_t x = 0, y = 0;
    bool inPath = false;
    // Turns an index of the current group into one over all groups. With base 2 and total 3, index
    // 1 gives 3, and index 2 gives 0 because the group has one style. Unstyled records let larger
    // indices through, as morph outlines are read with starting totals of 0.
    auto map = [&](uint32_t v, uint32_t base, uint32_t total) -> uint32_t {
        if (v == 0 || (styled && v > total - base))
            return 0;
        return base + v;
    };
    for (;;)
    {
        if (in.Past())
            return false;
        if (in.U(1))
        {
            // A path opens at its first edge, with the pen and styles of that moment, so style
            // changes without edges leave no empty path.
            if (!inPath)
            {
                out->paths.push_back({x, y, f0, f1, ln, 0});
                inPath = true;
            }
            out->paths.back().edges++;
            out->edges++;
            bool straight = in.U(1) != 0;
            int n = int(in.U(4)) + 2;
            if (straight)
            {
                if (in.U(1))
                {
                    Add(x, in.S(n));
                    Add(y, in.S(n));
                }
                else if (in.U(1))
                    Add(y, in.S(n));
                else
                    Add(x, in.S(n));
            }
            else
            {
                // Control point first, then anchor, each relative to the point before it, so
                // adding both moves the pen to the anchor.
                for (int i = 0; i < 2; ++i)
                {
                    Add(x, in.S(n));
                    Add(y, in.S(n));
                }
            }
            continue;
        }
        uint32_t flags = in.U(5);
        inPath = false;
        // Past the end the reader supplies zeros, which look just like an end record; hence the
        // test of Past() here.
        if (flags == 0)
            return !in.Past();
        if (flags & 1)
        {
            int n = int(in.U(5));
            // A move is absolute, unlike the edge deltas.
            x = in.S(n);
            y = in.S(n);
        }
        if ((flags & 2) && nfb)
            f0 = map(in.U(nfb), fillBase, fillTotal);
        if ((flags & 4) && nfb)
            f1 = map(in.U(nfb), fillBase, fillTotal);
        if ((flags & 8) && nlb)
            ln = map(in.U(nlb), lineBase, lineTotal);
        if (flags & 16)
        {
            // Indices read in this same record belonged to the old group and are dropped here. The
            // new group begins after the styles counted so far.
            f0 = f1 = ln = 0;
            fillBase = fillTotal;
            lineBase = lineTotal;
            if (styled)
            {
                uint32_t nf = FillArray(in, code);
                uint32_t nl = LineArray(in, code, &out->extent);
                fillTotal += nf;
                lineTotal += nl;
                out->fills += nf;
                out->lines += nl;
                // A style array may end inside a byte (a matrix); the bit counts start
                // on the next one.
                in.Align();
            }
            else
            {
                // Without style arrays the counts are all that is read.
                uint32_t nf = in.U8();
                if (nf == 0xFF && code > 2)
                    nf = in.U16();
                uint32_t nl = in.U8();
                if (nl == 0xFF)
                    nl = in.U16();
                fillTotal += nf;
                lineTotal += nl;
            }
            nfb = int(in.U(4));
            nlb = int(in.U(4));
        }
    }
}

// A DefineShape body after the character id.
inline Shape DefineShape(const uint8_t* body, size_t size, int code)
{
    Shape s;
    Bits in(body, size);
    in.Rect(s.bounds);
    if (code == 83)
    {
        int32_t edge[4];
        in.Rect(edge);
        in.U8();
    }
    s.fills = FillArray(in, code);
    s.lines = LineArray(in, code, &s.extent);
    if (in.Past())
        return s;
    in.Align();
    s.ok = Records(in, code, true, s.fills, s.lines, &s);
    return s;
}

struct Morph
{
    bool ok = false;
    bool outlines = false; // the tag has outlines at all
    uint32_t fills = 0, lines = 0;
    Shape start, end;
};

inline void MorphFill(Bits& in, int code)
{
    uint32_t type = in.U8();
    if (type == 0)
        in.Skip(8);
    else if (type & 0x10)
    {
        in.Matrix();
        in.Matrix();
        uint32_t spec = in.U8();
        // Outside code 84 a gradient that is not focal uses the whole byte as its count. Each
        // record is two ratios and two RGBA colours, 2 x (1 + 4) = 10 bytes.
        uint32_t count = (code == 84 || type == 0x13) ? spec & 0x0F : spec;
        in.Skip(count * 10);
        if (type == 0x13)
            in.Skip(4);
    }
    else if (type & 0x40)
    {
        in.U16();
        in.Matrix();
        in.Matrix();
    }
}

inline Morph DefineMorphShape(const uint8_t* body, size_t size, int code)
{
    Morph m;
    Bits in(body, size);
    int32_t r[4];
    in.Rect(r);
    in.Rect(r);
    if (code == 84)
    {
        in.Rect(r);
        in.Rect(r);
        in.U8();
    }
    uint32_t offset = in.U32();
    // The offset counts from the byte after its own field.
    size_t endAt = in.Byte() + offset;
    uint32_t n = in.U8();
    if (n == 0xFF)
        n = in.U16();
    m.fills = n;
    for (uint32_t i = 0; i < n && !in.Past(); ++i)
        MorphFill(in, code);
    n = in.U8();
    if (n == 0xFF)
        n = in.U16();
    m.lines = n;
    for (uint32_t i = 0; i < n && !in.Past(); ++i)
    {
        in.U16();
        in.U16();
        uint32_t flags = 0;
        if (code == 84)
        {
            flags = in.U16();
            if ((flags & 0x30) == 0x20)
                in.U16();
        }
        if (flags & 0x08)
            MorphFill(in, code);
        else
            in.Skip(8);
    }
    if (in.Past())
        return m;
    size_t here = in.Byte();
    // An offset that points before the end of the styles means a tag without outlines, which is a
    // valid result here.
    if (endAt < here)
    {
        m.ok = true;
        return m;
    }
    if (endAt > size)
        return m;
    m.outlines = true;
    // The start reader's data stop where the end outline begins, so start records that run on make
    // ok false and do not take bytes from the end outline.
    Bits first(body + here, endAt - here);
    Bits second(body + endAt, size - endAt);
    m.ok = Records(first, code, false, 0, 0, &m.start) && Records(second, code, false, 0, 0, &m.end);
    return m;
}
}
