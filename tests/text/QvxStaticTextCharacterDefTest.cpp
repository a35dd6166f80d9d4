/*
 * Writes static text tags from small specs, parses them with QvxStaticTextCharacterDef and checks
 * the runs, bounds, hit testing and parse log that result. A test fills a StaticTextSpec with
 * records, StaticTextBody turns it into bytes, and Read takes those from a stream over them
 * together with the fixture's movie data. Fonts must be added before the read, since a run's font
 * is looked up by id while parsing. The fixture keeps the definitions in a list and releases them
 * when a test ends.
 */
#include "text/QvxStaticTextCharacterDef.h"

#include <gtest/gtest.h>

#include "tests/support/swf/SwfTextWriter.h"
#include "tests/text/TextDefinitionFixture.h"

namespace
{
class QvxStaticTextCharacterDefTest : public TextDefinitionTest
{
protected:
    // Releases the definitions before the base fixture is torn down, so they let go of their fonts
    // while the fixture's own objects still exist.
    void TearDown() override
    {
        for (QvxStaticTextCharacterDef* def : m_defs)
            def->Release();
        TextDefinitionTest::TearDown();
    }
    // Parses a spec under its own tag code. The definition joins the list before Read runs, so it
    // is released even if the read fails; a failed read is recorded but does not stop the test,
    // and the pointer is returned either way.
    QvxStaticTextCharacterDef* ReadText(const StaticTextSpec& spec)
    {
        QvxStaticTextCharacterDef* def = new QvxStaticTextCharacterDef;
        m_defs.push_back(def);
        EXPECT_TRUE(def->Read(StreamOver(StaticTextBody(spec)), Data(), spec.tagCode));
        return def;
    }
    // Holds one reference per entry. A test that releases a definition itself must also take it
    // out of here, or TearDown releases it twice.
    std::vector<QvxStaticTextCharacterDef*> m_defs;
};
} // namespace

