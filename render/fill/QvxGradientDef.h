#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

// Gradient fill types.
enum : uint8_t
{
    kQvxGradientLinear = 0x10,
    kQvxGradientRadial = 0x12,
    kQvxGradientFocal = 0x13,
};

// One colour stop: a ratio 0-255 along the gradient and a colour 0xAARRGGBB.
struct QvxGradientRecord
{
    uint8_t ratio = 0;
    uint32_t color = 0;
};

// The colour stops of a gradient fill, shared by every fill that uses it. It is also the
// data of its gradient image's cache key, so equal gradients share one image.
class QvxGradientDef : public VRefCounted
{
public:
    // One reference; the records are allocated (zero) unless `recordCount` is 0. When
    // they cannot be had the count reads 0, which the readers check.
    QvxGradientDef(uint8_t type, uint16_t recordCount, bool linearRgb);

    // Keeps the first records up to the smaller count; 0 frees them. False when memory
    // could not be had (the old records stay).
    bool SetRecordCount(uint16_t count);

    uint8_t Type() const { return m_type; }
    bool LinearRgb() const { return m_linearRgb != 0; }
    uint16_t RecordCount() const { return m_recordCount; }
    QvxGradientRecord* Records() { return m_records; }
    const QvxGradientRecord* Records() const { return m_records; }
    QvxGradientRecord& Record(uint32_t i) { return m_records[i]; }
    const QvxGradientRecord& Record(uint32_t i) const { return m_records[i]; }
    float FocalPoint() const { return m_focalPoint; }
    void SetFocalPoint(float focal) { m_focalPoint = focal; }
    void SetType(uint8_t type) { m_type = type; }
    void SetLinearRgb(bool on) { m_linearRgb = on ? 1 : 0; }

    // The cache-key hash: h = type, then per record h ^= (colour >> 16) ^ ratio ^ colour.
    uint32_t KeyHash() const;
    // Same type, count, focal point, interpolation and records.
    bool KeyEquals(const QvxGradientDef& other) const;

protected:
    ~QvxGradientDef() override;

private:
    uint8_t m_linearRgb;
    uint8_t m_type;
    uint16_t m_recordCount = 0;
    QvxGradientRecord* m_records = nullptr;
    float m_focalPoint = 0.0f;
};
