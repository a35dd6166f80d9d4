/*
 * Implements the parts of a shape that need only its outline: flattening, bounds, hashing,
 * comparison and hit testing. These run Qvx_WalkShapePaths over the shape with a small visitor
 * whose Path call announces a start point and styles and whose Edge calls follow from there, so
 * visitors carry state such as the pen from call to call. HitTest ties several together: it
 * rejects by bounds first, then tries the fills and, when they miss, the strokes. Hash and
 * comparison work on raw edge values instead of flattened points, so tolerance plays no part in
 * them.
 */
#include "render/shape/QvxShapeBase.h"

#include <cmath>
#include <utility>

#include "kernel/heap/VMemoryHeap.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxMeshSet.h"
#include "render/mesh/QvxTessellationCache.h"
#include "render/stroke/QvxStrokeBuilder.h"
#include "render/stroke/QvxStrokeStyle.h"

#include "render/shape/QvxShapePathWalker.h"
#include "render/QvxDisplayCharacter.h"
#include "render/QvxScale9Mapping.h"

QvxShapeBase::~QvxShapeBase()
{
    DropMeshes();
}

void QvxShapeBase::DropMeshes()
{
    if (QvxTessellationCache* cache = m_meshCache)
        cache->DetachShape(this);
    // The pointer is cleared as well as deleted because PreTessellateImpl returns early while a
    // kept set exists; after a drop it can build a new one.
    delete m_keptMeshSet;
    m_keptMeshSet = nullptr;
}

namespace
{
// Flattens paths into a path set: style indices become 0-based (-1 none); new-styles
// records and group markers are skipped. With `linesOnly` only paths with a line style
// are taken.
struct FlattenVisitor
{
    QvxFlatPathSet* set;
    bool linesOnly = false;
    // Set by Path and read by the Edge calls after it, so that a skipped path loses its edges too.
    bool taking = false;

    void Group() {}
    void Path(uint32_t fill0, uint32_t fill1, uint32_t line, float x, float y, int32_t, int32_t)
    {
        taking = !linesOnly || line != 0;
        // The walker counts styles from 1 with 0 for none, so fill 3 becomes index 2 and fill 0
        // becomes -1.
        if (taking)
            set->BeginPathAt(int32_t(fill0) - 1, int32_t(fill1) - 1, int32_t(line) - 1, x, y);
    }
    void Edge(const QvxShapeEdge& e, const QvxRawEdge&)
    {
        if (!taking)
            return;
        if (e.curve)
            set->AddQuadCurve(e.controlX, e.controlY, e.anchorX, e.anchorY);
        else
            set->AddPoint(e.anchorX, e.anchorY);
    }
};
}

void QvxShapeBase::CollectPaths(QvxFlatPathSet* set, float tolerance) const
{
    set->Reset();
    // Tolerance and winding flag go in before the walk, since the visitor hands curves to the set
    // as it meets them.
    set->SetTolerance(tolerance);
    set->m_tessellationFlag = (m_flags & kQvxShapeNonZero) ? 1 : 0;
    FlattenVisitor visitor{set};
    Qvx_WalkShapePaths(this, visitor);
}

void QvxShapeBase::GetStyles(const QvxFillStyle** fills, uint32_t* fillCount, const QvxStrokeStyle** lines,
                             uint32_t* lineCount) const
{
    *fills = FillStyles(fillCount);
    *lines = LineStyles(lineCount);
}

VPointF Qvx_CurvePointAt(float x0, float y0, float cx, float cy, float x1, float y1, float t)
{
    // For (0,0), (10,20), (20,0) at t = 0.5 the first round gives (5,10) and (15,10), and the
    // second gives (10,10).
    float ax = x0 + (cx - x0) * t;
    float ay = y0 + (cy - y0) * t;
    float bx = cx + (x1 - cx) * t;
    float by = cy + (y1 - cy) * t;
    return VPointF{ax + (bx - ax) * t, ay + (by - ay) * t};
}

