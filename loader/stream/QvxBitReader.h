#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"

// Reads the stream's bit layout (most significant bit first) from a block already in
// memory: packed shape records and stored place-object records. It keeps within its
// block: bits past the end read as zeros and set the past-end mark.
class QvxBitReader
{
public:
    QvxBitReader(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}

    // n from 0 to 32; 0 yields 0 and consumes nothing.
    uint32_t ReadBits(int n);
    int32_t ReadSignedBits(int n);
    // Moves to the next byte boundary unless already on one.
    void Align();
    // These align first, then read the layouts of the stream reader.
    void ReadAffineMatrix(VMatrix2D* out);
    void ReadColorTransformRgb(VColorTransform* out);
    void ReadColorTransformRgba(VColorTransform* out);

    size_t GetByteIndex() const { return m_byte; }
    int GetBitIndex() const { return m_bit; }
    bool IsPastEnd() const { return m_pastEnd; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_byte = 0;
    int m_bit = 0; // bits already consumed of the current byte
    bool m_pastEnd = false;
};
