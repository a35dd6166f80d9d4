/*
 * Compares, hashes, measures and iterates a shape whose geometry is one packed byte block; hash
 * and comparison both cover the block's total length, so byte-identical shapes also hash alike.
 */
#include "render/QvxPackedShape.h"

#include <cstring>

#include "render/QvxShapePathData.h"
#include "render/QvxShapePathIterator.h"

uint32_t QvxPackedShape::GeometryHash() const
{
    return Qvx_HashBlockReverse(0, m_data, QvxPackedShapeData::TotalLength(m_data));
}

bool QvxPackedShape::SameGeometryAs(const QvxShapeBase* other) const
{
    if (other == this)
        return true;
    // This test must come before PathSource is read as packed bytes, a form that shapes holding
    // path data are not compared in.
    if (!other || other->HoldsPathData())
        return false;
    const uint8_t* theirs = static_cast<const uint8_t*>(other->PathSource());
    uint32_t length = QvxPackedShapeData::TotalLength(m_data);
    if (length != QvxPackedShapeData::TotalLength(theirs))
        return false;
    return length == 0 || memcmp(m_data, theirs, length) == 0;
}

void QvxPackedShape::GetPathSizes(uint32_t* groups, uint32_t* paths) const
{
    QvxPackedShapeData::PathSizes(m_data, groups, paths);
}

QvxShapePathIteratorObject* QvxPackedShape::NewPathIterator() const
{
    return Qvx_NewPackedPathIterator(this);
}
