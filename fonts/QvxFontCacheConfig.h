#pragma once

#include <cstdint>

// The texture configuration of the font cache (named TextureConfig in its capacity
// warning): the raster glyph cache's texture size and count, the largest glyph height
// (also the height of the cache's bands), the margin around every glyph and the size of
// the scratch image that glyphs are staged in before they are uploaded.
struct QvxFontCacheConfig
{
    int32_t textureWidth = 1024;
    int32_t textureHeight = 1024;
    int32_t textureCount = 1;
    int32_t maxGlyphHeight = 48;
    int32_t margin = 2;
    int32_t scratchWidth = 256;
    int32_t scratchHeight = 512;
};
