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
