/*
 * Collects a glyph's contours and builds, per axis, a table that moves each coordinate so that
 * chosen edges land on whole pixels. FitGlyph first finds the bounds and the winding direction,
 * then for each axis marks edges in `m_flags` and turns the marks into snapping pairs and a lookup
 * table. The flags are shared by both axes, so an axis must be mapped before the next one is
 * collected. In height, bottom edges are snapped in the lowest third and top edges above it.
 */
#include "fonts/glyphs/QvxGlyphGridFitter.h"

#include <climits>

namespace
{
// Division rounded toward minus infinity (d > 0): outlines may reach below the offset
// that keeps most quotients positive.
int64_t FloorDiv(int64_t n, int64_t d)
{
    // Division truncates toward zero, so -1 / 64 gives 0 where the grid needs -1.
    int64_t q = n / d;
    if ((n % d) != 0 && n < 0)
        --q;
    return q;
}

// Edge bits: the low side of ink (a bottom edge) and its high side (a top edge).
constexpr uint8_t kLowEdge = 1;
// Separate bits, since one coordinate can be a bottom edge in one place and a top edge in another.
constexpr uint8_t kHighEdge = 2;
}

void QvxGlyphGridFitter::Clear()
{
    m_contours.Resize(0);
    m_points.Resize(0);
    m_pairsX.Resize(0);
    m_pairsY.Resize(0);
    m_tableX.Resize(0);
    m_tableY.Resize(0);
    // Inverted bounds, so that the first point measured replaces them. The resolution is not reset
    // here.
    m_minX = m_minY = 0x7FFF;
    m_maxX = m_maxY = -0x7FFF;
    m_orientation = 1;
    m_stepX = m_stepY = 1;
    m_offset = 0;
}

void QvxGlyphGridFitter::MoveTo(int16_t x, int16_t y)
{
    if (!m_points.PushBack(Point{x, y}))
        return;
    // A point without its contour is taken back, so the points always belong to contours in
    // sequence.
    if (!m_contours.PushBack(Contour{m_points.Size() - 1, 1}))
        m_points.PopBack();
}

void QvxGlyphGridFitter::LineTo(int16_t x, int16_t y)
{
    if (m_contours.IsEmpty())
    {
        MoveTo(x, y);
        return;
    }
    const Point& previous = m_points.Back();
    // A repeated point would make a zero-length side, which hides the direction of the edge from
    // CollectEdges.
    if (previous.x == x && previous.y == y)
        return;
    if (m_points.PushBack(Point{x, y}))
        ++m_contours.Back().count;
}

