/*
 * Encodes edit text tag bodies, has the character definition read them and checks the fields it
 * keeps, then the default character and paragraph formats it derives from them. ReadField is the
 * usual path: a spec becomes bytes, the bytes a stream, and the stream a definition that stays in
 * m_defs until TearDown. The format tests pass the font to InitDefaultFormats themselves, so its
 * result depends on the definition's font id and on that argument. Sizes in the tag are twips;
 * margins, indent and leading become pixels in the paragraph format, while the font size stays as
 * the tag gives it.
 */
#include "text/field/QvxTextFieldCharacterDef.h"

#include <gtest/gtest.h>

#include "fonts/QvxResolvedFont.h"
#include "tests/support/swf/SwfTextWriter.h"
#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"
#include "tests/text/TextDefinitionFixture.h"

namespace
{
class QvxTextFieldCharacterDefTest : public TextDefinitionTest
{
protected:
    void TearDown() override
    {
        // A definition can hold a reference to a font of the movie, so the definitions go before
        // the base fixture is taken down.
        for (QvxTextFieldCharacterDef* def : m_defs)
            def->Release();
        TextDefinitionTest::TearDown();
    }
    // The result is borrowed: m_defs holds the reference and TearDown releases it. A test that
    // releases a definition itself must also take it out of m_defs.
    QvxTextFieldCharacterDef* ReadField(const EditTextSpec& fieldDef)
    {
        QvxTextFieldCharacterDef* def = new QvxTextFieldCharacterDef;
        m_defs.push_back(def);
        def->Read(StreamOver(EditTextBody(fieldDef)), Data());
        return def;
    }
    std::vector<QvxTextFieldCharacterDef*> m_defs;
};
} // namespace

TEST_F(QvxTextFieldCharacterDefTest, EveryFieldOfTheTagIsRead)
{
    QvxFontResource* font = AddFont(5, "Verdana");
    EditTextSpec fieldDef;
    fieldDef.xMin = -40;
    fieldDef.xMax = 4000;
    fieldDef.yMin = 20;
    fieldDef.yMax = 600;
    fieldDef.wordWrap = true;
    fieldDef.password = true;
    fieldDef.autoSize = true;
    fieldDef.border = true;
    fieldDef.html = true;
    fieldDef.useOutlines = true;
    fieldDef.noSelect = true;
    fieldDef.fontId = 5;
    fieldDef.fontHeight = 360;
    fieldDef.color = 0x11223380;
    fieldDef.maxLength = 42;
    fieldDef.layout = EditTextLayout{1, 100, 200, -40, 60};
    fieldDef.variableName = "_root.score";
    fieldDef.text = "<p>Hello</p>";
    QvxTextFieldCharacterDef* def = ReadField(fieldDef);

    EXPECT_EQ(def->TextRect().left, -40.0f);
    EXPECT_EQ(def->TextRect().right, 4000.0f);
    EXPECT_EQ(def->TextRect().top, 20.0f);
    EXPECT_EQ(def->TextRect().bottom, 600.0f);
    // Two bits of the tag are stored the other way round: noSelect leaves out the selectable flag,
    // and useOutlines leaves out the device font flag. Neither flag is therefore expected here.
    EXPECT_EQ(def->Flags(), kQvxTextWordWrap | kQvxTextPassword | kQvxTextAutoSize | kQvxTextBorder | kQvxTextHtml |
                                kQvxTextHasLayout);
    EXPECT_EQ(def->FontId(), 5u);
    EXPECT_EQ(def->FontHandle().GetResource(), font);
    // One reference is the fixture's and one is held by the definition's font handle.
    EXPECT_EQ(font->GetRefCount(), 2);
    EXPECT_EQ(def->FontHeight(), 360.0f);
    // The tag stores the colour as RGBA and the definition keeps ARGB: 0x11223380 has alpha 0x80
    // last, which moves to the front and gives 0x80112233.
    EXPECT_EQ(def->TextColor(), 0x80112233u);
    EXPECT_EQ(def->MaxLength(), 42u);
    EXPECT_EQ(def->GetAlignment(), QvxTextFieldCharacterDef::kAlignRight);
    EXPECT_EQ(def->LeftMargin(), 100.0f);
    EXPECT_EQ(def->RightMargin(), 200.0f);
    EXPECT_EQ(def->Indent(), -40.0f);
    EXPECT_EQ(def->Leading(), 60.0f);
    EXPECT_STREQ(def->VariableName().ToCStr(), "_root.score");
    EXPECT_STREQ(def->DefaultText().ToCStr(), "<p>Hello</p>");
    // The reader has taken no more bytes than the tag has, so no optional field was read that the
    // tag did not announce.
    EXPECT_FALSE(m_stream->IsPastEnd());

    // The parse log is compared as a whole, so its wording, order and number format are fixed by
    // this test. Selectable = 0 and UseDeviceFont = 0 show the turned bits, not the raw ones.
    EXPECT_EQ(m_log->Text(kQvxLogParse),
              "  TextRect = { l: -40.000000, t: 20.000000, r: 4000.000000, b: 600.000000 }\n"
              "  WordWrap = 1, Multiline = 0, Password = 1, ReadOnly = 0\n"
              "  AutoSize = 1, Selectable = 0, Border = 1, Html = 1, UseDeviceFont = 0\n"
              "  HasFont: font id = 5\n"
              "  HasColor\n"
              "  HasMaxLength: len = 42\n"
              "  HasLayout: alignment = 1, leftmarg = 100.000000, rightmarg = 200.000000, indent = -40.000000, "
              "leading = 60.000000\n"
              "EditTextChar, varname = _root.score, text = <p>Hello</p>\n");

    // Releasing the definition here lets the test see the font's count fall back to 1. The list is
    // cleared so that TearDown does not release it a second time.
    def->Release();
    m_defs.clear();
    EXPECT_EQ(font->GetRefCount(), 1);
}

