#pragma once

#include <cmath>
#include <cstdint>

#include "kernel/containers/VPagedArray.h"
#include "render/mesh/QvxFlatPathSet.h"

// The path preparation that both strokers share: line paths of one style are joined
// into polylines (a path that starts within 0.0001 of where the last one ended goes on
// the same polyline), vertices closer than 0.0001 to their predecessor are dropped, and
// a polyline whose end meets its start is closed.
//
// Input hygiene: points that are not finite are left out, coordinates are clamped to
// +-kCoordinateLimit so that squared lengths stay finite.
class QvxStrokePolyline
{
public:
    static constexpr float kSame = 0.0001f;
    static constexpr float kCoordinateLimit = 1.0e15f;

    struct Vertex
    {
        float x, y;
        float length;  // to the next vertex (for a closed polyline the last to the first)
    };

    void Clear()
    {
        m_vertices.Resize(0);
        m_closed = false;
    }
    void ReleaseMemory()
    {
        m_vertices.Clear();
        m_closed = false;
    }
    size_t UsedMemory() const
    {
        return size_t(m_vertices.PageCount()) * Pages::kPageBytes + size_t(m_vertices.PageTableCapacity()) * sizeof(void*);
    }

    uint32_t Size() const { return m_vertices.Size(); }
    const Vertex& operator[](uint32_t i) const { return m_vertices[i]; }
    bool IsClosed() const { return m_closed; }

    // Appends a vertex; when the last two lie within kSame of each other the last is
    // replaced instead. False when memory could not be had.
    bool Append(float x, float y);
    // Closes (when forced, or when the end meets the start), drops near duplicates and
    // brings every length up to date.
    void Finish(bool forceClose);

    // Visits the polylines of the paths of one line style (-1: all paths), calling
    // stroke(polyline) for every finished polyline of at least two vertices.
    template <class Stroke>
    void Collect(const QvxFlatPathSet& set, int32_t lineStyle, bool forceClose, Stroke&& stroke)
    {
        Clear();
        uint32_t n = set.PathCount();
        for (uint32_t pi = 0; pi < n; ++pi)
        {
            const QvxFlatPath& path = set.Path(pi);
            if ((lineStyle != -1 && path.lineStyle != lineStyle) || path.count == 0)
                continue;
            uint32_t i = 0;
            float x, y;
            // The first usable point decides whether the path goes on with the buffer.
            while (i < path.count && !Usable(set.Point(path.first + i), &x, &y))
                ++i;
            if (i == path.count)
                continue;
            bool continues = Size() > 0 && Near(m_vertices.Back().x, m_vertices.Back().y, x, y);
            if (!continues)
            {
                if (Size() >= 2)
                {
                    Finish(forceClose);
                    if (Size() >= 2)
                        stroke(*this);
                }
                Clear();
                if (!Append(x, y))
                    return;
            }
            for (++i; i < path.count; ++i)
                if (Usable(set.Point(path.first + i), &x, &y) && !Append(x, y))
                    return;
        }
        if (Size() >= 2)
        {
            Finish(forceClose);
            if (Size() >= 2)
                stroke(*this);
        }
    }

    static bool Near(float ax, float ay, float bx, float by)
    {
        float dx = bx - ax, dy = by - ay;
        return dx * dx + dy * dy < kSame * kSame;
    }

private:
    using Pages = VPagedArray<Vertex, 64, 16, VOwnerStorage<135>>;

    static bool Usable(const VPointF& p, float* x, float* y)
    {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
        *x = p.x > kCoordinateLimit ? kCoordinateLimit : (p.x < -kCoordinateLimit ? -kCoordinateLimit : p.x);
        *y = p.y > kCoordinateLimit ? kCoordinateLimit : (p.y < -kCoordinateLimit ? -kCoordinateLimit : p.y);
        return true;
    }
    void UpdateLengths();

    Pages m_vertices;
    bool m_closed = false;
};
