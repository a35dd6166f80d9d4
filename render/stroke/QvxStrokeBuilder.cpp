/*
 * Computes the outline of a stroked line as closed contours. Source points are gathered into the
 * member polyline, and each polyline is walked along one side and, where the stroke has two, back
 * along the other. Every corner goes through Join and each end of an open line through Cap, and
 * both write points straight to the destination's current path. The tolerance is taken from the
 * destination at the start of a call, so it must be set there beforehand, as must the half width,
 * join, caps and miter limit here.
 */
#include "render/stroke/QvxStrokeBuilder.h"

#include <cmath>

#include "render/mesh/QvxFlatPathSet.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kMaxArcSteps = 1024;

// The steps of an arc of radius r and angle a whose chords stay within t / 4 of it.
uint32_t ArcSteps(float r, float t, float a)
{
    // Written as negated comparisons so that a NaN radius or angle also ends here. Example for the
    // steps below: r = 10, t = 4 and a = pi give a ratio of 0.909, a step of 0.859 and a / step =
    // 3.66, so 4 steps.
    if (!(r > 0.0f) || !(a > 0.0f))
        return 1;
    float ratio = r / (r + t * 0.25f);
    float step = 2.0f * std::acos(ratio);
    // When t is tiny against r the ratio rounds to 1 and acos gives 0, which must not become a
    // divisor.
    if (!(step > 0.0f))
        return kMaxArcSteps;
    float n = std::floor(a / step) + 1.0f;
    // The limit is applied while n is still a float, since converting a float too large for
    // uint32_t is undefined.
    return n >= float(kMaxArcSteps) ? kMaxArcSteps : uint32_t(n);
}
}

void QvxStrokeBuilder::SetHalfWidth(float halfWidth)
{
    if (!std::isfinite(halfWidth))
        halfWidth = 0.0f;
    // The sign only picks the side for a polyline closed by force; all offsets are computed from
    // the absolute value.
    m_halfWidth = halfWidth;
    m_width = std::fabs(halfWidth);
}

void QvxStrokeBuilder::StrokePathSet(const QvxFlatPathSet& source, int32_t lineStyle, QvxFlatPathSet& destination,
                                     bool open)
{
    m_tolerance = destination.Tolerance() > 0.0f ? destination.Tolerance() : 1.0f;
    m_polyline.Collect(source, lineStyle, !open,
                       [&](QvxStrokePolyline& line) { StrokePolyline(line, destination, open); });
}

void QvxStrokeBuilder::StrokePath(const QvxFlatPathSet& source, uint32_t pathIndex, QvxFlatPathSet& destination,
                                  bool open)
{
    if (pathIndex >= source.PathCount())
        return;
    // One path alone: a set view of it would cost a copy, so collect with its own style
    // and stop at the path by finishing right after it.
    m_tolerance = destination.Tolerance() > 0.0f ? destination.Tolerance() : 1.0f;
    const QvxFlatPath& path = source.Path(pathIndex);
    m_polyline.Clear();
    for (uint32_t i = 0; i < path.count; ++i)
    {
        // Points that are not finite are skipped, so their neighbours become joined directly.
        VPointF p = source.Point(path.first + i);
        if (std::isfinite(p.x) && std::isfinite(p.y) && !m_polyline.Append(p.x, p.y))
            return;
    }
    if (m_polyline.Size() < 2)
        return;
    m_polyline.Finish(!open);
    // Counted again after Finish because an open line needs points 0 and 1 in StrokePolyline.
    if (m_polyline.Size() >= 2)
        StrokePolyline(m_polyline, destination, open);
}

