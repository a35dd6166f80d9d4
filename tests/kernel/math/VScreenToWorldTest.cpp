/*
 * Checks the step that turns a projected screen point back into a point on the z = 0 plane of an
 * object's own space. The record holds pointers to projection, view and world matrices plus the
 * screen point; Unproject solves for the plane point and GetWorldPoint returns it as a 2D value.
 * The main test runs forward first, projecting known points, and expects to get them back. FLT_MAX
 * marks a coordinate that isn't set.
 */
#include "kernel/math/VScreenToWorld.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
VMatrix4x4 Product(const VMatrix4x4& a, const VMatrix4x4& b)
{
    VMatrix4x4 r;
    r.SetProduct(a, b);
    return r;
}

VMatrix4x4 Translation(float x, float y, float z)
{
    VMatrix4x4 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// A right-handed perspective projection for row vectors, looking down -z.
VMatrix4x4 Perspective(float focal, float aspect, float nearZ, float farZ)
{
    VMatrix4x4 m;
    // A new matrix is an identity, and its 1 in element 15 would otherwise add to w.
    for (float& e : m.m)
        e = 0;
    m.m[0] = focal / aspect;
    m.m[5] = focal;
    m.m[10] = (farZ + nearZ) / (nearZ - farZ);
    // Makes w equal to -z, so a point 500 in front of the viewer is divided by 500.
    m.m[11] = -1;
    m.m[14] = 2 * farZ * nearZ / (nearZ - farZ);
    return m;
}
}

TEST(VScreenToWorldTest, ScaleByWMultipliesInsteadOfDividing)
{
    VVector4F v{1, 2, 3, 2};
    // With w = 2 the coordinates double and w becomes 1; a division would have given 0.5, 1 and
    // 1.5.
    VScreenToWorld::ScaleByW(v);
    EXPECT_EQ(v.x, 2);
    EXPECT_EQ(v.y, 4);
    EXPECT_EQ(v.z, 6);
    EXPECT_EQ(v.w, 1);
}

TEST(VScreenToWorldTest, VectorTimesMatrixUsesRows)
{
    VMatrix4x4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = static_cast<float>(i + 1);
    VVector4F out;
    // The unit vector picks out the first row, 1 2 3 4, so w is 4. Treating the vector as a column
    // would give 13.
    VScreenToWorld::MultiplyVector(out, m, 1, 0, 0, 0);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.w, 4);
    VScreenToWorld::TransformVector(out, m, VVector4F{1, 1, 1, 1});
    EXPECT_EQ(out.x, 1 + 5 + 9 + 13);
    EXPECT_EQ(out.y, 2 + 6 + 10 + 14);
    EXPECT_EQ(out.z, 3 + 7 + 11 + 15);
    EXPECT_EQ(out.w, 4 + 8 + 12 + 16);
}

TEST(VScreenToWorldTest, IdentityMatricesMapScreenPointOntoItself)
{
    const VMatrix4x4 identity;
    VScreenToWorld s;
    // The record keeps only pointers, so the matrices have to outlive it.
    s.projection = s.view = s.world = &identity;
    s.screenX = 3;
    s.screenY = 4;
    VVector4F out;
    // A successful solve fills the output and also stores x and y in the record, which the checks
    // below compare exactly.
    ASSERT_TRUE(s.Unproject(out));
    EXPECT_NEAR(out.x, 3, 1e-5f);
    EXPECT_NEAR(out.y, 4, 1e-5f);
    EXPECT_NEAR(out.z, 0, 1e-5f);
    EXPECT_EQ(s.resultX, out.x);
    EXPECT_EQ(s.resultY, out.y);
    const VPointF p = s.GetWorldPoint();
    EXPECT_EQ(p.x, out.x);
    EXPECT_EQ(p.y, out.y);
}

TEST(VScreenToWorldTest, UnprojectFindsThePlanePointThatProjectsOntoTheScreenPoint)
{
    // The stage pushed back along -z under a perspective, a character tilted about X and Y.
    const VMatrix4x4 projection = Perspective(1.7f, 1.333f, 0.1f, 1000.0f);
    const VMatrix4x4 view = Translation(-2, 1, -500);
    VMatrix4x4 rx, ry;
    rx.SetRotationX(0.4f);
    ry.SetRotationY(-0.6f);
    VMatrix2D placement{0.8f, 0.1f, 0, -0.2f, 1.1f, 0};
    VMatrix4x4 flat;
    flat.SetFromMatrix2D(placement);
    const VMatrix4x4 world = Product(Product(Product(flat, rx), ry), Translation(20, -35, 10));
    // Row vectors pass through world, then view, then projection, reading left to right.
    const VMatrix4x4 all = Product(Product(world, view), projection);

    const VPointF local[] = {{0, 0}, {100, 50}, {-120, 80}, {60, -140}};
    for (const VPointF& p : local)
    {
        VVector4F clip;
        // Projects the local point with z = 0 and w = 1, the plane on which Unproject looks for
        // its answer.
        VScreenToWorld::MultiplyVector(clip, all, p.x, p.y, 0, 1);
        VScreenToWorld s;
        s.projection = &projection;
        s.view = &view;
        s.world = &world;
        // The screen point is expected after the division by w, in projection units and not in
        // pixels.
        s.screenX = clip.x / clip.w;
        s.screenY = clip.y / clip.w;
        const VPointF found = s.GetWorldPoint();
        // The object sits about 500 units deep, so single-precision error through the inversions
        // needs this wide a margin.
        EXPECT_NEAR(found.x, p.x, 0.05f) << p.x << " " << p.y;
        EXPECT_NEAR(found.y, p.y, 0.05f) << p.x << " " << p.y;
    }
}

TEST(VScreenToWorldTest, NothingIsComputedWithoutMatricesOrScreenPoint)
{
    const VMatrix4x4 identity;
    VScreenToWorld s;
    // Nothing ever computed: the unset marker.
    EXPECT_EQ(s.GetWorldPoint().x, FLT_MAX);
    EXPECT_EQ(s.resultX, FLT_MAX);

    s.projection = s.view = s.world = &identity;
    s.screenX = 3;
    s.screenY = 4;
    VVector4F out;
    ASSERT_TRUE(s.Unproject(out));

    for (int missing = 0; missing < 5; ++missing)
    {
        // Copies a record that has already been solved, so an old result of (3, 4) is present when
        // one input is taken away.
        VScreenToWorld t = s;
        const VMatrix4x4** slots[] = {&t.projection, &t.view, &t.world};
        if (missing < 3)
            *slots[missing] = nullptr;
        else if (missing == 3)
            t.screenX = FLT_MAX;
        else
            t.screenY = FLT_MAX;
        // On failure Unproject returns false and leaves the caller's vector as it was.
        VVector4F untouched{7, 7, 7, 7};
        EXPECT_FALSE(t.Unproject(untouched)) << missing;
        EXPECT_EQ(untouched.x, 7);
        // The record keeps its last result; the reported point says "none".
        EXPECT_NEAR(t.resultX, 3, 1e-5f);
        EXPECT_NEAR(t.resultY, 4, 1e-5f);
        // Reports FLT_MAX even though resultX and resultY still hold the earlier solution, so a
        // caller can't mistake a stale point for a new one.
        const VPointF p = t.GetWorldPoint();
        EXPECT_EQ(p.x, FLT_MAX);
        EXPECT_EQ(p.y, FLT_MAX);
    }
}
