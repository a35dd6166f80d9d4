#include "text/QvxSnapshotText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fonts/QvxTypeface.h"
#include "text/edit/QvxHighlightList.h"
#include "tests/support/Corpus.h"
#include "tests/support/swf/MovieTags.h"
#include "tests/support/swf/SwfBodyReader.h"
#include "tests/text/StaticTextFixture.h"

namespace
{
using namespace statictext;

TextRecordSpec Line(std::optional<uint16_t> font, int16_t x, int16_t y, std::vector<uint32_t> glyphs)
{
    TextRecordSpec r;
    r.fontId = font;
    r.textHeight = 240;
    r.xOffset = x;
    r.yOffset = y;
    r.color = 0x112233FFu;
    for (uint32_t g : glyphs)
        r.glyphs.push_back(TextGlyph{g, 100});
    return r;
}

// Two static texts of the layout font (glyphs 0 'A', 1 'V', 2 'b', 3 'é', 7 none):
//   text 10: "bAV" at (0, 300); "éAV" at (0, 600), a new line; glyph 7 and "A" at
//            (300, 600), the same line continued
//   text 11: "VV" at (0, 300), placed 2000 twips lower
// The snapshot reads "bAV\néAVAVV": 9 characters, 7 of them in the first run.
class QvxSnapshotTextTest : public StaticTextTest
{
protected:
    void SetUp() override
    {
        StaticTextTest::SetUp();
        SwfTags tags;
        tags.Add(48, TestFont(1, true).DefineFont2(48));
        StaticTextSpec first;
        first.id = 10;
        first.xMax = 2000;
        first.yMax = 1000;
        first.records = {Line(1, 0, 300, {2, 0, 1}), Line({}, 0, 600, {3, 0, 1}), Line({}, 300, 600, {7, 0})};
        tags.Add(11, StaticTextBody(first));
        StaticTextSpec second;
        second.id = 11;
        second.xMax = 200;
        second.yMin = 60;
        second.yMax = 347;
        second.records = {Line(1, 0, 300, {1, 1})};
        tags.Add(11, StaticTextBody(second));
        movie = Load("snapshot.swf", tags);
        ASSERT_NE(movie, nullptr) << m_log->Text();
        first10 = Instance(movie, 10);
        second11 = Instance(movie, 11);
        ASSERT_NE(first10, nullptr);
        ASSERT_NE(second11, nullptr);
        VMatrix2D lower;
        lower.ty = 2000.0f;
        second11->SetMatrix(lower);
        snapshot = std::make_unique<QvxSnapshotText>();
        ASSERT_TRUE(snapshot->AddStaticText(first10));
        ASSERT_TRUE(snapshot->AddStaticText(second11));
    }
    void TearDown() override
    {
        snapshot.reset();
        StaticTextTest::TearDown();
    }

    QvxMovieDefinition* movie = nullptr;
    QvxStaticTextInstance* first10 = nullptr;
    QvxStaticTextInstance* second11 = nullptr;
    std::unique_ptr<QvxSnapshotText> snapshot;
};

class Collector : public QvxSnapshotRunInfoVisitor
{
public:
    void Visit(const QvxSnapshotRunInfo& info) override { seen.push_back(info); }
    std::vector<QvxSnapshotRunInfo> seen;
};
} // namespace

// Lines that start where the first line starts get a break before them; glyphs without
// a code are left out and not counted; every snapshot holds its instances.
TEST_F(QvxSnapshotTextTest, TextHasBreaksBeforeLinesAtTheFirstXAndOnlyCodedGlyphs)
{
    EXPECT_STREQ(snapshot->GetText().ToCStr(), "bAV\n\xC3\xA9" "AVAVV");
    EXPECT_EQ(snapshot->GetCharCount(), 9u);
    ASSERT_EQ(snapshot->RunCount(), 2u);
    EXPECT_EQ(first10->GetRefCount(), 2);
    snapshot.reset();
    EXPECT_EQ(first10->GetRefCount(), 1);
}

