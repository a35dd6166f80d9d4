/*
 * Turns polylines into indexed triangles, appending to vertex and triangle lists shared by the
 * whole path set. StrokePathSet empties the lists and has m_polyline pass its lines to
 * StrokePolyline, which derives the widths for that line and walks its points. A point yields
 * vertex indices across the stroke, from Offsets at an open end and from Corner elsewhere; Body
 * joins neighbouring sets and Cap finishes open ends. These helpers read the derived widths, so
 * StrokePolyline must set them first. Absent or failed vertices travel as kNone, and Tri drops the
 * triangles that would use them.
 */
#include "render/stroke/QvxStroker.h"

#include <cmath>

#include "render/mesh/QvxFlatPathSet.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kMaxArcSteps = 1024;

// Counts the straight steps for an arc of angle a at radius r. A chord that touches radius r
// inside a circle a quarter tolerance larger spans 2 * acos(r / (r + t / 4)). With r = 10 and t =
// 1 that is about 0.443 radians, so a half circle gives about 7.1, floored and raised to 8.
uint32_t ArcSteps(float r, float t, float a)
{
    // Negated comparisons let NaN end here too, with a single step.
    if (!(r > 0.0f) || !(a > 0.0f))
        return 1;
    float step = 2.0f * std::acos(r / (r + t * 0.25f));
    // A tolerance tiny against r rounds the ratio to 1 and the step to 0; a negative one can give
    // NaN. Neither can divide the angle, so both take the cap.
    if (!(step > 0.0f))
        return kMaxArcSteps;
    float n = std::floor(a / step) + 1.0f;
    // Compared as a float before the cast, because converting a value beyond the uint32_t range is
    // undefined.
    return n >= float(kMaxArcSteps) ? kMaxArcSteps : uint32_t(n);
}

float Finite(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}
}

void QvxStroker::SetHalfWidths(float left, float right)
{
    // Negative widths are kept here and count as 0 once StrokePolyline derives the inner widths.
    m_halfLeft = Finite(left);
    m_halfRight = Finite(right);
}

void QvxStroker::SetFringeWidths(float left, float right)
{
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
    // Counts whole pages rather than elements, so the first vertex already costs a full page.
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
    // Emptying first restarts the vertex numbering at 0; the polylines of this call then share one
    // numbering.
    ClearOutput();
    m_polyline.Collect(paths, lineStyle, false, [this](const QvxStrokePolyline& line) { StrokePolyline(line); });
}

uint32_t QvxStroker::Add(Point p, int32_t tag)
{
    // The size before the push is the new vertex's index. A failed push returns kNone, so lost
    // memory costs triangles instead of leaving indices to vertices that do not exist.
    uint32_t index = m_vertices.Size();
    if (!m_vertices.PushBack(QvxStrokeVertex{p.x, p.y, tag}))
        return kNone;
    return index;
}

void QvxStroker::Tri(uint32_t a, uint32_t b, uint32_t c)
{
    // Equal indices mean a triangle without area, as where one inner vertex serves both sides.
    // Dropping them here lets callers emit the same pattern for collapsed cases.
    if (a == kNone || b == kNone || c == kNone || a == b || b == c || a == c)
        return;
    m_triangles.PushBack(QvxStrokeTriangle{{a, b, c}});
}

QvxStroker::Across QvxStroker::Offsets(Point v, Point left)
{
    // With v = (0, 0), left = (0, 1), inner widths 2 and fringes 0.5, the four points lie at y =
    // 2, -2, 2.5 and -2.5.
    Across a;
    a.li = Add(Point{v.x + left.x * m_innerL, v.y + left.y * m_innerL}, m_leftTag);
    a.ri = m_separateRight ? Add(Point{v.x - left.x * m_innerR, v.y - left.y * m_innerR}, m_rightTag) : a.li;
    a.lo = m_fringeLeft > 0.0f ? Add(Point{v.x + left.x * m_outerL, v.y + left.y * m_outerL}, -1) : kNone;
    a.ro = m_fringeRight > 0.0f ? Add(Point{v.x - left.x * m_outerR, v.y - left.y * m_outerR}, -1) : kNone;
    return a;
}

