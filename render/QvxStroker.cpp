/*
 * Turns flattened polylines into a triangle mesh: a solid body around the centre line, with an
 * optional fringe strip on either side whose outer vertices carry the tag -1. StrokePathSet
 * empties the output, and StrokePolyline then appends one line at a time, walking along it with
 * cross-sections of up to four vertices. Corner and Offsets create those cross-sections, Body
 * bridges two neighbouring ones, and Cap and Fan close the ends and the round joins. Widths, tags,
 * tolerance, join and cap settings must be in place first, because StrokePolyline derives from the
 * widths and tags what the other methods read.
 */
#include "render/QvxStroker.h"

#include <cmath>

#include "render/QvxFlatPathSet.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kMaxArcSteps = 1024;

// Number of equal steps for an arc of radius r and angle a. Half a step has the cosine r / (r +
// t/4), which keeps the gap between chord and arc below a quarter of the tolerance t. With r = 10,
// t = 1 and a half circle, the step is about 0.443 radians, so floor(7.1) + 1 gives 8 steps.
uint32_t ArcSteps(float r, float t, float a)
{
    // Written as negated comparisons so that NaN also ends here with one step.
    if (!(r > 0.0f) || !(a > 0.0f))
        return 1;
    float step = 2.0f * std::acos(r / (r + t * 0.25f));
    // A zero tolerance, or one too small to change r in float arithmetic, gives acos(1) = 0; the
    // cap then replaces a division by zero.
    if (!(step > 0.0f))
        return kMaxArcSteps;
    float n = std::floor(a / step) + 1.0f;
    // The limit is tested before the cast, since converting a float beyond the range of uint32_t
    // is undefined.
    return n >= float(kMaxArcSteps) ? kMaxArcSteps : uint32_t(n);
}

// NaN and infinity become 0, so one bad width cannot spread into the vertex positions.
float Finite(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}
}

void QvxStroker::SetHalfWidths(float left, float right)
{
    m_halfLeft = Finite(left);
    m_halfRight = Finite(right);
}

void QvxStroker::SetFringeWidths(float left, float right)
{
    // Negative fringes become 0, which keeps the outer offsets from falling inside the inner ones.
    left = Finite(left);
    right = Finite(right);
    m_fringeLeft = left > 0.0f ? left : 0.0f;
    m_fringeRight = right > 0.0f ? right : 0.0f;
}

void QvxStroker::ClearOutput()
{
    m_vertices.Resize(0);
    m_triangles.Resize(0);
}

size_t QvxStroker::UsedMemory() const
{
    return m_polyline.UsedMemory() + size_t(m_vertices.PageCount()) * m_vertices.kPageBytes +
           size_t(m_triangles.PageCount()) * m_triangles.kPageBytes +
           (size_t(m_vertices.PageTableCapacity()) + m_triangles.PageTableCapacity()) * sizeof(void*);
}

void QvxStroker::ReleaseMemory()
{
    m_polyline.ReleaseMemory();
    m_vertices.Clear();
    m_triangles.Clear();
}

void QvxStroker::StrokePathSet(const QvxFlatPathSet& paths, int32_t lineStyle)
{
    // The output holds the result of one call: the triangles of all collected lines of this style,
    // and nothing from an earlier call.
    ClearOutput();
    m_polyline.Collect(paths, lineStyle, false, [this](const QvxStrokePolyline& line) { StrokePolyline(line); });
}

uint32_t QvxStroker::Add(Point p, int32_t tag)
{
    uint32_t index = m_vertices.Size();
    // A failed append yields kNone instead of an index. Callers pass it on unchecked, because Tri
    // drops triangles that contain it.
    if (!m_vertices.PushBack(QvxStrokeVertex{p.x, p.y, tag}))
        return kNone;
    return index;
}

