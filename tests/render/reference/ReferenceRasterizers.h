#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Two independent rasterizers the coverage rasterizer is checked against: the anti-grain
// geometry library's scanline rasterizer and FreeType's gray rasterizer. Outlines are
// closed contours of points in 1/256 pixel; FreeType takes 1/64 pixel, so its outlines
// must lie on that grid. Every pixel with a non-zero coverage is handed to `pixel`.
namespace ReferenceRasterizers
{
using Contour = std::vector<std::pair<int32_t, int32_t>>;
using Outline = std::vector<Contour>;
using PixelSink = std::function<void(int x, int y, int coverage)>;

void Agg(const Outline& outline, bool evenOdd, const PixelSink& pixel);
// False when FreeType could not render the outline.
bool FreeType(const Outline& outline, bool evenOdd, const PixelSink& pixel);
}
