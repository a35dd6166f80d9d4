/*
 * Turns flattened paths into a drawable mesh set and draws it. UpdateCoordScale has to run before
 * anything is added, since it replaces the scale without touching stored vertices. AddPathSet then
 * tessellates, tries anti-aliased fills, falls back to plain ones, adds strokes and closes a
 * group. Fill meshes and stroke records lie in lists shared by the groups, which store counts of
 * them rather than positions, so Display has to walk the groups in the order they were added. One
 * vertex array in one format serves all groups, so the first fills added decide what later groups
 * may use.
 */
#include "render/mesh/QvxMeshSet.h"

#include <cmath>
#include <cstring>

#include "kernel/VCallTimer.h"
#include "render/QvxQuickSort.h"
#include "render/QvxRenderer.h"
#include "render/QvxRendererState.h"
#include "render/QvxScale9Mapping.h"
#include "render/fill/QvxFillStyle.h"
#include "render/mesh/QvxFillMesh.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxMeshGenContext.h"
#include "render/mesh/QvxTessellationCache.h"
#include "render/stroke/QvxStrokeMesh.h"
#include "render/stroke/QvxStrokeStyle.h"

namespace
{
// The most vertices one group may hold, 65534, so that its relative indices fit 16 bits.
constexpr uint32_t kMaxVertices = 0xFFFE;

uint32_t ToVertexColor(uint32_t argb)
{
    // Swaps red and blue and keeps alpha and green in place: 0xFF112233 becomes 0xFF332211.
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}

void CountTriangles(const QvxMeshPassInfo* pass, uint32_t triangles)
{
    if (pass && pass->triangleCounter)
        *pass->triangleCounter += triangles;
}

// The work context of a generation: the mesh cache's, or a temporary one.
QvxMeshGenContext* AcquireContext(const QvxMeshPassInfo* pass)
{
    if (pass && pass->meshCache)
        if (QvxMeshGenContext* context = pass->meshCache->Context())
        {
            // The added reference is balanced by the Release that AddPathSet makes on each way
            // out, so cached and temporary contexts are handled alike.
            context->AddRef();
            return context;
        }
    return new QvxMeshGenContext(VMemory::GlobalHeap);
}
}

QvxMeshSet::QvxMeshSet(float twipsPerPixel, float tolerance, bool noAntialias, bool tessellatorOption)
    : m_twipsPerPixel(twipsPerPixel), m_tolerance(tolerance), m_noAntialias(noAntialias),
      m_tessellatorOption(tessellatorOption)
{
    // The format stays open until the first fills are added; TryAntialiasedFills or AddPlainFills
    // then fixes it for the whole set.
    m_vertices.Init(nullptr, kQvxVertexNone, 0);
}

QvxMeshSet::~QvxMeshSet()
{
    // The set owns everything released here: the cached vertex data, the key block, the image
    // entries, the override copies, the stroke records and the fill meshes.
    m_vertexHandle.Release(kQvxCachedVertexData);
    VMemory::Free(m_keyBlock);
    for (QvxTexture9Grid* entry : m_images)
        delete entry;
    for (QvxFillStyle* fill : m_overrides)
        Qvx_DeleteFillStyle(fill);
    for (QvxStrokeMesh* stroke : m_strokes)
        delete stroke;
    for (QvxFillMesh* mesh : m_fillMeshes)
        delete mesh;
}

void QvxMeshSet::UpdateCoordScale(const VRectF& bounds, float extraWidth)
{
    float m = 0.0f;
    for (float v : {bounds.left, bounds.top, bounds.right, bounds.bottom})
        if (std::fabs(v) > m)
            m = std::fabs(v);
    // The margin keeps room beyond the bounds for strokes, at least 2000. The negated comparisons
    // also catch NaN, which would pass an ordinary one.
    float margin = 2.0f * extraWidth + 70.0f;
    if (!(margin >= 2000.0f))
        margin = 2000.0f;
    if (!(margin < 1.0e30f))
        margin = 1.0e30f;
    // Stored before the early return below, because FitCoordScale needs the margin even when the
    // scale stays 1.
    m_margin = margin;
    if (!(m >= 0.01f) || !std::isfinite(m))
    {
        m_coordScale = 1.0f;
        m_inverseScale = 1.0f;
        return;
    }
    // Bounds reaching 4000 with the margin 2000 give 32766 / 6000 = 5.461, so the outermost
    // coordinate is stored as 21844 and the rest of the range is left for the margin.
    m_coordScale = 32766.0f / (m + margin);
    m_inverseScale = 1.0f / m_coordScale;
}

