#pragma once

#include <cstdint>

#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VPointF.h"
#include "kernel/math/VRectF.h"
#include "render/QvxRenderer.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASScriptRoot.h"

// The movie root as the stage: how the movie (twips) maps onto the host's viewport
// (pixels) by scale mode and alignment, the part of the movie that shows, the host's safe
// area, and the broadcast that tells the Stage class of a change the movie can see.
class QvxMovieStage
{
public:
    enum ScaleMode : uint32_t
    {
        kScaleNone = 0,
        kScaleShowAll = 1,
        kScaleExactFit = 2,
        kScaleNoBorder = 3,
    };
    enum Alignment : uint32_t
    {
        kAlignCenter = 0,
        kAlignTopCenter = 1,
        kAlignBottomCenter = 2,
        kAlignCenterLeft = 3,
        kAlignCenterRight = 4,
        kAlignTopLeft = 5,
        kAlignTopRight = 6,
        kAlignBottomLeft = 7,
        kAlignBottomRight = 8,
    };

    // The stage of the movie a script runs in; null when its root is no movie root.
    static QvxMovieStage* Of(VASScriptRoot* root) { return dynamic_cast<QvxMovieStage*>(root); }

    virtual const QvxViewport& GetViewport() const = 0;
    virtual void SetViewScaleMode(uint32_t mode) = 0;
    virtual uint32_t GetViewScaleMode() const = 0;
    virtual void SetViewAlignment(uint32_t alignment) = 0;
    virtual uint32_t GetViewAlignment() const = 0;
    // The part of the movie the viewport shows (twips); empty until a viewport is set.
    virtual const VRectF& GetVisibleFrameRect() const = 0;
    // The visible frame rect in pixels: x0, y0, x1, y1.
    virtual void GetVisibleFrameRectPixels(float (&out)[4]) const = 0;
    // The host's safe area (kept as given; empty until set).
    virtual const VRectF& GetSafeRect() const = 0;
    // Movie pixels of level 0 to viewport pixels, through the view matrix, `extra` and
    // the world matrix.
    virtual void TranslateLocalPointToScreen(VPointF* out, const VPointF& point, const VMatrix2D& extra) = 0;

    // The Stage class's resize broadcast, queued as a native call on level 0 whenever the
    // view changes in a way the movie sees. Until the class registers one, a queued call
    // does nothing.
    static void SetStageResizeNative(VASNativeMethod method);
    static VASNativeMethod GetStageResizeNative();

protected:
    ~QvxMovieStage() = default;
};
