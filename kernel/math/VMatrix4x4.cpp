/*
 * Builds, multiplies, inverts and decomposes 4x4 matrices for row vectors, and maps 2D points and
 * rectangles through them. Products and inverses are worked out from a copy of the input or into a
 * local result, so the destination may also be an operand. Inversion is built on Cofactor, and the
 * rectangle functions go through TransformPoint corner by corner.
 */
#include "kernel/math/VMatrix4x4.h"

#include <cfloat>
#include <cmath>

void VMatrix4x4::SetIdentity()
{
    *this = VMatrix4x4{};
}

void VMatrix4x4::SetFromMatrix2D(const VMatrix2D& matrix)
{
    const VMatrix2D src = matrix;
    for (float& e : m)
        e = 0.0f;
    m[0] = src.sx;
    m[4] = src.shx;
    m[12] = src.tx;
    m[1] = src.shy;
    m[5] = src.sy;
    m[13] = src.ty;
    m[10] = 1.0f;
    m[15] = 1.0f;
}

void VMatrix4x4::SetProduct(const VMatrix4x4& a, const VMatrix4x4& b)
{
    VMatrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = sum;
        }
    *this = r;
}

float VMatrix4x4::Cofactor(const VMatrix4x4& matrix, int row, int column)
{
    if (row < 0 || row > 3 || column < 0 || column > 3)
        return 0.0f;
    // The nine elements outside the given row and column, kept in row order, so minor[0] to
    // minor[2] form the first remaining row.
    float minor[9];
    int n = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (i == row)
            continue;
        for (int j = 0; j < 4; ++j)
            if (j != column)
                minor[n++] = matrix.m[i * 4 + j];
    }
    const float det = minor[0] * (minor[4] * minor[8] - minor[5] * minor[7]) -
                      minor[1] * (minor[3] * minor[8] - minor[5] * minor[6]) +
                      minor[2] * (minor[3] * minor[7] - minor[4] * minor[6]);
    // The sign alternates like a chessboard: row 0, column 1 adds up to 1 and is negated, row 1,
    // column 1 adds up to 2 and is not.
    return (row + column) % 2 ? -det : det;
}

void VMatrix4x4::SetInverseOf(const VMatrix4x4& matrix)
{
    const VMatrix4x4 src = matrix;
    float k[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            k[i * 4 + j] = Cofactor(src, i, j);
    // Expansion along the first row, reusing the cofactors already computed for it.
    const float det = src.m[0] * k[0] + src.m[1] * k[1] + src.m[2] * k[2] + src.m[3] * k[3];
    if (det != 0.0f)
    {
        const float inv = 1.0f / det;
        // The indices are swapped on purpose, because the adjugate is the transpose of the
        // cofactor matrix: k[1] lands in m[4].
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[j * 4 + i] = k[i * 4 + j] * inv;
    }
    else
    {
        SetIdentity();
        m[12] = -src.m[12];
        m[13] = -src.m[13];
        m[14] = -src.m[14];
    }
}

bool VMatrix4x4::IsFinite() const
{
    // A NaN fails both comparisons, so the negated range test catches it together with the two
    // infinities.
    for (float e : m)
        if (!(e >= -FLT_MAX && e <= FLT_MAX))
            return false;
    return true;
}

void VMatrix4x4::SetRotationX(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *this = VMatrix4x4{{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
}

void VMatrix4x4::SetRotationY(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *this = VMatrix4x4{{c, 0.0f, -s, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, s, 0.0f, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
}

// A row element divided by the row's length. A collapsed row (length 0, a character
// scaled to nothing) reads as 0, so its angles come out as 0 instead of NaN.
static float Normalized(float value, float length)
{
    return length != 0.0f ? value / length : 0.0f;
}

void VMatrix4x4::GetRotationAngles(float* x, float* y, float* z) const
{
    // The lengths of the three rows are the axis scales; dividing by them leaves the pure rotation
    // to read the angles from.
    const float s0 = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    const float s1 = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    const float s2 = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    const float g = Normalized(m[1], s0);
    float ax;
    float ay;
    float az;
    // 0.998 is the sine of about 86.4 degrees. Closer to 90 the elements used for X and Y in the
    // other branch shrink towards 0 and their quotient becomes noise.
    if (g > 0.998f || g < -0.998f)
    {
        // Gimbal lock: the Z rotation has taken the X axis onto Y; X cannot be told apart.
        ax = 0.0f;
        ay = std::atan2(Normalized(m[8], s2), Normalized(m[10], s2));
        az = g > 0.0f ? 1.5707964f : -1.5707964f;
    }
    else
    {
        // The signs mirror the setters: SetRotationX puts -sin in m[9] and cos in m[5], and
        // SetRotationY puts -sin in m[2] and cos in m[0], so atan2 gives back the angle that was
        // set.
        ax = std::atan2(-Normalized(m[9], s2), Normalized(m[5], s1));
        ay = std::atan2(-Normalized(m[2], s0), Normalized(m[0], s0));
        az = std::asin(g);
    }
    if (x)
        *x = ax;
    if (y)
        *y = ay;
    if (z)
        *z = az;
}

void VMatrix4x4::TransformPoint(VPointF& out, const VPointF& point, bool perspective) const
{
    const float px = point.x;
    const float py = point.y;
    // With z taken as 1, the third row is added whole, like the translation row.
    float x = px * m[0] + py * m[4] + m[8] + m[12];
    float y = px * m[1] + py * m[5] + m[9] + m[13];
    if (perspective)
    {
        const float w = px * m[3] + py * m[7] + m[11] + m[15];
        x = x / w;
        y = y / w;
    }
    out.x = x;
    out.y = y;
}

void VMatrix4x4::TransformRectCorners(VPointF (&out)[4], const VRectF& rect, bool perspective) const
{
    const VPointF corners[4] = {
        {rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
    for (int i = 0; i < 4; ++i)
        TransformPoint(out[i], corners[i], perspective);
}

void VMatrix4x4::TransformRectBounds(VRectF& out, const VRectF& rect, bool perspective) const
{
    VPointF p[4];
    TransformRectCorners(p, rect, perspective);
    // Starting from the first corner instead of zeros keeps the origin out of the bounds: corners
    // between x = 10 and 20 must not give left = 0.
    VRectF r{p[0].x, p[0].y, p[0].x, p[0].y};
    for (int i = 1; i < 4; ++i)
    {
        if (p[i].x < r.left)
            r.left = p[i].x;
        if (p[i].x > r.right)
            r.right = p[i].x;
        if (p[i].y < r.top)
            r.top = p[i].y;
        if (p[i].y > r.bottom)
            r.bottom = p[i].y;
    }
    out = r;
}
