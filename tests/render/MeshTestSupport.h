/*
 * Lets mesh code run without a graphics device and measures what it produces. A Pass creates the
 * renderer objects and gathers pointers to them in its info member, which is what the code under
 * test receives; the small helpers build outlines and styles, and TriangleArea turns a finished
 * mesh into one number to compare with the outline's known area. The info also points at members
 * of the Pass itself, so the Pass must outlive whatever uses it.
 */
#pragma once

// Shared set-up of the mesh tests: a recording renderer in a renderer state, the pass
// information mesh generation and drawing read, and small path sets.

#include <cmath>
#include <string>
#include <vector>

#include "kernel/math/VPointF.h"
#include "render/QvxRenderer.h"
#include "render/QvxRendererState.h"
#include "render/fill/QvxFillStyle.h"
#include "render/mesh/QvxFillMesh.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxMeshSet.h"
#include "render/mesh/QvxTessellationCache.h"
#include "render/stroke/QvxStrokeStyle.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace meshtest
{
// Hands out one fixed texture record for every gradient or bitmap fill, and counts.
class FakeTextures : public QvxFillTextureSource
{
public:
    bool GetFillTexture(QvxFillStyle& fill, float coordinateScale, const VMatrix2D* extra,
                        QvxFillTexture* out) override
    {
        // The request is recorded before the texture is checked, so refused requests count too.
        lastFill = &fill;
        ++calls;
        lastScale = coordinateScale;
        lastExtra = extra;
        // Without a texture set by the test, which is the initial state, each request is refused
        // and the output stays untouched.
        if (!texture)
            return false;
        out->texture = texture;
        out->clamp = true;
        return true;
    }
    QvxTexture* texture = nullptr;
    int calls = 0;
    float lastScale = 0.0f;
    // This and lastFill keep the caller's pointers, not copies, so they may be followed only while
    // the caller's objects live.
    const VMatrix2D* lastExtra = nullptr;
    const QvxFillStyle* lastFill = nullptr;
};

// A recording renderer behind a renderer state, and the pass information over them.
struct Pass
{
    explicit Pass(uint32_t capabilities = 0, uint32_t renderFlags = 0, uint32_t vertexFormats = 0,
                  bool withCache = true)
    {
        renderer = RecordingRenderer::Create();
        state = new QvxRendererState(capabilities, renderFlags, vertexFormats);
        state->SetRenderer(renderer);
        // Without a cache the pointer stays null, and info.meshCache passes that null on to the
        // code under test.
        if (withCache)
            cache = new QvxTessellationCacheState(false);
        info.rendererState = state;
        info.meshCache = cache;
        info.textures = &textures;
        info.pixelScale = 1.0f;
        info.triangleCounter = &triangles;
    }
    ~Pass()
    {
        if (cache)
            cache->Release();
        // The state was given the renderer, so it is released first.
        state->Release();
        renderer->Release();
    }
    // A copy's info would still point at the textures and counter of the source, and both
    // destructors would release the same objects.
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    RecordingRenderer* renderer = nullptr;
    QvxRendererState* state = nullptr;
    QvxTessellationCacheState* cache = nullptr;
    FakeTextures textures;
    uint32_t triangles = 0;
    QvxMeshPassInfo info;
};

inline void AddPath(QvxFlatPathSet& set, int32_t left, int32_t right, int32_t line, const std::vector<VPointF>& pts,
                    bool close = false)
{
    set.BeginPath(left, right, line);
    for (const VPointF& p : pts)
        set.AddPoint(p.x, p.y);
    if (close)
        set.ClosePath();
}

// The first corner is not repeated at the end, so AddPath needs close set to make this a closed
// outline.
inline std::vector<VPointF> Square(float x0, float y0, float x1, float y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The points start at angle 0 and the first is not repeated: a radius of 1 around the origin with
// n = 4 gives about (1,0), (0,1), (-1,0), (0,-1).
inline std::vector<VPointF> Circle(float cx, float cy, float r, int n)
{
    std::vector<VPointF> pts;
    for (int i = 0; i < n; ++i)
    {
        double a = 2.0 * M_PI * i / n;
        pts.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a))});
    }
    return pts;
}

inline QvxFillStyle Solid(uint32_t argb)
{
    QvxFillStyle f;
    f.SetColor(argb);
    return f;
}

inline QvxStrokeStyle Line(uint16_t width, uint32_t argb, uint16_t flags = 0)
{
    QvxStrokeStyle s;
    s.SetWidth(width);
    s.SetColor(argb);
    s.SetLineFlags(flags);
    return s;
}

// The summed area of the triangles of an index list over a vertex array.
inline double TriangleArea(const QvxVertexArray& vertices, const QvxFillMesh& mesh, uint32_t base = 0)
{
    double sum = 0;
    const QvxVertexOps* ops = vertices.Format().ops;
    // Stops before an incomplete last triple, and an empty mesh gives 0.
    for (uint32_t i = 0; i + 2 < mesh.IndexCount(); i += 3)
    {
        float x[3], y[3];
        // Mesh indices count from the mesh's own first vertex, and base moves them to its place in
        // a shared array.
        for (int k = 0; k < 3; ++k)
            ops->GetXY(vertices.Vertex(base + mesh.Index(i + k)), &x[k], &y[k]);
        // Half the absolute cross product of two sides: (0,0), (4,0), (0,3) gives 12 / 2 = 6.
        // Taking it per triangle keeps opposite windings from cancelling, so overlapping triangles
        // show up as too large a sum.
        sum += std::fabs((double(x[1]) - x[0]) * (double(y[2]) - y[0]) - (double(y[1]) - y[0]) * (double(x[2]) - x[0])) /
               2;
    }
    return sum;
}
}
