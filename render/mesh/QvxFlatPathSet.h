#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "kernel/containers/VPagedArray.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VPointF.h"

class QvxFlatPathSet;

// One flattened path: `count` consecutive points of its set from `first` on, with the
// fill style on its left and on its right and its line style (-1 for none). A closed
// path repeats its first point at its end.
struct QvxFlatPath
{
    QvxFlatPathSet* set;
    uint32_t count;
    uint32_t first;
    int32_t leftFill;
    int32_t rightFill;
    int32_t lineStyle;
};

// The points of a path set: pages of 256 points that never move, so readers may keep
// page pointers while the set grows.
class QvxPointPages : public VPagedArray<VPointF, 256, 64, VOwnerStorage<138>>
{
public:
    // Every point becomes (dx + sx * x, dy + sy * y).
    void ScaleTranslate(float sx, float sy, float dx, float dy);
};

using QvxPathPages = VPagedArray<QvxFlatPath, 64, 16, VOwnerStorage<138>>;

// Paths made of straight segments only: shapes are flattened into it (curves subdivided
// to the tolerance), the tessellator and both strokers read it, the stroke outline
// builder writes into one, and hit tests run on it. A set is reset and refilled for
// every shape and keeps its pages for the next one.
//
// Points that arrive while no path is begun are ignored (AddPoint answers false), as is
// everything once memory could not be had.
class QvxFlatPathSet : public VHeapObject
{
public:
    QvxFlatPathSet();

    // No points, no paths, no current path, an empty style range, scale 1 and offset 0.
    // Storage is kept.
    void Reset();
    // Reset, then gives every page and page table back.
    void ReleaseMemory();
    // Bytes held: whole pages plus one pointer per page-table slot of either array.
    size_t UsedMemory() const;

    void SetTolerance(float tolerance);
    float Tolerance() const { return m_tolerance; }
    float QuarterToleranceSquared() const { return m_quarterToleranceSquared; }

    // Appends a path of no points and makes it current; fills of 0 or more widen the
    // style range. False when memory could not be had.
    bool BeginPath(int32_t leftFill, int32_t rightFill, int32_t lineStyle);
    bool BeginPathAt(int32_t leftFill, int32_t rightFill, int32_t lineStyle, float x, float y);
    // Appends a point to the current path.
    bool AddPoint(float x, float y);
    // Repeats the current path's first point when it has more than one point.
    void ClosePath();
    // Adds the quadratic curve from the current path's last point through the control
    // point to the end point, subdivided until the control point lies within a quarter
    // of the tolerance of the chord (of the chord itself, not only of its line, so that
    // a curve that runs past its end point is subdivided too). Nearly flat curves
    // (twice the control triangle's area below 0.0001) add their end point alone.
    void AddQuadCurve(float controlX, float controlY, float endX, float endY);

    // Moves points onto their predecessor when closer than `tolerance` (|dx| + |dy|), and
    // the point before last onto the last; paths of fewer than 3 points stay as they are.
    void SnapPoints(float tolerance);

    // Bounds of all points; (1, 1, 0, 0), an empty box, when there is none.
    void GetPointBounds(float* x0, float* y0, float* x1, float* y1) const;
    // Widens a box by the points of one path.
    void ExtendByPath(const QvxFlatPath& path, float* x0, float* y0, float* x1, float* y1) const;

    // Whether (x, y) lies inside the fills: a ray to the left counts the crossed
    // segments of paths whose two fills differ, weighted by fill index + 1 under the
    // non-zero rule, by parity under the even-odd rule.
    bool HitTest(float x, float y, bool nonZero) const;

    uint32_t PathCount() const { return m_paths.Size(); }
    const QvxFlatPath& Path(uint32_t i) const { return m_paths[i]; }
    QvxFlatPath* CurrentPath() { return m_currentPath; }
    uint32_t PointCount() const { return m_points.Size(); }
    const VPointF& Point(uint32_t i) const { return m_points[i]; }
    VPointF& Point(uint32_t i) { return m_points[i]; }
    QvxPointPages& Points() { return m_points; }
    const QvxPointPages& Points() const { return m_points; }

    // Lowest and highest fill index used by BeginPath (INT_MAX and INT_MIN + 1 when none).
    int32_t LowestFill() const { return m_lowestFill; }
    int32_t HighestFill() const { return m_highestFill; }

    // A transformation recorded with the points by the users that need one.
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_offsetX = 0.0f;
    float m_offsetY = 0.0f;
    // Copied from the shape by the tessellation driver: set, the fills use the non-zero
    // rule instead of even-odd.
    uint8_t m_tessellationFlag = 0;

private:
    bool NeedsSplit(VPointF p0, VPointF q, VPointF e) const;
    void FlattenQuad(VPointF p0, VPointF q, VPointF e, int depth);

    float m_tolerance = 1.0f;
    float m_quarterToleranceSquared = 0.0625f;
    QvxPointPages m_points;
    QvxPathPages m_paths;
    QvxFlatPath* m_currentPath = nullptr;
    int32_t m_lowestFill = INT_MAX;
    int32_t m_highestFill = INT_MIN + 1;
};
