// The font tag loaders of the tag-loader tables: they read the font id, make the
// typeface the tag calls for in the movie's heap, let the font tag readers read the rest
// and register the font with the movie.

#include "fonts/QvxFontTagLoaders.h"

#include "fonts/compact/QvxCompactFlatTypeface.h"
#include "fonts/compact/QvxCompactFontParams.h"
#include "fonts/compact/QvxCompactTypeface.h"
#include "fonts/QvxFontCacheState.h"
#include "fonts/QvxFontMaker.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxSwfTypeface.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "fonts/QvxTypeface.h"
#include "kernel/containers/VArray.h"
#include "loader/bind/QvxBindConfig.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/QvxPartMakers.h"
#include "loader/tags/QvxExporterTagLoaders.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/tags/QvxTagLoaderTables.h"

namespace
{
enum : uint32_t
{
    // Exporter flag: the converter stripped the glyph outlines of the movie's fonts.
    kExporterGlyphsStripped = 0x10,
};

// The compact-font parameters of the load, when DefineFont2/3 are to be compacted.
QvxCompactFontParams* CompactParamsOf(QvxLoadProcess* process)
{
    QvxLoadEnvironment* environment = process->GetEnvironment();
    QvxBindConfig* config = environment ? environment->GetBindConfig() : nullptr;
    return config ? dynamic_cast<QvxCompactFontParams*>(config->GetCompactFontParams()) : nullptr;
}
} // namespace

void Qvx_DefineFontTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    // A body without room for its font id defines nothing.
    if (tag.TagLength < 2)
    {
        process->LogError("Error: QvxLoader - font tag %u at offset %lld is shorter than its font id; skipped\n",
                          tag.TagType, (long long)tag.TagOffset);
        return;
    }
    QvxStream* stream = process->GetCurrentStream();
    uint32_t id = stream->ReadU16();
    process->LogParse("  Font: id = %d\n", int(id));
    VMemoryHeap* heap = process->GetMovieHeap();

    QvxTypeface* font = nullptr;
    QvxCompactFontParams* params = CompactParamsOf(process);
    if (tag.TagType == kQvxTagDefineCompactedFont)
    {
        auto* flat = new (heap) QvxCompactFlatTypeface();
        if (flat)
            Qvx_ReadDefineCompactedFont(flat, process, tag);
        font = flat;
    }
    else if ((tag.TagType == kQvxTagDefineFont2 || tag.TagType == kQvxTagDefineFont3) && params &&
             !(process->ExporterFlags() & kExporterGlyphsStripped))
    {
        auto* compact = new (heap) QvxCompactTypeface();
        if (compact)
            Qvx_ReadDefineFontCompacting(compact, process, tag, params->nominalSize, params->mergeEdges);
        font = compact;
    }
    else
    {
        auto* swf = new (heap) QvxSwfTypeface();
        if (swf)
            Qvx_ReadDefineFont(swf, process, tag);
        font = swf;
    }
    if (!font)
    {
        process->LogError("Error: QvxLoader - out of memory for font %u\n", id);
        return;
    }

    // A font with a name and no glyphs is not marked as a placeholder here: binding may
    // still find it with glyphs in another movie, and marks it only when none has it.
    process->AddFontResource(nullptr, id, font);
    font->Release();
}

void Qvx_DefineFontInfoLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxStream* stream = process->GetCurrentStream();
    uint32_t id = stream->ReadU16();
    QvxTypeface* font = static_cast<QvxTypeface*>(process->GetLoadData()->FontDataById(id));
    if (!font)
    {
        process->LogError("Qvx_DefineFontInfoLoader: can't find QvxFontResource w/ id %d\n", int(id));
        return;
    }
    // Font information completes the glyphs of a DefineFont; other fonts carry their own.
    if (auto* swf = dynamic_cast<QvxSwfTypeface*>(font))
        Qvx_ReadDefineFontInfo(swf, stream, tag.TagType);
}

