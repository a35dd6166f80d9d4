#pragma once

#include <cstdint>

class QvxBindConfig;
class QvxImageMaker;
class QvxLogState;
class QvxResource;
class QvxState;

// What the bind pass hands to the glyph packer for the fonts defined in one frame.
struct QvxFontPackRequest
{
    // The font resources of the frame (no references handed over).
    QvxResource* const* fonts = nullptr;
    uint32_t fontCount = 0;
    QvxState* fontPackParams = nullptr; // state 17
    QvxImageMaker* imageCreator = nullptr;
    QvxState* rendererState = nullptr;  // state 1 of the load
    QvxLogState* log = nullptr;
    // The binding's counter of generated ids, from which font textures take theirs.
    uint32_t* idCounter = nullptr;
    QvxBindConfig* bindStates = nullptr;
    bool threaded = false;
};

// Rasterises the glyphs of a movie's fonts into font textures while the movie is bound.
// The font subsystem installs its glyph packer here; without one, binding packs no glyphs.
class QvxFontTexturePacker
{
public:
    virtual ~QvxFontTexturePacker() = default;
    virtual void PackMovieFonts(const QvxFontPackRequest& request) = 0;

    // The process-wide packer (not owned), or null.
    static QvxFontTexturePacker* Installed();
    static void Install(QvxFontTexturePacker* packer);
};
