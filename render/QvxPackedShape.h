#pragma once

#include <cstdint>

#include "render/QvxShapeBase.h"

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

protected:
    ~QvxPackedShape() override = default;

    const uint8_t* m_data = nullptr;
};
