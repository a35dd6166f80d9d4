#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

// The font-pack parameters (state id 17): with them installed, binding rasterises the
// glyphs of a movie's fonts into 8-bit alpha textures. Sizes are in texture pixels.
class QvxGlyphPackConfig : public QvxState
{
public:
    QvxGlyphPackConfig() : QvxState(kQvxStateFontPackParams) {}

    // Stores the four values, correcting what the packer cannot use: a nominal size
    // below 4 becomes 4 and one above half the texture height becomes half the height;
    // a pad below 1 becomes 4. Answers half the height (the largest nominal size).
    uint32_t Set(int32_t nominalSize, int32_t pad, uint32_t textureWidth, uint32_t textureHeight);

    uint32_t NominalSize() const { return m_nominalSize; }
    uint32_t Pad() const { return m_pad; }
    uint32_t TextureWidth() const { return m_textureWidth; }
    uint32_t TextureHeight() const { return m_textureHeight; }

    // Every font gets textures of its own instead of sharing them with the movie's other
    // fonts.
    bool SeparateTextures() const { return m_separateTextures != 0; }
    void SetSeparateTextures(bool separate) { m_separateTextures = separate ? 1 : 0; }
    // Fonts with more glyphs than this are not packed; 0 means no limit.
    uint32_t GlyphCountLimit() const { return m_glyphCountLimit; }
    void SetGlyphCountLimit(uint32_t limit) { m_glyphCountLimit = limit; }

protected:
    ~QvxGlyphPackConfig() override = default;

private:
    uint32_t m_nominalSize = 48;
    uint32_t m_pad = 3;
    uint32_t m_textureWidth = 1024;
    uint32_t m_textureHeight = 1024;
    uint8_t m_separateTextures = 0;
    uint32_t m_glyphCountLimit = 0;
};
