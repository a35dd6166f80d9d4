#include "render/mesh/QvxEdgeAAGenerator.h"

#include <cmath>
#include <cstring>

#include "render/QvxQuickSort.h"
#include "render/fill/QvxFillStyle.h"
#include "render/mesh/QvxFillMesh.h"
#include "render/mesh/QvxTessellator.h"
#include "render/mesh/QvxVertexFormat.h"

namespace
{
constexpr uint32_t kOuterStyle = 0x90FFFFFFu;
constexpr uint32_t kFillBits = QvxEdgeAAGenerator::kFillMask | QvxEdgeAAGenerator::kGradient;
constexpr uint8_t kCornerDone = 1;
constexpr uint8_t kBandDone = 2;

float Cross(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

// 0xAARRGGBB to the word whose bytes lie in memory as red, green, blue, alpha.
uint32_t ToVertexColor(uint32_t argb)
{
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}

uint32_t HashPosition(float x, float y, uint32_t fill)
{
    uint32_t bx, by;
    std::memcpy(&bx, &x, sizeof bx);
    std::memcpy(&by, &y, sizeof by);
    uint32_t h = bx * 0x9E3779B1u;
    h ^= by * 0x85EBCA77u + (h << 6) + (h >> 2);
    h ^= fill * 0xC2B2AE3Du;
    return h ^ (h >> 15);
}
}

QvxEdgeAAGenerator::QvxEdgeAAGenerator() = default;
QvxEdgeAAGenerator::~QvxEdgeAAGenerator() = default;

uint32_t QvxEdgeAAGenerator::AddVertex(float x, float y, uint32_t word)
{
    uint32_t index = m_vertices.Size();
    Vertex* v = m_vertices.Append();
    if (!v)
        return kNone;
    v->x = x;
    v->y = y;
    v->word = word;
    return index;
}

void QvxEdgeAAGenerator::AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t style)
{
    if (a == b || b == c || a == c)
        return;
    Point pa = VertexPoint(a), pb = VertexPoint(b), pc = VertexPoint(c);
    if (Cross(pb.x - pa.x, pb.y - pa.y, pc.x - pa.x, pc.y - pa.y) < 0.0f)
    {
        uint32_t t = b;
        b = c;
        c = t;
    }
    uint32_t index = m_triangles.Size();
    if (index >= 0x1FFFFFFFu)
        return;
    Triangle* t = m_triangles.Append();
    if (!t)
        return;
    const uint32_t v[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
    {
        t->v[k] = v[k];
        t->copy[k] = v[k];
        t->twin[k] = -1;
        t->outer[k] = kNone;
        t->flags[k] = 0;
        if (!m_edges.PushBack(Edge{v[k], v[(k + 1) % 3], index * 4 + uint32_t(k)}))
        {
            // Without its edges the triangle cannot take part in the fringe.
            m_triangles.PopBack();
            while (m_edges.Size() && (m_edges.Back().id >> 2) == index)
                m_edges.PopBack();
            return;
        }
    }
    t->style = style;
    m_lastStyle = style;
}

void QvxEdgeAAGenerator::AddOutput(uint32_t a, uint32_t b, uint32_t c)
{
    if (a == kNone || b == kNone || c == kNone)
        return;
    m_output.PushBack(OutTriangle{{a, b, c}});
}

void QvxEdgeAAGenerator::Build(QvxTessellator& tessellator, const QvxFillStyle* fills, uint32_t fillCount,
                               float width, int mode, uint32_t factorColor)
{
    m_vertices.Resize(0);
    m_edges.Resize(0);
    m_triangles.Resize(0);
    m_output.Resize(0);
    m_fills = fillCount ? fills : nullptr;
    m_fillCount = fills ? fillCount : 0;
    m_gradientOrBitmap = false;
    m_factorColor = factorColor & 0xFFFFFFu;
    m_lastStyle = 0;
    m_keptVertices = 0;

    uint32_t vertexCount = tessellator.VertexCount();
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        VPointF p = tessellator.Vertex(i);
        if (AddVertex(p.x, p.y, 0x80FFFFFFu) == kNone)
            return;
    }
    for (uint32_t piece = 0; piece < tessellator.PieceCount(); ++piece)
    {
        uint32_t fill = uint32_t(tessellator.PieceStyle(piece) - 1) & kFillMask;
        uint32_t style = fill;
        if (fill < m_fillCount && m_fills[fill].Type() != 0)
        {
            style |= kGradient;
            m_gradientOrBitmap = true;
        }
        tessellator.TriangulatePiece(piece);
        for (uint32_t t = 0; t < tessellator.TriangleCount(); ++t)
        {
            const QvxTessTriangle& tri = tessellator.Triangle(t);
            if (tri.v[0] < vertexCount && tri.v[1] < vertexCount && tri.v[2] < vertexCount)
                AddTriangle(tri.v[0], tri.v[1], tri.v[2], style);
        }
    }

    FindTwins();
    if (!(width < 0.0f))
        return;
    float d = std::fabs(width);
    if (mode != kBlend)
        d *= 2.0f;
    CornerPass(mode, d);
    TrianglePass();
    if (mode == kBlend)
    {
        Renumber();
        GiveOuterFills();
    }
    if (m_gradientOrBitmap)
        OrderOutput();
}