void Qvx_FontTextureInfoTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxStream* stream = process->GetCurrentStream();
    uint32_t textureId = stream->ReadU32();
    uint32_t format = stream->ReadU16();
    VString fileName;
    stream->ReadCountedString(fileName);
    uint16_t width = stream->ReadU16();
    uint16_t height = stream->ReadU16();
    uint32_t padPixels = stream->ReadU8();
    uint32_t nominalSize = stream->ReadU16();
    process->LogParse("  FontTextureInfo: tagInfo.TagType = %d, id = 0x%X, fmt = %d, name = '%s', w = %d, h = %d\n",
                      int(tag.TagType), textureId, int(format), fileName.ToCStr(), int(width), int(height));
    QvxResourceHandle texture;
    Qvx_AddExternalImage(&texture, process, textureId, fileName.ToCStr(), "", format, width, height, 1);

    uint32_t glyphCount = stream->ReadU16();
    process->LogParse("  PadPixels = %d, nominal glyph size = %d, numTexGlyphs = %d\n", int(padPixels),
                      int(nominalSize), int(glyphCount));
    // Six floats a glyph: a count beyond the tag is cut to what it holds.
    if (int64_t(glyphCount) * 24 > stream->TagBytesLeft())
    {
        process->LogWarning("Warning: FontTextureInfo declares %u texture glyphs but holds %lld\n", glyphCount,
                            (long long)(stream->TagBytesLeft() / 24));
        glyphCount = uint32_t(stream->TagBytesLeft() / 24);
    }
    VArray<QvxTexGlyph> glyphs;
    glyphs.Reserve(glyphCount);
    for (uint32_t i = 0; i < glyphCount; ++i)
    {
        QvxTexGlyph glyph;
        glyph.texture = texture;
        glyph.left = stream->ReadFloat();
        glyph.top = stream->ReadFloat();
        glyph.right = stream->ReadFloat();
        glyph.bottom = stream->ReadFloat();
        glyph.originX = stream->ReadFloat();
        glyph.originY = stream->ReadFloat();
        process->LogParse("  TEXGLYPH[%d]: uvBnd.Left = %f, uvBnd.Top = %f, uvBnd.Right = %f, uvBnd.Bottom = %f\n",
                          int(i), double(glyph.left), double(glyph.top), double(glyph.right), double(glyph.bottom));
        process->LogParse("                uvOrigin.x = %f, uvOrigin.y = %f\n", double(glyph.originX),
                          double(glyph.originY));
        glyphs.PushBack(glyph);
    }

    uint32_t fontCount = stream->ReadU16();
    process->LogParse("  NumFonts = %d\n", int(fontCount));
    for (uint32_t f = 0; f < fontCount && stream->TagBytesLeft() >= 4; ++f)
    {
        uint32_t fontId = stream->ReadU16();
        uint32_t mappings = stream->ReadU16();
        if (int64_t(mappings) * 4 > stream->TagBytesLeft())
            mappings = uint32_t(stream->TagBytesLeft() / 4);
        // The typeface carries the set until binding wraps it in its font resource, which
        // holds it from then on.
        QvxTypeface* font = static_cast<QvxTypeface*>(process->GetLoadData()->FontDataById(fontId));
        QvxTexGlyphSet* set = font ? font->TexGlyphSet() : nullptr;
        if (font && !set)
        {
            set = new QvxTexGlyphSet(font->GlyphCount(), 0);
            if (set)
            {
                set->SetParams(nominalSize, padPixels, width, height);
                font->SetTexGlyphSet(set);
                set->Release();
                set = font->TexGlyphSet();
            }
        }
        if (set)
            set->AddTexture(textureId, texture);
        for (uint32_t m = 0; m < mappings; ++m)
        {
            uint32_t glyphIndex = stream->ReadU16();
            uint32_t textureGlyph = stream->ReadU16();
            // A texture-glyph index past the tag's glyphs names nothing.
            if (set && textureGlyph < glyphs.Size())
                set->SetTexGlyph(glyphIndex, glyphs[textureGlyph]);
        }
    }
    process->LogParse("\n");
}

void Qvx_RegisterFontTagLoaders()
{
    for (uint32_t code : {kQvxTagDefineFont, kQvxTagDefineFont2, kQvxTagDefineFont3, kQvxTagDefineCompactedFont})
        Qvx_RegisterTagLoader(code, Qvx_DefineFontTagLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineFontInfo, Qvx_DefineFontInfoLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineFontInfo2, Qvx_DefineFontInfoLoader);
    Qvx_RegisterTagLoader(kQvxTagFontTextureInfo, Qvx_FontTextureInfoTagLoader);
    Qvx_PartMakers().font = &QvxFontMaker::Instance();
    Qvx_PartMakers().fontCache = [](bool separateAccounting) -> QvxState* {
        return new QvxFontCacheState(1, separateAccounting);
    };
    Qvx_PartMakers().fontFaceOf = [](QvxResource* resource) -> QvxFontFace* {
        return static_cast<QvxFontResource*>(resource)->Typeface();
    };
    Qvx_PartMakers().fontLibraryPlaceholder = [](const char* name, const QvxResourceBinding* binding) -> QvxResource* {
        QvxSwfTypeface* face = new QvxSwfTypeface(name, 0);
        if (!face)
            return nullptr;
        face->SetFlags(face->Flags() | kQvxFontNameOnly);
        QvxFontResource* resource = new QvxFontResource(face, binding);
        face->Release();
        return resource;
    };
}
