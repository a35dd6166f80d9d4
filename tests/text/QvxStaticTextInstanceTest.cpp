#include "text/QvxStaticTextInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxGlyphKey.h"
#include "render/QvxDrawingCanvas.h"
#include "render/QvxFilterDesc.h"
#include "render/QvxRendererState.h"
#include "render/shape/QvxPathShape.h"
#include "render/shape/QvxShapeBase.h"
#include "tests/loader/LoaderTestSupport.h"
#include "tests/text/LineDisplayRig.h"
#include "tests/text/StaticTextFixture.h"
#include "text/QvxSnapshotText.h"
#include "text/edit/QvxHighlightList.h"

namespace
{
using namespace statictext;

class QvxStaticTextInstanceTest : public StaticTextTest
{
};

// A static text whose movie shows the given part of the stage.
class ViewportText : public QvxStaticTextInstance
{
public:
    ViewportText(QvxStaticTextCharacterDef* definition, QvxMovieDefinition* movie, const VRectF& visible)
        : QvxStaticTextInstance(definition, movie, nullptr, 1), m_visible(visible)
    {
    }
    bool GetVisibleRect(VRectF* out) const override
    {
        *out = m_visible;
        return true;
    }

private:
    ~ViewportText() override = default;
    VRectF m_visible;
};

TextRecordSpec Record(std::optional<uint16_t> font, uint16_t height, int16_t x, int16_t y, std::vector<TextGlyph> glyphs,
                      std::optional<uint32_t> color = 0x336699FFu)
{
    TextRecordSpec r;
    r.fontId = font;
    r.textHeight = height;
    r.xOffset = x;
    r.yOffset = y;
    r.color = color;
    r.glyphs = std::move(glyphs);
    return r;
}

std::vector<TextGlyph> Glyphs(uint32_t count, int32_t advance)
{
    return std::vector<TextGlyph>(count, TextGlyph{1, advance});
}
} // namespace

