#pragma once

#include "tool/ExportRun.h"

class QvxGlyphPackConfig;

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

private:
    QvxGlyphPackConfig* m_config = nullptr;  // state 17 of the loader, one reference
};
