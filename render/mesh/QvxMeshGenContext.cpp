/*
 * Totals and frees the storage of the shared work structures; a new one has to be added to both
 * methods, or its memory goes uncounted or is never trimmed.
 */
#include "render/mesh/QvxMeshGenContext.h"

QvxMeshGenContext::QvxMeshGenContext(VMemoryHeap* heap)
{
    m_workVertices.Init(heap, kQvxVertexNone, 0);
}

QvxMeshGenContext::~QvxMeshGenContext() = default;

size_t QvxMeshGenContext::UsedMemory() const
{
    // Capacity is counted, not vertices in use.
    return m_paths.UsedMemory() + m_outlines.UsedMemory() + m_tessellator.GetMemoryUsed() + m_edgeAA.GetMemoryUsed() +
           m_workVertices.CapacityBytes() + m_builder.UsedMemory() + m_stroker.UsedMemory();
}

void QvxMeshGenContext::ReleaseMemory()
{
    m_paths.ReleaseMemory();
    m_outlines.ReleaseMemory();
    m_builder.ReleaseMemory();
    m_stroker.ReleaseMemory();
    m_edgeAA.ReleaseMemory();
    m_tessellator.ReleaseMemory();
    m_workVertices.Clear();
}