// Each text's one line against what its run asks for: position relative to the text's
// corner (a text matrix that moves the rectangle up moves the corner), baseline and
// height only for fonts with layout, the packed form only without layout and below 256
// glyphs, sizes in pixels (in sixteenths when not whole), negative advances as their
// magnitude with the sign flag, and widths that never go negative.
TEST_F(QvxStaticTextInstanceTest, LinesCarryPositionFormSizeAndAdvanceOfTheirRun)
{
    SwfTags tags;
    tags.Add(48, TestFont(1, true).DefineFont2(48));
    tags.Add(48, TestFont(2, false).DefineFont2(48));
    tags.Add(75, TestFont(3, true).DefineFont2(75));
    tags.Add(75, TestFont(4, false).DefineFont2(75));
    struct Row
    {
        const char* what;
        uint16_t tag;
        uint16_t font;
        uint16_t height;
        int16_t x, y;
        int32_t ty;
        std::vector<TextGlyph> glyphs;
        // Expected.
        int32_t lineX, lineY, baseline;
        bool packed;
        uint32_t rawSize;
        bool sixteenths;
        uint32_t firstAdvance;
        bool negative;
        int32_t width, height_;
    };
    // Heights of layout lines: text height plus its share of the 200-unit descent,
    // rounded half away from zero (240 -> 286.875, 250 -> 298.83).
    const std::vector<Row> rows = {
        {"layout font, 12 px", 11, 1, 240, 100, 300, 0, {{0, 50}, {1, 60}}, 100, 60, 240, false, 12, false, 50, false,
         110, 287},
        {"DefineFont3, 12.5 px, negative advance", 33, 3, 250, 0, 500, 0, {{1, -12}, {0, 30}}, 0, 250, 250, false, 200,
         true, 12, true, 18, 299},
        {"no layout, 260 px", 11, 2, 5200, 40, 200, 0, {{0, 100}}, 40, 200, 0, true, 260, false, 100, false, 0, 0},
        {"no layout, 255 glyphs", 11, 2, 240, 0, 200, 0, Glyphs(255, 10), 0, 200, 0, true, 12, false, 10, false, 0, 0},
        {"layout, 255 glyphs", 33, 1, 240, 0, 300, 0, Glyphs(255, 10), 0, 60, 240, false, 12, false, 10, false, 2550,
         287},
        {"text matrix moves the rectangle up", 11, 2, 240, 10, 100, -80, {{0, 10}}, 10, 180, 0, true, 12, false, 10,
         false, 0, 0},
        {"DefineFont3 without layout", 33, 4, 240, 30, 400, 0, {{4, 70}, {3, 70}}, 30, 400, 0, true, 12, false, 70,
         false, 0, 0},
        {"advances summing below zero", 11, 1, 240, 500, 300, 0, {{0, -30}}, 500, 60, 240, false, 12, false, 30, true, 0,
         287},
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        StaticTextSpec spec;
        spec.id = uint16_t(10 + i);
        spec.tagCode = rows[i].tag;
        spec.ty = rows[i].ty;
        spec.records = {Record(rows[i].font, rows[i].height, rows[i].x, rows[i].y, rows[i].glyphs,
                               rows[i].tag == 33 ? 0x33669980u : 0x336699FFu)};
        tags.Add(spec.tagCode, StaticTextBody(spec));
    }
    QvxMovieDefinition* movie = Load("lines.swf", tags);
    ASSERT_NE(movie, nullptr) << m_log->Text();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Row& row = rows[i];
        QvxStaticTextInstance* text = Instance(movie, uint32_t(10 + i));
        ASSERT_NE(text, nullptr) << row.what;
        ASSERT_EQ(text->GetLines().LineCount(), 1u) << row.what;
        const QvxLayoutLine* line = text->GetLines().PeekLine(0);
        EXPECT_EQ(line->GetX(), row.lineX) << row.what;
        EXPECT_EQ(line->GetY(), row.lineY) << row.what;
        EXPECT_EQ(line->GetBaselineInt(), row.baseline) << row.what;
        EXPECT_EQ(line->IsPacked(), row.packed) << row.what;
        EXPECT_EQ(line->GetWidth(), row.width) << row.what;
        EXPECT_EQ(line->GetHeight(), row.height_) << row.what;
        EXPECT_EQ(line->GetTextPos(), 0) << row.what;
        ASSERT_EQ(line->GetGlyphCount(), uint32_t(row.glyphs.size())) << row.what;
        const QvxLayoutGlyph* entries = line->GetGlyphs();
        EXPECT_EQ(entries[0].GetRawSize(), row.rawSize) << row.what;
        EXPECT_EQ((entries[0].flags & QvxLayoutGlyph::kSixteenths) != 0, row.sixteenths) << row.what;
        EXPECT_EQ(entries[0].advance, row.firstAdvance) << row.what;
        EXPECT_EQ((entries[0].flags & QvxLayoutGlyph::kNegativeAdvance) != 0, row.negative) << row.what;
        EXPECT_EQ(entries[0].flags & 0x7000, 0x7000) << row.what;
        for (uint32_t j = 0; j < line->GetGlyphCount(); ++j)
        {
            EXPECT_EQ(entries[j].GetIndex(), row.glyphs[j].index) << row.what << " glyph " << j;
            EXPECT_EQ(entries[j].GetCharCount(), 1u) << row.what << " glyph " << j;
            EXPECT_EQ(entries[j].GetAdvance(), row.glyphs[j].advance) << row.what << " glyph " << j;
            if (j > 0)
                EXPECT_EQ(entries[j].flags & 0x7000, 0) << row.what << " glyph " << j;
        }
        // The references: a resolved font over the run's own font, and its colour
        // (DefineText opaque, DefineText2 with the alpha it wrote).
        const QvxLayoutRef* refs = line->GetFormatRefs();
        ASSERT_NE(refs[0].font, nullptr) << row.what;
        QvxResource* runFont = text->GetStaticTextDefinition()->RunAt(0).font.Resolve(movie->Binding());
        EXPECT_EQ(refs[0].font->FontResource(), runFont) << row.what;
        EXPECT_EQ(refs[1].color, row.tag == 33 ? 0x80336699u : 0xFF336699u) << row.what;
        EXPECT_TRUE(text->GetLines().GetFlags() & QvxFormattedLines::kShowEveryLine) << row.what;
        EXPECT_TRUE(text->GetStaticTextDefinition()->Flags() & QvxStaticTextCharacterDef::kImportedFontsChecked);
    }
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
}

