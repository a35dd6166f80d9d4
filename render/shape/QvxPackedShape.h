#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "render/shape/QvxShapeBase.h"

class QvxPathPagePool;
class QvxShapeLoadContext;

using QvxFillStyleArray = VArray<QvxFillStyle>;
using QvxStrokeStyleArray = VArray<QvxStrokeStyle>;

// A shape whose outline is packed SWF shape data (glyphs of SWF fonts, the start and end
// outlines of morph shapes). The data live in a page pool of the movie or font and go
// with it; the shape only points at them.
class QvxPackedShape : public QvxShapeBase
{
public:
    QvxPackedShape() = default;

    uint32_t GeometryHash() const override;
    bool SameGeometryAs(const QvxShapeBase* other) const override;
    const void* PathSource() const override { return m_data; }
    bool HoldsPathData() const override { return false; }
    void GetPathSizes(uint32_t* groups, uint32_t* paths) const override;
    QvxShapePathIteratorObject* NewPathIterator() const override;

    const uint8_t* PackedData() const { return m_data; }
    void SetPackedData(const uint8_t* data) { m_data = data; }

    // Reads outline records without style arrays (glyphs, morph outlines): `length`
    // bytes of the current stream. A null pool means the movie's path page pool.
    // False when the records proved corrupt (the warning is logged and the outline is
    // empty).
    bool ReadSwfGlyph(QvxShapeLoadContext* load, uint32_t tagCode, int64_t length, bool withStyles,
                      QvxPathPagePool* pool);
    // The reader behind ReadSwfGlyph and the styled reader: with styles it reads the
    // bounds and the style arrays first, appending them to `fills` and `lines`.
    bool ReadSwfShape(QvxShapeLoadContext* load, uint32_t tagCode, int64_t length, bool withStyles,
                      QvxFillStyleArray* fills, QvxStrokeStyleArray* lines, QvxPathPagePool* pool);

protected:
    ~QvxPackedShape() override = default;

    const uint8_t* m_data = nullptr;
};

// The shape of a DefineShape character: packed records with fill and line style arrays
// of its own (blocks in the movie's heap).
class QvxPackedStyledShape : public QvxPackedShape
{
public:
    QvxPackedStyledShape() { m_flags = kQvxShapeHasStyles | kQvxShapeScale9; }

    void Bounds(VRectF* out) const override { *out = m_rectBounds; }
    void SetRectBounds(const VRectF& rect) override { m_rectBounds = rect; }
    const QvxFillStyle* FillStyles(uint32_t* count) const override
    {
        *count = m_fillCount;
        return m_fills;
    }
    const QvxStrokeStyle* LineStyles(uint32_t* count) const override
    {
        *count = m_lineCount;
        return m_lines;
    }
    void SetScaleValue(float value) override { m_strokeExtent = value; }
    float ScaleValue() const override { return m_strokeExtent; }

    // Reads a DefineShape body of `length` bytes (after the character id) and takes the
    // style arrays over.
    bool ReadSwf(QvxShapeLoadContext* load, uint32_t tagCode, int64_t length, bool withStyles);

    // Replaces the style arrays by copies in `heap` (the global heap when null).
    bool SetStyles(const QvxFillStyle* fills, uint32_t fillCount, const QvxStrokeStyle* lines, uint32_t lineCount,
                   VMemoryHeap* heap);

protected:
    ~QvxPackedStyledShape() override;

private:
    void FreeStyles();

    QvxFillStyle* m_fills = nullptr;
    QvxStrokeStyle* m_lines = nullptr;
    uint32_t m_fillCount = 0;
    uint32_t m_lineCount = 0;
    float m_strokeExtent = kQvxDefaultStrokeExtent;
    VRectF m_rectBounds;
};