void QvxStroker::Tri(uint32_t a, uint32_t b, uint32_t c)
{
    // Besides failed vertices this drops triangles with a repeated corner, which callers produce
    // on purpose where two sides share a vertex.
    if (a == kNone || b == kNone || c == kNone || a == b || b == c || a == c)
        return;
    m_triangles.PushBack(QvxStrokeTriangle{{a, b, c}});
}

// Builds the straight cross-section at an open line's end, with `left` as the unit normal. Without
// a separate right side, both inner entries are the same vertex; a side without a fringe gets
// kNone as its outer entry.
QvxStroker::Across QvxStroker::Offsets(Point v, Point left)
{
    Across a;
    a.li = Add(Point{v.x + left.x * m_innerL, v.y + left.y * m_innerL}, m_leftTag);
    a.ri = m_separateRight ? Add(Point{v.x - left.x * m_innerR, v.y - left.y * m_innerR}, m_rightTag) : a.li;
    a.lo = m_fringeLeft > 0.0f ? Add(Point{v.x + left.x * m_outerL, v.y + left.y * m_outerL}, -1) : kNone;
    a.ro = m_fringeRight > 0.0f ? Add(Point{v.x - left.x * m_outerR, v.y - left.y * m_outerR}, -1) : kNone;
    return a;
}

// Joins two cross-sections with two triangles per strip, all wound the same way. The fringe
// conditions match those under which the outer vertices were created.
void QvxStroker::Body(const Across& from, const Across& to)
{
    if (m_body)
    {
        Tri(from.li, to.ri, to.li);
        Tri(from.li, from.ri, to.ri);
    }
    if (m_fringeLeft > 0.0f)
    {
        Tri(from.lo, from.li, to.li);
        Tri(from.lo, to.li, to.lo);
    }
    if (m_fringeRight > 0.0f)
    {
        Tri(from.ri, to.ro, to.ri);
        Tri(from.ri, from.ro, to.ro);
    }
}

// Sweeps an arc round c from existing first vertices, and returns the last ones so that the caller
// can attach the next segment to them. The solid part is a fan from `inside` to radius r0, and the
// fringe is a strip from r0 to r1.
void QvxStroker::Fan(Point c, uint32_t inside, float r0, float r1, float start, float sweep, int32_t innerTag,
                     uint32_t firstInner, uint32_t firstOuter, uint32_t* lastInner, uint32_t* lastOuter)
{
    float meanOuter = (m_outerL + m_outerR) * 0.5f;
    uint32_t steps = ArcSteps(meanOuter, m_tolerance, std::fabs(sweep));
    uint32_t inner = firstInner, outer = firstOuter;
    bool fringe = firstOuter != kNone;
    for (uint32_t i = 1; i <= steps; ++i)
    {
        float a = start + sweep * float(i) / float(steps);
        float ca = std::cos(a), sa = std::sin(a);
        // With no inner radius every inner vertex is `inside` itself, so the fringe strip shrinks
        // to a fan and its second triangle is dropped by Tri.
        uint32_t nextInner = r0 > 0.0f ? Add(Point{c.x + ca * r0, c.y + sa * r0}, innerTag) : inside;
        uint32_t nextOuter = fringe ? Add(Point{c.x + ca * r1, c.y + sa * r1}, -1) : kNone;
        if (r0 > 0.0f)
            Tri(inside, inner, nextInner);
        if (fringe)
        {
            Tri(inner, outer, nextOuter);
            Tri(inner, nextOuter, nextInner);
        }
        inner = nextInner;
        outer = nextOuter;
    }
    *lastInner = inner;
    *lastOuter = outer;
}