TEST_F(QvxSnapshotTextTest, SubStringsAndSearchesCountCharactersNotBreaks)
{
    struct SubRow
    {
        int32_t start, end;
        bool breaks;
        const char* expected;
    };
    const SubRow subs[] = {
        {2, 5, true, "V\n\xC3\xA9" "A"},
        {2, 5, false, "V\xC3\xA9" "A"},
        {3, 5, true, "\n\xC3\xA9" "A"},  // the break lies after character 2
        {0, 3, true, "bAV"},             // nothing after the break is given
        {5, 2, true, ""},
        {6, 100, false, "AVV"},
    };
    for (const SubRow& row : subs)
        EXPECT_STREQ(snapshot->GetSubString(row.start, row.end, row.breaks).ToCStr(), row.expected)
            << row.start << ".." << row.end << " " << row.breaks;

    struct FindRow
    {
        int32_t start;
        const char* search;
        bool caseSensitive;
        int32_t expected;
    };
    const FindRow finds[] = {
        {0, "b", true, 0},
        {1, "b", true, -1},                // the only 'b' lies before the start
        {0, "B", true, -1},
        {0, "B", false, 0},
        {0, "aV", false, 1},
        {0, "\xC3\xA9", false, 3},
        {0, "\xC3\x89", false, -1},        // no folding beyond ASCII
        {0, "V\xC3\xA9" "A", true, 2},     // across the break
        {2, "VA", true, 5},                // a failed try across the break does not lower the index
        {0, "VV", true, 7},
        {8, "VV", true, -1},               // the text ends inside the match
        {0, "", true, -1},
        {0, "X", true, -1},
    };
    for (const FindRow& row : finds)
        EXPECT_EQ(snapshot->FindText(row.start, row.search, row.caseSensitive), row.expected)
            << row.start << " '" << row.search << "' " << row.caseSensitive;
}

// A selection over both runs puts one range into each run's highlighter; the selected
// text comes in order with the breaks between its characters; deselecting clears it;
// a new select colour recolours the selections made before.
TEST_F(QvxSnapshotTextTest, SelectionSpansRunsAndTakesTheSelectColour)
{
    EXPECT_EQ(first10->FindHighlighter(), nullptr);
    EXPECT_FALSE(snapshot->IsSelected(0, 9));
    snapshot->SetSelected(5, 8, true);
    ASSERT_NE(first10->FindHighlighter(), nullptr);
    ASSERT_NE(second11->FindHighlighter(), nullptr);
    ASSERT_EQ(first10->FindHighlighter()->Count(), 1u);
    ASSERT_EQ(second11->FindHighlighter()->Count(), 1u);
    const QvxHighlightRange& a = first10->FindHighlighter()->At(0);
    const QvxHighlightRange& b = second11->FindHighlighter()->At(0);
    EXPECT_EQ(a.start, 5);
    EXPECT_EQ(a.length, 2);
    EXPECT_EQ(b.start, 0);
    EXPECT_EQ(b.length, 1);
    EXPECT_EQ(a.backgroundColor, QvxSnapshotText::kDefaultSelectColor);
    EXPECT_TRUE(a.flags & QvxHighlightRange::kBackground);

    snapshot->SetSelected(2, 4, true);
    struct Row
    {
        int32_t start, end;
        bool selected;
    };
    for (const Row& row : {Row{5, 8, true}, Row{7, 8, true}, Row{8, 9, false}, Row{0, 2, false}, Row{4, 5, false},
                           Row{3, 4, true}, Row{0, 9, true}})
        EXPECT_EQ(snapshot->IsSelected(row.start, row.end), row.selected) << row.start << ".." << row.end;
    EXPECT_STREQ(snapshot->GetSelectedText(true).ToCStr(), "V\n\xC3\xA9VAV");
    EXPECT_STREQ(snapshot->GetSelectedText(false).ToCStr(), "V\xC3\xA9VAV");

    snapshot->SetSelectColor(0xFF0000FFu);
    EXPECT_EQ(snapshot->GetSelectColor(), 0xFF0000FFu);
    for (QvxStaticTextInstance* text : {first10, second11})
        for (uint32_t i = 0; i < text->FindHighlighter()->Count(); ++i)
            EXPECT_EQ(text->FindHighlighter()->At(i).backgroundColor, 0xFF0000FFu);

    snapshot->SetSelected(5, 8, false);
    EXPECT_FALSE(snapshot->IsSelected(5, 8));
    EXPECT_TRUE(snapshot->IsSelected(2, 3));
    EXPECT_STREQ(snapshot->GetSelectedText(true).ToCStr(), "V\n\xC3\xA9");
}

