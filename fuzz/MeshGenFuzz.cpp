// Fuzzes mesh generation with paths, styles and render settings read from the input: one
// to three style groups go into a mesh set (tessellated, or edge anti-aliased into
// coloured vertex formats), optionally through a scale-9 mapping, and the set is drawn
// twice through a renderer that checks every draw against the vertex and index data it
// was handed, which builds the stroke meshes (triangle stroker, tessellated outlines,
// hairlines). Style indices, coordinates (NaN, infinities, huge values) and widths are
// whatever the input says.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "kernel/VKernel.h"
#include "render/QvxRenderer.h"
#include "render/QvxRendererState.h"
#include "render/QvxScale9Mapping.h"
#include "render/fill/QvxFillStyle.h"
#include "render/mesh/QvxFillMesh.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxMeshGenContext.h"
#include "render/mesh/QvxMeshSet.h"
#include "render/mesh/QvxTessellationCache.h"
#include "render/mesh/QvxVertexFormat.h"
#include "render/stroke/QvxStrokeStyle.h"
#include "tests/support/fakes/NullRenderer.h"

namespace
{
// Checks every draw against the data it was given and reads every vertex and index a
// draw names, so that an index past the data is caught by the sanitizer or the check.
class CheckingRenderer : public NullRenderer
{
public:
    // Only the pointer is kept, so the caller's vertices must stay alive until the draws that use
    // them are done. The kind is checked before it selects a format, whose size gives the byte
    // step between vertices.
    void SetVertexData(const void* vertices, uint32_t count, uint32_t formatKind, QvxCachedDataRef) override
    {
        FuzzCheck(formatKind <= kQvxVertexXY16ColorFactor);
        FuzzCheck(count == 0 || vertices != nullptr);
        m_vertices = static_cast<const uint8_t*>(vertices);
        m_vertexCount = count;
        m_vertexSize = QvxVertexFormat::Select(formatKind).size;
    }
    void SetIndexData(const void* indices, uint32_t count, uint32_t indexFormat, QvxCachedDataRef) override
    {
        // The draws read indices as 16-bit values, so no other format may come with data; an empty
        // buffer may name any format.
        FuzzCheck(count == 0 || (indices != nullptr && indexFormat == kQvxIndex16));
        m_indices = static_cast<const uint16_t*>(indices);
        m_indexCount = count;
    }
    void DrawIndexedTriangleList(uint32_t baseVertex, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                                 uint32_t triangleCount) override
    {
        FuzzCheck(minIndex == 0);
        // The sums are made in 64 bits because a 32-bit sum could wrap and pass: 0xFFFFFFFF + 2
        // would become 1. The next check also keeps the loop bound, triangleCount * 3, from
        // wrapping.
        FuzzCheck(uint64_t(baseVertex) + vertexCount <= m_vertexCount);
        FuzzCheck(uint64_t(startIndex) + uint64_t(triangleCount) * 3 <= m_indexCount);
        for (uint32_t i = 0; i < triangleCount * 3; ++i)
        {
            uint32_t index = m_indices[startIndex + i];
            // Indices count from baseVertex, so they are held to vertexCount and not to the whole
            // buffer. Adding the byte to m_sum gives the read a use.
            FuzzCheck(index < vertexCount);
            m_sum += m_vertices[size_t(baseVertex + index) * m_vertexSize];
        }
    }
    void DrawLineStrip(uint32_t firstVertex, uint32_t segmentCount) override
    {
        // A strip of n segments uses n + 1 vertices: 3 segments from vertex 5 end at vertex 8 and
        // need a count of at least 9. Only that last vertex is read.
        FuzzCheck(uint64_t(firstVertex) + segmentCount + 1 <= m_vertexCount);
        m_sum += m_vertices[size_t(firstVertex + segmentCount) * m_vertexSize];
    }
    void SetFillTextures(uint32_t fillMode, const QvxFillTexture*, const QvxFillTexture*,
                         const QvxFillTexture*) override
    {
        FuzzCheck(fillMode <= 3);
    }
    void DrawTexturedCells(const QvxTexturedCell* cells, uint32_t count, uint32_t, const VMatrix2D&) override
    {
        FuzzCheck(count <= 9 && (count == 0 || cells != nullptr));
    }
    void DrawGlyphBatch(const QvxGlyphQuad*, uint32_t quadCount, uint32_t first, uint32_t count, QvxTexture*,
                        const VColorTransform&, QvxGlyphBatchCache**) override
    {
        FuzzCheck(uint64_t(first) + count <= quadCount);
    }

