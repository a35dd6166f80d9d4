/*
 * Implements 2D affine matrices: applying, inverting, multiplying and blending them, and measuring
 * their scale and rotation. Mappings between point triples are built from the inverse and the
 * product. Inputs are copied before results are written, so an output may be the same object as an
 * input.
 */
#include "kernel/math/VMatrix2D.h"

#include <cfloat>
#include <cmath>

#include "kernel/text/VMessageFormatter.h"

void VMatrix2D::SetIdentity()
{
    *this = VMatrix2D{};
}

void VMatrix2D::TransformPoint(VPointF& out, const VPointF& point) const
{
    // Both coordinates are saved because out may be point itself, and writing out.x would spoil
    // the second line.
    const float x = point.x;
    const float y = point.y;
    out.x = sx * x + shx * y + tx;
    out.y = shy * x + sy * y + ty;
}

void VMatrix2D::InverseTransformPoint(VPointF& out, const VPointF& point) const
{
    VMatrix2D inverse;
    inverse.SetInverseOf(*this);
    inverse.TransformPoint(out, point);
}

void VMatrix2D::SetInverseOf(const VMatrix2D& m)
{
    const VMatrix2D src = m;
    const float det = src.sx * src.sy - src.shy * src.shx;
    // A zero determinant has no inverse; the fallback merely undoes the translation.
    if (det != 0.0f)
    {
        const float inv = 1.0f / det;
        sx = src.sy * inv;
        sy = src.sx * inv;
        shx = -src.shx * inv;
        shy = -src.shy * inv;
        // Uses the inverse terms just stored, so it must follow them. Scale 2 with tx 10 gives
        // scale 0.5 and tx -5.
        tx = -(src.tx * sx + src.ty * shx);
        ty = -(src.tx * shy + src.ty * sy);
    }
    else
    {
        sx = sy = 1.0f;
        shx = shy = 0.0f;
        tx = -src.tx;
        ty = -src.ty;
    }
}

// a x b: b is applied first, then a.
static VMatrix2D Product(const VMatrix2D& a, const VMatrix2D& b)
{
    VMatrix2D r;
    r.sx = a.sx * b.sx + a.shx * b.shy;
    r.shx = a.sx * b.shx + a.shx * b.sy;
    r.tx = a.sx * b.tx + a.shx * b.ty + a.tx;
    r.shy = a.shy * b.sx + a.sy * b.shy;
    r.sy = a.shy * b.shx + a.sy * b.sy;
    r.ty = a.shy * b.tx + a.sy * b.ty + a.ty;
    return r;
}

void VMatrix2D::MultiplyRight(const VMatrix2D& m)
{
    *this = Product(*this, m);
}

void VMatrix2D::MultiplyLeft(const VMatrix2D& m)
{
    *this = Product(m, *this);
}

void VMatrix2D::SetBlend(const VMatrix2D& a, const VMatrix2D& b, float t)
{
    const VMatrix2D ca = a;
    const VMatrix2D cb = b;
    sx = ca.sx + (cb.sx - ca.sx) * t;
    shx = ca.shx + (cb.shx - ca.shx) * t;
    tx = ca.tx + (cb.tx - ca.tx) * t;
    shy = ca.shy + (cb.shy - ca.shy) * t;
    sy = ca.sy + (cb.sy - ca.sy) * t;
    ty = ca.ty + (cb.ty - ca.ty) * t;
}

float VMatrix2D::ScaleX() const
{
    // The length of the transformed unit x vector, so rotation does not change it and a mirrored
    // axis still gives a positive scale.
    return std::sqrt(sx * sx + shy * shy);
}

float VMatrix2D::ScaleY() const
{
    return std::sqrt(shx * shx + sy * sy);
}

float VMatrix2D::RotationAngle() const
{
    return std::atan2(shy, sx);
}

float VMatrix2D::LargestScale() const
{
    // Compares squares to need a single root. Only the two axes are measured; a skewed matrix can
    // stretch a diagonal further.
    const float x = sx * sx + shy * shy;
    const float y = shx * shx + sy * sy;
    return std::sqrt(x > y ? x : y);
}

// The matrix that maps (0, 0), (1, 0), (0, 1) onto the three points.
static VMatrix2D Parallelogram(const VPointF (&p)[3])
{
    VMatrix2D m;
    m.sx = p[1].x - p[0].x;
    m.shx = p[2].x - p[0].x;
    m.tx = p[0].x;
    m.shy = p[1].y - p[0].y;
    m.sy = p[2].y - p[0].y;
    m.ty = p[0].y;
    return m;
}

void VMatrix2D::SetMapping(const VPointF (&source)[3], const VPointF (&destination)[3])
{
    const VMatrix2D s = Parallelogram(source);
    const VMatrix2D d = Parallelogram(destination);
    // The inverse takes the source points to (0, 0), (1, 0), (0, 1), and the left product then
    // carries those to the destination. Source points on one line leave no true inverse, so
    // SetInverseOf's fallback applies.
    SetInverseOf(s);
    MultiplyLeft(d);
}

void VMatrix2D::SetRectMapping(float left, float top, float right, float bottom, const VPointF (&destination)[3])
{
    // The destination points are the images of top left, top right and bottom right, in that
    // order. Bottom left follows as d0 + d2 - d1.
    const VPointF source[3] = {{left, top}, {right, top}, {right, bottom}};
    SetMapping(source, destination);
}

void VMatrix2D::TransformRectBounds(VRectF& out, const VRectF& rect) const
{
    const VPointF corners[4] = {
        {rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
    VPointF p;
    TransformPoint(p, corners[0]);
    // Starts from a real corner, not zero, so bounds away from the origin stay tight. All four
    // corners count because rotation can make any of them extreme.
    VRectF r{p.x, p.y, p.x, p.y};
    for (int i = 1; i < 4; ++i)
    {
        TransformPoint(p, corners[i]);
        if (p.x < r.left)
            r.left = p.x;
        if (p.x > r.right)
            r.right = p.x;
        if (p.y < r.top)
            r.top = p.y;
        if (p.y > r.bottom)
            r.bottom = p.y;
    }
    out = r;
}

static bool InFloatRange(float v)
{
    // NaN fails both comparisons, so it is rejected along with the infinities.
    return v >= -FLT_MAX && v <= FLT_MAX;
}

bool VMatrix2D::IsFinite() const
{
    return InFloatRange(sx) && InFloatRange(shx) && InFloatRange(tx) && InFloatRange(shy) && InFloatRange(sy) &&
           InFloatRange(ty);
}

size_t VMatrix2D::Format(char* buffer, size_t size) const
{
    // Only the translation is divided by 20: a tx of 200 prints as 10.
    return VMessageFormatter::Format(VFormatSink(buffer, size), "| {0:4.4} {1:4.4} {2:4.4} |\n| {3:4.4} {4:4.4} {5:4.4} |\n",
                                     sx, shx, tx / 20.0f, shy, sy, ty / 20.0f);
}
