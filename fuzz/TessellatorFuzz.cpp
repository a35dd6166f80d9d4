// Fuzzes the tessellator, its triangulation and the strokers with paths read from the
// input: every output index must be valid and every output vertex finite, whatever the
// coordinates (NaN, infinities, huge values, repeated and collinear points) and styles.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "kernel/VKernel.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxTessellator.h"
#include "render/stroke/QvxStroker.h"

namespace
{
// The objects are reused by every input and never freed, so each run has to reset the path sets
// and set the options it depends on.
struct Objects
{
    QvxFlatPathSet* paths;
    QvxFlatPathSet* outlines;
    QvxTessellator* tessellator;
    QvxStroker* stroker;
    QvxStrokeBuilder* builder;
};

Objects& Shared()
{
    // Built on the first call only, with the system started before anything is allocated. The
    // braces fill the members by position, so their order must match the declaration.
    static Objects objects = [] {
        FuzzCheck(StartSdkSystem());
        return Objects{new QvxFlatPathSet, new QvxFlatPathSet, new QvxTessellator, new QvxStroker,
                       new QvxStrokeBuilder};
    }();
    return objects;
}

// Requires a finished tessellation. Pieces are sorted before they are visited, and each piece's
// triangles are checked before the next piece is triangulated.
void CheckTessellation(QvxTessellator& t)
{
    uint32_t vertices = t.VertexCount();
    for (uint32_t i = 0; i < vertices; ++i)
        FuzzCheck(std::isfinite(t.Vertex(i).x) && std::isfinite(t.Vertex(i).y));
    t.SortPiecesByStyle();
    for (uint32_t p = 0; p < t.PieceCount(); ++p)
    {
        FuzzCheck(t.PieceStyle(p) > 0);
        // An entry's value carries a side flag beside the vertex index, so the flag is masked off
        // before the range check.
        for (uint32_t e = t.PieceFirstEntry(p); e != QvxTessellator::kNone; e = t.EntryNext(e))
            FuzzCheck((t.EntryValue(e) & ~QvxTessellator::kLeftSide) < vertices);
        t.TriangulatePiece(p);
        for (uint32_t k = 0; k < t.TriangleCount(); ++k)
            for (uint32_t v : t.Triangle(k).v)
                FuzzCheck(v < vertices);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Objects& o = Shared();
    FuzzByteReader in{data, size, 4.0f};
    // This one byte drives all the settings, and its bits are shared: 0x20 affects the path
    // tolerance, the stroker's end cap and its right tag.
    uint8_t flags = in.Byte();
    bool raw = flags & 1;
    o.paths->Reset();
    // The top three bits give a tolerance from 1 to 8.
    o.paths->SetTolerance(float(1 + (flags >> 5)));
    uint32_t totalPoints = 0;
    // Two limits apply: totalPoints counts a curve once, while PointCount measures what the set
    // really holds.
    while (!in.Done() && totalPoints < 300 && o.paths->PointCount() < 1500)
    {
        uint8_t count = in.Byte() % 64;
        int32_t left = int8_t(in.Byte());
        int32_t right = int8_t(in.Byte());
        // The remainder keeps its sign, so the line style runs from -3 to 3; a byte read as -7
        // gives -3.
        int32_t line = int8_t(in.Byte()) % 4;
        // A refused path ends the reading, but the paths gathered so far are still tessellated and
        // stroked.
        if (!o.paths->BeginPath(left, right, line))
            break;
        for (uint8_t i = 0; i < count && !in.Done() && o.paths->PointCount() < 1500; ++i, ++totalPoints)
        {
            float x = in.Coordinate(raw), y = in.Coordinate(raw);
            if (in.Byte() & 1)
                o.paths->AddQuadCurve(x, y, in.Coordinate(raw), in.Coordinate(raw));
            else
                o.paths->AddPoint(x, y);
        }
        if (in.Byte() & 1)
            o.paths->ClosePath();
    }
    if (flags & 0x10)
        o.paths->SnapPoints(0.25f);

    QvxTessellator& t = *o.tessellator;
    t.m_evenOdd = flags & 2;
    t.m_qualityTriangulation = flags & 4;
    t.m_regroupTriangles = flags & 8;
    t.m_allowRotation = true;
    // Small enough that a unit of many crossings stays quick; the limit's path is fuzzed too.
    t.m_vertexLimit = 2048;
    t.Tessellate(*o.paths, 1);
    CheckTessellation(t);

    // Strokes: the triangle stroker directly, the outline builder through the tessellator.
    QvxStroker& s = *o.stroker;
    s.m_joinKind = flags % 5;
    s.m_startCap = (flags >> 3) % 3;
    s.m_endCap = (flags >> 5) % 3;
    // The two widths vary separately, 0 to 6 and 0 to 4. Flags of 35 make both zero.
    s.SetHalfWidths(float(flags % 7), float(flags % 5));
    s.SetFringeWidths((flags & 0x40) ? 0.5f : 0.0f, (flags & 0x80) ? 0.5f : 0.0f);
    s.m_leftTag = 0;
    s.m_rightTag = (flags & 0x20) ? 1 : 0;
    s.StrokePathSet(*o.paths, -1);
    for (uint32_t i = 0; i < s.VertexCount(); ++i)
        FuzzCheck(std::isfinite(s.Vertex(i).x) && std::isfinite(s.Vertex(i).y));
    for (uint32_t i = 0; i < s.TriangleCount(); ++i)
        for (uint32_t v : s.Triangle(i).v)
            FuzzCheck(v < s.VertexCount());

    QvxStrokeBuilder& b = *o.builder;
    b.m_joinKind = (flags >> 1) % 5;
    b.m_startCap = flags % 3;
    b.m_endCap = (flags >> 2) % 3;
    // Ranges from -4 to 4, so negative widths and zero (flags of 4) are covered as well.
    b.SetHalfWidth(float(int(flags % 9) - 4));
    o.outlines->Reset();
    o.outlines->SetTolerance(1.0f);
    b.StrokePathSet(*o.paths, -1, *o.outlines, flags & 1);
    // With raw coordinates NaN is tolerated here. Otherwise only NaN is refused, not infinity.
    for (uint32_t i = 0; i < o.outlines->PointCount(); ++i)
        FuzzCheck(!std::isnan(o.outlines->Point(i).x) || raw);
    // Stroke outlines can overlap themselves, and the even-odd rule would turn such overlaps into
    // holes. The other tessellator options stay as set for the first pass.
    t.m_evenOdd = false;
    t.Tessellate(*o.outlines, 1);
    CheckTessellation(t);
    return 0;
}