    uint32_t m_sum = 0;

private:
    const uint8_t* m_vertices = nullptr;
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexSize = 0;
    const uint16_t* m_indices = nullptr;
    uint32_t m_indexCount = 0;
};

// These objects outlive a single input, so what they carry over has to be cleared by their users:
// ReadGroup resets the paths, and the end of each run that used the cache calls EndDisplay.
struct Shared
{
    CheckingRenderer* renderer;
    QvxTessellationCacheState* cache;
    QvxFlatPathSet* paths;
};

Shared& Objects()
{
    // Built on the first call only; the system must be started before the objects are allocated.
    static Shared shared = [] {
        FuzzCheck(StartSdkSystem());
        return Shared{new CheckingRenderer, new QvxTessellationCacheState(false), new QvxFlatPathSet};
    }();
    return shared;
}

// Reads one style group into the path set; false when the input has nothing left.
bool ReadGroup(FuzzByteReader& in, QvxFlatPathSet& paths, bool raw, uint32_t* budget)
{
    paths.Reset();
    paths.SetTolerance(8.0f);
    paths.m_tessellationFlag = in.Byte() & 1;
    uint8_t pathCount = in.Byte() % 8;
    for (uint8_t p = 0; p < pathCount && !in.Done() && *budget; ++p)
    {
        // Style indices range past the styles given, and below -1.
        int32_t left = int32_t(in.Byte() % 8) - 2;
        int32_t right = int32_t(in.Byte() % 8) - 2;
        // Line indices run from -2 to 3, so 3 is past the end even when all three line styles are
        // given.
        int32_t line = int32_t(in.Byte() % 6) - 2;
        if (!paths.BeginPath(left, right, line))
            return false;
        uint8_t count = in.Byte() % 24;
        // The budget is shared by all groups of one input, and a curve costs one unit like a
        // point. The limit of 600 is tested before each step, so the last curve may still carry
        // the set past it.
        for (uint8_t i = 0; i < count && !in.Done() && *budget && paths.PointCount() < 600; ++i, --*budget)
        {
            float x = in.Coordinate(raw), y = in.Coordinate(raw);
            // Curves only on the grid: a huge curve flattens into thousands of points.
            if ((in.Byte() & 1) && !raw)
                paths.AddQuadCurve(x, y, in.Coordinate(raw), in.Coordinate(raw));
            else
                paths.AddPoint(x, y);
        }
        if (in.Byte() & 1)
            paths.ClosePath();
    }
    // A group without paths also returns false, which ends the caller's group loop even if input
    // remains.
    return paths.PathCount() != 0;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Shared& shared = Objects();
    FuzzByteReader in{data, size, 16.0f};
    // The two switch bytes come first, and everything later is read in a fixed order. An added or
    // removed read shifts the meaning of all bytes behind it in saved inputs.
    uint8_t settings = in.Byte();
    uint8_t more = in.Byte();
    bool raw = settings & 0x80;

    uint32_t capabilities = (settings & 3) | ((settings & 4) ? kQvxCapEdgeAntialias : 0u) |
                            ((settings & 8) ? kQvxCapQualityTriangulation : 0u);
    uint32_t renderFlags = ((settings & 0x10) ? kQvxRenderEdgeAntialias : 0u) |
                           ((settings & 0x20) ? kQvxRenderAntialiasTextured : 0u) |
                           ((more & 1) ? kQvxRenderNoAntialiasWithoutFactor : 0u);
    uint32_t vertexFormats = (settings & 0x40) ? kQvxVertexColorFactor : 0u;
    QvxRendererState* state = new QvxRendererState(capabilities, renderFlags, vertexFormats);
    state->SetRenderer(shared.renderer);

    // Fills: solid, gradient and bitmap types; a count that may leave indices unnamed.
    QvxFillStyle fills[4];
    for (QvxFillStyle& fill : fills)
    {
        static const uint8_t types[4] = {kQvxFillSolid, kQvxFillLinearGradient, kQvxFillClippedBitmap,
                                         kQvxFillRepeatingBitmap};
        uint8_t b = in.Byte();
        // The input byte becomes the top byte of the colour: 0x80 gives 0x80ABCDEF.
        fill.SetColor(0x01000000u * in.Byte() | 0x00ABCDEFu);
        if (b & 0x80)
            fill.SetType(types[b & 3]);
    }
    // Two bits give 0 to 3 and bit 3 adds one, so the count never exceeds the array: 0x0E gives 3
    // + 1 = 4.
    uint32_t fillCount = more >> 1 & 3;
    if (more & 8)
        ++fillCount;
    QvxStrokeStyle lines[3];
    for (QvxStrokeStyle& line : lines)
    {
        line.SetWidth(uint16_t(in.Byte() * 2));
        line.SetColor((in.Byte() & 1) ? 0xFF102030u : 0x80102030u);
        // The shift binds before the mask, so bit 0 is always clear: 0x81 becomes 0x102.
        line.SetLineFlags(uint16_t(in.Byte()) << 1 & 0x3FE);
        if (in.Byte() & 1)
            line.SetOwnFill(fills[0]);
    }
    uint32_t lineCount = more >> 4 & 3;

    QvxMeshPassInfo pass;
    pass.rendererState = state;
    pass.meshCache = (more & 0x40) ? shared.cache : nullptr;
    pass.pixelScale = 1.0f;
    uint32_t triangles = 0;
    // The pass points at this local counter, so the counter has to live until the second Display
    // has returned.
    pass.triangleCounter = &triangles;

    float displayScale = 0.25f * float(1 + in.Byte() % 16);
    // The scale runs from 0.25 to 4, and both lengths shrink as it grows: at 2 they are 10 and
    // 7.5.
    QvxMeshSet* set = new QvxMeshSet(20.0f / displayScale, 15.0f / displayScale, (more & 0x80) != 0,
                                     (capabilities & kQvxCapQualityTriangulation) != 0);
    set->SetFactorFlag(in.Byte() & 1);
    float declared = float(in.Byte()) * 8.0f;
    set->UpdateCoordScale(VRectF{-declared, -declared, declared, declared}, float(in.Byte()));

    QvxScale9Mapping* mapping = nullptr;
    if (in.Byte() & 1)
    {
        VMatrix2D outer;
        outer.sx = 0.25f * float(1 + in.Byte() % 16);
        outer.sy = 0.25f * float(1 + in.Byte() % 16);
        float l = float(int8_t(in.Byte())) * 8.0f, t = float(int8_t(in.Byte())) * 8.0f;
        // Left and top run from -1024 to 1016, right and bottom from 0 to 2040, so the rectangle
        // may be inverted, as with left 800 and right 0. The braces fix the order in which the
        // bytes are read.
        mapping = new QvxScale9Mapping(VRectF{l, t, float(in.Byte()) * 8.0f, float(in.Byte()) * 8.0f}, outer,
                                       VMatrix2D(), 1.0f, VRectF{-1024, -1024, 1024, 1024});
        mapping->Setup();
    }

    // Keeps the tessellator's work small: few points on a coarse grid.
    uint32_t budget = 96;
    QvxFlatPathSet& paths = *shared.paths;
    for (int group = 0; group < 3 && !in.Done() && budget; ++group)
    {
        if (!ReadGroup(in, paths, raw, &budget))
            break;
        if (mapping)
        {
            if (in.Byte() & 1)
            {
                float x0, y0, x1, y1;
                paths.GetPointBounds(&x0, &y0, &x1, &y1);
                // This branch turns the group into a nine-part image over its bounds; the continue
                // then skips the mapping and meshing of its paths.
                QvxTexture9Grid* grid = new (VInOwnerHeap{set}) QvxTexture9Grid;
                grid->Build(*mapping, VRectF{x0, y0, x1, y1}, set->CoordScale(), int32_t(in.Byte() % 8) - 2);
                set->AddScale9Image(grid);
                continue;
            }
            // Extents are taken from the unmapped points, so this must come before the loop, which
            // moves the points in place.
            mapping->CollectFillExtents(paths, fills, fillCount);
            for (uint32_t i = 0; i < paths.PointCount(); ++i)
            {
                VPointF& p = paths.Point(i);
                mapping->MapPoint(&p.x, &p.y);
            }
        }
        paths.SnapPoints(set->Tolerance() * 0.25f);
        set->AddPathSet(paths, fills, fillCount, &pass, state);
    }
    if (mapping)
    {
        // The matrices are computed once, after the last group has added its extents.
        mapping->ComputeFillMatrices();
        VArray<VMatrix2D> matrices;
        if (const VMatrix2D* m = mapping->FillMatricesData(&matrices))
            set->SetFillMatrices(m, matrices.Size());
        mapping->Release();
    }

    // Every group's indices stay inside its own vertices.
    uint32_t mesh = 0;
    // The mesh number runs on across groups, as each owns the next fillMeshCount meshes: groups of
    // 2 and 3 own meshes 0 to 1 and 2 to 4. The check after the loop proves that none is left
    // without a group.
    for (uint32_t g = 0; g < set->GroupCount(); ++g)
    {
        const QvxMeshGroup& group = set->Group(g);
        FuzzCheck(uint64_t(group.baseVertex) + group.vertexCount <= set->Vertices().Count());
        for (uint32_t i = 0; i < group.fillMeshCount; ++i, ++mesh)
        {
            FuzzCheck(mesh < set->FillMeshCount());
            QvxFillMesh& m = set->FillMesh(mesh);
            for (uint32_t k = 0; k < m.IndexCount(); ++k)
                FuzzCheck(m.Index(k) < group.vertexCount);
        }
    }
    FuzzCheck(mesh == set->FillMeshCount());

    QvxMeshDrawContext context;
    context.pass = &pass;
    context.fills = fills;
    context.fillCount = fillCount;
    context.lines = lines;
    context.lineCount = lineCount;
    context.matrix.sx = displayScale;
    // This bit is also the high bit of lineCount, so the picture is mirrored exactly when two or
    // three line styles are given.
    context.matrix.sy = (more & 0x20) ? -displayScale : displayScale;
    context.matrix.shx = float(int8_t(in.Byte())) / 64.0f;
    context.blendMode = in.Byte() % 5;
    set->Display(context, false);
    // The second draw stretches x alone, by 1 to about 2.98, so the same set is drawn again under
    // another matrix; a zero byte repeats the first one.
    context.matrix.sx *= 1.0f + float(in.Byte() % 128) / 64.0f;
    set->Display(context, (more & 4) != 0);

    delete set;
    state->Release();
    if (pass.meshCache)
        shared.cache->EndDisplay();
    return 0;
}