void QvxStrokeBuilder::StrokePolyline(QvxStrokePolyline& line, QvxFlatPathSet& out, bool open)
{
    uint32_t n = line.Size();
    auto at = [&](uint32_t i) { return Point{line[i].x, line[i].y}; };
    if (line.IsClosed())
    {
        auto forward = [&] {
            for (uint32_t i = 0; i < n; ++i)
            {
                // line[i].length belongs to the segment from point i to point i + 1, so the
                // segment arriving at i has its length at p. The modulo wraps the ends: with n = 4
                // and i = 0, p is 3 and q is 1.
                uint32_t p = (i + n - 1) % n, q = (i + 1) % n;
                Join(out, at(p), at(i), at(q), line[p].length, line[i].length);
            }
        };
        auto backward = [&] {
            for (uint32_t k = n; k-- > 0;)
            {
                // Walking the points in reverse flips the segment normals, so the same Join yields
                // the opposite side. The two contours wind in opposite directions and cancel
                // inside the inner one, leaving a ring.
                uint32_t p = (k + 1) % n, q = (k + n - 1) % n;
                Join(out, at(p), at(k), at(q), line[k].length, line[q].length);
            }
        };
        if (open)
        {
            out.BeginPath(0, -1, -1);
            forward();
            out.ClosePath();
            out.BeginPath(0, -1, -1);
            backward();
            out.ClosePath();
        }
        else if (m_halfWidth != 0.0f)
        {
            out.BeginPath(0, -1, -1);
            if (m_halfWidth > 0.0f)
                forward();
            else
                backward();
            out.ClosePath();
        }
        return;
    }
    out.BeginPath(0, -1, -1);
    Point first = at(0), second = at(1);
    float l = line[0].length;
    // The cap direction points out of the line, from the second point to the first. Segment
    // lengths are divisors here and in Join, so they must not be 0.
    Cap(out, first, Point{(first.x - second.x) / l, (first.y - second.y) / l}, m_startCap);
    for (uint32_t i = 1; i + 1 < n; ++i)
        Join(out, at(i - 1), at(i), at(i + 1), line[i - 1].length, line[i].length);
    Point last = at(n - 1), before = at(n - 2);
    l = line[n - 2].length;
    Cap(out, last, Point{(last.x - before.x) / l, (last.y - before.y) / l}, m_endCap);
    // Visits points n - 2 down to 1; a line of two points has no corners and the loop body does
    // not run.
    for (uint32_t i = n - 1; i-- > 1;)
        Join(out, at(i + 1), at(i), at(i - 1), line[i].length, line[i - 1].length);
    out.ClosePath();
}

void QvxStrokeBuilder::Arc(QvxFlatPathSet& out, Point c, float start, float sweep)
{
    uint32_t steps = ArcSteps(m_width, m_tolerance, sweep);
    // Both ends of the arc are emitted, giving steps + 1 points.
    for (uint32_t i = 0; i <= steps; ++i)
    {
        float a = start + sweep * float(i) / float(steps);
        out.AddPoint(c.x + m_width * std::cos(a), c.y + m_width * std::sin(a));
    }
}

void QvxStrokeBuilder::Cap(QvxFlatPathSet& out, Point p, Point d, int kind)
{
    // The contour arrives on the left of the outward direction d (the side of the
    // normal) and leaves on its right.
    float w = m_width;
    Point n{d.y, -d.x};
    switch (kind)
    {
    case kQvxCapRound:
        // Half a turn of increasing angle from the normal passes through d, so the cap bulges
        // outwards. For d = (1, 0) the normal is (0, -1) and the arc runs from -90 through 0 to 90
        // degrees.
        Arc(out, p, std::atan2(n.y, n.x), kPi);
        break;
    case kQvxCapSquare:
        out.AddPoint(p.x + (n.x + d.x) * w, p.y + (n.y + d.y) * w);
        out.AddPoint(p.x + (d.x - n.x) * w, p.y + (d.y - n.y) * w);
        break;
    default:
        out.AddPoint(p.x + n.x * w, p.y + n.y * w);
        out.AddPoint(p.x - n.x * w, p.y - n.y * w);
        break;
    }
}

