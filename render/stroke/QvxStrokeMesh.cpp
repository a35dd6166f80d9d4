/*
 * Turns the stored paths of one line style into triangles, keeps them for later passes, and draws
 * them. BuildMesh is the entry for a pass: it decides opacity, scaling and width, draws hairlines
 * directly when no mesh is wanted, and otherwise reuses or rebuilds the mesh before DisplayMesh
 * draws it. Opaque strokes are triangulated directly by the stroker, where overlaps do not show;
 * translucent ones go through an outline and the tessellator, so that overlaps are covered once.
 * The m_saved members describe the mesh as built and decide whether it can serve again. Vertices
 * lie in one array shared by all segments, and each segment owns its triangle mesh.
 */
#include "render/stroke/QvxStrokeMesh.h"

#include <cmath>

#include "render/QvxRenderer.h"
#include "render/QvxRendererState.h"
#include "render/fill/QvxFillStyle.h"
#include "render/mesh/QvxFillMesh.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxMeshGenContext.h"
#include "render/mesh/QvxMeshSet.h"
#include "render/mesh/QvxTessellationCache.h"
#include "render/stroke/QvxStrokeStyle.h"

namespace
{
// Largest number of vertices one segment may hold, so that its indices fit 16 bits.
constexpr uint32_t kMaxVertices = 0xFFFE;

// Join and cap codes of a line style as the strokers know them.
int JoinKind(uint32_t code)
{
    // The code indexes the table directly. Code 2 is the one miter code, which is why the callers
    // set a miter limit only for it; code 3 is treated as round.
    static const int kinds[4] = {kQvxJoinRound, kQvxJoinBevel, kQvxJoinMiterCut, kQvxJoinRound};
    return kinds[code & 3];
}

int CapKind(uint32_t code)
{
    static const int kinds[4] = {kQvxCapRound, kQvxCapButt, kQvxCapSquare, kQvxCapRound};
    return kinds[code & 3];
}

uint32_t ToVertexColor(uint32_t argb)
{
    // Exchanges the lowest and third bytes and keeps alpha and green in place: 0xFF112233 becomes
    // 0xFF332211.
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}

// x and y are taken by value, so the output pointers may point to the caller's own x and y, as
// they do in this code.
void Map(const VMatrix2D& m, float x, float y, float* ox, float* oy)
{
    *ox = m.sx * x + m.shx * y + m.tx;
    *oy = m.shy * x + m.sy * y + m.ty;
}
}

QvxStrokeMesh::QvxStrokeMesh(bool noAntialias) : m_noAntialias(noAntialias)
{
    // Starts without a vertex format; the code that fills the mesh sets the format first.
    m_vertices.Init(nullptr, kQvxVertexNone, 0);
}

QvxStrokeMesh::~QvxStrokeMesh()
{
    m_vertexHandle.Release(kQvxCachedVertexData);
    m_pointsHandle.Release(kQvxCachedVertexData);
    // Segments hold plain pointers, so their meshes must be deleted by hand here and wherever a
    // segment is dropped.
    for (const Segment& s : m_segments)
        delete s.mesh;
}

// Appends one path as scaled 16-bit coordinates. Paths are meant to be added before the first
// build, since adding one does not mark an existing mesh as outdated. Returns false, with the
// stored paths unchanged, for a bad index or when memory or the 32-bit count runs out.
bool QvxStrokeMesh::AddPath(const QvxFlatPathSet& paths, uint32_t pathIndex, float coordScale)
{
    if (pathIndex >= paths.PathCount())
        return false;
    const QvxFlatPath& path = paths.Path(pathIndex);
    // The first path decides the line style under which all paths are later handed to the
    // strokers.
    if (m_pathLengths.Size() == 0)
        m_lineStyle = path.lineStyle;
    // Lengths are kept in values, two per point, so a path of 3 points is stored as 6. The 64-bit
    // product cannot overflow before it is checked.
    uint64_t values = uint64_t(path.count) * 2;
    uint32_t start = m_points.Size();
    if (values > UINT32_MAX - start || !m_points.Resize(start + uint32_t(values)))
        return false;
    for (uint32_t i = 0; i < path.count; ++i)
    {
        const VPointF& p = paths.Point(path.first + i);
        m_points[start + 2 * i] = Qvx_ToVertexCoordinate(p.x * coordScale);
        m_points[start + 2 * i + 1] = Qvx_ToVertexCoordinate(p.y * coordScale);
    }
    if (!m_pathLengths.PushBack(uint32_t(values)))
    {
        // Takes the points back out, because readers find a path's start by summing the lengths
        // before it.
        m_points.Resize(start);
        return false;
    }
    return true;
}

