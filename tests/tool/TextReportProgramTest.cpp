#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Corpus.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfTextWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace fs = std::filesystem;

namespace
{
const std::string kBom = "\xEF\xBB\xBF";

SwfTestGlyph Square(uint16_t code)
{
    SwfTestGlyph glyph;
    glyph.code = code;
    glyph.advance = 600;
    glyph.contours.push_back(SwfTestGlyph::Polygon({{100, 0}, {500, 0}, {500, 700}, {100, 700}}));
    return glyph;
}

EditTextSpec Field(uint16_t id, uint16_t fontId, const char* text, bool readOnly, bool html = false)
{
    EditTextSpec fieldDef;
    fieldDef.id = id;
    fieldDef.fontId = fontId;
    fieldDef.text = text;
    fieldDef.readOnly = readOnly;
    fieldDef.html = html;
    fieldDef.useOutlines = true;
    return fieldDef;
}

// Two fonts and three fields over them: a dynamic field, an HTML input field and an input
// field whose text differs from the first only in case; one more field inside a sprite.
SwfMovie TextMovie()
{
    SwfMovie movie;
    SwfTestFont arial;
    arial.id = 1;
    arial.name = "Arial";
    arial.bold = true;
    arial.glyphs = {Square('A'), Square('B')};
    movie.tags.Add(48, arial.DefineFont2());
    SwfTestFont courier;
    courier.id = 2;
    courier.name = "Courier";
    courier.italic = true;
    courier.hasLayout = false;
    courier.glyphs = {Square('C')};
    movie.tags.Add(48, courier.DefineFont2());
    movie.tags.Add(37, EditTextBody(Field(3, 1, "Hello", true)));
    movie.tags.Add(37, EditTextBody(Field(4, 2, "<p><b>it&apos;s &lt;ok&gt;</b></p>", false, true)));
    movie.tags.Add(37, EditTextBody(Field(5, 1, "HELLO", false)));
    SwfTags inner;
    inner.Add(37, EditTextBody(Field(7, 1, "Inside", true)));
    inner.ShowFrame();
    movie.tags.AddSprite(8, 1, inner);
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

// A report's lines after its byte-order mark, which it must start with.
std::vector<std::string> ReportLines(const std::string& path)
{
    const std::string text = ReadFileText(path);
    EXPECT_EQ(text.compare(0, 3, kBom), 0) << path;
    std::vector<std::string> lines;
    std::istringstream in(text.size() >= 3 ? text.substr(3) : std::string());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_TRUE(text.size() <= 3 || text.back() == '\n') << path;
    return lines;
}

bool IsHello(const std::string& line, const std::string& suffix = "")
{
    return line == "\"Hello\"" + suffix || line == "\"HELLO\"" + suffix;
}
} // namespace

// The converter writes the default-text list, then the font list, after the stripped
// movie, beside the movie's other outputs, with their progress lines.
TEST(TextReportProgramTest, ConverterWritesDefaultTextsAndFontListOfTheMovie)
{
    TempDir dir;
    fs::create_directories(dir / "In");
    ASSERT_TRUE(TextMovie().WriteFile(dir / "In/Movie.swf"));
    ProgramResult r = RunConverter({"In/Movie.swf", "-det", "-fntlst", "-d", "Out"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir / "Out/Movie.qvx"));
    const std::string progress = "Looking for dynamic textfields in 'In/Movie.swf'\n"
                                 "Saving list of unique default dynamic textfield text as 'Out/Movie.det'\n"
                                 "\n"
                                 "Looking for fonts in 'In/Movie.swf'\n"
                                 "Saving list of fonts as 'Out/Movie.fnt'\n"
                                 "\n";
    EXPECT_NE(r.out.find(progress), std::string::npos) << r.out;

    // Texts alike but for case are one line; HTML becomes its plain text.
    const std::vector<std::string> texts = ReportLines(dir / "Out/Movie.det");
    ASSERT_EQ(texts.size(), 2u);
    const std::set<std::string> textSet(texts.begin(), texts.end());
    EXPECT_EQ(textSet.count("\"it's <ok>\""), 1u);
    EXPECT_TRUE(IsHello(texts[0]) || IsHello(texts[1]));

    // Fonts first, then the heading, then the field lines with their font ids.
    const std::vector<std::string> list = ReportLines(dir / "Out/Movie.fnt");
    ASSERT_EQ(list.size(), 8u);
    const std::set<std::string> fonts(list.begin(), list.begin() + 2);
    const std::set<std::string> expectedFonts = {"Arial - Bold, 2 glyphs (I1)",
                                                 "Courier - Italic, 1 glyphs, static only (I2)"};
    EXPECT_EQ(fonts, expectedFonts);
    EXPECT_EQ(std::vector<std::string>(list.begin() + 2, list.begin() + 6),
              (std::vector<std::string>{"", "", "Textfield default text (font id)", ""}));
    const std::set<std::string> fields(list.begin() + 6, list.end());
    EXPECT_EQ(fields.count("\"it's <ok>\" - I2"), 1u);
    EXPECT_TRUE(IsHello(list[6], " - I1") || IsHello(list[7], " - I1"));
}

// -ddt lists only dynamic fields in ".ddt"; -upr names the file in upper case; -q
// silences the progress lines; without the options no report is written.
TEST(TextReportProgramTest, DynamicOnlyListIsNamedByTheCaseOptionsAndQuietPrintsNothing)
{
    TempDir dir;
    ASSERT_TRUE(TextMovie().WriteFile(dir / "Movie.swf"));
    ProgramResult r = RunConverter({"Movie.swf", "-ddt", "-upr", "-q"}, dir.Path());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Looking for"), std::string::npos) << r.out;
    const std::vector<std::string> texts = ReportLines(dir / "MOVIE.DDT");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "\"Hello\"");
    EXPECT_FALSE(fs::exists(dir / "MOVIE.DET"));
    EXPECT_FALSE(fs::exists(dir / "MOVIE.FNT"));