void Qvx_ExtendBoundsByCurve(VRectF* rect, VPointF p0, VPointF c, VPointF p1)
{
    // Only the end point is added here: the caller must already have put p0 into the rectangle, as
    // BoundsVisitor does with its pen.
    Qvx_IncludePoint(rect, p1.x, p1.y);
    float denominator = p0.x - 2.0f * c.x + p1.x;
    // On one axis the curve turns where its derivative is zero, at t = (p0 - c) / (p0 - 2c + p1).
    // With x values 0, 10, 0 that is -10 / -20 = 0.5, where x is 5 and not the control point's 10.
    // A zero denominator means x is linear in t, and -1 then fails the range test below.
    float t = denominator != 0.0f ? (p0.x - c.x) / denominator : -1.0f;
    if (t > 0.0f && t < 1.0f)
    {
        VPointF p = Qvx_CurvePointAt(p0.x, p0.y, c.x, c.y, p1.x, p1.y, t);
        Qvx_IncludePoint(rect, p.x, p.y);
    }
    denominator = p0.y - 2.0f * c.y + p1.y;
    t = denominator != 0.0f ? (p0.y - c.y) / denominator : -1.0f;
    if (t > 0.0f && t < 1.0f)
    {
        VPointF p = Qvx_CurvePointAt(p0.x, p0.y, c.x, c.y, p1.x, p1.y, t);
        Qvx_IncludePoint(rect, p.x, p.y);
    }
}

namespace
{
struct BoundsVisitor
{
    // Starts inside out, so the first point included sets all four sides.
    VRectF rect{1e10f, 1e10f, -1e10f, -1e10f};
    // Edges carry only their control and anchor points; the pen remembers where the next one
    // starts.
    VPointF pen;

    void Group() {}
    void Path(uint32_t, uint32_t, uint32_t, float x, float y, int32_t, int32_t)
    {
        // The start point counts even when no edge follows it.
        Qvx_IncludePoint(&rect, x, y);
        pen = {x, y};
    }
    void Edge(const QvxShapeEdge& e, const QvxRawEdge&)
    {
        VPointF anchor{e.anchorX, e.anchorY};
        if (e.curve)
            Qvx_ExtendBoundsByCurve(&rect, pen, VPointF{e.controlX, e.controlY}, anchor);
        else
            Qvx_IncludePoint(&rect, anchor.x, anchor.y);
        pen = anchor;
    }
};
}

void QvxShapeBase::ComputeBound(VRectF* out) const
{
    BoundsVisitor visitor;
    Qvx_WalkShapePaths(this, visitor);
    *out = visitor.rect;
}

// ---------------------------------------------------------------------------------------
// Hash and comparison

uint32_t Qvx_HashBlockReverse(uint32_t h, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The test happens before the decrement, so the unsigned index stops after byte 0 and a size
    // of 0 returns h unchanged. The product wraps at 32 bits. Starting from 5381, a single byte 1
    // gives 177573 XOR 1 = 177572.
    for (size_t i = size; i-- > 0;)
        h = bytes[i] ^ (h * 33);
    return h;
}

namespace
{
struct HashVisitor
{
    // The running hash; each block continues from the result of the one before, so the order of
    // paths and edges matters.
    uint32_t h;

    void Group() {}
    void Path(uint32_t fill0, uint32_t fill1, uint32_t line, float x, float y, int32_t, int32_t)
    {
        uint32_t styles[3] = {fill0, fill1, line};
        h = Qvx_HashBlockReverse(h, styles, sizeof styles);
        float start[2] = {x, y};
        h = Qvx_HashBlockReverse(h, start, sizeof start);
    }
    void Edge(const QvxShapeEdge&, const QvxRawEdge& raw)
    {
        // Only the values in use are hashed, as the edge's count says how many there are.
        h = Qvx_HashBlockReverse(h, raw.values, raw.count * sizeof(int32_t));
    }
};

// One path of a shape as the comparison sees it.
struct FlatPath
{
    uint32_t styles[3];
    float x;
    float y;
};
}

