/*
 * Compares what the tessellator produces with answers worked out straight from the input edges.
 * CheckShape drives it: Run loads the shape, tessellates it and copies out vertices and triangles,
 * while Segments turns the same shape into directed edges for ReferenceAreas and ReferenceStyle.
 * Faults are gathered as text and not asserted, so a test can print them with its own shape name
 * or seed. Styles are fill indices plus one throughout the checks, with 0 for unfilled.
 */
#pragma once

// Shapes and independent checks for the tessellator and stroker tests: generated paths,
// a ray-cast reference of the style at a point, an exact per-style area by slab
// decomposition (all edge crossings are slab boundaries), and the structural checks of
// the tessellator's output.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernel/math/VPointF.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxTessellator.h"

namespace tesscheck
{
// A run of connected points with the fill index on either side of its direction of travel, -1 for
// no fill. It is not closed unless the last point repeats the first.
struct Path
{
    std::vector<VPointF> points;
    int32_t left = -1;
    int32_t right = -1;
};
using Shape = std::vector<Path>;

inline void Fill(QvxFlatPathSet& set, const Shape& shape)
{
    // Drops what the set held before, so one set can serve several shapes.
    set.Reset();
    for (const Path& p : shape)
    {
        set.BeginPath(p.left, p.right, -1);
        for (const VPointF& q : p.points)
            set.AddPoint(q.x, q.y);
    }
}

// A closed polygon with the fill on its inside: points in clockwise screen order (y
// down) put the inside on the path's right... SWF edges carry both sides, so the caller
// names them.
inline Path Polygon(std::vector<VPointF> pts, int32_t left, int32_t right)
{
    Path p;
    p.points = std::move(pts);
    // Edges exist only between consecutive points, so the first point is repeated to get the
    // closing one: 4 corners become 5 points and 4 edges. An empty list has no front to repeat.
    if (!p.points.empty())
        p.points.push_back(p.points.front());
    p.left = left;
    p.right = right;
    return p;
}

// With x0 < x1 and y0 < y1 the corners run clockwise on the screen, so a right fill lies inside.
inline std::vector<VPointF> Rect(float x0, float y0, float x1, float y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A polygon of n corners, with the first not repeated since Polygon closes it. Growing angles run
// clockwise on the screen because y points down.
inline std::vector<VPointF> Circle(float cx, float cy, float r, int n, float phase = 0.0f)
{
    std::vector<VPointF> pts;
    for (int i = 0; i < n; ++i)
    {
        double a = phase + 2.0 * M_PI * i / n;
        pts.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a))});
    }
    return pts;
}

// Turning the direction round swaps the sides on which left and right lie, which is how a contour
// becomes a hole under the non-zero rule.
inline std::vector<VPointF> Reversed(std::vector<VPointF> pts)
{
    std::reverse(pts.begin(), pts.end());
    return pts;
}

// The direction from (x0, y0) to (x1, y1) is kept, as it decides the sign of the winding.
struct Segment
{
    double x0, y0, x1, y1;
    int32_t left, right;  // styles (fill + 1), 0 none
};

inline std::vector<Segment> Segments(const Shape& shape)
{
    std::vector<Segment> out;
    for (const Path& p : shape)
    {
        // Shifted by one so that 0 can mean no fill: index 0 becomes style 1 and -1 becomes 0.
        int32_t l = p.left >= 0 ? p.left + 1 : 0;
        int32_t r = p.right >= 0 ? p.right + 1 : 0;
        // The same style on both sides changes no counter, since its two updates cancel, so such a
        // path bounds nothing.
        if (l == r)
            continue;
        for (size_t i = 1; i < p.points.size(); ++i)
        {
            const VPointF& a = p.points[i - 1];
            const VPointF& b = p.points[i];
            // A NaN or infinite end would spoil the bounds, the sorting and the crossings computed
            // from the segments, so both edges at such a point are left out.
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
                continue;
            out.push_back({a.x, a.y, b.x, b.y, l, r});
        }
    }
    return out;
}

