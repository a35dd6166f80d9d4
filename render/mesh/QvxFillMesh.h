#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VMatrix2D.h"
#include "render/VCachedDataHandle.h"

class QvxFillStyle;
class QvxRenderer;
struct QvxFillTexture;

// Where mesh drawing gets the textures of gradient and bitmap fills. The display pass
// provides it: it knows the movie's resources, its gradient images and the renderer.
class QvxFillTextureSource
{
public:
    // The texture, texture matrix, clamping and smoothing of a gradient or bitmap fill
    // for meshes whose coordinates are shape coordinates times 1 / coordinateScale, with
    // `extra` (or null) applied after the fill's own matrix. False for solid fills and
    // fills whose texture cannot be had.
    virtual bool GetFillTexture(QvxFillStyle& fill, float coordinateScale, const VMatrix2D* extra,
                                QvxFillTexture* out) = 0;

protected:
    ~QvxFillTextureSource() = default;
};

// The fill styles a mesh is drawn with and how their textures are found. A style index is
// looked up here at every use: indices outside the array name no fill.
struct QvxFillLookup
{
    QvxFillStyle* fills = nullptr;
    uint32_t fillCount = 0;
    // Replacement fills by style index (the nine-bitmap scale-9 case draws its clipped,
    // rescaled fill without changing the shape's own), or null.
    QvxFillStyle* const* overrides = nullptr;
    uint32_t overrideCount = 0;
    // Per style index a matrix applied after the fill's own (scale-9 fills), or null.
    const VMatrix2D* textureMatrices = nullptr;
    uint32_t textureMatrixCount = 0;
    QvxFillTextureSource* textures = nullptr;

    bool HasFills() const { return fills != nullptr && fillCount != 0; }
    QvxFillStyle* Fill(int32_t index) const;
    const VMatrix2D* TextureMatrix(int32_t index) const;
    // A solid fill sets the renderer's solid colour; a gradient or bitmap fill sets its
    // texture when it has one. False when the index names no fill.
    bool SetupRendererFill(QvxRenderer* renderer, int32_t index, float coordinateScale) const;
    bool GetFillTexture(int32_t index, float coordinateScale, QvxFillTexture* out) const;
};

// Fill modes of fill meshes: 0 plain; the anti-aliasing generator's batches use 1 to 3
// (how many textures the vertex factor blends, see QvxEdgeAAGenerator), and a line with
// its own fill uses 1.
//
// A triangle list over the vertices of one group of a mesh set (or of a stroke mesh):
// 16-bit indices relative to the group's base vertex, the fill styles it is drawn with
// (-1 where absent) and the renderer cache handle of its index data. Index storage lives
// in the heap that owns the mesh.
class QvxFillMesh : public VHeapObject
{
public:
    QvxFillMesh() = default;
    ~QvxFillMesh() override;

    uint32_t m_styleCount = 1;
    int32_t m_styles[3] = {-1, -1, -1};
    uint32_t m_fillMode = 0;

    bool AddTriangle(uint32_t a, uint32_t b, uint32_t c);
    uint32_t IndexCount() const { return m_indices.Size(); }
    uint32_t TriangleCount() const { return m_indices.Size() / 3; }
    const uint16_t* Indices() const { return m_indices.Data(); }
    uint16_t Index(uint32_t i) const { return m_indices[i]; }
    // Empties the indices and lets the renderer know they changed.
    void Clear();
    VCachedDataHandle& IndexHandle() { return m_indexHandle; }

    // Anti-aliased meshes hand the renderer their fill mode and up to three textures;
    // plain ones set up their first style (when fills are given: a mesh whose style
    // names no fill is then not drawn). Then the indices are drawn as a triangle list
    // from the base vertex over the vertex count.
    void Display(QvxRenderer* renderer, const QvxFillLookup& fills, bool antialiased, float coordinateScale,
                 uint32_t baseVertex, uint32_t vertexCount);

private:
    VArray<uint16_t, VElementTraits<uint16_t>, VOwnerStorage<2>> m_indices;
    VCachedDataHandle m_indexHandle;
};