// Points outside the bounds the scale was chosen for would land outside the 16-bit range
// (and be clamped onto its edge): the scale shrinks to hold them, and what the set holds
// already is scaled along.
void QvxMeshSet::FitCoordScale(const QvxFlatPathSet& paths)
{
    if (paths.PointCount() == 0)
        return;
    float x0, y0, x1, y1;
    paths.GetPointBounds(&x0, &y0, &x1, &y1);
    float m = 0.0f;
    for (float v : {x0, y0, x1, y1})
        if (std::fabs(v) > m)
            m = std::fabs(v);
    // Capped so that the division below gives a small positive scale instead of zero or NaN.
    if (!std::isfinite(m) || m > 1.0e30f)
        m = 1.0e30f;
    // With the inverse scale of 6000 / 32766 the right side is 6000. Points out to 4000 need
    // exactly that with the margin 2000; points out to 10000 need 12000, so the scale is halved.
    if (m + m_margin <= 32766.0f * m_inverseScale)
        return;
    float scale = 32766.0f / (m + m_margin);
    // The scale may only shrink here. A larger one could push coordinates already stored out of
    // the 16-bit range.
    if (!(scale > 0.0f) || scale >= m_coordScale)
        return;
    // Runs while m_coordScale still holds the old value, since the ratio is new over old.
    Rescale(scale / m_coordScale);
    m_coordScale = scale;
    m_inverseScale = 1.0f / scale;
}

void QvxMeshSet::Rescale(float ratio)
{
    const QvxVertexOps* ops = m_vertices.Format().ops;
    for (uint32_t i = 0; i < m_vertices.Count(); ++i)
    {
        float x, y;
        ops->GetXY(m_vertices.Vertex(i), &x, &y);
        ops->SetXY(m_vertices.Vertex(i), x * ratio, y * ratio);
    }
    // The cached copy was made from the old coordinates and would no longer match the new scale.
    if (m_vertices.Count())
        m_vertexHandle.Release(kQvxCachedVertexData);
    // Stroke records and image entries hold coordinates of their own in the same scale. Leaving
    // them out would shift them against the fills.
    for (QvxStrokeMesh* stroke : m_strokes)
        stroke->Rescale(ratio);
    for (QvxTexture9Grid* entry : m_images)
        entry->Rescale(ratio);
}

void QvxMeshSet::RemoveFillMeshesFrom(uint32_t start)
{
    // Deletes before the list is cut, as the list holds bare pointers. Callers pass the size noted
    // before they added meshes, which undoes just their own additions.
    for (uint32_t i = start; i < m_fillMeshes.Size(); ++i)
        delete m_fillMeshes[i];
    m_fillMeshes.Resize(start);
}

bool QvxMeshSet::CloseGroup(uint32_t fillStart, uint32_t strokeStart, uint32_t baseVertex)
{
    // The counts are what was added since the given starts: with fillStart 3 and 5 meshes now in
    // the list, the group has 2. The -1 marks a group without an image entry.
    QvxMeshGroup group{m_fillMeshes.Size() - fillStart, m_strokes.Size() - strokeStart, baseVertex,
                       m_vertices.Count() - baseVertex, -1};
    return m_groups.PushBack(group);
}

