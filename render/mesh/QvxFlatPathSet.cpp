/*
 * Stores flattened paths as runs in one shared point array and answers bounds and hit queries on
 * them. BeginPath records where the next run starts, and each point added afterwards goes to the
 * end of the array and raises the current path's count, so a path's points stay contiguous only
 * because one path is open at a time. Curves pass through AddQuadCurve and FlattenQuad, which emit
 * points in drawing order with the tolerance in force at that moment. Set the tolerance before
 * adding curves, and snap or scale once the paths are complete.
 */
#include "render/mesh/QvxFlatPathSet.h"

#include <cmath>
#include <initializer_list>

namespace
{
// Twice the area of the triangle (a, b, c), without sign.
float TwiceArea(VPointF a, VPointF b, VPointF c)
{
    return std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

constexpr float kFlatArea = 0.0001f;
// Each level brings the control point four times closer to the chord, so 12 levels (at
// most 4096 segments a curve) flatten any curve of up to 4^12 quarter tolerances (a
// million twips at a one-twip tolerance) fully; the limit stops hostile coordinates
// from making billions of points.
constexpr int kMaxCurveDepth = 12;
}

// Moves the stored points only; the set's m_scaleX, m_offsetX and their y counterparts are left
// for the caller to keep in step.
void QvxPointPages::ScaleTranslate(float sx, float sy, float dx, float dy)
{
    uint32_t n = Size();
    for (uint32_t i = 0; i < n; ++i)
    {
        VPointF& p = (*this)[i];
        p.x = dx + sx * p.x;
        p.y = dy + sy * p.y;
    }
}

QvxFlatPathSet::QvxFlatPathSet() = default;

// The tolerance and m_tessellationFlag survive a reset, so a caller that needs other values for
// the next shape must set them again.
void QvxFlatPathSet::Reset()
{
    m_points.Resize(0);
    m_paths.Resize(0);
    // The path this pointed to is no longer part of the set; null makes AddPoint refuse points
    // until the next BeginPath.
    m_currentPath = nullptr;
    m_lowestFill = INT_MAX;
    m_highestFill = INT_MIN + 1;
    m_scaleX = m_scaleY = 1.0f;
    m_offsetX = m_offsetY = 0.0f;
}

void QvxFlatPathSet::ReleaseMemory()
{
    Reset();
    m_points.Clear();
    m_paths.Clear();
}

// Pages kept by Reset still count, so the figure drops only after ReleaseMemory.
size_t QvxFlatPathSet::UsedMemory() const
{
    return size_t(m_points.PageCount()) * QvxPointPages::kPageBytes +
           size_t(m_paths.PageCount()) * QvxPathPages::kPageBytes +
           (size_t(m_points.PageTableCapacity()) + m_paths.PageTableCapacity()) * sizeof(void*);
}

void QvxFlatPathSet::SetTolerance(float tolerance)
{
    m_tolerance = tolerance;
    float quarter = tolerance * 0.25f;
    // Kept squared so that NeedsSplit can compare without a square root or a division; a tolerance
    // of 1 gives 0.0625.
    m_quarterToleranceSquared = quarter * quarter;
}

bool QvxFlatPathSet::BeginPath(int32_t leftFill, int32_t rightFill, int32_t lineStyle)
{
    QvxFlatPath* path = m_paths.Append();
    if (!path)
        return false;
    path->set = this;
    path->count = 0;
    path->first = m_points.Size();
    path->leftFill = leftFill;
    path->rightFill = rightFill;
    path->lineStyle = lineStyle;
    m_currentPath = path;
    for (int32_t fill : {leftFill, rightFill})
    {
        if (fill < 0)
            continue;
        // Two separate tests rather than an else, because the first fill of a set has to become
        // both the lowest and the highest.
        if (fill < m_lowestFill)
            m_lowestFill = fill;
        if (fill > m_highestFill)
            m_highestFill = fill;
    }
    return true;
}

bool QvxFlatPathSet::BeginPathAt(int32_t leftFill, int32_t rightFill, int32_t lineStyle, float x, float y)
{
    return BeginPath(leftFill, rightFill, lineStyle) && AddPoint(x, y);
}

bool QvxFlatPathSet::AddPoint(float x, float y)
{
    if (!m_currentPath)
        return false;
    // The count rises only once the point is stored, so a failed append never leaves a path
    // claiming a point it lacks.
    VPointF* p = m_points.Append();
    if (!p)
        return false;
    p->x = x;
    p->y = y;
    ++m_currentPath->count;
    return true;
}

void QvxFlatPathSet::ClosePath()
{
    if (!m_currentPath || m_currentPath->count <= 1)
        return;
    VPointF first = m_points[m_currentPath->first];
    AddPoint(first.x, first.y);
}

void QvxFlatPathSet::AddQuadCurve(float controlX, float controlY, float endX, float endY)
{
    // The curve starts at the path's last point, so a path without points has nothing to start
    // from and the curve is dropped.
    if (!m_currentPath || m_currentPath->count == 0)
        return;
    VPointF p0 = m_points[m_currentPath->first + m_currentPath->count - 1];
    FlattenQuad(p0, VPointF{controlX, controlY}, VPointF{endX, endY}, 0);
}

bool QvxFlatPathSet::NeedsSplit(VPointF p0, VPointF q, VPointF e) const
{
    float cx = e.x - p0.x;
    float cy = e.y - p0.y;
    float chord2 = cx * cx + cy * cy;
    // Projection of the control point on the chord, scaled by the chord's length: 0 is the start
    // and chord2 the end, which lets the test below find the overshoot without dividing.
    float along = (q.x - p0.x) * cx + (q.y - p0.y) * cy;
    // A control point beyond either end of the chord makes the curve run past that end
    // however close it lies to the chord's line: it is measured from the end instead.
    if (along < 0.0f || along > chord2)
    {
        VPointF end = along < 0.0f ? p0 : e;
        float dx = q.x - end.x;
        float dy = q.y - end.y;
        return dx * dx + dy * dy > m_quarterToleranceSquared;
    }
    float area2 = TwiceArea(p0, q, e);
    // Written as a negated comparison so that a NaN area also counts as flat and ends the
    // subdivision.
    if (!(area2 > kFlatArea))
        return false;
    // The control point's distance from the chord is area2 / |chord|.
    return area2 * area2 > chord2 * m_quarterToleranceSquared;
}

// Halves the curve at its midpoint, recursing into the first half and looping on the second, so
// points come out in order and the stack is at most 12 calls deeper. The start point is never
// added, since it is already in the path. With tolerance 1, the curve (0,0), (2,1), (4,0) has
// area2 4 and 16 > 16 * 0.0625, so it splits at (2,0.5); each half then has 0.25 against 4.25 *
// 0.0625 = 0.27 and is flat. The points added are (2,0.5) and (4,0).
void QvxFlatPathSet::FlattenQuad(VPointF p0, VPointF q, VPointF e, int depth)
{
    for (; depth < kMaxCurveDepth && NeedsSplit(p0, q, e); ++depth)
    {
        VPointF m0{(p0.x + q.x) * 0.5f, (p0.y + q.y) * 0.5f};
        VPointF m1{(q.x + e.x) * 0.5f, (q.y + e.y) * 0.5f};
        VPointF mid{(m0.x + m1.x) * 0.5f, (m0.y + m1.y) * 0.5f};
        FlattenQuad(p0, m0, mid, depth + 1);
        p0 = mid;
        q = m1;
    }
    AddPoint(e.x, e.y);
}

// Points are moved, not removed, so counts and the start of each path stay valid and duplicates
// may follow one another. The first and last points never move, which keeps a closed path closed.
void QvxFlatPathSet::SnapPoints(float tolerance)
{
    uint32_t pathCount = m_paths.Size();
    for (uint32_t pi = 0; pi < pathCount; ++pi)
    {
        const QvxFlatPath& path = m_paths[pi];
        if (path.count <= 2)
            continue;
        uint32_t first = path.first;
        uint32_t last = path.first + path.count - 1;
        for (uint32_t i = first + 1; i < last; ++i)
        {
            // Read after the previous point was itself snapped, so a run of close points gathers
            // on its first one without drifting: with tolerance 1, x values 0, 0.6, 1.2 become 0,
            // 0, 1.2.
            VPointF previous = m_points[i - 1];
            VPointF& p = m_points[i];
            if (std::fabs(p.x - previous.x) + std::fabs(p.y - previous.y) < tolerance)
                p = previous;
        }
        VPointF end = m_points[last];
        VPointF& beforeLast = m_points[last - 1];
        if (std::fabs(beforeLast.x - end.x) + std::fabs(beforeLast.y - end.y) < tolerance)
            beforeLast = end;
    }
}

void QvxFlatPathSet::GetPointBounds(float* x0, float* y0, float* x1, float* y1) const
{
    uint32_t n = m_points.Size();
    if (n == 0)
    {
        *x0 = *y0 = 1.0f;
        *x1 = *y1 = 0.0f;
        return;
    }
    float minX = m_points[0].x, maxX = minX;
    float minY = m_points[0].y, maxY = minY;
    for (uint32_t i = 1; i < n; ++i)
    {
        const VPointF& p = m_points[i];
        if (p.x < minX)
            minX = p.x;
        if (p.x > maxX)
            maxX = p.x;
        if (p.y < minY)
            minY = p.y;
        if (p.y > maxY)
            maxY = p.y;
    }
    *x0 = minX;
    *y0 = minY;
    *x1 = maxX;
    *y1 = maxY;
}

// The box must already hold something real or be inverted with extreme values. Starting from the
// (1, 1, 0, 0) of GetPointBounds, a point (5, 5) would give (1, 1, 5, 5).
void QvxFlatPathSet::ExtendByPath(const QvxFlatPath& path, float* x0, float* y0, float* x1, float* y1) const
{
    for (uint32_t i = 0; i < path.count; ++i)
    {
        const VPointF& p = m_points[path.first + i];
        if (p.x < *x0)
            *x0 = p.x;
        if (p.y < *y0)
            *y0 = p.y;
        if (p.x > *x1)
            *x1 = p.x;
        if (p.y > *y1)
            *y1 = p.y;
    }
}

bool QvxFlatPathSet::HitTest(float x, float y, bool nonZero) const
{
    int32_t counter = 0;
    uint32_t pathCount = m_paths.Size();
    for (uint32_t pi = 0; pi < pathCount; ++pi)
    {
        const QvxFlatPath& path = m_paths[pi];
        // Equal fills on both sides would cancel out under either rule, so skipping them changes
        // no result.
        if (path.leftFill == path.rightFill || path.count < 2)
            continue;
        for (uint32_t i = 1; i < path.count; ++i)
        {
            VPointF a = m_points[path.first + i - 1];
            VPointF b = m_points[path.first + i];
            if (a.y == b.y)
                continue;
            int32_t direction = 1;
            if (a.y > b.y)
            {
                VPointF t = a;
                a = b;
                b = t;
                direction = -1;
            }
            // The upper end is excluded so that a vertex shared by two segments running the same
            // way in y is counted once; horizontal segments were dropped above.
            if (!(a.y <= y && y < b.y))
                continue;
            // Positive when the point lies to the right of the segment, now ordered by rising y.
            // For a vertical segment at x = 0 from y = 0 to 10 and the point (5, 5) it gives 5 *
            // 10 = 50, a crossing.
            if (!((x - b.x) * (b.y - a.y) - (b.x - a.x) * (y - b.y) > 0.0f))
                continue;
            if (nonZero)
            {
                // Wrapping arithmetic: hostile fill indices must not overflow.
                if (path.leftFill >= 0)
                    counter = int32_t(uint32_t(counter) + uint32_t(direction) * (uint32_t(path.leftFill) + 1u));
                if (path.rightFill >= 0)
                    counter = int32_t(uint32_t(counter) - uint32_t(direction) * (uint32_t(path.rightFill) + 1u));
            }
            else
            {
                // A segment with fills on both sides toggles twice and so leaves the parity alone:
                // crossing it leads from one fill into another, not outside.
                if (path.leftFill >= 0)
                    counter ^= 1;
                if (path.rightFill >= 0)
                    counter ^= 1;
            }
        }
    }
    return counter != 0;
}
