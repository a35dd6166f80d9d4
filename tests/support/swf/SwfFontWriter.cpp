/*
 * Serialises a test font into the bodies of the font tags. Glyph outlines go through GlyphShape
 * first, because the offset tables written ahead of them depend on the encoded sizes. Codes,
 * advances, bounds and shapes are matched by position, so each loop goes through the glyphs in the
 * same order. One flag, wideCodes, sets the width of the glyph codes and of the kerning codes.
 */
#include "tests/support/swf/SwfFontWriter.h"

#include "tests/support/swf/SwfShapeWriter.h"
#include "tests/support/swf/SwfWriter.h"

// Needs at least one point, since the first is read unchecked as the start of the contour.
SwfTestGlyph::Contour SwfTestGlyph::Polygon(const std::vector<std::pair<int32_t, int32_t>>& points)
{
    Contour c;
    c.x = points[0].first;
    c.y = points[0].second;
    // Runs one step past the last index so the modulo wraps to point 0 and adds the closing edge.
    // For (0,0), (300,-700), (600,0) the edges are (300,-700), (300,700) and (-600,0), which sum
    // to zero.
    for (size_t i = 1; i <= points.size(); ++i)
    {
        const auto& from = points[i - 1];
        const auto& to = points[i % points.size()];
        Edge e;
        e.dx = to.first - from.first;
        e.dy = to.second - from.second;
        c.edges.push_back(e);
    }
    return c;
}

std::vector<uint8_t> SwfTestFont::GlyphShape(const SwfTestGlyph& glyph, int32_t scale)
{
    SwfWriter w;
    SwfShapeWriter s(w);
    // One bit is enough for fill index 0 or 1, and no bits are kept for lines. A glyph without
    // contours still yields this header and the end record.
    s.Begin(1, 0);
    bool first = true;
    for (const SwfTestGlyph::Contour& contour : glyph.contours)
    {
        SwfShapeWriter::Change change;
        change.move = true;
        change.x = contour.x * scale;
        change.y = contour.y * scale;
        // The fill stays selected across later moves, so only the first contour sets it.
        if (first)
            change.fill0 = 1;
        first = false;
        s.StyleChange(change);
        for (const SwfTestGlyph::Edge& e : contour.edges)
        {
            if (e.curve)
                s.Curve(e.dx * scale, e.dy * scale, e.adx * scale, e.ady * scale);
            else
                s.Line(e.dx * scale, e.dy * scale);
        }
    }
    s.End();
    return w.Take();
}

std::vector<uint8_t> SwfTestFont::DefineFont2(uint16_t tagCode) const
{
    const int32_t scale = tagCode == 75 ? 20 : 1;
    SwfWriter w;
    w.U16(id);
    w.Bits(hasLayout, 1);
    w.Bits(shiftJis, 1);
    w.Bits(smallText, 1);
    w.Bits(ansi, 1);
    w.Bits(wideOffsets, 1);
    w.Bits(wideCodes, 1);
    w.Bits(italic, 1);
    w.Bits(bold, 1);
    w.U8(language);
    w.ShortString(name);
    w.U16(uint16_t(glyphs.size()));

    std::vector<std::vector<uint8_t>> shapes;
    for (const SwfTestGlyph& g : glyphs)
        shapes.push_back(GlyphShape(g, scale));
    const uint32_t offsetSize = wideOffsets ? 4 : 2;
    // Offsets count from the start of the table, which has one entry per glyph plus a final one
    // for the code table. Three glyphs start at 8 with narrow offsets and at 16 with wide ones.
    uint32_t offset = uint32_t(glyphs.size() + 1) * offsetSize;
    auto writeOffset = [&](uint32_t value) {
        if (wideOffsets)
            w.U32(value);
        else
            w.U16(uint16_t(value));
    };
    if (noOutlines)
    {
        if (!glyphs.empty())
            writeOffset(0);
        // Here the table shrinks to a single 0, whatever the glyph count, and the code table
        // offset. That offset equals the table's own length: 4 when narrow, 8 when wide, or just
        // one entry's size for a font without glyphs.
        writeOffset(uint32_t(glyphs.empty() ? 1 : 2) * offsetSize);
    }
    else
    {
        for (const auto& shape : shapes)
        {
            writeOffset(offset);
            offset += uint32_t(shape.size());
        }
        writeOffset(offset);
        for (const auto& shape : shapes)
            w.Bytes(shape);
    }
    for (const SwfTestGlyph& g : glyphs)
    {
        if (wideCodes)
            w.U16(g.code);
        else
            w.U8(uint8_t(g.code));
    }
    if (hasLayout)
    {
        // Scaled metrics have to fit 16 bits: an ascent of 900 becomes 18000 in tag 75, and 1638
        // is the largest that fits.
        w.S16(int16_t(ascent * scale));
        w.S16(int16_t(descent * scale));
        w.S16(int16_t(leading * scale));
        for (const SwfTestGlyph& g : glyphs)
            w.U16(uint16_t(g.advance * scale));
        for (size_t i = 0; i < glyphs.size(); ++i)
            w.Rect(0, 0, 0, 0);
        w.U16(uint16_t(kerning.size()));
        for (const Kerning& k : kerning)
        {
            if (wideCodes)
            {
                w.U16(k.code1);
                w.U16(k.code2);
            }
            else
            {
                w.U8(uint8_t(k.code1));
                w.U8(uint8_t(k.code2));
            }
            w.S16(int16_t(k.adjustment * scale));
        }
    }
    return w.Take();
}