void QvxMeshSet::AddPathSet(QvxFlatPathSet& paths, const QvxFillStyle* fills, uint32_t fillCount,
                            const QvxMeshPassInfo* pass, QvxRendererState* state)
{
    // A null style array is treated as no fills, which keeps the lookups by style index from
    // reading it.
    if (!fills)
        fillCount = 0;
    // A path set whose fill outlines hold more points than 16-bit indices reach is
    // dropped whole, strokes included.
    uint64_t inputPoints = 0;
    // Only paths with different fills on their two sides bound a filled area; a pure stroke path
    // does not count towards the limit.
    for (uint32_t i = 0; i < paths.PathCount(); ++i)
        if (paths.Path(i).leftFill != paths.Path(i).rightFill)
            inputPoints += paths.Path(i).count;
    if (inputPoints > kMaxVertices)
        return;
    QvxMeshGenContext* context = AcquireContext(pass);
    if (!context)
        return;
    // Comes before any vertex of this path set is written, because all of them are multiplied by
    // m_coordScale.
    FitCoordScale(paths);

    QvxTessellator& t = context->m_tessellator;
    t.m_evenOdd = paths.m_tessellationFlag == 0;
    t.m_allowRotation = true;
    t.m_regroupTriangles = m_tessellatorOption;
    t.m_qualityTriangulation = m_tessellatorOption;
    // The tessellator may go to 65535, one more than the check below accepts.
    t.m_vertexLimit = kMaxVertices + 1;
    t.Tessellate(paths, 1);
    ++context->m_useCount;
    if (t.Failed() || t.VertexCount() > kMaxVertices)
    {
        // Too large for 16-bit indices: the whole path set is dropped.
        context->Release();
        return;
    }
    // Brings pieces of one style next to each other, so the plain fill methods need one mesh per
    // style and not one per piece.
    t.SortPiecesByStyle();

    // These starts mark what belongs to the new group. AddColoredPlainFills moves the fill and
    // vertex starts forward when it splits the group; the stroke start stays, as strokes are added
    // after all fills and so go to the last group.
    uint32_t fillStart = m_fillMeshes.Size();
    uint32_t strokeStart = m_strokes.Size();
    uint32_t baseVertex = m_vertices.Count();
    if (!TryAntialiasedFills(*context, fills, fillCount, pass, state))
    {
        // A set with anti-aliased groups keeps its coloured vertex format; a group whose
        // anti-aliasing is not possible still gets its fills.
        bool ok = m_antialiased ? AddColoredPlainFills(*context, fills, fillCount, pass, &fillStart, &baseVertex)
                                : AddPlainFills(*context, pass);
        if (!ok)
        {
            // Takes back only the group still open. Groups that AddColoredPlainFills has already
            // closed stay, because the starts were moved past them. No strokes are added either.
            RemoveFillMeshesFrom(fillStart);
            if (m_vertices.Count() > baseVertex)
                m_vertices.Resize(baseVertex);
            context->Release();
            return;
        }
    }
    AddStrokes(paths);
    CloseGroup(fillStart, strokeStart, baseVertex);
    context->Release();
}