// Advances are truncated toward zero before they are stored as a magnitude and a sign:
// -12.7 is 12 with the sign flag, -0.4 is a plain 0. Tags only hold whole twips, so the
// test writes the fractions into the loaded runs.
TEST_F(QvxStaticTextInstanceTest, FractionalAdvancesAreTruncatedTowardZero)
{
    SwfTags tags;
    tags.Add(48, TestFont(1, true).DefineFont2(48));
    StaticTextSpec spec;
    spec.id = 10;
    spec.records = {Record(1, 240, 0, 300, {{0, 1}, {1, 1}, {2, 1}, {3, 1}})};
    tags.Add(11, StaticTextBody(spec));
    QvxMovieDefinition* movie = Load("fractions.swf", tags);
    ASSERT_NE(movie, nullptr) << m_log->Text();
    QvxStaticTextCharacterDef* definition = TextDefinition(movie, 10);
    ASSERT_NE(definition, nullptr);
    ASSERT_EQ(definition->RunCount(), 1u);
    auto& glyphs = const_cast<QvxStaticTextRun&>(definition->RunAt(0)).glyphs;
    const float advances[] = {-12.7f, 12.7f, -0.4f, 30.9f};
    for (uint32_t i = 0; i < 4; ++i)
        glyphs[i].advance = advances[i];

    QvxStaticTextInstance* text = Instance(movie, 10);
    ASSERT_NE(text, nullptr);
    const QvxLayoutLine* line = text->GetLines().PeekLine(0);
    ASSERT_NE(line, nullptr);
    const struct
    {
        uint16_t stored;
        bool negative;
    } expected[] = {{12, true}, {12, false}, {0, false}, {30, false}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(line->GetGlyphs()[i].advance, expected[i].stored) << i;
        EXPECT_EQ((line->GetGlyphs()[i].flags & QvxLayoutGlyph::kNegativeAdvance) != 0, expected[i].negative) << i;
    }
    EXPECT_EQ(line->GetWidth(), 30);
}

// Two records of one definition: the second line starts where the first one's advances
// end and continues its text positions; the view rectangle holds the origin, the text
// rectangle under the text matrix and every layout line, whatever the rectangle's place.
TEST_F(QvxStaticTextInstanceTest, ViewRectangleHoldsOriginRectangleAndLines)
{
    SwfTags tags;
    tags.Add(48, TestFont(1, true).DefineFont2(48));
    tags.Add(48, TestFont(2, false).DefineFont2(48));
    struct Row
    {
        const char* what;
        uint16_t font;
        int32_t xMin, xMax, yMin, yMax;
        int16_t x;
        VRectF view;
    };
    const Row rows[] = {
        // Right of and below the origin: left and top are 0.
        {"rectangle off the origin", 1, 500, 2500, 300, 800, 600, {0, 0, 2500, 800}},
        // Layout lines past the rectangle's right edge widen the view (the second line
        // starts at 2450 + 110 and is 80 twips wide); lines without layout have no size
        // to do so.
        {"layout line past the edge", 1, 500, 2500, 300, 800, 2450, {0, 0, 2640, 800}},
        {"plain line past the edge", 2, 500, 2500, 300, 800, 2450, {0, 0, 2500, 800}},
        {"rectangle around the origin", 2, -400, 300, -200, 100, 0, {-400, -200, 300, 100}},
    };
    uint16_t id = 10;
    for (const Row& row : rows)
    {
        StaticTextSpec spec;
        spec.id = id++;
        spec.xMin = row.xMin;
        spec.xMax = row.xMax;
        spec.yMin = row.yMin;
        spec.yMax = row.yMax;
        TextRecordSpec second;
        second.color = 0x00FF00FFu;
        second.glyphs = {{2, 40}, {3, 40}};
        spec.records = {Record(row.font, 240, row.x, 700, {{0, 50}, {1, 60}}), second};
        tags.Add(11, StaticTextBody(spec));
    }
    QvxMovieDefinition* movie = Load("view.swf", tags);
    ASSERT_NE(movie, nullptr) << m_log->Text();
    id = 10;
    for (const Row& row : rows)
    {
        QvxStaticTextInstance* text = Instance(movie, id++);
        ASSERT_NE(text, nullptr) << row.what;
        const VRectF& view = text->GetLines().GetViewRect();
        EXPECT_EQ(view.left, row.view.left) << row.what;
        EXPECT_EQ(view.top, row.view.top) << row.what;
        EXPECT_EQ(view.right, row.view.right) << row.what;
        EXPECT_EQ(view.bottom, row.view.bottom) << row.what;
        ASSERT_EQ(text->GetLines().LineCount(), 2u) << row.what;
        const QvxLayoutLine* first = text->GetLines().PeekLine(0);
        const QvxLayoutLine* second = text->GetLines().PeekLine(1);
        EXPECT_EQ(first->GetX(), int32_t(row.x - row.view.left)) << row.what;
        EXPECT_EQ(second->GetX(), first->GetX() + 110) << row.what;
        EXPECT_EQ(second->GetY(), first->GetY()) << row.what;
        EXPECT_EQ(first->GetTextPos(), 0) << row.what;
        EXPECT_EQ(second->GetTextPos(), 2) << row.what;
        EXPECT_EQ(second->GetFormatRefs()[1].color, 0xFF00FF00u) << row.what;
        EXPECT_EQ(second->GetFormatRefs()[0].font->FontResource(), first->GetFormatRefs()[0].font->FontResource());
    }
}

