#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

class QvxTextureFactory;

// Bits of the render flags.
enum QvxRenderFlag : uint32_t
{
    // Edge anti-aliasing is on.
    kQvxRenderEdgeAntialias = 0x100,
    // Edge anti-aliasing also for gradient and bitmap fills, and for lines with a fill.
    kQvxRenderAntialiasTextured = 0x200,
    // No anti-aliasing where it would need the factor format and the renderer lacks it
    // (a colour transform that adds alpha).
    kQvxRenderNoAntialiasWithoutFactor = 0x1000,
    // The image packer may make textures of exact sizes.
    kQvxRenderExactTextureSizes = 0x4000,
    // Image holders keep their images after making their textures.
    kQvxRenderKeepImages = 0x10000,
    // Images made on a loading thread get their textures at once, not on first use.
    kQvxRenderUploadOnLoadingThread = 0x100000,
};

// What image creation asks of the renderer state (state id 1): the factory of textures and
// the render flags. The loader declares it; the render part's renderer state implements it.
class QvxTextureState : public QvxState
{
public:
    // The texture factory (the host renderer; no reference added), or null.
    virtual QvxTextureFactory* GetTextureFactory() const = 0;
    virtual uint32_t GetRenderFlags() const = 0;

protected:
    QvxTextureState() : QvxState(kQvxStateRenderer) {}
    ~QvxTextureState() override = default;
};
