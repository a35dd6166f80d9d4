#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/heap/VHeapObject.h"
#include "render/stroke/QvxStrokePolyline.h"

class QvxFlatPathSet;

// Join kinds of both strokers: 0 miter cut off at the limit distance, 1 miter that
// falls back to a bevel, 2 miter that falls back to a round join, 3 round, 4 bevel.
// Cap kinds: 0 butt, 1 square, 2 round.
enum : int
{
    kQvxJoinMiterCut = 0,
    kQvxJoinMiterBevel = 1,
    kQvxJoinMiterRound = 2,
    kQvxJoinRound = 3,
    kQvxJoinBevel = 4,
    kQvxCapButt = 0,
    kQvxCapSquare = 1,
    kQvxCapRound = 2,
};

// The stroke outline builder: turns line paths into closed outline contours (left fill
// 0, no right fill, no line style) in another path set, to be filled under the non-zero
// rule, so that parts of a line that overlap are covered once.
//
// Per polyline: an open one gives one contour (start cap, the joins along one side, end
// cap, the joins back along the other side); a closed one gives a ring of two contours
// (one per side) when the open flag is set, or, when it is clear (the polyline was
// closed by force), the offset of the closed outline to the side of the half width's
// sign. Offsets lie on the segment normal ((Q.y - P.y) / d, (P.x - Q.x) / d) times the
// half width. On the inside of a turn the offset lines meet in one point (or, when that
// point lies farther from the corner than the shorter segment, both offset points are
// kept, which leaves a small loop that the non-zero rule fills); on the outside the join
// kind decides. Round arcs are stepped finely enough that the chord stays within a
// quarter of the destination's tolerance of the circle.
class QvxStrokeBuilder : public VHeapObject
{
public:
    int m_joinKind = kQvxJoinRound;
    int m_startCap = kQvxCapRound;
    int m_endCap = kQvxCapRound;
    float m_miterLimit = 4.0f;

    // The signed half width; a width that is not finite counts as 0.
    void SetHalfWidth(float halfWidth);
    float HalfWidth() const { return m_halfWidth; }

    void StrokePathSet(const QvxFlatPathSet& source, int32_t lineStyle, QvxFlatPathSet& destination, bool open);
    void StrokePath(const QvxFlatPathSet& source, uint32_t pathIndex, QvxFlatPathSet& destination, bool open);

    size_t UsedMemory() const { return m_polyline.UsedMemory(); }
    void ReleaseMemory() { m_polyline.ReleaseMemory(); }

private:
    struct Point
    {
        float x, y;
    };
    void StrokePolyline(QvxStrokePolyline& line, QvxFlatPathSet& destination, bool open);
    void Join(QvxFlatPathSet& out, Point a, Point v, Point b, float l0, float l1);
    void Cap(QvxFlatPathSet& out, Point p, Point outward, int kind);
    void Arc(QvxFlatPathSet& out, Point centre, float startAngle, float sweep);

    float m_halfWidth = 1.0f;
    float m_width = 1.0f;  // absolute half width
    float m_tolerance = 1.0f;
    QvxStrokePolyline m_polyline;
};