void QvxStrokeBuilder::Join(QvxFlatPathSet& out, Point a, Point v, Point b, float l0, float l1)
{
    float w = m_width;
    Point d0{(v.x - a.x) / l0, (v.y - a.y) / l0};
    Point d1{(b.x - v.x) / l1, (b.y - v.y) / l1};
    Point n0{d0.y * w, -d0.x * w};
    Point n1{d1.y * w, -d1.x * w};
    Point p0{v.x + n0.x, v.y + n0.y};  // end of the incoming offset line
    Point p1{v.x + n1.x, v.y + n1.y};  // start of the outgoing one
    float cross = (v.x - a.x) * (b.y - v.y) - (v.y - a.y) * (b.x - v.x);
    // The cross product is l0 x l1 x sine of the turn, so the threshold loosens for short
    // segments: with both lengths 10, e is 0.2 and turns with a sine below 0.002 count as
    // straight.
    float e = (l0 + l1) * 0.01f;
    bool parallel = std::fabs(cross) < e;
    float dot = d0.x * d1.x + d0.y * d1.y;

    // Intersection of the two offset lines: v + (n0 + n1) / (1 + cos).
    auto meet = [&](Point* x) {
        float k = 1.0f + dot;
        // A path that folds back on itself has a cosine near -1 and no usable meeting point; NaN
        // fails this test too. For a right angle k is 1 and the point lies at w x 1.414 from the
        // corner.
        if (!(k > 1e-6f))
            return false;
        x->x = v.x + (n0.x + n1.x) / k;
        x->y = v.y + (n0.y + n1.y) / k;
        return std::isfinite(x->x) && std::isfinite(x->y);
    };

    // The normal side is inside the turn when the path turns towards it.
    bool inside = cross < 0.0f;
    if (parallel && dot > 0.0f)
    {
        // Averages the four ends of the two nearly collinear offset segments. For a = (0, 0), v =
        // (10, 0), b = (20, 0) and w = 1 this gives (10, -1).
        out.AddPoint((a.x + n0.x + p0.x + p1.x + b.x + n1.x) * 0.25f, (a.y + n0.y + p0.y + p1.y + b.y + n1.y) * 0.25f);
        return;
    }
    if (inside)
    {
        Point x;
        float reach = l0 < l1 ? l0 : l1;
        if (meet(&x) && (x.x - v.x) * (x.x - v.x) + (x.y - v.y) * (x.y - v.y) <= reach * reach)
        {
            out.AddPoint(x.x, x.y);
        }
        else
        {
            out.AddPoint(p0.x, p0.y);
            out.AddPoint(p1.x, p1.y);
        }
        return;
    }

    int kind = m_joinKind;
    if (kind == kQvxJoinRound || kind == kQvxJoinBevel)
    {
        float mx = (n0.x + n1.x) * 0.5f, my = (n0.y + n1.y) * 0.5f;
        float m = std::sqrt(mx * mx + my * my);
        Point x;
        // w - m is how far a bevel's middle falls short of the full circle. If that is under an
        // eighth of the tolerance, one point replaces the join: with w = 10 and tolerance 1, a
        // turn of 15 degrees gives 0.086 and qualifies, one of 20 degrees gives 0.152 and does
        // not.
        if (m_tolerance * 0.125f > w - m && meet(&x))
        {
            out.AddPoint(x.x, x.y);
            return;
        }
    }
    if (kind <= kQvxJoinMiterRound)
    {
        Point x;
        float limit = m_miterLimit * w;
        if (meet(&x) && (x.x - v.x) * (x.x - v.x) + (x.y - v.y) * (x.y - v.y) <= limit * limit)
        {
            out.AddPoint(x.x, x.y);
            return;
        }
        if (kind == kQvxJoinMiterCut)
        {
            // Where the offset lines reach the limit distance from the corner.
            float reach = limit * limit - w * w;
            // With w = 10 and a miter limit of 2 the reach is 400 - 100 and t is 17.3. A limit
            // below 1 makes it negative, and t = 0 leaves a plain bevel.
            float t = reach > 0.0f ? std::sqrt(reach) : 0.0f;
            out.AddPoint(p0.x + d0.x * t, p0.y + d0.y * t);
            out.AddPoint(p1.x - d1.x * t, p1.y - d1.y * t);
            return;
        }
        kind = kind == kQvxJoinMiterBevel ? kQvxJoinBevel : kQvxJoinRound;
    }
    if (kind == kQvxJoinRound)
    {
        float start = std::atan2(n0.y, n0.x);
        float end = std::atan2(n1.y, n1.x);
        // atan2 jumps from 180 to -180 degrees. An outer corner turns with increasing angle, so a
        // start of 170 and an end of -170 must become a sweep of 20, not -340.
        if (end < start)
            end += 2.0f * kPi;
        Arc(out, v, start, end - start);
        return;
    }
    out.AddPoint(p0.x, p0.y);
    out.AddPoint(p1.x, p1.y);
}