    ASSERT_TRUE(TextMovie().WriteFile(dir / "Plain.swf"));
    r = RunConverter({"Plain.swf", "-q"}, dir.Path());
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir / "Plain.qvx"));
    EXPECT_FALSE(fs::exists(dir / "Plain.det"));
    EXPECT_FALSE(fs::exists(dir / "Plain.fnt"));
}

// The corpus movies with edit-text fields get both reports from one converter run, each
// with a line for every distinct default text the movie's fields hold.
TEST(TextReportProgramTest, CorpusMoviesWithFieldsGetTheirReportsFromTheConverter)
{
    TempDir dir;
    const std::string out = dir / "Out";
    ProgramResult r = RunConverter(
        {Corpus::Dir() + "/movies/*edittext*.swf", "-det", "-fntlst", "-q", "-d", out}, dir.Path());
    EXPECT_EQ(r.err, "");
    int movies = 0;
    for (const std::string& file : Corpus::Files("movies"))
    {
        const std::string name = fs::path(file).stem().string();
        if (name.find("edittext") == std::string::npos)
            continue;
        ++movies;
        const std::vector<std::string> texts = ReportLines(out + "/" + name + ".det");
        const std::vector<std::string> list = ReportLines(out + "/" + name + ".fnt");
        const auto heading = std::find(list.begin(), list.end(), "Textfield default text (font id)");
        ASSERT_NE(heading, list.end()) << name;
        // Every text of the default-text list is a field line of the font list.
        for (const std::string& text : texts)
        {
            const bool listed = std::any_of(heading, list.end(), [&](const std::string& line) {
                return line.compare(0, text.size() + 3, text + " - ") == 0;
            });
            EXPECT_TRUE(listed) << name << ": " << text;
        }
    }
    EXPECT_GE(movies, 10);
}
