/*
 * Clips a glyph quad to a rectangle and moves its texture coordinates with the cut edges, so the
 * visible part keeps its scale.
 */
#include "fonts/glyphs/QvxGlyphBatchPackage.h"

bool Qvx_ClipGlyphQuad(QvxGlyphQuad* quad, const VRectF& clip)
{
    VRectF& s = quad->screen;
    VRectF& uv = quad->uv;
    const float left = s.left > clip.left ? s.left : clip.left;
    const float top = s.top > clip.top ? s.top : clip.top;
    const float right = s.right < clip.right ? s.right : clip.right;
    const float bottom = s.bottom < clip.bottom ? s.bottom : clip.bottom;
    // Edges that merely touch count as empty, and so does a NaN in the clip.
    if (!(left < right) || !(top < bottom))
    {
        s = VRectF{clip.left, clip.top, clip.left, clip.top};
        uv = VRectF{};
        return false;
    }
    // Measured before the quad is overwritten: with x from 0 to 10 and u from 0 to 1, a cut at 4
    // gives u 0.4.
    const float width = s.right - s.left;
    const float height = s.bottom - s.top;
    const float du = uv.right - uv.left;
    const float dv = uv.bottom - uv.top;
    // Inside a non-empty intersection the quad has a positive width and height.
    uv = VRectF{uv.left + (left - s.left) / width * du, uv.top + (top - s.top) / height * dv,
                uv.left + (right - s.left) / width * du, uv.top + (bottom - s.top) / height * dv};
    s = VRectF{left, top, right, bottom};
    return true;
}
