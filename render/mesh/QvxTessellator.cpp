#include "render/mesh/QvxTessellator.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "render/QvxQuickSort.h"
#include "render/mesh/QvxFlatPathSet.h"

namespace
{
constexpr float kHuge = 1e30f;

float ClampCoordinate(float v)
{
    if (v > QvxTessellator::kCoordinateLimit)
        return QvxTessellator::kCoordinateLimit;
    if (v < -QvxTessellator::kCoordinateLimit)
        return -QvxTessellator::kCoordinateLimit;
    return v;
}

// round(v) for a histogram bin, clamped into the 66 bins whatever v is.
uint32_t HistogramBin(float v)
{
    float r = v + 0.5f;
    if (!(r >= 0.0f))
        return 0;
    if (r >= 65.0f)
        return 65;
    return uint32_t(r);
}

template <class A>
void ReleaseList(A& list)
{
    A empty;
    empty.Swap(list);
}
}

QvxTessellator::QvxTessellator()
{
    Reset();
}

QvxTessellator::~QvxTessellator() = default;

void QvxTessellator::Reset()
{
    m_points.Resize(0);
    m_paths.Resize(0);
    m_segments.Resize(0);
    m_chains.Resize(0);
    m_scanLines.Resize(0);
    m_intersections.Resize(0);
    m_lineY.Resize(0);
    m_sortedChains.Resize(0);
    m_active.Resize(0);
    m_inBeam.Resize(0);
    m_snapshot.Resize(0);
    m_groupX.Resize(0);
    m_previous.Resize(0);
    m_current.Resize(0);
    m_vertices.Resize(0);
    m_pieces.Resize(0);
    m_entries.Resize(0);
    m_triangles.Resize(0);
    m_work.Resize(0);
    m_stack.Resize(0);
    m_left.Resize(0);
    m_right.Resize(0);
    m_ring.Resize(0);
    m_saved.Resize(0);
    m_minX = m_minY = kHuge;
    m_maxX = m_maxY = -kHuge;
    m_beamLow = 0x3fffffff;
    m_beamHigh = 0;
    m_beamRangeKnown = false;
    m_highestStyle = 0;
    m_rotated = false;
    m_failed = false;
    m_nextChain = 0;
    m_previousIsActive = false;
}

void QvxTessellator::Tessellate(const QvxFlatPathSet& paths, int32_t styleOffset)
{
    Reset();
    AddPaths(paths, styleOffset);
    Process();
}

int32_t QvxTessellator::MapStyle(int32_t fill, int32_t offset) const
{
    if (fill < 0)
        return 0;
    int64_t style = int64_t(fill) + offset;
    if (style <= 0 || style > kMaxStyle)
        return 0;
    return int32_t(style);
}

void QvxTessellator::AddPaths(const QvxFlatPathSet& paths, int32_t styleOffset)
{
    uint32_t n = paths.PathCount();
    for (uint32_t i = 0; i < n && !m_failed; ++i)
    {
        const QvxFlatPath& path = paths.Path(i);
        if (path.leftFill != path.rightFill)
            AddPath(paths, i, styleOffset);
    }
}

void QvxTessellator::AddPath(const QvxFlatPathSet& set, uint32_t pathIndex, int32_t styleOffset)
{
    const QvxFlatPath& path = set.Path(pathIndex);
    if (path.count < 2)
        return;
    int32_t left = MapStyle(path.leftFill, styleOffset);
    int32_t right = MapStyle(path.rightFill, styleOffset);
    if (left == right)
        return;

    uint32_t first = m_points.Size();
    uint32_t firstLine = m_scanLines.Size();
    for (uint32_t i = 0; i < path.count; ++i)
    {
        VPointF p = set.Point(path.first + i);
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        p.x = ClampCoordinate(p.x);
        p.y = ClampCoordinate(p.y);
        uint32_t index = m_points.Size();
        if (index >= kLeftSide || !m_points.PushBack(p) || !m_scanLines.PushBack(ScanPoint{0.0f, index}))
        {
            Fail();
            return;
        }
    }
    uint32_t count = m_points.Size() - first;
    if (count < 2)
    {
        m_points.Resize(first);
        m_scanLines.Resize(firstLine);
        return;
    }
    for (uint32_t i = first; i < first + count; ++i)
    {
        const VPointF& p = m_points[i];
        if (p.x < m_minX)
            m_minX = p.x;
        if (p.x > m_maxX)
            m_maxX = p.x;
        if (p.y < m_minY)
            m_minY = p.y;
        if (p.y > m_maxY)
            m_maxY = p.y;
    }
    if (!m_paths.PushBack(InputPath{first, first + count - 1, left, right}))
    {
        Fail();
        return;
    }
    if (left > m_highestStyle)
        m_highestStyle = left;
    if (right > m_highestStyle)
        m_highestStyle = right;
}

void QvxTessellator::ChooseSweepAxis()
{
    float width = m_maxX - m_minX;
    float height = m_maxY - m_minY;
    if (!(width > 0.0f) || !(height > 0.0f) || m_points.Size() <= 64)
        return;
    if (!m_histogramX.Resize(66) || !m_histogramY.Resize(66))
        return;
    for (uint32_t i = 0; i < 66; ++i)
        m_histogramX[i] = m_histogramY[i] = 0;
    float fx = 64.0f / width;
    float fy = 64.0f / height;
    uint32_t pathCount = m_paths.Size();
    for (uint32_t pi = 0; pi < pathCount; ++pi)
    {
        const InputPath& path = m_paths[pi];
        for (uint32_t i = path.first; i < path.last; ++i)
        {
            const VPointF& a = m_points[i];
            const VPointF& b = m_points[i + 1];
            uint32_t x0 = HistogramBin(fx * (a.x - m_minX));
            uint32_t x1 = HistogramBin(fx * (b.x - m_minX));
            uint32_t y0 = HistogramBin(fy * (a.y - m_minY));
            uint32_t y1 = HistogramBin(fy * (b.y - m_minY));
            for (uint32_t k = x0 < x1 ? x0 : x1, e = x0 < x1 ? x1 : x0; k < e; ++k)
                ++m_histogramX[k];
            for (uint32_t k = y0 < y1 ? y0 : y1, e = y0 < y1 ? y1 : y0; k < e; ++k)
                ++m_histogramY[k];
        }
    }
    uint64_t sumX = 0, sumY = 0;
    for (uint32_t i = 0; i < 64; ++i)
    {
        sumX += m_histogramX[i];
        sumY += m_histogramY[i];
    }
    if (sumX >= sumY)
        return;
    uint32_t n = m_points.Size();
    for (uint32_t i = 0; i < n; ++i)
    {
        VPointF& p = m_points[i];
        float x = p.x;
        p.x = -p.y;
        p.y = x;
    }
    float minX = m_minX, minY = m_minY, maxX = m_maxX, maxY = m_maxY;
    m_minX = -maxY;
    m_minY = minX;
    m_maxX = -minY;
    m_maxY = maxX;
    m_rotated = true;
}

