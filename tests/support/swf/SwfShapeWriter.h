#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/swf/SwfWriter.h"

// Writes SWF shape records (SHAPE and SHAPEWITHSTYLE bodies) into a SwfWriter: edges with
// the bit counts they need, style changes and the end record. Style arrays are given as
// bytes made with the style helpers below.
class SwfShapeWriter
{
public:
    explicit SwfShapeWriter(SwfWriter& w) : m_w(w) {}

    // NumFillBits and NumLineBits (4 bits each); these bit counts are used for indices.
    void Begin(int fillBits, int lineBits);
    // A straight edge: horizontal, vertical or general as its deltas need.
    void Line(int32_t dx, int32_t dy);
    // A straight edge with an explicit NumBits field (bits - 2) and the general form.
    void LineWithBits(int32_t dx, int32_t dy, int numBits);
    void Curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady);
    // The four edges of a width x height box, clockwise from the pen, back to it.
    void Box(int32_t width, int32_t height)
    {
        Line(width, 0);
        Line(0, height);
        Line(-width, 0);
        Line(0, -height);
    }

    struct Change
    {
        bool move = false;
        int32_t x = 0, y = 0;
        int fill0 = -1; // -1: flag absent
        int fill1 = -1;
        int line = -1;
        // New styles: the style array bytes (fill array then line array) and the new bit
        // counts. The flag is written when `newStyles` is set.
        bool newStyles = false;
        std::vector<uint8_t> styleArrays;
        int newFillBits = 0, newLineBits = 0;
    };
    void StyleChange(const Change& change);
    void MoveTo(int32_t x, int32_t y)
    {
        Change c;
        c.move = true;
        c.x = x;
        c.y = y;
        StyleChange(c);
    }
    // The end record, then byte alignment.
    void End();

    // Style arrays. Colours: 0xAARRGGBB, written as RGB for tag codes up to 22.
    static std::vector<uint8_t> SolidFill(uint32_t argb, int tagCode);
    // A whole FILLSTYLEARRAY / LINESTYLEARRAY with the count form the tag code allows.
    static std::vector<uint8_t> FillArray(const std::vector<std::vector<uint8_t>>& fills, int tagCode);
    static std::vector<uint8_t> LineStyle(uint16_t width, uint32_t argb, int tagCode);
    static std::vector<uint8_t> LineArray(const std::vector<std::vector<uint8_t>>& lines);

private:
    SwfWriter& m_w;
    int m_fillBits = 0;
    int m_lineBits = 0;
};

// A DefineShape3 body: a 400-twip square filled by the first of three gradient fills, the
// first two linear with one red-to-blue ramp, the third radial red to green.
std::vector<uint8_t> GradientSquareShape(uint16_t id);

// A DefineShape body: a 2000-twip square filled with opaque red (0xFFFF0000).
std::vector<uint8_t> RedSquareShape(uint16_t id);
