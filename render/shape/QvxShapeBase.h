#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VPointF.h"
#include "kernel/math/VRectF.h"

class QvxDisplayCharacter;
class QvxDisplayPass;
class QvxFillStyle;
class QvxFlatPathSet;
class QvxMeshSet;
class QvxRendererState;
class QvxScale9Mapping;
class QvxShapePathIteratorObject;
class QvxStrokeStyle;
class QvxTessellationCache;

// Shape flags.
enum : uint8_t
{
    kQvxShapeNonSolidFill = 0x01,  // a fill style is not a solid colour
    kQvxShapeScaled = 0x02,        // coordinates stored in 1/20 units (DefineFont3 glyphs)
    kQvxShapeImageRect = 0x04,     // a bitmap rectangle
    kQvxShapeNonZero = 0x08,       // fills use the non-zero winding rule
    kQvxShapeBoundsValid = 0x10,
    kQvxShapeHasStyles = 0x40,
    kQvxShapeScale9 = 0x80,        // honours a scale-9 grid of its character
};

// The per-draw record of a shape: the pass, the shape's style arrays, the display matrix
// (the pass's matrix with the character's applied first), the colour transform and the
// blend mode. Shapes, drawing canvases and morph shapes draw through it.
struct QvxShapeDisplayContext
{
    QvxDisplayPass* pass = nullptr;
    // Drawing may give gradient fills their images, so the arrays are writable.
    QvxFillStyle* fills = nullptr;
    QvxStrokeStyle* lines = nullptr;
    VMatrix2D matrix;
    VColorTransform colorTransform;
    uint32_t blendMode = 0;
    uint32_t fillCount = 0;
    uint32_t lineCount = 0;
    // Morph shapes: meshes are keyed by the ratio too.
    bool morph = false;
    float ratio = 0.0f;
};

// Capability bit: shapes outside the visible rectangle are drawn all the same.
constexpr uint32_t kQvxCapNoCulling = 0x100;

// Stroke extent of the kinds without styles, and the default of the styled kinds.
constexpr float kQvxDefaultStrokeExtent = 100.0f;

// Every vector outline of a movie: DefineShape characters, glyph outlines, the start and
// end outlines of morph shapes, drawing canvases, bitmaps shown as rectangles. The
// outline lies either in packed SWF records (QvxPackedShape) or in path records
// (QvxPathShape); the styled kinds add fill and line style arrays.
//
// Shapes are shared between the loading and the display thread through the atomic count.
class QvxShapeBase : public VRefCounted
{
public:
    QvxShapeBase() = default;
    QvxShapeBase(const QvxShapeBase&) = delete;
    QvxShapeBase& operator=(const QvxShapeBase&) = delete;

    virtual void Bounds(VRectF* out) const { *out = m_bounds; }
    virtual void SetRectBounds(const VRectF& rect) { (void)rect; }
    // Whether the point (shape coordinates) hits the shape: inside the bounds, and with
    // `shapeTest` inside a fill or a stroke.
    virtual bool HitTest(const VPointF& point, bool shapeTest, QvxDisplayCharacter* character) const;
    // Fills the mesh set with the shape's meshes (TessellateImpl with the stroke extent).
    virtual void Tessellate(QvxMeshSet* meshSet, float tolerance, QvxDisplayPass* pass, QvxScale9Mapping* mapping);
    // Bounds from the edges; a shape without edges gives (1e10, 1e10, -1e10, -1e10).
    virtual void ComputeBound(VRectF* out) const;
    // Resets the set and adds every path flattened to the tolerance.
    virtual void CollectPaths(QvxFlatPathSet* set, float tolerance) const;
    virtual uint32_t GeometryHash() const = 0;
    virtual bool SameGeometryAs(const QvxShapeBase* other) const = 0;
    virtual const QvxFillStyle* FillStyles(uint32_t* count) const
    {
        *count = 0;
        return nullptr;
    }
    virtual const QvxStrokeStyle* LineStyles(uint32_t* count) const
    {
        *count = 0;
        return nullptr;
    }
    virtual void GetStyles(const QvxFillStyle** fills, uint32_t* fillCount, const QvxStrokeStyle** lines,
                           uint32_t* lineCount) const;
    virtual void SetScaleValue(float value) { (void)value; }
    // The stroke extent: how far strokes may reach beyond the path bounds, in twips.
    virtual float ScaleValue() const { return kQvxDefaultStrokeExtent; }
    // The packed block, or the path list.
    virtual const void* PathSource() const = 0;
    virtual bool HoldsPathData() const = 0;
    // Packed: group count and path count; path records: record count and group markers.
    virtual void GetPathSizes(uint32_t* first, uint32_t* second) const = 0;
    virtual QvxShapePathIteratorObject* NewPathIterator() const = 0;

    uint8_t Flags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    void AddFlags(uint8_t flags) { m_flags = uint8_t(m_flags | flags); }
    void ClearFlags(uint8_t flags) { m_flags = uint8_t(m_flags & ~flags); }
    const VRectF& BoundsField() const { return m_bounds; }
    void SetBoundsField(const VRectF& bounds) { m_bounds = bounds; }
    float CoordinateScale() const { return (m_flags & kQvxShapeScaled) ? 0.05f : 1.0f; }

    // Detaches the shape from the mesh cache (its mesh sets go at the end of the frame)
    // and drops a kept mesh set; runs whenever the geometry or the styles change.
    void DropMeshes();

