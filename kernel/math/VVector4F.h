#pragma once

// A homogeneous point (x, y, z, w) in floats.
struct VVector4F
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

static_assert(sizeof(VVector4F) == 16, "VVector4F is four floats");
