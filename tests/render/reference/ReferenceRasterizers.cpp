/*
 * Renders an outline with anti-grain geometry and with FreeType and reports both results through
 * the same per-pixel callback, so that their coverages can be compared. Both paths skip empty
 * contours and walk spans of neighbouring pixels; the FreeType path also converts the points to
 * 1/64 pixel and receives its spans through CollectSpans.
 */
#include "tests/render/reference/ReferenceRasterizers.h"

#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace ReferenceRasterizers
{
void Agg(const Outline& outline, bool evenOdd, const PixelSink& pixel)
{
    agg::rasterizer_scanline_aa<> ras;
    ras.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
    for (const Contour& c : outline)
    {
        if (c.empty())
            continue;
        // Integer coordinates are taken in 1/256 pixel as they are.
        ras.move_to(c[0].first, c[0].second);
        for (size_t i = 1; i < c.size(); ++i)
            ras.line_to(c[i].first, c[i].second);
        ras.close_polygon();
    }
    if (!ras.rewind_scanlines())
        return;
    agg::scanline_u8 sl;
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl))
    {
        int y = sl.y();
        auto span = sl.begin();
        for (unsigned n = sl.num_spans(); n > 0; --n, ++span)
            for (int i = 0; i < span->len; ++i)
                pixel(span->x + i, y, span->covers[i]);
    }
}

namespace
{
void CollectSpans(int y, int count, const FT_Span* spans, void* user)
{
    const PixelSink& pixel = *static_cast<const PixelSink*>(user);
    for (int s = 0; s < count; ++s)
        for (int i = 0; i < spans[s].len; ++i)
            pixel(spans[s].x + i, y, spans[s].coverage);
}
}

bool FreeType(const Outline& outline, bool evenOdd, const PixelSink& pixel)
{
    // Set up once, on the first call, and kept for later ones. A failed FT_Init_FreeType leaves
    // the pointer null, so every later call returns false too.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        FT_Init_FreeType(&lib);
        return lib;
    }();
    if (!library)
        return false;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (const Contour& c : outline)
    {
        if (c.empty())
            continue;
        for (auto [x, y] : c)
        {
            // From 1/256 to 1/64 pixel: 640 becomes 160, both 2.5 pixels.
            points.push_back(FT_Vector{x / 4, y / 4});
            tags.push_back(FT_CURVE_TAG_ON);
        }
        // FreeType wants the index of a contour's last point, not its length; a triangle followed
        // by a square gives 2 and 6.
        ends.push_back(short(points.size() - 1));
    }
    FT_Outline ft{};
    ft.n_contours = short(ends.size());
    ft.n_points = short(points.size());
    ft.points = points.data();
    ft.tags = tags.data();
    ft.contours = ends.data();
    ft.flags = evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;

    FT_Raster_Params params{};
    // Direct mode sends spans to the callback, so no target bitmap is set.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = CollectSpans;
    params.user = const_cast<PixelSink*>(&pixel);
    return FT_Outline_Render(library, &ft, &params) == 0;
}
}
