#pragma once

#include "kernel/VRefCounted.h"

// The texture glyphs of a font: where each glyph lies in the font textures. The glyph
// packer and the FontTextureInfo loader fill it; typefaces and font resources only hold
// it, with a plain count (a set belongs to the thread that loads or draws its movie).
class QvxTexGlyphSet : public VRefCountedPlain
{
protected:
    ~QvxTexGlyphSet() override = default;
};
