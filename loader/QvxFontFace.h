#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

// Bits of a typeface's flags word. The low 16 bits are also the flags field of the
// compacted font format, so their values are fixed.
enum QvxFontFlags : uint32_t
{
    kQvxFontItalic = 0x0001,
    kQvxFontBold = 0x0002,
    kQvxFontSizedVectorGlyphs = 0x0020,  // size-specific vector glyphs (no typeface here sets it)
    kQvxFontNameOnly = 0x0040,           // no glyphs: a placeholder resolved through the font library
    kQvxFontAnsi = 0x0100,
    kQvxFontShiftJis = 0x0200,           // with neither code-page bit the codes are Unicode
    kQvxFontNoOutlines = 0x1000,         // glyph outlines absent or stripped
    kQvxFontHasLayout = 0x2000,          // ascent, descent, leading, advances and kerning
    kQvxFontWideCodes = 0x4000,          // 16-bit character codes
    kQvxFontSmallText = 0x8000,
};

// What the loader knows of a movie's typeface: enough to hold it, match it by name and
// style and tell whether it carries glyphs. The font part's typefaces implement it; the
// loader holds them through it and hands them back to the font part as they are.
class QvxFontFace : public VRefCounted
{
public:
    // Number of glyphs; 0 means the font has none.
    virtual uint32_t GlyphCount() const { return 0; }
    // The NUL-terminated font name (may be null for a font read without one), compared
    // without regard to case.
    virtual const char* Name() const = 0;
    // Whether the font carries glyphs.
    virtual bool HasOutlines() const { return true; }

    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

protected:
    ~QvxFontFace() override = default;

    uint32_t m_flags = 0;
};