// A run whose font the movie never defined ends the layout: the lines before it stay,
// the view stays empty and unflagged, and since the definition is not marked checked
// every new instance reports it again.
TEST_F(QvxStaticTextInstanceTest, UndefinedFontLogsAndLeavesLaterRunsWithoutLines)
{
    SwfTags tags;
    tags.Add(48, TestFont(1, true).DefineFont2(48));
    StaticTextSpec spec;
    spec.id = 10;
    TextRecordSpec tail;
    tail.color = 0xFF0000FFu;
    tail.glyphs = {{1, 10}};
    spec.records = {Record(1, 240, 0, 300, {{0, 10}}), Record(99, 240, 0, 600, {{0, 10}}),
                    Record(1, 240, 0, 900, {{0, 10}})};
    tags.Add(11, StaticTextBody(spec));
    QvxMovieDefinition* movie = Load("undefined.swf", tags);
    ASSERT_NE(movie, nullptr) << m_log->Text();

    const std::string message = "Error: text style with undefined font; FontId = 99\n";
    for (size_t made = 1; made <= 2; ++made)
    {
        QvxStaticTextInstance* text = Instance(movie, 10);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetLines().LineCount(), 1u);
        const VRectF& view = text->GetLines().GetViewRect();
        EXPECT_TRUE(view.left == 0 && view.top == 0 && view.right == 0 && view.bottom == 0);
        EXPECT_FALSE(text->GetLines().GetFlags() & QvxFormattedLines::kShowEveryLine);
        EXPECT_FALSE(text->GetStaticTextDefinition()->Flags() & QvxStaticTextCharacterDef::kImportedFontsChecked);
        EXPECT_EQ(LogCount(kQvxLogError, message), made) << m_log->Text();
    }
}

// A font imported from another movie: the first instance warns with the import's name,
// marks the definition checked, and the second is silent.
TEST_F(QvxStaticTextInstanceTest, ImportedFontWarnsOnceForTwoInstances)
{
    SwfTags lib;
    lib.Add(48, TestFont(1, true).DefineFont2(48));
    lib.Add(56, LoaderMovies::Exports({{1, "SharedBoxes"}}));
    lib.ShowFrame();
    lib.End();
    Write("lib.swf", lib);

    SwfTags tags;
    tags.Add(57, LoaderMovies::Imports("lib.swf", {{5, "SharedBoxes"}}));
    StaticTextSpec spec;
    spec.id = 10;
    spec.records = {Record(5, 240, 0, 300, {{0, 10}, {1, 10}})};
    tags.Add(11, StaticTextBody(spec));
    QvxMovieDefinition* movie = Load("main.swf", tags);
    ASSERT_NE(movie, nullptr) << m_log->Text();

    const std::string warning = "Warning: static text uses imported font! FontId = 5, import name = SharedBoxes\n";
    QvxStaticTextInstance* first = Instance(movie, 10);
    QvxStaticTextInstance* second = Instance(movie, 10);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(LogCount(kQvxLogWarning, warning), 1u) << m_log->Text();
    EXPECT_EQ(first->GetLines().LineCount(), 1u);
    EXPECT_EQ(second->GetLines().LineCount(), 1u);
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
}