uint32_t Qvx_GeometricHash(const QvxShapeBase* shape)
{
    uint32_t sizes[2];
    shape->GetPathSizes(&sizes[0], &sizes[1]);
    // The path sizes seed the hash, which brings in the counts before any path is visited.
    HashVisitor visitor{Qvx_HashBlockReverse(5381, sizes, sizeof sizes)};
    Qvx_WalkShapePaths(shape, visitor);
    return visitor.h;
}

namespace
{
// Walks one shape and hands every item to a consumer as a flat sequence, so that two
// walks can be compared item by item without storing either.
class PathSequence
{
public:
    enum Kind : uint8_t
    {
        kPath,
        kEdge,
        kEnd,
    };
    // The kind tells which part has meaning: path for kPath, raw for kEdge. The other part stays
    // zeroed by the item{} that creates it.
    struct Item
    {
        Kind kind;
        FlatPath path;
        QvxRawEdge raw;
    };
};

// Owns its buffer and frees it on destruction. A failed allocation is remembered in `failed`, and
// the collected sequence must then not be compared.
struct CollectVisitor
{
    // Items are stored in a small growable buffer; comparison needs both sequences.
    PathSequence::Item* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    bool failed = false;

    ~CollectVisitor() { VMemory::Free(items); }
    void Push(const PathSequence::Item& item)
    {
        if (failed)
            return;
        if (count == capacity)
        {
            // Capacity runs 64, 128, 256 and so on, so the number of reallocations grows only with
            // the logarithm of the item count.
            size_t grown = capacity ? capacity * 2 : 64;
            void* block = items ? VMemory::GlobalHeap->Realloc(items, grown * sizeof(PathSequence::Item))
                                : VMemory::Alloc(grown * sizeof(PathSequence::Item));
            if (!block)
            {
                // `items` keeps its old pointer here, so the destructor still frees that block.
                failed = true;
                return;
            }
            items = static_cast<PathSequence::Item*>(block);
            capacity = grown;
        }
        items[count++] = item;
    }
    void Group() {}
    void Path(uint32_t fill0, uint32_t fill1, uint32_t line, float x, float y, int32_t, int32_t)
    {
        PathSequence::Item item{};
        item.kind = PathSequence::kPath;
        item.path = {{fill0, fill1, line}, x, y};
        Push(item);
    }
    void Edge(const QvxShapeEdge&, const QvxRawEdge& raw)
    {
        PathSequence::Item item{};
        item.kind = PathSequence::kEdge;
        item.raw = raw;
        Push(item);
    }
};

bool SameItem(const PathSequence::Item& a, const PathSequence::Item& b)
{
    // Kinds are compared first because they decide which part of the items is meaningful. Start
    // points must match exactly, without a tolerance.
    if (a.kind != b.kind)
        return false;
    if (a.kind == PathSequence::kPath)
        return a.path.styles[0] == b.path.styles[0] && a.path.styles[1] == b.path.styles[1] &&
               a.path.styles[2] == b.path.styles[2] && a.path.x == b.path.x && a.path.y == b.path.y;
    // Equal counts are needed before the loop, which indexes both arrays by a's count.
    if (a.raw.count != b.raw.count)
        return false;
    for (uint32_t i = 0; i < a.raw.count; ++i)
        if (a.raw.values[i] != b.raw.values[i])
            return false;
    return true;
}
}

