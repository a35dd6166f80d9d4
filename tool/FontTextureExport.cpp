/*
 * Gathers the textures that hold a movie's font glyphs into a table and then has them written as
 * image files. Collect visits the font resources and passes each to AddFont, which files one entry
 * per texture, shared by the fonts that draw from it. Write walks that table, hands each image to
 * the GeneratedImageWriter and can print the fonts behind it. The table stores font ids, not font
 * pointers, so Write searches the definition again for the names it prints.
 */
#include "tool/FontTextureExport.h"

#include <cstdio>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTexGlyphSet.h"
#include "fonts/QvxTypeface.h"
#include "loader/QvxMovieDefinition.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "tool/GeneratedImageWriter.h"

namespace
{
struct FontVisitor : QvxResourceVisitor
{
    explicit FontVisitor(FontTextureTable* t) : table(t) {}
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char*) override
    {
        // The type code is checked first because the cast below it is unchecked.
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
    // Counts the whole table, including entries it held before this call.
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
            // Other kinds of image info are skipped, since the entry stores the pointer as a
            // QvxImageHolder through an unchecked cast.
            if (!info || info->GetKind() != kQvxImageInfoHolder)
                return;
            FontTextureEntry* entry = table->FindOrAdd(FontTextureKey(textureId));
            if (!entry)
                return;
            // The first font to reach a texture sets its image and size; later fonts add just
            // their glyphs.
            if (!entry->holder)
            {
                entry->holder = static_cast<QvxImageHolder*>(info);
                entry->width = info->GetWidth();
                entry->height = info->GetHeight();
            }
            FontTextureFont user;
            user.fontId = fontId;
            set->VisitTexGlyphs([&](uint32_t glyphIndex, const QvxTexGlyph& glyph) {
                // The glyph set is walked once per texture, so glyphs lying on another texture are
                // passed over here and picked up on that texture's turn.
                if (!glyph.HasTexture() || glyph.texture.Resolve(binding) != texture)
                    return;
                TexGlyphUv uv;
                uv.left = glyph.left;
                uv.top = glyph.top;
                uv.right = glyph.right;
                uv.bottom = glyph.bottom;
                uv.originX = glyph.originX;
                uv.originY = glyph.originY;
                // If the box cannot be stored, the pair is left out too, so a pair never points
                // past the glyph list.
                if (!entry->glyphs.PushBack(uv))
                    return;
                // The index runs on across fonts: if the first font put 3 boxes on this texture,
                // the second font's first pair gets index 3.
                user.pairs.PushBack(FontGlyphPair{glyphIndex, entry->glyphs.Size() - 1});
            });
            entry->fonts.PushBack(user);
        },
        binding);
}

uint32_t FontTextureExport::Write(const FontTextureTable& table, GeneratedImageWriter& writer, const char* baseName,
                                  const char* dir, bool info, QvxMovieDefinition* definition)
{
    // An empty table prints nothing, not even the heading.
    if (table.IsEmpty())
        return 0;
    if (info)
        std::printf("Font Textures: \n");
    uint32_t written = 0;
    for (auto it = table.Begin(); !it.IsEnd(); ++it)
    {
        const FontTextureEntry& entry = it.GetValue();
        // The writer also answers true when its settings ask for information only, so such images
        // are counted as well. A failed image still gets its font lines below.
        if (writer.Write(entry.holder, it.GetKey(), baseName, dir))
            ++written;
        if (!info)
            continue;
        for (const FontTextureFont& user : entry.fonts)
        {
            QvxFontResource* font = nullptr;
            if (definition)
            {
                struct Finder : QvxResourceVisitor
                {
                    uint32_t id = 0;
                    QvxFontResource* found = nullptr;
                    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t rid, const char*) override
                    {
                        // The visit is not stopped at a match, so if an id came up twice the last
                        // font would win.
                        if (rid == id && resource && resource->TypeCode() == kQvxResourceFont)
                            found = static_cast<QvxFontResource*>(resource);
                    }
                } finder;
                finder.id = user.fontId;
                definition->ForEachResource(&finder, QvxMovieDefinition::kVisitFonts);
                font = finder.found;
            }
            QvxTypeface* typeface = font ? font->Typeface() : nullptr;
            const char* name = typeface && typeface->Name() ? typeface->Name() : "";
            // The number is the typeface's total glyph count, not how many of its glyphs lie on
            // this texture. Without a font or typeface the line shows an empty name and 0.
            std::printf("    Font: %-15s  %9d Glyph Shapes\n", name, typeface ? int(typeface->GlyphCount()) : 0);
        }
    }
    return written;
}
