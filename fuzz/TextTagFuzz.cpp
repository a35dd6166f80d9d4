// Fuzzes the readers of the text tags: DefineText and DefineText2 into static text
// definitions, DefineEditText into edit-text definitions (font ids looked up among a
// movie's resources, with a font filed under id 1) and CSMTextSettings marking them; the
// default texts then go through the reports' HTML-to-text conversion and every field's
// first formats are interned in a format pool. The readers must never read past their
// tag, and runs must keep their glyph counts.

#include <cstdint>
#include <cstring>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "fuzz/FuzzSupport.h"
#include "kernel/VMemoryHeap.h"
#include "loader/QvxCacheKey.h"
#include "loader/QvxLogState.h"
#include "loader/QvxMovieData.h"
#include "loader/QvxMovieHeader.h"
#include "loader/QvxMovieLoadData.h"
#include "loader/QvxParseOptions.h"
#include "loader/QvxStream.h"
#include "loader/QvxTagWalk.h"
#include "loader/QvxZlibState.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/QvxStaticTextCharacterDef.h"
#include "text/QvxTextFieldCharacterDef.h"
#include "text/QvxTextTagLoaders.h"
#include "tool/reports/DefaultTextReport.h"

namespace
{
class FuzzTypeface : public QvxTypeface
{
public:
    const char* Name() const override { return "Fuzz"; }
};

QvxZlibState* g_zlib = nullptr;
FormattingLog* g_log = nullptr;
QvxParseOptions* g_trace = nullptr;
QvxFontResource* g_font = nullptr;

void ReadTextTags(QvxStream& stream, int64_t end, bool trace)
{
    QvxMovieData* movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kMovieFile, "fuzz.swf", nullptr, false, 0);
    QvxMovieLoadData* data = movie ? movie->LoadData() : nullptr;
    if (!data)
    {
        if (movie)
            movie->Release();
        return;
    }
    data->AddHandle(1, g_font);
    QvxFormatPool* pool = new (data->Heap()) QvxFormatPool(data->Heap(), false);
    QvxParseOptions* options = trace ? g_trace : nullptr;
    Qvx_WalkTags(stream, end, [&](QvxStream& s, const QvxTagInfo& info, bool inside) {
        switch (info.TagType)
        {
        case 11:
        case 33:
        {
            const uint16_t id = s.ReadU16();
            QvxStaticTextCharacterDef* text = new (data->Heap()) QvxStaticTextCharacterDef;
            Qvx_ReadStaticTextTag(s, options, data, info.TagType, text);
            FuzzCheck(s.Tell() <= info.TagDataOffset + (info.TagLength > 2 ? info.TagLength : 2));
            for (uint32_t i = 0; i < text->RunCount(); ++i)
            {
                const QvxStaticTextRun& run = text->RunAt(i);
                FuzzCheck(run.glyphs.Size() > 0 && run.glyphs.Size() <= 255);
            }
            if (!inside)
                data->AddHandle(id, text);
            text->Release();
            break;
        }
        case 37:
        {
            const uint16_t id = s.ReadU16();
            QvxTextFieldCharacterDef* field = new (data->Heap()) QvxTextFieldCharacterDef;
            Qvx_ReadEditTextTag(s, options, data, field);
            FuzzCheck(field->FontId() <= 0xFFFF && field->MaxLength() <= 0xFFFF && field->GetAlignment() <= 0xFF);
            FuzzCheck(s.Tell() <= info.TagDataOffset + (info.TagLength > 2 ? info.TagLength : 2));
            // The formats a field of this definition starts with, interned: equal formats
            // must hash alike and come back as the pooled twin.
            QvxCharFormat charFormat(data->Heap());
            QvxParaFormat paraFormat;
            QvxResource* font = field->FontHandle().GetResource();
            field->InitDefaultFormats(charFormat, paraFormat, font, movie, data->Heap());
            if (QvxCharFormat* pooled = pool->GetCharFormat(charFormat))
            {
                FuzzCheck(*pooled == charFormat && pooled->Hash() == charFormat.Hash());
                pooled->Release();
            }
            if (QvxParaFormat* pooled = pool->GetParaFormat(paraFormat))
            {
                FuzzCheck(*pooled == paraFormat && pooled->Hash() == paraFormat.Hash());
                pooled->Release();
            }
            VString plain = ReportedDefaultText(*field);
            FuzzCheck(plain.GetSize() <= 3 * field->DefaultText().GetSize());
            if (!inside)
                data->AddHandle(id, field);
            field->Release();
            break;
        }
        case 74:
            Qvx_ReadCsmTextSettingsTag(s, data);
            break;
        default:
            break;
        }
        return true;
    });
    pool->Release();
    movie->Release();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_zlib = new QvxZlibState;
    g_log = new FormattingLog;
    g_trace = new QvxParseOptions(kQvxParseTraceTags);
    FuzzTypeface* typeface = new FuzzTypeface;
    g_font = new QvxFontResource(typeface, nullptr);
    typeface->Release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool trace = (size & 1) && size < 65536;
    FuzzInputFile* file = new FuzzInputFile(data, size, "input.swf");
    {
        QvxStream stream(nullptr, nullptr, nullptr);
        QvxHeaderReadRecord record;
        record.stream = &stream;
        record.file = file;
        record.log = g_log;
        record.zlib = g_zlib;
        record.parseOptions = trace ? g_trace : nullptr;
        record.trace = trace;
        if (Qvx_ReadMovieHeader(&record))
            ReadTextTags(stream, record.tagStreamEnd, trace);
    }
    file->Release();

    // The same bytes as a tag list in memory.
    QvxStream memory(data, size, g_log, trace ? g_trace : nullptr);
    ReadTextTags(memory, int64_t(size), trace);
    return 0;
}
