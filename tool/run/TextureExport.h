#pragma once

#include "kernel/containers/VArray.h"
#include "tool/run/ExportRun.h"

class QvxMovieDefinition;

// The run's font-texture and gradient stage. It installs the glyph packer, which binding
// calls for the fonts of every frame when the load has glyph-packing parameters (the run
// puts them with -fonts), and after the load fills the run's font-texture table (-fonts)
// and gradient table (-gradients), which the run writes as image files and the exported
// movie turns into FontTextureInfo and DefineExternalGradientImage tags.
class TextureExport : public TextureExportStage
{
public:
    // Installs the glyph packer that binding calls.
    TextureExport();
    TextureExport(const TextureExport&) = delete;
    TextureExport& operator=(const TextureExport&) = delete;

    void CollectFontTextures(ExportFileRun& run) override;
    void CollectGradients(ExportFileRun& run) override;

    // -fc: the compacted string of the movie's font with that id (the tags carry its low
    // 16 bits), made while the font loaded; false when the font was not compacted.
    static bool CompactedFontData(QvxMovieDefinition* definition, uint32_t fontId, VArray<uint8_t>* out);
};