void QvxStrokeMesh::Rescale(float ratio)
{
    // Works on the rounded coordinates in place, so each call adds its own rounding.
    for (int16_t& v : m_points)
        v = Qvx_ToVertexCoordinate(float(v) * ratio);
    // The renderer's cached copy holds the old coordinates and must not be used again.
    m_pointsHandle.Release(kQvxCachedVertexData);
    // A built mesh was made for the old scale.
    m_built = false;
}

uint32_t QvxStrokeMesh::TriangleCount() const
{
    uint32_t n = 0;
    for (const Segment& s : m_segments)
        n += s.mesh->TriangleCount();
    return n;
}

// Draws the stored points as line strips, with no mesh. The points go to the renderer as one
// vertex array, and each path is a range in it: lengths 6 and 4 give a strip of 2 lines from
// vertex 0 and one of 1 line from vertex 3.
void QvxStrokeMesh::DrawHairlines(QvxRenderer* renderer, const QvxStrokeStyle& line)
{
    line.ApplyToRenderer(renderer);
    renderer->SetVertexData(m_points.Data(), m_points.Size() / 2, kQvxVertexXY16, QvxCachedDataRef{&m_pointsHandle, 0});
    uint32_t first = 0;
    for (uint32_t length : m_pathLengths)
    {
        uint32_t points = length / 2;
        if (points >= 2)
            renderer->DrawLineStrip(first, points - 1);
        // Also advances past paths too short to draw, or the later strips would start at the wrong
        // vertex.
        first += points;
    }
}

// Empties the mesh for a rebuild (the first segment's mesh stays, made on the first
// build); false when it cannot be made.
bool QvxStrokeMesh::EmptyMesh()
{
    // The cached vertex data mirrors the array about to be emptied, so it is released first.
    m_vertexHandle.Release(kQvxCachedVertexData);
    m_vertices.Resize(0);
    for (uint32_t i = 1; i < m_segments.Size(); ++i)
        delete m_segments[i].mesh;
    if (m_segments.Size() > 1)
        m_segments.Resize(1);
    if (m_segments.Size() == 0)
    {
        QvxFillMesh* mesh = new (VInOwnerHeap{this}) QvxFillMesh;
        if (!mesh)
            return false;
        if (!m_segments.PushBack(Segment{mesh, 0, 0}))
        {
            // The list did not take the mesh, so it is still this function's to delete.
            delete mesh;
            return false;
        }
    }
    Segment& first = m_segments[0];
    first.mesh->Clear();
    first.mesh->m_styleCount = 1;
    first.mesh->m_styles[0] = 0;
    // Only the first of the three style slots is used, for the stroke itself.
    first.mesh->m_styles[1] = -1;
    first.mesh->m_styles[2] = -1;
    first.mesh->m_fillMode = 0;
    first.base = 0;
    first.count = 0;
    // A build that gets as far as writing smooth edges sets this again; every other way out leaves
    // it false.
    m_antialiased = false;
    return true;
}

// `base` is the position in the shared vertex array where the new segment's vertices will begin;
// its indices count from there.
bool QvxStrokeMesh::AddSegment(uint32_t base)
{
    QvxFillMesh* mesh = new (VInOwnerHeap{this}) QvxFillMesh;
    if (!mesh)
        return false;
    mesh->m_styles[0] = 0;
    if (!m_segments.PushBack(Segment{mesh, base, 0}))
    {
        delete mesh;
        return false;
    }
    return true;
}

