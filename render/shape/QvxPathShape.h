#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "render/fill/QvxFillStyle.h"
#include "loader/QvxPathPagePool.h"
#include "render/shape/QvxShapeBase.h"
#include "render/shape/QvxShapePathData.h"
#include "render/stroke/QvxStrokeStyle.h"

class QvxResource;

// A shape whose outline is path records in a page pool of its own (compacted-font glyphs,
// the vector glyph cache).
class QvxPathShape : public QvxShapeBase
{
public:
    explicit QvxPathShape(uint16_t pageSize = QvxPathPagePool::kDefaultPageSize) : m_pool(pageSize) {}

    uint32_t GeometryHash() const override { return Qvx_GeometricHash(this); }
    bool SameGeometryAs(const QvxShapeBase* other) const override { return Qvx_SameGeometry(this, other); }
    const void* PathSource() const override { return &m_paths; }
    bool HoldsPathData() const override { return true; }
    // Records (paths and group markers) and group markers.
    void GetPathSizes(uint32_t* records, uint32_t* markers) const override
    {
        *records = m_paths.recordCount;
        *markers = m_paths.markerCount;
    }
    QvxShapePathIteratorObject* NewPathIterator() const override;

    QvxPathPagePool& Pool() { return m_pool; }
    QvxPathList& Paths() { return m_paths; }
    const QvxPathList& Paths() const { return m_paths; }
    // Appends one path record, or a group marker.
    bool AddPath(uint32_t fill0, uint32_t fill1, uint32_t line, int32_t startX, int32_t startY,
                 const QvxPathEdgeDelta* edges, uint32_t edgeCount)
    {
        return QvxPathRecordWriter::WritePath(m_pool, m_paths, fill0, fill1, line, startX, startY, edges, edgeCount);
    }
    bool AddGroupMarker() { return QvxPathRecordWriter::WriteGroupMarker(m_pool, m_paths); }

protected:
    ~QvxPathShape() override;

    QvxPathPagePool m_pool;
    QvxPathList m_paths;
};

// A path shape with style arrays of its own: drawing canvases, bitmaps shown as shapes,
// the render shape of morph shapes, text decorations.
class QvxPathStyledShape : public QvxPathShape
{
public:
    explicit QvxPathStyledShape(uint16_t pageSize = QvxPathPagePool::kDefaultPageSize);

    void Bounds(VRectF* out) const override { *out = m_rectBounds; }
    void SetRectBounds(const VRectF& rect) override { m_rectBounds = rect; }
    const QvxFillStyle* FillStyles(uint32_t* count) const override;
    const QvxStrokeStyle* LineStyles(uint32_t* count) const override;
    void SetScaleValue(float value) override { m_strokeExtent = value; }
    float ScaleValue() const override { return m_strokeExtent; }

    // The style arrays live in the heap that holds the shape: a drawing canvas's styles,
    // appended at every style change a script makes, count against its movie's memory.
    using FillArray = VArray<QvxFillStyle, VElementTraits<QvxFillStyle>, VOwnerStorage<>>;
    using LineArray = VArray<QvxStrokeStyle, VElementTraits<QvxStrokeStyle>, VOwnerStorage<>>;
    FillArray& Fills() { return m_fills; }
    LineArray& Lines() { return m_lines; }
    const FillArray& Fills() const { return m_fills; }
    const LineArray& Lines() const { return m_lines; }
    QvxPathPagePool& SecondPool() { return m_secondPool; }

    // Makes the shape one rectangle of the image's size painted by a clipped bitmap fill
    // of it (a plain image file shown as a movie, an image inside a text field). False
    // when the resource is no image or memory ran out.
    bool BuildImageRectangle(QvxResource* image, bool smoothing);

protected:
    ~QvxPathStyledShape() override;

    QvxPathPagePool m_secondPool;
    FillArray m_fills;
    LineArray m_lines;
    float m_strokeExtent = kQvxDefaultStrokeExtent;
    VRectF m_rectBounds;
};
