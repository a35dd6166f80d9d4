/*
 * Builds one polyline a vertex at a time, then settles whether it is closed. Append's duplicate
 * filter lags one vertex behind, so Finish must run before lengths or the closed state are read.
 * After Finish a closed polyline does not repeat its start vertex.
 */
#include "render/stroke/QvxStrokePolyline.h"

bool QvxStrokePolyline::Append(float x, float y)
{
    uint32_t n = m_vertices.Size();
    if (n >= 2)
    {
        Vertex& a = m_vertices[n - 2];
        Vertex& b = m_vertices[n - 1];
        a.length = std::hypot(b.x - a.x, b.y - a.y);
        // The stored pair is tested, not the new point: after (0,0), (0,0), adding (5,0)
        // overwrites the second vertex.
        if (a.length < kSame)
        {
            b.x = x;
            b.y = y;
            return true;
        }
    }
    return m_vertices.PushBack(Vertex{x, y, 0.0f});
}

void QvxStrokePolyline::UpdateLengths()
{
    uint32_t n = m_vertices.Size();
    for (uint32_t i = 0; i < n; ++i)
    {
        Vertex& a = m_vertices[i];
        const Vertex& b = m_vertices[i + 1 < n ? i + 1 : 0];
        a.length = std::hypot(b.x - a.x, b.y - a.y);
    }
}

void QvxStrokePolyline::Finish(bool forceClose)
{
    uint32_t n = m_vertices.Size();
    if (n == 0)
        return;
    if (forceClose)
    {
        if (n >= 2 && Near(m_vertices[n - 2].x, m_vertices[n - 2].y, m_vertices[n - 1].x, m_vertices[n - 1].y))
            m_vertices.PopBack();
        Vertex first = m_vertices[0];
        m_vertices.PushBack(first);
        n = m_vertices.Size();
    }
    m_closed = n >= 2 && Near(m_vertices[n - 1].x, m_vertices[n - 1].y, m_vertices[0].x, m_vertices[0].y);
    // Trailing near duplicates: the last vertex stays, its predecessor goes.
    while (n >= 2 && Near(m_vertices[n - 2].x, m_vertices[n - 2].y, m_vertices[n - 1].x, m_vertices[n - 1].y))
    {
        m_vertices[n - 2] = m_vertices[n - 1];
        m_vertices.PopBack();
        --n;
    }
    if (m_closed)
    {
        // A B C A becomes a closed A B C, whereas A B A shrinks to two vertices and counts as
        // open.
        while (n > 2 && Near(m_vertices[n - 1].x, m_vertices[n - 1].y, m_vertices[0].x, m_vertices[0].y))
        {
            m_vertices.PopBack();
            --n;
        }
        if (n < 3)
            m_closed = false;
    }
    UpdateLengths();
    // UpdateLengths wrapped the last vertex round to the first, an edge an open line does not
    // have.
    if (!m_closed && n > 0)
        m_vertices[n - 1].length = 0.0f;
}
