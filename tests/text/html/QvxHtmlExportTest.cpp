/*
 * Builds rich text documents in memory and compares their HTML export with literal strings, then
 * sends random documents through export and import and expects the same document back. Each test
 * gets a fresh format pool, and its documents draw their formats from that pool. The literal tests
 * pin down element nesting, attribute order, escaping and the conversion from twips to whole
 * units. The random test turns the exported UTF-8 into UTF-16, parses it into a second document
 * and compares paragraph formats, text and the visible values of each character.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"
#include "tests/support/TextDocumentChecker.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/QvxTextImage.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextDocument.h"
#include "text/html/QvxHtmlImport.h"

namespace
{
class QvxHtmlExportTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_pool = new QvxFormatPool(VMemory::GlobalHeap, false);
        m_doc = NewDocument();
    }
    void TearDown() override
    {
        // The document goes before the pool it was built on, so that its formats are given back
        // while the pool is still there.
        m_doc->Release();
        m_pool->Release();
        KernelTest::TearDown();
    }
    QvxTextDocument* NewDocument()
    {
        // The default format gets the same values as Defaults(), so text added without a format of
        // its own exports with the kFont tag.
        auto* doc = new QvxTextDocument(m_pool);
        QvxCharFormat defaults(VMemory::GlobalHeap);
        defaults.InitDefaults();
        doc->SetDefaultCharFormat(defaults);
        return doc;
    }
    std::string Html() const { return m_doc->ExportHtml().ToCStr(); }
    static QvxCharFormat Defaults()
    {
        QvxCharFormat f(VMemory::GlobalHeap);
        f.InitDefaults();
        return f;
    }

    QvxFormatPool* m_pool = nullptr;
    QvxTextDocument* m_doc = nullptr;
};

// Opening tag of a run with the InitDefaults() values. Letter spacing and alpha are left out at
// their defaults; the attribute test shows where they go when they are set.
const char* const kFont = "<FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" KERNING=\"0\">";

// Covers a fresh document and one emptied again. An end of -1 reaches to the end of the text, and
// no empty paragraph element may remain afterwards.
TEST_F(QvxHtmlExportTest, EmptyDocumentExportsNothing)
{
    EXPECT_EQ(Html(), "");
    m_doc->SetText("a\n", -1);
    m_doc->RemoveText(0, -1);
    EXPECT_EQ(Html(), "");
}

TEST_F(QvxHtmlExportTest, ParagraphsAndRunsHaveTheirFixedShape)
{
    const std::string font = kFont;
    m_doc->SetText("a", -1);
    EXPECT_EQ(Html(), "<TEXTFORMAT><P ALIGN=\"LEFT\">" + font + "a</FONT></P></TEXTFORMAT>");

    // Runs that differ in bold share one FONT element.
    QvxCharFormat bold = Defaults();
    bold.SetBold(true);
    m_doc->AppendText("b", -1, false, &bold, nullptr);
    EXPECT_EQ(Html(), "<TEXTFORMAT><P ALIGN=\"LEFT\">" + font + "a<B>b</B></FONT></P></TEXTFORMAT>");

    // The paragraph end is not written and the empty last paragraph adds nothing.
    m_doc->SetText("x<&\xC2\xA0>\"'\n", -1);
    EXPECT_EQ(Html(), "<TEXTFORMAT><P ALIGN=\"LEFT\">" + font +
                                       "x&lt;&amp;&nbsp;&gt;&quot;&apos;</FONT></P></TEXTFORMAT>");
}

TEST_F(QvxHtmlExportTest, FontAttributesAndParagraphAttributes)
{
    QvxCharFormat f = Defaults();
    // At 20 twips to the point this is 12.5, and SIZE carries just the whole 12.
    f.SetFontSizeTwips(250);
    f.SetFontName("Ar\"ial");
    // COLOR shows the low 24 bits, 12AB34; the alpha set next appears in its own ALPHA attribute.
    f.SetColor(0xFF12AB34);
    f.SetAlpha(0x80);
    // 25 / 20 = 1.25, written with six decimals, so the fraction that SIZE loses is kept here.
    f.SetLetterSpacingTwips(25);
    f.SetKerning(true);
    f.SetItalic(true);
    f.SetUnderline(true);
    // Quotes, angle brackets and the ampersand must all be escaped, or the quote would end the
    // HREF value early.
    f.SetUrl("http://x/?a=\"<b>\"&c");
    QvxParaFormat p;
    p.SetAlignment(QvxParaFormat::kCenter);
    p.SetIndent(-5);
    p.SetBlockIndent(2);
    p.SetLeftMargin(3);
    p.SetRightMargin(4);
    p.SetLeading(-1);
    // The count is set first, then the stops are filled in by index; the export joins them with
    // commas.
    p.SetTabStopsCount(3);
    p.SetTabStop(0, 10);
    p.SetTabStop(1, 20);
    p.SetTabStop(2, 35);
    m_doc->AppendText("t", -1, false, &f, &p);
    EXPECT_EQ(Html(),
              "<TEXTFORMAT INDENT=\"-5\" BLOCKINDENT=\"2\" LEFTMARGIN=\"3\" RIGHTMARGIN=\"4\" LEADING=\"-1\" "
              "TABSTOPS=\"10,20,35\"><P ALIGN=\"CENTER\"><FONT FACE=\"Ar&quot;ial\" SIZE=\"12\" COLOR=\"#12AB34\" "
              "LETTERSPACING=\"1.250000\" ALPHA=\"#80\" KERNING=\"1\"><A HREF=\"http://x/?a=&quot;&lt;b&gt;&quot;&amp;c\">"
              "<I><U>t</U></I></A></FONT></P></TEXTFORMAT>");
    QvxParaFormat bullet;
    bullet.SetBullet(true);
    bullet.SetAlignment(QvxParaFormat::kJustify);
    // Replacing the text must also leave the old formats behind: the expected output has neither
    // the indents of the first paragraph nor its font. A bullet paragraph is written as a list
    // item, which still carries its alignment.
    m_doc->SetText("u", -1);
    m_doc->SetParaFormat(bullet, 0, -1);
    EXPECT_EQ(Html(),
              "<TEXTFORMAT><LI ALIGN=\"JUSTIFY\">" + std::string(kFont) + "u</FONT></LI></TEXTFORMAT>");
}

TEST_F(QvxHtmlExportTest, ImagesAndCharactersBeyondTheBasicPlane)
{
    // The test keeps its own reference to the image until the end, next to whatever the format and
    // the document hold.
    QvxTextImage* image = new QvxTextImage;
    image->source = "pic\"1";
    image->id = "i<d";
    // Image measures are twips and come out divided by 20 without the fraction: 200 gives 10, -45
    // gives -2 and 40 gives 2. The height of 0 is not written at all.
    image->width = 200;
    image->height = 0;
    image->verticalSpace = -45;
    image->horizontalSpace = 40;
    image->alignment = 1;
    QvxCharFormat f = Defaults();
    f.SetImage(image);
    f.SetUrl("u");
    // D83D DE00 is a valid pair for U+1F600 and becomes four UTF-8 bytes. The low half DC00 and
    // the high half D800 stand alone, so each becomes U+FFFD. The final 0 ends the text, since the
    // length is passed as -1.
    const char16_t text[] = {0xD83D, 0xDE00, u'a', 0xDC00, 0xD800, 0};
    QvxCharFormat plain = Defaults();
    m_doc->AppendWideText(text, -1, false, &plain, nullptr);
    // An image sits on one character, here a space at position 0. The export writes the image in
    // place of that space, inside the link but outside the font element.
    m_doc->InsertText(u" ", 0, 1, false, &f, nullptr);
    EXPECT_EQ(Html(), "<TEXTFORMAT><P ALIGN=\"LEFT\"><A HREF=\"u\"><IMG SRC=\"pic&quot;1\" WIDTH=\"10\" "
                                   "VSPACE=\"-2\" HSPACE=\"2\" ID=\"i&lt;d\" ALIGN=\"right\"></A>" +
                                       std::string(kFont) +
                                       "\xF0\x9F\x98\x80"
                                       "a\xEF\xBF\xBD\xEF\xBF\xBD</FONT></P></TEXTFORMAT>");
    // Take the image out of f before giving up the test's reference, because f lives on until the
    // end of the test.
    f.SetImage(nullptr);
    image->Release();
}

// --- Round trip ----------------------------------------------------------------------

// UTF-8 to UTF-16 with surrogate pairs, as a host hands HTML to the wide reader.
std::u16string ToUtf16(const VString& s)
{
    std::u16string out;
    const char* cursor = s.ToCStr();
    // NextChar moves the cursor on and returns 0 at the terminator, which ends the loop.
    while (uint32_t c = VUTF8::NextChar(&cursor))
    {
        if (c >= 0x10000)
        {
            // For U+1F600 the offset is F600: its upper bits 3D give D83D, and its lower ten bits
            // 200 give DE00 on the next line.
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
            out.push_back(char16_t(c));
    }
    return out;
}

// What the HTML of a run carries: the values, not whether an unset value was stated.
std::string Visible(const QvxCharFormat& f)
{
    // Font names are lowered so that they compare without regard to case, and a dash stands for a
    // missing link.
    std::string out = std::to_string(f.IsBold()) + std::to_string(f.IsItalic()) + std::to_string(f.IsUnderline()) +
                      std::to_string(f.IsKerning()) + " " + std::to_string(f.GetFontSize()) + " " +
                      std::to_string(f.GetColor()) + " " + std::to_string(f.GetLetterSpacing()) + " " +
                      VString(f.GetFontName()).ToLower().ToCStr() + " " + (f.HasUrl() ? f.GetUrl().ToCStr() : "-");
    // The height is not part of the string; the random documents do not set one.
    if (const QvxTextImage* image = f.GetImage())
        out += std::string(" img ") + image->source.ToCStr() + " " + image->id.ToCStr() + " " +
               std::to_string(image->width) + " " + std::to_string(image->verticalSpace) + " " +
               std::to_string(image->horizontalSpace) + " " + std::to_string(image->alignment);
    return out;
}

TEST_F(QvxHtmlExportTest, ImportOfTheExportGivesTheDocumentBack)
{
    const char* const names[] = {"Arial", "Times New Roman", "Fa\"ce", "A&B", "<tag>", "x>y"};
    const char* const urls[] = {"", "http://a/b?c=d&e=f", "asfunction:f,\"x\"", "<b>", "j>k"};
    const char16_t alphabet[] = {u'a', u'Z', u' ', u'<', u'>', u'&', u'"', u'\'', 0xA0, u'\t', 0x4E2D, 0xE9};
    // A fixed seed gives the same documents on each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round)
    {
        QvxTextDocument* doc = NewDocument();
        std::vector<QvxTextImage*> images;
        const bool kerning = rng() % 2 == 0;  // kerning 0 reads back as not stated: one value per document
        const int paragraphs = 1 + int(rng() % 4);
        for (int p = 0; p < paragraphs; ++p)
        {
            QvxParaFormat pf;
            if (rng() % 4 == 0)
                pf.SetBullet(true);  // list items take no alignment
            else
                pf.SetAlignment(QvxParaFormat::Alignment(rng() % 4));
            // Ranges from -20 to 20, so negative indents are covered. Attributes skipped by these
            // draws must come back as not set.
            if (rng() % 3 == 0)
                pf.SetIndent(int16_t(int(rng() % 41) - 20));
            if (rng() % 3 == 0)
                pf.SetLeftMargin(uint16_t(rng() % 100));
            if (rng() % 3 == 0)
                pf.SetLeading(int16_t(int(rng() % 11) - 5));
            if (rng() % 3 == 0)
            {
                const uint32_t n = 1 + rng() % 4;
                pf.SetTabStopsCount(n);
                for (uint32_t i = 0; i < n; ++i)
                    pf.SetTabStop(i, int32_t(rng() % 500));
            }
            // Starts anew for each paragraph, so an image or paragraph end with no text before it
            // gets the default font.
            QvxCharFormat previous = Defaults();
            // Zero runs are possible and leave a paragraph that holds nothing but its end.
            const int runs = int(rng() % 4);
            for (int r = 0; r < runs; ++r)
            {
                QvxCharFormat f = Defaults();
                std::u16string text;
                if (rng() % 6 == 0)
                {
                    // An image takes the font of the text before it, without styles.
                    f = previous;
                    f.SetBold(false);
                    f.SetItalic(false);
                    f.SetUnderline(false);
                    auto* image = new QvxTextImage;
                    image->source = names[rng() % 6];
                    image->id = urls[rng() % 5];
                    // Multiples of 20, because the HTML carries whole units: 45 twips would be
                    // written as 2 and read back as 40.
                    image->width = int32_t(rng() % 50) * 20;
                    image->verticalSpace = (int32_t(rng() % 9) - 4) * 20;
                    image->alignment = uint8_t(rng() % 3);
                    f.SetImage(image);
                    images.push_back(image);
                    f.SetUrl(urls[rng() % 5]);
                    text.assign(1, u' ');
                }
                else
                {
                    f.SetFontName(names[rng() % 6]);
                    // Whole points from 1 to 72, for the same reason as the image measures.
                    f.SetFontSizeTwips(uint16_t(20 * (1 + rng() % 72)));
                    f.SetColor(0xFF000000u | (rng() & 0xFFFFFF));
                    f.SetAlpha(uint8_t(rng()));
                    // Any twip value from -100 to 100 will do, since the decimals keep it exact:
                    // 25 is written as 1.25 and read as 25.
                    f.SetLetterSpacingTwips(int16_t(int(rng() % 201) - 100));
                    f.SetBold(rng() % 2 == 0);
                    f.SetItalic(rng() % 2 == 0);
                    f.SetUnderline(rng() % 2 == 0);
                    if (kerning)
                        f.SetKerning(true);
                    f.SetUrl(urls[rng() % 5]);
                    for (int i = int(rng() % 6) + 1; i > 0; --i)
                    {
                        if (rng() % 8 == 0)
                        {
                            // Together with the next unit this gives U+1F600 to U+1F63F, so one
                            // draw adds two UTF-16 units.
                            text.push_back(0xD83D);
                            text.push_back(char16_t(0xDE00 + rng() % 64));
                        }
                        else
                            text.push_back(alphabet[rng() % 12]);
                    }
                    // Set for text runs alone: an image copies this format but does not change it,
                    // so a second image still follows the last text.
                    previous = f;
                }
                doc->AppendWideText(text.data(), ptrdiff_t(text.size()), false, &f, &pf);
            }
            // The alphabet has no line feed, so this is the one place where a paragraph ends, and
            // paragraph p is complete after it.
            doc->AppendWideText(u"\n", 1, false, &previous, &pf);
            // Appending merges paragraph formats: each paragraph gets exactly its own.
            QvxParaFormat* interned = m_pool->GetParaFormat(pf);
            doc->ParagraphAt(uint32_t(p))->SetParaFormatShared(interned);
            interned->Release();
        }
        const VString html = doc->ExportHtml();
        const std::u16string wide = ToUtf16(html);
        QvxTextDocument* back = NewDocument();
        // The import keeps images just when it has a list to put them in. Condensing stays off
        // below, as it would shorten runs of spaces.
        VArray<QvxHtmlImageRef> refs;
        ASSERT_TRUE(back->ParseHtmlWide(wide.data(), ptrdiff_t(wide.size()), &refs, true, false, nullptr, nullptr,
                                        nullptr));
        ASSERT_EQ(CheckTextDocument(*back), "") << html.ToCStr();
        // The count includes the empty last paragraph, which the export leaves out and the import
        // restores after the final paragraph end.
        ASSERT_EQ(back->ParagraphCount(), doc->ParagraphCount()) << html.ToCStr();
        for (uint32_t k = 0; k < doc->ParagraphCount(); ++k)
        {
            const QvxParagraph& a = *doc->ParagraphAt(k);
            const QvxParagraph& b = *back->ParagraphAt(k);
            ASSERT_EQ(std::u16string(b.Text(), b.LengthWithoutTerminator()),
                      std::u16string(a.Text(), a.LengthWithoutTerminator()))
                << "paragraph " << k << " of " << html.ToCStr();
            // The empty last paragraph is not written, nor is its format.
            if (k + 1 < doc->ParagraphCount())
            {
                ASSERT_TRUE(*a.GetParaFormat() == *b.GetParaFormat()) << "paragraph " << k << " of " << html.ToCStr();
            }
            // Compares unit by unit instead of run by run, so the two documents may split their
            // runs differently.
            for (uint32_t i = 0; i < a.LengthWithoutTerminator(); ++i)
            {
                if (a.Text()[i] == u'\n')
                    continue;  // paragraph ends are not written
                ASSERT_EQ(Visible(*b.GetCharFormatAt(i)), Visible(*a.GetCharFormatAt(i)))
                    << "paragraph " << k << " unit " << i << " of " << html.ToCStr();
            }
        }
        back->Release();
        doc->Release();
        // Drops the references from creation, after both documents have let go of theirs.
        for (QvxTextImage* image : images)
            image->Release();
    }
}
} // namespace