bool QvxMeshSet::TryAntialiasedFills(QvxMeshGenContext& context, const QvxFillStyle* fills, uint32_t fillCount,
                                     const QvxMeshPassInfo* pass, QvxRendererState* state)
{
    // Each false return sends AddPathSet on to a plain fill method. Fill meshes added here are
    // removed first, so the fallback does not draw the same area twice.
    if (!state)
        return false;
    uint32_t caps = state->GetCapabilities();
    uint32_t flags = state->GetRenderFlags();
    uint32_t formats = state->GetVertexFormats();
    if (!(caps & kQvxCapEdgeAntialias) || !(flags & kQvxRenderEdgeAntialias) || m_noAntialias)
        return false;
    if (m_factorFlag && (flags & kQvxRenderNoAntialiasWithoutFactor) && !(formats & kQvxVertexColorFactor))
        return false;
    bool anyNonSolid = false;
    // Type 0 is a solid colour, which can live in the vertices; the other types need a texture,
    // and anti-aliasing those has a render flag of its own.
    for (uint32_t i = 0; i < fillCount; ++i)
        anyNonSolid = anyNonSolid || fills[i].Type() != 0;
    if (anyNonSolid && !(flags & kQvxRenderAntialiasTextured))
        return false;
    // Plain groups carry no colours: a set that began plain stays plain.
    if (m_vertices.Kind() == kQvxVertexXY16)
        return false;

    QvxEdgeAAGenerator& g = context.m_edgeAA;
    QvxVertexArray& work = context.m_workVertices;
    work.Resize(0);
    // The width passed is minus half a pixel in twips, -10 when a pixel is 20 twips.
    g.Build(context.m_tessellator, fills, fillCount, -0.5f * m_twipsPerPixel, QvxEdgeAAGenerator::kBlend, 0);
    // Counts the whole set and not just this group: 60000 vertices held plus 6000 new ones are
    // refused. The 64-bit sum cannot wrap.
    if (uint64_t(g.GetVertexCount()) + m_vertices.Count() > kMaxVertices)
        return false;

    uint32_t kind = m_vertices.Kind();
    // Only the first fills choose a format; later groups take the one in use, since all share one
    // array. The factor format needs the renderer's support and either the factor flag or a
    // textured fill.
    if (kind == kQvxVertexNone)
    {
        kind = kQvxVertexXY16Color;
        if ((formats & kQvxVertexColorFactor) && (m_factorFlag || anyNonSolid))
        {
            kind = kQvxVertexXY16ColorFactor;
            // Stays set for the life of the set unless SetFactorFlag clears it, and Display hands
            // it to the stroke meshes.
            m_factorFlag = true;
        }
    }
    work.SetFormat(kind);
    uint32_t meshStart = m_fillMeshes.Size();
    bool ok;
    // Writing no batch is a failure only if there were triangles to write.
    if (g.NeedsBatches() && kind != kQvxVertexXY16Color)
        ok = g.WriteBatches(work, m_fillMeshes, m_coordScale) > 0 || g.GetTriangleCount() == 0;
    else
    {
        QvxFillMesh* mesh = new (VInOwnerHeap{this}) QvxFillMesh;
        // A mesh that did not get into the list has no owner and is deleted here. One that did is
        // removed by RemoveFillMeshesFrom if writing fails.
        ok = mesh && m_fillMeshes.PushBack(mesh);
        if (!ok)
            delete mesh;
        else
            ok = g.WriteMesh(work, *mesh, m_coordScale);
    }
    // Checked again with the number of vertices really written, before the set's own array is
    // touched.
    if (ok && uint64_t(work.Count()) + m_vertices.Count() <= kMaxVertices)
    {
        if (m_vertices.Kind() == kQvxVertexNone)
            m_vertices.SetFormat(work.Kind());
        // An empty result counts as success, so a path set without fill area can still go on to
        // its strokes.
        if (m_vertices.Append(work) || work.Count() == 0)
        {
            uint32_t triangles = 0;
            for (uint32_t i = meshStart; i < m_fillMeshes.Size(); ++i)
                triangles += m_fillMeshes[i]->TriangleCount();
            CountTriangles(pass, triangles);
            m_antialiased = true;
            return true;
        }
    }
    RemoveFillMeshesFrom(meshStart);
    return false;
}

