/*
 * Encodes shape records bit by bit into a SwfWriter owned by the caller. Begin stores the index
 * widths that StyleChange uses until new styles replace them, so it has to come before the first
 * style change, and End closes the record list. The static helpers build style arrays as separate
 * byte vectors, and the two sample shapes at the bottom show the full sequence from bounds to end
 * record.
 */
#include "tests/support/swf/SwfShapeWriter.h"

#include <algorithm>

namespace
{
int BitsFor(std::initializer_list<int32_t> values)
{
    // Edge records store the width minus 2, so a smaller width could not be expressed.
    int n = 2;
    for (int32_t v : values)
        n = std::max(n, SwfWriter::SignedBitCount(v));
    return n;
}
}

void SwfShapeWriter::Begin(int fillBits, int lineBits)
{
    m_fillBits = fillBits;
    m_lineBits = lineBits;
    m_w.Bits(uint32_t(fillBits), 4);
    m_w.Bits(uint32_t(lineBits), 4);
}

void SwfShapeWriter::Line(int32_t dx, int32_t dy)
{
    int n = BitsFor({dx, dy});
    m_w.Bits(1, 1); // edge
    m_w.Bits(1, 1); // straight
    // Four bits hold widths from 2 to 17; a width of 10 is stored as 8.
    m_w.Bits(uint32_t(n - 2), 4);
    if (dx != 0 && dy != 0)
    {
        m_w.Bits(1, 1);
        m_w.SBits(dx, n);
        m_w.SBits(dy, n);
    }
    else if (dx == 0)
    {
        // An edge with both deltas zero also comes here and is written as a vertical one of length
        // 0.
        m_w.Bits(0, 1);
        m_w.Bits(1, 1); // vertical
        m_w.SBits(dy, n);
    }
    else
    {
        m_w.Bits(0, 1);
        m_w.Bits(0, 1);
        m_w.SBits(dx, n);
    }
}

void SwfShapeWriter::LineWithBits(int32_t dx, int32_t dy, int numBits)
{
    m_w.Bits(1, 1);
    m_w.Bits(1, 1);
    // The caller's width is used unchecked: it has to be 2 to 17 and wide enough for both deltas.
    m_w.Bits(uint32_t(numBits - 2), 4);
    m_w.Bits(1, 1);
    m_w.SBits(dx, numBits);
    m_w.SBits(dy, numBits);
}

void SwfShapeWriter::Curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady)
{
    int n = BitsFor({cdx, cdy, adx, ady});
    m_w.Bits(1, 1);
    m_w.Bits(0, 1);
    m_w.Bits(uint32_t(n - 2), 4);
    m_w.SBits(cdx, n);
    m_w.SBits(cdy, n);
    m_w.SBits(adx, n);
    m_w.SBits(ady, n);
}

void SwfShapeWriter::StyleChange(const Change& c)
{
    // The five flags run from new styles down to move, while their data follows in the opposite
    // order. A change with nothing set would write six zero bits, the same as the end record.
    m_w.Bits(0, 1);
    m_w.Bits(c.newStyles ? 1 : 0, 1);
    m_w.Bits(c.line >= 0 ? 1 : 0, 1);
    m_w.Bits(c.fill1 >= 0 ? 1 : 0, 1);
    m_w.Bits(c.fill0 >= 0 ? 1 : 0, 1);
    m_w.Bits(c.move ? 1 : 0, 1);
    if (c.move)
    {
        int n = std::max(SwfWriter::SignedBitCount(c.x), SwfWriter::SignedBitCount(c.y));
        // Unlike in edges, the width is stored as it is, in five bits.
        m_w.Bits(uint32_t(n), 5);
        m_w.SBits(c.x, n);
        m_w.SBits(c.y, n);
    }
    // Index 0 is written as a real value, selecting no fill; only a negative value leaves the
    // field out.
    if (c.fill0 >= 0)
        m_w.Bits(uint32_t(c.fill0), m_fillBits);
    if (c.fill1 >= 0)
        m_w.Bits(uint32_t(c.fill1), m_fillBits);
    if (c.line >= 0)
        m_w.Bits(uint32_t(c.line), m_lineBits);
    if (c.newStyles)
    {
        m_w.Bytes(c.styleArrays);
        // Comes last because the indices above still use the old widths; this writes the new ones
        // and keeps them for later changes.
        Begin(c.newFillBits, c.newLineBits);
    }
}