// The style at a point: per-style counters of the edges crossed by a ray to the left,
// the highest style whose counter is not zero (odd under even-odd).
inline int32_t ReferenceStyle(const std::vector<Segment>& segs, double px, double py, bool evenOdd)
{
    std::map<int32_t, int64_t> counters;
    for (const Segment& s : segs)
    {
        // The ends are ordered by y to simplify the height test below, and dir remembers whether
        // the edge really ran down (1) or up (-1).
        double ya = s.y0, yb = s.y1, xa = s.x0, xb = s.x1;
        int dir = 1;
        if (ya == yb)
            continue;
        if (ya > yb)
        {
            std::swap(ya, yb);
            std::swap(xa, xb);
            dir = -1;
        }
        // The lower end is excluded so that a corner shared by two edges counts once: at py = 10,
        // an edge over 0..10 is skipped and the next one over 10..20 is taken.
        if (!(ya <= py && py < yb))
            continue;
        double x = xa + (py - ya) * (xb - xa) / (yb - ya);
        if (x >= px)
            continue;
        // Crossing from the left of the edge to its right: a downward path has its left
        // fill on the +x side.
        if (evenOdd)
        {
            counters[s.left] ^= 1;
            counters[s.right] ^= 1;
        }
        else
        {
            // For a square of 100 with fill 0 on its right, a ray from (50, 50) meets the left
            // edge, which runs up. With dir = -1, style 1 gets 0 - (-1) = 1 and is found filled.
            counters[s.left] += dir;
            counters[s.right] -= dir;
        }
    }
    int32_t best = 0;
    // Where styles overlap the highest one wins. Counter 0 is filled in as well but is passed over
    // here.
    for (auto& [style, count] : counters)
        if (style > 0 && count != 0 && style > best)
            best = style;
    return best;
}

inline double DistanceToSegment(const Segment& s, double px, double py)
{
    double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    double len2 = dx * dx + dy * dy;
    // The nearest point is the projection onto the line, clamped to the ends. A segment of no
    // length uses its start, which avoids dividing by zero.
    double t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    double qx = s.x0 + t * dx - px, qy = s.y0 + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}

// Exact area per style: slabs between every endpoint height and every crossing height,
// inside which the edges are straight and do not cross.
inline std::map<int32_t, double> ReferenceAreas(const std::vector<Segment>& segs, bool evenOdd)
{
    std::vector<double> ys;
    for (const Segment& s : segs)
    {
        ys.push_back(s.y0);
        ys.push_back(s.y1);
    }
    for (size_t i = 0; i < segs.size(); ++i)
        for (size_t j = i + 1; j < segs.size(); ++j)
        {
            const Segment& a = segs[i];
            const Segment& b = segs[j];
            double rx = a.x1 - a.x0, ry = a.y1 - a.y0, sx = b.x1 - b.x0, sy = b.y1 - b.y0;
            // The cross product of the two directions is zero for parallel edges. These need no
            // crossing height even if they overlap, because their ends are in the list already.
            double d = rx * sy - ry * sx;
            if (d == 0)
                continue;
            double t = ((b.x0 - a.x0) * sy - (b.y0 - a.y0) * sx) / d;
            double u = ((b.x0 - a.x0) * ry - (b.y0 - a.y0) * rx) / d;
            // t and u are the positions along the two edges. Meeting at an end adds nothing new,
            // so just crossings inside both count.
            if (t > 0 && t < 1 && u > 0 && u < 1)
                ys.push_back(a.y0 + t * ry);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::map<int32_t, double> areas;
    struct Cut
    {
        double xm, x0, x1;
        const Segment* s;
    };
    std::vector<Cut> cuts;
    for (size_t k = 0; k + 1 < ys.size(); ++k)
    {
        double y0 = ys[k], y1 = ys[k + 1], ym = 0.5 * (y0 + y1);
        cuts.clear();
        for (const Segment& s : segs)
        {
            double lo = std::min(s.y0, s.y1), hi = std::max(s.y0, s.y1);
            // With the ends of the segments among the slab heights, a segment either spans a slab
            // or stays out of its interior. Horizontal ones bound no width and would divide by
            // zero in xat.
            if (s.y0 == s.y1 || lo > y0 || hi < y1)
                continue;
            auto xat = [&](double y) { return s.x0 + (y - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0); };
            cuts.push_back({xat(ym), xat(y0), xat(y1), &s});
        }
        // Edges may meet on the top or bottom of a slab and have equal x there, so they are
        // ordered by x at mid-height, where they have separated.
        std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.xm < b.xm; });
        std::map<int32_t, int64_t> counters;
        // After cut i has been crossed, the counters describe the gap up to cut i + 1. Nothing is
        // measured beyond the last cut, so the loop stops one short.
        for (size_t i = 0; i + 1 < cuts.size(); ++i)
        {
            const Segment& s = *cuts[i].s;
            int dir = s.y1 > s.y0 ? 1 : -1;
            if (evenOdd)
            {
                counters[s.left] ^= 1;
                counters[s.right] ^= 1;
            }
            else
            {
                counters[s.left] += dir;
                counters[s.right] -= dir;
            }
            int32_t best = 0;
            for (auto& [style, count] : counters)
                if (style > 0 && count != 0 && style > best)
                    best = style;
            // A trapezoid: the mean of its widths at top and bottom times its height. Widths 0 and
            // 10 over a height of 4 give 0.5 * 10 * 4 = 20.
            if (best > 0)
                areas[best] += 0.5 * ((cuts[i + 1].x0 - cuts[i].x0) + (cuts[i + 1].x1 - cuts[i].x1)) * (y1 - y0);
        }
    }
    return areas;
}

