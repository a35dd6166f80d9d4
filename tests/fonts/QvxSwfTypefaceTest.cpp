/*
 * Builds small SWF font tags in memory, runs them through the tag readers and checks what the
 * resulting typeface answers. Load wraps a tag body in a header, steps past the font id and reads
 * into the fixture's `font`; LoadInfo adds an info tag to that same font. Load creates a typeface
 * just when `font` is null, so a test that loads repeatedly must release it and clear the pointer
 * in between. The log of the latest Load stays reachable through `context`, where the tests on
 * malformed tables and tracing look for messages. Expected values are in font units of 1024 to the
 * em, whichever tag they came from.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxSwfTypeface.h"
#include "kernel/text/VString.h"
#include "loader/QvxParseOptions.h"
#include "loader/states/QvxLogState.h"
#include "render/shape/QvxPackedShape.h"
#include "render/shape/QvxShapePathIterator.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
// The outline of a shape as text, in font units.
std::string OutlineText(const QvxShapeBase* shape)
{
    std::ostringstream out;
    // A null shape reads as "null", so it can't be mistaken for a shape without paths, whose text
    // is empty.
    if (!shape)
        return "null";
    QvxShapePathIterator paths(shape);
    while (paths.NextPath())
    {
        QvxShapeEdgeIterator edges(paths);
        float x, y;
        // Read before the edges are walked, since it serves as the start point of the path.
        edges.PenPosition(&x, &y);
        out << "M" << x << "," << y << " ";
        QvxShapeEdge edge;
        while (edges.NextEdge(&edge, false))
        {
            // The space after each token is part of the text, so expected strings end in one too.
            if (edge.curve)
                out << "C" << edge.controlX << "," << edge.controlY << "," << edge.anchorX << "," << edge.anchorY << " ";
            else
                out << "L" << edge.anchorX << "," << edge.anchorY << " ";
        }
    }
    return out.str();
}

// Adds a V-A pair to the shared sample, which brings an A-V pair of -80. With both orders present
// and different, a lookup that ignored the order would give a wrong number.
SwfTestFont SampleFont()
{
    SwfTestFont font = SampleSwfTestFont();
    font.kerning.push_back({'V', 'A', -60});
    return font;
}

class QvxSwfTypefaceTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // The font goes before the contexts it was read through, and all of them before the base
        // fixture is torn down.
        if (font)
            font->Release();
        font = nullptr;
        context.reset();
        infoContext.reset();
        KernelTest::TearDown();
    }

    // Reads one font tag (body with the font id) into `font`.
    // `outlinesUnused` reads it for a load whose glyph shapes no one reads.
    void Load(uint16_t code, const std::vector<uint8_t>& body, uint32_t parseFlags = 0, int64_t declared = -1,
              bool outlinesUnused = false)
    {
        SwfTags tags;
        // With `declared` set, the header carries that length whatever the size of the body; at -1
        // it is the body's own length.
        if (declared >= 0)
        {
            tags.AddRawHeader(code, uint32_t(declared), true);
            tags.AddRaw(body);
        }
        else
        {
            tags.Add(code, body, true);
        }
        tags.End();
        // This replaces the context of an earlier Load and its log, so messages must be checked
        // before the next Load.
        context.reset(new ShapeLoadTestContext(tags.Data(), parseFlags));
        context->GetParseOptions()->SetGlyphOutlinesUnused(outlinesUnused);
        QvxStream* stream = context->Stream();
        QvxTagInfo info;
        ASSERT_EQ(stream->EnterTag(&info), code);
        // The sample bodies carry font id 1. Reading it leaves the stream at the first byte behind
        // the id, where Qvx_ReadDefineFont takes over.
        EXPECT_EQ(stream->ReadU16(), 1u);
        if (!font)
            font = new QvxSwfTypeface;
        Qvx_ReadDefineFont(font, context.get(), info);
        stream->LeaveTag();
        tagInfo = info;
    }

    // Reads an info tag into the loaded font, on a context of its own.
    void LoadInfo(uint16_t code, const std::vector<uint8_t>& body)
    {
        SwfTags tags;
        tags.Add(code, body, true);
        // A separate context leaves `context`, with the log of the font tag, untouched.
        infoContext.reset(new ShapeLoadTestContext(tags.Data()));
        QvxStream* stream = infoContext->Stream();
        QvxTagInfo info;
        ASSERT_EQ(stream->EnterTag(&info), code);
        // The id is skipped without a check: the info goes into `font`, which a Load must have
        // filled before.
        stream->ReadU16();
        Qvx_ReadDefineFontInfo(font, stream, code);
        stream->LeaveTag();
    }

    std::unique_ptr<ShapeLoadTestContext> context;
    std::unique_ptr<ShapeLoadTestContext> infoContext;
    QvxSwfTypeface* font = nullptr;
    QvxTagInfo tagInfo;
};

TEST_F(QvxSwfTypefaceTest, DefineFont2AnswersCodesAdvancesKerningBoundsAndOutlines)
{
    Load(48, SampleFont().DefineFont2(48));
    EXPECT_STREQ(font->Name(), "Sample");
    EXPECT_EQ(font->Flags(), uint32_t(kQvxFontHasLayout | kQvxFontAnsi | kQvxFontBold));
    EXPECT_EQ(font->GlyphCount(), 3u);
    EXPECT_TRUE(font->HasOutlines());
    EXPECT_FLOAT_EQ(font->Ascent(), 900.0f);
    EXPECT_FLOAT_EQ(font->Descent(), 200.0f);
    EXPECT_FLOAT_EQ(font->Leading(), 30.0f);

    // Indices follow the glyph order of the tag (A, V, space), not the order of the codes, where
    // the space would come first.
    EXPECT_EQ(font->GlyphIndexOf('A'), 0);
    EXPECT_EQ(font->GlyphIndexOf('V'), 1);
    EXPECT_EQ(font->GlyphIndexOf(' '), 2);
    EXPECT_EQ(font->GlyphIndexOf('B'), kQvxNoGlyph);
    EXPECT_EQ(font->CodeOfGlyph(1), 'V');
    EXPECT_EQ(font->CodeOfGlyph(3), -1);
    EXPECT_FLOAT_EQ(font->AdvanceOf(0), 600.0f);
    // Index -1 is the missing glyph with its fixed advance of 512. An index past the last glyph is
    // a different case here and answers 0.
    EXPECT_FLOAT_EQ(font->AdvanceOf(-1), 512.0f);
    EXPECT_FLOAT_EQ(font->AdvanceOf(3), 0.0f);

    // Kerning is found only in the order it was given.
    EXPECT_FLOAT_EQ(font->KerningBetween('A', 'V'), -80.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('V', 'A'), -60.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('A', 'A'), 0.0f);

    // Boxes come from the outlines; the space has none: its width is its advance.
    VRectF box;
    font->GlyphBoundsOf(0, &box);
    EXPECT_FLOAT_EQ(box.left, 0.0f);
    EXPECT_FLOAT_EQ(box.top, -700.0f);
    EXPECT_FLOAT_EQ(box.right, 600.0f);
    EXPECT_FLOAT_EQ(box.bottom, 0.0f);
    // The curve's lowest point lies half way to its control point.
    font->GlyphBoundsOf(1, &box);
    // With both ends at y = -700 and the control point at 0, the middle of the curve is 0.25 *
    // -700 + 0.5 * 0 + 0.25 * -700 = -350. A box around the control point would reach down to 0.
    EXPECT_FLOAT_EQ(box.top, -700.0f);
    EXPECT_FLOAT_EQ(box.bottom, -350.0f);
    EXPECT_FLOAT_EQ(font->GlyphWidthOf(0), 600.0f);
    EXPECT_FLOAT_EQ(font->GlyphHeightOf(0), 700.0f);
    EXPECT_FLOAT_EQ(font->GlyphWidthOf(2), 250.0f);
    EXPECT_FLOAT_EQ(font->GlyphHeightOf(2), 0.0f);
    EXPECT_FLOAT_EQ(font->GlyphHeightOf(3), 0.0f);
    font->GlyphBoundsOf(-1, &box);
    EXPECT_FLOAT_EQ(box.right, 512.0f);
    EXPECT_FLOAT_EQ(box.bottom, 1024.0f);

    QvxShapeBase* shape = font->GlyphShapeAt(0);
    EXPECT_EQ(OutlineText(shape), "M0,0 L300,-700 L600,0 L0,0 ");
    // GlyphShapeAt hands out a reference that the caller must release, so the text is taken first.
    shape->Release();
    shape = font->GlyphShapeAt(1);
    EXPECT_EQ(OutlineText(shape), "M0,-700 C290,0,580,-700 L0,-700 ");
    shape->Release();
    EXPECT_EQ(font->GlyphShapeAt(3), nullptr);
    EXPECT_EQ(font->GlyphShapeAt(-1), nullptr);

    VString ranges;
    font->CodeRangesText(&ranges);
    // Sorted by code, so the space of glyph 2 is listed first.
    EXPECT_STREQ(ranges.ToCStr(), "0x20, 0x41, 0x56");
}

TEST_F(QvxSwfTypefaceTest, DefineFont3ScalesOutlinesAndLayoutToFontUnits)
{
    SwfTestFont sample = SampleFont();
    // DefineFont3 stores coordinates and layout at 20 times the font unit: 1024 * 20 = 20480. The
    // reader must divide again, also for the advance (580 is stored as 11600) and the kerning (-80
    // as -1600).
    sample.ascent = 1024;  // written as 20480
    Load(75, sample.DefineFont2(75));
    EXPECT_FLOAT_EQ(font->Ascent(), 1024.0f);
    EXPECT_FLOAT_EQ(font->Descent(), 200.0f);
    EXPECT_FLOAT_EQ(font->AdvanceOf(1), 580.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('A', 'V'), -80.0f);
    QvxShapeBase* shape = font->GlyphShapeAt(0);
    EXPECT_EQ(OutlineText(shape), "M0,0 L300,-700 L600,0 L0,0 ");
    shape->Release();
    VRectF box;
    font->GlyphBoundsOf(0, &box);
    EXPECT_FLOAT_EQ(box.top, -700.0f);
    EXPECT_FLOAT_EQ(box.right, 600.0f);
}

TEST_F(QvxSwfTypefaceTest, AdvancesAreUnsigned)
{
    SwfTestFont sample = SampleFont();
    // 40000 doesn't fit a signed 16-bit value; read as one it would come out as 40000 - 65536 =
    // -25536.
    sample.glyphs[0].advance = 40000;
    Load(48, sample.DefineFont2(48));
    EXPECT_FLOAT_EQ(font->AdvanceOf(0), 40000.0f);
}

TEST_F(QvxSwfTypefaceTest, WideOffsetsAndWideCodesReadTheSameFont)
{
    SwfTestFont sample = SampleFont();
    // These two change the field sizes of the offset table, the code table and the kerning pairs.
    // A wrong size shifts what is read, which the outline, code and kerning checks below would
    // show.
    sample.wideOffsets = true;
    sample.wideCodes = true;
    sample.glyphs[2].code = 0x3042;
    sample.kerning.push_back({0x3042, 'A', 7});
    Load(48, sample.DefineFont2(48));
    EXPECT_EQ(font->Flags() & kQvxFontWideCodes, uint32_t(kQvxFontWideCodes));
    EXPECT_EQ(font->GlyphIndexOf(0x3042), 2);
    EXPECT_FLOAT_EQ(font->KerningBetween(0x3042, 'A'), 7.0f);
    QvxShapeBase* shape = font->GlyphShapeAt(0);
    EXPECT_EQ(OutlineText(shape), "M0,0 L300,-700 L600,0 L0,0 ");
    shape->Release();
}

TEST_F(QvxSwfTypefaceTest, FontWithoutGlyphsStillReadsItsCodeTableOffset)
{
    // Without glyphs the offset table is the code table offset alone. If the reader skipped that
    // field, the layout behind it would be read from the wrong place and the ascent would not be
    // 900.
    SwfTestFont sample;
    sample.name = "Empty";
    Load(48, sample.DefineFont2(48));
    EXPECT_EQ(font->GlyphCount(), 0u);
    EXPECT_FALSE(font->HasOutlines());
    EXPECT_FLOAT_EQ(font->Ascent(), 900.0f);
    EXPECT_EQ(font->GlyphIndexOf('A'), kQvxNoGlyph);
}

TEST_F(QvxSwfTypefaceTest, FirstOffsetZeroMeansNoOutlinesButCodesLayoutAndKerning)
{
    SwfTestFont sample = SampleFont();
    sample.noOutlines = true;
    Load(48, sample.DefineFont2(48));
    EXPECT_TRUE(font->Flags() & kQvxFontNoOutlines);
    EXPECT_EQ(font->GlyphCount(), 3u);
    EXPECT_EQ(font->GlyphShapeAt(0), nullptr);
    EXPECT_EQ(font->GlyphIndexOf('V'), 1);
    EXPECT_FLOAT_EQ(font->AdvanceOf(1), 580.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('A', 'V'), -80.0f);
    // HasOutlines is true here although no shape can be fetched, and false in the next test for a
    // DefineFont whose shapes do load but which has no codes yet. It can't tell a caller whether
    // GlyphShapeAt will answer a shape.
    EXPECT_TRUE(font->HasOutlines());
}

TEST_F(QvxSwfTypefaceTest, DefineFontWithInfoGetsNameStyleAndCodes)
{
    SwfTestFont sample = SampleFont();
    sample.italic = true;
    sample.bold = false;
    Load(10, sample.DefineFont());
    EXPECT_EQ(font->GlyphCount(), 3u);
    EXPECT_FALSE(font->HasOutlines());
    EXPECT_EQ(font->Name(), nullptr);
    // No layout: the missing-glyph values stand in for advances and heights.
    EXPECT_FLOAT_EQ(font->AdvanceOf(0), 512.0f);
    // The height falls back to 1024 while the box below still comes from the outline, so
    // GlyphHeightOf and GlyphBoundsOf disagree for a font without layout.
    EXPECT_FLOAT_EQ(font->GlyphHeightOf(0), 1024.0f);
    VRectF box;
    font->GlyphBoundsOf(0, &box);
    EXPECT_FLOAT_EQ(box.top, -700.0f);
    EXPECT_FLOAT_EQ(box.right, 600.0f);
    QvxShapeBase* shape = font->GlyphShapeAt(1);
    EXPECT_EQ(OutlineText(shape), "M0,-700 C290,0,580,-700 L0,-700 ");
    shape->Release();

    LoadInfo(62, sample.DefineFontInfo(62));
    EXPECT_STREQ(font->Name(), "Sample");
    EXPECT_EQ(font->Flags(), uint32_t(kQvxFontItalic | kQvxFontAnsi));
    EXPECT_EQ(font->GlyphIndexOf('V'), 1);
    EXPECT_TRUE(font->HasOutlines());

    // A second info tag replaces name, style and codes.
    sample.name = "Other";
    sample.italic = false;
    sample.shiftJis = true;
    sample.glyphs[1].code = 'W';
    LoadInfo(13, sample.DefineFontInfo(13));
    EXPECT_STREQ(font->Name(), "Other");
    // Compared as a whole, not bit by bit: Italic and Ansi from the first info tag must be gone,
    // and merged flags would keep them.
    EXPECT_EQ(font->Flags(), uint32_t(kQvxFontShiftJis));
    EXPECT_EQ(font->GlyphIndexOf('V'), kQvxNoGlyph);
    EXPECT_EQ(font->GlyphIndexOf('W'), 1);
}

TEST_F(QvxSwfTypefaceTest, DefineFontZeroOffsetAfterTheFirstMeansNoOutlines)
{
    SwfTestFont sample = SampleFont();
    // DefineFont has no field for the glyph count. It follows from the first offset, which equals
    // the size of the offset table: three 2-byte entries give 6, and 6 / 2 = 3. A zero there would
    // lose the count, so the zeros stand behind it.
    sample.noOutlines = true;
    Load(10, sample.DefineFont());
    EXPECT_TRUE(font->Flags() & kQvxFontNoOutlines);
    EXPECT_EQ(font->GlyphCount(), 3u);
    EXPECT_EQ(font->GlyphShapeAt(0), nullptr);
}

TEST_F(QvxSwfTypefaceTest, LaterCodeWinsWhenACodeOccursTwiceAndBothGlyphsKeepIt)
{
    SwfTestFont sample = SampleFont();
    sample.glyphs[2].code = 'A';
    Load(48, sample.DefineFont2(48));
    EXPECT_EQ(font->GlyphIndexOf('A'), 2);
    // Both entries stay in the code table: the earlier glyph still has its code.
    EXPECT_EQ(font->CodeOfGlyph(0), 'A');
    EXPECT_EQ(font->CodeOfGlyph(2), 'A');
    EXPECT_EQ(font->CodeOfGlyph(3), -1);
}

TEST_F(QvxSwfTypefaceTest, KerningPastTheTagIsReportedAndThePairsBeforeKept)
{
    SwfTestFont sample = SampleFont();
    std::vector<uint8_t> body = sample.DefineFont2(48);
    // Declare ten pairs where two are written.
    body[body.size() - 2 * 4 - 2] = 10;
    Load(48, body);
    EXPECT_FLOAT_EQ(font->KerningBetween('A', 'V'), -80.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('V', 'A'), -60.0f);
    EXPECT_TRUE(context->Log()->Has(kQvxLogError, "kerning table of the font 'Sample' is longer than tagLength."));
}

TEST_F(QvxSwfTypefaceTest, GlyphOffsetsOutOfOrderOrPastTheTagLeaveThoseGlyphsEmpty)
{
    // A glyph's outline runs from its own offset to the next entry, so one bad entry can spoil the
    // glyph before it as well as its own. Index 3 is the entry behind the three glyphs, the offset
    // of the code table.
    struct Case
    {
        const char* what;
        uint32_t glyph;      // whose offset is changed
        uint16_t offset;
        std::vector<int> empty;  // glyphs left without an outline
    } cases[] = {
        {"decreasing offset", 1, 2, {0}},
        {"offset past the code table", 2, 0x7000, {1, 2}},
        {"code table before the last glyph", 3, 10, {2}},
    };
    // Offsets count from the start of the offset table, whose four 2-byte entries put glyph 0 at
    // 8. With glyph 1 at 2, glyph 0 would end before it starts. 0x7000 is both the end of glyph 1
    // and the start of glyph 2, so both are lost. A code table at 10 makes glyph 2 end before its
    // start.
    for (const Case& c : cases)
    {
        SwfTestFont sample = SampleFont();
        std::vector<uint8_t> body = sample.DefineFont2(48);
        // id 2, flags 1, language 1, name 1 + 6, count 2: the offsets start at 13.
        size_t at = 13 + c.glyph * 2;
        body[at] = uint8_t(c.offset);
        body[at + 1] = uint8_t(c.offset >> 8);
        if (font)
            font->Release();
        font = nullptr;
        Load(48, body);
        EXPECT_TRUE(context->Log()->Has(kQvxLogWarning, "glyph offsets lie out of order or outside the tag"))
            << c.what;
        for (int g : c.empty)
            EXPECT_EQ(font->GlyphShapeAt(g), nullptr) << c.what << " glyph " << g;
        // What lies inside the tag still loads.
        if (c.glyph != 3)
        {
            // Not checked when the code table offset itself was changed, since codes and layout
            // are then looked for in the wrong place.
            EXPECT_EQ(font->GlyphIndexOf('V'), 1) << c.what;
            EXPECT_FLOAT_EQ(font->KerningBetween('A', 'V'), -80.0f) << c.what;
        }
    }
}

TEST_F(QvxSwfTypefaceTest, ParseTracesNameLayoutAndKerning)
{
    Load(48, SampleFont().DefineFont2(48), kQvxParseTraceTags);
    // Trace lines go to the log under kQvxLogParse. Two of the lines below are matched by their
    // beginning, so the rest of them may change with the sample.
    std::string trace = context->Log()->Text(kQvxLogParse);
    for (const char* line : {"reading DefineFont2: ", "  Name = Sample, 3 glyphs\n",
                             "  HasLayout = 1, CodePage = ANSI, Italic = 0, Bold = 1\n", "  LangCode = 0\n",
                             "reading code table at offset ", "  Ascent = 900, Descent = 200, Leading = 30\n",
                             "  KerningCount = 2\n", "     Pair: 65 - 86,\tadj = -80\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
}

TEST_F(QvxSwfTypefaceTest, ByNameFontHasLayoutAndNoGlyphs)
{
    font = new QvxSwfTypeface("Arial", kQvxFontBold);
    EXPECT_STREQ(font->Name(), "Arial");
    // The constructor adds kQvxFontHasLayout to the flags it is given.
    EXPECT_EQ(font->Flags(), uint32_t(kQvxFontBold | kQvxFontHasLayout));
    EXPECT_EQ(font->GlyphCount(), 0u);
    EXPECT_FALSE(font->HasOutlines());
    EXPECT_FLOAT_EQ(font->AdvanceOf(0), 512.0f);
}

// Everything of a font but its glyph shapes and their boxes, as text.
std::string FontTextWithoutShapes(QvxSwfTypeface* font, const std::string& log)
{
    // The log is part of the text, so two loads compare equal only if they reported the same
    // messages. Widths, heights and boxes are left out because they can depend on the outlines.
    std::ostringstream out;
    out << (font->Name() ? font->Name() : "(none)") << " flags " << font->Flags() << " glyphs " << font->GlyphCount()
        << " outlines " << font->HasOutlines() << " metrics " << font->Ascent() << "," << font->Descent() << ","
        << font->Leading() << " |";
    for (int32_t glyph = 0; glyph < int32_t(font->GlyphCount()); ++glyph)
        out << " " << font->CodeOfGlyph(glyph) << ":" << font->AdvanceOf(glyph);
    for (uint32_t first : {uint32_t('A'), uint32_t('V'), uint32_t(' ')})
    {
        for (uint32_t second : {uint32_t('A'), uint32_t('V'), uint32_t(' ')})
            out << " k" << font->KerningBetween(first, second);
    }
    VString ranges;
    font->CodeRangesText(&ranges);
    out << " | " << ranges.ToCStr() << " | " << log;
    return out.str();
}

TEST_F(QvxSwfTypefaceTest, UnusedOutlinesLeaveOnlyTheGlyphShapesOut)
{
    struct Case
    {
        const char* name;
        uint16_t code;
        std::vector<uint8_t> body;
    };
    // Bodies are built once, so both loads of a case read identical bytes.
    const std::vector<Case> cases = {
        {"DefineFont2", 48, SampleFont().DefineFont2(48)},
        {"DefineFont3", 75, SampleFont().DefineFont2(75)},
        {"DefineFont", 10, SampleFont().DefineFont()},
    };
    for (const Case& c : cases)
    {
        Load(c.code, c.body);
        const std::string full = FontTextWithoutShapes(font, context->Log()->Text());
        uint32_t shapes = 0;
        for (int32_t glyph = 0; glyph < int32_t(font->GlyphCount()); ++glyph)
        {
            if (QvxShapeBase* shape = font->GlyphShapeAt(glyph))
            {
                ++shapes;
                shape->Release();
            }
        }
        // Without this check the test would prove nothing for a font that has no shapes in an
        // ordinary load either.
        EXPECT_GT(shapes, 0u) << c.name;
        font->Release();
        // Without the null, the next Load would read into the released font.
        font = nullptr;

        Load(c.code, c.body, 0, -1, true);
        EXPECT_EQ(FontTextWithoutShapes(font, context->Log()->Text()), full) << c.name;
        for (int32_t glyph = 0; glyph < int32_t(font->GlyphCount()); ++glyph)
            EXPECT_EQ(font->GlyphShapeAt(glyph), nullptr) << c.name << ", glyph " << glyph;
        font->Release();
        font = nullptr;
    }
}
} // namespace
