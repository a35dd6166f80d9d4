#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the bodies of the SWF font tags for tests: DefineFont, DefineFont2 and
// DefineFont3 with their glyph outlines, layout and kerning, and DefineFontInfo(2).
// Glyph outlines are closed contours given in em units (1024 per em); DefineFont3
// stores them 20 times larger, as the format does.
struct SwfTestGlyph
{
    struct Edge
    {
        bool curve = false;
        int32_t dx = 0, dy = 0;    // line delta, or control delta of a curve
        int32_t adx = 0, ady = 0;  // anchor delta from the control point
    };
    struct Contour
    {
        int32_t x = 0, y = 0;
        std::vector<Edge> edges;
    };

    uint16_t code = 0;
    uint16_t advance = 0;
    std::vector<Contour> contours;

    // A closed polygon through the points.
    static Contour Polygon(const std::vector<std::pair<int32_t, int32_t>>& points);
};

struct SwfTestFont
{
    uint16_t id = 1;
    std::string name = "Test";
    bool hasLayout = true;
    bool shiftJis = false;
    bool smallText = false;
    bool ansi = false;
    bool wideOffsets = false;
    bool wideCodes = false;
    bool italic = false;
    bool bold = false;
    uint8_t language = 0;
    int16_t ascent = 900;
    int16_t descent = 200;
    int16_t leading = 30;
    std::vector<SwfTestGlyph> glyphs;
    struct Kerning
    {
        uint16_t code1, code2;
        int16_t adjustment;
    };
    std::vector<Kerning> kerning;
    // Writes a first offset of 0 (a font without outlines).
    bool noOutlines = false;

    // The SHAPE record of one glyph (scaled by `scale`).
    static std::vector<uint8_t> GlyphShape(const SwfTestGlyph& glyph, int32_t scale);

    // Bodies with the font id first. `tagCode` 48 or 75.
    std::vector<uint8_t> DefineFont2(uint16_t tagCode = 48) const;
    std::vector<uint8_t> DefineFont() const;
    // DefineFontInfo (13) or DefineFontInfo2 (62) with the glyphs' codes.
    std::vector<uint8_t> DefineFontInfo(uint16_t tagCode = 13) const;
};

// "Sample", bold and ANSI: 'A' (a triangle, advance 600), 'V' (one curve and a line,
// advance 580) and a space (250), with the kerning pair A-V -80.
SwfTestFont SampleSwfTestFont();