// Holds copies, so it stays valid after the tessellator is deleted.
struct Result
{
    std::vector<VPointF> vertices;
    struct Tri
    {
        uint32_t v[3];
        int32_t style;
    };
    std::vector<Tri> triangles;
    std::vector<std::string> faults;
    size_t pieces = 0;
};

// Twice the signed area, negative for clockwise on the screen: (0, 0), (10, 0), (10, 10) gives 0 *
// 0 - 10 * 10 = -100, an area of 50.
inline double TriCross(const std::vector<VPointF>& v, const uint32_t* t)
{
    const VPointF &a = v[t[0]], &b = v[t[1]], &c = v[t[2]];
    return double(b.y - a.y) * (c.x - b.x) - double(c.y - b.y) * (b.x - a.x);
}

// Tessellates, checks every piece for y-monotony (in the sweep's own axis) and
// triangulates every piece.
inline Result Run(QvxTessellator& tess, QvxFlatPathSet& set, const Shape& shape, bool evenOdd, bool quality,
                  bool regroup)
{
    Fill(set, shape);
    tess.m_evenOdd = evenOdd;
    tess.m_qualityTriangulation = quality;
    tess.m_regroupTriangles = regroup;
    tess.Tessellate(set, 1);
    Result r;
    for (uint32_t i = 0; i < tess.VertexCount(); ++i)
        r.vertices.push_back(tess.Vertex(i));
    bool rotated = tess.IsRotated();
    auto sweepPoint = [&](uint32_t i) {
        VPointF p = r.vertices[i];
        // When the tessellator swept along the other axis, a quarter turn brings the vertex into
        // sweep coordinates: (3, 5) becomes (-5, 3). The order checks below only hold there.
        return rotated ? VPointF{-p.y, p.x} : p;
    };
    // Has to come before the loop, which reports a style lower than that of the piece before it.
    tess.SortPiecesByStyle();
    r.pieces = tess.PieceCount();
    int32_t lastStyle = -1;
    for (uint32_t p = 0; p < tess.PieceCount(); ++p)
    {
        int32_t style = tess.PieceStyle(p);
        if (style < lastStyle)
            r.faults.push_back("pieces not sorted by style");
        lastStyle = style;
        if (style <= 0)
            r.faults.push_back("piece of style 0");
        // Entries: y never decreases; along each side (y, x) increases.
        bool haveSide[2] = {false, false};
        VPointF lastSide[2];
        float lastY = -1e30f;
        uint32_t previous = QvxTessellator::kNone;
        for (uint32_t e = tess.PieceFirstEntry(p); e != QvxTessellator::kNone; e = tess.EntryNext(e))
        {
            uint32_t value = tess.EntryValue(e);
            // The side bit is part of the comparison, so one vertex listed on the left and then on
            // the right is no repeat.
            if (value == previous)
                r.faults.push_back("entry repeated");
            previous = value;
            uint32_t index = value & ~QvxTessellator::kLeftSide;
            if (index >= r.vertices.size())
            {
                r.faults.push_back("entry index out of range");
                continue;
            }
            VPointF q = sweepPoint(index);
            // Equal heights pass, as horizontal edges give several entries at one y.
            if (q.y < lastY)
                r.faults.push_back("piece entries go up");
            lastY = q.y;
            int side = (value & QvxTessellator::kLeftSide) ? 0 : 1;
            if (haveSide[side] && (q.y < lastSide[side].y || (q.y == lastSide[side].y && q.x < lastSide[side].x)))
                r.faults.push_back("piece side not monotone");
            haveSide[side] = true;
            lastSide[side] = q;
        }
        // The triangles are read from index 0 after each call, so they must be fetched before the
        // next piece is triangulated.
        tess.TriangulatePiece(p);
        for (uint32_t t = 0; t < tess.TriangleCount(); ++t)
        {
            const QvxTessTriangle& tri = tess.Triangle(t);
            Result::Tri out{{tri.v[0], tri.v[1], tri.v[2]}, style};
            bool valid = true;
            for (uint32_t k = 0; k < 3; ++k)
                if (tri.v[k] >= r.vertices.size())
                    valid = false;
            if (!valid)
            {
                r.faults.push_back("triangle index out of range");
                // Dropped so that the later checks can use the indices on r.vertices without
                // testing them again.
                continue;
            }
            r.triangles.push_back(out);
        }
    }
    return r;
}

