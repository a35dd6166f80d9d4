#include "render/shape/QvxMorphRenderPath.h"

#include "render/shape/QvxShapeBase.h"
#include "render/shape/QvxShapePathIterator.h"

namespace
{
// One side of the walk: its path iterator and the edges of its current path that are
// not paired yet.
struct Side
{
    explicit Side(const QvxShapeBase* shape) : paths(shape) {}

    // Takes the next path when the current one is used up.
    void Advance()
    {
        if (remaining > 0 || done)
            return;
        if (paths.NextPath())
        {
            remaining = paths.CountEdges();
            took = true;
            startX = float(paths.PenX()) * paths.Scale();
            startY = float(paths.PenY()) * paths.Scale();
            fill0 = paths.Fill0();
            fill1 = paths.Fill1();
            line = paths.Line();
        }
        else
        {
            done = true;
        }
    }

    QvxShapePathIterator paths;
    uint32_t remaining = 0;
    bool done = false;
    bool took = false;
    float startX = 0.0f;
    float startY = 0.0f;
    uint32_t fill0 = 0;
    uint32_t fill1 = 0;
    uint32_t line = 0;
};

int32_t StyleOrNone(uint32_t index, uint32_t count)
{
    return index <= count ? int32_t(index) : 0;
}
}

bool Qvx_LayoutMorphPaths(const QvxShapeBase* start, const QvxShapeBase* end, uint32_t fillCount, uint32_t lineCount,
                          QvxMorphRenderPaths* paths)
{
    Side s(start);
    Side e(end);
    for (;;)
    {
        s.Advance();
        e.Advance();
        uint32_t count;
        if (s.done && e.done)
            return true;
        if (s.done)
        {
            count = e.remaining;
            e.remaining = 0;
        }
        else if (e.done)
        {
            count = s.remaining;
            s.remaining = 0;
        }
        else
        {
            count = s.remaining < e.remaining ? s.remaining : e.remaining;
            s.remaining -= count;
            e.remaining -= count;
        }
        QvxMorphRenderPath* path = paths->PushBackDefault();
        if (!path || !path->edges.Resize(count))
            return false;
        // The styles and start point of the path the start side took most recently (the
        // end side's when the start outline has none).
        const Side& from = s.took ? s : e;
        path->fill0 = StyleOrNone(from.fill0, fillCount);
        path->fill1 = StyleOrNone(from.fill1, fillCount);
        path->line = StyleOrNone(from.line, lineCount);
        path->startX = from.startX;
        path->startY = from.startY;
    }
}

namespace
{
// One side of the filling walk: as the layout walks it, with the pen position and edges.
struct EdgeSide
{
    explicit EdgeSide(const QvxShapeBase* shape) : paths(shape) {}

    void Advance()
    {
        if (remaining > 0 || done)
            return;
        if (paths.NextPath())
            remaining = paths.CountEdges();
        else
            done = true;
    }
    void Pen(float* x, float* y) const
    {
        *x = float(paths.PenX()) * paths.Scale();
        *y = float(paths.PenY()) * paths.Scale();
    }
    // The next edge of the current path as a curve; false when the path has none left.
    bool Take(QvxShapeEdge* edge)
    {
        if (done || remaining == 0)
            return false;
        QvxShapeEdgeIterator edges(paths);
        if (!edges.NextEdge(edge, true))
        {
            remaining = 0;
            return false;
        }
        --remaining;
        return true;
    }

    QvxShapePathIterator paths;
    uint32_t remaining = 0;
    bool done = false;
};

float Mix(float s, float e, float t)
{
    return s + t * (e - s);
}
}

void Qvx_FillMorphPaths(const QvxShapeBase* start, const QvxShapeBase* end, float t, QvxMorphRenderPaths* paths)
{
    EdgeSide s(start);
    EdgeSide e(end);
    for (QvxMorphRenderPath& path : *paths)
    {
        s.Advance();
        e.Advance();
        if (s.done && e.done)
            break;
        // A render path starts where each side's pen stands: the start of a path it took,
        // or where the edges of an earlier render path of the same path ended.
        float sx, sy, ex, ey;
        s.Pen(&sx, &sy);
        e.Pen(&ex, &ey);
        if (s.done)
        {
            sx = ex;
            sy = ey;
        }
        else if (e.done)
        {
            ex = sx;
            ey = sy;
        }
        path.startX = Mix(sx, ex, t);
        path.startY = Mix(sy, ey, t);
        for (QvxMorphEdge& edge : path.edges)
        {
            QvxShapeEdge a, b;
            const bool hasA = s.Take(&a);
            const bool hasB = e.Take(&b);
            if (!hasA && !hasB)
            {
                edge = QvxMorphEdge();
                continue;
            }
            if (!hasA)
                a = b;
            else if (!hasB)
                b = a;
            edge.controlX = Mix(a.controlX, b.controlX, t);
            edge.controlY = Mix(a.controlY, b.controlY, t);
            edge.anchorX = Mix(a.anchorX, b.anchorX, t);
            edge.anchorY = Mix(a.anchorY, b.anchorY, t);
        }
    }
}
