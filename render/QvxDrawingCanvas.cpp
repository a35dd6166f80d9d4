/*
 * Turns drawing calls into a styled path shape. Points are cut to whole twips and gathered as
 * edges in m_builder until FinishPath packs them into m_shape. Each new style is appended to the
 * shape's fill or line array and the builder's index is set to the new array size, so indices
 * count from 1 and 0 means no style. Bounds, hit tests and display finish the pending path first,
 * so that they see its edges. Finishing a path or appending a style drops the shape's meshes,
 * which no longer match it.
 */
#include "render/QvxDrawingCanvas.h"

#include <cmath>

#include "loader/QvxPathPagePool.h"
#include "render/shape/QvxPathShape.h"
#include "render/shape/QvxShapeBase.h"

namespace
{
class CanvasShape final : public QvxPathStyledShape
{
public:
    CanvasShape() : QvxPathStyledShape(QvxPathPagePool::kDefaultPageSize) {}

private:
    ~CanvasShape() override = default;
};

// Fractions are dropped, so 20.9 gives 20 and 0.5 gives 0. The negated test also sends NaN to 0,
// and the cap keeps the cast within 16 bits.
uint16_t LineWidth(float width)
{
    if (!(width > 0.0f))
        return 0;
    return width >= 65535.0f ? 65535 : uint16_t(width);
}

// Hinting takes bit 0, scale bits 1-2 and join bits 4-5; the one cap value goes into both bits 6-7
// and 8-9, for the two line ends. Hinting with scale 3, cap 2 and join 1 gives 1 + 6 + 16 + 128 +
// 512 = 663.
uint16_t LineFlags(bool hinting, uint32_t scaleBits, uint32_t capBits, uint32_t joinBits)
{
    return uint16_t((hinting ? 1u : 0u) | (scaleBits & 3u) << 1 | (joinBits & 3u) << 4 | (capBits & 3u) << 6 |
                    (capBits & 3u) << 8);
}
}

QvxDrawingCanvas::QvxDrawingCanvas()
{
    m_shape = NewShape();
}

QvxDrawingCanvas::~QvxDrawingCanvas()
{
    if (m_shape)
        m_shape->Release();
}

QvxPathStyledShape* QvxDrawingCanvas::NewShape()
{
    return new (VInOwnerHeap{this}) CanvasShape();
}

int32_t QvxDrawingCanvas::ToTwips(float value)
{
    // Only NaN differs from itself. This and the range tests must come before the cast, since
    // converting NaN or a float too large for int32_t is undefined.
    if (!(value == value))
        return 0;
    if (value >= float(kMaxCoordinate))
        return kMaxCoordinate;
    if (value <= -float(kMaxCoordinate))
        return -kMaxCoordinate;
    return int32_t(value); // towards zero
}

void QvxDrawingCanvas::MoveTo(float x, float y)
{
    // A move ends the pending path; the drawing methods have done so already.
    if (m_builder.EdgeCount())
        FinishPath(false);
    m_builder.MoveTo(ToTwips(x), ToTwips(y));
}

void QvxDrawingCanvas::LineTo(float x, float y)
{
    m_builder.LineTo(ToTwips(x), ToTwips(y));
    m_lineStyleFresh = false;
}

void QvxDrawingCanvas::CurveTo(float cx, float cy, float ax, float ay)
{
    m_builder.CurveTo(ToTwips(cx), ToTwips(cy), ToTwips(ax), ToTwips(ay));
    m_lineStyleFresh = false;
}

void QvxDrawingCanvas::BeginFill(uint32_t argb)
{
    m_currentFill.SetType(kQvxFillSolid);
    m_currentFill.SetColor(argb);
    // When the append fails, the builder keeps its old fill index. Finish the pending path before
    // calling, as FinishPath decides from m_fill0 whether to close it.
    if (!m_shape || !m_shape->Fills().PushBack(m_currentFill))
        return;
    m_shape->DropMeshes();
    m_builder.m_fill0 = m_shape->Fills().Size();
    m_builder.m_fill1 = 0;
}

QvxFillStyle* QvxDrawingCanvas::BeginGradientFill()
{
    const uint32_t before = m_shape ? m_shape->Fills().Size() : 0;
    BeginFill(0);
    if (!m_shape || m_shape->Fills().Size() == before)
        return nullptr;
    m_shape->AddFlags(kQvxShapeNonSolidFill);
    return &m_shape->Fills()[m_shape->Fills().Size() - 1];
}

void QvxDrawingCanvas::BeginBitmapFill(uint8_t type, QvxResource* image, const VMatrix2D& matrixInPixels)
{
    if (QvxFillStyle* fill = BeginGradientFill())
        fill->SetBitmap(type, image, matrixInPixels);
}

void QvxDrawingCanvas::ClearFill()
{
    m_builder.m_fill0 = 0;
    m_builder.m_fill1 = 0;
}

void QvxDrawingCanvas::SetLineStyle(float width, uint32_t argb, bool pixelHinting, uint32_t scaleBits,
                                    uint32_t capBits, uint32_t joinBits, float miterLimit)
{
    m_currentLine.SetWidth(LineWidth(width));
    m_currentLine.SetColor(argb);
    m_currentLine.SetLineFlags(LineFlags(pixelHinting, scaleBits, capBits, joinBits));
    m_currentLine.SetMiterLimit(miterLimit);
    if (!m_shape || !m_shape->Lines().PushBack(m_currentLine))
        return;
    m_shape->DropMeshes();
    m_builder.m_line = m_shape->Lines().Size();
    m_lineStyleFresh = true;
}

