/*
 * Works out which part of the stage a viewport shows, then the scales, offsets and the matrix from
 * stage twips to viewport pixels. The scale mode first fills the visible rect and the scales; the
 * matrix is then derived from that rect alone. Some paths leave fields of the caller's state as
 * they were, so the same state has to be passed again from call to call.
 */
#include "player/QvxViewport.h"

#include <cmath>

namespace
{
constexpr float kZeroAxisPixelScale = 0.005f;

// The quotient, or 0 when the divisor is 0 (or the result is not finite).
float SafeDivide(float a, float b)
{
    if (b == 0.0f)
        return 0.0f;
    const float q = a / b;
    // A nonzero divisor can still overflow: a large value over a tiny one gives infinity, which
    // would spread into the rect and the matrix.
    return std::isfinite(q) ? q : 0.0f;
}

// trunc(v / 20) x 20: the stage stays on whole pixels, rounding toward zero.
float WholePixels(float v)
{
    // 1990 twips are 99.5 pixels and become 1980; -1990 becomes -1980, so negative margins shrink
    // toward zero too.
    const float pixels = v / 20.0f;
    const float whole = std::trunc(pixels);
    return whole * 20.0f;
}
}  // namespace

void Qvx_ComputeView(const QvxViewport& viewport, uint32_t scaleMode, uint32_t alignment, const VRectF* frame,
                     QvxViewState* s)
{
    // The visible rect is left alone here, and the matrix below is built from it. In a fresh state
    // both spans are 0, so the matrix gets scale 0.
    if (!frame)
    {
        s->scaleX = 1.0f;
        s->scaleY = 1.0f;
        s->offsetX = 0.0f;
        s->offsetY = 0.0f;
        s->pixelScale = 1.0f;
    }
    else
    {
        const float W = frame->right - frame->left;
        const float H = frame->bottom - frame->top;
        // The sum and the product are taken in 64 bits, so a far right edge does not overflow
        // before it becomes a float.
        const float right = float(int64_t(viewport.left + int64_t(viewport.width)) * 20);
        const float leftEdge = float(int64_t(viewport.left) * 20);
        const float w = right - leftEdge;
        const float bottom = float(int64_t(viewport.top + int64_t(viewport.height)) * 20);
        const float topEdge = float(int64_t(viewport.top) * 20);
        const float h = bottom - topEdge;
        const float aspect = viewport.aspectRatio;
        if (scaleMode == 0)
        {
            // D and E are the visible size in stage twips. With D = 16000 and a stage W of 11000,
            // the centred x0 is 5500 - 8000 = -2500 and the offset -125 pixels.
            float D = aspect * w;
            D = D * viewport.scale;
            const float E = h * viewport.scale;
            const float halfW = W / 2.0f;
            const float halfD = D / 2.0f;
            const float centredX = WholePixels(halfW - halfD);
            const float halfH = H / 2.0f;
            const float halfE = E / 2.0f;
            const float centredY = WholePixels(halfH - halfE);
            const float rightX = W - D;
            const float bottomY = H - E;
            switch (alignment)
            {
            case 0: s->x0 = centredX; s->y0 = centredY; break;
            case 1: s->x0 = centredX; s->y0 = 0.0f; break;
            case 2: s->x0 = centredX; s->y0 = bottomY; break;
            case 3: s->x0 = 0.0f; s->y0 = centredY; break;
            case 4: s->x0 = rightX; s->y0 = centredY; break;
            case 5: s->x0 = 0.0f; s->y0 = 0.0f; break;
            case 6: s->x0 = rightX; s->y0 = 0.0f; break;
            case 7: s->x0 = 0.0f; s->y0 = bottomY; break;
            case 8: s->x0 = rightX; s->y0 = bottomY; break;
            default: break;
            }
            // The far corner is taken from the near one, so it also follows when an unknown
            // alignment kept the old x0 and y0.
            s->x1 = s->x0 + D;
            s->y1 = s->y0 + E;
            s->offsetX = s->x0 / 20.0f;
            s->offsetY = s->y0 / 20.0f;
            s->scaleX = aspect * viewport.scale;
            s->scaleY = viewport.scale;
        }
        else if (scaleMode == 1 || scaleMode == 3)
        {
            const float G = w * aspect;
            // A zero stage side cannot be compared by ratio; the other axis then decides.
            bool fillWidth;
            if (W != 0.0f && H != 0.0f)
            {
                // With W = 11000, H = 8000, G = 16000 and h = 8000 the ratios are about 1.45 and
                // 1. Mode 1 then fits the height and shows U = 16000 twips across; mode 3 fits the
                // width and shows V = 5500 down, cropping the stage.
                const float widthRatio = G / W;
                const float heightRatio = h / H;
                fillWidth = scaleMode == 1 ? widthRatio < heightRatio : widthRatio > heightRatio;
            }
            else
            {
                fillWidth = W != 0.0f;
            }
            if (fillWidth)
            {
                s->x0 = 0.0f;
                s->x1 = W;
                float V = W * h;
                V = SafeDivide(V, G);
                const float halfH = H / 2.0f;
                const float halfV = V / 2.0f;
                s->y0 = halfH - halfV;
                s->y1 = s->y0 + V;
                s->offsetX = 0.0f;
                s->offsetY = s->y0 / 20.0f;
                s->scaleX = SafeDivide(W, w);
                s->scaleY = SafeDivide(s->scaleX, aspect);
            }
            else
            {
                float U = H * G;
                U = SafeDivide(U, h);
                const float halfW = W / 2.0f;
                const float halfU = U / 2.0f;
                s->x0 = halfW - halfU;
                s->x1 = s->x0 + U;
                s->y0 = 0.0f;
                s->y1 = H;
                s->offsetX = s->x0 / 20.0f;
                s->offsetY = 0.0f;
                s->scaleY = SafeDivide(H, h);
                s->scaleX = s->scaleY * aspect;
            }
        }
        else if (scaleMode == 2)
        {
            s->x0 = 0.0f;
            s->y0 = 0.0f;
            s->x1 = W;
            s->y1 = H;
            s->scaleX = SafeDivide(W, w);
            s->scaleY = SafeDivide(H, h);
            s->offsetX = 0.0f;
            s->offsetY = 0.0f;
        }
        // Runs for an unknown mode too, from the scales that were kept.
        const float pixelY = s->scaleY != 0.0f ? 1.0f / s->scaleY : kZeroAxisPixelScale;
        const float pixelX = s->scaleX != 0.0f ? 1.0f / s->scaleX : kZeroAxisPixelScale;
        s->pixelScale = pixelY > pixelX ? pixelY : pixelX;
        if (!std::isfinite(s->pixelScale))
            s->pixelScale = kZeroAxisPixelScale;
    }

    // Stage twips to viewport pixels; a degenerate visible rect gives scale 0 on its axis.
    const float spanX = s->x1 - s->x0;
    const float spanY = s->y1 - s->y0;
    VMatrix2D& m = s->viewMatrix;
    m.SetIdentity();
    m.sx = SafeDivide(float(viewport.width), spanX);
    m.sy = SafeDivide(float(viewport.height), spanY);
    // The shift puts x0 on the viewport's left edge. With x0 = -2500, a span of 16000 and 800
    // pixels, sx is 0.05 and tx is left + 125.
    const float shiftX = s->x0 * m.sx;
    m.tx = float(viewport.left) - shiftX;
    const float shiftY = s->y0 * m.sy;
    m.ty = float(viewport.top) - shiftY;
    if (!std::isfinite(m.tx))
        m.tx = float(viewport.left);
    if (!std::isfinite(m.ty))
        m.ty = float(viewport.top);
}
