/*
 * Resolves style indices to fills and draws index lists with them. The two halves meet in Display,
 * which asks the lookup for textures or a solid colour, sets up the renderer with the answer and
 * then submits the 16-bit indices. Setup has to come before the draw call, because the draw itself
 * carries no fill. The index handle ties the renderer's cached data to this storage, so emptying
 * or destroying a mesh releases the handle first.
 */
#include "render/mesh/QvxFillMesh.h"

#include "render/QvxRenderer.h"
#include "render/fill/QvxFillStyle.h"

QvxFillStyle* QvxFillLookup::Fill(int32_t index) const
{
    if (index < 0)
        return nullptr;
    // A null entry falls through to the shape's own fill, so the table only has to fill in the
    // indices it replaces.
    if (overrides && uint32_t(index) < overrideCount && overrides[index])
        return overrides[index];
    if (!fills || uint32_t(index) >= fillCount)
        return nullptr;
    return &fills[index];
}

const VMatrix2D* QvxFillLookup::TextureMatrix(int32_t index) const
{
    if (!textureMatrices || index < 0 || uint32_t(index) >= textureMatrixCount)
        return nullptr;
    return &textureMatrices[index];
}

bool QvxFillLookup::GetFillTexture(int32_t index, float coordinateScale, QvxFillTexture* out) const
{
    QvxFillStyle* fill = Fill(index);
    if (!fill || fill->IsSolid() || !textures)
        return false;
    return textures->GetFillTexture(*fill, coordinateScale, TextureMatrix(index), out);
}

bool QvxFillLookup::SetupRendererFill(QvxRenderer* renderer, int32_t index, float coordinateScale) const
{
    QvxFillStyle* fill = Fill(index);
    if (!fill)
        return false;
    if (fill->IsSolid())
    {
        renderer->SetSolidFill(VColor{fill->Color()});
        return true;
    }
    QvxFillTexture texture;
    if (textures && textures->GetFillTexture(*fill, coordinateScale, TextureMatrix(index), &texture))
        renderer->SetTexturedFill(texture);
    return true;
}

QvxFillMesh::~QvxFillMesh()
{
    m_indexHandle.Release(kQvxCachedIndexData);
}

bool QvxFillMesh::AddTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    // Growing by three at a time keeps the count a multiple of three, which Display's division
    // relies on.
    uint32_t n = m_indices.Size();
    if (!m_indices.Resize(n + 3))
        return false;
    m_indices[n] = uint16_t(a);
    m_indices[n + 1] = uint16_t(b);
    m_indices[n + 2] = uint16_t(c);
    return true;
}

void QvxFillMesh::Clear()
{
    m_indexHandle.Release(kQvxCachedIndexData);
    m_indices.Clear();
}

void QvxFillMesh::Display(QvxRenderer* renderer, const QvxFillLookup& fills, bool antialiased,
                          float coordinateScale, uint32_t baseVertex, uint32_t vertexCount)
{
    uint32_t count = m_indices.Size();
    if (count == 0)
        return;
    if (antialiased)
    {
        // Slots keep their position: styles {2, -1, 5} can give textures in slots 0 and 2 with
        // null between. A solid fill also leaves its slot null.
        QvxFillTexture textures[3];
        const QvxFillTexture* given[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < 3; ++i)
            if (m_styles[i] != -1 && fills.GetFillTexture(m_styles[i], coordinateScale, &textures[i]))
                given[i] = &textures[i];
        renderer->SetFillTextures(m_fillMode, given[0], given[1], given[2]);
    }
    else if (fills.HasFills() && !fills.SetupRendererFill(renderer, m_styles[0], coordinateScale))
    {
        // A style index outside the shape's fills names nothing to draw with; drawing
        // anyway would paint with whatever fill the renderer was left with.
        return;
    }
    // When the lookup has no fills, the plain case arrives here without any setup and draws with
    // the renderer's current fill.
    renderer->SetIndexData(m_indices.Data(), count, kQvxIndex16, QvxCachedDataRef{&m_indexHandle, 0});
    renderer->DrawIndexedTriangleList(baseVertex, 0, vertexCount, 0, count / 3);
}
