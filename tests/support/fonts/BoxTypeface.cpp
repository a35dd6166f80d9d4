/*
 * Builds each glyph as a filled rectangle and reports matching bounds, with both taking the right
 * edge from Right so that they agree.
 */
#include "tests/support/fonts/BoxTypeface.h"

#include "render/shape/QvxPathBuilder.h"
#include "render/shape/QvxPathShape.h"

QvxShapeBase* BoxTypeface::GlyphShapeAt(int32_t glyph) const
{
    if (glyph < 0 || uint32_t(glyph) >= m_glyphCount)
        return nullptr;
    auto shape = new QvxPathShape();
    QvxPathBuilder builder;
    builder.m_fill0 = 1;
    // Glyph 13 gives 300 + 40 x 3 = 420, the same width as glyph 3.
    const int32_t right = int32_t(Right(glyph));
    builder.MoveTo(100, -700);
    builder.LineTo(right, -700);
    builder.LineTo(right, 0);
    builder.LineTo(100, 0);
    builder.ClosePath();
    builder.PackInto(shape->Pool(), shape->Paths());
    return shape;
}

VRectF* BoxTypeface::GlyphBoundsOf(int32_t glyph, VRectF* rect) const
{
    *rect = VRectF{100, -700, Right(glyph), 0};
    return rect;
}
