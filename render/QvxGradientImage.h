#pragma once

#include <cstdint>

#include "render/QvxGradientDef.h"

// Gamma of linear-RGB interpolation.
constexpr float kQvxLinearRgbGamma = 2.17f;

// The 256-entry colour ramp (0xAARRGGBB) of a gradient's records; a gamma other than 1
// interpolates red, green and blue in linear light.
void Qvx_BuildGradientColorTable(uint32_t (&out)[256], const QvxGradientRecord* records, uint32_t count, float gamma);

// Samples a focal radial gradient: the ratio (0 at the focus, r on the circle) of a point
// relative to the centre.
struct QvxFocalSampler
{
    double r = 0.0;
    double fx = 0.0;
    double fy = 0.0;
    double r2 = 0.0;
    double k = 0.0;

    void Prepare(double radius, double focusX, double focusY);
    double Ratio(double x, double y) const;
};

// The side of a radial or focal image: the fixed size (64 when 0) unless `adaptive`,
// else chosen from how steep the colour changes are (16 to 256).
uint32_t Qvx_GradientImageSize(const QvxGradientDef& gradient, uint32_t fixedSize, bool adaptive);

// Width and height of a gradient's image: 256 x 1 for linear gradients, side x side for
// radial and focal ones; false for other types.
bool Qvx_GradientImageExtent(const QvxGradientDef& gradient, uint32_t side, uint32_t* width, uint32_t* height);

// Renders the image into `rgba` (bytes R, G, B, A; width x height pixels as
// Qvx_GradientImageExtent gives). False for other types.
bool Qvx_RenderGradientPixels(const QvxGradientDef& gradient, uint32_t side, uint8_t* rgba);
