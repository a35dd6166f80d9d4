#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "render/VCachedDataHandle.h"
#include "render/mesh/QvxEdgeAAGenerator.h"
#include "render/mesh/QvxVertexFormat.h"

class QvxFillMesh;
class VCallStats;
class QvxFillStyle;
class QvxFillTextureSource;
class QvxFlatPathSet;
class QvxMeshGenContext;
class QvxRendererState;
class QvxStrokeMesh;
class QvxStrokeStyle;
class QvxTessellationCacheState;
class QvxTexture9Grid;

// What mesh generation and mesh drawing need of the display pass that draws.
struct QvxMeshPassInfo
{
    // The renderer and the render configuration.
    QvxRendererState* rendererState = nullptr;
    // The mesh cache whose generation context is used; null: a temporary one.
    QvxTessellationCacheState* meshCache = nullptr;
    // Textures of gradient and bitmap fills; null: such fills get none.
    QvxFillTextureSource* textures = nullptr;
    float pixelScale = 1.0f;
    // The statistics record's triangle counter, or null.
    uint32_t* triangleCounter = nullptr;
    // What the pass's timed calls are recorded in, or null.
    VCallStats* statistics = nullptr;
};

// What one draw of a mesh set is given: the pass, the shape's styles, the display matrix,
// the colour transform (its alpha multiplier is read) and the blend mode.
struct QvxMeshDrawContext
{
    const QvxMeshPassInfo* pass = nullptr;
    QvxFillStyle* fills = nullptr;
    uint32_t fillCount = 0;
    QvxStrokeStyle* lines = nullptr;
    uint32_t lineCount = 0;
    VMatrix2D matrix;
    VColorTransform colorTransform;
    uint32_t blendMode = 0;
};

// Mesh key kinds (see QvxMeshKey.h).
enum : uint8_t
{
    kQvxMeshKeyPlain = 0,
    kQvxMeshKeyScale9 = 1,
    kQvxMeshKeyMorph = 2,
};

// The group record of one AddPathSet call (or one scale-9 image entry): how many fill
// meshes and stroke records it added, where its vertices lie in the set's vertex array,
// and the image entry it draws (-1 for an ordinary group).
struct QvxMeshGroup
{
    uint32_t fillMeshCount;
    uint32_t strokeCount;
    uint32_t baseVertex;
    uint32_t vertexCount;
    int32_t imageEntry;
};

// Everything needed to draw one shape at one scale class: fill meshes over one vertex
// array, stroke records that become stroke meshes when drawn, and scale-9 image entries,
// all in groups. Vertices are shape coordinates (twips) times the coordinate scale, so
// that they fit 16 bits; drawing applies the inverse.
//
// Indices are relative to a group's base vertex, so every group stays within 16 bits on
// its own however large the whole set grows.
class QvxMeshSet : public VHeapObject
{
public:
    QvxMeshSet(float twipsPerPixel, float tolerance, bool noAntialias, bool tessellatorOption);
    ~QvxMeshSet() override;

    // Chooses the coordinate scale for a shape of these bounds (xMin, yMin, xMax, yMax)
    // whose strokes reach `extraWidth` beyond them.
    void UpdateCoordScale(const VRectF& bounds, float extraWidth);
    // Tessellates one style group and adds its fills and strokes as a group.
    void AddPathSet(QvxFlatPathSet& paths, const QvxFillStyle* fills, uint32_t fillCount, const QvxMeshPassInfo* pass,
                    QvxRendererState* rendererState);
    // Appends an image entry (the set takes it over) and its group.
    bool AddScale9Image(QvxTexture9Grid* entry);
    // Matrices applied after the fills' own (one per fill style index; scale-9 fills).
    bool SetFillMatrices(const VMatrix2D* matrices, uint32_t count);
    // Draws the style index with a copy of `fill` instead of the shape's own style, so
    // that a fill rewritten for this set (the nine-bitmap scale-9 case) leaves the
    // shape's definition, which other sets and instances share, as it is.
    bool SetFillOverride(uint32_t index, const QvxFillStyle& fill);
    // The replacement of a style index, or null.
    const QvxFillStyle* FillOverride(uint32_t index) const
    {
        return index < m_overrides.Size() ? m_overrides[index] : nullptr;
    }

