#pragma once

#include "kernel/VArray.h"
#include "tool/ExportRun.h"

class QvxGlyphPackConfig;
class QvxMovieDefinition;

// The run's font-texture and gradient stage: it gives every load the glyph-packing
// parameters of the options (-fns, -fpp, -fts, -fs), so that binding rasterises the
// movie's fonts into textures, and after the load fills the run's font-texture table
// (-fonts) and gradient table (-gradients), which the run writes as image files and the
// exported movie turns into FontTextureInfo and DefineExternalGradientImage tags.
class TextureExport : public TextureExportStage
{
public:
    // Installs the glyph packer that binding calls.
    TextureExport();
    ~TextureExport() override;
    TextureExport(const TextureExport&) = delete;
    TextureExport& operator=(const TextureExport&) = delete;

    void PrepareLoad(QvxLoader& loader, ExportSettings& settings) override;
    void CollectFontTextures(ExportFileRun& run) override;
    void CollectGradients(ExportFileRun& run) override;

    // -fc: the compacted string of the movie's font with that id (the tags carry its low
    // 16 bits), made while the font loaded; false when the font was not compacted.
    static bool CompactedFontData(QvxMovieDefinition* definition, uint32_t fontId, VArray<uint8_t>* out);

private:
    QvxGlyphPackConfig* m_config = nullptr;  // state 17 of the loader, one reference
};