void QvxStroker::Body(const Across& from, const Across& to)
{
    // Without an inner width the body has no area, even where differing tags give two inner
    // vertices, so only the fringes are made.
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

// Steps round c from `start` through `sweep`. The caller supplies the first rim and fringe
// vertices and gets the last ones back, so that RoundJoin can start the next segment on exactly
// those. Whether firstOuter exists decides if a fringe is made.
void QvxStroker::Fan(Point c, uint32_t inside, float r0, float r1, float start, float sweep, int32_t innerTag,
                     uint32_t firstInner, uint32_t firstOuter, uint32_t* lastInner, uint32_t* lastOuter)
{
    // The step count follows the mean outer width of both sides, not r1, which for a join is the
    // width of one side.
    float meanOuter = (m_outerL + m_outerR) * 0.5f;
    uint32_t steps = ArcSteps(meanOuter, m_tolerance, std::fabs(sweep));
    uint32_t inner = firstInner, outer = firstOuter;
    bool fringe = firstOuter != kNone;
    for (uint32_t i = 1; i <= steps; ++i)
    {
        float a = start + sweep * float(i) / float(steps);
        float ca = std::cos(a), sa = std::sin(a);
        // With no inner radius the rim stays on `inside`; the second fringe triangle then repeats
        // an index and Tri drops it.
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

// A corner seen from its turn: which side lies inside, the widths and tags on either
// side, and where the offset lines meet.
struct QvxStroker::CornerFrame
{
    Point v, d0, d1;
    Point left0, left1;
    // The sum of both left normals: the offset lines meet along it.
    Point bis;
    // 1 plus the cosine of the turn: 2 straight on, 0 for a full reversal. Meet divides by it, so
    // Meet may be used only while `meets` holds.
    float k;
    bool meets;
    // +1 for the left side, -1 for the right, of the inside and the outside of the turn.
    float sIn, sOut;
    bool insideLeft;
    float innerIn, outerIn, innerOut, outerOut;
    bool fringeIn, fringeOut;
    int32_t tagIn, tagOut;
    // The vertex on the corner itself, made once when a side needs it.
    uint32_t centre;

    // Where the offset lines at `o` on side `s` meet.
    Point Meet(float s, float o) const { return Point{v.x + s * o * bis.x / k, v.y + s * o * bis.y / k}; }
    // The point at `o` along the normal `p` on side `s`.
    Point Along(Point p, float s, float o) const { return Point{v.x + s * o * p.x, v.y + s * o * p.y}; }
};

QvxStroker::CornerFrame QvxStroker::FrameCorner(Point v, Point d0, Point d1) const
{
    CornerFrame f;
    f.v = v;
    f.d0 = d0;
    f.d1 = d1;
    // For d0 = (1, 0) and d1 = (0, 1) the left normals are (0, 1) and (-1, 0), bis is (-1, 1) and
    // k is 1, so left offset lines at 2 meet at v + (-2, 2). The cross product is 1, which puts
    // the left side inside.
    f.left0 = Point{-d0.y, d0.x};
    f.left1 = Point{-d1.y, d1.x};
    float cross = d0.x * d1.y - d0.y * d1.x;
    float dot = d0.x * d1.x + d0.y * d1.y;
    f.k = 1.0f + dot;
    f.meets = f.k > 1e-6f;
    // Turning towards the left puts the left side inside the turn.
    f.sIn = cross > 0.0f ? 1.0f : -1.0f;
    f.sOut = -f.sIn;
    f.insideLeft = cross > 0.0f;
    f.innerIn = f.insideLeft ? m_innerL : m_innerR;
    f.outerIn = f.insideLeft ? m_outerL : m_outerR;
    f.innerOut = f.insideLeft ? m_innerR : m_innerL;
    f.outerOut = f.insideLeft ? m_outerR : m_outerL;
    f.fringeIn = (f.insideLeft ? m_fringeLeft : m_fringeRight) > 0.0f;
    f.fringeOut = (f.insideLeft ? m_fringeRight : m_fringeLeft) > 0.0f;
    f.tagIn = f.insideLeft ? m_leftTag : m_rightTag;
    f.tagOut = f.insideLeft ? m_rightTag : m_leftTag;
    if (!m_separateRight)
        f.tagIn = f.tagOut = m_leftTag;
    f.bis = Point{f.left0.x + f.left1.x, f.left0.y + f.left1.y};
    f.centre = kNone;
    return f;
}

uint32_t QvxStroker::CornerCentre(CornerFrame& f, int32_t tag)
{
    // Both sides share this vertex when their inner widths are 0. It keeps the tag of whichever
    // side asks first, and Corner handles the inside first.
    if (f.centre == kNone)
        f.centre = Add(f.v, tag);
    return f.centre;
}

QvxStroker::CornerSide QvxStroker::CornerInside(CornerFrame& f, float reach)
{
    // Where the inner offset lines meet before either segment ends, one vertex serves
    // both; otherwise each segment keeps its own.
    CornerSide in;
    bool overlap = true;
    if (f.meets)
    {
        // Tested at the outer width: the inner meeting point lies no farther out, so it fits
        // whenever this one does.
        Point x = f.Meet(f.sIn, f.outerIn);
        float dx = x.x - f.v.x, dy = x.y - f.v.y;
        // Taking the squared offset from the squared distance leaves the squared run along the
        // segment. A right angle at offset 2 meets at squared distance 8, and 8 - 4 is a run of 2,
        // so both segments must be at least 2 long.
        float run2 = dx * dx + dy * dy - f.outerIn * f.outerIn;
        overlap = !(run2 <= reach * reach);
    }
    if (!overlap)
    {
        in.endInner = in.startInner =
            f.innerIn > 0.0f ? Add(f.Meet(f.sIn, f.innerIn), f.tagIn) : CornerCentre(f, f.tagIn);
        if (f.fringeIn)
            in.endOuter = in.startOuter = Add(f.Meet(f.sIn, f.outerIn), -1);
    }
    else
    {
        in.endInner = f.innerIn > 0.0f ? Add(f.Along(f.left0, f.sIn, f.innerIn), f.tagIn) : CornerCentre(f, f.tagIn);
        in.startInner = f.innerIn > 0.0f ? Add(f.Along(f.left1, f.sIn, f.innerIn), f.tagIn) : in.endInner;
        if (f.fringeIn)
        {
            in.endOuter = Add(f.Along(f.left0, f.sIn, f.outerIn), -1);
            in.startOuter = Add(f.Along(f.left1, f.sIn, f.outerIn), -1);
        }
    }
    return in;
}

QvxStroker::JoinLayout QvxStroker::ChooseJoinLayout(const CornerFrame& f, float limit) const
{
    float bisLength = std::sqrt(f.bis.x * f.bis.x + f.bis.y * f.bis.y);
    // Half the length of bis is the cosine of half the turn, so this measures how far the chord
    // between the outer offset points cuts inside the offset radius. At outer width 10 and
    // tolerance 1 the bound is 0.0625, which admits turns up to about 12.8 degrees.
    bool flat = f.meets && f.outerOut - f.outerOut * bisLength * 0.5f <= m_tolerance / 16.0f;
    if (flat)
        return kJoinMiter;
    // Relies on the order of the join kinds: the miter kinds must not be numbered above
    // kQvxJoinMiterRound, nor the others at or below it.
    if (m_joinKind <= kQvxJoinMiterRound)
    {
        Point x = f.meets ? f.Meet(f.sOut, f.outerOut) : f.v;
        float dx = x.x - f.v.x, dy = x.y - f.v.y;
        if (f.meets && dx * dx + dy * dy <= limit * limit)
            return kJoinMiter;
        return m_joinKind == kQvxJoinMiterCut ? kJoinCut : (m_joinKind == kQvxJoinMiterBevel ? kJoinBevel : kJoinRound);
    }
    return m_joinKind == kQvxJoinRound ? kJoinRound : kJoinBevel;
}

QvxStroker::CornerSide QvxStroker::MiterJoin(CornerFrame& f)
{
    CornerSide out;
    // Meet is linear in the offset, so scaling the outer tip lands on the meeting point of the
    // inner offset lines: inner 1.5 and outer 2 put it 0.75 of the way out. A zero outer width
    // takes 1 to avoid 0 / 0.
    float ratio = f.outerOut > 0.0f ? f.innerOut / f.outerOut : 1.0f;
    Point x = f.Meet(f.sOut, f.outerOut);
    Point xi{f.v.x + (x.x - f.v.x) * ratio, f.v.y + (x.y - f.v.y) * ratio};
    out.endInner = out.startInner = f.innerOut > 0.0f ? Add(xi, f.tagOut) : CornerCentre(f, f.tagOut);
    if (f.fringeOut)
        out.endOuter = out.startOuter = Add(x, -1);
    return out;
}

QvxStroker::CornerSide QvxStroker::RoundJoin(CornerFrame& f, uint32_t inside)
{
    CornerSide out;
    Point a{f.sOut * f.left0.x, f.sOut * f.left0.y}, b{f.sOut * f.left1.x, f.sOut * f.left1.y};
    float a0 = std::atan2(a.y, a.x), a1 = std::atan2(b.y, b.x);
    // The right side turns with growing angles, the left with shrinking ones.
    if (f.sOut < 0.0f)
    {
        // atan2 jumps at 180 degrees. A left turn from 170 to -170 becomes 170 to 190, a sweep of
        // 20 degrees forward instead of 340 back.
        if (a1 < a0)
            a1 += 2.0f * kPi;
    }
    else if (a1 > a0)
        a1 -= 2.0f * kPi;
    out.endInner = f.innerOut > 0.0f ? Add(f.Along(f.left0, f.sOut, f.innerOut), f.tagOut) : CornerCentre(f, f.tagOut);
    if (f.fringeOut)
        out.endOuter = Add(f.Along(f.left0, f.sOut, f.outerOut), -1);
    // With no inner width outside the turn, the arc's rim is the corner itself. Fan would
    // otherwise collapse it onto the inside vertex and pull the fringe across the stroke.
    if (f.innerOut <= 0.0f && inside != out.endInner)
        inside = out.endInner;
    Fan(f.v, inside, f.innerOut, f.outerOut, a0, a1 - a0, f.tagOut, out.endInner, out.endOuter, &out.startInner,
        &out.startOuter);
    return out;
}

QvxStroker::CornerSide QvxStroker::StraightJoin(CornerFrame& f, bool cut, float limit, uint32_t inside)
{
    CornerSide out;
    float ratio = f.outerOut > 0.0f ? f.innerOut / f.outerOut : 1.0f;
    Point p0 = f.Along(f.left0, f.sOut, f.outerOut), p1 = f.Along(f.left1, f.sOut, f.outerOut);
    if (cut)
    {
        // Moving along the offset line by the root of limit² - outer² puts the point exactly at
        // the limit distance: outer 3 and limit 5 give 4. A limit below the outer width gives 0,
        // the same points as a bevel.
        float room = limit * limit - f.outerOut * f.outerOut;
        float t = room > 0.0f ? std::sqrt(room) : 0.0f;
        p0 = Point{p0.x + f.d0.x * t, p0.y + f.d0.y * t};
        p1 = Point{p1.x - f.d1.x * t, p1.y - f.d1.y * t};
    }
    Point i0{f.v.x + (p0.x - f.v.x) * ratio, f.v.y + (p0.y - f.v.y) * ratio};
    Point i1{f.v.x + (p1.x - f.v.x) * ratio, f.v.y + (p1.y - f.v.y) * ratio};
    out.endInner = f.innerOut > 0.0f ? Add(i0, f.tagOut) : CornerCentre(f, f.tagOut);
    out.startInner = f.innerOut > 0.0f ? Add(i1, f.tagOut) : out.endInner;
    if (f.fringeOut)
    {
        out.endOuter = Add(p0, -1);
        out.startOuter = Add(p1, -1);
    }
    if (f.innerOut > 0.0f)
        Tri(inside, out.endInner, out.startInner);
    if (f.fringeOut)
    {
        Tri(out.endInner, out.endOuter, out.startOuter);
        Tri(out.endInner, out.startOuter, out.startInner);
    }
    return out;
}

void QvxStroker::Corner(Point v, Point d0, Point d1, float l0, float l1, Across* end, Across* start)
{
    CornerFrame f = FrameCorner(v, d0, d1);
    // Must come before the join, whose body triangles run to in.endInner. The shorter segment
    // bounds how far the inside meeting point may reach.
    CornerSide in = CornerInside(f, l0 < l1 ? l0 : l1);

    // The limit is a distance from the corner. The miter tip lies outerOut / cos(half the turn)
    // away, so a miter limit of 4 allows turns up to about 151 degrees.
    float limit = m_miterLimit * f.outerOut;
    JoinLayout layout = ChooseJoinLayout(f, limit);
    CornerSide out;
    if (layout == kJoinMiter)
        out = MiterJoin(f);
    else if (layout == kJoinRound)
        out = RoundJoin(f, in.endInner);
    else
        out = StraightJoin(f, layout == kJoinCut, limit, in.endInner);

    if (!m_separateRight)
    {
        // One inner vertex serves both sides: both lie on the centre line.
        out.endInner = in.endInner;
        out.startInner = in.startInner;
    }
    // Translates inside and outside of the turn back to left and right, the order in which Body
    // and Cap read an Across.
    if (f.insideLeft)
    {
        *end = Across{in.endInner, out.endInner, in.endOuter, out.endOuter};
        *start = Across{in.startInner, out.startInner, in.startOuter, out.startOuter};
    }
    else
    {
        *end = Across{out.endInner, in.endInner, out.endOuter, in.endOuter};
        *start = Across{out.startInner, in.startInner, out.startOuter, in.startOuter};
    }
}

void QvxStroker::Cap(Point p, Point u, const Across& end, int kind, bool atStart)
{
    bool fringe = m_fringeLeft > 0.0f || m_fringeRight > 0.0f;
    if (kind == kQvxCapRound)
    {
        float innerMean = (m_innerL + m_innerR) * 0.5f;
        float outerMean = (m_outerL + m_outerR) * 0.5f;
        // From the travel direction's left side round the tip to its right side.
        float base = std::atan2(u.y, u.x);
        // `u` points out of the stroke, so at the start it opposes the travel direction and both
        // the offset and the sweep change sign. For travel along +x both arcs begin towards (0,
        // 1).
        float start = atStart ? base - kPi * 0.5f : base + kPi * 0.5f;
        float sweep = atStart ? kPi : -kPi;
        uint32_t firstInner = end.li;
        uint32_t firstOuter = end.lo;
        // Fan makes a fringe only when it gets a first outer vertex. With a fringe on the right
        // alone the left has none, so one is added where the arc starts.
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
    float f = (m_fringeLeft + m_fringeRight) * 0.5f;
    // Copies an end vertex outward as a fringe vertex; kNone passes through, so a side without a
    // fringe stays without one.
    auto moved = [&](uint32_t index) {
        if (index == kNone)
            return kNone;
        QvxStrokeVertex q = m_vertices[index];
        return Add(Point{q.x + u.x * f, q.y + u.y * f}, -1);
    };
    uint32_t li = moved(end.li);
    uint32_t ri = end.ri == end.li ? li : moved(end.ri);
    uint32_t lo = moved(end.lo), ro = moved(end.ro);
    // The triangle pattern of Body, running from the end's vertices to their moved copies.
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

void QvxStroker::StrokePolyline(const QvxStrokePolyline& line)
{
    m_innerL = m_halfLeft > 0.0f ? m_halfLeft : 0.0f;
    m_innerR = m_halfRight > 0.0f ? m_halfRight : 0.0f;
    m_outerL = m_innerL + m_fringeLeft;
    m_outerR = m_innerR + m_fringeRight;
    m_body = m_innerL > 0.0f || m_innerR > 0.0f;
    // Differing tags need two inner vertices even at zero width, since a vertex carries one tag.
    m_separateRight = m_body || m_leftTag != m_rightTag;

    uint32_t n = line.Size();
    auto at = [&](uint32_t i) { return Point{line[i].x, line[i].y}; };
    // Direction from point i to the next, wrapping to point 0 for the closing segment. It divides
    // by the stored length, which must not be 0.
    auto dir = [&](uint32_t i) {
        uint32_t j = i + 1 < n ? i + 1 : 0;
        float l = line[i].length;
        return Point{(line[j].x - line[i].x) / l, (line[j].y - line[i].y) / l};
    };
    auto leftOf = [](Point d) { return Point{-d.y, d.x}; };

    if (line.IsClosed())
    {
        Across end0, start0, end, start;
        // The first corner is made before any segment: its start set begins the first body and its
        // end set is held back to finish the closing one. Three points thus give three corners and
        // three bodies.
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

    // An open line needs at least two points, or n - 2 wraps around.
    Point first = at(0), last = at(n - 1);
    Point d0 = dir(0), dn = dir(n - 2);
    float halfMean = (m_halfLeft + m_halfRight) * 0.5f;
    // Square ends move before Offsets runs, so the extension becomes part of the end segments and
    // Cap treats them as butt.
    if (m_startCap == kQvxCapSquare)
        first = Point{first.x - d0.x * halfMean, first.y - d0.y * halfMean};
    if (m_endCap == kQvxCapSquare)
        last = Point{last.x + dn.x * halfMean, last.y + dn.y * halfMean};
    Across begin = Offsets(first, leftOf(d0));
    Cap(first, Point{-d0.x, -d0.y}, begin, m_startCap == kQvxCapRound ? kQvxCapRound : kQvxCapButt, true);
    Across previous = begin, end, start;
    // Inner points only: a line of two points has no corner and gets one body from begin to
    // finish.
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
