#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "render/QvxRenderer.h"

class QvxFillStyle;
class QvxFlatPathSet;
struct QvxFillLookup;

// The scale-9 grid of one drawn character: the four corner cells of the grid keep their
// size in the grid character's parent, the edge cells stretch along one axis and the
// centre cell along both. Shape coordinates are mapped through nine affine region
// matrices and back through the inverse of the character's ordinary matrices, so that the
// shape keeps its display matrices and lands where the grid rule puts it.
class QvxScale9Mapping : public VRefCounted
{
public:
    // grid: left, top, width, height in the grid character's coordinates. outer: the grid
    // character's matrix (to its parent); inner: from the drawn character to the grid
    // character. scale: the pass's pixel scale times the curve tolerance. bounds: x0, y0,
    // x1, y1 of the grid character's content.
    QvxScale9Mapping(const VRectF& grid, const VMatrix2D& outer, const VMatrix2D& inner, float scale,
                     const VRectF& bounds);

    // Builds the region matrices; called before use.
    void Setup();
    void MapPoint(float* x, float* y) const;
    // The bounding box of the rectangle's four mapped corners.
    VRectF MapBounds(const VRectF& rect) const;
    // Widens each gradient or bitmap fill's extent by the points of the paths that use it
    // (style indices outside the fills are left out).
    void CollectFillExtents(const QvxFlatPathSet& paths, const QvxFillStyle* fills, uint32_t fillCount);
    // For every extent with an area, the matrix that maps it onto its mapped corners.
    void ComputeFillMatrices();
    bool HasFillExtents() const { return m_extents.Size() != 0; }
    uint32_t FillExtentCount() const { return m_extents.Size(); }
    const VMatrix2D& FillMatrix(uint32_t i) const { return m_extents[i].matrix; }
    // The extent matrices as one array, in style order (identity where unused).
    const VMatrix2D* FillMatricesData(VArray<VMatrix2D>* out) const;

    // The 19 floats of the scale-9 mesh key: grid (4), the outer matrix's linear part (4),
    // the inner matrix (6), the scale value and the bounds (4).
    void KeyValues(float (&out)[19]) const;

    bool InnerIsIdentity() const { return m_innerIdentity; }
    const VRectF& Grid() const { return m_grid; }
    // The content bounds as Setup keeps them: strictly outside the grid.
    const VRectF& Bounds() const { return m_content; }
    const VRectF& InnerRect() const { return m_innerRect; }
    const VMatrix2D& Outer() const { return m_outer; }
    const VMatrix2D& Inner() const { return m_inner; }
    const VMatrix2D& RegionMatrix(int region) const { return m_regions[region]; }
    // The region (0 top-left ... 8 bottom-right) of a point in the grid character's
    // coordinates.
    int RegionOf(float x, float y) const;

protected:
    ~QvxScale9Mapping() override = default;

private:
    struct Extent
    {
        float x0, y0, x1, y1;
        VMatrix2D matrix;
    };

    VRectF m_grid;  // left, top, width (right), height (bottom)
    VMatrix2D m_outer;
    VMatrix2D m_inner;
    float m_scale;
    VRectF m_bounds;
    VRectF m_content;
    bool m_innerIdentity = false;
    VRectF m_innerRect;
    VMatrix2D m_return;
    VMatrix2D m_regions[9];
    VArray<Extent, VElementTraits<Extent>, VOwnerStorage<2>> m_extents;
};

// A scale-9 image entry of a mesh set: a shape that is one axis-aligned bitmap drawn as
// up to nine textured rectangles, one per grid cell the bitmap covers.
class QvxTexture9Grid : public VHeapObject
{
public:
    // The cells of the mapping's grid clipped to the image rectangle (shape coordinates),
    // with their corners mapped and multiplied by the coordinate scale.
    void Build(const QvxScale9Mapping& mapping, const VRectF& image, float coordScale, int32_t fillIndex);
    // Draws the cells with the fill's texture and the matrix.
    void Display(QvxRenderer* renderer, const QvxFillLookup& fills, const VMatrix2D& matrix);
    // Multiplies the cell corners by `ratio` (the mesh set's coordinate scale shrank).
    void Rescale(float ratio);

    uint32_t CellCount() const { return m_count; }
    const QvxTexturedCell& Cell(uint32_t i) const { return m_cells[i]; }
    int32_t FillIndex() const { return m_fillIndex; }

private:
    float m_inverseScale = 1.0f;
    // The cells as drawn, and their texture coordinates within the image (0 to 1), from
    // which the coordinates within a texture are computed whenever the texture changes.
    QvxTexturedCell m_cells[9];
    float m_imageCoords[9][4] = {};
    uint32_t m_count = 0;
    int32_t m_fillIndex = -1;
    uint32_t m_textureId = 0;
    QvxImageRect m_textureRect;
};
