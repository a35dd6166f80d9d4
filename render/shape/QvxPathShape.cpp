/*
 * Supplies path-record shapes with their iterator, frees their page pools on destruction and
 * exposes the style arrays of the styled variant.
 */
#include "render/shape/QvxPathShape.h"

#include "render/shape/QvxShapePathIterator.h"

QvxPathShape::~QvxPathShape()
{
    m_pool.FreeAll();
}

QvxShapePathIteratorObject* QvxPathShape::NewPathIterator() const
{
    return Qvx_NewRecordPathIterator(this);
}

QvxPathStyledShape::QvxPathStyledShape(uint16_t pageSize) : QvxPathShape(pageSize)
{
    m_flags = kQvxShapeHasStyles | kQvxShapeScale9;
}

QvxPathStyledShape::~QvxPathStyledShape()
{
    m_lines.Clear();
    m_fills.Clear();
    // The first pool is freed afterwards by the base destructor.
    m_secondPool.FreeAll();
}

const QvxFillStyle* QvxPathStyledShape::FillStyles(uint32_t* count) const
{
    *count = m_fills.Size();
    // An empty array gives null with a count of 0.
    return m_fills.IsEmpty() ? nullptr : m_fills.Data();
}

const QvxStrokeStyle* QvxPathStyledShape::LineStyles(uint32_t* count) const
{
    *count = m_lines.Size();
    return m_lines.IsEmpty() ? nullptr : m_lines.Data();
}
