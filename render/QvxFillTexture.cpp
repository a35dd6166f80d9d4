// The textures of gradient and bitmap fills as the display pass hands them to meshes and
// to the renderer.

#include <cmath>

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxFillStyle.h"
#include "render/QvxRenderer.h"

namespace
{
// inverse(M) applied after a uniform scale by `coordinateScale`, where M is the fill
// matrix followed by `extra`: from mesh coordinates to the fill's own space.
bool FillSpace(const QvxFillStyle& fill, float coordinateScale, const VMatrix2D* extra, VMatrix2D* out)
{
    VMatrix2D m = fill.Matrix();
    if (extra)
        m.MultiplyLeft(*extra);
    VMatrix2D inverse;
    inverse.SetInverseOf(m);
    VMatrix2D scale;
    scale.sx = scale.sy = coordinateScale;
    inverse.MultiplyRight(scale);
    *out = inverse;
    return inverse.IsFinite();
}

QvxImageInfo* ImageOf(QvxResource* resource)
{
    if (!QvxBitmapResource::IsImageResource(resource))
        return nullptr;
    return static_cast<QvxBitmapResource*>(resource)->GetImageInfo();
}
}

bool QvxFillStyle::GetFillTexture(QvxFillTexture* out, QvxDisplayPass* pass, float coordinateScale,
                                  const VMatrix2D* extra)
{
    if (IsSolid() || !pass || !pass->GetRenderer())
        return false;
    QvxImageInfo* info = ImageOf(m_image.Resolve(nullptr));
    if (!info)
        return false;
    QvxTexture* texture = info->GetTexture(pass->GetRenderer());
    if (!texture || texture->GetWidth() == 0 || texture->GetHeight() == 0)
        return false;
    VMatrix2D m;
    if (!FillSpace(*this, coordinateScale, extra, &m))
        return false;
    if (IsBitmap())
    {
        out->clamp = m_type == kQvxFillClippedBitmap || m_type == kQvxFillClippedBitmapHard;
        out->smooth = m_type == kQvxFillRepeatingBitmap || m_type == kQvxFillClippedBitmap;
        // Images packed into a larger texture start at their rectangle's corner.
        const QvxImageRect rect = info->GetRect();
        m.tx += float(rect.left);
        m.ty += float(rect.top);
    }
    else
    {
        // The gradient square (-16384 to 16384 twips) onto the unit square; linear
        // gradients vary along x only.
        VMatrix2D square;
        square.sx = square.sy = 1.0f / 32768.0f;
        square.tx = 0.5f;
        square.ty = m_type == kQvxFillLinearGradient ? 0.0f : 0.5f;
        m.MultiplyLeft(square);
        out->clamp = true;
        out->smooth = true;
    }
    if (IsBitmap())
    {
        const float w = float(texture->GetWidth()), h = float(texture->GetHeight());
        m.sx /= w;
        m.shx /= w;
        m.tx /= w;
        m.shy /= h;
        m.sy /= h;
        m.ty /= h;
    }
    out->texture = texture;
    out->matrix = m;
    return true;
}

void QvxFillStyle::SetupRendererFill(QvxDisplayPass* pass, float coordinateScale, const VMatrix2D* extra)
{
    QvxRenderer* renderer = pass ? pass->GetRenderer() : nullptr;
    if (!renderer)
        return;
    if (IsSolid())
    {
        renderer->SetSolidFill(VColor{m_color});
        return;
    }
    QvxFillTexture texture;
    if (GetFillTexture(&texture, pass, coordinateScale, extra))
        renderer->SetTexturedFill(texture);
}