bool QvxTessellator::SortScanLinesByRadix()
{
    // Least significant byte first, on the float bits turned into unsigned keys that
    // order as the floats do (no NaN gets here); a byte that all keys share is skipped.
    // The keys stand in the heights' place during the sort and are turned back after.
    const uint32_t n = m_scanLines.Size();
    if (!m_scanScratch.Resize(n))
        return false;
    auto keyOf = [](const ScanPoint& p) {
        uint32_t k;
        std::memcpy(&k, &p.y, sizeof k);
        return k;
    };
    auto setBits = [](ScanPoint& p, uint32_t bits) { std::memcpy(&p.y, &bits, sizeof bits); };
    ScanPoint* from = m_scanLines.Data();
    ScanPoint* to = m_scanScratch.Data();
    uint32_t counts[4][256] = {};
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t u = keyOf(from[i]);
        const uint32_t k = (u & 0x80000000u) ? ~u : (u | 0x80000000u);
        setBits(from[i], k);
        ++counts[0][k & 0xFF];
        ++counts[1][(k >> 8) & 0xFF];
        ++counts[2][(k >> 16) & 0xFF];
        ++counts[3][k >> 24];
    }
    bool inScratch = false;
    for (uint32_t pass = 0; pass < 4; ++pass)
    {
        uint32_t* count = counts[pass];
        const uint32_t shift = 8 * pass;
        if (count[(keyOf(from[0]) >> shift) & 0xFF] == n)
            continue;
        uint32_t start = 0;
        for (uint32_t b = 0; b < 256; ++b)
        {
            const uint32_t c = count[b];
            count[b] = start;
            start += c;
        }
        for (uint32_t i = 0; i < n; ++i)
            to[count[(keyOf(from[i]) >> shift) & 0xFF]++] = from[i];
        ScanPoint* t = from;
        from = to;
        to = t;
        inScratch = !inScratch;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t k = keyOf(from[i]);
        setBits(from[i], (k & 0x80000000u) ? (k & 0x7FFFFFFFu) : ~k);
    }
    if (inScratch)
        m_scanLines.Swap(m_scanScratch);
    return true;
}

void QvxTessellator::Process()
{
    if (m_failed || m_scanLines.Size() == 0)
    {
        if (m_failed)
        {
            m_vertices.Resize(0);
            m_pieces.Resize(0);
            m_entries.Resize(0);
        }
        return;
    }
    if (m_allowRotation)
        ChooseSweepAxis();

    uint32_t lineCount = m_scanLines.Size();
    ScanPoint* scan = m_scanLines.Data();
    bool negativeZero = false;
    for (uint32_t i = 0; i < lineCount; ++i)
    {
        const float y = m_points[scan[i].index].y;
        scan[i].y = y;
        negativeZero |= y == 0.0f && std::signbit(y);
    }
    // Only the heights in order matter here, not which of two equal points comes first:
    // equal heights are one scan line and every point is moved onto it. So any sort will
    // do, and a radix sort spares the quicksort's unpredictable comparisons, except where
    // -0 and +0 both occur: they compare equal, and the one taken first would give its
    // sign to the line.
    if (negativeZero || lineCount < 64 || !SortScanLinesByRadix())
        QvxQuickSort(scan, lineCount, [](const ScanPoint& a, const ScanPoint& b) { return a.y < b.y; });
    scan = m_scanLines.Data();

    m_epsX = 0.00001f * std::fmax(std::fabs(m_minX), std::fabs(m_maxX));
    m_epsY = 0.00001f * std::fmax(std::fabs(m_minY), std::fabs(m_maxY));

    // Points closer than epsY to the scan line above them move onto it, so that equal
    // heights are exactly equal from here on.
    float running = -kHuge;
    for (uint32_t i = 0; i < lineCount && !m_failed; ++i)
    {
        float& y = m_points[scan[i].index].y;
        if (y - running > m_epsY)
        {
            running = y;
            if (!m_lineY.PushBack(y))
                Fail();
        }
        else
        {
            y = running;
        }
    }

    if (!m_failed && BuildChains())
        Sweep();

    if (m_failed)
    {
        m_vertices.Resize(0);
        m_pieces.Resize(0);
        m_entries.Resize(0);
        return;
    }
    DropEmptyPieces();
    if (m_rotated)
    {
        uint32_t n = m_vertices.Size();
        for (uint32_t i = 0; i < n; ++i)
        {
            VPointF& v = m_vertices[i];
            float x = v.x;
            v.x = v.y;
            v.y = -x;
        }
    }
}

bool QvxTessellator::BuildChains()
{
    uint32_t pathCount = m_paths.Size();
    for (uint32_t pi = 0; pi < pathCount; ++pi)
    {
        const InputPath path = m_paths[pi];
        auto y = [this](uint32_t i) { return m_points[i].y; };
        auto newChain = [&](int32_t direction, uint32_t firstSegment) -> bool {
            Chain* chain = m_chains.Append();
            if (!chain || !m_sortedChains.PushBack(chain))
                return false;
            chain->segment = m_segments[firstSegment];
            chain->topY = chain->segment.upper.y;
            chain->direction = direction;
            chain->style0 = path.leftStyle;
            chain->style1 = path.rightStyle;
            return true;
        };
        auto addSegment = [&](uint32_t upper, uint32_t lower, uint32_t previous) -> uint32_t {
            uint32_t index = m_segments.Size();
            Segment* s = m_segments.Append();
            if (!s)
                return kNone;
            const VPointF& u = m_points[upper];
            const VPointF& l = m_points[lower];
            s->upper = u;
            s->lower = l;
            s->dxdy = (l.x - u.x) / (l.y - u.y);
            s->next = kNone;
            if (previous != kNone)
                m_segments[previous].next = index;
            return index;
        };

        // Runs along which the path goes down.
        for (uint32_t a = path.first; a < path.last; ++a)
        {
            if (!((a == path.first || y(a - 1) >= y(a)) && y(a) < y(a + 1)))
                continue;
            uint32_t firstSegment = kNone, previous = kNone;
            for (uint32_t i = a; i < path.last && y(i) < y(i + 1); ++i)
            {
                previous = addSegment(i, i + 1, previous);
                if (previous == kNone)
                    return Fail(), false;
                if (firstSegment == kNone)
                    firstSegment = previous;
            }
            if (!newChain(1, firstSegment))
                return Fail(), false;
        }
        // Runs along which the path goes up, walked from their top.
        for (uint32_t a = path.last; a > path.first; --a)
        {
            if (!(y(a - 1) > y(a) && (a == path.last || y(a + 1) >= y(a))))
                continue;
            uint32_t firstSegment = kNone, previous = kNone;
            for (uint32_t c = a; c > path.first && y(c - 1) > y(c); --c)
            {
                previous = addSegment(c, c - 1, previous);
                if (previous == kNone)
                    return Fail(), false;
                if (firstSegment == kNone)
                    firstSegment = previous;
            }
            if (!newChain(-1, firstSegment))
                return Fail(), false;
        }
    }
    QvxQuickSort(m_sortedChains, m_sortedChains.Size(), [](const Chain* a, const Chain* b) { return a->topY < b->topY; });
    return true;
}

