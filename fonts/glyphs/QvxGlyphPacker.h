#pragma once

#include "loader/QvxFontTexturePacker.h"

// The glyph packer that binding calls for the fonts of each frame: it hands them with
// the font-pack parameters (state 17) to QvxFontTextureBuilder. A program that wants
// font textures installs it once, before it loads movies.
class QvxGlyphPacker : public QvxFontTexturePacker
{
public:
    void PackMovieFonts(const QvxFontPackRequest& request) override;

    // Installs the process-wide packer (QvxFontTexturePacker::Install).
    static void Install();
};
