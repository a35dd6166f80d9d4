/*
 * Turns a shape's stored paths into one sequence of visitor calls, so the visitor need not know
 * whether the shape holds packed bits or path records. HoldsPathData picks one of two loops; both
 * call Path with the start point and styles, then Edge for the path's edges in stored order. Each
 * loop keeps its own integer pen, adds the raw deltas to it and scales the sum, so rounding does
 * not build up along a path.
 */
#pragma once

#include <cstdint>

#include "render/shape/QvxShapeBase.h"
#include "render/shape/QvxShapePathIterator.h"

// Walks the paths of a shape of either storage kind and hands them to a visitor:
//   void Group()                                   at each style group boundary
//   void Path(uint32_t fill0, uint32_t fill1, uint32_t line, float x, float y, int32_t ix, int32_t iy)
//   void Edge(const QvxShapeEdge& edge, const QvxRawEdge& raw)
// Edge coordinates are scaled; the raw edge holds the stored integers.
template <class Visitor>
void Qvx_WalkShapePaths(const QvxShapeBase* shape, Visitor& visitor)
{
    if (!shape->HoldsPathData())
    {
        QvxShapePathIterator paths(shape);
        uint32_t groups = 0;
        float s = paths.Scale();
        while (paths.NextPath())
        {
            // A group boundary is noticed at the next path, so two new-styles records with no path
            // between them give a single Group call.
            if (paths.NewStylesCount() != groups)
            {
                groups = paths.NewStylesCount();
                visitor.Group();
            }
            // Taken before the edges are read, because the edge iterator moves `paths` on.
            int32_t x = paths.PenX();
            int32_t y = paths.PenY();
            visitor.Path(paths.Fill0(), paths.Fill1(), paths.Line(), float(x) * s, float(y) * s, x, y);
            QvxShapeEdgeIterator edges(paths);
            QvxRawEdge raw;
            while (edges.NextRawEdge(&raw))
            {
                QvxShapeEdge edge;
                if (raw.count == 4)
                {
                    // The control point is relative to the pen, the end to the control point: from
                    // (100, 100), values 10, 0, 0, 10 give control (110, 100) and end (110, 110).
                    // Unsigned sums make huge deltas wrap, where signed overflow would be
                    // undefined.
                    int32_t cx = int32_t(uint32_t(x) + uint32_t(raw.values[0]));
                    int32_t cy = int32_t(uint32_t(y) + uint32_t(raw.values[1]));
                    x = int32_t(uint32_t(cx) + uint32_t(raw.values[2]));
                    y = int32_t(uint32_t(cy) + uint32_t(raw.values[3]));
                    edge = {float(cx) * s, float(cy) * s, float(x) * s, float(y) * s, 1};
                }
                else
                {
                    x = int32_t(uint32_t(x) + uint32_t(raw.values[0]));
                    y = int32_t(uint32_t(y) + uint32_t(raw.values[1]));
                    edge = {float(x) * s, float(y) * s, float(x) * s, float(y) * s, 0};
                }
                visitor.Edge(edge, raw);
            }
        }
        return;
    }

    QvxPathRecordIterator records(shape);
    bool first = true;
    for (; records.HasRecord(); records.NextRecord())
    {
        if (records.IsGroupMarker())
        {
            // Markers ahead of the first path are dropped; each later one gives its own Group
            // call.
            if (!first)
                visitor.Group();
            continue;
        }
        first = false;
        uint32_t f0, f1, line;
        records.ReadStyles(&f0, &f1, &line);
        float sx, sy;
        records.StartPoint(&sx, &sy);
        visitor.Path(f0, f1, line, sx, sy, records.StartX(), records.StartY());
        QvxPathRecordEdgeIterator edges(records);
        float s = records.Scale();
        int32_t x = records.StartX();
        int32_t y = records.StartY();
        QvxRawEdge raw;
        while (edges.NextRawEdge(&raw))
        {
            QvxShapeEdge edge;
            if (raw.count == 4)
            {
                int32_t cx = int32_t(uint32_t(x) + uint32_t(raw.values[0]));
                int32_t cy = int32_t(uint32_t(y) + uint32_t(raw.values[1]));
                x = int32_t(uint32_t(cx) + uint32_t(raw.values[2]));
                y = int32_t(uint32_t(cy) + uint32_t(raw.values[3]));
                edge = {float(cx) * s, float(cy) * s, float(x) * s, float(y) * s, 1};
            }
            else
            {
                x = int32_t(uint32_t(x) + uint32_t(raw.values[0]));
                y = int32_t(uint32_t(y) + uint32_t(raw.values[1]));
                edge = {float(x) * s, float(y) * s, float(x) * s, float(y) * s, 0};
            }
            visitor.Edge(edge, raw);
        }
    }
}