float QvxTessellator::SegmentXAt(const Segment& s, float y)
{
    const VPointF& u = s.upper;
    const VPointF& l = s.lower;
    if (y <= u.y)
        return u.x;
    if (y >= l.y)
        return l.x;
    float x = u.x + (y - u.y) * s.dxdy;
    // Bounded by the segment's ends whatever the slope's rounding.
    float lo = u.x < l.x ? u.x : l.x;
    float hi = u.x < l.x ? l.x : u.x;
    if (!(x >= lo))
        x = lo;
    if (x > hi)
        x = hi;
    return x;
}

void QvxTessellator::BeamXAt(float y)
{
    // SegmentXAt without branches, one column at a time, so that the loop runs on
    // vectors: the same operations in the same order give the same bits. Upper and lower
    // y never meet, so the last two choices never both apply.
    const uint32_t n = m_beamX.Size();
    const float* ux = m_beamUx.Data();
    const float* uy = m_beamUy.Data();
    const float* slope = m_beamSlope.Data();
    const float* lx = m_beamLx.Data();
    const float* ly = m_beamLy.Data();
    const float* low = m_beamMinX.Data();
    const float* high = m_beamMaxX.Data();
    float* out = m_beamX.Data();
    for (uint32_t i = 0; i < n; ++i)
    {
        const float upperX = ux[i], lowerX = lx[i];
        float x = upperX + (y - uy[i]) * slope[i];
        x = !(x >= low[i]) ? low[i] : x;
        x = x > high[i] ? high[i] : x;
        x = y <= uy[i] ? upperX : x;
        x = y >= ly[i] ? lowerX : x;
        out[i] = x;
    }
}

void QvxTessellator::Sweep()
{
    int32_t styles = m_highestStyle + 1;
    if (!m_counters.Resize(uint32_t(styles)) || !m_visible.Resize(uint32_t(styles)))
        return Fail();
    for (int32_t s = 0; s < styles; ++s)
    {
        m_counters[s] = 0;
        m_visible[s] = s == 0 ? 0 : 1;
    }
    m_lastX = m_lastY = -kHuge;

    uint32_t lineCount = m_lineY.Size();
    for (uint32_t k = 0; k < lineCount && !m_failed; ++k)
    {
        float y = m_lineY[k];
        float yNext = k + 1 < lineCount ? m_lineY[k + 1] : y;
        bool added = false, ended = false;
        UpdateBeam(y, yNext, &added, &ended);
        if (m_failed)
            return;
        m_intersections.Resize(0);
        FindCrossings(y, yNext);
        if (m_intersections.Size() > 0)
        {
            ProcessIntersections(y, yNext);
        }
        else
        {
            if (added || ended)
                ComputeRegionStyles(m_active);
            if (!added && !ended && m_previousIsActive && m_quietSeparated &&
                m_quietBoundaries == m_previous.Size())
                EmitQuietLine(y);
            else
                EmitScanLine(y, m_active, true);
            m_previousIsActive = true;
        }
        if (ended)
        {
            uint32_t kept = 0;
            for (uint32_t i = 0; i < m_active.Size(); ++i)
                if (!(m_active[i]->flags & kEnded))
                    m_active[kept++] = m_active[i];
            m_active.Resize(kept);
        }
    }
}

void QvxTessellator::UpdateBeam(float y, float yNext, bool* added, bool* ended)
{
    // The beam list is kept in plain pointers: this runs for every active chain on every
    // scan line. The beam's style range is only needed where region styles are
    // computed, and is found there.
    m_beamRangeKnown = false;
    const uint32_t activeCount = m_active.Size();
    if (!m_inBeam.Resize(activeCount))
        return Fail();
    Chain* const* active = m_active.Data();
    Chain** inBeam = m_inBeam.Data();
    uint32_t inBeamCount = 0;
    // What a quiet line (see EmitQuietLine) needs: the boundaries of the last emitted
    // line in order, whether they stand more than epsX apart, and the first and last of
    // them whose chain takes a new segment here.
    const float eps = m_epsX;
    bool separated = true;
    float lastBoundaryX = 0.0f;
    uint32_t boundaries = 0, firstChanged = kNone, lastChanged = kNone;
    // Whether the chains in the beam are already in bottom order: then nothing crosses.
    bool inOrder = true;
    for (uint32_t i = 0; i < activeCount; ++i)
    {
        Chain* c = active[i];
        c->flags &= ~uint32_t(kStartsHere);
        if (c->segment.lower.y != y)
        {
            c->xTop = c->xBottom;
            c->xBottom = SegmentXAt(c->segment, yNext);
        }
        else if (c->segment.next != kNone)
        {
            c->segment = m_segments[c->segment.next];
            c->xTop = c->segment.upper.x;
            c->xBottom = SegmentXAt(c->segment, yNext);
            c->flags |= kStartsHere;
        }
        else
        {
            c->xTop = c->xBottom;
            c->flags |= kEnded | kStartsHere;
            *ended = true;
        }
        if (!(c->flags & kEnded))
        {
            if (inBeamCount > 0 && c->xBottom < inBeam[inBeamCount - 1]->xBottom)
                inOrder = false;
            inBeam[inBeamCount++] = c;
        }
        if (c->flags & kBoundary)
        {
            if (boundaries > 0 && !(c->xTop - lastBoundaryX > eps))
                separated = false;
            lastBoundaryX = c->xTop;
            if (c->flags & kStartsHere)
            {
                if (firstChanged == kNone)
                    firstChanged = boundaries;
                lastChanged = boundaries;
            }
            ++boundaries;
        }
    }
    m_inBeam.Resize(inBeamCount);
    m_quietSeparated = separated;
    m_quietBoundaries = boundaries;
    m_quietFirst = firstChanged;
    m_quietLast = lastChanged;

    while (m_nextChain < m_sortedChains.Size() && m_sortedChains[m_nextChain]->topY <= y)
    {
        Chain* c = m_sortedChains[m_nextChain++];
        c->flags = kStartsHere;
        c->xTop = c->segment.upper.x;
        c->xBottom = SegmentXAt(c->segment, yNext);
        c->leftStyle = c->rightStyle = 0;
        // After every chain whose x at the top is smaller, or equal with an x at the
        // bottom that is not greater.
        uint32_t lo = 0, hi = m_active.Size();
        while (lo < hi)
        {
            uint32_t mid = lo + (hi - lo) / 2;
            const Chain* a = m_active[mid];
            if (a->xTop < c->xTop || (a->xTop == c->xTop && a->xBottom <= c->xBottom))
                lo = mid + 1;
            else
                hi = mid;
        }
        if (!m_active.Insert(lo, c))
            return Fail();
        *added = true;
    }
    if (*added)
    {
        const uint32_t n = m_active.Size();
        if (!m_inBeam.Resize(n))
            return Fail();
        Chain* const* all = m_active.Data();
        Chain** beam = m_inBeam.Data();
        uint32_t count = 0;
        inOrder = true;
        for (uint32_t i = 0; i < n; ++i)
            if (!(all[i]->flags & kEnded))
            {
                if (count > 0 && all[i]->xBottom < beam[count - 1]->xBottom)
                    inOrder = false;
                beam[count++] = all[i];
            }
        m_inBeam.Resize(count);
    }
    m_inBeamInOrder = inOrder;
}