void QvxGlyphGridFitter::FitGlyph(int32_t pixelSize, int32_t xSize, int32_t capHeight, int32_t xHeight)
{
    // With an empty table the Map functions return coordinates unchanged, which is the result for
    // an axis that is not fitted.
    m_pairsX.Resize(0);
    m_pairsY.Resize(0);
    m_tableX.Resize(0);
    m_tableY.Resize(0);
    const int32_t r = m_resolution;
    // Units per pixel, at least 1 because it is used as a divisor: resolution 768 at 12 pixels
    // gives 64.
    m_stepY = pixelSize > 0 && r / pixelSize > 0 ? r / pixelSize : 1;
    m_stepX = xSize > 0 && r / xSize > 0 ? r / xSize : 1;
    // A whole number of steps, so adding it before a division and subtracting it afterwards leaves
    // the grid in place.
    m_offset = m_stepY * (r / m_stepY);
    if (pixelSize <= 0 && xSize <= 0)
        return;

    // Closed contours repeat their first point; the fitter works on the polygon.
    for (Contour& contour : m_contours)
    {
        if (contour.count > 2)
        {
            const Point& a = m_points[contour.first];
            const Point& b = m_points[contour.first + contour.count - 1];
            if (a.x == b.x && a.y == b.y)
                --contour.count;
        }
    }

    m_minX = m_minY = 0x7FFF;
    m_maxX = m_maxY = -0x7FFF;
    m_orientation = 1;
    for (const Contour& contour : m_contours)
    {
        if (contour.count <= 2)
            continue;
        bool widened = false;
        // Twice the signed area. With y up, the square (0,0), (0,10), (10,10), (10,0) gives -200,
        // so it is clockwise.
        int64_t area = 0;
        for (uint32_t j = 0; j < contour.count; ++j)
        {
            const Point& p = m_points[contour.first + j];
            const Point& q = m_points[contour.first + (j + 1) % contour.count];
            area += int64_t(p.x) * q.y - int64_t(p.y) * q.x;
            if (p.x < m_minX)
                m_minX = p.x, widened = true;
            if (p.x > m_maxX)
                m_maxX = p.x, widened = true;
            if (p.y < m_minY)
                m_minY = p.y, widened = true;
            if (p.y > m_maxY)
                m_maxY = p.y, widened = true;
        }
        // A hole lies inside its outer contour and widens nothing, so it cannot change the
        // orientation, provided the outer contour came first.
        if (widened)
            m_orientation = area <= 0 ? 1 : 2;
    }

    if (pixelSize > 0 && m_minY < m_maxY)
    {
        CollectEdges(true, m_minY, m_maxY);
        BuildMapping(true, m_minY, m_maxY, m_stepY, m_offset, m_minY + (m_maxY - m_minY) / 3, capHeight, xHeight,
                     &m_pairsY, &m_tableY);
    }
    if (xSize > 0 && m_minX < m_maxX)
    {
        CollectEdges(false, m_minX, m_maxX);
        BuildMapping(false, m_minX, m_maxX, m_stepX, m_stepX * (r / m_stepX), m_minX + (m_maxX - m_minX) / 3, 0, 0,
                     &m_pairsX, &m_tableX);
    }
}

void QvxGlyphGridFitter::CollectEdges(bool yAxis, int32_t minimum, int32_t maximum)
{
    const uint32_t range = uint32_t(maximum - minimum + 1);
    // Emptied first, so that no mark of the previous axis or glyph is kept.
    if (!m_flags.Resize(0) || !m_flags.Resize(range))
        return;
    auto along = [yAxis](const Point& p) { return int32_t(yAxis ? p.y : p.x); };
    auto across = [yAxis](const Point& p) { return int32_t(yAxis ? p.x : p.y); };
    for (const Contour& contour : m_contours)
    {
        const uint32_t n = contour.count;
        if (n <= 2)
            continue;
        // The lowest coordinate always counts as an edge, even where the outline has no flat side
        // there.
        m_flags[0] = kLowEdge | kHighEdge;
        for (uint32_t j = 0; j < n; ++j)
        {
            const Point& p0 = m_points[contour.first + j];
            const Point& p1 = m_points[contour.first + (j + 1) % n];
            const Point& p2 = m_points[contour.first + (j + 2) % n];
            const int32_t a0 = along(p0), a1 = along(p1), a2 = along(p2);
            const int32_t b0 = across(p0), b1 = across(p1), b2 = across(p2);
            int32_t direction = 0;
            // The middle point counts if it starts a flat side, ends one, or is a tip such as the
            // top of a curve. Other points keep direction 0 and leave no mark.
            if (a1 == a2 && b1 != b2)
                direction = b2 - b1;
            else if (a1 == a0 && b1 != b0)
                direction = b1 - b0;
            else if ((a1 > a0 && a1 > a2) || (a1 < a0 && a1 < a2))
                direction = b2 - b0;
            if (direction == 0)
                continue;
            // A clockwise outline (y up) runs rightward along its tops and upward along
            // its left sides; the other orientation runs the other way.
            bool high = yAxis ? direction > 0 : direction < 0;
            if (m_orientation != 1)
                high = !high;
            m_flags[uint32_t(a1 - minimum)] |= high ? kHighEdge : kLowEdge;
        }
    }
}