// Plain fills in the 16-bit XY format: the tessellator's vertices once, a fill mesh per
// run of pieces of one style.
bool QvxMeshSet::AddPlainFills(QvxMeshGenContext& context, const QvxMeshPassInfo* pass)
{
    QvxTessellator& t = context.m_tessellator;
    if (m_vertices.Kind() == kQvxVertexNone)
        m_vertices.SetFormat(kQvxVertexXY16);
    // Tessellator vertex i is written at base + i, so the triangles' own indices are already
    // relative to the group's base vertex and need no translation.
    uint32_t base = m_vertices.Count();
    uint32_t n = t.VertexCount();
    if (!m_vertices.Resize(base + n))
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        VPointF p = t.Vertex(i);
        m_vertices.Writer(base + i).SetXY(p.x * m_coordScale, p.y * m_coordScale);
    }
    // Vertices were added, so a cached copy made earlier would be too short.
    if (n)
        m_vertexHandle.Release(kQvxCachedVertexData);
    QvxFillMesh* mesh = nullptr;
    for (uint32_t piece = 0; piece < t.PieceCount(); ++piece)
    {
        // Piece styles are one above the fill index: 1 is fill 0, and 0 becomes -1, no fill.
        int32_t style = t.PieceStyle(piece) - 1;
        t.TriangulatePiece(piece);
        // Compares with the previous mesh only, which is enough because the pieces were sorted by
        // style.
        if (!mesh || mesh->m_styles[0] != style)
        {
            mesh = new (VInOwnerHeap{this}) QvxFillMesh;
            if (!mesh || !m_fillMeshes.PushBack(mesh))
            {
                delete mesh;
                m_vertices.Resize(base);
                return false;
            }
            mesh->m_styles[0] = style;
        }
        for (uint32_t k = 0; k < t.TriangleCount(); ++k)
        {
            const QvxTessTriangle& tri = t.Triangle(k);
            // The mesh is already in the list, so it is not deleted here; AddPathSet removes it
            // after the false return.
            if (!mesh->AddTriangle(tri.v[0], tri.v[1], tri.v[2]))
            {
                m_vertices.Resize(base);
                return false;
            }
        }
        CountTriangles(pass, t.TriangleCount());
    }
    return true;
}

