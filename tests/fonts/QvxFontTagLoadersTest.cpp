/*
 * Small movies are assembled tag by tag in memory, loaded, and the typefaces that appear under
 * their font ids are examined. The first fixture stops at the load data and also runs the corpus
 * movies through a plain and a compacted load to compare the two. The second writes its movie to
 * disk, loads it through a QvxLoader and asks the finished definition for fonts by name and style.
 * Compaction is switched on by putting a QvxCompactFontParams state before a load; it stays in
 * force for later loads, so tests that want both kinds run the plain one first or clear the state.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxSwfTypeface.h"
#include "fonts/compact/QvxCompactFlatTypeface.h"
#include "fonts/compact/QvxCompactFontParams.h"
#include "fonts/compact/QvxCompactFontWriter.h"
#include "fonts/compact/QvxCompactTypeface.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/states/QvxState.h"
#include "render/shape/QvxShapeBase.h"
#include "tests/loader/LoadProcessTestSupport.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileLoader.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfFontWriter.h"

namespace
{
// Glyph order matters to the tests: 'A' is index 0 and 'B' index 1. The y axis points down, so
// outlines above the baseline have negative y. Kerning is keyed by character codes, not by glyph
// indices.
SwfTestFont Sample(uint16_t id)
{
    SwfTestFont font;
    font.id = id;
    font.name = "Sample";
    SwfTestGlyph a;
    a.code = 'A';
    a.advance = 600;
    a.contours.push_back(SwfTestGlyph::Polygon({{0, 0}, {300, -700}, {600, 0}}));
    SwfTestGlyph b;
    b.code = 'B';
    b.advance = 500;
    b.contours.push_back(SwfTestGlyph::Polygon({{0, 0}, {0, -700}, {400, -700}, {400, 0}}));
    font.glyphs = {a, b};
    font.kerning = {{'A', 'B', -40}};
    return font;
}

// A compacted string of one glyph 'x' at N = 512.
std::vector<uint8_t> CompactedString()
{
    // Starts with one reference, which is dropped at the end once the bytes have been copied out.
    auto* font = new QvxCompactTypeface;
    {
        // The inner block ends the writer's life before the typeface it writes into is finished
        // and copied.
        QvxCompactFontWriter writer(font->Output());
        // Metrics are in units of the 512 nominal size, while the typeface answers in 1024ths: the
        // ascent 400 is read back as 400 * 1024 / 512 = 800 and the advance 256 below as 512.
        writer.StartFont("Packed", kQvxFontItalic, 512, 400, 100, 0);
        writer.ClearPath();
        writer.MoveTo(0, 0);
        writer.LineTo(100, 0);
        writer.LineTo(100, -200);
        writer.EndGlyph(false);
        writer.SetGlyphCode(0, 'x');
        writer.SetGlyphAdvance(0, 256);
        writer.EndFont();
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(font->FinishCompacting());
    // The size is asked for after finishing, when the string is complete.
    std::vector<uint8_t> bytes(font->StringSize());
    font->CopyString(bytes.data());
    font->Release();
    return bytes;
}

class QvxFontTagLoadersTest : public LoadProcessTest
{
protected:
    // The state remains in m_states for every later Load of the same test until it is replaced or
    // set to null. Releasing right after PutState relies on the states having taken a reference of
    // their own.
    void InstallCompactParams(uint32_t n, bool merge)
    {
        auto* params = new QvxCompactFontParams(n, merge);
        m_states->PutState(kQvxStateCompactFontParams, params);
        params->Release();
    }

    // The errors and warnings of the last load that concern fonts (the movies' other
    // tags may have their own).
    std::string FontErrors() const
    {
        // An empty result means that no font complaint was logged, which is what the callers
        // compare with. Entries are joined without a separator.
        std::string text;
        for (const CapturingLog::Entry& e : m_log->entries)
        {
            if (e.type != kQvxLogError && e.type != kQvxLogWarning)
                continue;
            // The match is made on a lower-case copy so that "Font" and "font" both count, while
            // the text returned keeps its own case.
            std::string lower = e.text;
            // tolower is defined for unsigned char values and EOF, so a negative char has to be
            // cast first.
            for (char& ch : lower)
                ch = char(tolower((unsigned char)ch));
            if (lower.find("font") != std::string::npos || lower.find("glyph") != std::string::npos)
                text += e.text;
        }
        return text;
    }

    // DefineFont2 (id 1), DefineFont (id 2) with its DefineFontInfo2, ShowFrame.
    SwfTags FontTags(bool exported, uint32_t exporterFlags)
    {
        SwfTags tags;
        // The exporter tag comes first, before the fonts whose loading its flags influence.
        if (exported)
            tags.Add(1000, ExporterInfoBody(0x400, exporterFlags, 13, "", "movie.swf"));
        SwfTestFont one = Sample(1);
        tags.Add(48, one.DefineFont2(48));
        // A DefineFont body carries outlines alone. Name, bold style and character codes reach
        // font 2 through the DefineFontInfo2 that follows, so that tag must come after the font
        // and carry the same id.
        SwfTestFont two = Sample(2);
        two.name = "Old";
        two.bold = true;
        tags.Add(10, two.DefineFont());
        tags.Add(62, two.DefineFontInfo(62));
        tags.ShowFrame();
        tags.End();
        return tags;
    }
};

// Without compaction parameters both kinds of font tag must end as QvxSwfTypeface.
TEST_F(QvxFontTagLoadersTest, FontTagsMakeSwfTypefacesRegisteredUnderTheirIds)
{
    QvxMovieLoadData* data = Load(FontTags(false, 0));
    ASSERT_TRUE(m_headerRead);
    auto* one = dynamic_cast<QvxSwfTypeface*>(data->FontDataById(1));
    auto* two = dynamic_cast<QvxSwfTypeface*>(data->FontDataById(2));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(one->Name(), "Sample");
    EXPECT_EQ(one->GlyphIndexOf('B'), 1);
    EXPECT_FLOAT_EQ(one->KerningBetween('A', 'B'), -40.0f);
    EXPECT_STREQ(two->Name(), "Old");
    EXPECT_TRUE(two->IsBold());
    // DefineFont has no codes, so finding 'A' shows that the info tag was applied to the font
    // already registered.
    EXPECT_EQ(two->GlyphIndexOf('A'), 0);
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "  Font: id = 1\n"));
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "  Font: id = 2\n"));
    // Both fonts are listed for the binding, in tag order.
    QvxFontRecord* first = data->FirstFontRecord();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->characterId, 1u);
    // The records form a linked list whose next pointer is atomic and typed as a base node, hence
    // load() and the cast back to QvxFontRecord.
    ASSERT_NE(first->next.load(), nullptr);
    EXPECT_EQ(static_cast<QvxFontRecord*>(first->next.load())->characterId, 2u);
}

// Three loads share one installed state, so the differences between them come from the movies
// alone.
TEST_F(QvxFontTagLoadersTest, CompactFontParamsCompactDefineFont2UnlessGlyphsWereStripped)
{
    InstallCompactParams(256, true);
    QvxMovieLoadData* data = Load(FontTags(false, 0));
    auto* compact = dynamic_cast<QvxCompactTypeface*>(data->FontDataById(1));
    ASSERT_NE(compact, nullptr);
    EXPECT_EQ(compact->NominalSize(), 256);
    EXPECT_EQ(compact->GlyphIndexOf('B'), 1);
    // 600 in 1024ths is 150 at size 256 and the kerning -40 is -10. Both are whole numbers, so
    // they come back exactly and need no tolerance.
    EXPECT_FLOAT_EQ(compact->AdvanceOf(0), 600.0f);
    EXPECT_FLOAT_EQ(compact->KerningBetween('A', 'B'), -40.0f);
    // DefineFont is never compacted.
    EXPECT_NE(dynamic_cast<QvxSwfTypeface*>(data->FontDataById(2)), nullptr);

    // Exporter flag 0x10 must keep font 1 a SWF typeface although the parameters are still
    // installed.
    data = Load(FontTags(true, 0x10), 1, "QVX");
    EXPECT_NE(dynamic_cast<QvxSwfTypeface*>(data->FontDataById(1)), nullptr);
    // The same movie with that flag cleared is compacted again, which shows that the flag decides
    // and not the exporter tag or the signature.
    data = Load(FontTags(true, 0), 1, "QVX");
    EXPECT_NE(dynamic_cast<QvxCompactTypeface*>(data->FontDataById(1)), nullptr);
}

TEST_F(QvxFontTagLoadersTest, DefineCompactedFontIsReadInPlaceAndAShortOneRefused)
{
    // The tag body is the 16-bit font id, low byte first, followed directly by the compacted
    // string.
    std::vector<uint8_t> body = {7, 0};
    std::vector<uint8_t> string = CompactedString();
    body.insert(body.end(), string.begin(), string.end());
    SwfTags tags;
    tags.Add(1000, ExporterInfoBody(0x400, 0, 13, "", "movie.swf"));
    tags.Add(1005, body);
    // One byte cannot hold a 16-bit id. The loader must log this and register nothing, while font
    // 7 before it stays usable.
    tags.Add(1005, {8});
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags, 1, "QVX");
    auto* flat = dynamic_cast<QvxCompactFlatTypeface*>(data->FontDataById(7));
    ASSERT_NE(flat, nullptr);
    EXPECT_STREQ(flat->Name(), "Packed");
    EXPECT_EQ(flat->Flags(), uint32_t(kQvxFontItalic));
    EXPECT_FLOAT_EQ(flat->Ascent(), 800.0f);
    EXPECT_FLOAT_EQ(flat->AdvanceOf(flat->GlyphIndexOf('x')), 512.0f);
    EXPECT_EQ(data->FontDataById(8), nullptr);
    EXPECT_TRUE(m_log->Has(kQvxLogError, "is shorter than its font id"));
}

TEST_F(QvxFontTagLoadersTest, FontInfoWithoutItsFontIsReported)
{
    SwfTags tags;
    // Font info for id 9 in a movie that defines no font at all, so the lookup of its font has to
    // fail.
    tags.Add(13, Sample(9).DefineFontInfo(13));
    tags.ShowFrame();
    tags.End();
    Load(tags);
    EXPECT_TRUE(m_log->Has(kQvxLogError, "Qvx_DefineFontInfoLoader: can't find QvxFontResource w/ id 9\n"));
}

TEST_F(QvxFontTagLoadersTest, NamedFontWithoutGlyphsIsLeftUnmarkedForTheBinding)
{
    // Binding may still find the font with glyphs in another movie; a placeholder mark
    // given while loading would outlive such a substitution.
    SwfTestFont device;
    device.id = 3;
    device.name = "Verdana";
    // With no glyphs and no layout, just the name is left, as for a font the player is expected to
    // supply.
    device.hasLayout = false;
    SwfTags tags;
    tags.Add(48, device.DefineFont2(48));
    // A font with outlines in the same movie guards against HasOutlines answering false for
    // everything.
    tags.Add(48, Sample(5).DefineFont2(48));
    tags.ShowFrame();
    tags.End();
    // The plain pass has to come first, because the parameters installed in the second one stay in
    // the states.
    for (bool compacting : {false, true})
    {
        if (compacting)
            InstallCompactParams(512, false);
        QvxMovieLoadData* data = Load(tags);
        ASSERT_NE(data->FontDataById(3), nullptr) << compacting;
        EXPECT_STREQ(data->FontDataById(3)->Name(), "Verdana");
        EXPECT_FALSE(data->FontDataById(3)->HasOutlines()) << compacting;
        EXPECT_FALSE(data->FontDataById(3)->Flags() & kQvxFontNameOnly) << compacting;
        EXPECT_TRUE(data->FontDataById(5)->HasOutlines()) << compacting;
    }
}

// The font tags of the corpus go through the loaders: each font id gets the typeface its
// tag calls for, DefineFontInfo completes its DefineFont, and a compacted load answers the
// same names, codes and advances (within one unit of the nominal size) as a plain one.
TEST_F(QvxFontTagLoadersTest, CorpusFontsLoadUnderTheirIdsAndCompactToTheSameCodesAndAdvances)
{
    const uint32_t n = 256;
    int fonts = 0, compacted = 0, infos = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        bool hasFonts = false;
        // Tags 10, 48 and 75 are DefineFont, DefineFont2 and DefineFont3.
        for (int code : {10, 48, 75})
            hasFonts = hasFonts || entry.tagCounts.count(code);
        if (!hasFonts || entry.signature == "ZWS")
            continue;
        std::vector<uint8_t> bytes = ReadBytesFromFile(Corpus::Dir() + "/" + entry.file);
        // Removes the parameters that the previous movie's compacted load left behind, so that
        // this load is a plain one.
        m_states->PutState(kQvxStateCompactFontParams, nullptr);
        // Observer and log gather entries across loads, so both are emptied before the counts and
        // errors of this movie are taken.
        m_observer->tags.clear();
        m_log->entries.clear();
        Load(bytes);
        ASSERT_TRUE(m_headerRead) << entry.file;
        size_t tagCount = 0;
        for (const SeenTag& tag : m_observer->tags)
            if (!tag.inside && (tag.code == 10 || tag.code == 48 || tag.code == 75))
                ++tagCount;
        for (const SeenTag& tag : m_observer->tags)
            if (!tag.inside && (tag.code == 13 || tag.code == 62))
                ++infos;

        // The plain load: one record per font tag, each a SWF typeface.
        QvxMovieData* plainMovie = m_movie;
        // The second Load below puts another movie in m_movie. This reference keeps the plain one
        // and its records alive for the comparison, until the Release at the end of the loop.
        plainMovie->AddRef();
        QvxMovieLoadData* plain = plainMovie->LoadData();
        size_t records = 0;
        for (QvxFontRecord* r = plain->FirstFontRecord(); r; r = static_cast<QvxFontRecord*>(r->next.load()))
        {
            ++records;
            auto* swf = dynamic_cast<QvxSwfTypeface*>(r->font);
            ASSERT_NE(swf, nullptr) << entry.file << " font " << r->characterId;
            for (uint32_t g = 0; g < swf->GlyphCount() && swf->HasOutlines(); ++g)
            {
                int32_t code = swf->CodeOfGlyph(int32_t(g));
                ASSERT_GE(code, 0) << entry.file << " font " << r->characterId << " glyph " << g;
                // Some glyph must be found for the code, but not necessarily g, since two glyphs
                // of a font may carry the same code.
                EXPECT_GE(swf->GlyphIndexOf(uint32_t(code)), 0) << entry.file << " glyph " << g;
            }
        }
        EXPECT_EQ(records, tagCount) << entry.file;
        EXPECT_EQ(FontErrors(), "") << entry.file;
        fonts += int(records);

        // The compacted load of the same movie.
        InstallCompactParams(n, true);
        // Leaves just the compacted load's messages for the check after the loop.
        m_log->entries.clear();
        Load(bytes);
        // The walk goes over the plain movie's records and looks up each id in the compacted
        // movie.
        for (QvxFontRecord* r = plain->FirstFontRecord(); r; r = static_cast<QvxFontRecord*>(r->next.load()))
        {
            std::string where = entry.file + " font " + std::to_string(r->characterId);
            QvxTypeface* font = static_cast<QvxTypeface*>(m_movie->LoadData()->FontDataById(r->characterId));
            ASSERT_NE(font, nullptr) << where;
            // The plain pass asserted this type for each record, so no dynamic_cast is needed.
            auto* swf = static_cast<QvxSwfTypeface*>(r->font);
            auto* compact = dynamic_cast<QvxCompactTypeface*>(font);
            if (!compact)
            {
                // Only DefineFont stays a SWF typeface.
                EXPECT_NE(dynamic_cast<QvxSwfTypeface*>(font), nullptr) << where;
                continue;
            }
            ++compacted;
            // A SWF typeface may have a null name, where the compact one answers an empty string.
            EXPECT_STREQ(compact->Name(), swf->Name() ? swf->Name() : "") << where;
            ASSERT_EQ(compact->GlyphCount(), swf->GlyphCount()) << where;
            if (!swf->HasOutlines() || (swf->Flags() & kQvxFontNoOutlines))
                continue;
            EXPECT_EQ(compact->IsBold(), swf->IsBold()) << where;
            EXPECT_EQ(compact->IsItalic(), swf->IsItalic()) << where;
            for (uint32_t g = 0; g < swf->GlyphCount(); ++g)
            {
                EXPECT_EQ(compact->CodeOfGlyph(int32_t(g)), swf->CodeOfGlyph(int32_t(g))) << where << " glyph " << g;
                // Advances exist only with layout data. One unit at size 256 is 1024 / 256 = 4 of
                // the units compared here, which is the error allowed for rounding to the coarser
                // grid.
                if (swf->Flags() & kQvxFontHasLayout)
                    EXPECT_NEAR(compact->AdvanceOf(int32_t(g)), swf->AdvanceOf(int32_t(g)), 1024.0f / n)
                        << where << " glyph " << g;
                // GlyphShapeAt hands out a reference that the caller must release, and null for a
                // glyph without a shape.
                QvxShapeBase* shape = compact->GlyphShapeAt(int32_t(g));
                if (shape)
                {
                    // An outline survives compaction only where the SWF glyph had one.
                    QvxShapeBase* original = swf->GlyphShapeAt(int32_t(g));
                    EXPECT_NE(original, nullptr) << where << " glyph " << g;
                    if (original)
                        original->Release();
                    shape->Release();
                }
            }
        }
        EXPECT_EQ(FontErrors(), "") << entry.file;
        plainMovie->Release();
    }
    // The lower bounds keep the test from passing on a corpus where nearly everything was skipped.
    EXPECT_GT(fonts, 20);
    EXPECT_GT(compacted, 15);
    EXPECT_GT(infos, 0);
}

// The fonts of a loaded and bound movie as the movie definition finds them by name and
// style.
class QvxMovieFontsTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_loader = NewFileLoader();
        m_log = new CapturingLog;
        m_loader->PutState(0, m_log);
        // The loader's reference keeps the log alive from here on, so m_log may be used until the
        // loader is deleted.
        m_log->Release();
    }
    void TearDown() override
    {
        // Definitions go before the loader that made them, and both before the kernel shuts down.
        for (QvxMovieDefinition* definition : m_loaded)
            definition->Release();
        delete m_loader;
        KernelTest::TearDown();
    }

    // One movie with a font of each kind: DefineFont2 (1), DefineFont with info (2), a name
    // without glyphs (3) and a compacted font (7). The result belongs to m_loaded, so callers must
    // not release it; it is null when loading fails.
    QvxMovieDefinition* LoadFonts(const std::string& name)
    {
        SwfTags tags;
        tags.Add(1000, ExporterInfoBody(0x400, 0, 13, "", "movie.swf"));
        tags.Add(48, Sample(1).DefineFont2(48));
        SwfTestFont old = Sample(2);
        old.name = "Old";
        old.bold = true;
        tags.Add(10, old.DefineFont());
        tags.Add(62, old.DefineFontInfo(62));
        SwfTestFont device;
        device.id = 3;
        device.name = "Verdana";
        device.hasLayout = false;
        tags.Add(48, device.DefineFont2(48));
        std::vector<uint8_t> packed = {7, 0};
        std::vector<uint8_t> string = CompactedString();
        packed.insert(packed.end(), string.begin(), string.end());
        tags.Add(1005, packed);
        tags.ShowFrame();
        tags.End();
        SwfMovie movie;
        movie.tags = tags;
        std::string path = m_dir / name;
        EXPECT_TRUE(WriteBytesToFile(path, movie.BuildWithSignature("QVX")));
        // The caller queries the definition as soon as this returns, so loading and binding have
        // to be complete by then.
        QvxMovieDefinition* definition = m_loader->LoadMovie(path.c_str(), kQvxLoaderRunNow);
        if (definition)
            m_loaded.push_back(definition);
        return definition;
    }

    // Null passes through, so that a search without result can be compared directly with nullptr.
    static QvxTypeface* TypefaceOf(QvxResource* resource)
    {
        return resource ? static_cast<QvxFontResource*>(resource)->Typeface() : nullptr;
    }

    QvxLoader* m_loader = nullptr;
    CapturingLog* m_log = nullptr;
    TempDir m_dir;
    // Holds one reference for each definition, released in TearDown.
    std::vector<QvxMovieDefinition*> m_loaded;
};

TEST_F(QvxMovieFontsTest, DefinitionFindsEveryFontKindByNameAndStyleAndMarksGlyphlessNames)
{
    for (bool compacting : {false, true})
    {
        if (compacting)
        {
            auto* params = new QvxCompactFontParams(256, true);
            m_loader->PutState(0, params);
            params->Release();
        }
        // The first pass's definition is still loaded during the second, so each pass gets a file
        // name of its own.
        QvxMovieDefinition* definition = LoadFonts(compacting ? "compact.swf" : "plain.swf");
        ASSERT_NE(definition, nullptr) << m_log->Text();
        QvxMovieLoadData* data = definition->MovieData()->LoadData();
        const struct
        {
            // Names match regardless of case, but the style must agree exactly: bold "Sample" and
            // regular "Old" are not found although fonts of those names exist.
            const char* name;
            uint32_t style;
            uint32_t id; // 0: none
            uint32_t result;
        } cases[] = {
            {"sample", 0, 1, QvxFontSearchInfo::kOwnFont},
            {"Sample", kQvxFontStyleBold, 0, QvxFontSearchInfo::kNotFound},
            {"OLD", kQvxFontStyleBold, 2, QvxFontSearchInfo::kOwnFont},
            {"Old", 0, 0, QvxFontSearchInfo::kNotFound},
            {"Verdana", 0, 3, QvxFontSearchInfo::kFontLibraryPlaceholder},
            {"packed", kQvxFontStyleItalic, 7, QvxFontSearchInfo::kOwnFont},
            {"Packed", 0, 0, QvxFontSearchInfo::kNotFound},
        };
        for (const auto& c : cases)
        {
            QvxFontSearchInfo info;
            QvxResource* found = definition->FontByName(c.name, c.style, &info);
            // The search must answer the very typeface registered under the id, not merely an
            // equal one.
            EXPECT_EQ(TypefaceOf(found), c.id ? data->FontDataById(c.id) : nullptr) << c.name << compacting;
            EXPECT_EQ(info.result, c.result) << c.name << compacting;
        }
        QvxTypeface* sample = TypefaceOf(definition->FontByName("Sample", 0, nullptr));
        ASSERT_NE(sample, nullptr);
        // Confirms that each pass really exercised the kind of typeface it is meant for.
        EXPECT_EQ(dynamic_cast<QvxCompactTypeface*>(sample) != nullptr, compacting);
        EXPECT_EQ(sample->GlyphIndexOf('B'), 1);
        EXPECT_FLOAT_EQ(sample->KerningBetween('A', 'B'), -40.0f);
        // No movie offered Verdana with glyphs: the binding made it a placeholder.
        EXPECT_TRUE(data->FontDataById(3)->Flags() & kQvxFontNameOnly);
        EXPECT_FALSE(data->FontDataById(1)->Flags() & kQvxFontNameOnly);
        EXPECT_EQ(m_log->Count(kQvxLogError), 0u) << m_log->Text();
    }
}
} // namespace