    // The mesh cache that holds a record of this shape and that record; both null while
    // the shape has no cached mesh sets. The cache sets and clears them.
    QvxTessellationCache* MeshCache() const { return m_meshCache; }
    void* MeshCacheRecord() const { return m_meshCacheRecord; }
    void SetMeshCacheLinks(QvxTessellationCache* cache, void* record)
    {
        m_meshCache = cache;
        m_meshCacheRecord = record;
    }
    // A mesh set built ahead of display, owned by the shape (null when none).
    QvxMeshSet* KeptMeshSet() const { return m_keptMeshSet; }

    // Display of a shape character: the context from the pass and the character, culling
    // against the movie's visible rectangle, then Display.
    void DisplayCharacter(QvxDisplayPass* pass, QvxDisplayCharacter* character);
    // The first part of DisplayCharacter: false when the shape lies off-screen.
    bool PrepareDisplayContext(QvxShapeDisplayContext* context, QvxDisplayPass* pass, QvxDisplayCharacter* character) const;
    // Draws the shape through the mesh cache: finds the mesh set of the current scale step
    // and settings, or builds, draws and caches it.
    void Display(QvxShapeDisplayContext& context, bool noAntialias, QvxDisplayCharacter* character);
    // Flattens the paths group by group and hands each group to TessellatePathSet.
    void TessellateImpl(QvxMeshSet* meshSet, float tolerance, QvxDisplayPass* pass, QvxScale9Mapping* mapping,
                        float strokeExtent);
    // One style group to meshes (or to a scale-9 image entry).
    void TessellatePathSet(QvxMeshSet* meshSet, QvxFlatPathSet& paths, QvxDisplayPass* pass,
                           QvxScale9Mapping* mapping);
    // Builds the kept mesh set at load time for one display scale.
    void PreTessellateImpl(float displayScale, QvxRendererState* rendererState, float strokeExtent);
    // The style arrays into a display context.
    void GetStyleArrays(QvxShapeDisplayContext* context) const;
    // Whether edge anti-aliasing applies to this shape under the renderer state.
    bool WantsEdgeAntialias(const QvxRendererState* state) const;

    // The exact test of HitTest: whether the point lies inside the fills, or inside the
    // outline of a stroked path (styled shapes).
    bool HitTestFills(const VPointF& point, const QvxScale9Mapping* mapping = nullptr) const;
    bool HitTestStrokes(const VPointF& point, const QvxScale9Mapping* mapping = nullptr) const;
    // How far strokes reach beyond the edges (twips): 0 without line styles.
    float StrokeReach() const;

protected:
    ~QvxShapeBase() override;

    VRectF m_bounds;
    QvxTessellationCache* m_meshCache = nullptr;
    void* m_meshCacheRecord = nullptr;
    QvxMeshSet* m_keptMeshSet = nullptr;
    uint8_t m_flags = 0;

private:
    bool TryNineImages(QvxMeshSet* meshSet, QvxFlatPathSet& paths, QvxDisplayPass* pass, QvxScale9Mapping* mapping);
};

// The point of the quadratic curve (x0, y0) - (cx, cy) - (x1, y1) at t, by two rounds of
// linear interpolation.
VPointF Qvx_CurvePointAt(float x0, float y0, float cx, float cy, float x1, float y1, float t);

// The geometric hash and comparison of shapes of either storage kind: path sizes, then
// per path its style indices, its scaled start point and its raw edges. Shapes of
// different storage kinds never compare equal.
uint32_t Qvx_GeometricHash(const QvxShapeBase* shape);
bool Qvx_SameGeometry(const QvxShapeBase* a, const QvxShapeBase* b);

// h = byte XOR (h x 33) over the bytes of a block from its last to its first.
uint32_t Qvx_HashBlockReverse(uint32_t h, const void* data, size_t size);

// Widens `rect` (xMin, yMin, xMax, yMax as left, top, right, bottom) by a quadratic curve
// from p0 over c to p1: its end point and, per axis, its extreme point inside the curve.
// Grows `rect` to hold the point (x, y).
inline void Qvx_IncludePoint(VRectF* rect, float x, float y)
{
    if (x < rect->left)
        rect->left = x;
    if (x > rect->right)
        rect->right = x;
    if (y < rect->top)
        rect->top = y;
    if (y > rect->bottom)
        rect->bottom = y;
}

// One edge record's deltas, read after its edge flag. A straight edge is a general line
// (both deltas) or a vertical or horizontal one (the other delta zero); a curve has four
// (control point, then anchor). Answers true for a curve. `bits(n)` reads n unsigned
// bits and `signedBits(n)` n signed ones, each with its reader's own bounds checks.
template <class BitsFn, class SignedBitsFn>
inline bool Qvx_ReadEdgeDeltas(BitsFn&& bits, SignedBitsFn&& signedBits, int32_t delta[4])
{
    const bool straight = bits(1) != 0;
    const int n = int(bits(4)) + 2;
    if (!straight)
    {
        for (int i = 0; i < 4; ++i)
            delta[i] = signedBits(n);
        return true;
    }
    if (bits(1))
    {
        delta[0] = signedBits(n);
        delta[1] = signedBits(n);
    }
    else if (bits(1))
    {
        delta[0] = 0;
        delta[1] = signedBits(n);
    }
    else
    {
        delta[0] = signedBits(n);
        delta[1] = 0;
    }
    return false;
}

void Qvx_ExtendBoundsByCurve(VRectF* rect, VPointF p0, VPointF c, VPointF p1);