// 1 strictly inside (by more than eps), 0 outside, -1 on or near an edge.
inline int InsideTriangle(const std::vector<VPointF>& v, const Result::Tri& t, double px, double py, double eps)
{
    bool neg = false, pos = false, near = false;
    for (int k = 0; k < 3; ++k)
    {
        const VPointF& a = v[t.v[k]];
        const VPointF& b = v[t.v[(k + 1) % 3]];
        double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
        double len = std::sqrt(ex * ex + ey * ey);
        // A triangle with two equal corners has no inside.
        if (len == 0)
            return 0;
        // The signed distance of the point from the line through this edge. Strictly inside, the
        // three signs agree, whichever way the triangle winds.
        double s = (ex * (py - a.y) - ey * (px - a.x)) / len;
        if (std::fabs(s) <= eps)
            near = true;
        else if (s < 0)
            neg = true;
        else
            pos = true;
    }
    // Tested before near, because a point can lie on the extension of an edge yet outside. For (0,
    // 0), (10, 0), (0, 10) the point (20, 0) is on the first line, but the other two distances
    // have opposite signs.
    if (neg && pos)
        return 0;
    return near ? -1 : 1;
}

// Every check of the done criteria on one shape. Returns the faults found.
inline std::vector<std::string> CheckShape(const Shape& shape, bool evenOdd, bool quality, bool regroup,
                                           int grid = 37)
{
    QvxTessellator* tess = new QvxTessellator;
    QvxFlatPathSet* set = new QvxFlatPathSet;
    Result r = Run(*tess, *set, shape, evenOdd, quality, regroup);
    delete tess;
    delete set;
    std::vector<std::string> faults = r.faults;
    std::vector<Segment> segs = Segments(shape);
    // Without segments there are no bounds to sample and no areas to compare, so the structural
    // faults are the whole result.
    if (segs.empty())
        return faults;

    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const Segment& s : segs)
    {
        minX = std::min({minX, s.x0, s.x1});
        maxX = std::max({maxX, s.x0, s.x1});
        minY = std::min({minY, s.y0, s.y1});
        maxY = std::max({maxY, s.y0, s.y1});
    }
    double size = std::max(maxX - minX, maxY - minY);
    // Rounding grows with the distance from the origin, not just with the extent. A shape over
    // 1000..1010 by 0..10 has size 10 but scale 1010.
    double scale = std::max({std::fabs(minX), std::fabs(maxX), std::fabs(minY), std::fabs(maxY), size});

    // Orientation: every triangle clockwise (cross <= 0), within rounding.
    for (const Result::Tri& t : r.triangles)
        if (TriCross(r.vertices, t.v) > 1e-5 * scale * scale)
        {
            faults.push_back("triangle wound the wrong way");
            break;
        }

    // Areas per style against the exact decomposition.
    std::map<int32_t, double> expected = ReferenceAreas(segs, evenOdd);
    std::map<int32_t, double> got;
    // Clockwise triangles have a negative cross product, so the factor -0.5 makes their area
    // positive.
    for (const Result::Tri& t : r.triangles)
        got[t.style] += -0.5 * TriCross(r.vertices, t.v);
    double total = 0;
    for (auto& [s, a] : expected)
        total += a;
    // One part in ten thousand of the filled area, with a floor for nearly empty shapes and a
    // small term for rounding. A filled square of 100 at the origin may be off by about 1.
    double tolerance = 1e-4 * std::max(total, size * size * 1e-3) + 1e-6 * scale * scale * 1e-3;
    // The union of both sets of styles, so that one missing from either side is compared with
    // zero.
    std::map<int32_t, bool> styles;
    for (auto& [s, a] : expected)
        styles[s] = true;
    for (auto& [s, a] : got)
        styles[s] = true;
    for (auto& [s, unused] : styles)
    {
        double e = expected.count(s) ? expected[s] : 0.0;
        double g = got.count(s) ? got[s] : 0.0;
        if (std::fabs(e - g) > tolerance)
            faults.push_back("area of style " + std::to_string(s) + ": expected " + std::to_string(e) + ", got " +
                             std::to_string(g));
    }

    // Point samples away from the input edges and the triangle edges.
    double margin = 1e-3 * size + 1e-6 * scale;
    // Much smaller than margin: for a square of 100 at the origin they are 0.0001 and about 0.1.
    double eps = 1e-6 * scale;
    int wrong = 0;
    std::string firstWrong;
    for (int i = 0; i < grid; ++i)
        for (int j = 0; j < grid; ++j)
        {
            // The sines and cosines shift a sample by less than a third of a cell, so it stays in
            // its own cell and within the bounds, without lining up in rows. The pattern is the
            // same on each run.
            double px = minX + (maxX - minX) * (i + 0.5 + 0.31 * std::sin(1.7 * j + 0.3 * i)) / grid;
            double py = minY + (maxY - minY) * (j + 0.5 + 0.29 * std::cos(2.3 * i + 0.7 * j)) / grid;
            bool nearEdge = false;
            for (const Segment& s : segs)
                if (DistanceToSegment(s, px, py) < margin)
                {
                    nearEdge = true;
                    break;
                }
            if (nearEdge)
                continue;
            int32_t want = ReferenceStyle(segs, px, py, evenOdd);
            int32_t have = 0;
            int hits = 0;
            for (const Result::Tri& t : r.triangles)
            {
                int in = InsideTriangle(r.vertices, t, px, py, eps);
                // On an edge between two triangles the hit count says nothing, so the sample is
                // given up.
                if (in < 0)
                {
                    nearEdge = true;
                    break;
                }
                if (in > 0)
                {
                    ++hits;
                    have = t.style;
                }
            }
            if (nearEdge)
                continue;
            // More than one hit means overlapping triangles, even if their style is right. With no
            // hit, have stays 0, which is correct for an unfilled point.
            if (hits > 1 || have != want)
            {
                if (wrong++ == 0)
                    firstWrong = "sample (" + std::to_string(px) + ", " + std::to_string(py) + ") want " +
                                 std::to_string(want) + " have " + std::to_string(have) + " hits " +
                                 std::to_string(hits);
            }
        }
    if (wrong)
        faults.push_back(std::to_string(wrong) + " wrong samples, first " + firstWrong);

    // Conformity: an edge without its twin must have unfilled space on its outer side
    // (anything else is a crack, such as a vertex lying inside a neighbour's edge).
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    // Triangles of one winding run along a shared edge in opposite directions, so the twin of a-b
    // is stored as b-a.
    for (const Result::Tri& t : r.triangles)
        for (int k = 0; k < 3; ++k)
            ++edges[{t.v[k], t.v[(k + 1) % 3]}];
    int cracks = 0;
    std::string firstCrack;
    double delta = 1e-4 * scale;
    for (const Result::Tri& t : r.triangles)
    {
        double longest = 0;
        for (int k = 0; k < 3; ++k)
        {
            const VPointF& A = r.vertices[t.v[k]];
            const VPointF& B = r.vertices[t.v[(k + 1) % 3]];
            longest = std::max(longest, std::hypot(double(B.x) - A.x, double(B.y) - A.y));
        }
        // Flat triangles only join edges; their own sides face nothing.
        if (std::fabs(TriCross(r.vertices, t.v)) <= 1e-5 * longest * longest)
            continue;
        for (int k = 0; k < 3; ++k)
        {
            uint32_t a = t.v[k], b = t.v[(k + 1) % 3];
            if (edges.count({b, a}))
                continue;
            const VPointF& A = r.vertices[a];
            const VPointF& B = r.vertices[b];
            double ex = double(B.x) - A.x, ey = double(B.y) - A.y;
            double len = std::sqrt(ex * ex + ey * ey);
            // On an edge this short the probe step would be large compared with the edge itself.
            if (len < 20 * delta)
                continue;
            double mx = 0.5 * (double(A.x) + B.x), my = 0.5 * (double(A.y) + B.y);
            double nx = -ey / len * delta, ny = ex / len * delta;
            // The outer side is the one away from the triangle's third corner.
            const VPointF& C = r.vertices[t.v[(k + 2) % 3]];
            // Positive when the normal points towards the third corner; the probe is then moved
            // against it, to the outside.
            double side = (double(C.x) - mx) * nx + (double(C.y) - my) * ny;
            double ox = side > 0 ? mx - nx : mx + nx, oy = side > 0 ? my - ny : my + ny;
            bool nearOther = false;
            // The probe lies about delta from its own edge. If an input edge is closer than half
            // of that, the style there could belong to either side, so nothing is concluded.
            for (const Segment& s : segs)
                if (DistanceToSegment(s, ox, oy) < 0.5 * delta)
                    nearOther = true;
            if (nearOther)
                continue;
            if (ReferenceStyle(segs, ox, oy, evenOdd) != 0)
            {
                if (cracks++ == 0)
                    firstCrack = "edge " + std::to_string(a) + "-" + std::to_string(b) + " at (" +
                                 std::to_string(mx) + ", " + std::to_string(my) + ")";
            }
        }
    }
    if (cracks)
        faults.push_back(std::to_string(cracks) + " cracks, first " + firstCrack);
    return faults;
}

