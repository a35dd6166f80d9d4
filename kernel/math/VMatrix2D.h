#pragma once

#include <cstddef>

#include "kernel/math/VPointF.h"
#include "kernel/math/VRectF.h"

// The 2x3 affine matrix of everything drawn and hit-tested in two dimensions, stored row
// by row: a point (x, y) maps to (sx x + shx y + tx, shy x + sy y + ty). Translations of
// placement matrices are in twips. Every operation computes in 32-bit floats. A default
// constructed matrix is the identity. Out parameters may be the same object as inputs.
struct VMatrix2D
{
    float sx = 1.0f;
    float shx = 0.0f;
    float tx = 0.0f;
    float shy = 0.0f;
    float sy = 1.0f;
    float ty = 0.0f;

    void SetIdentity();

    void TransformPoint(VPointF& out, const VPointF& point) const;
    // The point mapped by the inverse matrix (see SetInverseOf for a singular matrix).
    void InverseTransformPoint(VPointF& out, const VPointF& point) const;
    // A singular m (determinant 0) gives the identity scale with m's translation undone.
    void SetInverseOf(const VMatrix2D& m);

    // this = this x m: m is applied first, then the old this.
    void MultiplyRight(const VMatrix2D& m);
    // this = m x this: the old this is applied first, then m.
    void MultiplyLeft(const VMatrix2D& m);

    // Each of the six values a + (b - a) x t; angles are not interpolated.
    void SetBlend(const VMatrix2D& a, const VMatrix2D& b, float t);

    float GetTranslateX() const { return tx; }
    float GetTranslateY() const { return ty; }
    float ScaleX() const;
    float ScaleY() const;
    // atan2(shy, sx) in radians.
    float RotationAngle() const;
    float LargestScale() const;

    // The matrix that maps source[0..2] onto destination[0..2]. A degenerate source
    // triangle follows the singular rule of SetInverseOf.
    void SetMapping(const VPointF (&source)[3], const VPointF (&destination)[3]);
    // SetMapping with the source points (left, top), (right, top), (right, bottom).
    void SetRectMapping(float left, float top, float right, float bottom, const VPointF (&destination)[3]);

    // The bounding rectangle of the four mapped corners.
    void TransformRectBounds(VRectF& out, const VRectF& rect) const;

    // False when any value is infinite or NaN.
    bool IsFinite() const;

    // The diagnostic dump, two rows of three values with the translations in pixels:
    // "| sx shx tx/20 |\n| shy sy ty/20 |\n". Returns the full text length; the buffer
    // receives at most size - 1 characters and a NUL.
    size_t Format(char* buffer, size_t size) const;
    template <size_t N>
    size_t Format(char (&buffer)[N]) const
    {
        return Format(buffer, N);
    }
};

static_assert(sizeof(VMatrix2D) == 24, "VMatrix2D is six floats");
