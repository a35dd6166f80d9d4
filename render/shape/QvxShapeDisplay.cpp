// Shape display and the tessellation driver: QvxShapeBase's drawing operations.

#include <cmath>

#include "kernel/VCallTimer.h"
#include "kernel/containers/VArray.h"
#include "kernel/heap/VMemoryHeap.h"
#include "render/QvxDisplayCharacter.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRendererState.h"
#include "render/QvxScale9Mapping.h"
#include "render/fill/QvxFillStyle.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxMeshGenContext.h"
#include "render/mesh/QvxMeshKey.h"
#include "render/mesh/QvxMeshSet.h"
#include "render/mesh/QvxTessellationCache.h"
#include "render/shape/QvxShapeBase.h"
#include "render/shape/QvxShapePathWalker.h"
#include "render/stroke/QvxStrokeStyle.h"

namespace
{
// Adds the paths of a shape to a set group by group; each group boundary hands the set
// to `flush` and resets it for the next group (keeping its tolerance and rule).
template <class Flush>
struct GroupVisitor
{
    QvxFlatPathSet* set;
    Flush flush;

    void Group()
    {
        // The set is flushed before the reset, so the callback must finish with the paths before
        // it returns.
        flush(*set);
        set->Reset();
    }
    void Path(uint32_t fill0, uint32_t fill1, uint32_t line, float x, float y, int32_t, int32_t)
    {
        // Styles arrive counted from 1 with 0 for none; the set wants them from 0 with -1 for
        // none.
        set->BeginPathAt(int32_t(fill0) - 1, int32_t(fill1) - 1, int32_t(line) - 1, x, y);
    }
    void Edge(const QvxShapeEdge& e, const QvxRawEdge&)
    {
        if (e.curve)
            set->AddQuadCurve(e.controlX, e.controlY, e.anchorX, e.anchorY);
        else
            set->AddPoint(e.anchorX, e.anchorY);
    }
};

template <class Flush>
void WalkGroups(const QvxShapeBase* shape, QvxFlatPathSet* set, Flush flush)
{
    GroupVisitor<Flush> visitor{set, flush};
    Qvx_WalkShapePaths(shape, visitor);
    // Group runs only at markers, so what was gathered after the last one is flushed here. That
    // may be nothing at all, which is why the callbacks check PathCount.
    flush(*set);
    set->Reset();
}

// Whether a bitmap fill's texture runs along the axes: the unit x vector through the
// inverse of its matrix has a zero component. (The texture's own normalisation scales
// rows only, so the fill matrix decides.)
bool BitmapIsAxisAligned(const QvxFillStyle& fill)
{
    VMatrix2D inverse;
    inverse.SetInverseOf(fill.Matrix());
    // An unrotated fill has shy = 0 and one turned by 90 degrees has sx = 0, so both pass; at 45
    // degrees neither component vanishes.
    return std::fabs(inverse.sx) <= 1e-6f || std::fabs(inverse.shy) <= 1e-6f;
}

bool Overlaps(const VRectF& a, const VRectF& b)
{
    // Rectangles that merely touch count as overlapping, so a shape on the very border is still
    // drawn.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The flattened path set that tessellation shares: the mesh cache's, or one of the
// caller's when the pass has no mesh cache.
QvxFlatPathSet* SharedPathSet(QvxDisplayPass* pass)
{
    // The result is shared working storage: its contents last only until the next tessellation,
    // and a user has to reset it first. Null tells the caller to create a set of its own.
    if (pass)
        if (QvxTessellationCacheState* cache = pass->GetMeshCache())
            if (QvxMeshGenContext* context = cache->Context())
                return &context->m_paths;
    return nullptr;
}
}

void QvxShapeBase::Tessellate(QvxMeshSet* meshSet, float tolerance, QvxDisplayPass* pass, QvxScale9Mapping* mapping)
{
    TessellateImpl(meshSet, tolerance, pass, mapping, ScaleValue());
}

void QvxShapeBase::GetStyleArrays(QvxShapeDisplayContext* context) const
{
    const QvxFillStyle* fills;
    const QvxStrokeStyle* lines;
    GetStyles(&fills, &context->fillCount, &lines, &context->lineCount);
    context->fills = const_cast<QvxFillStyle*>(fills);
    context->lines = const_cast<QvxStrokeStyle*>(lines);
}

bool QvxShapeBase::WantsEdgeAntialias(const QvxRendererState* state) const
{
    if (!state)
        return false;
    const uint32_t flags = state->GetRenderFlags();
    // Needs both the renderer's capability and its switch. A shape with a non-solid fill also
    // needs the switch for textured anti-aliasing; without it, a bitmap-filled shape gets none
    // while a solid one still does.
    return (state->GetCapabilities() & kQvxCapEdgeAntialias) != 0 && (flags & kQvxRenderEdgeAntialias) != 0 &&
           ((flags & kQvxRenderAntialiasTextured) != 0 || (m_flags & kQvxShapeNonSolidFill) == 0);
}

bool QvxShapeBase::PrepareDisplayContext(QvxShapeDisplayContext* context, QvxDisplayPass* pass,
                                         QvxDisplayCharacter* character) const
{
    context->pass = pass;
    context->matrix = pass->GetMatrix();
    // The order matters: points go through the character's matrix and then the pass's.
    context->matrix.MultiplyRight(character->GetMatrix());
    context->colorTransform = pass->GetColorTransform();
    context->colorTransform.Combine(character->GetColorTransform());
    context->blendMode = character->GetEffectiveBlendMode();

    const QvxRendererState* state = pass->GetRendererState();
    // Culling stays on when there is no renderer state to ask about the capability.
    const bool culling = !state || (state->GetCapabilities() & kQvxCapNoCulling) == 0;
    VRectF visible;
    // The shape is rejected only when a flat rectangle test can decide: no 3D matrix, valid bounds
    // and a known visible rectangle. If one of these is lacking, it is drawn.
    if (culling && !pass->GetMatrix3D() && (m_flags & kQvxShapeBoundsValid) && character->GetVisibleRect(&visible))
    {
        VRectF mapped;
        context->matrix.TransformRectBounds(mapped, m_bounds);
        if (!Overlaps(mapped, visible))
            return false;
    }
    // Styles are fetched after culling, so a context for which this returns false has no style
    // arrays. Shapes without styles keep the null defaults.
    if (m_flags & kQvxShapeHasStyles)
        GetStyleArrays(context);
    return true;
}

void QvxShapeBase::DisplayCharacter(QvxDisplayPass* pass, QvxDisplayCharacter* character)
{
    QvxShapeDisplayContext context;
    if (PrepareDisplayContext(&context, pass, character))
        Display(context, character->WantsNoEdgeAntialias(), character);
}

void QvxShapeBase::Display(QvxShapeDisplayContext& c, bool noAntialias, QvxDisplayCharacter* character)
{
    QvxDisplayPass* pass = c.pass;
    if (!pass || !pass->GetRenderer())
        return;
    QvxRendererState* state = pass->GetRendererState();
    // The caller's wish and an ongoing mask drawing each switch anti-aliasing off, whatever the
    // renderer allows.
    const bool antialias = WantsEdgeAntialias(state) && !noAntialias && pass->DrawingMask() == 0;
    const float tolerance = state->GetCurveTolerance();

    QvxScale9Mapping* mapping = nullptr;
    // Both sides must agree to a scale-9 grid: the shape by its flag and the character by its own.
    if ((m_flags & kQvxShapeScale9) && character && (character->GetFlags() & kQvxCharacterScale9))
        mapping = character->CreateScale9GridInfo(pass->GetScale() * tolerance);

    QvxMeshDrawContext draw;
    draw.pass = pass->MeshPassInfo();
    draw.fills = c.fills;
    draw.fillCount = c.fillCount;
    draw.lines = c.lines;
    draw.lineCount = c.lineCount;
    draw.matrix = c.matrix;
    draw.colorTransform = c.colorTransform;
    draw.blendMode = c.blendMode;

    // The kept set was built without a grid and for one anti-aliasing mode, so it serves only when
    // both match. No mapping is held here, so the return has nothing to release.
    if (m_keptMeshSet && !mapping && m_keptMeshSet->NoAntialias() == !antialias)
    {
        m_keptMeshSet->Display(draw, false);
        return;
    }

    const float scale = c.matrix.LargestScale();
    // Nearly zero alpha with no added alpha draws nothing visible. While a mask is drawn the
    // coverage counts and not the colour, so the shape is kept.
    const bool invisible = std::fabs(c.colorTransform.alphaMultiply) < 0.001f &&
                           std::fabs(c.colorTransform.alphaAdd) < 1.0f && pass->DrawingMask() == 0;
    // Also refuses scales that are not numbers.
    if (!(std::fabs(scale) >= 1e-6f) || invisible)
    {
        // The mapping is held by this function, so each way out from here on has to release it.
        if (mapping)
            mapping->Release();
        return;
    }
    // The combined scale from shape units to the output. It divides below, so zero, negative,
    // infinite and NaN values are turned away first.
    const float h = scale * pass->GetScale();
    if (!(h > 0.0f) || !std::isfinite(h))
    {
        if (mapping)
            mapping->Release();
        return;
    }

    const uint32_t capabilities = state->GetCapabilities();
    const uint8_t keyFlags = Qvx_MeshKeyFlags(antialias, c.colorTransform.alphaAdd, capabilities);
    QvxMeshKey key;
    if (mapping)
    {
        // Setup comes before the key, which is made from the mapping.
        mapping->Setup();
        Qvx_MakeScale9MeshKey(&key, keyFlags, h, *mapping);
    }
    else if (c.morph)
    {
        // A morph's outline changes with its ratio, so the ratio joins the key; otherwise meshes
        // of another ratio would be found.
        Qvx_MakeMorphMeshKey(&key, antialias, h, tolerance, c.ratio);
    }
    else
    {
        Qvx_MakePlainMeshKey(&key, keyFlags, h, tolerance);
    }
    // Scale-9 meshes depend on the character's grid and are filed under that character. Other
    // meshes have a null owner, so characters showing the same shape at the same key share them.
    const void* owner = mapping ? static_cast<const void*>(character) : nullptr;

    QvxTessellationCacheState* cacheState = pass->GetMeshCache();
    QvxTessellationCache* cache = cacheState ? cacheState->Cache() : nullptr;
    if (cache)
        if (QvxMeshSet* found = cache->Find(this, owner, key.kind, key.bytes, key.length))
        {
            // Drawing may allocate in the cache's heap; the set must not be evicted meanwhile.
            found->SetInUse(true);
            found->Display(draw, mapping != nullptr);
            found->SetInUse(false);
            if (mapping)
                mapping->Release();
            return;
        }

    // A scale of 2 gives 20 / 2 = 10 twips per pixel and, with a curve tolerance of 1, a mesh
    // tolerance of 7.5. Larger scales get finer curves.
    const float twipsPerPixel = 20.0f / h;
    const float meshTolerance = twipsPerPixel * 0.75f * tolerance;
    QvxMeshSet* meshSet;
    // A set meant for the cache is allocated in the cache's heap when there is one.
    if (cacheState && cacheState->Heap())
        meshSet = new (cacheState->Heap())
            QvxMeshSet(twipsPerPixel, meshTolerance, !antialias, (capabilities & kQvxCapQualityTriangulation) != 0);
    else
        meshSet = new QvxMeshSet(twipsPerPixel, meshTolerance, !antialias,
                                 (capabilities & kQvxCapQualityTriangulation) != 0);
    if (meshSet)
    {
        meshSet->SetFactorFlag(std::fabs(c.colorTransform.alphaAdd) >= 1.0f);
        Tessellate(meshSet, meshTolerance, pass, mapping);
        // The key has to be on the set before Add, which receives only the shape and the set.
        meshSet->SetKey(key.kind, key.bytes, key.length, owner);
        // Marked in use for the same reason as a cached set, then cleared before the cache takes
        // it.
        meshSet->SetInUse(true);
        meshSet->Display(draw, mapping != nullptr);
        meshSet->SetInUse(false);
        if (cache)
            cache->Add(this, meshSet); // takes the set over, also when it fails
        else
            delete meshSet;
    }
    if (mapping)
        mapping->Release();
}

void QvxShapeBase::TessellateImpl(QvxMeshSet* meshSet, float tolerance, QvxDisplayPass* pass,
                                  QvxScale9Mapping* mapping, float strokeExtent)
{
    VCallTimer timer(pass ? pass->GetStatistics() : nullptr, VCallStats::kNativeKind, kCallTessellate);
    QvxFlatPathSet* shared = SharedPathSet(pass);
    // Stays null when the shared set is used, so deleting it on the way out frees only a set
    // created here.
    QvxFlatPathSet* own = shared ? nullptr : new QvxFlatPathSet();
    QvxFlatPathSet* set = shared ? shared : own;
    if (!set)
        return;
    // The shared set may still hold the paths and settings of an earlier shape.
    set->Reset();
    set->SetTolerance(tolerance);
    set->m_tessellationFlag = (m_flags & kQvxShapeNonZero) ? 1 : 0;

    const VRectF bounds = m_bounds;
    const bool boundsValid = (m_flags & kQvxShapeBoundsValid) != 0;
    // The coordinate scale is settled before any mesh is made, as the scale-9 image reads it while
    // being built.
    if (boundsValid)
        meshSet->UpdateCoordScale(bounds, strokeExtent);
    if (mapping)
    {
        mapping->Setup();
        // Stretching can carry points beyond the original bounds, so the mapped ones are taken
        // into account as well.
        if (boundsValid)
            meshSet->UpdateCoordScale(mapping->MapBounds(bounds), strokeExtent);
        if (TryNineImages(meshSet, *set, pass, mapping))
        {
            delete own;
            return;
        }
        // A failed attempt leaves its walked paths in the set; they would otherwise be tessellated
        // again with the first group.
        set->Reset();
    }

    WalkGroups(this, set, [&](QvxFlatPathSet& group) {
        if (group.PathCount())
            TessellatePathSet(meshSet, group, pass, mapping);
    });

    // TessellatePathSet gathers the fill extents group by group, so the fill matrices can be
    // computed only after the walk.
    if (mapping && mapping->HasFillExtents())
    {
        mapping->ComputeFillMatrices();
        // Handed to the mapping as storage for the matrices, so it must outlive the use of the
        // data pointer.
        VArray<VMatrix2D> matrices;
        if (const VMatrix2D* data = mapping->FillMatricesData(&matrices))
            meshSet->SetFillMatrices(data, matrices.Size());
    }
    delete own;
}

bool QvxShapeBase::TryNineImages(QvxMeshSet* meshSet, QvxFlatPathSet& set, QvxDisplayPass* pass,
                                 QvxScale9Mapping* mapping)
{
    if (!(m_flags & kQvxShapeHasStyles))
        return false;
    uint32_t fillCount = 0;
    const QvxFillStyle* fills = FillStyles(&fillCount);
    // The special case is a bitmap cut into nine tiles: exactly nine fills, all bitmaps, and below
    // exactly nine paths that together cover one rectangle.
    if (fillCount != 9 || !fills)
        return false;
    for (uint32_t i = 0; i < 9; ++i)
        if (!fills[i].IsBitmap())
            return false;

    // The flush does nothing, yet Group still resets the set, so after the walk it holds the paths
    // since the last group marker.
    GroupVisitor<void (*)(QvxFlatPathSet&)> visitor{&set, [](QvxFlatPathSet&) {}};
    set.Reset();
    Qvx_WalkShapePaths(this, visitor);
    if (set.PathCount() != 9)
        return false;
    // Adds up the paths' bounding boxes and compares them with the box around everything. Nine
    // tiles of 100 x 100 in a 300 x 300 box give 90000 on both sides. A gap 50 wide makes the box
    // 350 x 300 = 105000, and the difference of 15000 exceeds the limit of 1600. Doubles keep
    // large areas exact enough for this.
    double areas = 0.0;
    for (uint32_t i = 0; i < 9; ++i)
    {
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        set.ExtendByPath(set.Path(i), &x0, &y0, &x1, &y1);
        areas += (double(x1) - x0) * (double(y1) - y0);
    }
    float x0, y0, x1, y1;
    set.GetPointBounds(&x0, &y0, &x1, &y1);
    const double total = (double(x1) - x0) * (double(y1) - y0);
    if (std::fabs(areas - total) > 1600.0)
        return false;
    const QvxFlatPath& first = set.Path(0);
    // The first path speaks for the grid: it must have a fill on exactly one side and no line.
    if ((first.leftFill >= 0) == (first.rightFill >= 0) || first.lineStyle >= 0)
        return false;
    const int32_t f = first.leftFill >= 0 ? first.leftFill : first.rightFill;
    if (uint32_t(f) >= fillCount)
        return false;
    if (!BitmapIsAxisAligned(fills[f]))
        return false;
    // The shape's fills are shared by every instance and mesh set: the one image is
    // stretched over the whole grid through a copy that only this set draws with.
    QvxFillStyle fill = fills[f];

    // The tiles give way to one rectangle over the bounds read above, filled on one side and
    // without a line, which is the form TessellatePathSet accepts for a scale-9 image.
    set.Reset();
    set.BeginPath(f, -1, -1);
    set.AddPoint(x0, y0);
    set.AddPoint(x1, y0);
    set.AddPoint(x1, y1);
    set.AddPoint(x0, y1);
    set.ClosePath();
    VMatrix2D hundredth;
    hundredth.sx = hundredth.sy = 0.01f;
    fill.SetMatrix(hundredth);
    // TessellatePathSet builds the image only from clipped bitmap types, so repeating ones are
    // switched to their clipped counterpart, keeping the hard variant hard.
    if (fill.Type() == kQvxFillRepeatingBitmap)
        fill.SetType(kQvxFillClippedBitmap);
    else if (fill.Type() == kQvxFillRepeatingBitmapHard)
        fill.SetType(kQvxFillClippedBitmapHard);
    // Stored under index f in the mesh set, where TessellatePathSet looks before turning to the
    // shape's own fills.
    if (!meshSet->SetFillOverride(uint32_t(f), fill))
        return false;
    TessellatePathSet(meshSet, set, pass, mapping);
    set.Reset();
    return true;
}

void QvxShapeBase::TessellatePathSet(QvxMeshSet* meshSet, QvxFlatPathSet& paths, QvxDisplayPass* pass,
                                     QvxScale9Mapping* mapping)
{
    uint32_t fillCount = 0;
    const QvxFillStyle* fills = FillStyles(&fillCount);
    const bool styled = (m_flags & kQvxShapeHasStyles) != 0;
    // A lone bitmap rectangle can be drawn as a scale-9 image instead of being cut into meshes.
    // Whatever fails a test in this block goes on to the general route below.
    if ((styled || (m_flags & kQvxShapeScale9)) && mapping && mapping->InnerIsIdentity() && styled &&
        paths.PathCount() == 1)
    {
        const QvxFlatPath& path = paths.Path(0);
        const bool oneSide = (path.leftFill >= 0) != (path.rightFill >= 0);
        const int32_t f = path.leftFill >= 0 ? path.leftFill : path.rightFill;
        const QvxFillStyle* fill = nullptr;
        // With no fill on either side f is -1, which as an unsigned number exceeds any count and
        // leaves fill null.
        if (fills && uint32_t(f) < fillCount)
        {
            fill = meshSet->FillOverride(uint32_t(f));
            fill = fill ? fill : &fills[f];
        }
        if (oneSide && path.lineStyle < 0 && fill &&
            (fill->Type() == kQvxFillClippedBitmap || fill->Type() == kQvxFillClippedBitmapHard) &&
            BitmapIsAxisAligned(*fill))
        {
            float x0, y0, x1, y1;
            paths.GetPointBounds(&x0, &y0, &x1, &y1);
            QvxTexture9Grid* grid = new (VInOwnerHeap{meshSet}) QvxTexture9Grid();
            if (grid)
            {
                // Gets the unmapped bounds together with the mapping, so the points must not have
                // been mapped yet.
                grid->Build(*mapping, VRectF{x0, y0, x1, y1}, meshSet->CoordScale(), f);
                meshSet->AddScale9Image(grid);
                return;
            }
        }
    }
    if (mapping)
    {
        // Extents are collected before the loop below overwrites the points with their mapped
        // positions.
        mapping->CollectFillExtents(paths, fills, fillCount);
        for (uint32_t i = 0; i < paths.PointCount(); ++i)
        {
            VPointF& p = paths.Point(i);
            mapping->MapPoint(&p.x, &p.y);
        }
    }
    // Snaps by a quarter of the tolerance, so 7.5 gives 1.875. It follows the mapping, so that the
    // step applies to the final positions.
    paths.SnapPoints(meshSet->Tolerance() * 0.25f);
    const QvxMeshPassInfo* info = pass ? pass->MeshPassInfo() : nullptr;
    meshSet->AddPathSet(paths, fills, fillCount, info, pass ? pass->GetRendererState() : nullptr);
}

void QvxShapeBase::PreTessellateImpl(float displayScale, QvxRendererState* rendererState, float strokeExtent)
{
    // A shape keeps one set at a time, and later calls do nothing until DropMeshes. The negated
    // comparison also refuses a scale that is not a number.
    if (m_keptMeshSet || !rendererState || !(displayScale > 0.0f))
        return;
    // Display may decide differently for a mask or a character that declines anti-aliasing; it
    // then passes over the kept set.
    const bool antialias = WantsEdgeAntialias(rendererState);
    QvxFlatPathSet* set = new QvxFlatPathSet();
    if (!set)
        return;
    // The same formulas as in Display, with the expected display scale in place of the combined
    // one.
    const float twipsPerPixel = 20.0f / displayScale;
    const float tolerance = twipsPerPixel * 0.75f * rendererState->GetCurveTolerance();
    // Allocated in the heap that holds the shape, which owns the set and deletes it in DropMeshes.
    QvxMeshSet* meshSet = new (VInOwnerHeap{this}) QvxMeshSet(twipsPerPixel, tolerance, !antialias, false);
    if (!meshSet)
    {
        delete set;
        return;
    }
    set->SetTolerance(tolerance);
    set->m_tessellationFlag = (m_flags & kQvxShapeNonZero) ? 1 : 0;
    if (m_flags & kQvxShapeBoundsValid)
    {
        meshSet->UpdateCoordScale(m_bounds, strokeExtent);
    }
    uint32_t fillCount = 0;
    const QvxFillStyle* fills = FillStyles(&fillCount);
    WalkGroups(this, set, [&](QvxFlatPathSet& group) {
        if (!group.PathCount())
            return;
        // Snapped as in TessellatePathSet, but no grid is applied, which is why Display ignores
        // the kept set when a mapping is present.
        group.SnapPoints(tolerance * 0.25f);
        meshSet->AddPathSet(group, fills, fillCount, nullptr, rendererState);
    });
    delete set;
    // Stored last, once every group has been added.
    m_keptMeshSet = meshSet;
}