// Vertices in the 16-bit XY format and their triangles. Up to 0xFFFE vertices they are
// written once and indexed directly; beyond that, triangles are taken in order into
// segments whose vertices are written for each segment that uses them, so that every
// index stays 16-bit.
template <class PointAt, class TriangleAt>
bool QvxStrokeMesh::WritePlain(uint32_t vertexCount, PointAt point, uint32_t triangleCount, TriangleAt triangle,
                               bool screenSpace, const VMatrix2D& inverse)
{
    // The vertex array must be empty at this point, with one empty segment in place, as EmptyMesh
    // leaves them.
    m_vertices.SetFormat(kQvxVertexXY16);
    auto write = [&](uint32_t at, uint32_t v) {
        float x, y;
        point(v, &x, &y);
        // Points built in screen space are taken back to shape space, because the matrix is
        // applied again when the mesh is drawn.
        if (screenSpace)
            Map(inverse, x, y, &x, &y);
        m_vertices.Writer(at).SetXY(x, y);
    };
    if (vertexCount <= kMaxVertices)
    {
        if (!m_vertices.Resize(vertexCount))
            return false;
        for (uint32_t v = 0; v < vertexCount; ++v)
            write(v, v);
        m_segments[0].count = vertexCount;
        for (uint32_t t = 0; t < triangleCount; ++t)
        {
            uint32_t a, b, c;
            triangle(t, &a, &b, &c);
            if (!m_segments[0].mesh->AddTriangle(a, b, c))
                return false;
        }
        return true;
    }
    // segmentOf holds the last segment each source vertex was written for, and local its index
    // there. This counts on Resize filling segmentOf with zeros.
    VArray<uint32_t> segmentOf, local;
    if (!segmentOf.Resize(vertexCount) || !local.Resize(vertexCount))
        return false;
    uint32_t current = 1;  // segment number + 1, so that 0 means "not written"
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        uint32_t v[3];
        triangle(t, &v[0], &v[1], &v[2]);
        uint32_t needed = 0;
        // Counts the vertices this triangle would add, so that a triangle is never split across
        // two segments. With 0xFFFD vertices in the segment and 2 new ones the sum is 0xFFFF, and
        // a new segment is opened.
        for (uint32_t x : v)
            needed += segmentOf[x] != current ? 1 : 0;
        Segment* segment = &m_segments.Back();
        if (segment->count + needed > kMaxVertices)
        {
            if (!AddSegment(m_vertices.Count()))
                return false;
            // Raising the number makes all earlier marks stale at once, without clearing the
            // array. Vertices shared with the previous segment are then written again.
            ++current;
            // Fetched again because adding a segment may have moved the list's storage.
            segment = &m_segments.Back();
            needed = 3;
        }
        uint32_t index[3];
        for (int i = 0; i < 3; ++i)
        {
            if (segmentOf[v[i]] != current)
            {
                uint32_t at = m_vertices.Count();
                // Grows by half at a time: vertices written one by one must not copy the
                // whole array each time.
                if (at == m_vertices.Capacity() && !m_vertices.Reserve(at + at / 2 + 16, false))
                    return false;
                if (!m_vertices.Resize(at + 1))
                    return false;
                write(at, v[i]);
                segmentOf[v[i]] = current;
                // The index is relative to the segment's base, not to the whole array.
                local[v[i]] = segment->count++;
            }
            index[i] = local[v[i]];
        }
        if (!segment->mesh->AddTriangle(index[0], index[1], index[2]))
            return false;
    }
    return true;
}