// Plain fills of a set whose vertices carry colours (it has anti-aliased groups): every
// run of pieces of one style gets vertices of its own with the fill's colour, and a group
// that would pass 16-bit indices continues in a new group.
bool QvxMeshSet::AddColoredPlainFills(QvxMeshGenContext& context, const QvxFillStyle* fills, uint32_t fillCount,
                                      const QvxMeshPassInfo* pass, uint32_t* fillStart, uint32_t* baseVertex)
{
    QvxTessellator& t = context.m_tessellator;
    uint32_t n = t.VertexCount();
    // Where each tessellator vertex was written for the current run (stamp = run number).
    VArray<uint32_t> stamp, local;
    if (!stamp.Resize(n) || !local.Resize(n))
        return false;
    bool factor = m_vertices.Kind() == kQvxVertexXY16ColorFactor;
    // Raised before its first use, so real runs start at 1 and a stamp of 0 means not yet written.
    uint32_t run = 0;
    QvxFillMesh* mesh = nullptr;
    int32_t meshStyle = -2;
    uint32_t color = 0xFFFFFFFFu, factorWord = 0xFF000000u;
    for (uint32_t piece = 0; piece < t.PieceCount(); ++piece)
    {
        int32_t style = t.PieceStyle(piece) - 1;
        t.TriangulatePiece(piece);
        for (uint32_t k = 0; k < t.TriangleCount(); ++k)
        {
            const QvxTessTriangle& tri = t.Triangle(k);
            // A new style needs its own copies of all three corners, because the colour is stored
            // in the vertex. Within a run only unstamped corners cost a vertex: a triangle sharing
            // an edge with an earlier one needs one.
            bool styleChange = !mesh || meshStyle != style;
            uint32_t needed = 3;
            if (!styleChange)
            {
                needed = 0;
                for (uint32_t v : tri.v)
                    needed += stamp[v] != run ? 1 : 0;
            }
            // With 65533 vertices in the group and 2 needed, the sum 65535 passes the limit and a
            // new group starts. The check comes before any corner is written, so no triangle is
            // split between groups.
            bool newGroup = m_vertices.Count() - *baseVertex + needed > kMaxVertices;
            if (styleChange || newGroup)
            {
                // Passing the current stroke count as the start gives the closed group no strokes.
                // Moving both starts also tells AddPathSet that this group is finished.
                if (newGroup)
                {
                    // The group so far is closed; the rest goes on in a new one.
                    if (!CloseGroup(*fillStart, m_strokes.Size(), *baseVertex))
                        return false;
                    *baseVertex = m_vertices.Count();
                    *fillStart = m_fillMeshes.Size();
                }
                // Makes all earlier stamps stale at once, without clearing the array. After a new
                // group this is essential, as the old local indices count from the old base
                // vertex.
                ++run;
                mesh = new (VInOwnerHeap{this}) QvxFillMesh;
                if (!mesh || !m_fillMeshes.PushBack(mesh))
                {
                    delete mesh;
                    return false;
                }
                meshStyle = style;
                const QvxFillStyle* fill = style >= 0 && uint32_t(style) < fillCount ? &fills[style] : nullptr;
                // Reset for every mesh, since the run before may have left its own colour or
                // factor. White with this factor also serves pieces whose style has no entry in
                // the fill array.
                color = 0xFFFFFFFFu;
                factorWord = 0xFF000000u;
                // A solid fill goes entirely into the vertex colour, so the mesh's style entry is
                // left alone; only other fills set it.
                if (fill && fill->Type() == 0)
                    color = ToVertexColor(fill->Color());
                else if (fill)
                {
                    // The texture shows fully; the vertex colour is not used.
                    color = 0;
                    mesh->m_styles[0] = style;
                    if (factor)
                    {
                        factorWord = 0xFFFFFFFFu;
                        mesh->m_fillMode = 1;
                    }
                }
            }
            uint32_t index[3];
            for (int i = 0; i < 3; ++i)
            {
                uint32_t v = tri.v[i];
                if (stamp[v] != run)
                {
                    uint32_t at = m_vertices.Count();
                    // Grows by half plus 16, from 100 to 166 for example, so that adding one
                    // vertex at a time does not reallocate each time.
                    if (at == m_vertices.Capacity() && !m_vertices.Reserve(at + at / 2 + 16, false))
                        return false;
                    QvxVertexWriter w = m_vertices.AddVertex();
                    if (!w.vertex)
                        return false;
                    VPointF p = t.Vertex(v);
                    w.SetVertex(p.x * m_coordScale, p.y * m_coordScale, color);
                    w.SetFactor(factorWord);
                    stamp[v] = run;
                    // The index counts from the group's base vertex, the form in which AddTriangle
                    // gets it and Display draws it.
                    local[v] = m_vertices.Count() - 1 - *baseVertex;
                }
                index[i] = local[v];
            }
            if (!mesh->AddTriangle(index[0], index[1], index[2]))
                return false;
        }
        CountTriangles(pass, t.TriangleCount());
    }
    m_vertexHandle.Release(kQvxCachedVertexData);
    return true;
}

void QvxMeshSet::AddStrokes(QvxFlatPathSet& paths)
{
    // Paths of one line style go to one record, records in the order of their first path.
    struct Entry
    {
        int32_t line;
        uint32_t path;
    };
    VArray<Entry> entries;
    for (uint32_t i = 0; i < paths.PathCount(); ++i)
    {
        const QvxFlatPath& p = paths.Path(i);
        // Skips paths without a line style and those with fewer than two points, which have no
        // segment to stroke.
        if (p.lineStyle >= 0 && p.count >= 2 && !entries.PushBack(Entry{p.lineStyle, i}))
            return;
    }
    uint32_t n = entries.Size();
    QvxQuickSort(entries, n, [](const Entry& a, const Entry& b) {
        return a.line < b.line || (a.line == b.line && a.path < b.path);
    });
    // Each run's first path decides where its record goes.
    VArray<Entry> runs;
    // In these entries `path` is a position in `entries`, not a path number. The example gives
    // runs at 0 and 2.
    for (uint32_t i = 0; i < n; ++i)
        if ((i == 0 || entries[i].line != entries[i - 1].line) && !runs.PushBack(Entry{entries[i].line, i}))
            return;
    QvxQuickSort(runs, runs.Size(), [&entries](const Entry& a, const Entry& b) {
        return entries[a.path].path < entries[b.path].path;
    });
    for (const Entry& r : runs)
    {
        QvxStrokeMesh* stroke = new (VInOwnerHeap{this}) QvxStrokeMesh(m_noAntialias);
        if (!stroke || !m_strokes.PushBack(stroke))
        {
            delete stroke;
            return;
        }
        for (uint32_t i = r.path; i < n && entries[i].line == r.line; ++i)
            stroke->AddPath(paths, entries[i].path, m_coordScale);
    }
}

