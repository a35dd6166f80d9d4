#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"

class QvxShapeBase;

// One quadratic edge of a morph render path (twips).
struct QvxMorphEdge
{
    float controlX = 0.0f;
    float controlY = 0.0f;
    float anchorX = 0.0f;
    float anchorY = 0.0f;
};

// A path of the interpolated outline of a morph shape: the styles of the start path (SWF
// style numbers, 1-based, 0 none), the start point and its edges. The layout fixes how
// many edges each path has; every display that misses the mesh cache fills them in.
struct QvxMorphRenderPath
{
    int32_t fill0 = 0;
    int32_t fill1 = 0;
    int32_t line = 0;
    float startX = 0.0f;
    float startY = 0.0f;
    VArray<QvxMorphEdge> edges;
};

template <>
struct VIsBitwiseRelocatable<QvxMorphRenderPath> : std::true_type
{
};

using QvxMorphRenderPaths = VArray<QvxMorphRenderPath, VElementTraits<QvxMorphRenderPath>, VOwnerStorage<258>>;

// Lays out the render paths of a morph shape by walking the paths of its start and end
// outlines together: each side keeps the unpaired edges of its current path and takes
// its next path when none are left; each step makes a render path of the smaller number.
// When one side has no paths left, what remains of the other side's current path and
// each of its later paths get a render path of their own, so the walk always ends.
// Style numbers beyond `fillCount` and `lineCount` are taken as none. False when memory
// could not be had (the paths made so far stay).
bool Qvx_LayoutMorphPaths(const QvxShapeBase* start, const QvxShapeBase* end, uint32_t fillCount, uint32_t lineCount,
                          QvxMorphRenderPaths* paths);

// Fills the edges and start points of render paths laid out by Qvx_LayoutMorphPaths for the
// ratio t: every coordinate start + t x (end - start), lines taken as curves, an edge
// missing on one side taken from the other. A render path that continues a path split by
// the layout starts where the previous part ended on each side.
void Qvx_FillMorphPaths(const QvxShapeBase* start, const QvxShapeBase* end, float t, QvxMorphRenderPaths* paths);