TEST_F(QvxTextFieldCharacterDefTest, WithoutFontTheIdIsZeroAndTheHeightOneTwip)
{
    EditTextSpec fieldDef;
    fieldDef.variableName = "v";
    QvxTextFieldCharacterDef* def = ReadField(fieldDef);
    EXPECT_EQ(def->FontId(), 0u);
    // The height goes with the font in the tag. The same spec with a font id gives 240, as the
    // test of the undefined id shows.
    EXPECT_EQ(def->FontHeight(), 1.0f);
    EXPECT_TRUE(def->FontHandle().IsEmpty());
    // A tag without a colour gives opaque black.
    EXPECT_EQ(def->TextColor(), 0xFF000000u);
    // NoSelect 0 and UseOutlines 0 make a selectable device-font field.
    EXPECT_EQ(def->Flags(), kQvxTextSelectable | kQvxTextUseDeviceFont);
    EXPECT_TRUE(def->DefaultText().IsEmpty());
    EXPECT_STREQ(def->VariableName().ToCStr(), "v");
}

TEST_F(QvxTextFieldCharacterDefTest, LayoutValuesAreSignedWhereTheTagSaysSo)
{
    EditTextSpec fieldDef;
    // The same 16 bits mean different things by field. Margins are unsigned, so 0xFFFF is 65535
    // and not -1. Indent and leading are signed, so 0xFFEC is 65516 - 65536 = -20 and 0x8000 is
    // -32768.
    fieldDef.layout = EditTextLayout{2, 0xFFFF, 0, int16_t(0xFFEC), int16_t(0x8000)};
    QvxTextFieldCharacterDef* def = ReadField(fieldDef);
    EXPECT_EQ(def->Indent(), -20.0f);
    EXPECT_EQ(def->Leading(), -32768.0f);
    EXPECT_EQ(def->LeftMargin(), 65535.0f);
    EXPECT_EQ(def->GetAlignment(), QvxTextFieldCharacterDef::kAlignCenter);
    EXPECT_TRUE(def->HasFlag(kQvxTextHasLayout));
}

// A font id the movie has not defined (yet) leaves the handle empty but keeps the id.
TEST_F(QvxTextFieldCharacterDefTest, UndefinedFontIdLeavesAnEmptyHandle)
{
    // The movie does have a font, under another id, so the empty handle also shows that no other
    // font is put in its place.
    AddFont(5, "Verdana");
    EditTextSpec fieldDef;
    fieldDef.fontId = 6;
    QvxTextFieldCharacterDef* def = ReadField(fieldDef);
    EXPECT_EQ(def->FontId(), 6u);
    EXPECT_TRUE(def->FontHandle().IsEmpty());
    // The failed lookup does not stop the reading: the height after the id is still taken.
    EXPECT_EQ(def->FontHeight(), 240.0f);
}