// Points inside a text's bounds find their line and the glyph under them; a point near
// a text finds it only within the distance asked (0: only inside).
TEST_F(QvxSnapshotTextTest, HitTestNearPosFindsTheCharacterUnderOrNearThePoint)
{
    struct Row
    {
        float x, y, distance;
        int32_t expected;
    };
    const Row rows[] = {
        {150, 100, 0, 1},      // second glyph of "bAV" (line 60..347, 100 twips a glyph)
        {0, 100, 0, 0},
        {350, 400, 0, 6},      // the continued line: before its first glyph's end
        {100, 2100, 0, 8},     // the lower text, moved by its matrix
        {-50, 2100, 0, -1},    // outside every text
        {-50, 2100, 100, 7},   // 50 twips left of the lower text: its nearest point
        {-50, 2100, 50, -1},   // the distance must be below the maximum
        {1500, 100, 0, -1},    // inside the bounds, right of the line
        {150, 900, 0, -1},     // inside the bounds, below every line
    };
    for (const Row& row : rows)
        EXPECT_EQ(snapshot->HitTestNearPos(row.x, row.y, row.distance), row.expected)
            << row.x << "," << row.y << " max " << row.distance;
}

// Glyphs are numbered over every entry (glyph 7 counts, so that from there on a glyph's
// number is one above its character's index, and the selection is asked of the glyph
// number); each line's x starts at its own offset; the matrix is the instance's rotation moved to the glyph's origin, and the
// corners the glyph's box at its size under it.
TEST_F(QvxSnapshotTextTest, VisitTextRunInfoReportsMatricesAndCornersOfRotatedText)
{
    snapshot->SetSelected(8, 9, true);
    const float angle = 0.5f;
    VMatrix2D rotated;
    rotated.sx = std::cos(angle);
    rotated.shx = -std::sin(angle);
    rotated.shy = std::sin(angle);
    rotated.sy = std::cos(angle);
    rotated.tx = 500.0f;
    rotated.ty = 2000.0f;
    second11->SetMatrix(rotated);

    Collector all;
    snapshot->VisitTextRunInfo(&all, 0, 1000);
    ASSERT_EQ(all.seen.size(), 10u);
    struct Row
    {
        uint32_t glyph;
        uint32_t indexInRun;
        float x, y;     // origin in the instance
        bool rotated;
        bool selected;
    };
    // Layout lines stand at baseline - height: 300 - 240 = 60, 600 - 240 = 360.
    const Row rows[] = {
        {2, 0, 0, 60, false, false},   {0, 1, 100, 60, false, false},  {1, 2, 200, 60, false, false},
        {3, 0, 0, 360, false, false},  {0, 1, 100, 360, false, false}, {1, 2, 200, 360, false, false},
        {7, 0, 300, 360, false, false}, {0, 1, 400, 360, false, false},
        {1, 0, 0, 60, true, true},     {1, 1, 100, 60, true, false},
    };
    for (size_t i = 0; i < 10; ++i)
    {
        const Row& row = rows[i];
        const QvxSnapshotRunInfo& info = all.seen[i];
        const VMatrix2D& placed = row.rotated ? rotated : VMatrix2D();
        EXPECT_EQ(info.indexInRun, row.indexInRun) << i;
        EXPECT_EQ(info.selected, row.selected) << i;
        EXPECT_EQ(info.height, 12.0f) << i;
        EXPECT_EQ(info.color, 0xFF112233u) << i;
        ASSERT_NE(info.font, nullptr) << i;
        EXPECT_NEAR(info.matrix.sx, placed.sx, 1e-6) << i;
        EXPECT_NEAR(info.matrix.shx, placed.shx, 1e-6) << i;
        EXPECT_NEAR(info.matrix.shy, placed.shy, 1e-6) << i;
        EXPECT_NEAR(info.matrix.sy, placed.sy, 1e-6) << i;
        EXPECT_FLOAT_EQ(info.matrix.tx, placed.tx + row.x) << i;
        EXPECT_FLOAT_EQ(info.matrix.ty, placed.ty + row.y) << i;

        // The corners: the four corners of the glyph's box (em units to twips at 12 px)
        // through the matrix, their extremes.
        VRectF box;
        info.font->GlyphBoundsOf(int32_t(row.glyph), &box);
        const float s = 12.0f * 20.0f / 1024.0f;
        float xs[4], ys[4];
        const float bx[4] = {box.left * s, box.right * s, box.right * s, box.left * s};
        const float by[4] = {box.top * s, box.top * s, box.bottom * s, box.bottom * s};
        for (int c = 0; c < 4; ++c)
        {
            xs[c] = info.matrix.sx * bx[c] + info.matrix.shx * by[c] + info.matrix.tx;
            ys[c] = info.matrix.shy * bx[c] + info.matrix.sy * by[c] + info.matrix.ty;
        }
        EXPECT_NEAR(info.corners[0], std::min(std::min(xs[0], xs[1]), std::min(xs[2], xs[3])), 1e-3) << i;
        EXPECT_NEAR(info.corners[1], std::min(std::min(ys[0], ys[1]), std::min(ys[2], ys[3])), 1e-3) << i;
        EXPECT_NEAR(info.corners[2], std::max(std::max(xs[0], xs[1]), std::max(xs[2], xs[3])), 1e-3) << i;
        EXPECT_NEAR(info.corners[3], std::max(std::max(ys[0], ys[1]), std::max(ys[2], ys[3])), 1e-3) << i;
        if (!row.rotated && row.glyph < 5)
            EXPECT_LT(info.corners[0], info.corners[2]) << i;
    }

    // A window of glyph numbers: only those, the index in run counted among them.
    Collector window;
    snapshot->VisitTextRunInfo(&window, 4, 7);
    ASSERT_EQ(window.seen.size(), 3u);
    EXPECT_EQ(window.seen[0].indexInRun, 0u);
    EXPECT_EQ(window.seen[2].indexInRun, 0u);
    EXPECT_FLOAT_EQ(window.seen[2].matrix.tx, 300.0f);
}

