#pragma once

#include <cstdint>

#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "render/QvxGlyphParams.h"

class QvxLogState;
class VCallStats;
class QvxRenderer;

// Bits of QvxGlyphViewState::flags.
enum : uint32_t
{
    // Set by the filler: some glyph has no quad (drawn from its vector glyph instead).
    kQvxGlyphViewIncomplete = 0x10,
    // Text quads are not clipped to the view (the text fits it).
    kQvxGlyphViewNoClip = 0x20,
};

// How a line buffer is seen: the view rectangle (twips, the lines' space) that quads are
// clipped to, the horizontal scroll, the matrix from the lines' space to device pixels
// (pens of exact-size text snap to whole pixels through it), the display scale (device
// pixels per pixel of font size), the largest template blurs in pixels (written by the
// filler) and the flag word above.
struct QvxGlyphViewState
{
    VRectF viewRect;
    float scrollX = 0.0f;
    VMatrix2D matrix;
    float displayScale = 1.0f;
    float largestBlurX = 0.0f;
    float largestBlurY = 0.0f;
    uint32_t flags = 0;
};

// What the font cache takes of a display pass: the renderer drawn with and the log that
// capacity warnings go to (either may be null).
struct QvxGlyphDisplayContext
{
    QvxRenderer* renderer = nullptr;
    QvxLogState* log = nullptr;
    // Where the batch's making is timed, or null.
    VCallStats* statistics = nullptr;
};
