#pragma once

#include <cstdint>

#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VMatrix2D.h"

// A character's placement as scripts see it: translation in twips, scales in percent and
// rotations in degrees, with the 2D matrix these were taken from. Scripts that write a
// transform property keep this record, so repeated writes start from the same matrix and
// never accumulate rounding or lose a skew.
struct QvxTransformParts : VHeapObject
{
    int32_t x = 0;  // twips
    int32_t y = 0;
    double xScale = 100.0;
    double yScale = 100.0;
    double rotation = 0.0;
    VMatrix2D matrix;
    double z = 0.0;
    double zScale = 100.0;
    double xRotation = 0.0;
    double yRotation = 0.0;

    QvxTransformParts() = default;
    QvxTransformParts(const QvxTransformParts& other) : VHeapObject() { Assign(other); }
    QvxTransformParts& operator=(const QvxTransformParts& other)
    {
        Assign(other);
        return *this;
    }

private:
    void Assign(const QvxTransformParts& other)
    {
        x = other.x;
        y = other.y;
        xScale = other.xScale;
        yScale = other.yScale;
        rotation = other.rotation;
        matrix = other.matrix;
        z = other.z;
        zScale = other.zScale;
        xRotation = other.xRotation;
        yRotation = other.yRotation;
    }
};