// --- Corpus -------------------------------------------------------------------------------

namespace
{
// The codes of a DefineFont2 or DefineFont3 body by glyph index: the code table behind the
// offset table, one code per glyph.
std::vector<int32_t> FontCodes(const std::vector<uint8_t>& body)
{
    SwfBodyReader r(body);
    r.U16();
    const uint32_t flags = r.U8();
    r.U8();
    const uint32_t nameLength = r.U8();
    for (uint32_t i = 0; i < nameLength; ++i)
        r.U8();
    const uint32_t count = r.U16();
    const size_t base = r.Pos();
    const bool wideOffsets = (flags & 0x08) != 0;
    const bool wideCodes = (flags & 0x04) != 0;
    for (uint32_t i = 0; i < count; ++i)
        wideOffsets ? r.U32() : r.U16();
    const uint32_t codeTable = count ? (wideOffsets ? r.U32() : r.U16()) : 0;
    std::vector<int32_t> codes;
    if (count == 0)
        return codes;
    r.Seek(base + codeTable);
    for (uint32_t i = 0; i < count; ++i)
        codes.push_back(int32_t(wideCodes ? r.U16() : r.U8()));
    return codes;
}

// The codes a DefineFontInfo or DefineFontInfo2 body gives to a DefineFont of `glyphs`
// glyphs.
std::vector<int32_t> FontInfoCodes(const std::vector<uint8_t>& body, uint32_t code, uint32_t glyphs)
{
    SwfBodyReader r(body);
    r.U16();
    const uint32_t nameLength = r.U8();
    for (uint32_t i = 0; i < nameLength; ++i)
        r.U8();
    const bool wide = (r.U8() & 0x01) != 0;
    if (code == 62)
        r.U8();
    std::vector<int32_t> codes;
    for (uint32_t i = 0; i < glyphs; ++i)
        codes.push_back(int32_t(wide ? r.U16() : r.U8()));
    return codes;
}

// The snapshot text of a DefineText body walked on its own: runs in order with the style
// carried, a break before every run that starts at the first run's x, each glyph's code
// from its font's table; the walk ends at a run whose font was not defined before the
// tag, as the layout does.
std::string ExpectedSnapshot(const std::vector<uint8_t>& body, uint32_t tagCode, const std::set<uint32_t>& fontsBefore,
                             const std::map<uint32_t, std::vector<int32_t>>& codes)
{
    SwfBodyReader r(body);
    r.U16();
    r.SkipRect();
    r.Matrix();
    const int glyphBits = int(r.U8());
    const int advanceBits = int(r.U8());
    uint32_t fontId = 0;
    bool fontSet = false;
    int64_t x = 0;
    bool haveFirstX = false;
    int64_t firstX = 0;
    std::string text;
    for (;;)
    {
        const uint32_t flags = r.U8();
        if (flags == 0)
            break;
        if (flags & 0x08)
        {
            fontId = r.U16();
            fontSet = true;
        }
        if (flags & 0x04)
            for (int i = 0; i < (tagCode == 33 ? 4 : 3); ++i)
                r.U8();
        if (flags & 0x01)
            x = r.S16();
        if (flags & 0x02)
            r.S16();
        if (flags & 0x08)
            r.U16();
        const uint32_t count = r.U8();
        if (count == 0)
            break;
        std::vector<uint32_t> glyphs;
        int64_t advances = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            glyphs.push_back(r.Bits(glyphBits));
            const uint32_t raw = r.Bits(advanceBits);
            int64_t advance = raw;
            if (advanceBits > 0 && advanceBits < 32 && (raw >> (advanceBits - 1)) & 1)
                advance -= int64_t(1) << advanceBits;
            else if (advanceBits >= 32)
                advance = int32_t(raw);
            advances += advance;
        }
        if (!fontSet || !fontsBefore.count(fontId))
            break;
        if (!haveFirstX)
        {
            haveFirstX = true;
            firstX = x;
        }
        else if (x == firstX)
        {
            text += '\n';
        }
        auto table = codes.find(fontId);
        for (uint32_t glyph : glyphs)
        {
            const uint32_t index = glyph & 0xFFFF;
            if (index == 0xFFFF || table == codes.end() || index >= table->second.size())
                continue;
            const int32_t code = table->second[index];
            // UTF-8 of a 16-bit code.
            if (code < 0x80)
            {
                text += char(code);
            }
            else if (code < 0x800)
            {
                text += char(0xC0 | (code >> 6));
                text += char(0x80 | (code & 0x3F));
            }
            else
            {
                text += char(0xE0 | (code >> 12));
                text += char(0x80 | ((code >> 6) & 0x3F));
                text += char(0x80 | (code & 0x3F));
            }
        }
        x += advances;
    }
    return text;
}
} // namespace

