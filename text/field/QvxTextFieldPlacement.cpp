/*
 * Converts between the field's stored position, kept in twentieths of the record's unit, and
 * placement records. GetPlaceInfo fills a record from the field's current state. GetPlacedPosition
 * takes a record that may hold only some values and works out the origin that puts the field's
 * corner there.
 */
#include "text/field/QvxTextFieldInstance.h"

#include "kernel/math/VMatrix2D.h"
#include "player/QvxTransformParts.h"
#include "text/QvxPlaceInfo.h"
#include "text/QvxTextView.h"

void QvxTextFieldInstance::GetPlacedPosition(const QvxPlaceInfo& placement, double* x, double* y)
{
    QvxTransformParts parts;
    GetPosition(&parts, false);
    // A coordinate the record does not mark as present falls back to the field's current one.
    const double cornerX = (placement.present & QvxPlaceInfo::kX) ? placement.x : double(parts.x) / 20.0;
    const double cornerY = (placement.present & QvxPlaceInfo::kY) ? placement.y : double(parts.y) / 20.0;
    if (!m_view)
    {
        *x = cornerX;
        *y = cornerY;
        return;
    }
    // The corner lies the rectangle's mapped offset past the origin, as for _x and _y.
    const VRectF& rect = m_view->GetViewRect();
    // With no scaling or skew, a rect.left of -40 and a cornerX of 10 give 10 + 2 = 12.
    const VMatrix2D& m = GetMatrix();
    *x = cornerX - (double(m.sx) * rect.left + double(m.shx) * rect.top) / 20.0;
    *y = cornerY - (double(m.shy) * rect.left + double(m.sy) * rect.top) / 20.0;
}

void QvxTextFieldInstance::GetPlaceInfo(QvxPlaceInfo* out)
{
    QvxTransformParts parts;
    GetPosition(&parts, false);
    out->x = double(parts.x) / 20.0;
    out->y = double(parts.y) / 20.0;
    out->rotation = parts.rotation;
    out->xScale = parts.xScale;
    out->yScale = parts.yScale;
    out->alpha = double(GetColorTransform().alphaMultiply) * 100.0;
    out->visible = IsShown();
    out->z = parts.z;
    out->xRotation = parts.xRotation;
    out->yRotation = parts.yRotation;
    out->zScale = parts.zScale;
    out->present = QvxPlaceInfo::kAll;
}
