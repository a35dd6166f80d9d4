#pragma once

#include <cstdint>

#include "kernel/math/VPointF.h"

class QvxFontResource;

// Bits of a glyph entry's flag word that the batch filler reads or writes; the rest
// belong to the line buffer that owns the entries.
enum : uint16_t
{
    kQvxGlyphEntrySixteenths = 0x0010,  // the size counts 1/16 pixels
    kQvxGlyphEntryShadow = 0x0020,      // has a shadow quad (cleared and set by the filler)
    kQvxGlyphEntryNotDrawn = 0x0200,
    kQvxGlyphEntryRaster = 0x8000,      // drawn from raster glyphs (cleared by the filler when none is had)
};

// Bits of an entry's style word: those of its character format.
enum : uint32_t
{
    kQvxGlyphStyleItalic = 0x01,
    kQvxGlyphStyleBold = 0x02,
    kQvxGlyphStyleNoGridFit = 0x20,
};

// One glyph entry as the batch filler reads it, with the format in force at it.
struct QvxGlyphSourceEntry
{
    static constexpr uint16_t kNoGlyph = 0xFFFF;

    uint16_t glyph = kNoGlyph;
    // Signed, in twips: the pen moves by it after the entry.
    int32_t advance = 0;
    // Low 12 bits the font size (pixels, or 1/16 pixels with kQvxGlyphEntrySixteenths).
    uint16_t sizeWord = 0;
    uint16_t flags = 0;
    // The font of the entry's format (not counted; the source keeps it alive).
    QvxFontResource* font = nullptr;
    uint32_t style = 0;
    // Factors of the typeface's ascent plus descent that move the vector glyph.
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // 0xAARRGGBB: the format's colour, or the highlight's inside highlighted ranges.
    uint32_t color = 0;

    // The size in pixels.
    float Size() const
    {
        const uint32_t raw = sizeWord & 0x0FFFu;
        return (flags & kQvxGlyphEntrySixteenths) ? float(raw) / 16.0f : float(raw);
    }
};

// What the font cache's batch filler reads of laid-out lines it does not own: per line
// whether it is visible and its pen origin, per entry the fields above, and the one write
// it makes, the entry's flags. The text engine's line buffer implements it; lines are
// walked in order, each from its first entry.
class QvxGlyphSource
{
public:
    virtual ~QvxGlyphSource() = default;

    virtual uint32_t LineCount() const = 0;
    // Whether the line lies in the visible height; the filler walks visible lines only.
    virtual bool IsLineVisible(uint32_t line) const = 0;
    // The line's x position and its baseline (top plus baseline offset), twips.
    virtual VPointF LineOrigin(uint32_t line) const = 0;
    // Starts the walk of a line's entries.
    virtual void BeginLine(uint32_t line) = 0;
    // The next entry of the line with its format; false after the last.
    virtual bool NextEntry(QvxGlyphSourceEntry* entry) = 0;
    // Replaces the flags of the entry NextEntry gave last.
    virtual void SetEntryFlags(uint16_t flags) = 0;
};
