#pragma once

// An axis-aligned rectangle in floats; top is the smaller y.
struct VRectF
{
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

static_assert(sizeof(VRectF) == 16, "VRectF is four floats");

// Whether the rectangle holds no area (a NaN edge counts as empty).
inline bool VRectF_IsEmpty(const VRectF& r)
{
    return !(r.left < r.right) || !(r.top < r.bottom);
}

// Grows the union `acc` by `r` unless `r` is empty; `have` says whether the union holds
// anything yet (the first non-empty rectangle becomes the union).
inline void VRectF_UnionInto(VRectF* acc, bool* have, const VRectF& r)
{
    if (VRectF_IsEmpty(r))
        return;
    if (!*have)
    {
        *acc = r;
        *have = true;
        return;
    }
    if (r.left < acc->left)
        acc->left = r.left;
    if (r.top < acc->top)
        acc->top = r.top;
    if (r.right > acc->right)
        acc->right = r.right;
    if (r.bottom > acc->bottom)
        acc->bottom = r.bottom;
}
