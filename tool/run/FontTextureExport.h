#pragma once

#include <cstdint>

#include "tool/writer/ExportTables.h"

class QvxFontResource;
class QvxMovieDefinition;

// -fonts: the table of the font textures that the glyph packer made while the movie was
// bound, from which the run writes the texture files and the exported movie its
// FontTextureInfo tags (1002).
//
// The table is keyed by the texture's id with the exporter's type (FontTextureKey); each
// entry holds the texture's image holder and size, its glyph boxes in the order the fonts
// and their glyphs reach them, and per font the pairs (glyph index, index in the
// texture's glyph list) with the font's name and glyph count for the -info lines.
class FontTextureExport
{
public:
    // Fills the table from the texture glyph sets of the definition's own fonts; answers
    // the number of textures.
    static uint32_t Collect(QvxMovieDefinition* definition, FontTextureTable* table);
    // Adds one font (its resource id; the tags carry the low 16 bits). Fonts without a
    // texture glyph set add nothing.
    static void AddFont(FontTextureTable* table, uint32_t fontId, QvxFontResource* font);
};