    bool SetKey(uint8_t kind, const void* key, uint32_t length, const void* owner);
    bool MatchesKey(uint8_t kind, const void* key, uint32_t length) const;
    uint8_t KeyKind() const { return m_keyKind; }
    const void* KeyOwner() const { return m_keyOwner; }

    // Draws every group; returns the number of stroke meshes drawn.
    uint32_t Display(const QvxMeshDrawContext& context, bool hasScale9);

    float CoordScale() const { return m_coordScale; }
    float InverseCoordScale() const { return m_inverseScale; }
    float TwipsPerPixel() const { return m_twipsPerPixel; }
    float Tolerance() const { return m_tolerance; }
    bool IsAntialiased() const { return m_antialiased; }
    bool NoAntialias() const { return m_noAntialias; }
    bool FactorFlag() const { return m_factorFlag; }
    void SetFactorFlag(bool on) { m_factorFlag = on; }
    // Set by the shape display while the set is drawn: the mesh cache never evicts it.
    bool InUse() const { return m_inUse; }
    void SetInUse(bool on) { m_inUse = on; }
    uint32_t StrokeMeshesDrawn() const { return m_strokeMeshesDrawn; }

    uint32_t GroupCount() const { return m_groups.Size(); }
    const QvxMeshGroup& Group(uint32_t i) const { return m_groups[i]; }
    uint32_t FillMeshCount() const { return m_fillMeshes.Size(); }
    QvxFillMesh& FillMesh(uint32_t i) { return *m_fillMeshes[i]; }
    uint32_t StrokeCount() const { return m_strokes.Size(); }
    QvxStrokeMesh& Stroke(uint32_t i) { return *m_strokes[i]; }
    const QvxVertexArray& Vertices() const { return m_vertices; }
    QvxTexture9Grid* ImageEntry(uint32_t i) const { return i < m_images.Size() ? m_images[i] : nullptr; }

private:
    bool AddPlainFills(QvxMeshGenContext& context, const QvxMeshPassInfo* pass);
    bool AddColoredPlainFills(QvxMeshGenContext& context, const QvxFillStyle* fills, uint32_t fillCount,
                              const QvxMeshPassInfo* pass, uint32_t* fillStart, uint32_t* baseVertex);
    bool TryAntialiasedFills(QvxMeshGenContext& context, const QvxFillStyle* fills, uint32_t fillCount,
                             const QvxMeshPassInfo* pass, QvxRendererState* state);
    void AddStrokes(QvxFlatPathSet& paths);
    void FitCoordScale(const QvxFlatPathSet& paths);
    void Rescale(float ratio);
    bool CloseGroup(uint32_t fillStart, uint32_t strokeStart, uint32_t baseVertex);
    void RemoveFillMeshesFrom(uint32_t start);

    float m_twipsPerPixel;
    float m_tolerance;
    float m_coordScale = 1.0f;
    float m_inverseScale = 1.0f;
    float m_margin = 2000.0f;
    bool m_noAntialias;
    bool m_antialiased = false;
    bool m_factorFlag = false;
    bool m_tessellatorOption;
    bool m_inUse = false;

    QvxFillMeshList m_fillMeshes;
    QvxVertexArray m_vertices;
    VCachedDataHandle m_vertexHandle;
    VArray<QvxStrokeMesh*, VElementTraits<QvxStrokeMesh*>, VOwnerStorage<132>> m_strokes;
    VArray<QvxMeshGroup, VElementTraits<QvxMeshGroup>, VOwnerStorage<2>> m_groups;
    VArray<QvxTexture9Grid*, VElementTraits<QvxTexture9Grid*>, VOwnerStorage<2>> m_images;
    VArray<VMatrix2D, VElementTraits<VMatrix2D>, VOwnerStorage<2>> m_textureMatrices;
    VArray<QvxFillStyle*, VElementTraits<QvxFillStyle*>, VOwnerStorage<2>> m_overrides;

    uint8_t m_keyKind = 0xFF;
    uint8_t m_keyLength = 0;
    uint8_t m_keyInline[6] = {};
    uint8_t* m_keyBlock = nullptr;
    const void* m_keyOwner = nullptr;

    uint32_t m_strokeMeshesDrawn = 0;
};
