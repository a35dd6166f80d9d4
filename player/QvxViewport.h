#pragma once

#include <cstdint>

#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "render/QvxRenderer.h"

// Where the stage (twips) lands in the host's viewport (pixels): the part of the stage
// the viewport shows (x0, y0, x1, y1, twips), movie pixels per viewport pixel on each
// axis, the movie pixels at the viewport's left and top edge, viewport pixels per movie
// pixel for tessellation (the larger axis), and the matrix from stage twips to viewport
// pixels. Every value is a 32-bit float, rounded at each step as it is computed.
struct QvxViewState
{
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float pixelScale = 1.0f;
    VMatrix2D viewMatrix;
};

// Recomputes `state` for the viewport, scale mode (0 no scale, 1 show all, 2 exact fit,
// 3 no border) and alignment (0 centre, 1 top centre, 2 bottom centre, 3 centre left,
// 4 centre right, 5 top left, 6 top right, 7 bottom left, 8 bottom right; used by mode 0
// only). `frame` is the movie's frame rectangle (twips), null before a movie is shown:
// the scales are then 1 and the visible rect stays. An unknown mode keeps the visible
// rect, scales and offsets; an unknown alignment keeps x0 and y0. A zero viewport or
// stage dimension gives scale 0 on that axis (and 0.005 for the pixel scale) and finite
// values everywhere.
void Qvx_ComputeView(const QvxViewport& viewport, uint32_t scaleMode, uint32_t alignment, const VRectF* frame,
                     QvxViewState* state);
