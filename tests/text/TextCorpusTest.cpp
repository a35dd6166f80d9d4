/*
 * Checks the loader's text definitions against a second, simpler reading of the same tags.
 * CollectTextTags takes the raw tag bodies from a movie file, ParseEditText and ParseStaticText
 * turn them into plain reference structs, and the test compares those field by field with the
 * characters that m_loader built from the same file. Fonts are followed on both sides: the set of
 * ids defined before a tag says whether a font handle must resolve, and FontsById says to which
 * resource. The readers consume a body strictly in order, so each optional value has to be read
 * exactly when its flag announces it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "kernel/file/VOsFile.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/states/QvxZlibState.h"
#include "loader/tags/QvxTagWalk.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/MovieTags.h"
#include "tests/support/swf/SwfBodyReader.h"
#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"
#include "text/QvxStaticTextCharacterDef.h"
#include "text/field/QvxTextFieldCharacterDef.h"

namespace
{
// A text tag cut loose from its movie, so that it can be parsed after the tag list is gone. The
// body still begins with the two id bytes, which both parsers read first.
struct TextTag
{
    uint32_t code;
    std::vector<uint8_t> body;  // with the character id
    std::set<uint32_t> fontsBefore;  // font ids defined at the top level before the tag
};

// The top-level text tags of a movie, in file order, with the fonts defined before each.
std::vector<TextTag> CollectTextTags(const std::string& path)
{
    std::vector<TextTag> tags;
    // Grows as the tags go by, and each text tag receives a copy of its state at that point. With
    // fonts 1 and 2 ahead of a field and font 3 behind it, the field keeps {1, 2}.
    std::set<uint32_t> fonts;
    for (MovieTag& tag : ReadMovieTags(path))
    {
        if (tag.insideSprite)
            continue;
        const uint32_t code = tag.code;
        if (code == 10 || code == 48 || code == 75)
        {
            // The font id, read as the stream reads past a short body: missing bytes are zeros.
            const size_t n = tag.body.size();
            // The low byte comes first: a body that starts with 05 01 gives 0x0105, or 261, and a
            // body of the single byte 05 gives 5.
            fonts.insert(uint32_t(n > 0 ? tag.body[0] : 0) | uint32_t(n > 1 ? tag.body[1] : 0) << 8);
        }
        else if (code == 11 || code == 33 || code == 37 || code == 74)
            tags.push_back(TextTag{code, std::move(tag.body), fonts});
    }
    return tags;
}

// The initial values are what the test expects of a field whose tag leaves the matching part out,
// such as height 1 and opaque black. The rect holds left, right, top, bottom in that order; the
// margins hold left, right, indent, leading.
struct ReferenceField
{
    uint32_t id = 0;
    int32_t rect[4] = {};
    uint16_t flags = 0;
    uint32_t fontId = 0;
    std::string fontClass;
    float height = 1.0f;
    uint32_t color = 0xFF000000;
    uint32_t maxLength = 0;
    uint32_t align = 0;
    float margins[4] = {};
    std::string variable;
    std::string text;
};

// Reads sixteen flag bits after the rectangle, then the optional values in the order the tag
// stores them. The flag bits fill two whole bytes, so the values behind them keep the byte
// alignment the flags began with.
ReferenceField ParseEditText(const std::vector<uint8_t>& body)
{
    ReferenceField f;
    SwfBodyReader r(body);
    f.id = r.U16();
    r.Rect(f.rect);
    const bool hasText = r.Bits(1);
    uint16_t flags = 0;
    if (r.Bits(1))
        flags |= kQvxTextWordWrap;
    if (r.Bits(1))
        flags |= kQvxTextMultiline;
    if (r.Bits(1))
        flags |= kQvxTextPassword;
    if (r.Bits(1))
        flags |= kQvxTextReadOnly;
    // The declarators are evaluated one after the other, so these four bits are read from left to
    // right. Reordering the names would assign the bits wrongly.
    const bool hasColor = r.Bits(1), hasMax = r.Bits(1), hasFont = r.Bits(1), hasClass = r.Bits(1);
    if (r.Bits(1))
        flags |= kQvxTextAutoSize;
    const bool hasLayout = r.Bits(1);
    // This bit and the last one are inverted: a set bit in the tag means not selectable here, and
    // not a device font there.
    if (!r.Bits(1))
        flags |= kQvxTextSelectable;
    if (r.Bits(1))
        flags |= kQvxTextBorder;
    // The bit is not compared, but it must be consumed or the two flags after it would be read one
    // place early.
    r.Bits(1);
    if (r.Bits(1))
        flags |= kQvxTextHtml;
    if (!r.Bits(1))
        flags |= kQvxTextUseDeviceFont;
    if (hasFont)
        f.fontId = r.U16();
    if (hasClass)
        f.fontClass = r.CString();
    // One height serves both ways of naming a font, so it is present if either flag is set and is
    // read once, after the id or the class name.
    if (hasFont || hasClass)
        f.height = float(r.U16());
    if (hasColor)
    {
        // The tag stores red, green, blue, alpha while the definition holds alpha on top: bytes 11
        // 22 33 44 become 0x44112233. Separate statements fix the order of the reads.
        uint32_t rgb = r.U8() << 16;
        rgb |= r.U8() << 8;
        rgb |= r.U8();
        f.color = rgb | r.U8() << 24;
    }
    if (hasMax)
        f.maxLength = r.U16();
    if (hasLayout)
    {
        flags |= kQvxTextHasLayout;
        f.align = r.U8();
        f.margins[0] = float(r.U16());
        f.margins[1] = float(r.U16());
        // Indent and leading can be negative, unlike the two margins before them, so they are read
        // as signed values.
        f.margins[2] = float(r.S16());
        f.margins[3] = float(r.S16());
    }
    // The variable name has no flag of its own and is read even when it is empty; skipping it
    // would make the default text start at the wrong string.
    f.variable = r.CString();
    if (hasText)
        f.text = r.CString();
    f.flags = flags;
    return f;
}

// One glyph record with its style already worked out, so it can be compared without looking at
// earlier records. Each glyph is an index paired with its advance.
struct ReferenceRun
{
    uint32_t fontId;
    uint32_t color;
    float x, y, height;
    std::vector<std::pair<uint32_t, float>> glyphs;
};

struct ReferenceStaticText
{
    uint32_t id = 0;
    int32_t rect[4] = {};
    std::vector<ReferenceRun> runs;
};

// Walks the glyph records while carrying a running style from one to the next. The tag code is
// needed because the colour of a record is one byte longer under code 33.
ReferenceStaticText ParseStaticText(const std::vector<uint8_t>& body, uint32_t code)
{
    ReferenceStaticText t;
    SwfBodyReader r(body);
    t.id = r.U16();
    r.Rect(t.rect);
    r.Matrix();
    const int glyphBits = int(r.U8());
    const int advanceBits = int(r.U8());
    // Holds what the records so far have set; a record changes only the parts its flags name. Its
    // own glyph list stays empty, so a run copied from it starts without glyphs.
    ReferenceRun style{0, 0, 0, 0, 0, {}};
    for (;;)
    {
        const uint32_t flags = r.U8();
        if (flags == 0)
            break;
        if (flags & 0x08)
            style.fontId = r.U16();
        if (flags & 0x04)
        {
            uint32_t rgb = r.U8() << 16;
            rgb |= r.U8() << 8;
            rgb |= r.U8();
            // Only code 33 stores an alpha byte. Reading one for code 11 would swallow the next
            // byte of the record, so the colour is made opaque instead.
            style.color = rgb | (code == 33 ? r.U8() << 24 : 0xFF000000u);
        }
        if (flags & 0x01)
            style.x = float(r.S16());
        if (flags & 0x02)
            style.y = float(r.S16());
        // The height depends on the same flag as the font id but is stored after the offsets,
        // which is why the flag is tested twice.
        if (flags & 0x08)
            style.height = float(r.U16());
        const uint32_t count = r.U8();
        // A record without glyphs ends the reading just as a zero flag byte does, and adds no run.
        if (count == 0)
            break;
        ReferenceRun run = style;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t glyph = r.Bits(glyphBits);
            const float advance = float(r.SBits(advanceBits));
            run.glyphs.push_back({glyph, advance});
            // Moves only the carried style; the run was copied before and keeps its starting x. A
            // run at x 100 with advances 50 and 60 leaves 210 for a following record that sets no
            // x.
            style.x += advance;
        }
        t.runs.push_back(std::move(run));
    }
    return t;
}

class TextCorpusTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_loader = NewFileLoader();
        m_log = new CapturingLog;
        m_loader->PutState(0, m_log);
        // From here the loader's state keeps the log alive. The pointer is used later for failure
        // messages, so it must not be touched once the loader is deleted.
        m_log->Release();
    }
    void TearDown() override
    {
        delete m_loader;
        KernelTest::TearDown();
    }

    // The movies of the corpus with text tags that the loader reads (not LZMA).
    static std::vector<std::string> TextMovies()
    {
        std::vector<std::string> files;
        for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
        {
            if (entry.signature == "ZWS")
                continue;
            // The break leaves after the first matching code, so a movie with several kinds of
            // text tag is listed once.
            for (int code : {11, 33, 37, 74})
                if (entry.tagCounts.count(code))
                {
                    files.push_back(Corpus::Dir() + "/" + entry.file);
                    break;
                }
        }
        return files;
    }

    QvxLoader* m_loader = nullptr;
    CapturingLog* m_log = nullptr;
};

// The movie's own fonts by id (no references: the movie keeps them).
std::map<uint32_t, QvxResource*> FontsById(QvxMovieDefinition* movie)
{
    // Collects the fonts as the movie visits them. If an id is visited twice, the later resource
    // replaces the earlier one.
    struct Fonts : QvxResourceVisitor
    {
        void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char*) override
        {
            byId[id] = resource;
        }
        std::map<uint32_t, QvxResource*> byId;
    } fonts;
    movie->ForEachResource(&fonts, QvxMovieDefinition::kVisitFonts);
    return fonts.byId;
}

// A character of the loaded movie with a reference, or null.
QvxResource* Character(QvxMovieDefinition* movie, uint32_t id)
{
    QvxResource* character = nullptr;
    QvxMovieDefinition* owner = nullptr;
    if (!movie->LookupCharacter(id, &character, &owner))
        return nullptr;
    // The lookup also hands back the owning movie with a reference, which is dropped here because
    // callers need only the character. They must release that one themselves.
    if (owner)
        owner->Release();
    return character;
}
} // namespace

// Every top-level DefineText, DefineText2, DefineEditText and CSMTextSettings of the
// corpus, read independently, against the definitions the loader made: the fonts the
// ids name, each glyph record with the style in force, every field's flags, layout,
// variable name and default text (also past a font class name), the formats a field
// starts with, and the anti-aliasing mark.
TEST_F(TextCorpusTest, TextDefinitionsMatchAnIndependentReadingOfTheirTags)
{
    const std::vector<std::string> files = TextMovies();
    ASSERT_GT(files.size(), 40u);
    int runsWithFont = 0;
    int fields = 0, statics = 0, runs = 0, glyphs = 0, withFont = 0, withClass = 0, csm = 0, html = 0;
    for (const std::string& file : files)
    {
        const std::vector<TextTag> tags = CollectTextTags(file);
        QvxMovieDefinition* movie = m_loader->LoadMovie(file.c_str(), kQvxLoaderNoImports);
        ASSERT_NE(movie, nullptr) << file << "\n" << m_log->Text();
        const std::map<uint32_t, QvxResource*> fonts = FontsById(movie);
        auto fontOf = [&](uint32_t id) -> QvxResource* {
            auto found = fonts.find(id);
            return found == fonts.end() ? nullptr : found->second;
        };
        std::set<uint32_t> marked;  // text ids a CSMTextSettings tag named after their definition
        std::map<uint32_t, uint32_t> textTags;  // id -> tag code, first definition wins
        // A pass of its own, because a settings tag comes after the text it names while the loaded
        // definition already carries the mark. The marks must be complete before any definition is
        // compared.
        for (const TextTag& tag : tags)
        {
            const uint32_t id = tag.body.size() >= 2 ? uint32_t(tag.body[0] | tag.body[1] << 8) : 0;
            if (tag.code == 74)
            {
                // A settings tag ahead of its text, or naming an id that no text tag has defined,
                // leaves no mark.
                if (textTags.count(id))
                    marked.insert(id);
                continue;
            }
            if (textTags.count(id))
                continue;
            textTags[id] = tag.code;
        }
        for (const TextTag& tag : tags)
        {
            if (tag.code == 74)
                continue;
            const uint32_t id = tag.body.size() >= 2 ? uint32_t(tag.body[0] | tag.body[1] << 8) : 0;
            // The first pass has entered the id of each text tag, so this lookup adds nothing. A
            // tag whose id was first taken by the other kind of text tag would fail the type check
            // below and is passed over.
            if (textTags[id] != tag.code)
                continue;
            QvxResource* resource = Character(movie, id);
            ASSERT_NE(resource, nullptr) << file << " id " << id;
            const std::string where = file + " id " + std::to_string(id);
            if (tag.code == 37)
            {
                ASSERT_EQ(resource->TypeCode(), kQvxResourceEditText) << where;
                auto* def = static_cast<QvxTextFieldCharacterDef*>(resource);
                const ReferenceField ref = ParseEditText(tag.body);
                ++fields;
                html += (ref.flags & kQvxTextHtml) != 0;
                withClass += !ref.fontClass.empty();
                // The mark comes from another tag than the field's own flags, so it is added to
                // the reference here. The cast brings the promoted result back to the width of the
                // flags.
                EXPECT_EQ(def->Flags(), uint16_t(ref.flags | (marked.count(id) ? kQvxTextCsmSettings : 0))) << where;
                EXPECT_EQ(def->TextRect().left, float(ref.rect[0])) << where;
                EXPECT_EQ(def->TextRect().right, float(ref.rect[1])) << where;
                EXPECT_EQ(def->TextRect().top, float(ref.rect[2])) << where;
                EXPECT_EQ(def->TextRect().bottom, float(ref.rect[3])) << where;
                EXPECT_EQ(def->FontId(), ref.fontId) << where;
                EXPECT_STREQ(def->FontClass().ToCStr(), ref.fontClass.c_str()) << where;
                EXPECT_EQ(def->FontHeight(), ref.height) << where;
                EXPECT_EQ(def->TextColor(), ref.color) << where;
                EXPECT_EQ(def->MaxLength(), ref.maxLength) << where;
                EXPECT_EQ(def->GetAlignment(), ref.align) << where;
                EXPECT_EQ(def->LeftMargin(), ref.margins[0]) << where;
                EXPECT_EQ(def->RightMargin(), ref.margins[1]) << where;
                EXPECT_EQ(def->Indent(), ref.margins[2]) << where;
                EXPECT_EQ(def->Leading(), ref.margins[3]) << where;
                EXPECT_STREQ(def->VariableName().ToCStr(), ref.variable.c_str()) << where;
                EXPECT_STREQ(def->DefaultText().ToCStr(), ref.text.c_str()) << where;

                QvxResource* font = def->FontHandle().Resolve(movie->Binding());
                // Id 0 counts as no font. A font that stands behind the field in the file must not
                // be bound either, even though the finished movie holds it.
                if (ref.fontId != 0 && tag.fontsBefore.count(ref.fontId))
                {
                    // The font the id names in the movie, once the movie holds its fonts.
                    QvxResource* expected = fontOf(ref.fontId);
                    EXPECT_EQ(font, expected) << where;
                    ASSERT_NE(expected, nullptr) << where;
                    ++withFont;
                }
                else
                {
                    // No font, or one defined only after the field.
                    EXPECT_TRUE(def->FontHandle().IsEmpty()) << where;
                }

                QvxCharFormat cf(VMemory::GlobalHeap);
                QvxParaFormat pf;
                const auto use = def->InitDefaultFormats(cf, pf, font, movie, VMemory::GlobalHeap);
                // Sizes are in twips on both sides, so a height of 240 is expected back as 240.
                EXPECT_EQ(cf.GetFontSize(), uint16_t(ref.height)) << where;
                EXPECT_EQ(cf.GetColor(), ref.color) << where;
                if (font)
                {
                    EXPECT_EQ(use, QvxTextFieldCharacterDef::FontUse::kFont) << where;
                    const QvxTypeface* typeface = static_cast<QvxFontResource*>(font)->Typeface();
                    ASSERT_NE(typeface, nullptr) << where;
                    EXPECT_EQ(VString::CompareNoCase(cf.GetFontName().ToCStr(), typeface->Name()), 0) << where;
                    // The format carries a font handle only for a field that is neither HTML nor
                    // set to device fonts, and only if the typeface is more than a name. Otherwise
                    // the font's name alone is expected.
                    const bool outlines = !(ref.flags & (kQvxTextHtml | kQvxTextUseDeviceFont)) &&
                                          !(typeface->Flags() & kQvxFontNameOnly);
                    EXPECT_EQ(cf.GetFontHandle() != nullptr, outlines) << where;
                }
                else
                {
                    EXPECT_STREQ(cf.GetFontName().ToCStr(), "Times New Roman") << where;
                }
            }
            else
            {
                ASSERT_EQ(resource->TypeCode(), kQvxResourceStaticText) << where;
                auto* def = static_cast<QvxStaticTextCharacterDef*>(resource);
                const ReferenceStaticText ref = ParseStaticText(tag.body, tag.code);
                ++statics;
                EXPECT_EQ(def->Flags() & QvxStaticTextCharacterDef::kCsmSettings,
                          marked.count(id) ? QvxStaticTextCharacterDef::kCsmSettings : 0)
                    << where;
                EXPECT_EQ(def->TextRect().left, float(ref.rect[0])) << where;
                EXPECT_EQ(def->TextRect().bottom, float(ref.rect[3])) << where;
                // The loop below indexes the reference runs by the definition's count, so a
                // mismatch has to stop the test here. The glyph count is guarded in the same way.
                ASSERT_EQ(def->RunCount(), ref.runs.size()) << where;
                for (uint32_t i = 0; i < def->RunCount(); ++i)
                {
                    const QvxStaticTextRun& run = def->RunAt(i);
                    const ReferenceRun& expected = ref.runs[i];
                    ++runs;
                    EXPECT_EQ(run.fontId, expected.fontId) << where << " run " << i;
                    EXPECT_EQ(run.color, expected.color) << where << " run " << i;
                    EXPECT_EQ(run.xOffset, expected.x) << where << " run " << i;
                    EXPECT_EQ(run.yOffset, expected.y) << where << " run " << i;
                    EXPECT_EQ(run.textHeight, expected.height) << where << " run " << i;
                    QvxResource* font = run.font.Resolve(movie->Binding());
                    // A run whose font was not defined before the tag makes no claim about its
                    // handle; only the id is compared.
                    if (tag.fontsBefore.count(expected.fontId))
                    {
                        EXPECT_NE(font, nullptr) << where << " run " << i;
                        EXPECT_EQ(font, fontOf(expected.fontId)) << where << " run " << i;
                        runsWithFont += font != nullptr;
                    }
                    ASSERT_EQ(run.glyphs.Size(), expected.glyphs.size()) << where << " run " << i;
                    for (uint32_t g = 0; g < run.glyphs.Size(); ++g)
                    {
                        ++glyphs;
                        EXPECT_EQ(run.glyphs[g].glyphIndex, expected.glyphs[g].first) << where;
                        EXPECT_EQ(run.glyphs[g].advance, expected.glyphs[g].second) << where;
                    }
                }
            }
            csm += marked.count(id) ? 1 : 0;
            // Gives back the reference that Character returned, before the movie itself is
            // released.
            resource->Release();
        }
        movie->Release();
    }
    // The corpus holds all of these; a reading that found none would prove nothing.
    EXPECT_GT(fields, 50);
    EXPECT_GT(statics, 5);
    EXPECT_GT(runs, 10);
    EXPECT_GT(glyphs, 100);
    EXPECT_GT(html, 0);
    EXPECT_GT(withFont, 40);
    EXPECT_GT(runsWithFont, 20);
    EXPECT_GT(csm, 0);
    // Prints the totals on success too. The count of fields with a font class appears only here
    // and has no lower bound above.
    std::printf("fields %d (font %d, class %d, html %d), static texts %d, runs %d (font %d), glyphs %d, csm %d\n",
                fields, withFont, withClass, html, statics, runs, runsWithFont, glyphs, csm);
}