namespace
{
class StaticTextDisplayTest : public StaticTextTest
{
protected:
    void SetUp() override
    {
        StaticTextTest::SetUp();
        rig = std::make_unique<linedisplay::Rig>();
    }
    void TearDown() override
    {
        for (QvxStaticTextInstance* text : m_viewportTexts)
            text->Release();
        rig.reset();
        StaticTextTest::TearDown();
    }

    // A movie of one layout font and one text (id 10) of three glyphs at (0, 300),
    // marked by CSMTextSettings when asked.
    QvxMovieDefinition* LoadText(const char* name, bool csm)
    {
        SwfTags tags;
        tags.Add(48, TestFont(1, true).DefineFont2(48));
        StaticTextSpec spec;
        spec.id = 10;
        spec.records = {Record(1, 240, 0, 300, {{0, 200}, {1, 200}, {2, 200}})};
        tags.Add(11, StaticTextBody(spec));
        if (csm)
            tags.Add(74, CsmTextSettingsBody(10, 1, 1, 0.0f, 0.0f));
        return Load(name, tags);
    }

    QvxStaticTextInstance* InViewport(QvxMovieDefinition* movie, const VRectF& visible)
    {
        QvxStaticTextCharacterDef* definition = TextDefinition(movie, 10);
        if (!definition)
            return nullptr;
        auto* text = new ViewportText(definition, movie, visible);
        m_viewportTexts.push_back(text);
        return text;
    }

    // One frame; the renderer calls it made.
    size_t Frame(QvxStaticTextInstance* text)
    {
        const size_t before = rig->renderer->Calls().size();
        QvxDisplayPass* pass = rig->NewPass();
        text->Display(pass);
        delete pass;
        return rig->renderer->Calls().size() - before;
    }

    std::unique_ptr<linedisplay::Rig> rig;
    std::vector<QvxStaticTextInstance*> m_viewportTexts;
};
} // namespace

// The text rectangle under the character's matrix is tested against the movie's
// viewport: a text moved out of it draws nothing, unless the renderer asks for every
// character (no culling); back inside it draws again.
TEST_F(StaticTextDisplayTest, TextOutsideTheViewportDrawsNothingUnlessCullingIsOff)
{
    QvxMovieDefinition* movie = LoadText("cull.swf", false);
    ASSERT_NE(movie, nullptr) << m_log->Text();
    QvxStaticTextInstance* text = InViewport(movie, VRectF{0.0f, 0.0f, 4000.0f, 3000.0f});
    ASSERT_NE(text, nullptr);

    VMatrix2D away;
    away.tx = 9000.0f;
    text->SetMatrix(away);
    EXPECT_EQ(Frame(text), 0u);
    EXPECT_EQ(text->GetLines().GetBatchBuildCount(), 0u);

    text->SetMatrix(VMatrix2D());
    EXPECT_GT(Frame(text), 0u);
    const uint32_t built = text->GetLines().GetBatchBuildCount();
    EXPECT_GT(built, 0u);

    // Touching the viewport's edge counts as inside.
    VMatrix2D edge;
    edge.tx = 4000.0f;
    text->SetMatrix(edge);
    EXPECT_GT(Frame(text), 0u);

    QvxRendererState* noCulling = new QvxRendererState(kQvxCapNoCulling, 0, 0);
    noCulling->SetRenderer(rig->renderer);
    rig->states->PutState(kQvxStateRenderer, noCulling);
    text->SetMatrix(away);
    EXPECT_GT(Frame(text), 0u);
    rig->states->PutState(kQvxStateRenderer, rig->rendererState);
    noCulling->Release();
}

