#pragma once

// A point or a 2D vector in floats.
struct VPointF
{
    float x = 0.0f;
    float y = 0.0f;
};

static_assert(sizeof(VPointF) == 8, "VPointF is two floats");