// The second record changes only the colour: its run carries the font, height and
// baseline on and starts where the first run's advances ended.
TEST_F(QvxStaticTextCharacterDefTest, StyleCarriesOverAndXContinuesAfterTheAdvances)
{
    QvxFontResource* font = AddFont(2, "Arial");
    StaticTextSpec spec;
    spec.tx = 60;
    spec.ty = -80;
    TextRecordSpec first;
    first.fontId = 2;
    first.textHeight = 240;
    first.color = 0xFF0000FF;
    first.xOffset = 100;
    first.yOffset = 200;
    first.glyphs = {{3, 50}, {7, 60}};
    TextRecordSpec second;
    second.color = 0x00FF00FF;
    second.glyphs = {{1, 40}};
    spec.records = {first, second};
    QvxStaticTextCharacterDef* def = ReadText(spec);

    ASSERT_EQ(def->RunCount(), 2u);
    const QvxStaticTextRun& a = def->RunAt(0);
    const QvxStaticTextRun& b = def->RunAt(1);
    EXPECT_EQ(a.xOffset, 100.0f);
    // 100 from the first record's offset plus its advances, 50 + 60.
    EXPECT_EQ(b.xOffset, 210.0f);
    EXPECT_EQ(a.yOffset, 200.0f);
    EXPECT_EQ(b.yOffset, 200.0f);
    EXPECT_EQ(a.textHeight, 240.0f);
    EXPECT_EQ(b.textHeight, 240.0f);
    EXPECT_EQ(a.font.GetResource(), font);
    EXPECT_EQ(b.font.GetResource(), font);
    EXPECT_EQ(a.fontId, 2);
    EXPECT_EQ(b.fontId, 2);
    // Specs give colours as RGBA and runs keep them as ARGB, so 0xFF0000FF becomes 0xFFFF0000.
    EXPECT_EQ(a.color, 0xFFFF0000u);
    EXPECT_EQ(b.color, 0xFF00FF00u);
    ASSERT_EQ(a.glyphs.Size(), 2u);
    EXPECT_EQ(a.glyphs[1].glyphIndex, 7u);
    EXPECT_EQ(a.glyphs[1].advance, 60.0f);
    EXPECT_EQ(def->TextMatrix().tx, 60.0f);
    EXPECT_EQ(def->TextMatrix().ty, -80.0f);
    // One reference from AddFont and one from each of the two runs, including the run that
    // inherited its font.
    EXPECT_EQ(font->GetRefCount(), 3);

    EXPECT_EQ(m_log->Text(kQvxLogParse).substr(0, 72),
              "  TextRect = { l: 0.000000, t: 0.000000, r: 2000.000000, b: 400.000000 }");
    const std::string trace = m_log->Text(kQvxLogParse);
    EXPECT_NE(trace.find("begin text records\n  text style change\n  HasFont: font id = 2\n  HasColor\n"
                         "  XOffset = 100\n  YOffset = 200\n  TextHeight = 240\n  GlyphRecords: count = 2\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("  GlyphRecords: count = 1\nend text records\n"), std::string::npos) << trace;

    // Released early to see the count fall back to 1. The run references a and b must not be used
    // after this.
    def->Release();
    m_defs.clear();
    EXPECT_EQ(font->GetRefCount(), 1);
}

TEST_F(QvxStaticTextCharacterDefTest, DefineTextColoursAreOpaqueAndDefineText2KeepsAlpha)
{
    struct Row
    {
        uint16_t tagCode;
        uint32_t expected;
    };
    // Tag 11 has no alpha in its colours, so the 0x40 is dropped and 0xFF put in; tag 33 moves it
    // from the low byte to the top.
    for (const Row& row : {Row{11, 0xFF336699u}, Row{33, 0x40336699u}})
    {
        StaticTextSpec spec;
        spec.tagCode = row.tagCode;
        TextRecordSpec record;
        record.color = 0x33669940;
        record.glyphs = {{1, 10}};
        spec.records = {record};
        QvxStaticTextCharacterDef* def = ReadText(spec);
        ASSERT_EQ(def->RunCount(), 1u);
        EXPECT_EQ(def->RunAt(0).color, row.expected) << row.tagCode;
    }
}

TEST_F(QvxStaticTextCharacterDefTest, ZeroBitFieldsGiveZeroIndicesAndAdvances)
{
    StaticTextSpec spec;
    // With zero bits per field the indices 5 to 7 and the advance 9 take no space in the body, yet
    // the glyph count still yields three entries.
    spec.glyphBits = 0;
    spec.advanceBits = 0;
    TextRecordSpec record;
    record.xOffset = 30;
    record.glyphs = {{5, 9}, {6, 9}, {7, 9}};
    spec.records = {record, record};
    QvxStaticTextCharacterDef* def = ReadText(spec);
    ASSERT_EQ(def->RunCount(), 2u);
    for (uint32_t r = 0; r < 2; ++r)
    {
        const QvxStaticTextRun& run = def->RunAt(r);
        ASSERT_EQ(run.glyphs.Size(), 3u);
        for (const QvxStaticTextGlyph& glyph : run.glyphs)
        {
            EXPECT_EQ(glyph.glyphIndex, 0u);
            EXPECT_EQ(glyph.advance, 0.0f);
        }
        EXPECT_EQ(run.xOffset, 30.0f);
        // No style record set a colour or a font.
        EXPECT_EQ(run.color, 0u);
        EXPECT_TRUE(run.font.IsEmpty());
    }
}

TEST_F(QvxStaticTextCharacterDefTest, GlyphCountZeroEndsTheRecords)
{
    StaticTextSpec spec;
    TextRecordSpec empty;
    TextRecordSpec later;
    later.glyphs = {{1, 10}};
    // The record without glyphs comes first, so the valid one behind it must not become a run.
    spec.records = {empty, later};
    QvxStaticTextCharacterDef* def = ReadText(spec);
    EXPECT_EQ(def->RunCount(), 0u);
}

TEST_F(QvxStaticTextCharacterDefTest, UndefinedFontGivesEmptyHandleWithItsId)
{
    StaticTextSpec spec;
    TextRecordSpec record;
    // No font is added under this id. The read still succeeds, and the run keeps the id although
    // its handle is empty.
    record.fontId = 77;
    record.glyphs = {{1, 10}};
    spec.records = {record};
    QvxStaticTextCharacterDef* def = ReadText(spec);
    ASSERT_EQ(def->RunCount(), 1u);
    EXPECT_TRUE(def->RunAt(0).font.IsEmpty());
    EXPECT_EQ(def->RunAt(0).fontId, 77);
}

TEST_F(QvxStaticTextCharacterDefTest, TruncatedBodyEndsTheRecordsWithZeros)
{
    StaticTextSpec spec;
    TextRecordSpec record;
    record.glyphs = std::vector<TextGlyph>(20, TextGlyph{200, 300});
    spec.records = {record, record};
    std::vector<uint8_t> body = StaticTextBody(spec);
    // Two equal records follow the header, so half the length falls inside the first one's glyphs.
    // Its count of 20 was already read, so the missing entries come out as zeros, and the second
    // record gives no run.
    body.resize(body.size() / 2);
    QvxStaticTextCharacterDef* def = new QvxStaticTextCharacterDef;
    m_defs.push_back(def);
    EXPECT_TRUE(def->Read(StreamOver(body), Data(), 11));
    ASSERT_EQ(def->RunCount(), 1u);
    EXPECT_EQ(def->RunAt(0).glyphs.Size(), 20u);
    EXPECT_EQ(def->RunAt(0).glyphs[19].glyphIndex, 0u);
    EXPECT_TRUE(m_stream->IsPastEnd());
}

TEST_F(QvxStaticTextCharacterDefTest, PointTestIncludesTheEdges)
{
    StaticTextSpec spec;
    spec.xMin = -100;
    spec.xMax = 300;
    spec.yMin = 10;
    spec.yMax = 90;
    QvxStaticTextCharacterDef* def = ReadText(spec);
    struct Row
    {
        float x, y;
        bool inside;
    };
    // Both corners count as inside, while points half a unit beyond each of the four sides miss.
    const Row rows[] = {{-100, 10, true}, {300, 90, true}, {0, 50, true},    {-100.5f, 50, false},
                        {300.5f, 50, false}, {0, 9.5f, false}, {0, 90.5f, false}};
    for (const Row& row : rows)
        EXPECT_EQ(def->HitTest(VPointF{row.x, row.y}, 0, nullptr), row.inside) << row.x << ", " << row.y;
    EXPECT_EQ(def->Bounds().right, 300.0f);
    EXPECT_EQ(def->TypeCode(), 0x8200);
}
