#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VContainerPolicies.h"

// A light auto-hinter for small raster glyphs. Before an outline goes into the raster
// glyph cache, the heights of its horizontal edges (baseline, x-height, cap height, the
// tops and bottoms of stems and bars) are snapped to whole pixels and every other point
// is moved by piecewise-linear interpolation between the snapped edges, so that small
// text keeps sharp horizontal strokes. The raster cache fits only the vertical axis; the
// horizontal one is fitted when FitGlyph is given an x size.
//
// Coordinates are 16-bit integers with y growing upward, at the resolution r set after
// Clear: one pixel is r / pixel size units (the cache gives r = 4 x the size in 1/16
// pixel, so a pixel is 64 units, or r = 2048 for sizes of 32 pixels and more).
//
// Use: Clear, SetResolution, MoveTo / LineTo per contour, FitGlyph, then MapX / MapY
// every point; mapped coordinates divided by YStep() are pixels. Storage is kept from
// one glyph to the next.
class QvxGlyphGridFitter
{
public:
    struct Point
    {
        int16_t x;
        int16_t y;
    };
    struct Contour
    {
        uint32_t first;
        uint32_t count;
    };

    // Empties contours, points and tables.
    void Clear();
    void SetResolution(int32_t r) { m_resolution = r; }
    int32_t Resolution() const { return m_resolution; }

    // Starts a contour with one point.
    void MoveTo(int16_t x, int16_t y);
    // Appends a point unless it equals the previous one (a first point starts a contour).
    void LineTo(int16_t x, int16_t y);

    // Fits the outline for a pixel size (y) and an x size (0: x is not fitted); the cap
    // height and x-height are in outline units (0: no height zones).
    void FitGlyph(int32_t pixelSize, int32_t xSize, int32_t capHeight, int32_t xHeight);

    // The fitted coordinate; coordinates outside the fitted range stay as they are.
    int32_t MapX(int32_t x) const { return Map(m_tableX, m_minX, x); }
    int32_t MapY(int32_t y) const { return Map(m_tableY, m_minY, y); }

    int32_t YStep() const { return m_stepY; }
    int32_t XStep() const { return m_stepX; }
    int32_t Offset() const { return m_offset; }
    uint32_t ContourCount() const { return m_contours.Size(); }
    const Contour& ContourAt(uint32_t i) const { return m_contours[i]; }
    const Point& PointAt(uint32_t i) const { return m_points[i]; }
    // Bounds over the contours of more than 2 points (after FitGlyph).
    int32_t MinX() const { return m_minX; }
    int32_t MinY() const { return m_minY; }
    int32_t MaxX() const { return m_maxX; }
    int32_t MaxY() const { return m_maxY; }
    // 1 when the contour that last widened the bounds runs clockwise (signed area not
    // above 0), else 2.
    int32_t Orientation() const { return m_orientation; }

    // The snapping targets of one axis, {source, target} from sentinel to sentinel
    // (after FitGlyph; for tests and the profiler's glyph view).
    struct Pair
    {
        int32_t source;
        int32_t target;
    };
    uint32_t MappingCount(bool yAxis) const { return yAxis ? m_pairsY.Size() : m_pairsX.Size(); }
    const Pair& MappingAt(bool yAxis, uint32_t i) const { return yAxis ? m_pairsY[i] : m_pairsX[i]; }

private:
    template <class T>
    using List = VArray<T, VElementTraits<T>, VGlobalStorage<>, VArrayGrowOnlySizing>;

    static int32_t Map(const List<int32_t>& table, int32_t minimum, int32_t v)
    {
        const int64_t i = int64_t(v) - minimum;
        return i >= 0 && i < int64_t(table.Size()) ? minimum + table[uint32_t(i)] : v;
    }
    void CollectEdges(bool yAxis, int32_t minimum, int32_t maximum);
    void BuildMapping(bool yAxis, int32_t minimum, int32_t maximum, int32_t step, int32_t offset, int32_t threshold,
                      int32_t capHeight, int32_t xHeight, List<Pair>* pairs, List<int32_t>* table);

    int32_t m_resolution = 0;
    int32_t m_stepX = 1;
    int32_t m_stepY = 1;
    int32_t m_offset = 0;
    int32_t m_minX = 0x7FFF;
    int32_t m_minY = 0x7FFF;
    int32_t m_maxX = -0x7FFF;
    int32_t m_maxY = -0x7FFF;
    int32_t m_orientation = 1;
    List<Contour> m_contours;
    List<Point> m_points;
    List<uint8_t> m_flags;
    List<Pair> m_pairsX;
    List<Pair> m_pairsY;
    List<int32_t> m_tableX;
    List<int32_t> m_tableY;
};