// Builds the join at v between unit directions d0 and d1, whose segments have the lengths l0 and
// l1. `end` receives the cross-section that finishes the arriving segment and `start` the one that
// begins the leaving segment. Triangles filling the join are added here, while the segments
// themselves are left to Body.
void QvxStroker::Corner(Point v, Point d0, Point d1, float l0, float l1, Across* end, Across* start)
{
    Point left0{-d0.y, d0.x}, left1{-d1.y, d1.x};
    float cross = d0.x * d1.y - d0.y * d1.x;
    float dot = d0.x * d1.x + d0.y * d1.y;
    float k = 1.0f + dot;
    // When the line doubles back, dot is -1 and k is 0: the offset lines are parallel and `meet`
    // would divide by zero.
    bool meets = k > 1e-6f;
    // Turning towards the left puts the left side inside the turn.
    float sIn = cross > 0.0f ? 1.0f : -1.0f;
    float sOut = -sIn;
    bool insideLeft = cross > 0.0f;
    float innerIn = insideLeft ? m_innerL : m_innerR, outerIn = insideLeft ? m_outerL : m_outerR;
    float innerOut = insideLeft ? m_innerR : m_innerL, outerOut = insideLeft ? m_outerR : m_outerL;
    bool fringeIn = (insideLeft ? m_fringeLeft : m_fringeRight) > 0.0f;
    bool fringeOut = (insideLeft ? m_fringeRight : m_fringeLeft) > 0.0f;
    int32_t tagIn = insideLeft ? m_leftTag : m_rightTag;
    int32_t tagOut = insideLeft ? m_rightTag : m_leftTag;
    if (!m_separateRight)
        tagIn = tagOut = m_leftTag;
    Point bis{left0.x + left1.x, left0.y + left1.y};
    // Where the two lines offset by o intersect. For d0 = (1, 0), d1 = (0, 1) and o = 2 on the
    // left, bis is (-1, 1) and k is 1, giving v + (-2, 2), which is 2 away from both segments.
    auto meet = [&](float s, float o) { return Point{v.x + s * o * bis.x / k, v.y + s * o * bis.y / k}; };
    auto along = [&](Point p, float s, float o) { return Point{v.x + s * o * p.x, v.y + s * o * p.y}; };

    uint32_t centre = kNone;
    // Created on first request and then reused, so sides of zero width meet in one vertex.
    auto centreVertex = [&](int32_t tag) {
        if (centre == kNone)
            centre = Add(v, tag);
        return centre;
    };

    // Inside of the turn.
    uint32_t inEndInner, inStartInner, inEndOuter = kNone, inStartOuter = kNone;
    float reach = l0 < l1 ? l0 : l1;
    bool overlap = true;
    if (meets)
    {
        Point x = meet(sIn, outerIn);
        float dx = x.x - v.x, dy = x.y - v.y;
        // Squared distance that the inside corner reaches back along the segments. With an offset
        // of 2 at a right angle it is 8 - 4 = 4, a run of 2. If the shorter segment is only 1.5
        // long, the corner would lie beyond its far end, so each segment keeps its own square end
        // and the two overlap.
        float run2 = dx * dx + dy * dy - outerIn * outerIn;
        overlap = !(run2 <= reach * reach);
    }
    if (!overlap)
    {
        inEndInner = inStartInner = innerIn > 0.0f ? Add(meet(sIn, innerIn), tagIn) : centreVertex(tagIn);
        if (fringeIn)
            inEndOuter = inStartOuter = Add(meet(sIn, outerIn), -1);
    }
    else
    {
        inEndInner = innerIn > 0.0f ? Add(along(left0, sIn, innerIn), tagIn) : centreVertex(tagIn);
        inStartInner = innerIn > 0.0f ? Add(along(left1, sIn, innerIn), tagIn) : inEndInner;
        if (fringeIn)
        {
            inEndOuter = Add(along(left0, sIn, outerIn), -1);
            inStartOuter = Add(along(left1, sIn, outerIn), -1);
        }
    }

    // Outside of the turn.
    enum Layout
    {
        kMiter,
        kBevel,
        kCut,
        kRound
    };
    Layout layout;
    float bisLength = std::sqrt(bis.x * bis.x + bis.y * bis.y);
    // Half of bisLength is the cosine of half the turn, so this is the depth between a bevel and
    // the round arc. For an offset of 10 and a 10 degree turn it is about 0.038, below 1/16 at
    // tolerance 1, and a plain miter serves whatever the join kind.
    bool flat = meets && outerOut - outerOut * bisLength * 0.5f <= m_tolerance / 16.0f;
    float limit = m_miterLimit * outerOut;
    if (flat)
        layout = kMiter;
    else if (m_joinKind <= kQvxJoinMiterRound)
    {
        Point x = meets ? meet(sOut, outerOut) : v;
        float dx = x.x - v.x, dy = x.y - v.y;
        // The tip's distance from v is compared with the limit. At a right angle it is 1.41 times
        // the offset, so a miter limit of 1.5 keeps the tip and one of 1.2 selects the fallback.
        // Join kinds up to kQvxJoinMiterRound must all be miters, differing in that fallback.
        if (meets && dx * dx + dy * dy <= limit * limit)
            layout = kMiter;
        else
            layout = m_joinKind == kQvxJoinMiterCut ? kCut : (m_joinKind == kQvxJoinMiterBevel ? kBevel : kRound);
    }
    else
        layout = m_joinKind == kQvxJoinRound ? kRound : kBevel;

    uint32_t outEndInner, outStartInner, outEndOuter = kNone, outStartOuter = kNone;
    uint32_t inside = inEndInner;
    // Inner points are the outer ones pulled towards v by this factor, so the solid edge keeps the
    // shape of the fringe edge. Inner 3 and outer 4 give 0.75.
    float ratio = outerOut > 0.0f ? innerOut / outerOut : 1.0f;
    if (layout == kMiter)
    {
        Point x = meet(sOut, outerOut);
        Point xi{v.x + (x.x - v.x) * ratio, v.y + (x.y - v.y) * ratio};
        outEndInner = outStartInner = innerOut > 0.0f ? Add(xi, tagOut) : centreVertex(tagOut);
        if (fringeOut)
            outEndOuter = outStartOuter = Add(x, -1);
    }
    else if (layout == kRound)
    {
        Point a{sOut * left0.x, sOut * left0.y}, b{sOut * left1.x, sOut * left1.y};
        float a0 = std::atan2(a.y, a.x), a1 = std::atan2(b.y, b.x);
        // The right side turns with growing angles, the left with shrinking ones.
        if (sOut < 0.0f)
        {
            // atan2 jumps at half a turn, so an angle on the wrong side is moved by a full turn.
            // From 3.0 to -3.0 on the right side, a1 becomes 3.28 and the sweep 0.28 instead of
            // -6.
            if (a1 < a0)
                a1 += 2.0f * kPi;
        }
        else if (a1 > a0)
            a1 -= 2.0f * kPi;
        outEndInner = innerOut > 0.0f ? Add(along(left0, sOut, innerOut), tagOut) : centreVertex(tagOut);
        if (fringeOut)
            outEndOuter = Add(along(left0, sOut, outerOut), -1);
        // Fan uses `inside` as its inner vertex when the radius is zero. Pivoting on the far
        // corner of the turn would stretch the fringe across the body.
        if (innerOut <= 0.0f && inside != outEndInner)
            inside = outEndInner;
        Fan(v, inside, innerOut, outerOut, a0, a1 - a0, tagOut, outEndInner, outEndOuter, &outStartInner,
            &outStartOuter);
    }
    else
    {
        Point p0 = along(left0, sOut, outerOut), p1 = along(left1, sOut, outerOut);
        if (layout == kCut)
        {
            // Slides both bevel points towards the tip until they are `limit` away from v. With an
            // offset of 4 and a limit of 5, t is 3. A limit no larger than the offset leaves t at
            // 0, which is a bevel.
            float room = limit * limit - outerOut * outerOut;
            float t = room > 0.0f ? std::sqrt(room) : 0.0f;
            p0 = Point{p0.x + d0.x * t, p0.y + d0.y * t};
            p1 = Point{p1.x - d1.x * t, p1.y - d1.y * t};
        }
        Point i0{v.x + (p0.x - v.x) * ratio, v.y + (p0.y - v.y) * ratio};
        Point i1{v.x + (p1.x - v.x) * ratio, v.y + (p1.y - v.y) * ratio};
        outEndInner = innerOut > 0.0f ? Add(i0, tagOut) : centreVertex(tagOut);
        outStartInner = innerOut > 0.0f ? Add(i1, tagOut) : outEndInner;
        if (fringeOut)
        {
            outEndOuter = Add(p0, -1);
            outStartOuter = Add(p1, -1);
        }
        // Fills the wedge between the two segment ends; a miter needs none because its segments
        // share one vertex.
        if (innerOut > 0.0f)
            Tri(inside, outEndInner, outStartInner);
        if (fringeOut)
        {
            Tri(outEndInner, outEndOuter, outStartOuter);
            Tri(outEndInner, outStartOuter, outStartInner);
        }
    }

    if (!m_separateRight)
    {
        // One inner vertex serves both sides: both lie on the centre line.
        outEndInner = inEndInner;
        outStartInner = inStartInner;
    }
    // Translates from inside and outside of the turn back to left and right, the order Body
    // expects.
    if (insideLeft)
    {
        *end = Across{inEndInner, outEndInner, inEndOuter, outEndOuter};
        *start = Across{inStartInner, outStartInner, inStartOuter, outStartOuter};
    }
    else
    {
        *end = Across{outEndInner, inEndInner, outEndOuter, inEndOuter};
        *start = Across{outStartInner, inStartInner, outStartOuter, inStartOuter};
    }
}

