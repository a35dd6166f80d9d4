#pragma once

#include <cstdint>

#include "kernel/heap/VHeapObject.h"
#include "render/QvxRenderer.h"

class VMemoryHeap;
struct VMatrix2D;

// Vertex layouts the renderer receives (little-endian, no padding):
//   0 none                         nothing is stored
//   1 16-bit XY                    int16 x, int16 y                                (4 bytes)
//   2 float XY                     float x, float y                                (8 bytes)
//   3 16-bit XY and colour         int16 x, int16 y, colour                        (8 bytes)
//   4 16-bit XY, colour and factor int16 x, int16 y, colour, factor                (12 bytes)
// Colours and factors are 32-bit words whose bytes lie in memory as red, green, blue,
// alpha (the word 0xAABBGGRR).
enum QvxVertexKind : uint32_t
{
    kQvxVertexNone = 0,
    kQvxVertexXY16 = 1,
    kQvxVertexXYFloat = 2,
    kQvxVertexXY16Color = 3,
    kQvxVertexXY16ColorFactor = 4,
};

// How one layout writes and reads a vertex. Formats that lack a channel ignore writes to
// it and read it as 0.
class QvxVertexOps
{
public:
    virtual ~QvxVertexOps() = default;
    // Position and colour; the factor (where there is one) becomes 0.
    virtual void SetVertex(void* vertex, float x, float y, uint32_t color) const = 0;
    virtual void SetXY(void* vertex, float x, float y) const = 0;
    virtual void GetXY(const void* vertex, float* x, float* y) const = 0;
    virtual void SetColor(void* vertex, uint32_t color) const = 0;
    virtual void SetFactor(void* vertex, uint32_t factor) const = 0;
    virtual uint32_t GetColor(const void* vertex) const = 0;
    virtual uint32_t GetFactor(const void* vertex) const = 0;
};

// A vertex layout: its kind, its size in bytes and its operations.
struct QvxVertexFormat
{
    uint32_t kind;
    uint32_t size;
    const QvxVertexOps* ops;

    // The descriptor of a kind; unknown kinds give the kind-0 descriptor.
    static const QvxVertexFormat& Select(uint32_t kind);
};

// Float positions become 16-bit coordinates by truncation toward zero after being held to
// -32768..32767 (NaN gives 0), so a point outside the range lands on its edge and never
// wraps to the other side.
int16_t Qvx_ToVertexCoordinate(float value);

// A width x height quad drawn in 16-bit vertices from (0, 0): a side longer than the
// largest coordinate (32767) is held at it and `matrix` stretched along that side by the
// rest, so the quad still covers the whole area. A negative side counts as 0.
void Qvx_FitQuadToXY16(VMatrix2D* matrix, float* width, float* height);

// Writes one vertex of an array. A writer without a vertex (no storage could be had)
// writes nothing.
struct QvxVertexWriter
{
    void* vertex;
    const QvxVertexOps* ops;

    void SetVertex(float x, float y, uint32_t color) const { ops->SetVertex(vertex, x, y, color); }
    void SetXY(float x, float y) const { ops->SetXY(vertex, x, y); }
    void SetColor(uint32_t color) const { ops->SetColor(vertex, color); }
    void SetFactor(uint32_t factor) const { ops->SetFactor(vertex, factor); }
};

// The vertices of one mesh set, stroke mesh or work area, in one layout. Storage lives in
// the heap given at initialisation, else in the heap that owns the array object. New
// vertices are zero until written.
class QvxVertexArray
{
public:
    QvxVertexArray();
    QvxVertexArray(const QvxVertexArray&) = delete;
    QvxVertexArray& operator=(const QvxVertexArray&) = delete;
    ~QvxVertexArray();

    // An empty array of the kind in `heap` (null: the heap that owns the array), then
    // Resize(count).
    void Init(VMemoryHeap* heap, uint32_t kind, uint32_t count);
    // Only while empty: the capacity is re-expressed in vertices of the new size, so the
    // storage keeps its byte size. False (and no change) when the array holds vertices.
    bool SetFormat(uint32_t kind);
    // Sets the count; past the capacity the storage is replaced by a block of exactly n
    // vertices. False when that block could not be had (the array is then unchanged).
    bool Resize(uint32_t n);
    // Capacity at least n (never below the count); with `exact` exactly that.
    bool Reserve(uint32_t n, bool exact);
    void Clear();
    // Appends the other array's vertices when both have the same kind other than 0.
    bool Append(const QvxVertexArray& other);
    // A writer for a new vertex at the end; the capacity grows by 16 vertices when full.
    QvxVertexWriter AddVertex();
    // Hands the renderer the storage, the count and the kind with the cache handle.
    void SetOnRenderer(QvxRenderer* renderer, VCachedDataHandle* handle) const;

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Kind() const { return m_format->kind; }
    const QvxVertexFormat& Format() const { return *m_format; }
    const uint8_t* Data() const { return m_data; }
    uint8_t* Data() { return m_data; }
    void* Vertex(uint32_t i) { return m_data + size_t(i) * m_format->size; }
    const void* Vertex(uint32_t i) const { return m_data + size_t(i) * m_format->size; }
    QvxVertexWriter Writer(uint32_t i) { return QvxVertexWriter{Vertex(i), m_format->ops}; }
    size_t CapacityBytes() const { return size_t(m_capacity) * m_format->size; }

private:
    bool Reallocate(uint32_t capacity);

    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint8_t* m_data = nullptr;
    const QvxVertexFormat* m_format;
    VMemoryHeap* m_heap = nullptr;
};