// Filters placed on the instance become the glyph parameters the lines are drawn with:
// the blur on the glyphs, the drop shadow's colour, blur and offset, the glow's colour;
// a CSMTextSettings tag adds both anti-aliasing bits to both layers. The static hint
// lasts one display.
TEST_F(StaticTextDisplayTest, FiltersAndCsmSettingsReachTheGlyphParameters)
{
    struct Row
    {
        const char* name;
        bool csm;
        uint8_t layerBits;
    };
    for (const Row& row : {Row{"plain.swf", false, 0}, Row{"csm.swf", true, kQvxGlyphExactSize | kQvxGlyphGridFit}})
    {
        QvxMovieDefinition* movie = LoadText(row.name, row.csm);
        ASSERT_NE(movie, nullptr) << m_log->Text();
        QvxStaticTextInstance* text = Instance(movie, 10);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ((text->GetStaticTextDefinition()->Flags() & QvxStaticTextCharacterDef::kCsmSettings) != 0, row.csm);

        QvxFilterDesc filters[3];
        filters[0].kindFlags = kQvxFilterBlur;
        filters[0].blurX = 2.0f;
        filters[0].blurY = 3.0f;
        filters[1].kindFlags = kQvxFilterDropShadow;
        filters[1].color = 0x80FF0000u;
        filters[1].distance = 40;
        filters[1].angle = 0;
        filters[1].blurX = 4.0f;
        filters[1].blurY = 4.0f;
        filters[2].kindFlags = kQvxFilterGlow;
        filters[2].color = 0xFF00FF00u;
        text->SetFilters(filters, 3);
        text->SetStaticHint(true);
        Frame(text);
        EXPECT_FALSE(text->HasStaticHint()) << row.name;

        const QvxGlyphParams& drawn = text->GetLines().GetGlyphParams();
        EXPECT_EQ(drawn.text.blurX, 32) << row.name;
        EXPECT_EQ(drawn.text.blurY, 48) << row.name;
        EXPECT_EQ(drawn.shadowColor, 0x80FF0000u) << row.name;
        EXPECT_EQ(drawn.shadowOffsetX, 40) << row.name;
        EXPECT_EQ(drawn.shadowOffsetY, 0) << row.name;
        EXPECT_EQ(drawn.shadow.blurX, 64) << row.name;
        EXPECT_EQ(drawn.glowColor, 0xFF00FF00u) << row.name;
        EXPECT_EQ(drawn.text.flags & 0x83, 0x80 | row.layerBits) << row.name;
        EXPECT_EQ(drawn.shadow.flags & 0x03, row.layerBits) << row.name;

        // No filters: the defaults, without shadow or glow.
        text->SetFilters(nullptr, 0);
        QvxGlyphParams plain;
        text->MakeGlyphParams(&plain);
        EXPECT_EQ(plain.shadowColor, 0u) << row.name;
        EXPECT_EQ(plain.glowColor, 0u) << row.name;
        EXPECT_EQ(plain.text.blurX, 0) << row.name;
        EXPECT_EQ(plain.text.flags & 0x83, 0x80 | row.layerBits) << row.name;
    }
}

// A selection made through a snapshot is drawn with the text: its background is filled in
// the select colour on the first display, and a new colour is drawn on the next one.
TEST_F(StaticTextDisplayTest, SnapshotSelectionIsDrawnBehindTheText)
{
    QvxMovieDefinition* movie = LoadText("selection.swf", false);
    ASSERT_NE(movie, nullptr) << m_log->Text();
    QvxStaticTextInstance* text = Instance(movie, 10);
    ASSERT_NE(text, nullptr);
    const size_t plain = Frame(text);

    QvxSnapshotText snapshot;
    ASSERT_TRUE(snapshot.AddStaticText(text));
    snapshot.SetSelected(0, 2, true);
    QvxHighlightList* highlights = text->FindHighlighter();
    ASSERT_NE(highlights, nullptr);
    EXPECT_FALSE(highlights->IsClean());
    const size_t selected = Frame(text);
    EXPECT_GT(selected, plain);
    EXPECT_TRUE(highlights->IsClean());
    ASSERT_NE(highlights->BackgroundCanvas(), nullptr);
    uint32_t records = 0, markers = 0;
    ASSERT_NE(highlights->BackgroundCanvas()->Shape(), nullptr);
    highlights->BackgroundCanvas()->Shape()->GetPathSizes(&records, &markers);
    EXPECT_GT(records, markers);

    snapshot.SetSelectColor(0xFF0000FFu);
    EXPECT_FALSE(highlights->IsClean());
    Frame(text);
    EXPECT_TRUE(highlights->IsClean());
    EXPECT_EQ(highlights->At(0).backgroundColor, 0xFF0000FFu);
}