void QvxTessellator::FindCrossings(float topY, float bottomY)
{
    if (m_inBeamInOrder)
        return;
    uint32_t n = m_inBeam.Size();
    bool snapshot = false;
    for (uint32_t i = 1; i < n; ++i)
    {
        Chain* d = m_inBeam[i];
        uint32_t j = i;
        while (j > 0 && d->xBottom < m_inBeam[j - 1]->xBottom)
        {
            Chain* f = m_inBeam[j - 1];
            if (!snapshot)
            {
                snapshot = true;
                uint32_t count = m_active.Size();
                if (!m_snapshot.Resize(count))
                    return Fail();
                for (uint32_t p = 0; p < count; ++p)
                {
                    m_snapshot[p] = m_active[p];
                }
            }
            float denominator = (d->xBottom - d->xTop) - (f->xBottom - f->xTop);
            float y = topY;
            if (denominator != 0.0f)
                y = topY + (f->xTop - d->xTop) * (bottomY - topY) / denominator;
            if (!(y >= topY))
                y = topY;
            if (y > bottomY)
                y = bottomY;
            if (!m_intersections.PushBack(Intersection{f, d, y}))
                return Fail();
            m_inBeam[j] = f;
            --j;
        }
        m_inBeam[j] = d;
    }
    if (!snapshot)
        return;
    // The chains still in the beam take their places in the active list in bottom order.
    uint32_t next = 0;
    for (uint32_t p = 0; p < m_active.Size(); ++p)
        if (!(m_active[p]->flags & kEnded))
            m_active[p] = m_inBeam[next++];
}

void QvxTessellator::ProcessIntersections(float topY, float bottomY)
{
    uint32_t count = m_intersections.Size();
    for (uint32_t i = 1; i < count; ++i)
    {
        Intersection value = m_intersections[i];
        uint32_t j = i;
        while (j > 0 && value.y < m_intersections[j - 1].y)
        {
            m_intersections[j] = m_intersections[j - 1];
            --j;
        }
        m_intersections[j] = value;
    }

    // Swapping crossing pairs one by one goes wrong where several chains cross at one
    // point (rounding orders those crossings at random). Instead, after each group of
    // crossings at one height the snapshot is put in the order of the chains' x just
    // below that height; it is nearly sorted already, so a stable insertion sort costs
    // little more than the crossings themselves.
    uint32_t i = 0;
    // The positions of the snapshot that moved since its region styles were computed:
    // the styles outside them still hold.
    uint32_t movedLow = kNone, movedHigh = 0;
    bool styled = false;
    const uint32_t snapshotCount = m_snapshot.Size();
    if (!m_groupX.Resize(snapshotCount) || !m_beamUx.Resize(snapshotCount) || !m_beamUy.Resize(snapshotCount) ||
        !m_beamSlope.Resize(snapshotCount) || !m_beamLx.Resize(snapshotCount) || !m_beamLy.Resize(snapshotCount) ||
        !m_beamX.Resize(snapshotCount) || !m_beamOrder.Resize(snapshotCount) || !m_beamMinX.Resize(snapshotCount) ||
        !m_beamMaxX.Resize(snapshotCount))
        return Fail();
    for (uint32_t k = 0; k < snapshotCount; ++k)
    {
        Chain* c = m_snapshot[k];
        const Segment& segment = c->segment;
        c->beamIndex = k;
        m_beamUx[k] = segment.upper.x;
        m_beamUy[k] = segment.upper.y;
        m_beamSlope[k] = segment.dxdy;
        m_beamLx[k] = segment.lower.x;
        m_beamLy[k] = segment.lower.y;
        m_beamMinX[k] = segment.upper.x < segment.lower.x ? segment.upper.x : segment.lower.x;
        m_beamMaxX[k] = segment.upper.x < segment.lower.x ? segment.lower.x : segment.upper.x;
        m_beamOrder[k] = k;
    }
    auto applyGroup = [&](float groupY, float limitY) {
        while (i < count && m_intersections[i].y <= groupY)
            ++i;
        float nextY = i < count && m_intersections[i].y < limitY ? m_intersections[i].y : limitY;
        float belowY = groupY + (nextY - groupY) * 0.5f;
        // The x of each chain sits beside it in a plain array, so the sort compares
        // neighbours without reaching into the chains.
        uint32_t n = m_snapshot.Size();
        Chain** snapshot = m_snapshot.Data();
        float* xs = m_groupX.Data();
        uint32_t* order = m_beamOrder.Data();
        BeamXAt(belowY);
        const float* beamX = m_beamX.Data();
        for (uint32_t k = 0; k < n; ++k)
            xs[k] = beamX[order[k]];
        for (uint32_t k = 1; k < n; ++k)
        {
            // Most chains keep their order: one comparison passes them.
            const float x = xs[k];
            if (x > xs[k - 1])
                continue;
            Chain* c = snapshot[k];
            uint32_t j = k;
            const uint32_t place = order[k];
            while (j > 0 && (x < xs[j - 1] || (x == xs[j - 1] && c->xBottom < snapshot[j - 1]->xBottom)))
            {
                snapshot[j] = snapshot[j - 1];
                xs[j] = xs[j - 1];
                order[j] = order[j - 1];
                --j;
            }
            if (j < k)
            {
                snapshot[j] = c;
                xs[j] = x;
                order[j] = place;
                if (j < movedLow)
                    movedLow = j;
                if (k > movedHigh)
                    movedHigh = k;
            }
        }
    };

    if (count > 0 && m_intersections[0].y <= topY)
        applyGroup(topY, bottomY);
    float previousY = topY;
    bool emitted = false;
    while (i < count && !m_failed)
    {
        float groupY = m_intersections[i].y;
        if (!styled)
            ComputeRegionStyles(m_snapshot);
        else if (movedLow <= movedHigh)
            ComputeRegionStyles(m_snapshot, movedLow, movedHigh + 1);
        // After the first line the boundaries above are the snapshot's, apart from those
        // that the last group moved.
        const bool patch = styled && previousY != topY;
        styled = true;
        if (patch)
            EmitScanLine(previousY, m_snapshot, false, movedLow <= movedHigh ? movedLow : 0,
                         movedLow <= movedHigh ? movedHigh : 0);
        else
            EmitScanLine(previousY, m_snapshot, previousY == topY);
        emitted = true;
        movedLow = kNone;
        movedHigh = 0;
        applyGroup(groupY, bottomY);
        previousY = groupY;
    }
    if (!styled)
    {
        ComputeRegionStyles(m_active);
    }
    else
    {
        // The active list holds the snapshot's chains, in bottom order.
        const uint32_t n = m_active.Size();
        Chain* const* active = m_active.Data();
        Chain* const* snapshot = m_snapshot.Data();
        for (uint32_t k = 0; k < n; ++k)
            if (active[k] != snapshot[k])
            {
                if (k < movedLow)
                    movedLow = k;
                if (k > movedHigh)
                    movedHigh = k;
            }
        if (movedLow <= movedHigh)
            ComputeRegionStyles(m_active, movedLow, movedHigh + 1);
    }
    m_previousIsActive = bottomY > previousY || !emitted;
    // The last line emitted here had the snapshot's boundaries, which the active list
    // holds apart from the moved stretch.
    if (m_previousIsActive && styled)
        EmitScanLine(previousY, m_active, false, movedLow <= movedHigh ? movedLow : 0,
                     movedLow <= movedHigh ? movedHigh : 0);
    else if (m_previousIsActive)
        EmitScanLine(previousY, m_active, previousY == topY);
}

