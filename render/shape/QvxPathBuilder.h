#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "render/shape/QvxShapePathData.h"

class QvxPathPagePool;

// The pending path of a drawing canvas (and of glyph and morph code): its style indices
// (1-based, 0 none), its start point and pen in integer twips, and its edges as deltas.
// PackInto writes it as one path record of a path shape.
class QvxPathBuilder
{
public:
    // Start point = pen = (x, y). A width larger than the current one is stored; width 0
    // takes the bits that x and y need.
    void MoveTo(int32_t x, int32_t y, uint8_t width = 0);
    void AddLine(int32_t dx, int32_t dy, uint8_t width = 0);
    // A curve: the control point's delta from the pen, the anchor's from the control point.
    void AddCurve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady, uint8_t width = 0);
    void LineTo(int32_t x, int32_t y);
    void CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    // A line back to the start point when the pen is elsewhere.
    void ClosePath();
    // Writes the pending path (or a group marker when the marker flag is set) as one
    // record, then clears the counts and the marker flag. False when memory could not be
    // had (the record is then lost, the shape unchanged).
    bool PackInto(QvxPathPagePool& pool, QvxPathList& list);
    // Styles, points and counts to 0; the edge storage is kept.
    void Reset();
    // Counts to 0, edges dropped; styles and pen stay.
    void ClearEdges();

    uint32_t m_fill0 = 0;
    uint32_t m_fill1 = 0;
    uint32_t m_line = 0;
    int32_t m_startX = 0;
    int32_t m_startY = 0;
    int32_t m_penX = 0;
    int32_t m_penY = 0;
    bool m_marker = false;

    uint32_t EdgeCount() const { return m_edges.Size(); }
    uint32_t CurveCount() const { return m_curveCount; }
    uint32_t LineCount() const { return m_lineCount; }
    const QvxPathEdgeDelta& Edge(uint32_t i) const { return m_edges[i]; }
    // The most bits any stored coordinate needs (the bit length of twice its magnitude).
    uint8_t CoordinateWidth() const { return m_width; }

private:
    void Widen(int32_t value);

    // In the heap that holds the builder: a drawing canvas's pending path, which a script
    // may grow by millions of edges, counts against its movie's memory.
    VArray<QvxPathEdgeDelta, VElementTraits<QvxPathEdgeDelta>, VOwnerStorage<>> m_edges;
    uint32_t m_curveCount = 0;
    uint32_t m_lineCount = 0;
    uint8_t m_width = 0;
};
