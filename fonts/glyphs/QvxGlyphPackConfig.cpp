#include "fonts/glyphs/QvxGlyphPackConfig.h"

uint32_t QvxGlyphPackConfig::Set(int32_t nominalSize, int32_t pad, uint32_t textureWidth, uint32_t textureHeight)
{
    // A texture side of 0 would leave no room for any glyph: the default stands in.
    m_textureWidth = textureWidth ? textureWidth : 1024;
    m_textureHeight = textureHeight ? textureHeight : 1024;
    const int64_t largest = int64_t(m_textureHeight / 2);
    int64_t nominal = nominalSize;
    if (nominal < 4)
        nominal = 4;
    if (nominal > largest)
        nominal = largest;
    m_nominalSize = uint32_t(nominal);
    m_pad = pad < 1 ? 4 : uint32_t(pad);
    return uint32_t(largest);
}
