#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/containers/VPagedArray.h"
#include "kernel/heap/VHeapObject.h"
#include "render/stroke/QvxStrokeBuilder.h"
#include "render/stroke/QvxStrokePolyline.h"

class QvxFlatPathSet;

struct QvxStrokeVertex
{
    float x, y;
    int32_t tag;  // the side's tag for inner vertices, -1 for outer fringe vertices
};

struct QvxStrokeTriangle
{
    uint32_t v[3];
};

// The triangle stroker: turns the line paths of a path set into triangles of a given
// width, with an optional soft fringe on each side for anti-aliasing.
//
// Each side has an inner half width (max(0, half width)) and an outer one (inner +
// fringe). Every point of the stroke has up to four vertices across it: left inner,
// right inner (only when either inner width is positive or the tags differ; else the
// left one serves), left outer and right outer (only with a fringe on that side). A
// segment is two triangles of body between the inner vertices and two of fringe per
// side.
//
// Layout at a corner (the join kinds are those of QvxStrokeBuilder):
// - inside the turn, both segments meet in the intersection of their offset lines at
//   each width; where that point lies beyond either segment (the inner sides overlap,
//   or the path reverses), each segment keeps its plain offset point and the two
//   segments overlap there;
// - outside the turn a miter puts one vertex per width on the intersection of the
//   outer offset lines (the inner one at the side's inner / outer ratio of the way
//   from the corner); a bevel (or a cut miter, whose two points lie on the offset lines
//   where they reach the limit distance) ends the incoming segment and starts the
//   outgoing one at separate vertices and fills the wedge with one body triangle to the
//   inside vertex and two fringe triangles; a round join steps an arc between them,
//   each step one body triangle to the inside vertex and two fringe triangles;
// - a nearly flat corner (the outer width within tolerance / 16 of the distance to the
//   middle of the two outer offset points) takes the miter layout, whose vertex then
//   lies within that distance of the offset points.
// Caps: butt caps end at the end vertices; with a fringe they add a band moved outward
// by the mean fringe width (all its vertices outer). Square caps first move the end
// point outward by the mean half width. Round caps fan a half circle from the end's left
// inner vertex, rim at the mean inner width, fringe rim at the mean outer width.
//
// Output vertices and triangles are accounted under statistics id 137 "StrokerAA", the
// polyline under 135 "Stroker".
class QvxStroker : public VHeapObject
{
public:
    int m_joinKind = kQvxJoinRound;
    int m_startCap = kQvxCapRound;
    int m_endCap = kQvxCapRound;
    float m_miterLimit = 4.0f;
    int32_t m_leftTag = 0;
    int32_t m_rightTag = 0;
    float m_tolerance = 1.0f;

    // Widths that are not finite count as 0; fringes below 0 as 0.
    void SetHalfWidths(float left, float right);
    void SetFringeWidths(float left, float right);

    // Empties the outputs, then strokes the paths of one line style (-1: all).
    void StrokePathSet(const QvxFlatPathSet& paths, int32_t lineStyle);
    void ClearOutput();

    uint32_t VertexCount() const { return m_vertices.Size(); }
    const QvxStrokeVertex& Vertex(uint32_t i) const { return m_vertices[i]; }
    uint32_t TriangleCount() const { return m_triangles.Size(); }
    const QvxStrokeTriangle& Triangle(uint32_t i) const { return m_triangles[i]; }

    size_t UsedMemory() const;
    void ReleaseMemory();

private:
    struct Point
    {
        float x, y;
    };
    // The vertices across the stroke at one point: left inner, right inner, left outer,
    // right outer (kNone where absent).
    struct Across
    {
        uint32_t li, ri, lo, ro;
    };
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    void StrokePolyline(const QvxStrokePolyline& line);
    uint32_t Add(Point p, int32_t tag);
    void Tri(uint32_t a, uint32_t b, uint32_t c);
    Across Offsets(Point v, Point left);
    void Body(const Across& from, const Across& to);
    // The corner at v between the directions d0 (in) and d1 (out) with the lengths of
    // both segments: the vertices ending the incoming segment and starting the next.
    void Corner(Point v, Point d0, Point d1, float l0, float l1, Across* end, Across* start);
    // The steps of Corner: the corner seen from its turn, the vertices inside the turn,
    // and the join outside it.
    struct CornerFrame;
    // The vertices of one side of a corner: ending the incoming segment and starting the
    // next, inner and outer (kNone where absent).
    struct CornerSide
    {
        uint32_t endInner = kNone, startInner = kNone, endOuter = kNone, startOuter = kNone;
    };
    enum JoinLayout
    {
        kJoinMiter,
        kJoinBevel,
        kJoinCut,
        kJoinRound
    };
    CornerFrame FrameCorner(Point v, Point d0, Point d1) const;
    uint32_t CornerCentre(CornerFrame& f, int32_t tag);
    CornerSide CornerInside(CornerFrame& f, float reach);
    JoinLayout ChooseJoinLayout(const CornerFrame& f, float limit) const;
    CornerSide MiterJoin(CornerFrame& f);
    CornerSide RoundJoin(CornerFrame& f, uint32_t inside);
    CornerSide StraightJoin(CornerFrame& f, bool cut, float limit, uint32_t inside);
    void Cap(Point p, Point outward, const Across& end, int kind, bool atStart);
    void Fan(Point centre, uint32_t inside, float r0, float r1, float start, float sweep, int32_t innerTag,
             uint32_t firstInner, uint32_t firstOuter, uint32_t* lastInner, uint32_t* lastOuter);

    float m_halfLeft = 0.0f, m_halfRight = 0.0f;
    float m_fringeLeft = 0.5f, m_fringeRight = 0.5f;
    // Derived per polyline.
    float m_innerL = 0, m_innerR = 0, m_outerL = 0, m_outerR = 0;
    bool m_body = false, m_separateRight = false;

    QvxStrokePolyline m_polyline;
    VPagedArray<QvxStrokeVertex, 256, 16, VOwnerStorage<137>> m_vertices;
    VPagedArray<QvxStrokeTriangle, 256, 16, VOwnerStorage<137>> m_triangles;
};