void QvxTessellator::ComputeRegionStyles(List<Chain*>& list) { ComputeRegionStyles(list, 0, list.Size()); }

void QvxTessellator::FindBeamStyleRange()
{
    // The styles of the chains in the beam: every active chain that does not end here.
    int32_t beamLow = 0x3fffffff;
    int32_t beamHigh = 0;
    const uint32_t n = m_active.Size();
    Chain* const* active = m_active.Data();
    for (uint32_t i = 0; i < n; ++i)
    {
        const Chain* c = active[i];
        if (c->flags & kEnded)
            continue;
        for (int32_t s : {c->style0, c->style1})
        {
            if (s == 0)
                continue;
            if (s < beamLow)
                beamLow = s;
            if (s > beamHigh)
                beamHigh = s;
        }
    }
    m_beamLow = beamLow;
    m_beamHigh = beamHigh;
    m_beamRangeKnown = true;
}

void QvxTessellator::ComputeRegionStyles(List<Chain*>& list, uint32_t from, uint32_t to)
{
    if (!m_beamRangeKnown)
        FindBeamStyleRange();
    int32_t* counters = m_counters.Data();
    const int32_t beamLow = m_beamLow;
    if (beamLow <= m_beamHigh)
        for (int32_t s = beamLow; s <= m_beamHigh; ++s)
            counters[s] = 0;
    counters[0] = 0;
    const bool evenOdd = m_evenOdd;
    int32_t top = 0;
    Chain* const* chains = list.Data();
    // The chains before `from` keep their styles: only their counts are needed, and the
    // region style after the last of them.
    for (uint32_t i = 0; i < from; ++i)
    {
        const Chain* c = chains[i];
        if (c->flags & kEnded)
            continue;
        if (evenOdd)
        {
            counters[c->style0] ^= 1;
            counters[c->style1] ^= 1;
        }
        else
        {
            counters[c->style0] += c->direction;
            counters[c->style1] -= c->direction;
        }
        top = c->rightStyle;
    }
    for (uint32_t i = from; i < to; ++i)
    {
        Chain* c = chains[i];
        if (c->flags & kEnded)
        {
            c->flags &= ~uint32_t(kBoundary);
            continue;
        }
        const int32_t style0 = c->style0;
        const int32_t style1 = c->style1;
        int32_t left = top;
        if (evenOdd)
        {
            counters[style0] ^= 1;
            counters[style1] ^= 1;
        }
        else
        {
            counters[style0] += c->direction;
            counters[style1] -= c->direction;
        }
        for (int32_t s : {style0, style1})
            if (s > top && counters[s] != 0)
                top = s;
        while (top >= beamLow && top > 0 && counters[top] == 0)
            --top;
        if (top < beamLow)
            top = 0;
        c->leftStyle = left;
        c->rightStyle = top;
        if (left != top)
            c->flags |= kBoundary;
        else
            c->flags &= ~uint32_t(kBoundary);
    }
}

uint32_t QvxTessellator::AddVertex(float x, float y)
{
    uint32_t last = m_vertices.Size();
    if (last > 0 && y <= m_lastY && x <= m_lastX)
        return last - 1;
    if (last >= kLeftSide - 1 || last >= m_vertexLimit || !m_vertices.PushBack(VPointF{x, y}))
    {
        Fail();
        return kNone;
    }
    m_lastX = x;
    m_lastY = y;
    return last;
}

uint32_t QvxTessellator::NewPiece(int32_t style)
{
    uint32_t index = m_pieces.Size();
    Piece* piece = m_pieces.Append();
    if (!piece)
    {
        Fail();
        return kNone;
    }
    piece->firstEntry = piece->lastEntry = kNone;
    piece->lastValue = kNone;
    piece->entryCount = 0;
    piece->style = style;
    return index;
}

void QvxTessellator::AppendEntry(uint32_t pieceIndex, uint32_t value)
{
    if (pieceIndex == kNone || (value & ~kLeftSide) == (kNone & ~kLeftSide))
        return;
    Piece& piece = m_pieces[pieceIndex];
    if (piece.lastValue == value)
        return;
    uint32_t index = m_entries.Size();
    PieceEntry* entry = m_entries.Append();
    if (!entry)
        return Fail();
    entry->value = value;
    entry->next = kNone;
    if (piece.lastEntry == kNone)
        piece.firstEntry = index;
    else
        m_entries[piece.lastEntry].next = index;
    piece.lastEntry = index;
    piece.lastValue = value;
    ++piece.entryCount;
}

void QvxTessellator::EmitScanLine(float y, List<Chain*>& list, bool atBeamTop, uint32_t movedLow, uint32_t movedHigh)
{
    const bool placed = movedLow != kNone ? PlaceBoundariesAfterSwaps(y, list, movedLow, movedHigh)
                                          : PlaceBoundaries(y, list, atBeamTop);
    if (!placed)
        return;
    Boundary* previous = m_previous.Data();
    Boundary* current = m_current.Data();
    const uint32_t nP = m_previous.Size();
    const uint32_t nC = m_current.Size();
    const float eps = m_epsX;

    // A boundary is steady where the same chain with the same style sits at the same
    // place in both lists, its segment goes on through the line and it stands more than
    // epsX clear of the boundaries on its left: such a boundary passes straight through
    // and its pieces go on untouched. Only the stretch between the steady runs at the
    // two ends of the line is worked on, together with two steady boundaries at each
    // edge (their gaps may take the stretch's outer vertices); outside it the line makes
    // no vertex and no entry, so the result is the one a walk over every boundary gives.
    auto steady = [y](const Boundary& p, const Boundary& c) {
        return p.chain == c.chain && p.style == c.style && p.x == c.x && c.chain->segment.upper.y != y;
    };
    const uint32_t limit = nP < nC ? nP : nC;
    uint32_t head = 0;
    // Boundaries that PlaceBoundariesAfterSwaps carried over unchanged are steady on a
    // line inside the beam (every segment there started above it); only their gaps count.
    const uint32_t carried = m_steadyPrefix < limit ? m_steadyPrefix : limit;
    if (carried > 0)
    {
        head = 1;
        while (head < carried && current[head].x - current[head - 1].x > eps)
            ++head;
    }
    if (head == carried)
    {
        while (head < limit && steady(previous[head], current[head]) &&
               (head == 0 || current[head].x - current[head - 1].x > eps))
            ++head;
    }
    if (head == nP && head == nC)
        return;
    uint32_t tail = 0;
    while (tail < limit - head)
    {
        const uint32_t p = nP - 1 - tail, c = nC - 1 - tail;
        if (!steady(previous[p], current[c]) || p == 0 || c == 0)
            break;
        const float left = previous[p - 1].x > current[c - 1].x ? previous[p - 1].x : current[c - 1].x;
        if (!(current[c].x - left > eps))
            break;
        ++tail;
    }
    const uint32_t start = head >= 2 ? head - 2 : 0;
    const uint32_t cut = tail >= 2 ? tail - 2 : 0;
    m_windowPrevious = previous + start;
    m_windowPreviousCount = nP - cut - start;
    m_windowCurrent = current + start;
    m_windowCurrentCount = nC - cut - start;

    if (!JoinWindow(y))
        return;
    for (uint32_t j = 0; j < start; ++j)
        current[j].piece = previous[j].piece;
    const uint32_t nW = m_windowCurrentCount;
    const uint32_t nB = m_belowGaps.Size();
    for (uint32_t j = 0; j < nW; ++j)
        current[start + j].piece = j < nB ? m_belowGaps[j].piece : kNone;
    // The window's last boundary owns the steady gap on its right, whose piece goes on.
    if (cut > 0 && nW > 0)
        current[start + nW - 1].piece = previous[nP - cut - 1].piece;
    for (uint32_t j = 0; j < cut; ++j)
        current[nC - cut + j].piece = previous[nP - cut + j].piece;
    m_previous.Swap(m_current);
}

