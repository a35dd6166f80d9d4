/*
 * Walks a definition's fonts and files each texture their glyphs were packed into, together with
 * the glyph boxes on it and the fonts that use it. Collect sends a visitor over the font
 * resources, and the visitor hands each one to AddFont. Both write to the caller's table, so fonts
 * that share a texture meet in the same entry.
 */
#include "tool/run/FontTextureExport.h"

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/movie/QvxMovieDefinition.h"

namespace
{
struct FontVisitor : QvxResourceVisitor
{
    explicit FontVisitor(FontTextureTable* t) : table(t) {}
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char*) override
    {
        if (resource && resource->TypeCode() == kQvxResourceFont)
            FontTextureExport::AddFont(table, id, static_cast<QvxFontResource*>(resource));
    }
    FontTextureTable* table;
};

// The image of a texture resource as the exporter writes it, or null.
QvxImageInfo* HolderOf(QvxResource* texture)
{
    if (!QvxBitmapResource::IsImageResource(texture))
        return nullptr;
    return static_cast<QvxBitmapResource*>(texture)->GetImageInfo();
}
}

uint32_t FontTextureExport::Collect(QvxMovieDefinition* definition, FontTextureTable* table)
{
    if (!definition || !table)
        return 0;
    FontVisitor visitor(table);
    definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitFonts);
    return table->Size();
}

void FontTextureExport::AddFont(FontTextureTable* table, uint32_t fontId, QvxFontResource* font)
{
    const QvxTexGlyphSet* set = font ? font->TexGlyphSet() : nullptr;
    if (!table || !set)
        return;
    const QvxResourceBinding* binding = font->Binding();
    set->VisitTextures(
        [&](uint32_t textureId, QvxResource* texture) {
            QvxImageInfo* info = HolderOf(texture);
            // Only a texture held as an image of its own can be written to a file; other kinds add
            // no entry.
            if (!info || info->GetKind() != kQvxImageInfoHolder)
                return;
            FontTextureEntry* entry = table->FindOrAdd(FontTextureKey(textureId));
            if (!entry)
                return;
            // A later font on the same texture finds the holder set and only appends its boxes and
            // its user record.
            if (!entry->holder)
            {
                entry->holder = static_cast<QvxImageHolder*>(info);
                entry->width = info->GetWidth();
                entry->height = info->GetHeight();
            }
            FontTextureFont user;
            user.fontId = fontId;
            if (QvxTypeface* typeface = font->Typeface())
            {
                user.name = typeface->Name() ? typeface->Name() : "";
                user.glyphShapeCount = typeface->GlyphCount();
            }
            set->VisitTexGlyphs([&](uint32_t glyphIndex, const QvxTexGlyph& glyph) {
                // A glyph set can span several textures, so a glyph is filed only under the one
                // its reference resolves to.
                if (!glyph.HasTexture() || glyph.texture.Resolve(binding) != texture)
                    return;
                TexGlyphUv uv;
                uv.left = glyph.left;
                uv.top = glyph.top;
                uv.right = glyph.right;
                uv.bottom = glyph.bottom;
                uv.originX = glyph.originX;
                uv.originY = glyph.originY;
                if (!entry->glyphs.PushBack(uv))
                    return;
                // The index counts the boxes of all fonts on this texture: if an earlier font left
                // 5, this font's first pair gets index 5.
                user.pairs.PushBack(FontGlyphPair{glyphIndex, entry->glyphs.Size() - 1});
            });
            entry->fonts.PushBack(user);
        },
        binding);
}
