#pragma once

#include <cfloat>

#include "kernel/math/VMatrix4x4.h"
#include "kernel/math/VPointF.h"
#include "kernel/math/VVector4F.h"

// Finds the point of a 3D-placed character's plane (z = 0, in the world matrix's local
// units) that lies under a screen point given in normalized device coordinates. The
// matrices are not owned; FLT_MAX in a coordinate means "not set".
struct VScreenToWorld
{
    float screenX = FLT_MAX;
    float screenY = FLT_MAX;
    // The last unprojected point.
    float resultX = FLT_MAX;
    float resultY = FLT_MAX;
    const VMatrix4x4* projection = nullptr;
    const VMatrix4x4* view = nullptr;
    const VMatrix4x4* world = nullptr;

    // Computes the point on z = 0 under the screen point, stores its x and y as the result
    // and gives x, y, z (z is 0 up to rounding) and w = 1 in out. Answers false, and
    // changes nothing, when a matrix is missing or the screen point is not set.
    bool Unproject(VVector4F& out);
    // The x and y of Unproject; (FLT_MAX, FLT_MAX) when nothing could be computed, so a
    // hit test never sees a point left over from another character.
    VPointF GetWorldPoint();

    // (x, y, z, w) x matrix.
    static void MultiplyVector(VVector4F& out, const VMatrix4x4& matrix, float x, float y, float z, float w);
    static void TransformVector(VVector4F& out, const VMatrix4x4& matrix, const VVector4F& vector);
    // x, y and z multiplied by w, then w = 1.
    static void ScaleByW(VVector4F& vector);
};