// The font class of SWF 9 and later comes between the font id and the height; the
// fields after it (colour, variable name, text) are read from their own bytes.
TEST_F(QvxTextFieldCharacterDefTest, FontClassIsReadAndLaterFieldsStayInPlace)
{
    struct Row
    {
        bool withFontId;
    };
    // The class name can come with a font id or alone. In both cases a height follows it, and a
    // reader that missed the name would take its letters for the height and shift all that comes
    // after.
    for (const Row row : {Row{true}, Row{false}})
    {
        EditTextSpec fieldDef;
        if (row.withFontId)
            fieldDef.fontId = 3;
        fieldDef.fontClass = "fonts.Embedded";
        fieldDef.fontHeight = 300;
        fieldDef.color = 0x0000FFFF;
        fieldDef.readOnly = true;
        fieldDef.variableName = "title";
        fieldDef.text = "Default title";
        QvxTextFieldCharacterDef* def = ReadField(fieldDef);
        SCOPED_TRACE(row.withFontId);
        EXPECT_STREQ(def->FontClass().ToCStr(), "fonts.Embedded");
        EXPECT_EQ(def->FontId(), row.withFontId ? 3u : 0u);
        EXPECT_EQ(def->FontHeight(), 300.0f);
        // RGBA 0x0000FFFF is opaque blue, which is 0xFF0000FF as ARGB.
        EXPECT_EQ(def->TextColor(), 0xFF0000FFu);
        EXPECT_STREQ(def->VariableName().ToCStr(), "title");
        EXPECT_STREQ(def->DefaultText().ToCStr(), "Default title");
        EXPECT_FALSE(m_stream->IsPastEnd());
    }
}

TEST_F(QvxTextFieldCharacterDefTest, ShortBodyReadsZerosWithoutFailing)
{
    EditTextSpec fieldDef;
    fieldDef.fontId = 9;
    fieldDef.color = 0x12345678;
    fieldDef.layout = EditTextLayout{1, 10, 20, 30, 40};
    fieldDef.variableName = "cut";
    fieldDef.text = "never read";
    std::vector<uint8_t> body = EditTextBody(fieldDef);
    // Twelve bytes still hold the font id, but the margins, the variable name and the text lie
    // beyond the cut.
    body.resize(12);
    // The definition is built by hand because ReadField would encode the whole body. It still goes
    // into m_defs for TearDown.
    QvxTextFieldCharacterDef* def = new QvxTextFieldCharacterDef;
    m_defs.push_back(def);
    def->Read(StreamOver(body), Data());
    EXPECT_TRUE(m_stream->IsPastEnd());
    EXPECT_EQ(def->FontId(), 9u);
    EXPECT_TRUE(def->VariableName().IsEmpty());
    EXPECT_TRUE(def->DefaultText().IsEmpty());
    // The spec had a left margin of 10. Reads past the end give 0, and strings come out empty.
    EXPECT_EQ(def->LeftMargin(), 0.0f);
}

TEST_F(QvxTextFieldCharacterDefTest, DynamicDefaultsAddToTheFlags)
{
    QvxTextFieldCharacterDef* def = new QvxTextFieldCharacterDef;
    m_defs.push_back(def);
    // The border flag is set first, so the check below can tell adding flags from replacing them.
    def->AddFlags(kQvxTextBorder);
    def->SetDynamicDefaults();
    EXPECT_EQ(def->Flags(), 0x0D28 | kQvxTextBorder);
    EXPECT_EQ(def->FontHeight(), 240.0f);
    EXPECT_EQ(def->TextColor(), 0xFF000000u);
    EXPECT_EQ(def->TypeCode(), 0x8300);
}

