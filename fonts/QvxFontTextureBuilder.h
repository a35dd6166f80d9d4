#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/VRefCounted.h"
#include "render/QvxCoverageRasterizer.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "loader/QvxRectanglePacker.h"

class QvxFontResource;
class QvxGlyphPackConfig;
class QvxImageMaker;
class QvxLogState;
class QvxRendererState;
class QvxShapeBase;
class VMemoryHeap;

// What a texture build needs besides the fonts: where textures are made and how they
// become image resources.
struct QvxFontTextureTarget
{
    QvxImageMaker* imageMaker = nullptr;       // state 12; without one textures get plain holders
    QvxRendererState* rendererState = nullptr; // passed on to the image creator
    QvxLogState* log = nullptr;
    // The movie's counter of generated resource ids; every texture takes the next one.
    uint32_t* idCounter = nullptr;
    VMemoryHeap* heap = nullptr;               // null: the global heap
    bool threaded = false;                     // the bind runs on a loading thread
};

// Rasterises the glyphs of a movie's fonts into 8-bit alpha textures, once, while the
// movie is bound. It collects every glyph outline of the fonts, packs the glyph boxes
// (widened by the pad on every side) into texture-sized bins, makes one A8 texture per
// bin, rasterises the glyphs into it and gives every font a texture glyph set that says
// where each glyph lies. Identical outlines of one font share one image.
//
// Glyph outlines are in font units of which 1536 span the nominal size (the 1024-unit em
// covers two thirds of it). Glyph boxes are whole pixels: the outline's pixel bounds
// widened by the pad, so the glyph's origin lies on a pixel corner of the texture and
// its image is exactly the coverage the outline gives there.
//
// Fonts that already have a texture glyph set (an exported movie's FontTextureInfo) are
// left alone. The sets are attached to the font resources, their one owner.
class QvxFontTextureBuilder : public VRefCounted
{
public:
    // Builds the textures of the fonts with a builder made for the call; nothing happens
    // without a configuration. Resources that are not fonts are passed over.
    static uint32_t PackMovieFonts(QvxFontResource* const* fonts, uint32_t count, const QvxGlyphPackConfig* config,
                                   const QvxFontTextureTarget& target);

    QvxFontTextureBuilder(const QvxGlyphPackConfig& config, const QvxFontTextureTarget& target);

    // Packs the fonts together (or each alone with separate textures); answers the
    // number of textures made.
    uint32_t PackFonts(QvxFontResource* const* fonts, uint32_t count);

protected:
    ~QvxFontTextureBuilder() override;

private:
    // One glyph with an outline, in the order the fonts and glyphs were met.
    struct GlyphRecord
    {
        QvxFontResource* font = nullptr;
        QvxShapeBase* shape = nullptr;  // one reference, held until the textures exist
        uint32_t glyph = 0;
        int32_t sameAs = -1;           // record of an identical glyph of the font, or -1
        int32_t nextSameHash = -1;     // the font's previous record with the same hash
        int32_t texture = -1;          // -1 while not packed (or too large for a texture)
        // The box in texture pixels: before packing relative to the glyph's origin,
        // afterwards where it lies in its texture.
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Where the glyph's origin lies in the texture.
        int32_t originX = 0, originY = 0;
    };

    void CollectFont(QvxFontResource* font);
    uint32_t PackRange(uint32_t first, uint32_t end, uint32_t firstTexture);
    void MakeTexture(uint32_t texture);
    void RasterizeInto(const GlyphRecord& record, uint8_t* pixels, uint32_t pitch);
    void ReleaseRecords();

    uint32_t m_nominalSize;
    uint32_t m_pad;
    uint32_t m_textureWidth;
    uint32_t m_textureHeight;
    bool m_separateTextures;
    uint32_t m_glyphCountLimit;
    float m_scale;  // texture pixels per font unit
    QvxFontTextureTarget m_target;
    uint32_t m_ownIdCounter = 0x90000;
    QvxRectanglePacker m_packer;
    QvxCoverageRasterizer m_rasterizer;
    QvxFlatPathSet m_paths;
    VArray<uint8_t> m_row;
    VArray<GlyphRecord> m_records;
    // Geometry hash -> the last record of the font being collected with that hash.
    VHashSet<uint32_t, int32_t> m_sameHash;
};
