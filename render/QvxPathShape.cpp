/*
 * Destroying the shape frees its pool; its iterator walks path records.
 */
#include "render/QvxPathShape.h"

#include "render/QvxShapePathIterator.h"

QvxPathShape::~QvxPathShape()
{
    m_pool.FreeAll();
}

QvxShapePathIteratorObject* QvxPathShape::NewPathIterator() const
{
    return Qvx_NewRecordPathIterator(this);
}
