// Fuzzes the readers of the text tags: DefineText and DefineText2 into static text
// definitions, DefineEditText into edit-text definitions (font ids looked up among a
// movie's resources, with a font filed under id 1) and CSMTextSettings marking them; the
// default texts then go through the reports' HTML-to-text conversion and every field's
// first formats are interned in a format pool. The readers must never read past their
// tag, and runs must keep their glyph counts. Every static text is then made into an
// instance (fonts held by the runs: a glyphless one under id 1, a box font with layout
// under id 2), drawn through the recording renderer with the real font cache, and put
// into a text snapshot that is searched, selected in and walked: a layout must never make
// more lines than runs, nor a snapshot count more characters than glyphs.

#include <cstdint>
#include <cstring>

#include "fonts/QvxFontCacheState.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "fuzz/FuzzSupport.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/states/QvxLogState.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/QvxParseOptions.h"
#include "loader/states/QvxStateSet.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"
#include "loader/states/QvxZlibState.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRendererState.h"
#include "render/mesh/QvxTessellationCache.h"
#include "tests/support/fonts/BoxTypeface.h"
#include "tests/support/recording/RecordingRenderer.h"
#include "text/QvxParaFormat.h"
#include "text/QvxSnapshotText.h"
#include "text/QvxStaticTextCharacterDef.h"
#include "text/QvxStaticTextInstance.h"
#include "text/field/QvxTextFieldCharacterDef.h"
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
QvxFontResource* g_boxFont = nullptr;

// Boxes whose glyphs stand for the letters A to Z, over and over; glyphs past the font
// have no code.
class LetterBoxes : public BoxTypeface
{
public:
    LetterBoxes() : BoxTypeface(64) {}
    int32_t CodeOfGlyph(int32_t glyph) const override
    {
        return glyph >= 0 && glyph < 64 ? int32_t('A' + glyph % 26) : -1;
    }
};
QvxStateStore* g_drawStates = nullptr;

class CountingVisitor : public QvxSnapshotRunInfoVisitor
{
public:
    void Visit(const QvxSnapshotRunInfo& info) override
    {
        FuzzCheck(info.font != nullptr);
        ++count;
    }
    uint64_t count = 0;
};

// Lays the text out as the player would, draws it and reads it back through a snapshot.
void PlayStaticText(QvxStaticTextCharacterDef* text, uint16_t id, size_t salt)
{
    QvxCharacter* made = text->MakeInstance(nullptr, id, nullptr);
    if (!made)
        return;
    auto* instance = static_cast<QvxStaticTextInstance*>(made);
    FuzzCheck(instance->GetLines().LineCount() <= text->RunCount());
    uint64_t glyphs = 0;
    for (uint32_t i = 0; i < text->RunCount(); ++i)
        glyphs += text->RunAt(i).glyphs.Size();

    VMatrix2D stage;
    stage.sx = stage.sy = 0.05f * float(1 + salt % 4);
    VMatrix2D placed;
    placed.tx = float(int32_t(salt % 2001) - 1000);
    placed.shx = float(salt % 3) * 0.25f;
    instance->SetMatrix(placed);
    instance->SetStaticHint((salt & 4) != 0);
    {
        QvxDisplayPass pass(g_drawStates, nullptr, nullptr, 1.0f, stage, nullptr, false);
        instance->Display(&pass);
    }

    {
        QvxSnapshotText snapshot;
        if (snapshot.AddStaticText(instance))
        {
            const int32_t count = int32_t(snapshot.GetCharCount());
            FuzzCheck(uint64_t(count) <= glyphs);
            // Every code is one ASCII letter: the text is the characters and the breaks.
            FuzzCheck(snapshot.GetSubString(0, count, false).GetSize() == size_t(count));
            FuzzCheck(snapshot.GetText().GetSize() >= size_t(count));
            const int32_t found = snapshot.FindText(int32_t(salt % 8), "A", (salt & 1) != 0);
            FuzzCheck(found >= -1 && found < count);
            snapshot.SetSelected(1, count - 1, true);
            snapshot.SetSelectColor(0xFF00FF00u);
            (void)snapshot.GetSelectedText(true);
            const int32_t hit = snapshot.HitTestNearPos(float(salt % 500), 100.0f, 200.0f);
            FuzzCheck(hit >= -1);
            CountingVisitor visitor;
            snapshot.VisitTextRunInfo(&visitor, 0, INT32_MAX);
            FuzzCheck(visitor.count <= glyphs);
            // Drawn again with the selection's highlights.
            QvxDisplayPass pass(g_drawStates, nullptr, nullptr, 1.0f, stage, nullptr, false);
            instance->Display(&pass);
        }
    }
    instance->Release();
}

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
    data->AddHandle(2, g_boxFont);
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
            PlayStaticText(text, id, size_t(info.TagDataOffset) + text->RunCount());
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

    LetterBoxes* boxes = new LetterBoxes;
    boxes->SetMetrics(800.0f, 224.0f, 0.0f);
    boxes->SetFlags(boxes->Flags() | kQvxFontHasLayout);
    g_boxFont = new QvxFontResource(boxes, nullptr);
    boxes->Release();

    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxRendererState* rendererState = new QvxRendererState(0, 0, 0);
    rendererState->SetRenderer(renderer);
    QvxTessellationCacheState* meshes = new QvxTessellationCacheState(false);
    QvxFontCacheState* fontCache = new QvxFontCacheState();
    g_drawStates = new QvxStateStore();
    g_drawStates->PutState(kQvxStateRenderer, rendererState);
    g_drawStates->PutState(kQvxStateTessellationCache, meshes);
    g_drawStates->PutState(kQvxStateFontCache, fontCache);
    fontCache->Release();
    meshes->Release();
    rendererState->Release();
    renderer->Release();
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
