#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "render/mesh/QvxEdgeAAGenerator.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxTessellator.h"
#include "render/mesh/QvxVertexFormat.h"
#include "render/stroke/QvxStrokeBuilder.h"
#include "render/stroke/QvxStroker.h"

class VMemoryHeap;

// The work structures that all mesh generation of one mesh cache shares: two flattened
// path sets (paths to tessellate or stroke, and stroke outlines), the outline builder, the
// tessellator, the triangle stroker, the edge anti-aliasing generator and a work vertex
// array. They keep their grown storage between shapes and frames; the end of a frame
// trims them when they hold more than the memory limit. Used by one thread at a time.
class QvxMeshGenContext : public VRefCounted
{
public:
    static constexpr size_t kDefaultMemoryLimit = 0x40000;

    // The work vertex array's storage lives in `heap` (null: the heap that owns the
    // context).
    explicit QvxMeshGenContext(VMemoryHeap* heap = nullptr);

    // Bytes held by the work structures.
    size_t UsedMemory() const;
    // Frees the storage of every work structure.
    void ReleaseMemory();

    QvxFlatPathSet m_paths;
    QvxFlatPathSet m_outlines;
    QvxStrokeBuilder m_builder;
    QvxTessellator m_tessellator;
    QvxStroker m_stroker;
    QvxEdgeAAGenerator m_edgeAA;
    QvxVertexArray m_workVertices;
    // Tessellator and stroker runs so far.
    uint32_t m_useCount = 0;
    size_t m_memoryLimit = kDefaultMemoryLimit;

protected:
    ~QvxMeshGenContext() override;
};