void QvxTessellator::EmitQuietLine(float y)
{
    // No chain came or went and none crossed, and the boundaries are those of the last
    // emitted line, in the same order, with the same styles and more than epsX apart: a
    // boundary whose chain goes on along its segment passes straight through. Only the
    // stretch around the boundaries that take a new segment here is worked on, with two
    // unchanged boundaries on each side, exactly as EmitScanLine would.
    if (m_quietFirst == kNone)
        return;
    Boundary* previous = m_previous.Data();
    const uint32_t nP = m_previous.Size();

    // Every cluster is one boundary of each list and every visible gap goes on with its
    // piece, so the boundaries that take a new segment get their vertices and hand them
    // to the pieces on their two sides; nothing else happens. A visible gap without a
    // piece would start one: such a line takes the steps below.
    const uint32_t first = m_quietFirst, last = m_quietLast;
    const uint32_t gapFrom = first > 0 ? first - 1 : 0;
    const uint32_t gapTo = last + 2 < nP ? last + 1 : nP - 1;  // exclusive
    bool direct = true;
    for (uint32_t g = gapFrom; g < gapTo; ++g)
        if (previous[g].piece == kNone && StyleVisible(previous[g].style))
            direct = false;
    if (direct)
    {
        for (uint32_t i = first; i <= last; ++i)
        {
            const Chain* chain = previous[i].chain;
            uint32_t vertex = kNone;
            if (chain->flags & kStartsHere)
            {
                vertex = AddVertex(chain->xTop, y);
                if (m_failed)
                    return;
            }
            previous[i].cluster = vertex;
        }
        for (uint32_t g = gapFrom; g < gapTo; ++g)
        {
            const Boundary& gap = previous[g];
            if (gap.piece == kNone || !StyleVisible(gap.style))
                continue;
            if (g >= first && previous[g].cluster != kNone)
                AppendEntry(gap.piece, previous[g].cluster | kLeftSide);
            if (g + 1 <= last && previous[g + 1].cluster != kNone)
                AppendEntry(gap.piece, previous[g + 1].cluster);
        }
        return;
    }
    const uint32_t start = m_quietFirst >= 2 ? m_quietFirst - 2 : 0;
    const uint32_t end = m_quietLast + 3 < nP ? m_quietLast + 3 : nP;
    const uint32_t n = end - start;
    if (!m_current.Resize(n))
        return Fail();
    Boundary* current = m_current.Data();
    for (uint32_t j = 0; j < n; ++j)
    {
        Boundary& b = previous[start + j];
        b.x = b.chain->xTop;
        current[j] = Boundary{b.chain, kNone, b.style, b.x, 0};
    }
    m_windowPrevious = previous + start;
    m_windowPreviousCount = n;
    m_windowCurrent = current;
    m_windowCurrentCount = n;
    if (!JoinWindow(y))
        return;
    // The last boundary of the stretch keeps its piece: the gap on its right is either
    // unchanged or the end of the line.
    const uint32_t nB = m_belowGaps.Size();
    for (uint32_t j = 0; j < nB; ++j)
        previous[start + j].piece = m_belowGaps[j].piece;
}

bool QvxTessellator::PlaceBoundaries(float y, List<Chain*>& list, bool atBeamTop)
{
    // At the top of a beam every chain's x on the line is its x at the top already.
    auto xOn = [&](const Chain& c) { return atBeamTop ? c.xTop : ChainXAt(c, y); };
    // The boundaries below the line, with their x on it. Positions are kept in order
    // along each list, so rounding can never make two boundaries swap. The lists are
    // sized once for the most they can hold and written through plain pointers: this
    // runs for every chain on every emitted line.
    const uint32_t n = list.Size();
    if (!m_current.Resize(n))
    {
        Fail();
        return false;
    }
    Chain* const* chains = list.Data();
    Boundary* current = m_current.Data();
    const uint32_t nP = m_previous.Size();
    Boundary* previous = m_previous.Data();
    m_steadyPrefix = 0;
    // While the previous list holds the same chains in the same order, its positions
    // are the current ones.
    uint32_t same = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        Chain* c = chains[i];
        if (!(c->flags & kBoundary))
            continue;
        float x = xOn(*c);
        if (count > 0 && x < current[count - 1].x)
            x = current[count - 1].x;
        if (same == count && same < nP && previous[same].chain == c)
            previous[same++].x = x;
        current[count++] = Boundary{c, kNone, c->rightStyle, x, 0};
    }
    m_current.Resize(count);
    for (uint32_t i = same; i < nP; ++i)
    {
        float x = xOn(*previous[i].chain);
        if (i > 0 && x < previous[i - 1].x)
            x = previous[i - 1].x;
        previous[i].x = x;
    }
    return true;
}

