/*
 * Provides the default handle detachment and the default stage camera. The two camera matrices
 * belong together: the view puts the rectangle's centre at the eye distance, and the perspective
 * scales by that same distance, so the rectangle's edges land on -1 and 1.
 */
#include "render/QvxRenderer.h"

#include <cmath>

#include "render/VCachedDataHandle.h"

void QvxRenderer::DetachCachedData(VCachedDataHandle* handle)
{
    handle->m_previous = nullptr;
    handle->m_next = nullptr;
    handle->m_owner = nullptr;
}

void QvxRenderer::MakeViewAndPerspective(VMatrix4x4* view, VMatrix4x4* perspective, const VRectF& visibleRect,
                                         float fieldOfViewDegrees, bool final)
{
    (void)final;
    const float halfWidth = (visibleRect.right - visibleRect.left) / 2.0f;
    const float halfHeight = (visibleRect.bottom - visibleRect.top) / 2.0f;
    const float centreX = visibleRect.left + halfWidth;
    const float centreY = visibleRect.top + halfHeight;
    float degrees = fieldOfViewDegrees;
    // The negated test also turns NaN into 1 degree.
    if (!(degrees > 1.0f))
        degrees = 1.0f;
    if (degrees > 179.0f)
        degrees = 179.0f;
    // At 90 degrees the half angle is pi/4 and the slope 1, so the distance equals halfHeight.
    const float halfAngle = degrees * 3.14159265f / 360.0f;
    const float slope = std::tan(halfAngle);
    // The eye sits on the z axis through the rectangle's centre, where the angle spans the
    // rectangle's height, and looks down -z (view-space depths are negative).
    float distance = halfHeight > 0.0f ? halfHeight / slope : 1.0f;
    if (!(distance > 0.0f) || !std::isfinite(distance))
        distance = 1.0f;
    view->SetIdentity();
    view->m[12] = -centreX;
    view->m[13] = -centreY;
    view->m[14] = -distance;

    // Both planes follow the distance, so they never coincide: a distance of 500 gives 5 and
    // 50000.
    const float nearPlane = distance / 100.0f;
    const float farPlane = distance * 100.0f;
    perspective->SetIdentity();
    perspective->m[0] = halfWidth > 0.0f ? distance / halfWidth : 0.0f;
    // Screen y grows downward, normalized y upward.
    perspective->m[5] = halfHeight > 0.0f ? -distance / halfHeight : 0.0f;
    perspective->m[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    perspective->m[11] = -1.0f;
    perspective->m[14] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
    perspective->m[15] = 0.0f;
}
