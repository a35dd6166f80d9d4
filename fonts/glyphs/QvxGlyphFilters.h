#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VContainerPolicies.h"

// The pixel filters of the raster glyph cache, on 8-bit coverage images given as
// (pixels, width, height, pitch):
// - the 5-tap spread that filters a row rasterised three times wider, so that the glyph
//   can be drawn at third-pixel positions without colour-less fringes aliasing;
// - stack blur (Mario Klingemann's algorithm with its multiplier and shift tables) and
//   the Young - van Vliet recursive Gaussian, for blurred glyphs (drop shadows, glows);
// - strength (a contrast around a pivot) and knock-out (the blurred image with the
//   glyph itself cut out).
namespace QvxGlyphFilters
{
// Working storage kept between calls.
using FloatLine = VArray<float, VElementTraits<float>, VGlobalStorage<>, VArrayGrowOnlySizing>;

// Weights 0.5, 0.2222222 and 0.05263158 of the centre, its neighbours and theirs,
// normalised by their sum; entry i = floor(i x weight).
struct SpreadTables
{
    uint8_t centre[256];
    uint8_t inner[256];
    uint8_t outer[256];
};
const SpreadTables& Spread();

// Spreads every sample of `source` over the five destination pixels around it (bytes
// added with wrap-around; with the tables no sum passes 251). The destination has the
// same width and is overwritten.
void SpreadRow(const uint8_t* source, uint32_t width, uint8_t* destination);

// Multiplier and shift of stack blur for a radius (0 to 254): sum x mul >> shift is the
// sum divided by (radius + 1)^2.
uint32_t StackBlurMultiplier(uint32_t radius);
uint32_t StackBlurShift(uint32_t radius);
constexpr uint32_t kMaxStackBlurRadius = 254;

// Stack blur in place: a horizontal pass with radius rx, then a vertical one with ry
// (radii above 254 are held to it; 0 skips the pass). Pixels beyond the image repeat
// its edge.
void StackBlur(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch, uint32_t rx, uint32_t ry);

// The recursive Gaussian in place: sigma = max(blur, 0.62) / 2 for a blur in pixels,
// rows with blurX and columns with blurY (a blur of 0 skips that axis), over a border
// of ceil(blur) + 3 zero pixels on each side, results rounded. `scratch` holds the
// working line between calls.
void GaussianBlur(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch, float blurX, float blurY,
                  FloatLine* scratch);

// Every pixel p becomes clamp(pivot + round(s x (p - pivot)), 0, 255), s = strength / 16.
void ApplyStrength(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch, uint32_t strength,
                   int32_t pivot);

// Every pixel p becomes (p x (255 - saved) + 255) >> 8: the glyph's own coverage is cut
// out of its blurred image.
void KnockOut(uint8_t* pixels, uint32_t pitch, const uint8_t* saved, uint32_t savedPitch, uint32_t width,
              uint32_t height);
}