bool QvxTessellator::PlaceBoundariesAfterSwaps(float y, List<Chain*>& list, uint32_t low, uint32_t high)
{
    // The last emitted line had the boundaries of this list in its order; since then
    // only the chains at [low, high] moved and had their styles recomputed. Everywhere
    // else the boundaries are the same chains with the same styles, so the list below
    // the line is the list above with that stretch replaced, and only the x values on
    // the line are new. The result is the one PlaceBoundaries gives.
    Chain* const* chains = list.Data();
    const uint32_t n = list.Size();
    const uint32_t nP = m_previous.Size();
    if (high >= n)
        return PlaceBoundaries(y, list, false);
    uint32_t before = 0, after = 0, middle = 0;
    for (uint32_t i = 0; i < low; ++i)
        before += (chains[i]->flags & kBoundary) != 0;
    for (uint32_t i = low; i <= high; ++i)
        middle += (chains[i]->flags & kBoundary) != 0;
    for (uint32_t i = high + 1; i < n; ++i)
        after += (chains[i]->flags & kBoundary) != 0;
    if (before + after > nP)
        return PlaceBoundaries(y, list, false);
    const uint32_t count = before + middle + after;
    if (!m_current.Resize(count) || !m_lineX.Resize(count))
    {
        Fail();
        return false;
    }
    Boundary* current = m_current.Data();
    Boundary* previous = m_previous.Data();
    float* raw = m_lineX.Data();
    std::memcpy(current, previous, sizeof(Boundary) * before);
    m_steadyPrefix = before;
    uint32_t k = before;
    for (uint32_t i = low; i <= high; ++i)
    {
        Chain* c = chains[i];
        if (c->flags & kBoundary)
            current[k++] = Boundary{c, kNone, c->rightStyle, 0.0f, 0};
    }
    std::memcpy(current + k, previous + (nP - after), sizeof(Boundary) * after);
    // The x values on the line, each kept at least the one on its left.
    BeamXAt(y);
    const float* beamX = m_beamX.Data();
    for (uint32_t j = 0; j < count; ++j)
    {
        const float r = beamX[current[j].chain->beamIndex];
        raw[j] = r;
        current[j].x = j > 0 && r < current[j - 1].x ? current[j - 1].x : r;
    }
    // The list above: its x values where it holds the same chains as the list below,
    // then its own, which past the stretch are those of the same chains below.
    uint32_t same = 0;
    while (same < nP && same < count && previous[same].chain == current[same].chain)
    {
        previous[same].x = current[same].x;
        ++same;
    }
    for (uint32_t i = same; i < nP; ++i)
    {
        const float r = i >= nP - after ? raw[i + count - nP] : beamX[previous[i].chain->beamIndex];
        previous[i].x = i > 0 && r < previous[i - 1].x ? previous[i - 1].x : r;
    }
    return true;
}

bool QvxTessellator::JoinWindow(float y)
{
    if (!ClusterBoundaries() || !CollectGaps())
        return false;
    MatchGaps();
    if (!PlaceClusterVertices(y))
        return false;
    ContinueOrEndPieces();
    return StartPieces();
}

bool QvxTessellator::ClusterBoundaries()
{
    // Boundaries of both lists within epsX of each other share a cluster and a vertex.
    const uint32_t nP = m_windowPreviousCount;
    const uint32_t nC = m_windowCurrentCount;
    if (!m_clusters.Resize(nP + nC))
    {
        Fail();
        return false;
    }
    Boundary* previous = m_windowPrevious;
    Boundary* current = m_windowCurrent;
    Cluster* clusters = m_clusters.Data();
    const float eps = m_epsX;
    uint32_t count = 0;
    for (uint32_t i = 0, j = 0; i < nP || j < nC;)
    {
        bool fromPrevious = j >= nC || (i < nP && previous[i].x <= current[j].x);
        Boundary& b = fromPrevious ? previous[i] : current[j];
        if (count == 0 || b.x - clusters[count - 1].x > eps)
            clusters[count++] = Cluster{b.x, kNone, kNone, 0, kNone, 0};
        uint32_t k = count - 1;
        Cluster& cluster = clusters[k];
        b.cluster = k;
        if (fromPrevious)
        {
            if (cluster.previousCount++ == 0)
                cluster.previousFirst = i;
            ++i;
        }
        else
        {
            if (cluster.currentCount++ == 0)
                cluster.currentFirst = j;
            ++j;
        }
    }
    m_clusters.Resize(count);
    return true;
}

bool QvxTessellator::CollectGaps()
{
    // The regions between neighbouring boundaries above and below the line.
    const uint32_t nP = m_windowPreviousCount;
    const uint32_t nC = m_windowCurrentCount;
    if (!m_aboveGaps.Resize(nP > 0 ? nP - 1 : 0) || !m_belowGaps.Resize(nC > 0 ? nC - 1 : 0))
    {
        Fail();
        return false;
    }
    const Boundary* previous = m_windowPrevious;
    const Boundary* current = m_windowCurrent;
    Gap* above = m_aboveGaps.Data();
    Gap* below = m_belowGaps.Data();
    for (uint32_t i = 0; i + 1 < nP; ++i)
        above[i] = Gap{previous[i].cluster, previous[i + 1].cluster, previous[i].style, previous[i].piece, 0, kNone};
    for (uint32_t j = 0; j + 1 < nC; ++j)
        below[j] = Gap{current[j].cluster, current[j + 1].cluster, current[j].style, kNone, 0, kNone};
    return true;
}

bool QvxTessellator::StyleVisible(int32_t style) const
{
    return style > 0 && uint32_t(style) < m_visible.Size() && m_visible[uint32_t(style)] != 0;
}

void QvxTessellator::MatchGaps()
{
    // Regions of the same style that overlap along the line (by more than a point).
    uint32_t nA = m_aboveGaps.Size();
    uint32_t nB = m_belowGaps.Size();
    for (uint32_t a = 0, b = 0; a < nA && b < nB;)
    {
        Gap& above = m_aboveGaps[a];
        Gap& below = m_belowGaps[b];
        uint32_t lo = above.left > below.left ? above.left : below.left;
        uint32_t hi = above.right < below.right ? above.right : below.right;
        if (lo < hi && above.style == below.style && StyleVisible(above.style))
        {
            ++above.overlaps;
            above.partner = b;
            ++below.overlaps;
            below.partner = a;
        }
        if (above.right < below.right)
            ++a;
        else if (below.right < above.right)
            ++b;
        else
        {
            ++a;
            ++b;
        }
    }
}

bool QvxTessellator::GapContinues(uint32_t a) const
{
    // A piece goes on below the line when its region continues alone into one region and
    // neither of its ends moves left along the line.
    const Gap& above = m_aboveGaps[a];
    if (above.overlaps != 1 || above.piece == kNone)
        return false;
    const Gap& below = m_belowGaps[above.partner];
    return below.overlaps == 1 && below.left >= above.left && below.right >= above.right;
}

bool QvxTessellator::PlaceClusterVertices(float y)
{
    // A cluster needs no vertex only where one chain passes straight through it with
    // the same pieces on both sides.
    const uint32_t nP = m_windowPreviousCount;
    const uint32_t nC = m_windowCurrentCount;
    uint32_t clusterCount = m_clusters.Size();
    for (uint32_t k = 0; k < clusterCount; ++k)
    {
        Cluster& cluster = m_clusters[k];
        bool passes = false;
        if (cluster.previousCount == 1 && cluster.currentCount == 1)
        {
            uint32_t i = cluster.previousFirst;
            uint32_t j = cluster.currentFirst;
            const Chain* chain = m_windowPrevious[i].chain;
            if (chain == m_windowCurrent[j].chain && chain->segment.upper.y != y)
            {
                auto sideContinues = [&](bool hasAbove, uint32_t a, bool hasBelow, uint32_t b) {
                    bool aboveVisible = hasAbove && StyleVisible(m_aboveGaps[a].style);
                    bool belowVisible = hasBelow && StyleVisible(m_belowGaps[b].style);
                    if (!aboveVisible && !belowVisible)
                        return true;
                    return aboveVisible && belowVisible && GapContinues(a) && m_aboveGaps[a].partner == b;
                };
                passes = sideContinues(i > 0, i - 1, j > 0, j - 1) && sideContinues(i + 1 < nP, i, j + 1 < nC, j);
            }
        }
        if (!passes)
        {
            cluster.vertex = AddVertex(cluster.x, y);
            if (m_failed)
                return false;
        }
    }
    return true;
}

