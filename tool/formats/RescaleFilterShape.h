#pragma once

#include <cstdint>

// The shape of one -rescale filter (the RescaleFilter codes of tool/args/ExportSettings.h): its
// support radius and its value at a distance from the sample centre. The resampler turns
// it into a fixed-point weight table once per run.
class RescaleFilterShape
{
public:
    // A filter without shape (box, and any unknown code): radius 0, value 0.
    RescaleFilterShape() = default;
    explicit RescaleFilterShape(int32_t code);

    int32_t Code() const { return m_code; }
    // Distance from the centre beyond which the filter is taken to be 0; 0 when the
    // filter has no kernel (box samples the nearest pixel instead).
    float Radius() const { return m_radius; }
    bool HasKernel() const { return m_radius > 0.0f; }
    // The filter's value at distance x (the shapes are symmetric, so |x| is used).
    float Evaluate(float x) const;

    // Samples the shape into a weight table of taps x 256 entries, 16384 being 1.0:
    // entry taps x 128 is the centre and entries taps x 128 +/- i hold the value at
    // i / 256 pixels; entry 0, which has no partner, repeats the last entry. The table is
    // not normalised. Nothing happens for 0 taps.
    void SampleWeights(int16_t* table, uint32_t taps) const;

private:
    int32_t m_code = 0;
    float m_radius = 0.0f;
    // Mitchell-Netravali coefficients of the filter "mitchell", computed once: x^3, x^2
    // and 1 below 1; x^3, x^2, x and 1 from 1 to 2.
    float m_mitchell[7] = {};
    // 1 / I0(6.33) of the filter "kaiser".
    float m_kaiserScale = 0.0f;
};

// Bessel function of the first kind, J_order(x), by Miller's backward recurrence.
double BesselJ(int32_t order, double x);
// Modified Bessel function of the first kind of order 0, by its power series.
double BesselI0(double x);

// The size a side of an image takes under a -rescale mode (RescaleMode); a side of 0 stays 0.
uint32_t RescaledSide(uint32_t side, int32_t mode);
inline void ComputeRescaledSize(uint32_t width, uint32_t height, int32_t mode, uint32_t* outWidth, uint32_t* outHeight)
{
    *outWidth = RescaledSide(width, mode);
    *outHeight = RescaledSide(height, mode);
}