// Random shapes: polygons whose points sit on a coarse grid (so heights, collinear runs
// and touching vertices repeat), some self-intersecting, with varied styles.
inline Shape RandomShape(uint32_t seed)
{
    // The seed alone decides the engine's sequence, so a failing seed can be run again. The
    // mapping to ranges is up to the standard library, so another one may build other shapes.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> polygons(1, 5);
    std::uniform_int_distribution<int> points(3, 12);
    std::uniform_int_distribution<int> coord(0, 20);
    std::uniform_int_distribution<int> style(-1, 4);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    // Two seeds in three keep exact multiples of 10, and every third moves its points by up to 0.3
    // to break the alignments.
    bool useJitter = seed % 3 == 0;
    Shape shape;
    int n = polygons(rng);
    for (int i = 0; i < n; ++i)
    {
        std::vector<VPointF> pts;
        int m = points(rng);
        for (int k = 0; k < m; ++k)
        {
            float x = float(coord(rng)) * 10.0f;
            float y = float(coord(rng)) * 10.0f;
            if (useJitter)
            {
                x += jitter(rng);
                y += jitter(rng);
            }
            pts.push_back({x, y});
        }
        int32_t l = style(rng), r = style(rng);
        // Segments drops a path with equal sides, so one side is cleared: 3 and 3 become 3 and -1,
        // while -1 and -1 become 0 and -1.
        if (l == r)
            r = -1, l = l < 0 ? 0 : l;
        shape.push_back(Polygon(pts, l, r));
    }
    return shape;
}
}
