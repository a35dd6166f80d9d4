#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VPointF.h"
#include "kernel/math/VRectF.h"
#include "render/fill/QvxFillStyle.h"
#include "render/shape/QvxPathBuilder.h"
#include "render/stroke/QvxStrokeStyle.h"

class QvxDisplayCharacter;
class QvxDisplayPass;
class QvxPathStyledShape;
class QvxResource;

// The state behind the MovieClip drawing methods and the decorations of text fields: the
// pending path, and a path shape into which finished paths are packed with a fill or line
// style appended at every change and group markers between fill regions. Coordinates
// arrive in twips as floats and are cut to whole twips; values that are not numbers count
// as 0 and huge ones are clamped, so that every delta between two points fits 32 bits.
//
// Used by the thread that advances and displays its movie; only the count is atomic.
class QvxDrawingCanvas : public VRefCounted
{
public:
    // The largest coordinate magnitude kept, in twips.
    static constexpr int32_t kMaxCoordinate = 1 << 28;

    QvxDrawingCanvas();

    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    void CurveTo(float cx, float cy, float ax, float ay);

    // A solid fill of 0xAARRGGBB for the paths that follow.
    void BeginFill(uint32_t argb);
    // As BeginFill(0); the appended fill is returned for the caller to make a gradient of
    // (valid until the next fill change). Null when memory ran out.
    QvxFillStyle* BeginGradientFill();
    void BeginBitmapFill(uint8_t type, QvxResource* image, const VMatrix2D& matrixInPixels);
    void ClearFill();

    // width in twips; scale bits 0-3, cap bits (0 round, 1 none, 2 square) and join bits
    // (0 round, 1 bevel, 2 miter) as in line style flags.
    void SetLineStyle(float width, uint32_t argb, bool pixelHinting, uint32_t scaleBits, uint32_t capBits,
                      uint32_t joinBits, float miterLimit);
    // The own fill of the current line style, for a gradient line (valid until the next
    // line change). A line style already used for edges is copied first.
    QvxFillStyle* SetLineGradientStyle();
    void SetNoLine();
    bool IsSameLineStyle(float width, uint32_t argb, bool pixelHinting, uint32_t scaleBits, uint32_t capBits,
                         uint32_t joinBits, float miterLimit) const;
    bool LacksLineStyle() const;
    // Fills with the non-zero winding rule instead of even-odd.
    void SetShapeFlag08(bool on);

    // Packs the pending path when it has edges.
    void CommitPath();
    // Ends the pending path (closing it when filled); `newGroup` makes the next path start
    // a new style group. False when there was nothing pending.
    bool FinishPath(bool newGroup);

    void ComputeBound(VRectF* out);
    bool HitTest(const VPointF& point, bool shapeTest, QvxDisplayCharacter* character);
    void Display(QvxDisplayPass* pass, const VMatrix2D& matrix, const VColorTransform& colorTransform,
                 uint32_t blendMode, bool noAntialias);
    // An empty shape; the current fill and line records stay.
    void Clear();

    // Null when the shape could not be made.
    QvxPathStyledShape* Shape() const { return m_shape; }
    const QvxPathBuilder& Builder() const { return m_builder; }
    const QvxFillStyle& CurrentFill() const { return m_currentFill; }
    const QvxStrokeStyle& CurrentLine() const { return m_currentLine; }
    bool GroupMarkerPending() const { return m_groupMarkerPending; }

protected:
    ~QvxDrawingCanvas() override;

private:
    static int32_t ToTwips(float value);
    QvxPathStyledShape* NewShape();

    QvxPathStyledShape* m_shape = nullptr;
    QvxPathBuilder m_builder;
    QvxFillStyle m_currentFill;
    QvxStrokeStyle m_currentLine;
    bool m_groupMarkerPending = false;
    bool m_lineStyleFresh = false;
};