bool Qvx_SameGeometry(const QvxShapeBase* a, const QvxShapeBase* b)
{
    // Also answers true for two null pointers; a single null is refused by the next test.
    if (a == b)
        return true;
    if (!a || !b || a->HoldsPathData() != b->HoldsPathData())
        return false;
    uint32_t sa[2], sb[2];
    a->GetPathSizes(&sa[0], &sa[1]);
    b->GetPathSizes(&sb[0], &sb[1]);
    // Differing sizes settle the matter before either sequence is collected.
    if (sa[0] != sb[0] || sa[1] != sb[1])
        return false;
    CollectVisitor va, vb;
    Qvx_WalkShapePaths(a, va);
    Qvx_WalkShapePaths(b, vb);
    // Running out of memory counts as different, so a failure never reports a match that was not
    // checked.
    if (va.failed || vb.failed || va.count != vb.count)
        return false;
    for (size_t i = 0; i < va.count; ++i)
        if (!SameItem(va.items[i], vb.items[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// Hit test

namespace
{
// Whether (px, py) lies right of the directed segment a -> b.
bool RightOf(float ax, float ay, float bx, float by, float px, float py)
{
    // The sign of a cross product. For a segment from (0,0) to (0,10), point (5,5) gives 50 and is
    // right of it, (-5,5) gives -50. A point exactly on the line gives 0 and is not right of it.
    return (by - ay) * (px - bx) - (bx - ax) * (py - by) > 0.0f;
}

bool LineCrosses(float x0, float y0, float x1, float y1, float px, float py)
{
    // RightOf depends on direction, so the segment is turned to run towards larger y first.
    if (y0 > y1)
    {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // The y range includes its lower end and excludes its upper one, so a corner shared by edges
    // 0..10 and 10..20 counts once at y = 10. Horizontal edges have an empty range and never
    // cross.
    return y0 <= py && py < y1 && RightOf(x0, y0, x1, y1, px, py);
}

// A curve whose y runs from y0 up to y1 without turning.
bool MonotoneCurveCrosses(VPointF p0, VPointF c, VPointF p1, float px, float py)
{
    if (!(p0.y <= py && py < p1.y))
        return false;
    // The curve stays within the triangle of its three points. A point on the same side of the
    // chord and both legs is therefore on that side of the curve, and only points within the
    // triangle need the equation solved.
    bool chord = RightOf(p0.x, p0.y, p1.x, p1.y, px, py);
    bool leg0 = RightOf(p0.x, p0.y, c.x, c.y, px, py);
    bool leg1 = RightOf(c.x, c.y, p1.x, p1.y, px, py);
    if (chord && leg0 && leg1)
        return true;
    if (!chord && !leg0 && !leg1)
        return false;
    float a = p0.y - 2.0f * c.y + p1.y;
    float t;
    // With the control point's y midway between the ends, y is linear in t and the quadratic
    // formula would divide by zero.
    if (a == 0.0f)
    {
        t = p1.y != p0.y ? (py - p0.y) / (p1.y - p0.y) : -1.0f;
    }
    else
    {
        // Solves y(t) = py. The positive root is the solution where y is rising, which is the
        // direction this function requires. For y values 0, 0, 10 and py = 2.5, a is 10 and disc
        // is 25, so t = 5 / 10 = 0.5. Rounding may push disc just below zero, hence the clamp.
        float disc = c.y * c.y - p0.y * (p1.y - py) - 2.0f * c.y * py + p1.y * py;
        float root = disc > 0.0f ? std::sqrt(disc) : 0.0f;
        t = (p0.y - c.y + root) / a;
    }
    VPointF at = Qvx_CurvePointAt(p0.x, p0.y, c.x, c.y, p1.x, p1.y, t);
    return px > at.x;
}

VPointF Lerp(VPointF a, VPointF b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

bool OrderedMonotoneCrosses(VPointF p0, VPointF c, VPointF p1, float px, float py)
{
    if (p0.y > p1.y)
        std::swap(p0, p1);
    return MonotoneCurveCrosses(p0, c, p1, px, py);
}

bool CurveCrosses(VPointF p0, VPointF c, VPointF p1, float px, float py)
{
    // Swapping the ends leaves the same curve, walked the other way.
    if (p0.y > p1.y)
        std::swap(p0, p1);
    // A control point whose y lies between those of the ends means that y does not turn.
    if (p0.y <= c.y && c.y <= p1.y)
        return MonotoneCurveCrosses(p0, c, p1, px, py);
    // Otherwise the curve is split at its turning point into two monotone halves. Since c.y lies
    // outside the range of the ends, the denominator cannot be zero. For y values 0, 10, 0, t is
    // 10 / 20 = 0.5 and the split is at y = 5.
    float t = (c.y - p0.y) / (2.0f * c.y - p0.y - p1.y);
    VPointF c0 = Lerp(p0, c, t);
    VPointF c1 = Lerp(c, p1, t);
    VPointF mid = Lerp(c0, c1, t);
    // Crossing both halves cancels out, as two crossings leave the parity unchanged.
    return OrderedMonotoneCrosses(p0, c0, mid, px, py) != OrderedMonotoneCrosses(mid, c1, p1, px, py);
}

// Counts crossings to the left of the point: each one flips `inside`. The count restarts for each
// group, and `hit` keeps a success from an earlier group.
struct HitVisitor
{
    const QvxScale9Mapping* mapping = nullptr;
    float px = 0.0f;
    float py = 0.0f;
    bool inside = false;
    bool hit = false;
    bool oneSide = false;
    VPointF pen;

    void Group()
    {
        if (inside)
            hit = true;
        inside = false;
    }
    void Path(uint32_t fill0, uint32_t fill1, uint32_t, float x, float y, int32_t, int32_t)
    {
        // Only an edge with a fill on exactly one side separates filled from empty. Edges between
        // two fills, and pure lines, must not flip the parity.
        oneSide = (fill0 != 0) != (fill1 != 0);
        pen = Map(x, y);
    }
    VPointF Map(float x, float y) const
    {
        if (mapping)
            mapping->MapPoint(&x, &y);
        return {x, y};
    }
    void Edge(const QvxShapeEdge& e, const QvxRawEdge&)
    {
        // Anchors and control points are mapped before the test, so the outline is compared with
        // the point in mapped coordinates.
        VPointF anchor = Map(e.anchorX, e.anchorY);
        if (oneSide)
        {
            bool crosses = e.curve ? CurveCrosses(pen, Map(e.controlX, e.controlY), anchor, px, py)
                                   : LineCrosses(pen.x, pen.y, anchor.x, anchor.y, px, py);
            if (crosses)
                inside = !inside;
        }
        pen = anchor;
    }
};
}

bool QvxShapeBase::HitTestFills(const VPointF& point, const QvxScale9Mapping* mapping) const
{
    HitVisitor visitor;
    visitor.mapping = mapping;
    visitor.px = point.x;
    visitor.py = point.y;
    Qvx_WalkShapePaths(this, visitor);
    // The last group need not be followed by a marker, so its parity is read here.
    return visitor.hit || visitor.inside;
}

bool QvxShapeBase::HitTest(const VPointF& point, bool shapeTest, QvxDisplayCharacter* character) const
{
    QvxScale9Mapping* mapping = nullptr;
    if (character && (character->GetFlags() & kQvxCharacterScale9))
        if ((mapping = character->CreateScale9GridInfo(1.0f)) != nullptr)
            mapping->Setup();
    VRectF bounds;
    // Stored bounds are used when flagged valid; otherwise the edges are walked to measure them.
    if (m_flags & kQvxShapeBoundsValid)
        bounds = m_bounds;
    else
        ComputeBound(&bounds);
    if (shapeTest)
    {
        // Bounds computed from the edges leave out the strokes: widen them by the widest
        // stroke's reach, so that the exact test sees the whole outline of a thick line.
        float reach = StrokeReach();
        bounds.left -= reach;
        bounds.top -= reach;
        bounds.right += reach;
        bounds.bottom += reach;
    }
    // Mapping follows the widening, because the reach is measured in unmapped shape units.
    if (mapping)
        bounds = mapping->MapBounds(bounds);
    bool hit;
    if (point.x < bounds.left || point.x > bounds.right || point.y < bounds.top || point.y > bounds.bottom)
        hit = false;
    else if (!shapeTest)
        hit = true;
    else if (!mapping && character && character->HasCachedHitTest(point.x, point.y))
        hit = character->CachedHitResult();
    else
    {
        // Strokes are flattened and outlined only when the fills miss.
        hit = HitTestFills(point, mapping) || HitTestStrokes(point, mapping);
        if (character)
            character->SetCachedHitTest(point.x, point.y, hit);
    }
    if (mapping)
        mapping->Release();
    return hit;
}

namespace
{
// The stroker's join and cap kinds for a line style.
int JoinKind(const QvxStrokeStyle& line)
{
    switch (line.Join())
    {
    case 1:
        return kQvxJoinBevel;
    case 2:
        return kQvxJoinMiterCut;
    default:
        return kQvxJoinRound;
    }
}

int CapKind(uint32_t cap)
{
    return cap == 1 ? kQvxCapButt : cap == 2 ? kQvxCapSquare : kQvxCapRound;
}
}

float QvxShapeBase::StrokeReach() const
{
    uint32_t lineCount = 0;
    const QvxStrokeStyle* lines = LineStyles(&lineCount);
    if (!(m_flags & kQvxShapeHasStyles) || !lines)
        return 0.0f;
    float reach = 0.0f;
    for (uint32_t i = 0; i < lineCount; ++i)
    {
        const QvxStrokeStyle& line = lines[i];
        // Widths below 20 count as 20, the same floor that HitTestStrokes uses. Width 60 with
        // miter limit 3 reaches 30 x 3 = 90, with round joins 30 x 1.5 = 45. The factor 1.5 covers
        // a square cap's corner, about 1.414 half widths away.
        float half = (line.Width() > 20 ? float(line.Width()) : 20.0f) / 2.0f;
        // Miter joins reach out to the limit, square caps to the corner.
        float factor = line.Join() == 2 && line.MiterLimit() > 1.5f ? line.MiterLimit() : 1.5f;
        if (half * factor > reach)
            reach = half * factor;
    }
    return reach;
}

bool QvxShapeBase::HitTestStrokes(const VPointF& point, const QvxScale9Mapping* mapping) const
{
    uint32_t lineCount = 0;
    const QvxStrokeStyle* lines = LineStyles(&lineCount);
    if (!(m_flags & kQvxShapeHasStyles) || lineCount == 0)
        return false;
    QvxFlatPathSet* paths = new QvxFlatPathSet();
    QvxFlatPathSet* outline = new QvxFlatPathSet();
    QvxStrokeBuilder* stroker = new QvxStrokeBuilder();
    bool hit = false;
    // Deleting null does nothing, so the cleanup below also serves when one of the three could not
    // be created.
    if (paths && outline && stroker)
    {
        paths->SetTolerance(20.0f);
        FlattenVisitor visitor{paths, true};
        Qvx_WalkShapePaths(this, visitor);
        // The grid is applied to the flattened points, before stroking, so line widths are not
        // stretched by it.
        if (mapping)
            for (uint32_t i = 0; i < paths->PointCount(); ++i)
            {
                VPointF& p = paths->Point(i);
                mapping->MapPoint(&p.x, &p.y);
            }
        for (uint32_t i = 0; i < paths->PathCount() && !hit; ++i)
        {
            int32_t index = paths->Path(i).lineStyle;
            // Paths whose line index has no matching style are passed over.
            if (index < 0 || uint32_t(index) >= lineCount)
                continue;
            const QvxStrokeStyle& line = lines[index];
            float width = line.Width() > 20 ? float(line.Width()) : 20.0f;
            stroker->SetHalfWidth(width / 2.0f);
            stroker->m_joinKind = JoinKind(line);
            stroker->m_miterLimit = line.MiterLimit();
            stroker->m_startCap = CapKind((line.LineFlags() & kQvxLineStartCapMask) >> 6);
            stroker->m_endCap = CapKind((line.LineFlags() & kQvxLineEndCapMask) >> 8);
            // The outline set is reused, so it is emptied for each path and tested before the next
            // one replaces it.
            outline->Reset();
            outline->SetTolerance(20.0f);
            stroker->StrokePath(*paths, i, *outline, true);
            hit = outline->HitTest(point.x, point.y, true);
        }
    }
    delete stroker;
    delete outline;
    delete paths;
    return hit;
}