// Every top-level DefineText and DefineText2 of the corpus: an instance of the definition
// the loader made, put alone into a snapshot, reads what an independent walk of the tag's
// glyph records through its fonts' code tables gives.
TEST_F(StaticTextTest, CorpusSnapshotTextMatchesAnIndependentWalkOfTheGlyphRecords)
{
    int movies = 0, texts = 0, characters = 0, withBreaks = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        if (entry.signature == "ZWS" || (!entry.tagCounts.count(11) && !entry.tagCounts.count(33)))
            continue;
        const std::string path = Corpus::Dir() + "/" + entry.file;
        std::set<uint32_t> fonts;
        std::map<uint32_t, std::vector<int32_t>> codes;
        std::map<uint32_t, uint32_t> defineFontGlyphs;
        struct Text
        {
            uint32_t id;
            uint32_t code;
            std::vector<uint8_t> body;
            std::set<uint32_t> fontsBefore;
        };
        std::vector<Text> found;
        std::set<uint32_t> seenIds;
        for (MovieTag& tag : ReadMovieTags(path))
        {
            if (tag.insideSprite)
                continue;
            const uint32_t id = tag.body.size() >= 2 ? uint32_t(tag.body[0] | tag.body[1] << 8) : 0;
            if (tag.code == 48 || tag.code == 75)
            {
                fonts.insert(id);
                if (!codes.count(id))
                    codes[id] = FontCodes(tag.body);
            }
            else if (tag.code == 10)
            {
                fonts.insert(id);
                defineFontGlyphs[id] = tag.body.size() >= 4 ? uint32_t(tag.body[2] | tag.body[3] << 8) / 2 : 0;
            }
            else if ((tag.code == 13 || tag.code == 62) && defineFontGlyphs.count(id))
            {
                codes[id] = FontInfoCodes(tag.body, tag.code, defineFontGlyphs[id]);
            }
            else if ((tag.code == 11 || tag.code == 33) && seenIds.insert(id).second)
            {
                found.push_back(Text{id, tag.code, std::move(tag.body), fonts});
            }
        }
        if (found.empty())
            continue;
        QvxMovieDefinition* movie = m_loader->LoadMovie(path.c_str(), kQvxLoaderRunNow | kQvxLoaderNoImports);
        ASSERT_NE(movie, nullptr) << path;
        m_movies.push_back(movie);
        ++movies;
        for (const Text& text : found)
        {
            const std::string where = entry.file + " id " + std::to_string(text.id);
            QvxStaticTextInstance* instance = Instance(movie, text.id);
            ASSERT_NE(instance, nullptr) << where;
            QvxSnapshotText snapshot;
            ASSERT_TRUE(snapshot.AddStaticText(instance)) << where;
            const std::string expected = ExpectedSnapshot(text.body, text.code, text.fontsBefore, codes);
            EXPECT_EQ(std::string(snapshot.GetText().ToCStr()), expected) << where;
            ++texts;
            characters += int(snapshot.GetCharCount());
            withBreaks += expected.find('\n') != std::string::npos;
        }
    }
    // Guards against a walk that compares nothing. Several corpus movies define their font
    // after the text that uses it: those texts stop at their first run and read empty.
    EXPECT_GE(movies, 10);
    EXPECT_GE(texts, 30);
    EXPECT_GE(characters, 60);
    EXPECT_GE(withBreaks, 3);
    std::printf("corpus static texts: %d movies, %d texts, %d characters, %d with line breaks\n", movies, texts,
                characters, withBreaks);
}
