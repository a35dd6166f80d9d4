#pragma once

#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VPointF.h"
#include "kernel/math/VRectF.h"

// The 4x4 matrix of a character's 3D placement: 16 floats m[0] to m[15] row by row.
// Points are row vectors, (x, y, z, w) x M, so the translation sits in m[12], m[13],
// m[14] and the product a x b applies a first, then b. A default constructed matrix is
// the identity. Out parameters may be the same object as inputs.
struct VMatrix4x4
{
    float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    void SetIdentity();
    // The 2D matrix embedded with z passed through: m0 = sx, m4 = shx, m12 = tx,
    // m1 = shy, m5 = sy, m13 = ty, m10 = m15 = 1.
    void SetFromMatrix2D(const VMatrix2D& matrix);
    // this = a x b: a is applied first.
    void SetProduct(const VMatrix4x4& a, const VMatrix4x4& b);

    // The signed minor of element [row][column] (rows and columns 0 to 3; 0 outside).
    static float Cofactor(const VMatrix4x4& matrix, int row, int column);
    // The adjugate divided by the determinant. A singular m gives the identity with m's
    // translation undone (m12, m13, m14 negated).
    void SetInverseOf(const VMatrix4x4& matrix);

    // False when any element is infinite or NaN.
    bool IsFinite() const;

    // Rotations about the X and Y axes, angles in radians.
    void SetRotationX(float angle);
    void SetRotationY(float angle);
    // The rotation angles (radians) about X, Y and Z; each out pointer may be null.
    void GetRotationAngles(float* x, float* y, float* z) const;

    // The 2D point taken as (x, y, 1, 1); with perspective, x and y are divided by w.
    void TransformPoint(VPointF& out, const VPointF& point, bool perspective) const;
    // The bounds of the four transformed corners of the rectangle.
    void TransformRectBounds(VRectF& out, const VRectF& rect, bool perspective) const;
    // The corners (left, top), (right, top), (right, bottom), (left, bottom) transformed.
    void TransformRectCorners(VPointF (&out)[4], const VRectF& rect, bool perspective) const;
};

static_assert(sizeof(VMatrix4x4) == 64, "VMatrix4x4 is sixteen floats");
