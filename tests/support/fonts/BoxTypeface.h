#pragma once

#include <cstdint>

#include "fonts/QvxTypeface.h"

// A typeface for glyph cache and text display tests: glyph g is one box from x 100 to
// 300 + 40 x (g mod 10) font units, from 700 above the baseline down to it, so glyphs
// differ in width and raster apart. It has no metrics unless the test sets them.
class BoxTypeface : public QvxTypeface
{
public:
    explicit BoxTypeface(uint32_t glyphCount) : m_glyphCount(glyphCount) {}

    const char* Name() const override { return "Box"; }
    uint32_t GlyphCount() const override { return m_glyphCount; }
    static float Right(int32_t glyph) { return 300.0f + 40.0f * float(glyph % 10); }
    QvxShapeBase* GlyphShapeAt(int32_t glyph) const override;
    VRectF* GlyphBoundsOf(int32_t glyph, VRectF* rect) const override;

private:
    uint32_t m_glyphCount;
};
