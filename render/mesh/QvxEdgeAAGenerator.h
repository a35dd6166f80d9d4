#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VPagedArray.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VMatrix2D.h"

class QvxFillMesh;
class QvxFillStyle;
class QvxTessellator;
class QvxVertexArray;

using QvxFillMeshList = VArray<QvxFillMesh*, VElementTraits<QvxFillMesh*>, VOwnerStorage<131>>;

// Turns the tessellated fills of one style group into a triangle mesh with soft edges.
// Along every outer boundary it adds a thin band whose outer vertices are transparent;
// in the blending mode it moves the fills' boundary corners inwards by the band width and
// joins neighbouring fills of different styles by a bridge band whose two sides carry the
// two fills, so that the renderer's interpolation of vertex colour and factor fades one
// into the other. The outline mode (strokes) makes only the outer band, twice as wide.
//
// Pieces are cut into triangles with the tessellator's own triangulation; neighbours are
// found by pairing each directed edge with its reverse. Triangles are taken with a
// positive signed area (corners swapped where needed), so that the normal (dy, -dx) of
// every edge points out of its triangle whatever the tessellator's orientation.
//
// Vertex style words: bits 0-23 the fill index (0xFFFFFF unknown), 27 an outer vertex has
// been given its fill, 28 used by an output triangle, 30 gradient or bitmap fill, 31
// outer (transparent side of a band).
//
// Memory is accounted under statistics id 136 "EdgeAA" in the heap that owns the
// generator; every build keeps the pages of the last one.
class QvxEdgeAAGenerator : public VHeapObject
{
public:
    enum : uint32_t
    {
        kFillMask = 0x00FFFFFFu,
        kFillGiven = 0x08000000u,
        kUsed = 0x10000000u,
        kGradient = 0x40000000u,
        kOuter = 0x80000000u,
        kNone = 0xFFFFFFFFu,
    };
    enum Mode : int
    {
        kOutline = 0,
        kBlend = 1,
    };

    struct Vertex
    {
        float x, y;
        uint32_t word;
    };
    struct OutTriangle
    {
        uint32_t v[3];
    };

    QvxEdgeAAGenerator();
    ~QvxEdgeAAGenerator() override;

    // Builds the mesh of the tessellator's pieces (a piece's fill is its style minus 1).
    // `width` below 0 makes the fringe, |width| wide (twice that in the outline mode);
    // 0 or more gives no output triangles. `factorColor` is the 24-bit colour part of the
    // vertex factors (0 or 0xFFFFFF).
    void Build(QvxTessellator& tessellator, const QvxFillStyle* fills, uint32_t fillCount, float width, int mode,
               uint32_t factorColor);

    uint32_t GetVertexCount() const { return m_vertices.Size(); }
    // Some piece uses a gradient or bitmap fill: a vertex format with a factor needs
    // WriteBatches to blend the fills.
    bool NeedsBatches() const { return m_gradientOrBitmap; }

    // Sizes the array (whose format the caller has chosen) to the vertex count, writes
    // every vertex scaled by `scale` with its colour and factor, and appends every output
    // triangle to the mesh. False when memory could not be had.
    bool WriteMesh(QvxVertexArray& out, QvxFillMesh& mesh, float scale);
    // The same with every vertex mapped through the matrix.
    bool WriteMeshTransformed(QvxVertexArray& out, QvxFillMesh& mesh, const VMatrix2D& matrix);
    // Writes the vertices as WriteMesh does and spreads the triangles over new fill
    // meshes (made in the heap that owns the list), each with up to three fills and a
    // fill mode; vertices are copied where a triangle needs another factor. Returns the
    // number of meshes appended (those appended stay even when memory ran out).
    uint32_t WriteBatches(QvxVertexArray& out, QvxFillMeshList& meshes, float scale);

    size_t GetMemoryUsed() const;
    void ReleaseMemory();

    // The result, for tests and diagnostics.
    const Vertex& GetVertex(uint32_t i) const { return m_vertices[i]; }
    uint32_t GetTriangleCount() const { return m_output.Size(); }
    const OutTriangle& GetTriangle(uint32_t i) const { return m_output[i]; }

private:
    struct Edge
    {
        uint32_t from, to, id;
    };
    struct Triangle
    {
        uint32_t v[3];
        uint32_t copy[3];
        int32_t twin[3];
        uint32_t outer[3];
        uint8_t flags[3];
        uint32_t style;
    };
    struct Corner
    {
        uint32_t triangle, corner;
    };
    struct Point
    {
        float x, y;
    };

    template <class T, uint32_t N>
    using Pages = VPagedArray<T, N, 16, VOwnerStorage<136>>;
    template <class T>
    using List = VArray<T, VElementTraits<T>, VOwnerStorage<136>, VArrayGrowOnlySizing>;

    uint32_t AddVertex(float x, float y, uint32_t word);
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t style);
    void AddOutput(uint32_t a, uint32_t b, uint32_t c);
    void FindTwins();
    bool WalkAround(uint32_t triangle, uint32_t corner, bool* interior);
    void CornerPass(int mode, float d);
    void HandleCorner(uint32_t triangle, uint32_t corner, int mode, float d, float miterLimit, uint32_t outerWord);
    void TrianglePass();
    void Renumber();
    void GiveOuterFills();
    void OrderOutput();
    Point VertexPoint(uint32_t v) const { return Point{m_vertices[v].x, m_vertices[v].y}; }
    Point OffsetCorner(Point a, Point v, Point d, float s, float miterLimit) const;
    void Correct(uint32_t inset, const Triangle& t, uint32_t corner);
    uint32_t FindOuterCopy(float x, float y, uint32_t fill);
    void AddOuterCopy(uint32_t index);
    bool WriteVertices(QvxVertexArray& out, const VMatrix2D* matrix, float scale);
    uint32_t CopyWithFactor(QvxVertexArray& out, uint32_t v, uint32_t factor);

    Pages<Vertex, 256> m_vertices;
    Pages<Edge, 1024> m_edges;
    Pages<Triangle, 256> m_triangles;
    Pages<OutTriangle, 256> m_output;
    Pages<Corner, 64> m_around;
    Pages<uint32_t, 64> m_polygon;
    List<uint32_t> m_renumber;
    // Copies of outer vertices made while fills are given out: an open hash of indices.
    List<uint32_t> m_copyTable;
    // Chains of vertex copies that carry other factors (WriteBatches).
    List<uint32_t> m_nextCopy;

    const QvxFillStyle* m_fills = nullptr;
    uint32_t m_fillCount = 0;
    bool m_gradientOrBitmap = false;
    uint32_t m_factorColor = 0;
    uint32_t m_lastStyle = 0;
    uint32_t m_keptVertices = 0;
};
