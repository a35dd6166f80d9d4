// Tessellation speed on generated shapes: glyph-like outlines with holes made of curves,
// overlapping many-style circles and random self-crossing polygons, each flattened
// once and then tessellated and triangulated piece by piece (as mesh generation does),
// medians of several repetitions. The stroke figures time both strokers on the same
// paths as lines.
//
// The peer is GLU's tessellator on the same flattened paths: for every shape and fill
// style one polygon whose contours are the paths with that style on either side, the
// odd winding rule (ours runs even-odd), triangles only (an edge-flag callback keeps GLU
// from making fans and strips). Ours, tessellation and triangulation of every piece
// without the quality passes, and the peer are timed in turns; the ratio is ours over
// GLU's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <GL/glu.h>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxTessellator.h"
#include "render/stroke/QvxStroker.h"
#include "sdk/SdkSystem.h"

namespace
{

void Ellipse(QvxFlatPathSet* set, int32_t fill, float cx, float cy, float rx, float ry, int quads, bool reverse)
{
    double step = 2.0 * M_PI / quads * (reverse ? -1 : 1);
    set->BeginPathAt(fill, -1, 0, cx + rx, cy);
    for (int i = 0; i < quads; ++i)
    {
        double a1 = step * (i + 1), am = step * (i + 0.5), k = 1.0 / std::cos(0.5 * step);
        set->AddQuadCurve(float(cx + rx * k * std::cos(am)), float(cy + ry * k * std::sin(am)),
                          float(cx + rx * std::cos(a1)), float(cy + ry * std::sin(a1)));
    }
}

// Shapes as SWF movies have them: twips, curves flattened at one twip.
std::vector<QvxFlatPathSet*> MakeShapes()
{
    std::vector<QvxFlatPathSet*> shapes;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int n = 0; n < 200; ++n)
    {
        QvxFlatPathSet* set = new QvxFlatPathSet;
        set->SetTolerance(1.0f);
        switch (n % 3)
        {
        case 0:  // a line of glyphs with holes
            for (int g = 0; g < 8; ++g)
            {
                float x = 400.0f * g, s = 150.0f + 100.0f * unit(rng);
                Ellipse(set, 0, x + s, s * 1.4f, s, s * 1.4f, 8, false);
                Ellipse(set, 0, x + s, s * 1.4f, s * 0.55f, s * 1.0f, 8, true);
            }
            break;
        case 1:  // overlapping circles of many styles
            for (int c = 0; c < 30; ++c)
                Ellipse(set, c, 4000 * unit(rng), 4000 * unit(rng), 200 + 600 * unit(rng), 200 + 600 * unit(rng), 8,
                        unit(rng) < 0.5f);
            break;
        default:  // random polygons that cross themselves
            for (int p = 0; p < 4; ++p)
            {
                set->BeginPath(int32_t(p % 3), -1, 0);
                for (int k = 0; k < 30; ++k)
                    set->AddPoint(std::floor(4000 * unit(rng)), std::floor(4000 * unit(rng)));
                set->ClosePath();
            }
            break;
        }
        shapes.push_back(set);
    }
    return shapes;
}

volatile uint64_t g_sink;

// A digest of everything the runs produce (vertices, pieces with their entries,
// triangles) under both rules and both triangulations, so that a change meant to be pure
// speed can be checked to leave the output bit for bit as it was.
void PrintDigest(QvxTessellator* tess, const std::vector<QvxFlatPathSet*>& shapes)
{
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&digest](uint32_t v) {
        for (int b = 0; b < 4; ++b)
        {
            digest ^= (v >> (8 * b)) & 0xFF;
            digest *= 1099511628211ull;
        }
    };
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    for (int mode = 0; mode < 4; ++mode)
    {
        tess->m_evenOdd = (mode & 1) != 0;
        tess->m_qualityTriangulation = tess->m_regroupTriangles = (mode & 2) != 0;
        for (QvxFlatPathSet* s : shapes)
        {
            tess->Tessellate(*s, 1);
            tess->SortPiecesByStyle();
            mix(tess->VertexCount());
            for (uint32_t v = 0; v < tess->VertexCount(); ++v)
            {
                mix(bits(tess->Vertex(v).x));
                mix(bits(tess->Vertex(v).y));
            }
            mix(tess->PieceCount());
            for (uint32_t p = 0; p < tess->PieceCount(); ++p)
            {
                mix(uint32_t(tess->PieceStyle(p)));
                for (uint32_t e = tess->PieceFirstEntry(p); e != QvxTessellator::kNone; e = tess->EntryNext(e))
                    mix(tess->EntryValue(e));
                tess->TriangulatePiece(p);
                for (uint32_t t = 0; t < tess->TriangleCount(); ++t)
                    for (uint32_t k = 0; k < 3; ++k)
                        mix(tess->Triangle(t).v[k]);
            }
        }
    }
    std::printf("output_digest: %016llx fnv64\n", (unsigned long long)digest);
}

