#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VMatrix2D.h"
#include "render/VCachedDataHandle.h"
#include "render/mesh/QvxVertexFormat.h"

class QvxFillMesh;
class QvxFlatPathSet;
class QvxMeshGenContext;
class QvxStrokeStyle;
struct QvxMeshPassInfo;

// The lines of one line style in one group of a mesh set. The record keeps the line's
// points (16-bit, in the mesh set's scaled coordinates); the mesh is built when the set
// is drawn, because the line's thickness depends on how the shape is shown, and kept
// while the screen width and scale stay close.
//
// Opaque or thin lines go through the triangle stroker; translucent wide lines through
// the outline builder and the tessellator, so that overlapping parts are covered once.
// Edge anti-aliasing softens both where the renderer state allows it.
//
// A mesh without anti-aliasing whose vertices do not fit 16-bit indices is drawn in
// segments of at most 0xFFFE vertices each.
class QvxStrokeMesh : public VHeapObject
{
public:
    explicit QvxStrokeMesh(bool noAntialias);
    ~QvxStrokeMesh() override;

    // Appends the points of one path times the coordinate scale; the first path sets the
    // record's line style.
    bool AddPath(const QvxFlatPathSet& paths, uint32_t pathIndex, float coordScale);

    // Builds (or reuses) the mesh for this display and draws it. True when a mesh was
    // drawn; hairlines are drawn as line strips and count as not drawn.
    bool BuildMesh(const QvxMeshPassInfo& pass, QvxStrokeStyle& line, const VMatrix2D& matrix, float coordScale,
                   float tolerance, bool factorFlag, bool translucent, bool hasScale9);
    // Multiplies the points by `ratio` (the mesh set's coordinate scale shrank); a built
    // mesh is rebuilt on the next draw.
    void Rescale(float ratio);

    int32_t LineStyle() const { return m_lineStyle; }
    uint32_t PathCount() const { return m_pathLengths.Size(); }
    uint32_t PathLength(uint32_t i) const { return m_pathLengths[i]; }
    uint32_t PointValueCount() const { return m_points.Size(); }
    int16_t PointValue(uint32_t i) const { return m_points[i]; }
    const QvxVertexArray& Vertices() const { return m_vertices; }
    bool IsAntialiased() const { return m_antialiased; }
    // The segments of the last mesh: their index meshes, first vertices and counts.
    uint32_t SegmentCount() const { return m_segments.Size(); }
    const QvxFillMesh* SegmentMesh(uint32_t i) const { return m_segments[i].mesh; }
    uint32_t SegmentBase(uint32_t i) const { return m_segments[i].base; }
    uint32_t SegmentVertexCount(uint32_t i) const { return m_segments[i].count; }
    uint32_t TriangleCount() const;

private:
    struct Segment
    {
        QvxFillMesh* mesh;
        uint32_t base;
        uint32_t count;
    };

    void DrawHairlines(QvxRenderer* renderer, const QvxStrokeStyle& line);
    // The steps of BuildMesh: whether the mesh built last can serve again, building it
    // anew (false when that failed), and drawing it (false when it has no vertices).
    struct StrokeBuild;
    bool CanReuseMesh(const StrokeBuild& build, bool aaAvailable, bool factorFlag) const;
    bool RebuildMesh(const QvxMeshPassInfo& pass, QvxStrokeStyle& line, const VMatrix2D& matrix,
                     const StrokeBuild& build, float tolerance, bool factorFlag);
    void CollectPaths(QvxFlatPathSet& paths, const VMatrix2D& linear, bool screenSpace) const;
    bool DisplayMesh(const QvxMeshPassInfo& pass, QvxStrokeStyle& line, float coordScale);
    bool EmptyMesh();
    void StrokeWithStroker(QvxMeshGenContext& context, const QvxStrokeStyle& line, bool aa, bool screenSpace,
                           const VMatrix2D& inverse, float coordScale, float tolerance, float pixelScale, float s,
                           float width, bool factorFlag);
    void StrokeAsOutline(QvxMeshGenContext& context, const QvxStrokeStyle& line, bool aa, bool screenSpace,
                         const VMatrix2D& inverse, float coordScale, float tolerance, float pixelScale, float s,
                         float width, bool factorFlag, bool qualityOption);
    // Vertices of kind 1 from (x, y) pairs read through `point`, split into segments.
    template <class PointAt, class TriangleAt>
    bool WritePlain(uint32_t vertexCount, PointAt point, uint32_t triangleCount, TriangleAt triangle,
                    bool screenSpace, const VMatrix2D& inverse);
    bool AddSegment(uint32_t base);

    int32_t m_lineStyle = -1;
    VArray<int16_t, VElementTraits<int16_t>, VOwnerStorage<132>> m_points;
    VCachedDataHandle m_pointsHandle;
    VArray<uint32_t, VElementTraits<uint32_t>, VOwnerStorage<132>> m_pathLengths;
    VArray<Segment, VElementTraits<Segment>, VOwnerStorage<2>> m_segments;
    float m_savedWidth = -4.0f;
    bool m_noAntialias;
    bool m_antialiased = false;
    bool m_savedFactor = false;
    bool m_savedOpaque = false;
    bool m_savedScreenSpace = false;
    bool m_built = false;
    float m_savedScaleX = 0.0f;
    float m_savedScaleY = 0.0f;
    QvxVertexArray m_vertices;
    VCachedDataHandle m_vertexHandle;
};
