#pragma once

#include <cstdint>

// A character's placement as a host sees it, in script units (pixels, degrees, percent),
// with one presence bit per value: a record handed in states only the values it gives,
// and a record filled by a character states all it filled.
struct QvxPlaceInfo
{
    enum : uint32_t
    {
        kX = 0x001,
        kY = 0x002,
        kRotation = 0x004,
        kXScale = 0x008,
        kYScale = 0x010,
        kAlpha = 0x020,
        kVisible = 0x040,
        kZ = 0x080,
        kXRotation = 0x100,
        kYRotation = 0x200,
        kZScale = 0x400,
        kAll = 0x7FF,
    };

    uint32_t present = 0;
    double x = 0.0;
    double y = 0.0;
    double rotation = 0.0;
    double xScale = 100.0;
    double yScale = 100.0;
    double alpha = 100.0;
    bool visible = true;
    double z = 0.0;
    double xRotation = 0.0;
    double yRotation = 0.0;
    double zScale = 100.0;
};