// What the GLU callbacks fill: vertices made at crossings and the vertex count.
struct GluRun
{
    std::vector<GLdouble*> made;
    uint64_t vertices = 0;
};

void APIENTRY GluBegin(GLenum, void*) {}
void APIENTRY GluEdgeFlag(GLboolean, void*) {}
void APIENTRY GluVertex(void*, void* data) { ++static_cast<GluRun*>(data)->vertices; }
void APIENTRY GluEnd(void*) {}
void APIENTRY GluCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data)
{
    GLdouble* v = new GLdouble[3]{coords[0], coords[1], coords[2]};
    static_cast<GluRun*>(data)->made.push_back(v);
    *out = v;
}

// The shapes' points as GLU takes them (x, y, 0 for every point of every path).
std::vector<std::vector<GLdouble>> GluPoints(const std::vector<QvxFlatPathSet*>& shapes)
{
    std::vector<std::vector<GLdouble>> all;
    for (QvxFlatPathSet* s : shapes)
    {
        std::vector<GLdouble> points;
        for (uint32_t i = 0; i < s->PointCount(); ++i)
        {
            points.push_back(s->Point(i).x);
            points.push_back(s->Point(i).y);
            points.push_back(0.0);
        }
        all.push_back(std::move(points));
    }
    return all;
}

// Every shape through GLU; the triangles made.
uint64_t GluTessellateAll(GLUtesselator* glu, const std::vector<QvxFlatPathSet*>& shapes,
                          std::vector<std::vector<GLdouble>>& points)
{
    GluRun run;
    for (size_t n = 0; n < shapes.size(); ++n)
    {
        const QvxFlatPathSet& set = *shapes[n];
        for (int32_t style = set.LowestFill(); style <= set.HighestFill(); ++style)
        {
            bool open = false;
            for (uint32_t p = 0; p < set.PathCount(); ++p)
            {
                const QvxFlatPath& path = set.Path(p);
                if ((path.leftFill != style && path.rightFill != style) || path.count < 3)
                    continue;
                if (!open)
                {
                    gluTessBeginPolygon(glu, &run);
                    open = true;
                }
                gluTessBeginContour(glu);
                // A closed path repeats its first point: GLU closes contours itself.
                const VPointF& first = set.Point(path.first);
                const VPointF& last = set.Point(path.first + path.count - 1);
                const uint32_t count = first.x == last.x && first.y == last.y ? path.count - 1 : path.count;
                for (uint32_t i = 0; i < count; ++i)
                {
                    GLdouble* v = &points[n][size_t(path.first + i) * 3];
                    gluTessVertex(glu, v, v);
                }
                gluTessEndContour(glu);
            }
            if (open)
                gluTessEndPolygon(glu);
        }
    }
    for (GLdouble* v : run.made)
        delete[] v;
    return run.vertices / 3;
}
}