void QvxTessellator::ContinueOrEndPieces()
{
    auto vertexOf = [this](uint32_t k) { return m_clusters[k].vertex; };
    uint32_t nA = m_aboveGaps.Size();
    for (uint32_t a = 0; a < nA; ++a)
    {
        Gap& above = m_aboveGaps[a];
        if (above.piece == kNone || !StyleVisible(above.style))
            continue;
        uint32_t piece = above.piece;
        if (GapContinues(a))
        {
            Gap& below = m_belowGaps[above.partner];
            below.piece = piece;
            for (uint32_t k = above.left; k <= below.left; ++k)
                if (vertexOf(k) != kNone)
                    AppendEntry(piece, vertexOf(k) | kLeftSide);
            for (uint32_t k = above.right; k <= below.right; ++k)
                if (vertexOf(k) != kNone)
                    AppendEntry(piece, vertexOf(k));
        }
        else
        {
            // The piece ends along the line: its bottom edge runs from its left end to
            // its right end through every vertex between them.
            for (uint32_t k = above.left; k < above.right; ++k)
                if (vertexOf(k) != kNone)
                    AppendEntry(piece, vertexOf(k) | kLeftSide);
            if (above.left == above.right)
                AppendEntry(piece, vertexOf(above.left) | kLeftSide);
            AppendEntry(piece, vertexOf(above.right));
        }
    }
}

bool QvxTessellator::StartPieces()
{
    auto vertexOf = [this](uint32_t k) { return m_clusters[k].vertex; };
    uint32_t nB = m_belowGaps.Size();
    for (uint32_t b = 0; b < nB; ++b)
    {
        Gap& below = m_belowGaps[b];
        if (below.piece != kNone || !StyleVisible(below.style))
            continue;
        // A new piece: its top edge runs along the line from its left end to its right.
        uint32_t piece = NewPiece(below.style);
        if (piece == kNone)
            return false;
        below.piece = piece;
        AppendEntry(piece, vertexOf(below.left) | kLeftSide);
        if (below.left == below.right)
            AppendEntry(piece, vertexOf(below.left));
        for (uint32_t k = below.left + 1; k <= below.right; ++k)
            if (vertexOf(k) != kNone)
                AppendEntry(piece, vertexOf(k));
    }
    return true;
}

void QvxTessellator::DropEmptyPieces()
{
    // A region of no width (between a path and its exact copy, say) leaves a piece whose
    // two sides run through the same vertices: it covers nothing.
    uint32_t kept = 0;
    uint32_t n = m_pieces.Size();
    for (uint32_t p = 0; p < n; ++p)
    {
        const Piece& piece = m_pieces[p];
        uint32_t left = piece.firstEntry, right = piece.firstEntry;
        bool empty = true;
        for (;;)
        {
            while (left != kNone && !(m_entries[left].value & kLeftSide))
                left = m_entries[left].next;
            while (right != kNone && (m_entries[right].value & kLeftSide))
                right = m_entries[right].next;
            if (left == kNone || right == kNone)
            {
                empty = left == right;
                break;
            }
            if ((m_entries[left].value & ~kLeftSide) != m_entries[right].value)
            {
                empty = false;
                break;
            }
            left = m_entries[left].next;
            right = m_entries[right].next;
        }
        if (!empty)
            m_pieces[kept++] = piece;
    }
    m_pieces.Resize(kept);
}

void QvxTessellator::SortPiecesByStyle()
{
    QvxQuickSort(m_pieces, m_pieces.Size(), [](const Piece& a, const Piece& b) { return a.style < b.style; });
}

size_t QvxTessellator::GetMemoryUsed() const
{
    size_t bytes = 0;
    auto pages = [&bytes](const auto& list) {
        bytes += size_t(list.PageCount()) * list.kPageBytes + size_t(list.PageTableCapacity()) * sizeof(void*);
    };
    auto plain = [&bytes](const auto& list) { bytes += size_t(list.Capacity()) * sizeof(*list.Data()); };
    pages(m_points);
    pages(m_paths);
    pages(m_segments);
    pages(m_chains);
    pages(m_intersections);
    pages(m_vertices);
    pages(m_pieces);
    pages(m_entries);
    pages(m_triangles);
    pages(m_work);
    pages(m_stack);
    pages(m_left);
    pages(m_right);
    pages(m_ring);
    pages(m_saved);
    plain(m_scanLines);
    plain(m_scanScratch);
    plain(m_lineY);
    plain(m_sortedChains);
    plain(m_active);
    plain(m_inBeam);
    plain(m_snapshot);
    plain(m_groupX);
    plain(m_beamMaxX);
    plain(m_beamMinX);
    plain(m_beamOrder);
    plain(m_beamX);
    plain(m_beamLy);
    plain(m_beamLx);
    plain(m_beamSlope);
    plain(m_beamUy);
    plain(m_beamUx);
    plain(m_counters);
    plain(m_visible);
    plain(m_previous);
    plain(m_current);
    plain(m_lineX);
    plain(m_clusters);
    plain(m_aboveGaps);
    plain(m_belowGaps);
    plain(m_histogramX);
    plain(m_histogramY);
    return bytes;
}

void QvxTessellator::ReleaseMemory()
{
    Reset();
    m_points.Clear();
    m_paths.Clear();
    m_segments.Clear();
    m_chains.Clear();
    m_intersections.Clear();
    m_vertices.Clear();
    m_pieces.Clear();
    m_entries.Clear();
    m_triangles.Clear();
    m_work.Clear();
    m_stack.Clear();
    m_left.Clear();
    m_right.Clear();
    m_ring.Clear();
    m_saved.Clear();
    ReleaseList(m_scanLines);
    ReleaseList(m_scanScratch);
    ReleaseList(m_lineY);
    ReleaseList(m_sortedChains);
    ReleaseList(m_active);
    ReleaseList(m_inBeam);
    ReleaseList(m_snapshot);
    ReleaseList(m_groupX);
    ReleaseList(m_beamMaxX);
    ReleaseList(m_beamMinX);
    ReleaseList(m_beamOrder);
    ReleaseList(m_beamX);
    ReleaseList(m_beamLy);
    ReleaseList(m_beamLx);
    ReleaseList(m_beamSlope);
    ReleaseList(m_beamUy);
    ReleaseList(m_beamUx);
    ReleaseList(m_counters);
    ReleaseList(m_visible);
    ReleaseList(m_previous);
    ReleaseList(m_current);
    ReleaseList(m_lineX);
    ReleaseList(m_clusters);
    ReleaseList(m_aboveGaps);
    ReleaseList(m_belowGaps);
    ReleaseList(m_histogramX);
    ReleaseList(m_histogramY);
}