bool QvxMeshSet::AddScale9Image(QvxTexture9Grid* entry)
{
    if (!entry)
        return false;
    if (!m_images.PushBack(entry))
    {
        // The set has taken the entry over, so it is deleted even though it could not be stored;
        // the caller must not use it after a false return.
        delete entry;
        return false;
    }
    // The group has no meshes, strokes or vertices of its own, just the index of the entry pushed
    // above.
    QvxMeshGroup group{0, 0, m_vertices.Count(), 0, int32_t(m_images.Size() - 1)};
    if (!m_groups.PushBack(group))
        return false;
    if (!m_noAntialias)
        m_antialiased = true;
    return true;
}

bool QvxMeshSet::SetFillMatrices(const VMatrix2D* matrices, uint32_t count)
{
    if (!m_textureMatrices.Resize(count))
        return false;
    // The matrices are copied, so the caller's array need not outlive the call.
    for (uint32_t i = 0; i < count; ++i)
        m_textureMatrices[i] = matrices[i];
    return true;
}

bool QvxMeshSet::SetFillOverride(uint32_t index, const QvxFillStyle& fill)
{
    if (index >= 0x10000)
        return false;
    if (m_overrides.Size() <= index && !m_overrides.Resize(index + 1))
        return false;
    // The copy is made before the old override is deleted. A failure therefore leaves the old one
    // in place, and `fill` may even be that override.
    QvxFillStyle* copy = Qvx_NewFillStyle(VMemory::GlobalHeap->FindOwnerHeap(this), &fill);
    if (!copy)
        return false;
    Qvx_DeleteFillStyle(m_overrides[index]);
    m_overrides[index] = copy;
    return true;
}

bool QvxMeshSet::SetKey(uint8_t kind, const void* key, uint32_t length, const void* owner)
{
    // The length is kept in one byte, hence the limit of 255.
    if (length > 255 || (length && !key))
        return false;
    uint8_t* block = nullptr;
    // Plain keys of 3 bytes and morph keys of 6 fit inline; the 88 bytes of a scale-9 key get a
    // block. It is allocated before anything changes, so a failure keeps the old key.
    if (length > sizeof m_keyInline)
    {
        block = static_cast<uint8_t*>(VMemory::GlobalHeap->AllocInOwnerHeap(this, length, nullptr));
        if (!block)
            return false;
        std::memcpy(block, key, length);
    }
    else if (length)
        std::memcpy(m_keyInline, key, length);
    VMemory::Free(m_keyBlock);
    // Null for a short key, which is how MatchesKey knows to read the inline bytes.
    m_keyBlock = block;
    m_keyKind = kind;
    m_keyLength = uint8_t(length);
    m_keyOwner = owner;
    return true;
}

bool QvxMeshSet::MatchesKey(uint8_t kind, const void* key, uint32_t length) const
{
    // The kind is compared as well, because equal bytes mean different things under different
    // kinds. A set without a key has kind 0xFF and matches none of the three. The owner is not
    // compared; callers can read it through KeyOwner.
    if (kind != m_keyKind || length != m_keyLength)
        return false;
    const uint8_t* bytes = m_keyBlock ? m_keyBlock : m_keyInline;
    return length == 0 || std::memcmp(bytes, key, length) == 0;
}

