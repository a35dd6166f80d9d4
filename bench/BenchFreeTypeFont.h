#pragma once

// The TrueType font that the glyph benchmarks measure with FreeType as their peer: its
// path, the face requester of FreeType's cache manager, and the first glyphs of a face.
// Header-only: only the benchmarks that link FreeType include it.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// VARARERAZ_BENCH_FONT, else DejaVu Sans where Debian installs it.
inline std::string BenchFontPath()
{
    if (const char* path = std::getenv("VARARERAZ_BENCH_FONT"))
        return path;
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// FTC_Manager_New's requester: the face id is the file path.
inline FT_Error BenchRequestFace(FTC_FaceID, FT_Library library, FT_Pointer path, FT_Face* face)
{
    return FT_New_Face(library, static_cast<const char*>(path), 0, face);
}

// The glyph indices of the characters from '!' up that the face has, at most `count`.
inline std::vector<uint32_t> BenchGlyphIndices(FT_Face face, size_t count)
{
    std::vector<uint32_t> glyphs;
    for (uint32_t code = 33; glyphs.size() < count && code < 0x2000; ++code)
        if (uint32_t index = FT_Get_Char_Index(face, code))
            glyphs.push_back(index);
    return glyphs;
}
