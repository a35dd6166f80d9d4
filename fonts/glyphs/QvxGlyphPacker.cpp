/*
 * Turns a pack request into the typed arguments QvxFontTextureBuilder takes, casting the
 * parameters, fonts and renderer only once their state id or type code matches.
 */
#include "fonts/glyphs/QvxGlyphPacker.h"

#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontTextureBuilder.h"
#include "fonts/glyphs/QvxGlyphPackConfig.h"
#include "kernel/containers/VArray.h"
#include "render/QvxRendererState.h"

void QvxGlyphPacker::PackMovieFonts(const QvxFontPackRequest& request)
{
    QvxState* params = request.fontPackParams;
    // Without font-pack parameters nothing is packed; the id check is also what makes the later
    // downcast to QvxGlyphPackConfig valid.
    if (!params || params->GetStateId() != kQvxStateFontPackParams || !request.fonts)
        return;
    VArray<QvxFontResource*> fonts;
    for (uint32_t i = 0; i < request.fontCount; ++i)
    {
        QvxResource* resource = request.fonts[i];
        // Nulls and other resources drop out and order is kept; the builder is called even if no
        // font remains.
        if (resource && resource->TypeCode() == kQvxResourceFont)
            fonts.PushBack(static_cast<QvxFontResource*>(resource));
    }
    QvxState* renderer = request.rendererState;
    QvxFontTextureTarget target;
    target.imageMaker = request.imageCreator;
    // A state of another kind counts as no renderer, and packing still goes ahead.
    target.rendererState = renderer && renderer->GetStateId() == kQvxStateRenderer
                               ? static_cast<QvxRendererState*>(renderer)
                               : nullptr;
    target.log = request.log;
    target.idCounter = request.idCounter;
    target.threaded = request.threaded;
    QvxFontTextureBuilder::PackMovieFonts(fonts.Data(), fonts.Size(), static_cast<QvxGlyphPackConfig*>(params),
                                          target);
}

void QvxGlyphPacker::Install()
{
    // Built on the first call; later calls install the same object.
    static QvxGlyphPacker s_packer;
    QvxFontTexturePacker::Install(&s_packer);
}