// Builds the mesh from the stroker's own triangles, used for strokes treated as opaque. With aa
// the stroker also makes a fringe whose outer vertices fade to zero alpha; without it the
// triangles go through WritePlain. `width` already includes the scaling factor and is multiplied
// by coordScale here.
void QvxStrokeMesh::StrokeWithStroker(QvxMeshGenContext& context, const QvxStrokeStyle& line, bool aa,
                                      bool screenSpace, const VMatrix2D& inverse, float coordScale, float tolerance,
                                      float pixelScale, float s, float width, bool factorFlag)
{
    QvxStroker& stroker = context.m_stroker;
    // The stroker belongs to a context that may be shared, so its output and settings are set anew
    // for each build.
    stroker.ClearOutput();
    uint16_t flags = line.LineFlags();
    uint32_t join = (flags & kQvxLineJoinMask) >> 4;
    stroker.m_joinKind = JoinKind(join);
    stroker.m_startCap = CapKind((flags & kQvxLineStartCapMask) >> 6);
    stroker.m_endCap = CapKind((flags & kQvxLineEndCapMask) >> 8);
    if (join == 2)
        stroker.m_miterLimit = line.MiterLimit();
    stroker.m_tolerance = coordScale * tolerance;
    if (aa)
    {
        // The fringe is 20 units wide on the screen. In shape space the matrix will still enlarge
        // it by s, hence the division below.
        float f = 20.0f * coordScale / pixelScale;
        if (!screenSpace)
            f /= s;
        stroker.SetFringeWidths(f, f);
        // The solid part gives up one fringe width in total, so that the fringe straddles the true
        // edge. With a scaled width of 60 and f = 20, each half is 20 and the fringe runs from 20
        // to 40 around the edge at 30. Strokes narrower than f have no solid part.
        float half = width * coordScale - f;
        half = (half > 0.0f ? half : 0.0f) * 0.5f;
        stroker.SetHalfWidths(half, half);
    }
    else
    {
        stroker.SetFringeWidths(0.0f, 0.0f);
        stroker.SetHalfWidths(width * coordScale * 0.5f, width * coordScale * 0.5f);
    }
    stroker.StrokePathSet(context.m_paths, m_lineStyle);
    ++context.m_useCount;

    uint32_t n = stroker.VertexCount();
    if (!aa)
    {
        WritePlain(
            n,
            [&stroker](uint32_t v, float* x, float* y) {
                *x = stroker.Vertex(v).x;
                *y = stroker.Vertex(v).y;
            },
            stroker.TriangleCount(),
            [&stroker](uint32_t t, uint32_t* a, uint32_t* b, uint32_t* c) {
                const QvxStrokeTriangle& tri = stroker.Triangle(t);
                *a = tri.v[0];
                *b = tri.v[1];
                *c = tri.v[2];
            },
            screenSpace, inverse);
        return;
    }

    const QvxFillStyle* lineFill = line.OwnFill();
    m_savedFactor = factorFlag;
    uint32_t color = ToVertexColor(line.Color());
    // A plain colour can carry the fade in its own alpha. With a fill or a requested factor the
    // fade goes into a separate factor value per vertex instead.
    bool colorOnly = !factorFlag && !lineFill;
    m_vertices.SetFormat(colorOnly ? kQvxVertexXY16Color : kQvxVertexXY16ColorFactor);
    QvxFillMesh* mesh = m_segments[0].mesh;
    mesh->m_styleCount = 1;
    mesh->m_styles[0] = 0;
    mesh->m_fillMode = lineFill ? 1 : 0;
    if (n > kMaxVertices)
        return;  // too many for 16-bit indices: not drawn this time
    if (!m_vertices.Resize(n))
        return;
    for (uint32_t v = 0; v < n; ++v)
    {
        const QvxStrokeVertex& sv = stroker.Vertex(v);
        float x = sv.x, y = sv.y;
        if (screenSpace)
            Map(inverse, x, y, &x, &y);
        // A negative tag marks the outer rim of the fringe, which gets zero alpha.
        bool outer = sv.tag < 0;
        QvxVertexWriter w = m_vertices.Writer(v);
        w.SetXY(x, y);
        if (colorOnly)
            w.SetColor(outer ? color & 0x00FFFFFFu : color);
        else
        {
            w.SetColor(color);
            // In both cases the alpha byte of the factor runs from 255 inside to 0 at the rim; the
            // other bytes are all ones with a fill and zero without.
            if (lineFill)
                w.SetFactor(outer ? 0x00FFFFFFu : 0xFFFFFFFFu);
            else
                w.SetFactor(outer ? 0u : 0xFF000000u);
        }
    }
    m_segments[0].count = n;
    // Set only once the vertices are written, as DisplayMesh relies on it to know that the colour
    // is in them.
    m_antialiased = true;
    for (uint32_t t = 0; t < stroker.TriangleCount(); ++t)
    {
        const QvxStrokeTriangle& tri = stroker.Triangle(t);
        if (!mesh->AddTriangle(tri.v[0], tri.v[1], tri.v[2]))
            return;
    }
}

