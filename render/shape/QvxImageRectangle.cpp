// A bitmap shown as a shape: one rectangle with a clipped bitmap fill.

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "render/shape/QvxPathShape.h"

bool QvxPathStyledShape::BuildImageRectangle(QvxResource* image, bool smoothing)
{
    if (!QvxBitmapResource::IsImageResource(image))
        return false;
    QvxImageInfo* info = static_cast<QvxBitmapResource*>(image)->GetImageInfo();
    if (!info)
        return false;
    const QvxImageRect rect = info->GetRect();
    const int64_t w = int64_t(rect.Width()) * 20;
    const int64_t h = int64_t(rect.Height()) * 20;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
        return false;

    DropMeshes();
    m_fills.Clear();
    QvxFillStyle* fill = m_fills.PushBackDefault();
    if (!fill)
        return false;
    fill->SetBitmap(smoothing ? kQvxFillClippedBitmap : kQvxFillClippedBitmapHard, image, VMatrix2D());

    const VRectF bounds{0.0f, 0.0f, float(w), float(h)};
    m_flags |= kQvxShapeNonSolidFill | kQvxShapeBoundsValid | kQvxShapeImageRect;
    m_bounds = bounds;
    SetRectBounds(bounds);
    m_strokeExtent = 0.0f;

    const int32_t W = int32_t(w), H = int32_t(h);
    const QvxPathEdgeDelta edges[4] = {{W, 0, W, 0, 1}, {0, H, 0, H, 1}, {-W, 0, -W, 0, 1}, {0, -H, 0, -H, 1}};
    return QvxPathRecordWriter::WritePath(m_secondPool, m_paths, 0, 1, 0, 0, 0, edges, 4);
}
