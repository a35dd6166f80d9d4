/*
 * Finds where the line of sight through a screen point crosses the plane z = 0 of the world
 * matrix's local space. Unproject carries the screen point back at two depths, through the
 * inverted projection and then the inverted world-view product, and interpolates between the two
 * ends. GetWorldPoint turns a failure into a point of FLT_MAX values.
 */
#include "kernel/math/VScreenToWorld.h"

// Depths of the near and far points of the pick ray, before projection.
static constexpr float kNearDepth = -0.5f;
static constexpr float kFarDepth = -100.0f;

void VScreenToWorld::MultiplyVector(VVector4F& out, const VMatrix4x4& matrix, float x, float y, float z, float w)
{
    const float* m = matrix.m;
    VVector4F r;
    r.x = x * m[0] + y * m[4] + z * m[8] + w * m[12];
    r.y = x * m[1] + y * m[5] + z * m[9] + w * m[13];
    r.z = x * m[2] + y * m[6] + z * m[10] + w * m[14];
    r.w = x * m[3] + y * m[7] + z * m[11] + w * m[15];
    out = r;
}

void VScreenToWorld::TransformVector(VVector4F& out, const VMatrix4x4& matrix, const VVector4F& vector)
{
    MultiplyVector(out, matrix, vector.x, vector.y, vector.z, vector.w);
}

void VScreenToWorld::ScaleByW(VVector4F& vector)
{
    vector.x *= vector.w;
    vector.y *= vector.w;
    vector.z *= vector.w;
    vector.w = 1.0f;
}

bool VScreenToWorld::Unproject(VVector4F& out)
{
    if (!projection || !view || !world || screenX == FLT_MAX || screenY == FLT_MAX)
        return false;

    VMatrix4x4 inverseProjection;
    inverseProjection.SetInverseOf(*projection);
    VMatrix4x4 inverseWorldView;
    // World comes first because points are row vectors; the inverse then undoes the view before
    // the world.
    inverseWorldView.SetProduct(*world, *view);
    // Inverting in place works because SetInverseOf copies its argument before writing.
    inverseWorldView.SetInverseOf(inverseWorldView);

    // Both ends of the ray go back through the projection and then into the world
    // matrix's local space.
    VVector4F ends[2];
    const float depths[2] = {kNearDepth, kFarDepth};
    for (int i = 0; i < 2; ++i)
    {
        VVector4F clip;
        MultiplyVector(clip, *projection, 0.0f, 0.0f, depths[i], 1.0f);
        VVector4F q;
        MultiplyVector(q, inverseProjection, clip.w * screenX, clip.w * screenY, clip.w * clip.z, clip.w);
        ScaleByW(q);
        TransformVector(ends[i], inverseWorldView, q);
    }
    const VVector4F& a = ends[0];
    const VVector4F& b = ends[1];
    // The fraction of the way from a to b at which z reaches 0: a.z = 2 and b.z = -6 give -2 / -8
    // = 0.25. A line parallel to the plane has no single crossing; t = 0 then takes the near end
    // and avoids dividing by 0.
    const float t = b.z == a.z ? 0.0f : -a.z / (b.z - a.z);
    out.x = a.x + (b.x - a.x) * t;
    out.y = a.y + (b.y - a.y) * t;
    out.z = a.z + (b.z - a.z) * t;
    out.w = 1.0f;
    resultX = out.x;
    resultY = out.y;
    return true;
}

VPointF VScreenToWorld::GetWorldPoint()
{
    VVector4F p;
    if (!Unproject(p))
        return VPointF{FLT_MAX, FLT_MAX};
    return VPointF{p.x, p.y};
}
