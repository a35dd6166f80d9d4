/*
 * Parses small pieces of CSS into a style table and compares the whole table, written out as one
 * string, with the expected text. Describe() prints what a single style states, and
 * DescribeTable() puts the kind and name of each entry in front and joins the entries in sorted
 * order. Further tests look at what the strings can't show: whether a style keeps its address when
 * it is parsed again, how tag and class styles of one name stay apart, and how far a counted text
 * is read.
 */
#include "text/html/QvxStyleTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"

namespace
{
class QvxStyleTableTest : public KernelTest
{
};

// What a style states, in a fixed order.
std::string Describe(const QvxCssStyle& style)
{
    const QvxCharFormat& c = style.charFormat;
    const QvxParaFormat& p = style.paraFormat;
    std::string out;
    char buffer[64];
    // An item is printed when its Has bit is set, whatever its value. So "bold=0" means the rule
    // said normal, while no bold item means the rule said nothing about it.
    if (c.Has(QvxCharFormat::kHasColor))
    {
        std::snprintf(buffer, sizeof buffer, " color=%08X", unsigned(c.GetColor()));
        out += buffer;
    }
    if (c.Has(QvxCharFormat::kHasFontName))
        out += std::string(" font=") + c.GetFontName().ToCStr();
    if (c.Has(QvxCharFormat::kHasSize))
        out += " size=" + std::to_string(c.GetFontSize());
    if (c.Has(QvxCharFormat::kHasBold))
        out += " bold=" + std::to_string(c.IsBold());
    if (c.Has(QvxCharFormat::kHasItalic))
        out += " italic=" + std::to_string(c.IsItalic());
    if (c.Has(QvxCharFormat::kHasUnderline))
        out += " underline=" + std::to_string(c.IsUnderline());
    if (c.Has(QvxCharFormat::kHasKerning))
        out += " kerning=" + std::to_string(c.IsKerning());
    if (c.Has(QvxCharFormat::kHasLetterSpacing))
        out += " spacing=" + std::to_string(c.GetLetterSpacing());
    if (p.Has(QvxParaFormat::kHasAlignment))
        out += " align=" + std::to_string(int(p.GetAlignment()));
    if (p.Has(QvxParaFormat::kHasDisplay))
        out += " display=" + std::to_string(int(p.GetDisplay()));
    if (p.Has(QvxParaFormat::kHasLeftMargin))
        out += " left=" + std::to_string(p.GetLeftMargin());
    if (p.Has(QvxParaFormat::kHasRightMargin))
        out += " right=" + std::to_string(p.GetRightMargin());
    if (p.Has(QvxParaFormat::kHasIndent))
        out += " indent=" + std::to_string(p.GetIndent());
    return out;
}

// Every style as "kind:name{...}", sorted.
std::string DescribeTable(const QvxStyleTable& table)
{
    std::vector<std::string> styles;
    // The key is kind and name together, 0 for a tag and 1 for a class, so "p" and ".p" make two
    // entries: 0:p and 1:p.
    for (auto it = table.Begin(); !it.IsEnd(); ++it)
        styles.push_back(std::to_string(it.GetKey().kind) + ":" + it.GetKey().name.ToCStr() + "{" +
                         Describe(*it.GetValue()) + " }");
    // The expected strings must not depend on the order in which the table is walked. The sort is
    // by byte, which puts 0:P before 0:p and all tags before the classes.
    std::sort(styles.begin(), styles.end());
    std::string out;
    for (const std::string& s : styles)
        out += s;
    return out;
}

TEST_F(QvxStyleTableTest, CssRulesBecomeTheTablesStyles)
{
    struct Case
    {
        const char* css;
        bool accepted;
        const char* styles;
    };
    // An entry with empty braces is a style that exists but states nothing, as after a value that
    // could not be read. Sizes come out in twentieths: 12px gives 240 and a letter spacing of 1.25
    // gives 25. Margins drop their fraction, 4.7 to 4, and too large numbers stop at a limit,
    // 65535 for a margin and 32767 for spacing. Keyword values ignore case and may have a tail
    // ("italics"), but property names must match in case.
    const Case cases[] = {
        {"p{color:#FF0000}", true, "0:p{ color=FFFF0000 }"},
        {"p{color:#F00}", true, "0:p{ }"},
        {".note, h1 { font-weight: bold; }", true, "0:h1{ bold=1 }1:note{ bold=1 }"},
        {"a:hover{text-decoration:underline}", true, "0:a:hover{ underline=1 }"},
        {"a :hover{text-decoration:underline}", false, "0:a{ }"},
        {"p{font-size:12px}", true, "0:p{ size=240 }"},
        {"p{font-size:-3}", true, "0:p{ }"},
        {"p { color: #000000", true, "0:p{ }"},
        {"/* x */ p{color:#FF0000}", false, ""},
        {"p{font-family:Times New Roman}", true, "0:p{ font=Times }"},
        {"p{font-family:\"Times New Roman\", Arial}", true, "0:p{ font=Times New Roman,Arial }"},
        {"p{font-family:Arial, }", true, "0:p{ }"},
        {"p{font-family:#123}", true, "0:p{ }"},
        {"p{font-style:ITALIC}", true, "0:p{ italic=1 }"},
        {"p{font-style:italics}", true, "0:p{ italic=1 }"},
        {"p{font-style:ital}", true, "0:p{ }"},
        {"p{font-style:\"normal\"}", true, "0:p{ italic=0 }"},
        {"P{font-weight:bold} p{font-weight:normal}", true, "0:P{ bold=1 }0:p{ bold=0 }"},
        {"p{color:#FF0000} p{font-size:10}", true, "0:p{ size=200 }"},
        {"p{text-align:middle}", true, "0:p{ }"},
        {"p{text-align:center;margin-left:4.7;margin-right:99999;text-indent:3}", true,
         "0:p{ align=3 left=4 right=65535 indent=3 }"},
        {"p { color: ; font-size: 12 }", true, "0:p{ }"},
        {"p{font-size:12;;color:#FF0000}", false, "0:p{ size=240 }"},
        {"p{display:none} q{display:block} r{display:whatever} s{display:#1}", true,
         "0:p{ display=2 }0:q{ display=1 }0:r{ display=0 }0:s{ }"},
        {"p{kerning:true} q{kerning:false}", true, "0:p{ kerning=1 }0:q{ kerning=0 }"},
        {"p{letter-spacing:1.25} q{letter-spacing:99999}", true, "0:p{ spacing=25 }0:q{ spacing=32767 }"},
        {"p{Color:#FF0000}", true, "0:p{ }"},
        // Only ASCII digits have a value: an Arabic-Indic digit makes the number unread.
        {"p{font-size:\xD9\xA1\xD9\xA2}", true, "0:p{ }"},
        {".p{font-weight:bold} p{font-style:italic}", true, "0:p{ italic=1 }1:p{ bold=1 }"},
        {"", true, ""},
    };
    for (const Case& c : cases)
    {
        QvxStyleTable table;
        // Result and content are checked separately because a refused text can leave styles
        // behind: "a :hover" is refused, yet the table then holds an empty style for a.
        EXPECT_EQ(table.ParseCss(c.css, -1), c.accepted) << c.css;
        EXPECT_EQ(DescribeTable(table), c.styles) << c.css;
    }
}

TEST_F(QvxStyleTableTest, LookupsAndClearingKeepStylesApart)
{
    QvxStyleTable table;
    // Looking up a name in an empty table gives null and must not allocate, which the table size
    // of 0 confirms.
    EXPECT_EQ(table.GetStyle(QvxStyleTable::kTagStyle, "p"), nullptr);
    EXPECT_EQ(table.GetStyleWide(QvxStyleTable::kTagStyle, u"p"), nullptr);
    EXPECT_EQ(table.TableSize(), 0u);
    ASSERT_TRUE(table.ParseCss("p{font-weight:bold} .p{font-style:italic}", -1));
    QvxCssStyle* tag = table.GetStyle(QvxStyleTable::kTagStyle, "p");
    // The wide lookup is given the length 1 here; the call further up leaves it out and relies on
    // the terminator.
    QvxCssStyle* cls = table.GetStyleWide(QvxStyleTable::kClassStyle, u"p", 1);
    // These two stop the test on failure, since tag is dereferenced below.
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(cls, nullptr);
    EXPECT_NE(tag, cls);
    EXPECT_EQ(table.GetStyle(QvxStyleTable::kTagStyle, "P"), nullptr);
    // Parsing a selector again keeps the style's identity.
    ASSERT_TRUE(table.ParseCss("p{font-size:10}", -1));
    EXPECT_EQ(table.GetStyle(QvxStyleTable::kTagStyle, "p"), tag);
    // The second rule replaces what the style stated: bold is gone and only the size, 10 times 20,
    // is left in the same object.
    EXPECT_EQ(Describe(*tag), " size=200");
    table.ClearStyle(QvxStyleTable::kTagStyle, "absent");
    EXPECT_EQ(table.Size(), 2u);
    // The class style goes and the tag style of the same name stays at its address. The pointer
    // cls is not used after this line.
    table.ClearStyle(QvxStyleTable::kClassStyle, "p");
    EXPECT_EQ(table.GetStyle(QvxStyleTable::kClassStyle, "p"), nullptr);
    EXPECT_EQ(table.GetStyle(QvxStyleTable::kTagStyle, "p"), tag);
    table.ClearStyles();
    EXPECT_EQ(table.Size(), 0u);
    // Clearing gives up the slots as well as the entries, and the next style starts again with a
    // table of 8.
    EXPECT_EQ(table.TableSize(), 0u);
    ASSERT_TRUE(table.ParseCss("x{font-size:10}", -1));
    EXPECT_EQ(table.TableSize(), 8u);
}

TEST_F(QvxStyleTableTest, CountedCssTextIsReadOnlyUpToItsCount)
{
    QvxStyleTable table;
    const char css[] = "p{font-size:10}q{font-size:20}";
    // Fifteen characters are exactly "p{font-size:10}", so the rule for q directly behind them
    // must not be seen.
    EXPECT_TRUE(table.ParseCss(css, 15));
    EXPECT_EQ(DescribeTable(table), "0:p{ size=200 }");
    // A negative count, not just -1, means that the text runs to its terminator.
    EXPECT_TRUE(table.ParseCss(css, -3));
    EXPECT_TRUE(table.ParseCssWide(u"q{font-size:20}", -1));
    // Parsing p and q once more, narrow or wide, finds the existing entries, so the table ends
    // with two styles.
    EXPECT_EQ(table.Size(), 2u);
}
} // namespace