// A field without a font keeps the default face; its height of one twip and its
// alignment still reach the formats. The tag's alignment numbers differ from the
// paragraph's (center and justify swap), and unknown numbers are left-aligned.
TEST_F(QvxTextFieldCharacterDefTest, DefaultFormatsMapTagAlignmentAndKeepTimesWithoutFont)
{
    struct Row
    {
        uint8_t tagAlign;
        QvxParaFormat::Alignment alignment;
    };
    const Row rows[] = {{0, QvxParaFormat::kLeft},
                        {1, QvxParaFormat::kRight},
                        {2, QvxParaFormat::kCenter},
                        {3, QvxParaFormat::kJustify},
                        {5, QvxParaFormat::kLeft}};
    for (const Row& row : rows)
    {
        EditTextSpec fieldDef;
        fieldDef.color = 0x336699C0;
        fieldDef.layout = EditTextLayout{row.tagAlign, 0, 0, 0, 0};
        QvxTextFieldCharacterDef* def = ReadField(fieldDef);
        // New formats for each row, so that an alignment or flag left by the row before cannot
        // satisfy the checks.
        QvxCharFormat cf(VMemory::GlobalHeap);
        QvxParaFormat pf;
        // With font id 0 no font is looked for, so a null font is the normal case here and is
        // reported as kNoFont and not as kNotFound.
        EXPECT_EQ(def->InitDefaultFormats(cf, pf, nullptr, nullptr, VMemory::GlobalHeap),
                  QvxTextFieldCharacterDef::FontUse::kNoFont);
        EXPECT_STREQ(cf.GetFontName().ToCStr(), "Times New Roman");
        EXPECT_EQ(cf.GetFontSize(), 1u);
        EXPECT_TRUE(cf.Has(QvxCharFormat::kHasSize | QvxCharFormat::kHasColor));
        EXPECT_EQ(cf.GetColor(), 0xC0336699u);
        EXPECT_TRUE(pf.Has(QvxParaFormat::kHasAlignment));
        EXPECT_EQ(pf.GetAlignment(), row.alignment) << int(row.tagAlign);
    }
}

// Layout values are twips in the tag and pixels in the format, truncated toward zero:
// an indent of -20 twips is -1 pixel, -19 twips is 0.
TEST_F(QvxTextFieldCharacterDefTest, DefaultFormatsTurnLayoutTwipsIntoPixelsTowardZero)
{
    EditTextSpec fieldDef;
    // At 20 twips to a pixel, 100 gives 5, 39 gives 1 (1.95 cut), 0xFFEC is -20 and gives -1, and
    // -19 gives 0, where rounding down would give -1.
    fieldDef.layout = EditTextLayout{0, 100, 39, int16_t(0xFFEC), -19};
    QvxTextFieldCharacterDef* def = ReadField(fieldDef);
    QvxCharFormat cf(VMemory::GlobalHeap);
    QvxParaFormat pf;
    def->InitDefaultFormats(cf, pf, nullptr, nullptr, VMemory::GlobalHeap);
    EXPECT_TRUE(pf.Has(QvxParaFormat::kHasLeftMargin | QvxParaFormat::kHasRightMargin | QvxParaFormat::kHasIndent |
                       QvxParaFormat::kHasLeading));
    EXPECT_EQ(pf.GetLeftMargin(), 5);
    EXPECT_EQ(pf.GetRightMargin(), 1);
    EXPECT_EQ(pf.GetIndent(), -1);
    EXPECT_EQ(pf.GetLeading(), 0);

    EditTextSpec plain;
    QvxParaFormat without;
    ReadField(plain)->InitDefaultFormats(cf, without, nullptr, nullptr, VMemory::GlobalHeap);
    // Without a layout in the tag only the alignment is stated. Margins, indent and leading stay
    // unstated, which differs from stating them as 0.
    EXPECT_EQ(without.Flags(), QvxParaFormat::kHasAlignment);
}