// Builds the mesh by outlining the paths and tessellating the outline, used for translucent
// strokes. With aa the outline is made narrower and the edge generator adds the fringe. If that
// result has too many vertices or cannot be written, the plain tessellated outline is used
// instead.
void QvxStrokeMesh::StrokeAsOutline(QvxMeshGenContext& context, const QvxStrokeStyle& line, bool aa,
                                    bool screenSpace, const VMatrix2D& inverse, float coordScale, float tolerance,
                                    float pixelScale, float s, float width, bool factorFlag, bool qualityOption)
{
    QvxTessellator& t = context.m_tessellator;
    t.Reset();
    context.m_outlines.Reset();
    // Negative, and half the fringe width of the other stroker, since it applies to each side of
    // the outline.
    float f = -10.0f * coordScale / pixelScale;
    if (!screenSpace)
        f /= s;
    float w = width * coordScale;
    if (aa)
    {
        // Narrows the stroke by |f| on both sides: a width of 60 with f = -10 becomes 40. The
        // lower bound of 1 keeps thin strokes from vanishing or turning negative, and catches NaN.
        w = w + 2.0f * f;
        if (!(w >= 1.0f))
            w = 1.0f;
    }
    QvxStrokeBuilder& builder = context.m_builder;
    uint16_t flags = line.LineFlags();
    uint32_t join = (flags & kQvxLineJoinMask) >> 4;
    builder.m_joinKind = JoinKind(join);
    builder.m_startCap = CapKind((flags & kQvxLineStartCapMask) >> 6);
    builder.m_endCap = CapKind((flags & kQvxLineEndCapMask) >> 8);
    if (join == 2)
        builder.m_miterLimit = line.MiterLimit();
    builder.SetHalfWidth(w * 0.5f);
    // Must come before StrokePathSet, which reads the tolerance from the destination to step its
    // arcs.
    context.m_outlines.SetTolerance(coordScale * tolerance);
    builder.StrokePathSet(context.m_paths, m_lineStyle, context.m_outlines, true);

    // Non-zero filling is what covers overlapping parts of the outline once; under even-odd they
    // would become holes.
    t.m_evenOdd = false;
    t.m_allowRotation = true;
    t.m_regroupTriangles = qualityOption;
    t.m_qualityTriangulation = qualityOption;
    t.m_vertexLimit = kMaxVertices + 1;
    t.Tessellate(context.m_outlines, 1);
    ++context.m_useCount;
    // An empty result leaves the mesh without vertices, and DisplayMesh then draws nothing.
    if (t.VertexCount() == 0)
        return;

    m_vertexHandle.Release(kQvxCachedVertexData);
    const QvxFillStyle* lineFill = line.OwnFill();
    if (aa)
    {
        // Stands in for the line's own fill, so that the generator gets a fill style in either
        // case. It must live until the mesh is written.
        QvxFillStyle solid;
        solid.SetColor(line.Color());
        const QvxFillStyle* fill = lineFill ? lineFill : &solid;
        QvxEdgeAAGenerator& g = context.m_edgeAA;
        g.Build(t, fill, 1, f, QvxEdgeAAGenerator::kOutline, lineFill ? 0xFFFFFFu : 0u);
        if (g.GetVertexCount() <= kMaxVertices)
        {
            m_savedFactor = factorFlag;
            m_vertices.SetFormat((factorFlag || lineFill) ? kQvxVertexXY16ColorFactor : kQvxVertexXY16Color);
            QvxFillMesh* mesh = m_segments[0].mesh;
            bool ok = screenSpace ? g.WriteMeshTransformed(m_vertices, *mesh, inverse)
                                  : g.WriteMesh(m_vertices, *mesh, 1.0f);
            if (ok)
            {
                m_segments[0].count = m_vertices.Count();
                m_antialiased = true;
                if (lineFill)
                {
                    mesh->m_styleCount = 1;
                    mesh->m_styles[0] = 0;
                    mesh->m_fillMode = 1;
                }
                return;
            }
            // Removes what a failed write left behind, since the plain path fills the same
            // segment.
            mesh->Clear();
            m_vertices.Resize(0);
        }
    }
    // The plain tessellated outline.
    m_vertices.Resize(0);
    m_vertices.SetFormat(kQvxVertexXY16);
    // Collect the pieces' triangles first: WritePlain reads them by number.
    VArray<QvxTessTriangle> triangles;
    for (uint32_t piece = 0; piece < t.PieceCount(); ++piece)
    {
        // Each call makes the triangles of one piece available, so they are copied out before the
        // next piece is asked for.
        t.TriangulatePiece(piece);
        for (uint32_t k = 0; k < t.TriangleCount(); ++k)
            if (!triangles.PushBack(t.Triangle(k)))
                return;
    }
    WritePlain(
        t.VertexCount(),
        [&t](uint32_t v, float* x, float* y) {
            VPointF p = t.Vertex(v);
            *x = p.x;
            *y = p.y;
        },
        triangles.Size(),
        [&triangles](uint32_t k, uint32_t* a, uint32_t* b, uint32_t* c) {
            *a = triangles[k].v[0];
            *b = triangles[k].v[1];
            *c = triangles[k].v[2];
        },
        screenSpace, inverse);
}

