/*
 * Fills the run's font-texture and gradient tables from the loaded definition by handing each to
 * its own collector, and looks up the compacted data of a single font. The lookup visits the
 * definition's fonts, holds a reference to the match while copying its bytes out, then drops it.
 */
#include "tool/run/TextureExport.h"

#include "fonts/QvxFontResource.h"
#include "fonts/compact/QvxCompactTypeface.h"
#include "fonts/glyphs/QvxGlyphPacker.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "tool/run/FontTextureExport.h"
#include "tool/run/GradientExport.h"

TextureExport::TextureExport()
{
    QvxGlyphPacker::Install();
}

void TextureExport::CollectFontTextures(ExportFileRun& run)
{
    FontTextureExport::Collect(run.definition, &run.fontTextures);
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
            // Only the low 16 bits are compared, so resource 0x20005 answers to font id 5. The
            // type code is checked before the static_cast below relies on it.
            if (found || (rid & 0xFFFF) != id || !resource || resource->TypeCode() != kQvxResourceFont)
                return;
            // Null for any other kind of typeface, and the search then goes on to later fonts.
            found = dynamic_cast<QvxCompactTypeface*>(static_cast<QvxFontResource*>(resource)->Typeface());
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
    const uint32_t size = font->StringSize();
    const bool ok = size != 0 && out->Resize(size);
    if (ok)
        font->CopyString(out->Data());
    font->Release();
    return ok;
}