std::vector<uint8_t> SwfTestFont::DefineFont() const
{
    SwfWriter w;
    w.U16(id);
    std::vector<std::vector<uint8_t>> shapes;
    for (const SwfTestGlyph& g : glyphs)
        shapes.push_back(GlyphShape(g, 1));
    // This table has no code table entry. Readers get the glyph count by halving the first offset,
    // so three glyphs give 6.
    uint32_t offset = uint32_t(glyphs.size()) * 2;
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        // The first offset is kept even with noOutlines, as the glyph count is derived from it;
        // the later ones become 0.
        w.U16(noOutlines && i > 0 ? 0 : uint16_t(offset));
        offset += uint32_t(shapes[i].size());
    }
    for (const auto& shape : shapes)
        w.Bytes(shape);
    return w.Take();
}

std::vector<uint8_t> SwfTestFont::DefineFontInfo(uint16_t tagCode) const
{
    SwfWriter w;
    w.U16(id);
    w.ShortString(name);
    // The sample font, bold and ANSI with narrow codes, gives 0x0A.
    w.U8(uint8_t((smallText ? 0x20 : 0) | (shiftJis ? 0x10 : 0) | (ansi ? 0x08 : 0) | (italic ? 0x04 : 0) |
                 (bold ? 0x02 : 0) | (wideCodes ? 0x01 : 0)));
    if (tagCode == 62)
        w.U8(language);
    for (const SwfTestGlyph& g : glyphs)
    {
        if (wideCodes)
            w.U16(g.code);
        else
            w.U8(uint8_t(g.code));
    }
    return w.Take();
}

SwfTestFont SampleSwfTestFont()
{
    SwfTestFont font;
    font.name = "Sample";
    font.bold = true;
    font.ansi = true;
    SwfTestGlyph a;
    a.code = 'A';
    a.advance = 600;
    a.contours.push_back(SwfTestGlyph::Polygon({{0, 0}, {300, -700}, {600, 0}}));
    SwfTestGlyph v;
    v.code = 'V';
    v.advance = 580;
    SwfTestGlyph::Contour bowl;
    bowl.x = 0;
    bowl.y = -700;
    // From (0,-700) the control point is (290,0) and the curve ends at (580,-700); the line of
    // -580 then closes the contour.
    bowl.edges.push_back({true, 290, 700, 290, -700});
    bowl.edges.push_back({false, -580, 0});
    v.contours.push_back(bowl);
    SwfTestGlyph space;
    space.code = ' ';
    space.advance = 250;
    font.glyphs = {a, v, space};
    font.kerning = {{'A', 'V', -80}};
    return font;
}