namespace
{
// How a stroke's width follows the matrix: the factor `k` the width is built with, the
// scale `s` that the tolerance and the thinnest width see, and whether the stroke is
// built in screen space.
struct StrokeScaling
{
    float k;
    float s;
    bool screenSpace;
};

// `scaleMode` is the line's scaling choice: 0 both ways, 1 no vertical scaling, 2 no
// horizontal scaling, 3 none.
StrokeScaling ChooseStrokeScaling(uint32_t scaleMode, const VMatrix2D& matrix, float sx, float sy, bool hasScale9,
                                  uint32_t strokeMode)
{
    // Root mean square of the two scales, a single figure for uneven scaling: 3 and 4 give 3.54.
    float rms = std::sqrt((sx * sx + sy * sy) * 0.5f);
    StrokeScaling r;
    r.screenSpace = true;
    const float root2 = std::sqrt(2.0f);
    switch (scaleMode)
    {
    case 0:
        r.s = rms;
        r.k = rms;
        // Here the matrix can scale the finished stroke itself, so the width is built unscaled and
        // s only informs tolerance, fringe and minimum width.
        if (strokeMode != kQvxCapStrokeScreenSpace && !hasScale9)
        {
            r.k = 1.0f;
            r.screenSpace = false;
        }
        break;
    case 1:  // no vertical scaling
    {
        float a = matrix.RotationAngle();
        float t = std::cos(a + float(M_PI) / 4.0f);
        if (!(t > 0.0f))
            t = 0.0f;
        // Without rotation the cosine times root2 is 1 and the result is sx alone: scales 2 and 3
        // give 2. The value falls to 0 at a rotation of 45 degrees, and negative cosines are held
        // at 0.
        r.k = r.s = std::hypot(std::cos(a) * sx, std::sin(a) * sy) * t * root2;
        break;
    }
    case 2:  // no horizontal scaling
    {
        float a = matrix.RotationAngle();
        float t = std::cos(a - float(M_PI) / 4.0f);
        if (!(t > 0.0f))
            t = 0.0f;
        // The counterpart for the other axis: without rotation, scales 2 and 3 give 3.
        r.k = r.s = std::hypot(std::sin(a) * sx, std::cos(a) * sy) * t * root2;
        break;
    }
    default:
        // Built in screen space with factor 1, so the width does not follow the matrix at all.
        r.k = 1.0f;
        r.s = rms;
        break;
    }
    return r;
}
}

// What BuildMesh settled for this pass: the matrix's scales, the stroke's scaling, the
// width it is built with, and whether it is drawn opaque.
struct QvxStrokeMesh::StrokeBuild
{
    float sx, sy;
    float s;
    float scaled;
    bool screenSpace;
    bool opaque;
    float coordScale;
    float pixelScale;
};