QvxFillStyle* QvxDrawingCanvas::SetLineGradientStyle()
{
    if (!m_shape)
        return nullptr;
    // A fill may be added in place only while no edge has used the last record; otherwise those
    // edges would become gradient lines as well. The empty test covers the time after Clear, which
    // leaves m_lineStyleFresh as it was.
    if (!m_lineStyleFresh || m_shape->Lines().IsEmpty())
    {
        if (!m_shape->Lines().PushBack(m_currentLine))
            return nullptr;
        m_builder.m_line = m_shape->Lines().Size();
    }
    m_shape->DropMeshes();
    m_shape->AddFlags(kQvxShapeNonSolidFill);
    return m_shape->Lines()[m_shape->Lines().Size() - 1].AcquireFill();
}

void QvxDrawingCanvas::SetNoLine()
{
    m_builder.m_line = 0;
    m_lineStyleFresh = false;
}

bool QvxDrawingCanvas::IsSameLineStyle(float width, uint32_t argb, bool pixelHinting, uint32_t scaleBits,
                                       uint32_t capBits, uint32_t joinBits, float miterLimit) const
{
    if (!m_shape || m_shape->Lines().IsEmpty() || m_builder.m_line == 0)
        return false;
    const QvxStrokeStyle& last = m_shape->Lines()[m_shape->Lines().Size() - 1];
    if (last.OwnFill())
        return false;
    const uint16_t wanted = LineFlags(pixelHinting, scaleBits, capBits, joinBits);
    // LineFlags gives both ends the same cap, so comparing the start cap is enough.
    const uint16_t compared = kQvxLinePixelHinting | kQvxLineNoVScale | kQvxLineNoHScale | kQvxLineJoinMask |
                              kQvxLineStartCapMask;
    return last.Color() == argb && last.Width() == LineWidth(width) &&
           (last.LineFlags() & compared) == (wanted & compared) && last.MiterLimit() == miterLimit;
}

bool QvxDrawingCanvas::LacksLineStyle() const
{
    return !(m_shape && !m_shape->Lines().IsEmpty() && m_builder.m_line != 0);
}

void QvxDrawingCanvas::SetShapeFlag08(bool on)
{
    if (!m_shape)
        return;
    if (on)
        m_shape->AddFlags(kQvxShapeNonZero);
    else
        m_shape->ClearFlags(kQvxShapeNonZero);
    // The winding rule holds for the whole shape, so paths packed earlier need new meshes too.
    m_shape->DropMeshes();
}

void QvxDrawingCanvas::CommitPath()
{
    if (m_shape && m_builder.EdgeCount())
        m_builder.PackInto(m_shape->Pool(), m_shape->Paths());
}

bool QvxDrawingCanvas::FinishPath(bool newGroup)
{
    if (m_builder.EdgeCount() == 0)
        return false;
    if (m_builder.m_fill0)
        m_builder.ClosePath();
    if (m_shape)
    {
        if (m_groupMarkerPending)
        {
            // The marker goes first; the pending edges wait in the builder.
            QvxPathBuilder marker;
            marker.m_marker = true;
            marker.PackInto(m_shape->Pool(), m_shape->Paths());
        }
        m_builder.PackInto(m_shape->Pool(), m_shape->Paths());
        m_shape->DropMeshes();
        m_shape->ClearFlags(kQvxShapeBoundsValid);
    }
    m_builder.ClearEdges();
    // Restarting at the pen lets a LineTo without a MoveTo carry on from there.
    m_builder.MoveTo(m_builder.m_penX, m_builder.m_penY, 0);
    m_groupMarkerPending = newGroup;
    return true;
}

void QvxDrawingCanvas::ComputeBound(VRectF* out)
{
    FinishPath(true);
    // Without a shape the result is an inverted rectangle, 1e10 down to -1e10, which encloses
    // nothing.
    if (m_shape)
        m_shape->ComputeBound(out);
    else
        *out = VRectF{1e10f, 1e10f, -1e10f, -1e10f};
}

bool QvxDrawingCanvas::HitTest(const VPointF& point, bool shapeTest, QvxDisplayCharacter* character)
{
    FinishPath(true);
    return m_shape && m_shape->HitTest(point, shapeTest, character);
}

void QvxDrawingCanvas::Display(QvxDisplayPass* pass, const VMatrix2D& matrix, const VColorTransform& colorTransform,
                               uint32_t blendMode, bool noAntialias)
{
    FinishPath(false);
    if (!m_shape || (m_shape->Fills().IsEmpty() && m_shape->Lines().IsEmpty()))
        return;
    if (!(m_shape->Flags() & kQvxShapeBoundsValid))
    {
        VRectF bounds;
        m_shape->ComputeBound(&bounds);
        m_shape->SetBoundsField(bounds);
        m_shape->AddFlags(kQvxShapeBoundsValid);
    }
    QvxShapeDisplayContext context;
    context.pass = pass;
    context.matrix = matrix;
    context.colorTransform = colorTransform;
    context.blendMode = blendMode;
    m_shape->GetStyleArrays(&context);
    m_shape->Display(context, noAntialias, nullptr);
}

void QvxDrawingCanvas::Clear()
{
    m_builder.Reset();
    if (m_shape)
        m_shape->Release();
    // The new shape starts without the old one's flags, so a non-zero winding rule has to be set
    // again.
    m_shape = NewShape();
    m_groupMarkerPending = false;
}
