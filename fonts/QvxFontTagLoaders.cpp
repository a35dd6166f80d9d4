// The font tag loaders of the tag-loader tables: they read the font id, make the
// typeface the tag calls for in the movie's heap, let the font tag readers read the rest
// and register the font with the movie.

#include "fonts/QvxCompactFlatTypeface.h"
#include "fonts/QvxCompactFontParams.h"
#include "fonts/QvxCompactTypeface.h"
#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxSwfTypeface.h"
#include "loader/QvxBindConfig.h"
#include "loader/QvxDefinitionTagLoaders.h"
#include "loader/QvxLoadEnvironment.h"
#include "loader/QvxLoadProcess.h"
#include "loader/QvxMovieLoadData.h"

namespace
{
enum : uint32_t
{
    kTagDefineFont2 = 48,
    kTagDefineFont3 = 75,
    kTagDefineCompactedFont = 1005,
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
    if (tag.TagType == kTagDefineCompactedFont)
    {
        auto* flat = new (heap) QvxCompactFlatTypeface();
        if (flat)
            Qvx_ReadDefineCompactedFont(flat, process, tag);
        font = flat;
    }
    else if ((tag.TagType == kTagDefineFont2 || tag.TagType == kTagDefineFont3) && params &&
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
    QvxTypeface* font = process->GetLoadData()->FontDataById(id);
    if (!font)
    {
        process->LogError("Qvx_DefineFontInfoLoader: can't find QvxFontResource w/ id %d\n", int(id));
        return;
    }
    // Font information completes the glyphs of a DefineFont; other fonts carry their own.
    if (auto* swf = dynamic_cast<QvxSwfTypeface*>(font))
        Qvx_ReadDefineFontInfo(swf, stream, tag.TagType);
}
