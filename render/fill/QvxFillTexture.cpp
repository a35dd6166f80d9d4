// The textures of gradient and bitmap fills as the display pass hands them to meshes and
// to the renderer.

#include <cmath>

#include "kernel/VCallTimer.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/resource/QvxResource.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRenderer.h"
#include "render/fill/QvxFillStyle.h"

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

// The renderer's texture of an image resource; null when there is none or it is empty.
QvxTexture* TextureOf(QvxImageInfo* info, QvxRenderer* renderer)
{
    QvxTexture* texture = info ? info->GetTexture(renderer) : nullptr;
    if (!texture || texture->GetWidth() == 0 || texture->GetHeight() == 0)
        return nullptr;
    return texture;
}
}

bool QvxFillStyle::GetFillTexture(QvxFillTexture* out, QvxDisplayPass* pass, float coordinateScale,
                                  const VMatrix2D* extra)
{
    if (!pass || !pass->GetRenderer())
        return false;
    if (IsGradient())
        return GetGradientFillTexture(out, pass, coordinateScale, extra);
    if (IsBitmap())
        return GetImageFillTexture(out, pass, coordinateScale, extra);
    return false;
}

bool QvxFillStyle::GetImageFillTexture(QvxFillTexture* out, QvxDisplayPass* pass, float coordinateScale,
                                       const VMatrix2D* extra)
{
    VCallTimer timer(pass ? pass->GetStatistics() : nullptr, VCallStats::kNativeKind, kCallImageFillTexture);
    if (!pass || !pass->GetRenderer())
        return false;
    QvxImageInfo* info = ImageOf(m_image.Resolve(pass->GetResourceBinding()));
    QvxTexture* texture = TextureOf(info, pass->GetRenderer());
    if (!texture)
        return false;
    VMatrix2D m;
    if (!FillSpace(*this, coordinateScale, extra, &m))
        return false;
    // Images packed into a larger texture start at their rectangle's corner.
    const QvxImageRect rect = info->GetRect();
    m.tx += float(rect.left);
    m.ty += float(rect.top);
    const float w = float(texture->GetWidth()), h = float(texture->GetHeight());
    m.sx /= w;
    m.shx /= w;
    m.tx /= w;
    m.shy /= h;
    m.sy /= h;
    m.ty /= h;
    out->texture = texture;
    out->matrix = m;
    out->clamp = m_type == kQvxFillClippedBitmap || m_type == kQvxFillClippedBitmapHard;
    out->smooth = m_type == kQvxFillRepeatingBitmap || m_type == kQvxFillClippedBitmap;
    return true;
}

bool QvxFillStyle::GetGradientFillTexture(QvxFillTexture* out, QvxDisplayPass* pass, float coordinateScale,
                                          const VMatrix2D* extra)
{
    VCallTimer timer(pass ? pass->GetStatistics() : nullptr, VCallStats::kNativeKind, kCallGradientFillTexture);
    if (!pass || !pass->GetRenderer())
        return false;
    if (m_image.IsEmpty())
    {
        // Gradients of the drawing API and of morphs have no image from binding: it is
        // made on first display and held from then on.
        if (!m_gradient)
            return false;
        QvxResource* made = pass->CreateGradientImage(m_gradient);
        if (!made)
            return false;
        m_image.SetResource(made);
        made->Release();
    }
    QvxTexture* texture = TextureOf(ImageOf(m_image.Resolve(pass->GetResourceBinding())), pass->GetRenderer());
    if (!texture)
        return false;
    VMatrix2D m;
    if (!FillSpace(*this, coordinateScale, extra, &m))
        return false;
    // The gradient square (-16384 to 16384 twips) onto the unit square; linear gradients
    // vary along x only.
    VMatrix2D square;
    square.sx = square.sy = 1.0f / 32768.0f;
    square.tx = 0.5f;
    square.ty = m_type == kQvxFillLinearGradient ? 0.0f : 0.5f;
    m.MultiplyLeft(square);
    out->texture = texture;
    out->matrix = m;
    out->clamp = true;
    out->smooth = true;
    return true;
}

QvxImageInfo* QvxFillStyle::GetFillImage(QvxDisplayPass* pass) const
{
    if (!IsGradient() && !IsBitmap())
        return nullptr;
    return ImageOf(m_image.Resolve(pass ? pass->GetResourceBinding() : nullptr));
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
