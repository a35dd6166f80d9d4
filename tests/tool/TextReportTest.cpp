/*
 * Checks the helpers behind the text reports directly, without running the converter. They turn
 * HTML field text into plain text, collect lines with or without duplicates, name the report file
 * and lay out the default-text file. The tests share no state; each builds its own input and
 * compares the resulting strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/text/TextTestFonts.h"
#include "tool/DefaultTextReport.h"
#include "tool/ExportSettings.h"
#include "tool/TextReportFile.h"

namespace
{
class TextReportTest : public KernelTest
{
};
} // namespace

// Entities are known by their whole names; "&apos;" is an apostrophe, not an ampersand.
TEST_F(TextReportTest, HtmlToPlainTextDropsTagsAndTranslatesWholeEntityNames)
{
    struct Row
    {
        const char* html;
        const char* plain;
    };
    // Unknown entities, numeric ones included, vanish whole. An entity cut off by the end of the
    // text still counts if its full name matches: "&amp" gives "&", but "&ampersand" gives
    // nothing. An unclosed tag swallows the rest, and a broken UTF-8 byte becomes U+FFFD.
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
    // Plain Add does not look for duplicates, so "Lives" is stored again, at index 3 after the
    // empty line at index 2.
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
    // toUppercase is still set here, so this shows that lower case wins when both are on.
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