void QvxGlyphGridFitter::BuildMapping(bool yAxis, int32_t minimum, int32_t maximum, int32_t step, int32_t offset,
                                      int32_t threshold, int32_t capHeight, int32_t xHeight, List<Pair>* pairs,
                                      List<int32_t>* table)
{
    const int64_t d = step, e = offset;
    // The grid line strictly above the height: with a step of 64, 500 goes to 512.
    const int32_t snappedCap = int32_t(d * FloorDiv(d + e + capHeight, d) - e);
    const int32_t snappedX = int32_t(d * FloorDiv(d + e + xHeight, d) - e);
    // The sentinels map to themselves and lie outside the outline.
    const int32_t low = int32_t(-4 * e < minimum - 1 ? -4 * e : minimum - 1);
    const int32_t high = int32_t(4 * e > maximum + 1 ? 4 * e : maximum + 1);
    pairs->Resize(0);
    if (!pairs->PushBack(Pair{low, low}))
        return;
    // Far below any coordinate, so the first edge passes the spacing test.
    int64_t last = INT_MIN / 2;
    const uint32_t range = m_flags.Size();
    for (uint32_t k = 0; k < range; ++k)
    {
        const uint8_t flag = m_flags[k];
        if (!flag)
            continue;
        const int32_t i = minimum + int32_t(k);
        if (!yAxis || i <= threshold)
        {
            if ((flag & kLowEdge) && i > last + d + 1)
            {
                // Rounds to the nearest grid line: with a step of 64, 30 goes to 0 and 40 to 64.
                const int32_t target = int32_t(d * FloorDiv(e + d / 2 + i + 1, d) - e);
                if (target != pairs->Back().target && target > pairs->Back().target)
                    pairs->PushBack(Pair{i, target});
                // Also set when no pair was added, so spacing is measured from the last edge
                // considered.
                last = i;
            }
            continue;
        }
        if (!(flag & kHighEdge))
            continue;
        int32_t target;
        // Edges from the x-height to one pixel above it share a target, so round tops line up with
        // flat ones. With x-height 500 and step 64, an edge at 520 goes to 512 instead of 576.
        if (xHeight != 0 && i >= xHeight && i < xHeight + d + 1)
            target = snappedX;
        else if (xHeight != 0 && i >= capHeight && i < capHeight + d + 1)
            target = snappedCap;
        else
            target = int32_t(d * FloorDiv(i + e + d, d) - e);
        // Of two edges too close in source or target, the higher one wins; the size test protects
        // the low sentinel.
        if (pairs->Size() > 1 && (i - last <= d + 1 || pairs->Back().target + d >= target))
            pairs->PopBack();
        // Targets must not fall back, or the interpolation would fold the outline.
        while (pairs->Size() > 1 && pairs->Back().target > target)
            pairs->PopBack();
        pairs->PushBack(Pair{i, target});
        last = i;
    }
    pairs->PushBack(Pair{high, high});

    if (!table->Resize(0) || !table->Resize(uint32_t(maximum - minimum + 1)))
        return;
    uint32_t segment = 0;
    for (int32_t i = minimum; i <= maximum; ++i)
    {
        // Sources rise along the pairs, so one forward sweep serves the whole table. The bound
        // keeps a pair after the current one.
        while (segment + 2 < pairs->Size() && (*pairs)[segment + 1].source <= i)
            ++segment;
        const Pair& a = (*pairs)[segment];
        const Pair& b = (*pairs)[segment + 1];
        const int64_t span = int64_t(b.source) - a.source;
        const int64_t moved = (int64_t(i) - a.source) * (int64_t(b.target) - a.target);
        // Interpolates with rounding to nearest: between 0 to 0 and 100 to 128, coordinate 50
        // gives 12900 / 200, rounded down to 64. The table stores offsets from the minimum, which
        // Map adds back.
        const int64_t target = a.target + (span > 0 ? FloorDiv(2 * moved + span, 2 * span) : 0);
        (*table)[uint32_t(i - minimum)] = int32_t(target - minimum);
    }
}
