/*
 * Hashes, compares and walks outlines kept as one packed block, and manages the style arrays of
 * the styled variant. The outline functions look at m_data alone, with its length worked out by
 * TotalLength, so styles and bounds affect neither hash nor equality. Style arrays are raw heap
 * blocks with elements constructed in place, so SetStyles and the destructor both go through
 * FreeStyles to tear them down.
 */
#include "render/shape/QvxPackedShape.h"

#include <cstring>
#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "render/fill/QvxFillStyle.h"
#include "render/shape/QvxShapePathData.h"
#include "render/shape/QvxShapePathIterator.h"
#include "render/stroke/QvxStrokeStyle.h"

uint32_t QvxPackedShape::GeometryHash() const
{
    return Qvx_HashBlockReverse(0, m_data, QvxPackedShapeData::TotalLength(m_data));
}

bool QvxPackedShape::SameGeometryAs(const QvxShapeBase* other) const
{
    if (other == this)
        return true;
    // A shape that holds path data returns a record list from PathSource, not packed bytes, so the
    // cast below is valid only after this test.
    if (!other || other->HoldsPathData())
        return false;
    const uint8_t* theirs = static_cast<const uint8_t*>(other->PathSource());
    uint32_t length = QvxPackedShapeData::TotalLength(m_data);
    if (length != QvxPackedShapeData::TotalLength(theirs))
        return false;
    // Two empty outlines are equal without memcmp looking at their pointers.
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

QvxPackedStyledShape::~QvxPackedStyledShape()
{
    FreeStyles();
}

void QvxPackedStyledShape::FreeStyles()
{
    // The elements came from placement new, so their destructors must be called by hand before the
    // blocks go.
    for (uint32_t i = m_lineCount; i-- > 0;)
        m_lines[i].~QvxStrokeStyle();
    for (uint32_t i = m_fillCount; i-- > 0;)
        m_fills[i].~QvxFillStyle();
    VMemory::Free(m_lines);
    VMemory::Free(m_fills);
    m_lines = nullptr;
    m_fills = nullptr;
    m_lineCount = m_fillCount = 0;
}

bool QvxPackedStyledShape::SetStyles(const QvxFillStyle* fills, uint32_t fillCount, const QvxStrokeStyle* lines,
                                     uint32_t lineCount, VMemoryHeap* heap)
{
    // The old styles go first, so a failed allocation leaves the shape with none, and the
    // arguments must not point into its own arrays.
    FreeStyles();
    if (!heap)
        heap = VMemory::GlobalHeap;
    QvxFillStyle* newFills = nullptr;
    QvxStrokeStyle* newLines = nullptr;
    if (fillCount)
    {
        newFills = static_cast<QvxFillStyle*>(heap->Alloc(sizeof(QvxFillStyle) * size_t(fillCount), &VAllocInfo::CharDefs));
        if (!newFills)
            return false;
    }
    if (lineCount)
    {
        newLines =
            static_cast<QvxStrokeStyle*>(heap->Alloc(sizeof(QvxStrokeStyle) * size_t(lineCount), &VAllocInfo::CharDefs));
        if (!newLines)
        {
            // No element is constructed yet, so the block is released without destructor calls.
            VMemory::Free(newFills);
            return false;
        }
    }
    for (uint32_t i = 0; i < fillCount; ++i)
        new (newFills + i) QvxFillStyle(fills[i]);
    for (uint32_t i = 0; i < lineCount; ++i)
        new (newLines + i) QvxStrokeStyle(lines[i]);
    m_fills = newFills;
    m_fillCount = fillCount;
    m_lines = newLines;
    m_lineCount = lineCount;
    return true;
}