// `TessellatorBench ours N` runs only our side of the comparison N times and prints
// nothing but its triangle count: a short run to profile (callgrind, perf).
// `TessellatorBench digest` prints only the output digest.
int main(int argc, char** argv)
{
    if (!StartSdkSystem())
        return 1;
    {
        std::vector<QvxFlatPathSet*> shapes = MakeShapes();
        size_t inputPoints = 0;
        for (QvxFlatPathSet* s : shapes)
            inputPoints += s->PointCount();

        QvxTessellator* tess = new QvxTessellator;
        const bool digestOnly = argc == 2 && std::strcmp(argv[1], "digest") == 0;
        if (digestOnly || (argc == 3 && std::strcmp(argv[1], "ours") == 0))
        {
            tess->m_qualityTriangulation = false;
            tess->m_regroupTriangles = false;
            tess->m_evenOdd = true;
            uint64_t triangles = 0;
            for (int round = digestOnly ? 0 : std::atoi(argv[2]); round > 0; --round)
                for (QvxFlatPathSet* s : shapes)
                {
                    tess->Tessellate(*s, 1);
                    tess->SortPiecesByStyle();
                    for (uint32_t p = 0; p < tess->PieceCount(); ++p)
                    {
                        tess->TriangulatePiece(p);
                        triangles += tess->TriangleCount();
                    }
                }
            if (digestOnly)
                PrintDigest(tess, shapes);
            else
                std::printf("triangles_ours: %llu count\n", (unsigned long long)triangles);
            delete tess;
            for (QvxFlatPathSet* s : shapes)
                delete s;
            VKernel::Shutdown();
            return 0;
        }
        for (int quality = 0; quality < 2; ++quality)
        {
            tess->m_qualityTriangulation = quality == 1;
            tess->m_regroupTriangles = quality == 1;
            uint64_t triangles = 0;
            double seconds = MedianSeconds([&] {
                triangles = 0;
                for (QvxFlatPathSet* s : shapes)
                {
                    tess->m_evenOdd = true;
                    tess->Tessellate(*s, 1);
                    tess->SortPiecesByStyle();
                    for (uint32_t p = 0; p < tess->PieceCount(); ++p)
                    {
                        tess->TriangulatePiece(p);
                        triangles += tess->TriangleCount();
                    }
                }
                g_sink = triangles;
            });
            const char* name = quality ? "tessellate_quality" : "tessellate_plain";
            std::printf("%s: %.0f triangles/s\n", name, double(triangles) / seconds);
            std::printf("%s_shapes: %.0f shapes/s\n", name, double(shapes.size()) / seconds);
            std::printf("%s_points: %.0f points/s\n", name, double(inputPoints) / seconds);
        }
        std::printf("tessellator_memory: %zu bytes\n", tess->GetMemoryUsed());

        PrintDigest(tess, shapes);

        {
            GLUtesselator* glu = gluNewTess();
            gluTessCallback(glu, GLU_TESS_BEGIN_DATA, reinterpret_cast<void(APIENTRY*)()>(&GluBegin));
            gluTessCallback(glu, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void(APIENTRY*)()>(&GluEdgeFlag));
            gluTessCallback(glu, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(APIENTRY*)()>(&GluVertex));
            gluTessCallback(glu, GLU_TESS_END_DATA, reinterpret_cast<void(APIENTRY*)()>(&GluEnd));
            gluTessCallback(glu, GLU_TESS_COMBINE_DATA, reinterpret_cast<void(APIENTRY*)()>(&GluCombine));
            gluTessProperty(glu, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
            gluTessNormal(glu, 0, 0, 1);
            std::vector<std::vector<GLdouble>> points = GluPoints(shapes);

            tess->m_qualityTriangulation = false;
            tess->m_regroupTriangles = false;
            tess->m_evenOdd = true;
            uint64_t ourTriangles = 0, gluTriangles = 0;
            std::vector<double> ourTimes, gluTimes;
            for (int round = 0; round < 7; ++round)
            {
                ourTimes.push_back(Seconds([&] {
                    ourTriangles = 0;
                    for (QvxFlatPathSet* s : shapes)
                    {
                        tess->Tessellate(*s, 1);
                        tess->SortPiecesByStyle();
                        for (uint32_t p = 0; p < tess->PieceCount(); ++p)
                        {
                            tess->TriangulatePiece(p);
                            ourTriangles += tess->TriangleCount();
                        }
                    }
                    g_sink = ourTriangles;
                }));
                gluTimes.push_back(Seconds([&] { gluTriangles = GluTessellateAll(glu, shapes, points); }));
            }
            gluDeleteTess(glu);
            const double ours = Median(ourTimes), peer = Median(gluTimes);
            std::printf("tessellate_ours: %.2f ms\n", ours * 1e3);
            std::printf("tessellate_glu: %.2f ms\n", peer * 1e3);
            std::printf("triangles_ours: %llu count\n", (unsigned long long)ourTriangles);
            std::printf("triangles_glu: %llu count\n", (unsigned long long)gluTriangles);
            std::printf("ratio: %.3f\n", ours / peer);
        }

        QvxStroker* stroker = new QvxStroker;
        stroker->SetHalfWidths(20, 20);
        stroker->SetFringeWidths(10, 10);
        uint64_t strokeTriangles = 0;
        double strokeSeconds = MedianSeconds([&] {
            strokeTriangles = 0;
            for (QvxFlatPathSet* s : shapes)
            {
                stroker->StrokePathSet(*s, 0);
                strokeTriangles += stroker->TriangleCount();
            }
            g_sink = strokeTriangles;
        });
        std::printf("stroke: %.0f triangles/s\n", double(strokeTriangles) / strokeSeconds);

        QvxStrokeBuilder* builder = new QvxStrokeBuilder;
        QvxFlatPathSet* outline = new QvxFlatPathSet;
        builder->SetHalfWidth(20);
        uint64_t outlineTriangles = 0;
        double outlineSeconds = MedianSeconds([&] {
            outlineTriangles = 0;
            for (QvxFlatPathSet* s : shapes)
            {
                outline->Reset();
                builder->StrokePathSet(*s, 0, *outline, true);
                tess->m_evenOdd = false;
                tess->Tessellate(*outline, 1);
                for (uint32_t p = 0; p < tess->PieceCount(); ++p)
                {
                    tess->TriangulatePiece(p);
                    outlineTriangles += tess->TriangleCount();
                }
            }
            g_sink = outlineTriangles;
        });
        std::printf("stroke_outline: %.0f triangles/s\n", double(outlineTriangles) / outlineSeconds);

        delete outline;
        delete builder;
        delete stroker;
        delete tess;
        for (QvxFlatPathSet* s : shapes)
            delete s;
    }
    VKernel::Shutdown();
    return 0;
}