// Closes an open end at p, with u pointing away from the line. The start cap therefore receives
// the reversed travel direction.
void QvxStroker::Cap(Point p, Point u, const Across& end, int kind, bool atStart)
{
    bool fringe = m_fringeLeft > 0.0f || m_fringeRight > 0.0f;
    if (kind == kQvxCapRound)
    {
        float innerMean = (m_innerL + m_innerR) * 0.5f;
        float outerMean = (m_outerL + m_outerR) * 0.5f;
        // From the travel direction's left side round the tip to its right side.
        float base = std::atan2(u.y, u.x);
        // For travel along +x the start cap runs from 90 to 270 degrees through 180, and the end
        // cap from 90 to -90 through 0.
        float start = atStart ? base - kPi * 0.5f : base + kPi * 0.5f;
        float sweep = atStart ? kPi : -kPi;
        uint32_t firstInner = end.li;
        uint32_t firstOuter = end.lo;
        // With a fringe on the right side alone, the cross-section has no outer left vertex, so
        // the arc's first outer vertex is made here.
        if (!fringe)
            firstOuter = kNone;
        else if (firstOuter == kNone)
            firstOuter = Add(Point{p.x + std::cos(start) * outerMean, p.y + std::sin(start) * outerMean}, -1);
        uint32_t lastInner, lastOuter;
        int32_t rimTag = m_separateRight ? (atStart ? m_leftTag : m_rightTag) : m_leftTag;
        Fan(p, end.li, innerMean, outerMean, start, sweep, rimTag, firstInner, firstOuter, &lastInner, &lastOuter);
        return;
    }
    // Butt (square caps arrive here with their end point moved out already).
    if (!fringe)
        return;
    // The fringe of a butt end is the whole cross-section repeated further out by the mean fringe
    // width, with the tag -1. Missing vertices stay kNone.
    float f = (m_fringeLeft + m_fringeRight) * 0.5f;
    auto moved = [&](uint32_t index) {
        if (index == kNone)
            return kNone;
        QvxStrokeVertex q = m_vertices[index];
        return Add(Point{q.x + u.x * f, q.y + u.y * f}, -1);
    };
    uint32_t li = moved(end.li);
    uint32_t ri = end.ri == end.li ? li : moved(end.ri);
    uint32_t lo = moved(end.lo), ro = moved(end.ro);
    if (m_body)
    {
        Tri(end.li, end.ri, ri);
        Tri(end.li, ri, li);
    }
    if (m_fringeLeft > 0.0f)
    {
        Tri(end.lo, end.li, li);
        Tri(end.lo, li, lo);
    }
    if (m_fringeRight > 0.0f)
    {
        Tri(end.ri, end.ro, ro);
        Tri(end.ri, ro, ri);
    }
}

