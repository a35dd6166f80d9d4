#pragma once

#include <cstdint>

#include "tool/ExportTables.h"

class GeneratedImageWriter;
class QvxFontResource;
class QvxMovieDefinition;

// -fonts: the font textures that the glyph packer made while the movie was bound, as
// image files, and the table from which the exported movie's FontTextureInfo tags (1002)
// are made.
//
// The table is keyed by the texture's id with the exporter's type (FontTextureKey); it
// holds each texture's image holder and size, its glyph boxes in the order the fonts and
// their glyphs reach them, and per font the pairs (glyph index, index in the texture's
// glyph list). Textures are written in table order.
class FontTextureExport
{
public:
    // Fills the table from the texture glyph sets of the definition's own fonts; answers
    // the number of textures.
    static uint32_t Collect(QvxMovieDefinition* definition, FontTextureTable* table);
    // Adds one font (its resource id; the tags carry the low 16 bits). Fonts without a
    // texture glyph set add nothing.
    static void AddFont(FontTextureTable* table, uint32_t fontId, QvxFontResource* font);

    // Writes every texture of the table through `writer` into `dir`, named after
    // `baseName` (or the prefix). With `info`, prints "Font Textures: \n" first and, after
    // each texture, one line per font that uses it. Answers the number written.
    static uint32_t Write(const FontTextureTable& table, GeneratedImageWriter& writer, const char* baseName,
                          const char* dir, bool info, QvxMovieDefinition* definition);
};