uint32_t QvxMeshSet::Display(const QvxMeshDrawContext& context, bool hasScale9)
{
    m_strokeMeshesDrawn = 0;
    const QvxMeshPassInfo* pass = context.pass;
    if (!pass || !pass->rendererState)
        return 0;
    QvxRenderer* renderer = pass->rendererState->GetRenderer();
    if (!renderer)
        return 0;

    // Only the four scale and shear terms take the inverse scale. A stored 21844 at scale 5.461
    // becomes 4000 again, while the translation was never scaled.
    VMatrix2D m = context.matrix;
    m.sx *= m_inverseScale;
    m.shx *= m_inverseScale;
    m.shy *= m_inverseScale;
    m.sy *= m_inverseScale;
    renderer->SetColorTransform(context.colorTransform);
    bool translucent = context.blendMode > 2 || context.colorTransform.alphaMultiply < 0.997f;
    // Five units divided by the pixel scale: 5 at scale 1, 2.5 at scale 2. A zero pixel scale
    // gives no shift instead of a division by zero.
    float strokeOffset = pass->pixelScale != 0.0f ? 5.0f / pass->pixelScale : 0.0f;

    QvxFillLookup lookup;
    lookup.fills = context.fills;
    lookup.fillCount = context.fills ? context.fillCount : 0;
    lookup.overrides = m_overrides.Data();
    lookup.overrideCount = m_overrides.Size();
    lookup.textureMatrices = m_textureMatrices.Data();
    lookup.textureMatrixCount = m_textureMatrices.Size();
    lookup.textures = pass->textures;

    // Set again after an image entry or strokes, which leave other vertex data or another matrix
    // on the renderer, so the next ordinary group restores both.
    bool setVertices = true;
    // These positions run on through all groups, because a group knows only how many meshes and
    // strokes it has.
    uint32_t fillMesh = 0, stroke = 0;
    for (const QvxMeshGroup& group : m_groups)
    {
        if (group.imageEntry >= 0)
        {
            if (QvxTexture9Grid* entry = ImageEntry(uint32_t(group.imageEntry)))
            {
                VCallTimer timer(pass->statistics, VCallStats::kNativeKind, kCallTexture9GridDisplay);
                entry->Display(renderer, lookup, m);
            }
            setVertices = true;
            continue;
        }
        if (setVertices)
        {
            if (m_vertices.Count())
                m_vertices.SetOnRenderer(renderer, &m_vertexHandle);
            else if (m_vertexHandle.Owner() == renderer)
                renderer->SetVertexData(nullptr, 0, 0, QvxCachedDataRef{});
            renderer->SetMatrix(m);
            setVertices = false;
        }
        for (uint32_t i = 0; i < group.fillMeshCount && fillMesh < m_fillMeshes.Size(); ++i)
            m_fillMeshes[fillMesh++]->Display(renderer, lookup, m_antialiased, m_inverseScale, group.baseVertex,
                                              group.vertexCount);
        if (group.strokeCount)
        {
            VMatrix2D shifted = m;
            shifted.tx += strokeOffset;
            shifted.ty += strokeOffset;
            renderer->SetMatrix(shifted);
            for (uint32_t i = 0; i < group.strokeCount && stroke < m_strokes.Size(); ++i)
            {
                // The position advances before the style check, so a record that is skipped does
                // not shift the strokes of later groups.
                QvxStrokeMesh* record = m_strokes[stroke++];
                int32_t line = record->LineStyle();
                if (!context.lines || line < 0 || uint32_t(line) >= context.lineCount)
                    continue;
                // Takes the unscaled matrix and the coordinate scale separately, unlike the fills,
                // which are drawn through the combined matrix.
                if (record->BuildMesh(*pass, context.lines[line], context.matrix, m_coordScale, m_tolerance,
                                      m_factorFlag, translucent, hasScale9))
                    ++m_strokeMeshesDrawn;
            }
            setVertices = true;
        }
    }
    // Detaches vertex and index data, so the renderer does not go on pointing at arrays that
    // belong to this set.
    renderer->SetVertexData(nullptr, 0, 0, QvxCachedDataRef{});
    renderer->SetIndexData(nullptr, 0, 0, QvxCachedDataRef{});
    return m_strokeMeshesDrawn;
}