// Strokes one line, first deriving the offsets and flags the helpers share. An open line needs at
// least two points, since dir(n - 2) is evaluated.
void QvxStroker::StrokePolyline(const QvxStrokePolyline& line)
{
    m_innerL = m_halfLeft > 0.0f ? m_halfLeft : 0.0f;
    m_innerR = m_halfRight > 0.0f ? m_halfRight : 0.0f;
    m_outerL = m_innerL + m_fringeLeft;
    m_outerR = m_innerR + m_fringeRight;
    // One positive half width is enough for a body. With both at zero only the fringes are drawn,
    // and the two sides can share centre vertices unless their tags differ.
    m_body = m_innerL > 0.0f || m_innerR > 0.0f;
    m_separateRight = m_body || m_leftTag != m_rightTag;

    uint32_t n = line.Size();
    auto at = [&](uint32_t i) { return Point{line[i].x, line[i].y}; };
    // Unit direction from point i to the next, wrapping from the last point to the first. The
    // stored length must be that distance and not zero.
    auto dir = [&](uint32_t i) {
        uint32_t j = i + 1 < n ? i + 1 : 0;
        float l = line[i].length;
        return Point{(line[j].x - line[i].x) / l, (line[j].y - line[i].y) / l};
    };
    auto leftOf = [](Point d) { return Point{-d.y, d.x}; };

    if (line.IsClosed())
    {
        Across end0, start0, end, start;
        // Point 0 is built first: `start0` opens the first segment, and `end0` is kept to close
        // the ring after the last corner.
        Corner(at(0), dir(n - 1), dir(0), line[n - 1].length, line[0].length, &end0, &start0);
        Across previous = start0;
        for (uint32_t i = 1; i < n; ++i)
        {
            Corner(at(i), dir(i - 1), dir(i), line[i - 1].length, line[i].length, &end, &start);
            Body(previous, end);
            previous = start;
        }
        Body(previous, end0);
        return;
    }

    Point first = at(0), last = at(n - 1);
    Point d0 = dir(0), dn = dir(n - 2);
    // A square cap is a butt cap with its end point moved out by the mean half width: half widths
    // 3 and 5 move it by 4.
    float halfMean = (m_halfLeft + m_halfRight) * 0.5f;
    if (m_startCap == kQvxCapSquare)
        first = Point{first.x - d0.x * halfMean, first.y - d0.y * halfMean};
    if (m_endCap == kQvxCapSquare)
        last = Point{last.x + dn.x * halfMean, last.y + dn.y * halfMean};
    Across begin = Offsets(first, leftOf(d0));
    Cap(first, Point{-d0.x, -d0.y}, begin, m_startCap == kQvxCapRound ? kQvxCapRound : kQvxCapButt, true);
    Across previous = begin, end, start;
    for (uint32_t i = 1; i + 1 < n; ++i)
    {
        Corner(at(i), dir(i - 1), dir(i), line[i - 1].length, line[i].length, &end, &start);
        Body(previous, end);
        previous = start;
    }
    Across finish = Offsets(last, leftOf(dn));
    Body(previous, finish);
    Cap(last, dn, finish, m_endCap == kQvxCapRound ? kQvxCapRound : kQvxCapButt, false);
}
