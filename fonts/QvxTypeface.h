#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

// Bits of a typeface's flags word that the loader and the binding read.
enum QvxFontFlags : uint32_t
{
    kQvxFontItalic = 0x0001,
    kQvxFontBold = 0x0002,
    kQvxFontNameOnly = 0x0040,  // no glyphs: a placeholder resolved through the font library
    kQvxFontAnsi = 0x0100,
    kQvxFontShiftJis = 0x0200,
};

// The abstract font of a movie, shared through an atomic count. Only what the movie data
// and its tables use is declared here: the font subsystem completes the interface (glyph
// look-up, advances, kerning, bounds, outlines, texture glyphs).
class QvxTypeface : public VRefCounted
{
public:
    // Number of glyphs; 0 means the font has none.
    virtual uint32_t GlyphCount() const { return 0; }
    // The NUL-terminated font name, compared without regard to case.
    virtual const char* Name() const = 0;
    // Whether the font carries glyph outlines.
    virtual bool HasOutlines() const { return true; }

    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

protected:
    ~QvxTypeface() override = default;

    float m_ascent = 0.0f;
    float m_descent = 0.0f;
    float m_leading = 0.0f;
    uint32_t m_flags = 0;
};