void SwfShapeWriter::End()
{
    m_w.Bits(0, 6);
    m_w.Align();
}

std::vector<uint8_t> SwfShapeWriter::SolidFill(uint32_t argb, int tagCode)
{
    SwfWriter w;
    w.U8(0);
    // Rotates alpha from the top byte to the bottom: 0x80112233 becomes 0x11223380.
    if (tagCode > 22)
        w.Rgba(argb << 8 | argb >> 24);
    else
        w.Rgb(argb & 0xFFFFFF);
    return w.Take();
}

std::vector<uint8_t> SwfShapeWriter::FillArray(const std::vector<std::vector<uint8_t>>& fills, int tagCode)
{
    SwfWriter w;
    // 0xFF is the escape for a 16-bit count, so exactly 255 fills already need the long form, FF
    // FF 00.
    if (fills.size() >= 0xFF && tagCode > 2)
    {
        w.U8(0xFF);
        w.U16(uint16_t(fills.size()));
    }
    else
    {
        w.U8(uint8_t(fills.size()));
    }
    for (const auto& f : fills)
        w.Bytes(f);
    return w.Take();
}

std::vector<uint8_t> SwfShapeWriter::LineStyle(uint16_t width, uint32_t argb, int tagCode)
{
    SwfWriter w;
    w.U16(width);
    if (tagCode > 22)
        w.Rgba(argb << 8 | argb >> 24);
    else
        w.Rgb(argb & 0xFFFFFF);
    return w.Take();
}

std::vector<uint8_t> SwfShapeWriter::LineArray(const std::vector<std::vector<uint8_t>>& lines)
{
    SwfWriter w;
    if (lines.size() >= 0xFF)
    {
        w.U8(0xFF);
        w.U16(uint16_t(lines.size()));
    }
    else
    {
        w.U8(uint8_t(lines.size()));
    }
    for (const auto& l : lines)
        w.Bytes(l);
    return w.Take();
}

std::vector<uint8_t> GradientSquareShape(uint16_t id)
{
    SwfWriter w;
    w.U16(id);
    w.Rect(0, 400, 0, 400);
    w.U8(3);
    for (int i = 0; i < 3; ++i)
    {
        // 0x10 is a linear gradient and 0x12 a radial one.
        w.U8(i == 2 ? 0x12 : 0x10);
        w.Matrix(false, 0, 0, false, 0, 0, 0, 0);
        w.U8(2);
        w.U8(0);
        // These colours are already in RGBA order, unlike the ARGB values the style helpers take.
        w.Rgba(0xFF0000FF);
        w.U8(255);
        w.Rgba(i == 2 ? 0x00FF00FF : 0x0000FFFF);
    }
    w.U8(0);
    SwfShapeWriter s(w);
    // Two bits are needed to reach index 3, even though only fill 1 is used.
    s.Begin(2, 0);
    SwfShapeWriter::Change c;
    c.move = true;
    c.fill0 = 1;
    s.StyleChange(c);
    s.Line(400, 0);
    s.Line(0, 400);
    s.Line(-400, 0);
    s.Line(0, -400);
    s.End();
    return w.Take();
}

std::vector<uint8_t> RedSquareShape(uint16_t id)
{
    SwfWriter shape;
    shape.U16(id);
    shape.Rect(0, 2000, 0, 2000);
    shape.Bytes(SwfShapeWriter::FillArray({SwfShapeWriter::SolidFill(0xFFFF0000, 2)}, 2));
    // An empty line style array, which fits the zero line bits passed to Begin.
    shape.U8(0);
    SwfShapeWriter edges(shape);
    edges.Begin(1, 0);
    SwfShapeWriter::Change start;
    start.move = true;
    start.fill0 = 1;
    edges.StyleChange(start);
    edges.Line(2000, 0);
    edges.Line(0, 2000);
    edges.Line(-2000, 0);
    edges.Line(0, -2000);
    edges.End();
    return shape.Take();
}
