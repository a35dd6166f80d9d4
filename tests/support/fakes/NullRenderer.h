/*
 * Implements the whole renderer interface as stubs, so code that draws can run without a graphics
 * device. State and draw calls discard their arguments, and the two calls that hand out objects
 * return null. A derived class has to override those two when the code under test needs a real
 * texture or render target.
 */
#pragma once

#include "render/QvxRenderer.h"

// A renderer that draws nothing and makes no textures: tools and benchmarks derive from it
// and override only what they check or count.
class NullRenderer : public QvxRenderer
{
public:
    // Null for every request, so callers must be able to go on without a texture.
    QvxTexture* CreateTexture() override { return nullptr; }
    void SetMatrix(const VMatrix2D&) override {}
    void SetWorldMatrix3D(const VMatrix4x4*) override {}
    void SetView(const VMatrix4x4&) override {}
    void SetPerspective(const VMatrix4x4&) override {}
    void SetColorTransform(const VColorTransform&) override {}
    void SetVertexData(const void*, uint32_t, uint32_t, QvxCachedDataRef) override {}
    void SetIndexData(const void*, uint32_t, uint32_t, QvxCachedDataRef) override {}
    // Nothing to free here, because SetVertexData and SetIndexData ignore the cache reference they
    // are given.
    void ReleaseCachedData(VCachedDataHandle*, uint32_t) override {}
    void DrawIndexedTriangleList(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DrawLineStrip(uint32_t, uint32_t) override {}
    void SetLineColor(VColor) override {}
    void SetSolidFill(VColor) override {}
    void SetTexturedFill(const QvxFillTexture&) override {}
    void SetFillTextures(uint32_t, const QvxFillTexture*, const QvxFillTexture*, const QvxFillTexture*) override {}
    void DrawTexturedCells(const QvxTexturedCell*, uint32_t, uint32_t, const VMatrix2D&) override {}
    void BeginMask(uint32_t) override {}
    void EndMaskDefinition() override {}
    void DisableMask() override {}
    void EndNestedMask() override {}
    void PushBlendMode(uint32_t) override {}
    void PopBlendMode() override {}
    void PrepareFilterTarget() override {}
    // No target stack is kept, so an unbalanced push or pop goes unnoticed unless a derived class
    // counts them. The null result may be passed on to DrawFilter and DrawColorMatrix, which
    // ignore it.
    QvxRenderTarget* PushRenderTarget(const VRectF&, uint32_t, uint32_t, bool) override { return nullptr; }
    void PopRenderTarget() override {}
    void DrawFilter(QvxRenderTarget*, const VRectF&, const VRectF&, const QvxFilterParams&, bool) override {}
    void DrawColorMatrix(QvxRenderTarget*, const VRectF&, const VRectF&, const float (&)[20], bool) override {}
    // The cache slot is left unwritten.
    void DrawGlyphBatch(const QvxGlyphQuad*, uint32_t, uint32_t, uint32_t, QvxTexture*, const VColorTransform&,
                        QvxGlyphBatchCache**) override
    {
    }
};