// Returns true only when a mesh was drawn. Hairlines are drawn too but answer false, as do a pass
// without a renderer, a failed rebuild and an empty mesh.
bool QvxStrokeMesh::BuildMesh(const QvxMeshPassInfo& pass, QvxStrokeStyle& line, const VMatrix2D& matrix,
                              float coordScale, float tolerance, bool factorFlag, bool translucent, bool hasScale9)
{
    QvxRendererState* state = pass.rendererState;
    if (!state || !state->GetRenderer())
        return false;
    QvxRenderer* renderer = state->GetRenderer();
    uint32_t caps = state->GetCapabilities();
    uint32_t flags = state->GetRenderFlags();
    QvxFillStyle* lineFill = line.OwnFill();
    float p = pass.pixelScale;

    // The line's own fill, when there is one, decides opacity in place of the colour's alpha.
    bool opaque = !translucent && (lineFill ? !(lineFill->Flags() & kQvxFillTranslucent) : (line.Color() >> 24) == 255);
    bool aaAvailable = (caps & kQvxCapEdgeAntialias) && (flags & kQvxRenderEdgeAntialias) &&
                       (!lineFill || (flags & kQvxRenderAntialiasTextured));
    uint32_t strokeMode = caps & kQvxCapStrokeModeMask;
    if (strokeMode == kQvxCapStrokeLineStrips || line.Width() == 0)
    {
        DrawHairlines(renderer, line);
        return false;
    }

    float sx = matrix.ScaleX(), sy = matrix.ScaleY();
    // With scale-9 the matrix scales are left out of the stroke's width.
    if (hasScale9)
        sx = sy = 1.0f;
    const StrokeScaling scaling =
        ChooseStrokeScaling((line.LineFlags() >> 1) & 3, matrix, sx, sy, hasScale9, strokeMode);

    float width = float(line.Width());
    float screenWidth = width * scaling.s * p;
    // Strokes this thin on the screen use the direct stroker even when they are translucent.
    if (screenWidth <= 20.0f * state->GetStrokeThreshold())
        opaque = true;
    // Widens thin strokes to 20 units on the screen: with s x p = 0.5 a width of 20 would show as
    // 10, so it becomes 40. The last test avoids dividing by zero.
    if (!scaling.screenSpace && screenWidth < 20.0f && scaling.s * p > 0.0f)
        width = 20.0f / (scaling.s * p);

    // Initialised by position, so the order must match the fields of StrokeBuild.
    StrokeBuild build{sx, sy, scaling.s, width * scaling.k, scaling.screenSpace, opaque, coordScale, p};
    if (!CanReuseMesh(build, aaAvailable, factorFlag) && !RebuildMesh(pass, line, matrix, build, tolerance, factorFlag))
        return false;
    return DisplayMesh(pass, line, coordScale);
}

bool QvxStrokeMesh::CanReuseMesh(const StrokeBuild& build, bool aaAvailable, bool factorFlag) const
{
    // A mesh made by the direct stroker may overlap itself, so it serves opaque drawing only,
    // while an outline mesh serves both. A mesh with factors can also serve when none are asked
    // for, but not the reverse. Widths may differ by less than 2 units.
    bool reuse = m_built && m_segments.Size() && build.screenSpace == m_savedScreenSpace &&
                 (!m_savedOpaque || m_savedOpaque == build.opaque) && aaAvailable == m_antialiased &&
                 (!factorFlag || m_savedFactor) && std::fabs(build.scaled - m_savedWidth) < 2.0f;
    // A screen-space mesh has the matrix scales built into its vertices, so those must match
    // almost exactly as well.
    if (reuse && build.screenSpace)
    {
        float slack = build.coordScale * 7.8125e-6f;
        reuse = std::fabs(build.sy - m_savedScaleY) <= slack && std::fabs(build.sx - m_savedScaleX) <= slack;
    }
    return reuse;
}

// Rebuilds the float paths from the stored 16-bit values. `value` is the index of the current
// path's first value, found by adding up the lengths. In screen space the points are transformed
// here, before stroking, so that the width is not distorted by the matrix.
void QvxStrokeMesh::CollectPaths(QvxFlatPathSet& paths, const VMatrix2D& linear, bool screenSpace) const
{
    paths.Reset();
    uint32_t value = 0;
    for (uint32_t length : m_pathLengths)
    {
        paths.BeginPath(-1, -1, m_lineStyle);
        for (uint32_t i = 0; i + 1 < length; i += 2)
        {
            float x = m_points[value + i], y = m_points[value + i + 1];
            if (screenSpace)
                Map(linear, x, y, &x, &y);
            paths.AddPoint(x, y);
        }
        value += length;
    }
}