// Every directed edge is paired with one reverse edge: equal runs are matched first to
// first, so that overlapping or repeated triangles leave the extra edges as boundaries
// and twins always point at each other.
void QvxEdgeAAGenerator::FindTwins()
{
    uint32_t n = m_edges.Size();
    QvxQuickSort(m_edges, n, [](const Edge& a, const Edge& b) {
        return a.from < b.from || (a.from == b.from && a.to < b.to);
    });
    uint32_t i = 0;
    while (i < n)
    {
        uint32_t from = m_edges[i].from, to = m_edges[i].to;
        uint32_t end = i + 1;
        while (end < n && m_edges[end].from == from && m_edges[end].to == to)
            ++end;
        if (from < to)
        {
            // Lower bound of (to, from).
            uint32_t lo = 0, hi = n;
            while (lo < hi)
            {
                uint32_t mid = lo + (hi - lo) / 2;
                const Edge& e = m_edges[mid];
                if (e.from < to || (e.from == to && e.to < from))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            for (uint32_t a = i, b = lo; a < end && b < n && m_edges[b].from == to && m_edges[b].to == from; ++a, ++b)
            {
                uint32_t ea = m_edges[a].id, eb = m_edges[b].id;
                m_triangles[ea >> 2].twin[ea & 3] = int32_t(eb);
                m_triangles[eb >> 2].twin[eb & 3] = int32_t(ea);
            }
        }
        i = end;
    }
}

// Gathers the corners around the vertex at (triangle, corner) in m_around, ordered so
// that each corner's leaving edge is the twin of the next corner's arriving edge. On a
// boundary the list runs from the corner whose arriving edge has no twin to the one
// whose leaving edge has none.
bool QvxEdgeAAGenerator::WalkAround(uint32_t triangle, uint32_t corner, bool* interior)
{
    m_around.Resize(0);
    uint32_t limit = m_triangles.Size() + 1;
    if (!m_around.PushBack(Corner{triangle, corner}))
        return false;
    uint32_t t = triangle, c = corner;
    *interior = false;
    for (uint32_t steps = 0; steps < limit; ++steps)
    {
        int32_t twin = m_triangles[t].twin[c];
        if (twin < 0)
            break;
        uint32_t nt = uint32_t(twin) >> 2, nc = ((uint32_t(twin) & 3) + 1) % 3;
        if (nt == triangle && nc == corner)
        {
            *interior = true;
            return true;
        }
        if (!m_around.PushBack(Corner{nt, nc}))
            return false;
        t = nt;
        c = nc;
    }
    // Backwards from the start: the arriving edge's twin is the previous corner's leaving
    // edge. The list is built reversed in front of the forward part.
    uint32_t forward = m_around.Size();
    t = triangle;
    c = corner;
    for (uint32_t steps = 0; steps < limit; ++steps)
    {
        int32_t twin = m_triangles[t].twin[(c + 2) % 3];
        if (twin < 0)
            break;
        uint32_t pt = uint32_t(twin) >> 2, pc = uint32_t(twin) & 3;
        if (pt == triangle && pc == corner)
            break;
        if (!m_around.PushBack(Corner{pt, pc}))
            return false;
        t = pt;
        c = pc;
    }
    uint32_t total = m_around.Size();
    if (total > forward)
    {
        // Rotate so that the backward part (reversed) comes first.
        uint32_t back = total - forward;
        for (uint32_t i = 0; i < back / 2; ++i)
        {
            Corner tmp = m_around[forward + i];
            m_around[forward + i] = m_around[total - 1 - i];
            m_around[total - 1 - i] = tmp;
        }
        // Now [forward part][backward part reversed]; rotate left by `forward`.
        auto reverse = [this](uint32_t lo, uint32_t hi) {
            while (lo + 1 < hi)
            {
                --hi;
                Corner tmp = m_around[lo];
                m_around[lo] = m_around[hi];
                m_around[hi] = tmp;
                ++lo;
            }
        };
        reverse(0, forward);
        reverse(forward, total);
        reverse(0, total);
    }
    return true;
}

QvxEdgeAAGenerator::Point QvxEdgeAAGenerator::OffsetCorner(Point a, Point v, Point d, float s, float miterLimit) const
{
    float dx1 = v.x - a.x, dy1 = v.y - a.y;
    float dx2 = d.x - v.x, dy2 = d.y - v.y;
    float l1 = std::sqrt(dx1 * dx1 + dy1 * dy1);
    float l2 = std::sqrt(dx2 * dx2 + dy2 * dy2);
    Point n1{0.0f, 0.0f}, n2{0.0f, 0.0f};
    if (l1 > 0.0f)
        n1 = Point{dy1 / l1, -dx1 / l1};
    if (l2 > 0.0f)
        n2 = Point{dy2 / l2, -dx2 / l2};
    float cross = Cross(dx1, dy1, dx2, dy2);
    if (!(std::fabs(cross) > 0.01f * (l1 + l2)))
    {
        Point n = l1 >= l2 ? n1 : n2;
        return Point{v.x + s * n.x, v.y + s * n.y};
    }
    // Moved lines: a + s n1 + t (dx1, dy1) and v + s n2 + u (dx2, dy2).
    float p1x = a.x + s * n1.x, p1y = a.y + s * n1.y;
    float p2x = v.x + s * n2.x, p2y = v.y + s * n2.y;
    float t = Cross(p2x - p1x, p2y - p1y, dx2, dy2) / cross;
    Point x{p1x + t * dx1, p1y + t * dy1};
    float ox = x.x - v.x, oy = x.y - v.y;
    float distance = std::sqrt(ox * ox + oy * oy);
    float limit = l1 > l2 ? l1 : l2;
    if (miterLimit < limit)
        limit = miterLimit;
    if (distance > limit && distance > 0.0f)
    {
        float k = limit / distance;
        x = Point{v.x + ox * k, v.y + oy * k};
    }
    return x;
}

// Keeps an inset vertex inside a triangle whose corner it replaces: when it lies beyond
// the opposite edge it is moved onto that edge along its line from the corner, and a
// quarter of the way back.
void QvxEdgeAAGenerator::Correct(uint32_t inset, const Triangle& t, uint32_t corner)
{
    Point o = VertexPoint(inset);
    Point v = VertexPoint(t.v[corner]);
    Point p = VertexPoint(t.v[(corner + 1) % 3]);
    Point q = VertexPoint(t.v[(corner + 2) % 3]);
    float qpx = q.x - p.x, qpy = q.y - p.y;
    if (Cross(qpx, qpy, p.x - o.x, p.y - o.y) < -0.1f)
        return;
    float ovx = o.x - v.x, ovy = o.y - v.y;
    float cr = Cross(ovx, ovy, qpx, qpy);
    float scale = std::fabs(v.x - o.x) + std::fabs(v.y - o.y) + std::fabs(p.x - q.x) + std::fabs(p.y - q.y);
    if (!(std::fabs(cr) >= 0.01f * scale) || cr == 0.0f)
        return;
    float s = Cross(p.x - v.x, p.y - v.y, qpx, qpy) / cr;
    float xx = v.x + s * ovx, xy = v.y + s * ovy;
    Vertex& out = m_vertices[inset];
    out.x = xx + (v.x - xx) * 0.25f;
    out.y = xy + (v.y - xy) * 0.25f;
}

void QvxEdgeAAGenerator::CornerPass(int mode, float d)
{
    uint32_t outerWord = kOuterStyle;
    if (mode != kBlend)
        outerWord = m_lastStyle | 0x90000000u;
    float miterLimit = 10.0f * d;
    uint32_t count = m_triangles.Size();
    for (uint32_t t = 0; t < count; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            if (!(m_triangles[t].flags[k] & kCornerDone))
                HandleCorner(t, k, mode, d, miterLimit, outerWord);
}

void QvxEdgeAAGenerator::HandleCorner(uint32_t triangle, uint32_t corner, int mode, float d, float miterLimit,
                                      uint32_t outerWord)
{
    bool interior;
    if (!WalkAround(triangle, corner, &interior))
        return;
    uint32_t n = m_around.Size();
    const Corner first = m_around[0];
    const Corner last = m_around[n - 1];
    if (interior && m_triangles[first.triangle].style == m_triangles[last.triangle].style)
        return;

    uint32_t vertex = m_triangles[triangle].v[corner];
    Point v = VertexPoint(vertex);
    m_polygon.Resize(0);
    if (!interior)
    {
        const Triangle& ft = m_triangles[first.triangle];
        const Triangle& lt = m_triangles[last.triangle];
        Point a = VertexPoint(ft.v[(first.corner + 2) % 3]);
        Point b = VertexPoint(lt.v[(last.corner + 1) % 3]);
        Point o = OffsetCorner(a, v, b, d, miterLimit);
        uint32_t outer = AddVertex(o.x, o.y, outerWord);
        m_triangles[first.triangle].outer[first.corner] = outer;
        m_triangles[last.triangle].outer[last.corner] = outer;
        if (outer != kNone)
            m_polygon.PushBack(outer);
    }
    if (mode == kBlend)
    {
        uint32_t runStart = 0;
        while (runStart < n)
        {
            uint32_t style = m_triangles[m_around[runStart].triangle].style;
            uint32_t runEnd = runStart + 1;
            while (runEnd < n && m_triangles[m_around[runEnd].triangle].style == style)
                ++runEnd;
            const Corner rf = m_around[runStart];
            const Corner rl = m_around[runEnd - 1];
            Point a = VertexPoint(m_triangles[rf.triangle].v[(rf.corner + 2) % 3]);
            Point b = VertexPoint(m_triangles[rl.triangle].v[(rl.corner + 1) % 3]);
            Point o = OffsetCorner(a, v, b, -d, miterLimit);
            uint32_t inset = AddVertex(o.x, o.y, kOuterStyle);
            if (inset != kNone)
            {
                for (uint32_t i = runStart; i < runEnd; ++i)
                {
                    Triangle& t = m_triangles[m_around[i].triangle];
                    Correct(inset, t, m_around[i].corner);
                    t.copy[m_around[i].corner] = inset;
                }
                m_polygon.PushBack(inset);
            }
            runStart = runEnd;
        }
    }
    // Every corner of this fan is done, so that a vertex where two fans only touch gets
    // each fan handled on its own.
    for (uint32_t i = 0; i < n; ++i)
        m_triangles[m_around[i].triangle].flags[m_around[i].corner] |= kCornerDone;

    // Close the corner: cut off the member farthest from the corner until two are left.
    uint32_t members = m_polygon.Size();
    while (members > 2)
    {
        uint32_t best = 0;
        float bestDistance = -1.0f;
        for (uint32_t i = 0; i < members; ++i)
        {
            Point p = VertexPoint(m_polygon[i]);
            float dx = p.x - v.x, dy = p.y - v.y;
            float distance = dx * dx + dy * dy;
            if (distance > bestDistance)
            {
                bestDistance = distance;
                best = i;
            }
        }
        uint32_t previous = m_polygon[(best + members - 1) % members];
        uint32_t next = m_polygon[(best + 1) % members];
        AddOutput(previous, m_polygon[best], next);
        for (uint32_t i = best; i + 1 < members; ++i)
            m_polygon[i] = m_polygon[i + 1];
        --members;
    }
}

void QvxEdgeAAGenerator::TrianglePass()
{
    uint32_t count = m_triangles.Size();
    for (uint32_t t = 0; t < count; ++t)
    {
        Triangle& tri = m_triangles[t];
        const uint32_t* c = tri.copy;
        if (c[0] != c[1] && c[1] != c[2] && c[0] != c[2])
            AddOutput(c[0], c[1], c[2]);
        for (int k = 0; k < 3; ++k)
            m_vertices[c[k]].word = tri.style | kUsed;
        for (uint32_t k = 0; k < 3; ++k)
        {
            if (tri.flags[k] & kBandDone)
                continue;
            uint32_t k1 = (k + 1) % 3;
            if (tri.twin[k] < 0)
            {
                uint32_t o0 = tri.outer[k], o1 = tri.outer[k1];
                if (o0 != kNone && o1 != kNone)
                {
                    AddOutput(c[k], c[k1], o0);
                    AddOutput(o0, c[k1], o1);
                }
            }
            else
            {
                uint32_t twin = uint32_t(tri.twin[k]);
                Triangle& other = m_triangles[twin >> 2];
                uint32_t j = twin & 3;
                if (other.style != tri.style)
                {
                    uint32_t atEnd = other.copy[(j + 1) % 3];
                    uint32_t atStart = other.copy[j];
                    AddOutput(c[k], c[k1], atEnd);
                    AddOutput(atEnd, c[k1], atStart);
                    other.flags[j] |= kBandDone;
                }
            }
            tri.flags[k] |= kBandDone;
        }
    }
}

void QvxEdgeAAGenerator::Renumber()
{
    uint32_t n = m_vertices.Size();
    if (!m_renumber.Resize(n))
    {
        m_output.Resize(0);
        return;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (m_vertices[i].word & kUsed)
        {
            m_renumber[i] = kept;
            m_vertices[kept++] = m_vertices[i];
        }
        else
            m_renumber[i] = kNone;
    }
    m_vertices.Resize(kept);
    m_keptVertices = kept;
    uint32_t out = 0;
    for (uint32_t t = 0; t < m_output.Size(); ++t)
    {
        OutTriangle tri = m_output[t];
        bool ok = true;
        for (uint32_t& v : tri.v)
        {
            v = m_renumber[v];
            ok = ok && v != kNone;
        }
        if (ok)
            m_output[out++] = tri;
    }
    m_output.Resize(out);
}

uint32_t QvxEdgeAAGenerator::FindOuterCopy(float x, float y, uint32_t fill)
{
    uint32_t size = m_copyTable.Size();
    if (size == 0)
        return kNone;
    uint32_t mask = size - 1;
    for (uint32_t slot = HashPosition(x, y, fill) & mask;; slot = (slot + 1) & mask)
    {
        uint32_t index = m_copyTable[slot];
        if (index == kNone)
            return kNone;
        const Vertex& v = m_vertices[index];
        if (v.x == x && v.y == y && (v.word & kFillBits) == fill)
            return index;
    }
}

void QvxEdgeAAGenerator::AddOuterCopy(uint32_t index)
{
    // Kept below half full; a table that cannot grow just forgets copies (a later
    // request then makes another copy of the same vertex).
    uint32_t copies = m_vertices.Size() - m_keptVertices;
    if (uint64_t(copies) * 2 >= m_copyTable.Size())
    {
        uint32_t size = m_copyTable.Size() ? m_copyTable.Size() * 2 : 64;
        if (size == 0 || !m_copyTable.Resize(size))
            return;
        for (uint32_t& slot : m_copyTable)
            slot = kNone;
        for (uint32_t i = m_keptVertices; i < m_vertices.Size(); ++i)
            if (i != index)
                AddOuterCopy(i);
    }
    uint32_t mask = m_copyTable.Size() - 1;
    const Vertex& v = m_vertices[index];
    uint32_t slot = HashPosition(v.x, v.y, v.word & kFillBits) & mask;
    while (m_copyTable[slot] != kNone)
        slot = (slot + 1) & mask;
    m_copyTable[slot] = index;
}

void QvxEdgeAAGenerator::GiveOuterFills()
{
    m_copyTable.Resize(0);
    for (uint32_t t = 0; t < m_output.Size(); ++t)
    {
        OutTriangle& tri = m_output[t];
        for (int i = 0; i < 3; ++i)
        {
            uint32_t v = tri.v[i];
            uint32_t word = m_vertices[v].word;
            if (!(word & kOuter))
                continue;
            uint32_t n1 = tri.v[(i + 1) % 3], n2 = tri.v[(i + 2) % 3];
            uint32_t source = !(m_vertices[n1].word & kOuter) ? n1 : (!(m_vertices[n2].word & kOuter) ? n2 : kNone);
            if (source == kNone)
                continue;
            uint32_t fill = m_vertices[source].word & kFillBits;
            if (!(word & kFillGiven))
            {
                m_vertices[v].word = (word & ~kFillBits) | fill | kFillGiven | kUsed;
                continue;
            }
            if ((word & kFillBits) == fill)
                continue;
            float x = m_vertices[v].x, y = m_vertices[v].y;
            uint32_t copy = FindOuterCopy(x, y, fill);
            if (copy == kNone)
            {
                copy = AddVertex(x, y, (word & ~kFillBits) | fill | kFillGiven | kUsed);
                if (copy == kNone)
                    continue;
                AddOuterCopy(copy);
            }
            tri.v[i] = copy;
        }
    }
}

void QvxEdgeAAGenerator::OrderOutput()
{
    auto word = [this](uint32_t v) { return int32_t(m_vertices[v].word); };
    for (uint32_t t = 0; t < m_output.Size(); ++t)
    {
        uint32_t* v = m_output[t].v;
        // Three-element insertion sort: ties keep their order.
        for (int i = 1; i < 3; ++i)
            for (int j = i; j > 0 && word(v[j]) < word(v[j - 1]); --j)
            {
                uint32_t tmp = v[j];
                v[j] = v[j - 1];
                v[j - 1] = tmp;
            }
    }
    QvxQuickSort(m_output, m_output.Size(), [&word](const OutTriangle& a, const OutTriangle& b) {
        for (int i = 0; i < 3; ++i)
        {
            int32_t wa = word(a.v[i]), wb = word(b.v[i]);
            if (wa != wb)
                return wa < wb;
        }
        return false;
    });
}

bool QvxEdgeAAGenerator::WriteVertices(QvxVertexArray& out, const VMatrix2D* matrix, float scale)
{
    uint32_t n = m_vertices.Size();
    if (!out.Resize(n))
        return false;
    bool colorOnly = out.Kind() != kQvxVertexXY16ColorFactor;
    uint32_t factorOpaque = m_factorColor | 0xFF000000u;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vertex& v = m_vertices[i];
        QvxVertexWriter w = out.Writer(i);
        float x = v.x * scale, y = v.y * scale;
        if (matrix)
        {
            x = matrix->sx * v.x + matrix->shx * v.y + matrix->tx;
            y = matrix->shy * v.x + matrix->sy * v.y + matrix->ty;
        }
        w.SetXY(x, y);
        uint32_t fill = v.word & kFillMask;
        bool valid = fill < m_fillCount;
        bool solid = valid && m_fills[fill].Type() == 0;
        uint32_t color = valid ? ToVertexColor(m_fills[fill].Color()) : 0xFFFFFFFFu;
        if (!(v.word & kOuter))
        {
            if (!valid || solid)
                w.SetColor(color);
            w.SetFactor(factorOpaque);
        }
        else if (!valid || solid)
        {
            w.SetColor(colorOnly ? color & 0x00FFFFFFu : color);
            w.SetFactor(m_factorColor);
        }
        else
            w.SetFactor(0x00FFFFFFu);
    }
    return true;
}

bool QvxEdgeAAGenerator::WriteMesh(QvxVertexArray& out, QvxFillMesh& mesh, float scale)
{
    if (!WriteVertices(out, nullptr, scale))
        return false;
    for (uint32_t t = 0; t < m_output.Size(); ++t)
    {
        const OutTriangle& tri = m_output[t];
        if (!mesh.AddTriangle(tri.v[0], tri.v[1], tri.v[2]))
            return false;
    }
    return true;
}

bool QvxEdgeAAGenerator::WriteMeshTransformed(QvxVertexArray& out, QvxFillMesh& mesh, const VMatrix2D& matrix)
{
    if (!WriteVertices(out, &matrix, 1.0f))
        return false;
    for (uint32_t t = 0; t < m_output.Size(); ++t)
    {
        const OutTriangle& tri = m_output[t];
        if (!mesh.AddTriangle(tri.v[0], tri.v[1], tri.v[2]))
            return false;
    }
    return true;
}

// The copy of vertex v whose factor is `factor`: v itself or one of its chain of copies,
// else a new copy (same position and colour) appended to the array. Indices stay 16-bit:
// past 0xFFFF vertices v itself is used.
uint32_t QvxEdgeAAGenerator::CopyWithFactor(QvxVertexArray& out, uint32_t v, uint32_t factor)
{
    const QvxVertexOps* ops = out.Format().ops;
    for (uint32_t c = v; c != kNone; c = m_nextCopy[c])
        if (ops->GetFactor(out.Vertex(c)) == factor)
            return c;
    uint32_t index = out.Count();
    if (index >= 0xFFFFu || !m_nextCopy.PushBack(kNone))
        return v;
    QvxVertexWriter w = out.AddVertex();
    if (!w.vertex)
    {
        m_nextCopy.PopBack();
        return v;
    }
    const void* source = out.Vertex(v);
    float x, y;
    ops->GetXY(source, &x, &y);
    w.SetXY(x, y);
    w.SetColor(ops->GetColor(source));
    w.SetFactor(factor);
    // The generator keeps a vertex for the copy so that its style word can be read.
    Vertex copy = m_vertices[v];
    if (!m_vertices.PushBack(copy))
    {
        m_nextCopy.PopBack();
        out.Resize(index);
        return v;
    }
    m_nextCopy[index] = m_nextCopy[v];
    m_nextCopy[v] = index;
    return index;
}

uint32_t QvxEdgeAAGenerator::WriteBatches(QvxVertexArray& out, QvxFillMeshList& meshes, float scale)
{
    if (!WriteVertices(out, nullptr, scale))
        return 0;
    uint32_t n = m_vertices.Size();
    if (!m_nextCopy.Resize(n))
        return 0;
    for (uint32_t i = 0; i < n; ++i)
        m_nextCopy[i] = kNone;

    const QvxVertexOps* ops = out.Format().ops;
    auto isOuter = [this](uint32_t v) { return (m_vertices[v].word & kOuter) != 0; };
    auto isGradient = [this](uint32_t v) { return (m_vertices[v].word & (kOuter | kGradient)) == kGradient; };
    auto fillOf = [this](uint32_t v) { return m_vertices[v].word & kFillMask; };
    auto solidOrNone = [this](uint32_t fill) { return fill >= m_fillCount || m_fills[fill].Type() == 0; };
    auto styleIndex = [this](uint32_t fill) { return fill < m_fillCount ? int32_t(fill) : -1; };

    uint32_t added = 0;
    QvxFillMesh* mesh = nullptr;
    bool haveReference = false;
    bool refG[3] = {false, false, false};
    uint32_t refF[3] = {0, 0, 0};
    uint32_t triangles = m_output.Size();
    for (uint32_t t = 0; t < triangles; ++t)
    {
        uint32_t v[3] = {m_output[t].v[0], m_output[t].v[1], m_output[t].v[2]};
        bool g[3];
        uint32_t f[3];
        bool anyG = false;
        for (int i = 0; i < 3; ++i)
        {
            g[i] = isGradient(v[i]);
            f[i] = fillOf(v[i]);
            anyG = anyG || g[i];
        }
        bool consider = !haveReference;
        for (int i = 0; i < 3 && !consider; ++i)
            consider = g[i] && f[i] != refF[i];
        if (consider)
        {
            uint32_t mode;
            if (!anyG)
                mode = 0;
            else if (g[0] && g[1] && g[2] && !(f[0] == f[1] && f[1] == f[2]))
                mode = 3;
            else
                mode = (solidOrNone(f[0]) || solidOrNone(f[1]) || solidOrNone(f[2])) ? 2 : 1;
            bool keep = mode >= 1 && mesh && haveReference;
            if (keep)
                keep = refF[2] == f[2];
            if (keep && f[0] != refF[0] && f[0] != f[2])
                keep = mode == 2 && !(g[0] && refG[0]);
            if (keep && g[1])
                keep = (f[1] == f[2] || f[1] == f[0]) && (!refG[1] || refF[1] == f[2] || refF[1] == f[0] || mode != 3);
            if (keep && !g[1])
                keep = !refG[0] && refF[0] == refF[2];
            if (!keep)
            {
                QvxFillMesh* fresh = new (VInOwnerHeap{&meshes}) QvxFillMesh;
                if (!fresh)
                    return added;
                if (!meshes.PushBack(fresh))
                {
                    delete fresh;
                    return added;
                }
                ++added;
                mesh = fresh;
                mesh->m_fillMode = mode;
                if (mode == 0)
                    mesh->m_styleCount = 0;
                else if (mode == 3)
                {
                    mesh->m_styleCount = 2;
                    mesh->m_styles[0] = styleIndex(f[2]);
                    mesh->m_styles[1] = styleIndex(f[1] != f[2] ? f[1] : f[0]);
                }
                else
                {
                    mesh->m_styleCount = 1;
                    mesh->m_styles[0] = isOuter(v[2]) ? -1 : styleIndex(f[2]);
                }
            }
            haveReference = true;
            for (int i = 0; i < 3; ++i)
            {
                refG[i] = g[i];
                refF[i] = f[i];
            }
        }
        if (anyG)
        {
            uint32_t want[3];
            for (int i = 0; i < 3; ++i)
                want[i] = ops->GetFactor(out.Vertex(v[i])) & 0xFF000000u;
            if (g[2])
            {
                want[2] |= 0xFFFFFFu;
                bool secondWhite = f[1] == f[2] || isOuter(v[1]);
                if (secondWhite)
                    want[1] |= 0xFFFFFFu;
                uint32_t reference = secondWhite ? f[1] : f[2];
                if (f[0] == reference || isOuter(v[0]))
                    want[0] |= 0xFFFFFFu;
            }
            for (int i = 0; i < 3; ++i)
                if (g[i])
                    v[i] = CopyWithFactor(out, v[i], want[i]);
            for (int i = 0; i < 3; ++i)
            {
                if (g[i])
                    continue;
                uint32_t color = ops->GetColor(out.Vertex(v[i]));
                for (int j = 0; j < 3; ++j)
                    if (g[j])
                        ops->SetColor(out.Vertex(v[j]), color);
            }
        }
        if (!mesh->AddTriangle(v[0], v[1], v[2]))
            return added;
    }
    return added;
}

size_t QvxEdgeAAGenerator::GetMemoryUsed() const
{
    size_t bytes = 0;
    bytes += size_t(m_vertices.PageCount()) * decltype(m_vertices)::kPageBytes + m_vertices.PageTableCapacity() * sizeof(void*);
    bytes += size_t(m_edges.PageCount()) * decltype(m_edges)::kPageBytes + m_edges.PageTableCapacity() * sizeof(void*);
    bytes += size_t(m_triangles.PageCount()) * decltype(m_triangles)::kPageBytes +
             m_triangles.PageTableCapacity() * sizeof(void*);
    bytes += size_t(m_output.PageCount()) * decltype(m_output)::kPageBytes + m_output.PageTableCapacity() * sizeof(void*);
    bytes += size_t(m_around.PageCount()) * decltype(m_around)::kPageBytes + m_around.PageTableCapacity() * sizeof(void*);
    bytes += size_t(m_polygon.PageCount()) * decltype(m_polygon)::kPageBytes +
             m_polygon.PageTableCapacity() * sizeof(void*);
    bytes += size_t(m_renumber.Capacity() + m_copyTable.Capacity() + m_nextCopy.Capacity()) * sizeof(uint32_t);
    return bytes;
}

void QvxEdgeAAGenerator::ReleaseMemory()
{
    m_vertices.Clear();
    m_edges.Clear();
    m_triangles.Clear();
    m_output.Clear();
    m_around.Clear();
    m_polygon.Clear();
    m_renumber.SetCapacity(0);
    m_copyTable.SetCapacity(0);
    m_nextCopy.SetCapacity(0);
    m_keptVertices = 0;
}
