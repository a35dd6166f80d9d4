#pragma once

// What the line display tests draw with: a recording renderer behind a renderer state, a
// mesh cache, the real font cache as a loader state, and a typeface whose glyphs are
// boxes (so that they raster and tessellate), with a resolved font over it.

#include <memory>
#include <vector>

#include "fonts/QvxFontCacheManagerImpl.h"
#include "fonts/QvxFontCacheState.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "loader/states/QvxStateSet.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRendererState.h"
#include "render/mesh/QvxTessellationCache.h"
#include "render/shape/QvxPathBuilder.h"
#include "render/shape/QvxPathShape.h"
#include "tests/support/fonts/BoxTypeface.h"
#include "tests/support/recording/RecordingRenderer.h"
#include "text/layout/QvxFormattedLines.h"

namespace linedisplay
{
constexpr uint32_t kTextColor = 0xFF102030u;
constexpr int32_t kAdvance = 200;
constexpr int32_t kLineHeight = 400;
constexpr int32_t kBaseline = 320;

// One glyph entry of a test line: glyph (0xFFFF none), size in pixels, extra flags.
struct EntrySpec
{
    uint16_t glyph;
    float size;
    uint16_t flags;
};

struct Rig
{
    Rig()
    {
        renderer = RecordingRenderer::Create();
        rendererState = new QvxRendererState(0, 0, 0);
        rendererState->SetRenderer(renderer);
        meshes = new QvxTessellationCacheState(false);
        fontCache = new QvxFontCacheState();
        states = new QvxStateStore();
        states->PutState(kQvxStateRenderer, rendererState);
        states->PutState(kQvxStateTessellationCache, meshes);
        states->PutState(kQvxStateFontCache, fontCache);
        face = new BoxTypeface(100);
        face->SetMetrics(800.0f, 224.0f, 0.0f);
        font = new QvxFontResource(face, static_cast<const QvxResourceBinding*>(nullptr));
        resolved = new QvxResolvedFont(nullptr, font, nullptr, 0, nullptr);
    }
    ~Rig()
    {
        resolved->Release();
        font->Release();
        face->Release();
        delete states;
        fontCache->Release();
        meshes->Release();
        rendererState->Release();
        renderer->Release();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // A pass whose stage matrix maps twips to device pixels at `scale`.
    QvxDisplayPass* NewPass(float scale = 1.0f, float stageX = 0.0f, float stageY = 0.0f, bool withFontCache = true)
    {
        VMatrix2D stage;
        stage.sx = stage.sy = 0.05f * scale;
        stage.tx = stageX;
        stage.ty = stageY;
        return new QvxDisplayPass(withFontCache ? static_cast<QvxStateSet*>(states) : bareStates(), nullptr, nullptr,
                                  scale, stage, nullptr, false);
    }
    QvxStateSet* bareStates()
    {
        if (!bare)
        {
            bare = std::make_unique<QvxStateStore>();
            bare->PutState(kQvxStateRenderer, rendererState);
            bare->PutState(kQvxStateTessellationCache, meshes);
        }
        return bare.get();
    }

    // A line of the entries at (x, y), each kAdvance wide and one character long; the
    // first entry announces the font and the text colour.
    QvxLayoutLine* AddLine(QvxFormattedLines& lines, int32_t textPos, int32_t y, const std::vector<EntrySpec>& entries,
                           int32_t x = 0)
    {
        const uint32_t n = uint32_t(entries.size());
        QvxLayoutLine* line = lines.CreateLine(lines.LineCount(), n, 2, false);
        line->SetTextPos(textPos);
        line->SetLength(int32_t(n));
        line->SetX(x);
        line->SetY(y);
        line->SetWidth(int32_t(n) * kAdvance);
        line->SetHeight(kLineHeight);
        line->SetBaseline(kBaseline);
        QvxLayoutGlyph* g = line->GetGlyphs();
        for (uint32_t i = 0; i < n; ++i)
        {
            g[i] = QvxLayoutGlyph{};
            g[i].flags = entries[i].flags;
            g[i].SetIndex(entries[i].glyph);
            g[i].SetAdvance(kAdvance);
            g[i].SetSize(entries[i].size);
            g[i].SetCharCount(1);
        }
        g[0].flags |= QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef | QvxLayoutGlyph::kColorRef;
        QvxLayoutRef* refs = line->GetFormatRefs();
        resolved->AddRef();
        refs[0].font = resolved;
        refs[1].color = kTextColor;
        return line;
    }
    // A line of `count` glyphs of one size.
    QvxLayoutLine* AddPlainLine(QvxFormattedLines& lines, int32_t textPos, int32_t y, uint32_t count, float size,
                                int32_t x = 0)
    {
        std::vector<EntrySpec> entries;
        for (uint32_t i = 0; i < count; ++i)
            entries.push_back(EntrySpec{uint16_t(1 + i % 9), size, 0});
        return AddLine(lines, textPos, y, entries, x);
    }

    QvxFontCacheManagerImpl* Manager() { return fontCache->Manager(); }

    RecordingRenderer* renderer = nullptr;
    QvxRendererState* rendererState = nullptr;
    QvxTessellationCacheState* meshes = nullptr;
    QvxFontCacheState* fontCache = nullptr;
    QvxStateStore* states = nullptr;
    std::unique_ptr<QvxStateStore> bare;
    BoxTypeface* face = nullptr;
    QvxFontResource* font = nullptr;
    QvxResolvedFont* resolved = nullptr;
};
}  // namespace linedisplay