// Expects a renderer state with a renderer, which BuildMesh has checked. The old mesh is gone once
// this starts, even when it fails.
bool QvxStrokeMesh::RebuildMesh(const QvxMeshPassInfo& pass, QvxStrokeStyle& line, const VMatrix2D& matrix,
                                const StrokeBuild& build, float tolerance, bool factorFlag)
{
    if (!EmptyMesh())
        return false;
    QvxRendererState* state = pass.rendererState;
    uint32_t caps = state->GetCapabilities();
    uint32_t flags = state->GetRenderFlags();
    uint32_t formats = state->GetVertexFormats();
    QvxFillStyle* lineFill = line.OwnFill();
    bool aa = (caps & kQvxCapEdgeAntialias) && (flags & kQvxRenderEdgeAntialias) && !m_noAntialias &&
              (!lineFill || (flags & kQvxRenderAntialiasTextured));
    // When the renderer lacks the factor format, its flags choose what to give up: smooth edges,
    // or the factor.
    if (factorFlag && !(formats & kQvxVertexColorFactor))
    {
        if (flags & kQvxRenderNoAntialiasWithoutFactor)
            aa = false;
        else
            factorFlag = false;
    }
    VMatrix2D linear = matrix, inverse;
    // The translation is dropped because points go to screen space and back through the linear
    // part only; the drawing matrix still supplies it.
    linear.tx = linear.ty = 0.0f;
    if (build.screenSpace)
        inverse.SetInverseOf(linear);

    QvxMeshGenContext* context = nullptr;
    // The shared context gets an extra reference and a new one starts with its own, so the single
    // Release below is right for both.
    if (pass.meshCache && (context = pass.meshCache->Context()))
        context->AddRef();
    else
        context = new QvxMeshGenContext(VMemory::GlobalHeap);
    if (!context)
        return false;
    CollectPaths(context->m_paths, linear, build.screenSpace);
    if (build.opaque)
        StrokeWithStroker(*context, line, aa, build.screenSpace, inverse, build.coordScale, tolerance,
                          build.pixelScale, build.s, build.scaled, factorFlag);
    else
        StrokeAsOutline(*context, line, aa, build.screenSpace, inverse, build.coordScale, tolerance, build.pixelScale,
                        build.s, build.scaled, factorFlag, (caps & kQvxCapQualityTriangulation) != 0);
    context->Release();

    // Triangles are counted when a mesh is built, not when it is reused.
    if (pass.triangleCounter)
        *pass.triangleCounter += TriangleCount();
    // Records what the mesh was built for; CanReuseMesh compares the next pass with these values.
    m_savedWidth = build.scaled;
    m_savedScaleX = build.sx;
    m_savedScaleY = build.sy;
    m_savedOpaque = build.opaque;
    m_savedScreenSpace = build.screenSpace;
    m_savedFactor = factorFlag;
    m_built = true;
    return true;
}

bool QvxStrokeMesh::DisplayMesh(const QvxMeshPassInfo& pass, QvxStrokeStyle& line, float coordScale)
{
    // The build can succeed and still leave no vertices, for example when the tessellator finds
    // nothing to fill.
    if (m_vertices.Count() == 0)
        return false;
    QvxRenderer* renderer = pass.rendererState->GetRenderer();
    QvxFillStyle* lineFill = line.OwnFill();
    m_vertices.SetOnRenderer(renderer, &m_vertexHandle);
    QvxFillLookup lookup;
    if (lineFill)
    {
        // The line's own fill is presented as a list of one, matching style index 0 in the segment
        // meshes.
        lookup.fills = lineFill;
        lookup.fillCount = 1;
        lookup.textures = pass.textures;
    }
    else if (!m_antialiased)
        renderer->SetSolidFill(VColor{line.Color()});
    // Undoes the factor applied to the stored coordinates; a scale of 0 is treated as 1 to avoid
    // the division.
    float inverseScale = coordScale != 0.0f ? 1.0f / coordScale : 1.0f;
    for (const Segment& segment : m_segments)
        segment.mesh->Display(renderer, lookup, m_antialiased, inverseScale, segment.base, segment.count);
    return true;
}
