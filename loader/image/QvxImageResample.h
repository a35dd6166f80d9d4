#pragma once

#include <cstdint>

#include "kernel/VScratchBuffer.h"

// What the pixels of a resize are: the last argument of every resize.
enum QvxResampleKind : int
{
    kResampleRGB = 0,       // 3 bytes to 3 bytes
    kResampleRGBA = 1,      // 4 bytes to 4 bytes
    kResampleRGBToRGBA = 2, // 3 bytes to 4 bytes, alpha 255
    kResampleA8 = 3,        // 1 byte to 1 byte
};

// The weights of a separable resampling filter: `taps` rows of 256 columns of 2.14 fixed
// point values (16384 is 1.0). Row k, column p belongs to the distance k - taps / 2 + p / 256
// source pixels from the sample position. The converter fills the table with its own filter
// shapes and then normalises it.
class QvxResampleKernel
{
public:
    // The largest support; it keeps the weighted sums of a sample within 32 bits.
    static constexpr float kMaxRadius = 128.0f;

    // Sets the support in source pixels: taps = 2 x ceil(radius), firstTap = 1 - taps / 2,
    // and a zeroed table of taps x 256 weights. A radius that is not a number, negative or
    // above kMaxRadius, or a table that cannot be allocated, leaves no taps and answers false.
    bool SetSupport(float radius);

    // Makes every column sum to exactly 16384, then the table symmetric.
    void NormalizeWeights();

    float GetRadius() const { return m_radius; }
    uint32_t GetTaps() const { return m_taps; }
    int32_t GetFirstTap() const { return m_firstTap; }
    int16_t* Weights() { return m_weights.Data(); }
    const int16_t* Weights() const { return m_weights.Data(); }
    int16_t& Weight(uint32_t tap, uint32_t column) { return m_weights[tap * 256 + column]; }
    int16_t Weight(uint32_t tap, uint32_t column) const { return m_weights[tap * 256 + column]; }

private:
    float m_radius = 0.0f;
    uint32_t m_taps = 0;
    int32_t m_firstTap = 1;
    VScratchBuffer<int16_t> m_weights;
};

// Positions of `destLength` samples across `sourceLength` source pixels, in 1/256 source
// pixel: P(i) = floor(S x 128 / D) + i x floor(S x 256 / D) + c(i), the integer form of the
// centre (2i + 1) x S x 128 / D. False (nothing written) for a length of 0 or below, or a
// source whose positions would not fit 31 bits.
bool Qvx_ComputeSamplePositions(int32_t sourceLength, int32_t destLength, int32_t* positions);

// Resizes a block of pixels into another. Every size must be above 0 and the kind one of
// QvxResampleKind; otherwise, or when working memory cannot be had, the destination is left
// untouched and the answer is false. Pitches are bytes from one row to the next.
bool Qvx_ResizeImageNearest(uint8_t* dest, int32_t destWidth, int32_t destHeight, int32_t destPitch,
                            const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourcePitch,
                            int kind);
bool Qvx_ResizeImageBilinear(uint8_t* dest, int32_t destWidth, int32_t destHeight, int32_t destPitch,
                             const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourcePitch,
                             int kind);
// Two passes of the kernel's filter, horizontal then vertical, through a transposed
// intermediate block of destWidth x sourceHeight pixels.
bool Qvx_ResizeImageFiltered(uint8_t* dest, int32_t destWidth, int32_t destHeight, int32_t destPitch,
                             const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourcePitch,
                             const QvxResampleKernel& kernel, int kind);
