/*
 * Keeps a gradient's colour stops in an owned array that SetRecordCount replaces, and lets a cache
 * key find equal gradients. KeyHash narrows the search and KeyEquals decides. Both read the live
 * fields, so changing the stops while a cached key holds the gradient can change its hash.
 */
#include "render/fill/QvxGradientDef.h"

#include "kernel/heap/VMemoryHeap.h"

QvxGradientDef::QvxGradientDef(uint8_t type, uint16_t recordCount, bool linearRgb)
    : m_linearRgb(linearRgb ? 1 : 0), m_type(type)
{
    SetRecordCount(recordCount);
}

QvxGradientDef::~QvxGradientDef()
{
    VMemory::Free(m_records);
}

bool QvxGradientDef::SetRecordCount(uint16_t count)
{
    if (count == m_recordCount)
        return true;
    if (count == 0)
    {
        VMemory::Free(m_records);
        m_records = nullptr;
        m_recordCount = 0;
        return true;
    }
    // Beside the gradient, in the heap of whoever made it (a movie's drawing, under its
    // memory ceiling).
    void* block = VMemory::GlobalHeap->AllocInOwnerHeap(this, sizeof(QvxGradientRecord) * count, &VAllocInfo::General);
    if (!block)
        return false;
    QvxGradientRecord* records = static_cast<QvxGradientRecord*>(block);
    // Growing from 2 to 4 copies two stops and zeroes two; the old array is read here, so it is
    // freed only afterwards.
    for (uint32_t i = 0; i < count; ++i)
        records[i] = i < m_recordCount ? m_records[i] : QvxGradientRecord();
    VMemory::Free(m_records);
    m_records = records;
    m_recordCount = count;
    return true;
}

// Focal point and interpolation stay out of the hash, so gradients differing only there collide
// and KeyEquals separates them.
uint32_t QvxGradientDef::KeyHash() const
{
    uint32_t h = m_type;
    for (uint32_t i = 0; i < m_recordCount; ++i)
        h = h ^ (m_records[i].color >> 16) ^ m_records[i].ratio ^ m_records[i].color;
    return h;
}

bool QvxGradientDef::KeyEquals(const QvxGradientDef& other) const
{
    if (m_recordCount != other.m_recordCount || m_type != other.m_type || m_focalPoint != other.m_focalPoint ||
        m_linearRgb != other.m_linearRgb)
        return false;
    for (uint32_t i = 0; i < m_recordCount; ++i)
        if (m_records[i].ratio != other.m_records[i].ratio || m_records[i].color != other.m_records[i].color)
            return false;
    return true;
}