// Plain text takes the font's style; HTML text leaves it to its markup. Only a field
// that draws the movie's outlines of a font with glyphs gets that font cached.
TEST_F(QvxTextFieldCharacterDefTest, DefaultFormatsTakeTheFontsNameStyleAndOutlines)
{
    // The test owns both fonts and hands them over as arguments, without adding them to the movie.
    // The count checked at the end depends on that.
    QvxFontResource* bold = NewTestFontResource("Verdana", kQvxFontBold);
    QvxFontResource* nameOnly = NewTestFontResource("Device", kQvxFontNameOnly | kQvxFontItalic);
    struct Row
    {
        const char* name;
        QvxFontResource* font;
        bool html;
        bool useOutlines;
        bool bold;  // stated and on
        bool italic;
        bool cached;
    };
    // Each row after the first changes what decides the result. The html row draws outlines of a
    // font with glyphs, yet it gets neither the bold style nor a cached font.
    const Row rows[] = {
        {"outlines", bold, false, true, true, false, true},
        {"device font", bold, false, false, true, false, false},
        {"html", bold, true, true, false, false, false},
        {"name-only font", nameOnly, false, true, false, true, false},
    };
    for (const Row& row : rows)
    {
        EditTextSpec fieldDef;
        // The id only has to be other than 0, so that the definition asks for a font; the font
        // used is the one passed in.
        fieldDef.fontId = 9;
        fieldDef.fontHeight = 300;
        fieldDef.html = row.html;
        fieldDef.useOutlines = row.useOutlines;
        QvxTextFieldCharacterDef* def = ReadField(fieldDef);
        QvxCharFormat cf(VMemory::GlobalHeap);
        QvxParaFormat pf;
        EXPECT_EQ(def->InitDefaultFormats(cf, pf, row.font, m_movie, VMemory::GlobalHeap),
                  QvxTextFieldCharacterDef::FontUse::kFont)
            << row.name;
        EXPECT_STREQ(cf.GetFontName().ToCStr(), row.font->Typeface()->Name()) << row.name;
        EXPECT_EQ(cf.GetFontSize(), 300u);
        // Defaults state bold and italic off; HTML fields keep that.
        EXPECT_TRUE(cf.Has(QvxCharFormat::kHasBold | QvxCharFormat::kHasItalic));
        EXPECT_EQ(cf.IsBold(), row.bold) << row.name;
        EXPECT_EQ(cf.IsItalic(), row.italic) << row.name;
        QvxResolvedFont* cached = cf.GetFontHandle();
        EXPECT_EQ(cached != nullptr, row.cached) << row.name;
        if (cached)
        {
            EXPECT_EQ(cached->FontResource(), row.font);
            EXPECT_EQ(cached->Source(), m_movie);
            // The cached font asks for no style of its own, although its resource is bold, and it
            // has no requested name: it stands for exactly this resource of this movie.
            EXPECT_EQ(cached->Style(), 0u);
            EXPECT_TRUE(cached->RequestedName().IsEmpty());
            // The format is the only holder, so the cached font goes with it at the end of the
            // row.
            EXPECT_EQ(cached->GetRefCount(), 1);
        }
    }
    // No format or cached font of the rows above has kept a reference to the font.
    EXPECT_EQ(bold->GetRefCount(), 1);
    bold->Release();
    nameOnly->Release();
}

TEST_F(QvxTextFieldCharacterDefTest, DefaultFormatsReportAMissingOrWrongFont)
{
    EditTextSpec fieldDef;
    fieldDef.fontId = 9;
    QvxTextFieldCharacterDef* def = ReadField(fieldDef);
    // Another text field definition serves as a resource that exists but is of the wrong kind,
    // which must be told apart from one that is missing.
    QvxTextFieldCharacterDef* notAFont = ReadField(EditTextSpec());
    QvxCharFormat cf(VMemory::GlobalHeap);
    QvxParaFormat pf;
    EXPECT_EQ(def->InitDefaultFormats(cf, pf, nullptr, nullptr, VMemory::GlobalHeap),
              QvxTextFieldCharacterDef::FontUse::kNotFound);
    EXPECT_EQ(def->InitDefaultFormats(cf, pf, notAFont, nullptr, VMemory::GlobalHeap),
              QvxTextFieldCharacterDef::FontUse::kNotAFont);
    // After both failures the format is still usable: it keeps the default face and has no cached
    // font, but takes the field's own height of 240.
    EXPECT_STREQ(cf.GetFontName().ToCStr(), "Times New Roman");
    EXPECT_EQ(cf.GetFontHandle(), nullptr);
    EXPECT_EQ(cf.GetFontSize(), 240u);
}
