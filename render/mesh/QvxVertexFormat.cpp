#include "render/mesh/QvxVertexFormat.h"

#include <cmath>
#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/math/VMatrix2D.h"
#include "render/VCachedDataHandle.h"

namespace
{
void Store16(uint8_t* p, int16_t value)
{
    uint16_t u = uint16_t(value);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
}

int16_t Load16(const uint8_t* p)
{
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

void Store32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

uint32_t Load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreFloat(uint8_t* p, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Store32(p, bits);
}

float LoadFloat(const uint8_t* p)
{
    uint32_t bits = Load32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

class NoneOps final : public QvxVertexOps
{
public:
    void SetVertex(void*, float, float, uint32_t) const override {}
    void SetXY(void*, float, float) const override {}
    void GetXY(const void*, float* x, float* y) const override { *x = *y = 0.0f; }
    void SetColor(void*, uint32_t) const override {}
    void SetFactor(void*, uint32_t) const override {}
    uint32_t GetColor(const void*) const override { return 0; }
    uint32_t GetFactor(const void*) const override { return 0; }
};

// The 16-bit position shared by kinds 1, 3 and 4.
class XY16Ops : public QvxVertexOps
{
public:
    void SetVertex(void* v, float x, float y, uint32_t) const override { SetXY(v, x, y); }
    void SetXY(void* v, float x, float y) const override
    {
        uint8_t* p = static_cast<uint8_t*>(v);
        Store16(p, Qvx_ToVertexCoordinate(x));
        Store16(p + 2, Qvx_ToVertexCoordinate(y));
    }
    void GetXY(const void* v, float* x, float* y) const override
    {
        const uint8_t* p = static_cast<const uint8_t*>(v);
        *x = float(Load16(p));
        *y = float(Load16(p + 2));
    }
    void SetColor(void*, uint32_t) const override {}
    void SetFactor(void*, uint32_t) const override {}
    uint32_t GetColor(const void*) const override { return 0; }
    uint32_t GetFactor(const void*) const override { return 0; }
};

class FloatOps final : public QvxVertexOps
{
public:
    void SetVertex(void* v, float x, float y, uint32_t) const override { SetXY(v, x, y); }
    void SetXY(void* v, float x, float y) const override
    {
        uint8_t* p = static_cast<uint8_t*>(v);
        StoreFloat(p, x);
        StoreFloat(p + 4, y);
    }
    void GetXY(const void* v, float* x, float* y) const override
    {
        const uint8_t* p = static_cast<const uint8_t*>(v);
        *x = LoadFloat(p);
        *y = LoadFloat(p + 4);
    }
    void SetColor(void*, uint32_t) const override {}
    void SetFactor(void*, uint32_t) const override {}
    uint32_t GetColor(const void*) const override { return 0; }
    uint32_t GetFactor(const void*) const override { return 0; }
};

class ColorOps : public XY16Ops
{
public:
    void SetVertex(void* v, float x, float y, uint32_t color) const override
    {
        SetXY(v, x, y);
        SetColor(v, color);
    }
    void SetColor(void* v, uint32_t color) const override { Store32(static_cast<uint8_t*>(v) + 4, color); }
    uint32_t GetColor(const void* v) const override { return Load32(static_cast<const uint8_t*>(v) + 4); }
};

class ColorFactorOps final : public ColorOps
{
public:
    void SetVertex(void* v, float x, float y, uint32_t color) const override
    {
        ColorOps::SetVertex(v, x, y, color);
        SetFactor(v, 0);
    }
    void SetFactor(void* v, uint32_t factor) const override { Store32(static_cast<uint8_t*>(v) + 8, factor); }
    uint32_t GetFactor(const void* v) const override { return Load32(static_cast<const uint8_t*>(v) + 8); }
};

const NoneOps kNoneOps;
const XY16Ops kXY16Ops;
const FloatOps kFloatOps;
const ColorOps kColorOps;
const ColorFactorOps kColorFactorOps;

const QvxVertexFormat kFormats[5] = {
    {kQvxVertexNone, 0, &kNoneOps},
    {kQvxVertexXY16, 4, &kXY16Ops},
    {kQvxVertexXYFloat, 8, &kFloatOps},
    {kQvxVertexXY16Color, 8, &kColorOps},
    {kQvxVertexXY16ColorFactor, 12, &kColorFactorOps},
};
}

int16_t Qvx_ToVertexCoordinate(float value)
{
    if (!(value > -32768.0f))  // also NaN
        return std::isnan(value) ? 0 : -32768;
    if (value >= 32767.0f)
        return 32767;
    return int16_t(value);
}

void Qvx_FitQuadToXY16(VMatrix2D* matrix, float* width, float* height)
{
    constexpr float kLargest = 32767.0f;
    float w = *width > 0.0f ? *width : 0.0f;
    float h = *height > 0.0f ? *height : 0.0f;
    if (w > kLargest)
    {
        const float f = w / kLargest;
        matrix->sx *= f;
        matrix->shy *= f;
        w = kLargest;
    }
    if (h > kLargest)
    {
        const float f = h / kLargest;
        matrix->shx *= f;
        matrix->sy *= f;
        h = kLargest;
    }
    *width = w;
    *height = h;
}

const QvxVertexFormat& QvxVertexFormat::Select(uint32_t kind)
{
    return kind < 5 ? kFormats[kind] : kFormats[0];
}

QvxVertexArray::QvxVertexArray() : m_format(&kFormats[0]) {}

QvxVertexArray::~QvxVertexArray()
{
    VMemory::Free(m_data);
}

void QvxVertexArray::Init(VMemoryHeap* heap, uint32_t kind, uint32_t count)
{
    VMemory::Free(m_data);
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
    m_heap = heap;
    m_format = &QvxVertexFormat::Select(kind);
    Resize(count);
}

bool QvxVertexArray::SetFormat(uint32_t kind)
{
    if (m_count != 0)
        return false;
    const QvxVertexFormat& format = QvxVertexFormat::Select(kind);
    if (format.size == 0)
        m_capacity = 0;
    else
        m_capacity = uint32_t(uint64_t(m_format->size) * m_capacity / format.size);
    m_format = &format;
    return true;
}

bool QvxVertexArray::Reallocate(uint32_t capacity)
{
    uint8_t* data = nullptr;
    if (capacity > 0)
    {
        size_t bytes = size_t(capacity) * m_format->size;
        data = static_cast<uint8_t*>(m_heap ? m_heap->Alloc(bytes, nullptr)
                                            : VMemory::GlobalHeap->AllocInOwnerHeap(this, bytes, nullptr));
        if (!data)
            return false;
        size_t keep = size_t(m_count < capacity ? m_count : capacity) * m_format->size;
        if (keep)
            std::memcpy(data, m_data, keep);
        std::memset(data + keep, 0, bytes - keep);
    }
    VMemory::Free(m_data);
    m_data = data;
    m_capacity = capacity;
    return true;
}

bool QvxVertexArray::Resize(uint32_t n)
{
    if (m_format->size == 0)
        return true;
    if (n > m_capacity && n > m_count && !Reallocate(n))
        return false;
    if (n > m_count)
        std::memset(m_data + size_t(m_count) * m_format->size, 0, size_t(n - m_count) * m_format->size);
    m_count = n;
    return true;
}

bool QvxVertexArray::Reserve(uint32_t n, bool exact)
{
    if (m_format->size == 0)
        return true;
    if (n < m_count)
        n = m_count;
    if (exact ? n == m_capacity : n <= m_capacity)
        return true;
    return Reallocate(n);
}

void QvxVertexArray::Clear()
{
    Resize(0);
    Reserve(0, true);
}

bool QvxVertexArray::Append(const QvxVertexArray& other)
{
    if (Kind() != other.Kind() || Kind() == kQvxVertexNone)
        return false;
    uint64_t total = uint64_t(m_count) + other.m_count;
    if (total > UINT32_MAX || !Reserve(uint32_t(total), false))
        return false;
    if (other.m_count)
        std::memcpy(m_data + size_t(m_count) * m_format->size, other.m_data, size_t(other.m_count) * m_format->size);
    m_count = uint32_t(total);
    return true;
}

QvxVertexWriter QvxVertexArray::AddVertex()
{
    const QvxVertexFormat& none = kFormats[0];
    if (m_format->size == 0 || m_count == UINT32_MAX)
        return QvxVertexWriter{nullptr, none.ops};
    if (m_count == m_capacity)
    {
        uint64_t grown = uint64_t(m_capacity) + 16;
        if (grown > UINT32_MAX || !Reallocate(uint32_t(grown)))
            return QvxVertexWriter{nullptr, none.ops};
    }
    void* vertex = Vertex(m_count++);
    return QvxVertexWriter{vertex, m_format->ops};
}

void QvxVertexArray::SetOnRenderer(QvxRenderer* renderer, VCachedDataHandle* handle) const
{
    renderer->SetVertexData(m_data, m_count, m_format->kind, QvxCachedDataRef{handle, 0});
}
