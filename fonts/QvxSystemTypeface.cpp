#include "fonts/QvxSystemTypeface.h"

#include <cmath>

#include "render/QvxPathBuilder.h"
#include "render/QvxPathShape.h"

namespace
{
// Path coordinates are kept in twentieths of a font unit.
constexpr float kSteps = 20.0f;
constexpr int kMaxCubicDepth = 16;

int32_t Steps(float v)
{
    float s = v * kSteps;
    if (!(s > -1e9f))
        return -1000000000;
    return s > 1e9f ? 1000000000 : int32_t(std::lround(s));
}

// Builds a path shape from an outline in file units (y up).
class ShapeSink : public VPlatformFontFace::OutlineSink
{
public:
    ShapeSink(QvxPathShape* shape, float scale) : m_shape(shape), m_scale(scale) {}

    void MoveTo(float x, float y) override
    {
        Finish();
        m_builder.Reset();
        m_builder.m_fill0 = 1;
        m_x = x;
        m_y = y;
        m_builder.MoveTo(X(x), Y(y));
        m_open = true;
    }
    void LineTo(float x, float y) override
    {
        m_builder.LineTo(X(x), Y(y));
        m_x = x;
        m_y = y;
    }
    void QuadTo(float cx, float cy, float x, float y) override
    {
        m_builder.CurveTo(X(cx), Y(cy), X(x), Y(y));
        m_x = x;
        m_y = y;
    }
    void CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) override
    {
        Cubic(m_x, m_y, c1x, c1y, c2x, c2y, x, y, 0);
    }
    void Finish()
    {
        if (!m_open)
            return;
        m_builder.ClosePath();
        m_builder.PackInto(m_shape->Pool(), m_shape->Paths());
        m_open = false;
    }

private:
    int32_t X(float x) const { return Steps(x * m_scale); }
    int32_t Y(float y) const { return Steps(-y * m_scale); }

    // One quadratic when it stays within one 1024-em unit of the cubic, else two halves.
    void Cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, int depth)
    {
        float dx = x3 - 3.0f * x2 + 3.0f * x1 - x0;
        float dy = y3 - 3.0f * y2 + 3.0f * y1 - y0;
        float error = std::sqrt(3.0f) / 36.0f * std::sqrt(dx * dx + dy * dy) * m_scale;
        if (error <= 1.0f || depth >= kMaxCubicDepth)
        {
            float qx = (3.0f * (x1 + x2) - x0 - x3) * 0.25f;
            float qy = (3.0f * (y1 + y2) - y0 - y3) * 0.25f;
            QuadTo(qx, qy, x3, y3);
            return;
        }
        float ax = (x0 + x1) * 0.5f, ay = (y0 + y1) * 0.5f;
        float bx = (x1 + x2) * 0.5f, by = (y1 + y2) * 0.5f;
        float cx = (x2 + x3) * 0.5f, cy = (y2 + y3) * 0.5f;
        float abx = (ax + bx) * 0.5f, aby = (ay + by) * 0.5f;
        float bcx = (bx + cx) * 0.5f, bcy = (by + cy) * 0.5f;
        float mx = (abx + bcx) * 0.5f, my = (aby + bcy) * 0.5f;
        Cubic(x0, y0, ax, ay, abx, aby, mx, my, depth + 1);
        Cubic(mx, my, bcx, bcy, cx, cy, x3, y3, depth + 1);
    }

    QvxPathShape* m_shape;
    QvxPathBuilder m_builder;
    float m_scale;
    float m_x = 0.0f;
    float m_y = 0.0f;
    bool m_open = false;
};
}  // namespace

bool QvxSystemTypeface::Open(const char* path, int32_t faceIndex, uint32_t style)
{
    VLockGuard guard(m_lock);
    if (!m_face.Open(path, faceIndex))
        return false;
    m_name = m_face.FamilyName();
    m_glyphCount = m_face.GlyphCount();
    m_scale = kQvxFontUnitsPerEm / float(m_face.UnitsPerEm());
    SetFlags((style & (kQvxFontItalic | kQvxFontBold)) | kQvxFontHasLayout | kQvxFontWideCodes);
    SetMetrics(float(m_face.Ascender()) * m_scale, float(-m_face.Descender()) * m_scale, 0.0f);
    return true;
}

int32_t QvxSystemTypeface::GlyphIndexOf(uint32_t code) const
{
    VLockGuard guard(m_lock);
    uint32_t glyph = m_face.GlyphIndexOf(code);
    return glyph == 0 ? kQvxNoGlyph : int32_t(glyph);
}

QvxShapeBase* QvxSystemTypeface::GlyphShapeAt(int32_t glyph) const
{
    if (!ValidGlyph(glyph))
        return nullptr;
    auto shape = new QvxPathShape();
    shape->AddFlags(kQvxShapeScaled | kQvxShapeNonZero);
    ShapeSink sink(shape, m_scale);
    bool read;
    {
        VLockGuard guard(m_lock);
        read = m_face.Outline(uint32_t(glyph), &sink);
    }
    sink.Finish();
    if (!read)
    {
        shape->Release();
        return nullptr;
    }
    return shape;
}

float QvxSystemTypeface::AdvanceOf(int32_t glyph) const
{
    VLockGuard guard(m_lock);
    int32_t advance = 0;
    if (!ValidGlyph(glyph) || !m_face.Advance(uint32_t(glyph), &advance))
        return kQvxMissingGlyphAdvance;
    return float(advance) * m_scale;
}

float QvxSystemTypeface::KerningBetween(uint32_t code1, uint32_t code2) const
{
    VLockGuard guard(m_lock);
    uint32_t a = m_face.GlyphIndexOf(code1);
    uint32_t b = m_face.GlyphIndexOf(code2);
    if (a == 0 || b == 0)
        return 0.0f;
    return float(m_face.Kerning(a, b)) * m_scale;
}

VRectF* QvxSystemTypeface::GlyphBoundsOf(int32_t glyph, VRectF* rect) const
{
    VLockGuard guard(m_lock);
    int32_t left, top, right, bottom;
    if (!ValidGlyph(glyph) || !m_face.Box(uint32_t(glyph), &left, &top, &right, &bottom))
        return MissingGlyphBounds(rect);
    rect->left = float(left) * m_scale;
    rect->top = -float(top) * m_scale;
    rect->right = float(right) * m_scale;
    rect->bottom = -float(bottom) * m_scale;
    return rect;
}

float QvxSystemTypeface::GlyphWidthOf(int32_t glyph) const
{
    VRectF r;
    GlyphBoundsOf(glyph, &r);
    return r.right - r.left;
}

float QvxSystemTypeface::GlyphHeightOf(int32_t glyph) const
{
    VRectF r;
    GlyphBoundsOf(glyph, &r);
    return r.bottom - r.top;
}
