/*
 * Tests the default-text report and the font list report, from the helpers that clean and collect
 * lines up to the files they write. A movie test builds a SWF in memory, writes it to a temporary
 * directory, reads it back through the loader and hands the definition to a report. The reports
 * visit fields in an order the tests do not fix, so expected text is built from the order a
 * visitor records, or lines are compared as a set. The fixture owns every loaded definition and
 * releases it before the loader goes. The last test repeats the file checks over the corpus
 * movies.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/states/QvxZlibState.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfTextWriter.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/text/TextTestFonts.h"
#include "text/field/QvxTextFieldCharacterDef.h"
#include "tool/args/ExportSettings.h"
#include "tool/reports/DefaultTextReport.h"
#include "tool/reports/FontListReport.h"
#include "tool/reports/TextReportFile.h"

namespace
{
class TextReportTest : public KernelTest
{
};

// The three bytes of the UTF-8 byte order mark. Both reports start their files with it, even when
// there is nothing to list, so expected file contents begin with this string.
const std::string kBom = "\xEF\xBB\xBF";

// Reports over movies that the loader read from files written for the test.
class TextReportMovieTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_loader = NewFileLoader();
        CapturingLog* log = new CapturingLog;
        // The fixture gives up its own reference right after handing the log over, so from here on
        // the log lives through the loader and needs no release in TearDown.
        m_loader->PutState(0, log);
        log->Release();
        m_settings.quiet = true;
    }
    void TearDown() override
    {
        // Order matters here: the definitions came from the loader, so they are released first,
        // then the loader is deleted, and the base fixture takes down the kernel last, when no
        // loader object is left that could still need it.
        for (QvxMovieDefinition* movie : m_movies)
            movie->Release();
        delete m_loader;
        KernelTest::TearDown();
    }

    // Writes the movie to the temporary directory and loads it without following imports. The
    // fixture keeps the returned reference, so tests must not release it. A failed load gives null
    // and is not stored, which lets TearDown release each entry unchecked. GoogleTest's ASSERT
    // macros need a void function, so this one uses EXPECT and callers must assert on the result
    // themselves.
    QvxMovieDefinition* Load(const SwfMovie& movie, const std::string& name = "movie.swf")
    {
        const std::string path = m_dir / name;
        EXPECT_TRUE(movie.WriteFile(path));
        QvxMovieDefinition* definition = m_loader->LoadMovie(path.c_str(), kQvxLoaderNoImports);
        EXPECT_NE(definition, nullptr);
        if (definition)
            m_movies.push_back(definition);
        return definition;
    }

    // Files a font under `id` beside what the movie defined.
    static void AddFont(QvxMovieDefinition* movie, uint16_t id, const char* name, uint32_t flags, uint32_t glyphs)
    {
        // The test's reference is dropped once the movie's load data holds the font under its id.
        // The fields' tags carry just a font id, so a font may be filed after the movie has been
        // loaded.
        QvxFontResource* font = NewTestFontResource(name, flags, glyphs);
        movie->MovieData()->LoadData()->AddHandle(id, font);
        font->Release();
    }

    // The ids of the movie's edit-text fields in the order the reports visit them.
    static std::vector<uint32_t> FieldOrder(QvxMovieDefinition* movie)
    {
        struct Order : QvxResourceVisitor
        {
            void Visit(QvxMovieDefinition*, QvxResource*, uint32_t id, const char*) override
            {
                // Character ids in a SWF file are 16 bits wide, so 0x10002 cannot come from a tag
                // of the test movie. Without this check the six fields of FieldMovie would be
                // counted as seven wherever that run-time field is visited.
                if (id != 0x10002)
                    ids.push_back(id);
            }
            std::vector<uint32_t> ids;
        } order;
        movie->ForEachResource(&order, QvxMovieDefinition::kVisitEditTexts);
        return order.ids;
    }

    // The reports are given the directory with its closing slash, as the unwritable path further
    // down is too.
    std::string Dir() const { return m_dir.Path() + "/"; }

    TempDir m_dir;
    QvxLoader* m_loader = nullptr;
    std::vector<QvxMovieDefinition*> m_movies;
    ExportSettings m_settings;
};

// Describes one edit text. Read-only means dynamic text, otherwise it is an input field. Without a
// font id the optional stays empty instead of holding 0.
EditTextSpec Field(uint16_t id, const char* text, bool readOnly, bool html = false,
                   std::optional<uint16_t> fontId = std::nullopt)
{
    EditTextSpec fieldDef;
    fieldDef.id = id;
    fieldDef.text = text;
    fieldDef.readOnly = readOnly;
    fieldDef.html = html;
    fieldDef.fontId = fontId;
    return fieldDef;
}

// Six fields: two texts alike but for case, two HTML texts, an empty text and an input
// field, and one more inside a sprite, which the movie does not keep.
SwfMovie FieldMovie()
{
    SwfMovie movie;
    const EditTextSpec fields[] = {
        Field(1, "Score", true),
        Field(2, "SCORE", false),
        Field(3, "<p>&lt;b&gt;</p>", true, true),
        Field(4, "it&apos;s&nbsp;", true, true),
        Field(5, "", true),
        Field(6, "Name", false),
    };
    for (const EditTextSpec& field : fields)
        movie.tags.Add(37, EditTextBody(field));
    // Field 7 sits in the sprite's own tag list. The tests expect six ids from the visit, so a
    // seventh would show that sprite content had leaked into the movie's own fields.
    SwfTags inner;
    inner.Add(37, EditTextBody(Field(7, "Inside", true)));
    inner.ShowFrame();
    movie.tags.AddSprite(10, 1, inner);
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

// The texts of FieldMovie as the default-text report shows them, by field id.
const std::map<uint32_t, std::string> kPlainTexts = {{1, "Score"}, {2, "SCORE"}, {3, "<b>"},
                                                     {4, "it's"},  {5, ""},      {6, "Name"}};

// The expected lines in the movie's visiting order; of two texts alike but for case the
// first visited stands.
std::string ExpectedTexts(const std::vector<uint32_t>& order, bool dynamicOnly)
{
    // For the order 1 to 6 this gives "Score", "<b>", "it's" and "Name", each quoted on its own
    // line: 2 repeats 1 and 5 is empty. With dynamicOnly it gives "Score", "<b>" and "it's". For
    // the order 6 to 1 the spelling "SCORE" would stand instead.
    std::string text;
    bool scoreSeen = false;
    for (uint32_t id : order)
    {
        // Fields 2 and 6 are the ones not read-only. They must be dropped before the check for
        // repeats: otherwise field 2, visited first, would mark the score text as seen and field 1
        // would be missing.
        if (dynamicOnly && (id == 2 || id == 6))
            continue;
        if (id == 1 || id == 2)
        {
            if (scoreSeen)
                continue;
            scoreSeen = true;
        }
        if (!kPlainTexts.at(id).empty())
            text += "\"" + kPlainTexts.at(id) + "\"\n";
    }
    return text;
}
} // namespace

// Entities are known by their whole names; "&apos;" is an apostrophe, not an ampersand.
TEST_F(TextReportTest, HtmlToPlainTextDropsTagsAndTranslatesWholeEntityNames)
{
    struct Row
    {
        const char* html;
        const char* plain;
    };
    // Besides whole entities, the rows fix the edges: names match in any case, unknown and numeric
    // entities vanish with their semicolon, and an unclosed tag is cut to the end of the text. At
    // the end of the text an entity needs no semicolon, so "&amp" still counts while "&ampersand"
    // is unknown and dropped. A lone 0xC3 is broken UTF-8 and becomes the replacement character EF
    // BF BD.
    const Row rows[] = {
        {"&lt;b&gt;", "<b>"},
        {"it&apos;s", "it's"},
        {"&quot;q&quot; &amp; &AMP;", "\"q\" & &"},
        {"a&nbsp;b", "ab"},
        {"&anything;x", "x"},
        {"&#65;x", "x"},
        {"<p align=\"left\"><font face=\"Arial\">Hello</font></p>", "Hello"},
        {"one<br/>two", "onetwo"},
        {"cut <b", "cut "},
        {"tail &amp", "tail &"},
        {"tail &ampersand", "tail "},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"bad \xC3 byte", "bad \xEF\xBF\xBD byte"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(HtmlToPlainText(row.html).ToCStr(), row.plain) << row.html;
}

TEST_F(TextReportTest, LinesDifferingOnlyInCaseAreAddedOnce)
{
    TextReportLines lines;
    EXPECT_TRUE(lines.AddWithoutDuplicate("Score"));
    EXPECT_FALSE(lines.AddWithoutDuplicate("SCORE"));
    EXPECT_TRUE(lines.AddWithoutDuplicate("Lives"));
    EXPECT_FALSE(lines.AddWithoutDuplicate("score"));
    EXPECT_TRUE(lines.AddWithoutDuplicate(""));
    EXPECT_FALSE(lines.AddWithoutDuplicate(""));
    // Plain Add does not look for repeats, so the list ends as "Score", "Lives", an empty line and
    // "Lives" again. The empty line counts as an entry and is refused the second time like other
    // text.
    EXPECT_TRUE(lines.Add("Lives"));
    ASSERT_EQ(lines.Size(), 4u);
    EXPECT_STREQ(lines[0].ToCStr(), "Score");
    EXPECT_STREQ(lines[1].ToCStr(), "Lives");
    EXPECT_STREQ(lines[3].ToCStr(), "Lives");
}

TEST_F(TextReportTest, ReportFileNamesFollowTheCaseOptions)
{
    ExportSettings settings;
    EXPECT_STREQ(ReportFileName("MyMovie", "det", settings).ToCStr(), "MyMovie.det");
    settings.toUppercase = true;
    EXPECT_STREQ(ReportFileName("MyMovie", "det", settings).ToCStr(), "MYMOVIE.DET");
    // Both options are now set, and lower case wins. The extension changes case together with the
    // name.
    settings.toLowercase = true;
    EXPECT_STREQ(ReportFileName("MyMovie", "fnt", settings).ToCStr(), "mymovie.fnt");
}

TEST_F(TextReportTest, DefaultTextFileLeavesOutEmptyLines)
{
    TextReportLines texts;
    texts.Add("Hello");
    texts.Add("");
    texts.Add("it's");
    EXPECT_STREQ(DefaultTextFileText(texts).ToCStr(), "\"Hello\"\n\"it's\"\n");
}

TEST_F(TextReportMovieTest, DefaultTextListHoldsDistinctPlainTextsOfTheMoviesOwnFields)
{
    QvxMovieDefinition* movie = Load(FieldMovie());
    ASSERT_NE(movie, nullptr);
    const std::vector<uint32_t> order = FieldOrder(movie);
    ASSERT_EQ(order.size(), 6u);

    m_settings.defaultTextReport = true;
    EXPECT_TRUE(DefaultTextReport::Write(movie, "movie.swf", Dir().c_str(), "movie", m_settings));
    EXPECT_EQ(ReadFileText(m_dir / "movie.det"), kBom + ExpectedTexts(order, false));
    // ReadFileText gives an empty string for a file that is not there. A .ddt file that had been
    // written would hold at least the byte order mark, so this shows that the first call wrote
    // none.
    EXPECT_EQ(ReadFileText(m_dir / "movie.ddt"), "");

    // Only dynamic (read-only) fields, in a file named in upper case.
    m_settings.defaultDynamicTextOnly = true;
    m_settings.toUppercase = true;
    EXPECT_TRUE(DefaultTextReport::Write(movie, "movie.swf", Dir().c_str(), "movie", m_settings));
    EXPECT_EQ(ReadFileText(m_dir / "MOVIE.DDT"), kBom + ExpectedTexts(order, true));
}

TEST_F(TextReportMovieTest, FontListNamesFontsThenFieldTextsWithTheirFontIds)
{
    SwfMovie source;
    // Font ids appear in hexadecimal behind an I, so 0x1A is listed as I1A. Fields 1 and 2 share
    // font 3 and differ in case once the tags are stripped, while field 4 repeats the text over
    // another font.
    source.tags.Add(37, EditTextBody(Field(1, "Hello", true, false, 3)));
    source.tags.Add(37, EditTextBody(Field(2, "<b>hello</b>", false, true, 3)));
    source.tags.Add(37, EditTextBody(Field(4, "Hello", true, false, 0x1A)));
    source.tags.ShowFrame();
    source.tags.End();
    QvxMovieDefinition* movie = Load(source);
    ASSERT_NE(movie, nullptr);
    AddFont(movie, 3, "Arial", kQvxFontBold | kQvxFontItalic | kQvxFontHasLayout, 95);
    AddFont(movie, 0x1A, "Verdana", kQvxFontItalic, 10);

    FontListReport report;
    report.Gather(movie);
    // Counting lines in a map makes the comparison independent of the visiting order, and still
    // catches a line that was listed twice.
    std::map<std::string, int> fonts;
    for (const VString& line : report.FontLines().Lines())
        ++fonts[line.ToCStr()];
    // A bold italic font shows as bold; a font without layout is for static text only.
    const std::map<std::string, int> expectedFonts = {{"Arial - Bold, 95 glyphs (I3)", 1},
                                                      {"Verdana - Italic, 10 glyphs, static only (I1A)", 1}};
    EXPECT_EQ(fonts, expectedFonts);
    // "Hello" and "hello" over the same font are one line; the same text over another
    // font is another; the run-time field is no field of the movie.
    std::map<std::string, int> fields;
    for (const VString& line : report.FieldLines().Lines())
        ++fields[line.ToCStr()];
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields.count("\"Hello\" - I1A"), 1u);
    // Which spelling stands depends on the field visited first, so either is accepted, but
    // together they must occur once.
    EXPECT_EQ(fields.count("\"Hello\" - I3") + fields.count("\"hello\" - I3"), 1u);

    m_settings.exportFontList = true;
    EXPECT_TRUE(FontListReport::Write(movie, "movie.swf", Dir().c_str(), "Movie", m_settings));
    // The lines come from the gathered report because their order is not fixed; the file must list
    // them in that same order. The first line break ends the last font line and the next two leave
    // empty lines, which is why a movie without fonts starts with two breaks, not three.
    const std::string expected = kBom + report.FontLines()[0].ToCStr() + "\n" + report.FontLines()[1].ToCStr() +
                                 "\n\n\nTextfield default text (font id)\n\n" + report.FieldLines()[0].ToCStr() +
                                 "\n" + report.FieldLines()[1].ToCStr() + "\n";
    EXPECT_EQ(ReadFileText(m_dir / "Movie.fnt"), expected);
}

TEST_F(TextReportMovieTest, MovieWithoutTextWritesOnlyTheHeadings)
{
    SwfMovie source;
    source.tags.ShowFrame();
    source.tags.End();
    QvxMovieDefinition* movie = Load(source);
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(FontListReport::Write(movie, "m.swf", Dir().c_str(), "m", m_settings));
    EXPECT_EQ(ReadFileText(m_dir / "m.fnt"), kBom + "\n\nTextfield default text (font id)\n\n");
    EXPECT_TRUE(DefaultTextReport::Write(movie, "m.swf", Dir().c_str(), "m", m_settings));
    EXPECT_EQ(ReadFileText(m_dir / "m.det"), kBom);
}

TEST_F(TextReportMovieTest, UnwritableDirectoryFailsWithoutAFile)
{
    QvxMovieDefinition* movie = Load(FieldMovie());
    ASSERT_NE(movie, nullptr);
    const std::string missing = m_dir / "no/such/dir/";
    EXPECT_FALSE(DefaultTextReport::Write(movie, "movie.swf", missing.c_str(), "movie", m_settings));
    EXPECT_FALSE(FontListReport::Write(movie, "movie.swf", missing.c_str(), "movie", m_settings));
    // Neither report creates the missing directories: Write returns false, and reading the path
    // back gives nothing.
    EXPECT_EQ(ReadFileText(missing + "movie.det"), "");
}

// Every corpus movie with text fields gets its three reports, each holding a line for
// every field the movie keeps.
TEST_F(TextReportMovieTest, CorpusMoviesWithTextFieldsGetTheirReports)
{
    int movies = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        // Tag 37 is DefineEditText, so movies without text fields are passed over, as are those
        // with the ZWS signature, which marks LZMA compression.
        if (entry.signature == "ZWS" || !entry.tagCounts.count(37))
            continue;
        const std::string path = Corpus::Dir() + "/" + entry.file;
        QvxMovieDefinition* movie = m_loader->LoadMovie(path.c_str(), kQvxLoaderNoImports);
        ASSERT_NE(movie, nullptr) << path;
        m_movies.push_back(movie);
        ++movies;
        const std::string base = "m" + std::to_string(movies);
        // A fresh copy for each movie keeps the dynamic-only switch set below from reaching the
        // next movie, whose first default-text report must go to the .det file.
        ExportSettings settings = m_settings;
        ASSERT_TRUE(FontListReport::Write(movie, path.c_str(), Dir().c_str(), base.c_str(), settings));
        ASSERT_TRUE(DefaultTextReport::Write(movie, path.c_str(), Dir().c_str(), base.c_str(), settings));
        settings.defaultDynamicTextOnly = true;
        ASSERT_TRUE(DefaultTextReport::Write(movie, path.c_str(), Dir().c_str(), base.c_str(), settings));

        FontListReport fonts;
        fonts.Gather(movie);
        DefaultTextReport texts(false);
        texts.Gather(movie);
        const std::string fnt = ReadFileText(m_dir / (base + ".fnt"));
        const std::string det = ReadFileText(m_dir / (base + ".det"));
        EXPECT_EQ(fnt.compare(0, 3, kBom), 0) << path;
        EXPECT_NE(fnt.find("\n\nTextfield default text (font id)\n\n"), std::string::npos) << path;
        EXPECT_GT(fonts.FieldLines().Size(), 0u) << path;
        for (const VString& line : fonts.FieldLines().Lines())
            EXPECT_NE(fnt.find(std::string(line.ToCStr()) + "\n"), std::string::npos) << path;
        EXPECT_EQ(det.compare(0, 3, kBom), 0) << path;
        // Empty texts are gathered but left out of the file, so they are not looked for.
        for (const VString& text : texts.Texts().Lines())
            if (!text.IsEmpty())
                EXPECT_NE(det.find("\"" + std::string(text.ToCStr()) + "\"\n"), std::string::npos) << path;
        EXPECT_EQ(ReadFileText(m_dir / (base + ".ddt")).compare(0, 3, kBom), 0) << path;
    }
    // Guards against a loop that passes because it found next to nothing to check.
    EXPECT_GT(movies, 30);
}
