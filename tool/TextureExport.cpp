/*
 * Hands the glyph-packing settings to the loader before a movie loads and gathers the resulting
 * textures and gradients afterwards. PrepareLoad has to run before the load, since the settings
 * travel in a state object put on the loader; the Collect calls then read the loaded definition of
 * the run. CompactedFontData stands apart and needs only a definition.
 */
#include "tool/TextureExport.h"

#include <cstdio>

#include "fonts/QvxCompactTypeface.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxGlyphPackConfig.h"
#include "fonts/QvxGlyphPacker.h"
#include "loader/QvxLoader.h"
#include "loader/QvxMovieDefinition.h"
#include "tool/ExportSettings.h"
#include "tool/FontTextureExport.h"
#include "tool/GradientExport.h"

TextureExport::TextureExport()
{
    QvxGlyphPacker::Install();
}

TextureExport::~TextureExport()
{
    if (m_config)
        m_config->Release();
}

void TextureExport::PrepareLoad(QvxLoader& loader, ExportSettings& settings)
{
    // The state is put on the loader once; later calls change the same object, so they count on
    // being given the same loader.
    if (!m_config)
    {
        m_config = new QvxGlyphPackConfig;
        if (!m_config)
            return;
        loader.PutState(kQvxStateFontPackParams, m_config);
    }
    m_config->Set(settings.textureGlyphNominalSize, settings.textureGlyphPadPixels, settings.fontTextureWidth,
                  settings.fontTextureHeight);
    m_config->SetSeparateTextures(settings.useSeparateFontTextures);
    // The configuration may adjust the size it was given; the size in use is written back so that
    // the settings agree with it.
    if (int32_t(m_config->NominalSize()) != settings.textureGlyphNominalSize)
    {
        settings.textureGlyphNominalSize = int32_t(m_config->NominalSize());
        std::fprintf(stderr, "Warning: Glyph size is corrected to %d\n", settings.textureGlyphNominalSize);
    }
}

void TextureExport::CollectFontTextures(ExportFileRun& run)
{
    FontTextureExport::Collect(run.definition, &run.fontTextures);
    // The tags carry the values the textures were packed with.
    if (m_config)
    {
        run.fontPadPixels = m_config->Pad();
        run.fontNominalGlyphSize = m_config->NominalSize();
    }
}

void TextureExport::CollectGradients(ExportFileRun& run)
{
    GradientExport::Collect(run.definition, &run.gradients);
}

bool TextureExport::CompactedFontData(QvxMovieDefinition* definition, uint32_t fontId, VArray<uint8_t>* out)
{
    struct Finder : QvxResourceVisitor
    {
        uint32_t id = 0;
        QvxCompactTypeface* found = nullptr;
        void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t rid, const char*) override
        {
            // The first match wins. Only the low 16 bits of the id count: 0x10005 matches font 5.
            // A matching font that is not compacted leaves the search open.
            if (found || (rid & 0xFFFF) != id || !resource || resource->TypeCode() != kQvxResourceFont)
                return;
            found = dynamic_cast<QvxCompactTypeface*>(static_cast<QvxFontResource*>(resource)->Typeface());
            // This reference keeps the typeface valid until the copy below is done; the single
            // Release after it covers success and failure.
            if (found)
                found->AddRef();
        }
    } finder;
    if (!definition || !out)
        return false;
    finder.id = fontId & 0xFFFF;
    definition->ForEachResource(&finder, QvxMovieDefinition::kVisitFonts);
    QvxCompactTypeface* font = finder.found;
    if (!font)
        return false;
    // With size 0 the result is false and the output array is left untouched.
    const uint32_t size = font->StringSize();
    const bool ok = size != 0 && out->Resize(size);
    if (ok)
        font->CopyString(out->Data());
    font->Release();
    return ok;
}
