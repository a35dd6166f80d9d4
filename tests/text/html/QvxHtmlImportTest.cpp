/*
 * Parses short HTML strings into text documents and checks the outcome in two ways: a one-line
 * description is compared with the expected one, and a checker looks for broken invariants in the
 * document. The documents of a test share the fixture's format pool and are released by the test
 * itself. Later tests turn to scale and failure: very deep or long input, pool purges in the
 * middle of an import, and a heap that runs out at many different limits. That last test builds
 * its own heap and pool, so that it can measure what is left over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"
#include "tests/support/TextDocumentChecker.h"
#include "tests/text/html/TextDocumentDescription.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/html/QvxHtmlImport.h"
#include "text/QvxParaFormat.h"
#include "text/html/QvxStyleTable.h"
#include "text/document/QvxTextDocument.h"
#include "text/document/QvxParagraph.h"
#include "text/QvxTextImage.h"

namespace
{
class QvxHtmlImportTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_pool = new QvxFormatPool(VMemory::GlobalHeap, false);
    }
    void TearDown() override
    {
        // Tests must have released their documents by now, since those were built on this pool.
        m_pool->Release();
        KernelTest::TearDown();
    }
    // A document with the default text format, filled from the HTML.
    QvxTextDocument* Import(const char* html, bool multiline, const QvxStyleTable* styles,
                            VArray<QvxHtmlImageRef>* images = nullptr, bool condense = false)
    {
        // The caller owns the returned document and must release it. Without styles no style sheet
        // applies, and without an image list images are dropped.
        auto* doc = new QvxTextDocument(m_pool);
        QvxCharFormat defaults(VMemory::GlobalHeap);
        defaults.InitDefaults();
        doc->SetDefaultCharFormat(defaults);
        // The length of -1 means up to the terminator. The result is not looked at, so a test sees
        // a refused import through the document alone.
        doc->ParseHtmlUtf8(html, -1, images, multiline, condense, styles, nullptr, nullptr);
        return doc;
    }

    QvxFormatPool* m_pool = nullptr;
};

TEST_F(QvxHtmlImportTest, HtmlBecomesParagraphsAndRuns)
{
    // The names hide and blk get their meaning from this sheet; without it they are unknown tags
    // whose text is simply kept. The a:link rule applies to anchors with an HREF, the plain a rule
    // to those without one too.
    QvxStyleTable styles;
    ASSERT_TRUE(styles.ParseCss("hide{display:none} blk{display:block} p{font-weight:bold} .red{color:#FF0000} "
                                "a{text-decoration:underline} a:link{font-weight:bold}",
                                -1));
    struct Case
    {
        const char* html;
        bool multiline;
        bool withStyles;
        // Paragraphs are separated by a bar. Each starts with its paragraph format in angle
        // brackets, followed by runs of text with their format in braces. Values equal to the
        // default are left out, so empty braces mean plain default text.
        const char* expected;
    };
    // Sizes and spacing are described in twips: SIZE +20 is absolute and gives 400, spacing 1.25
    // gives 25, and -0,5 with a decimal comma gives -10. Spacing of 99999 is clamped to 32767, the
    // 16-bit maximum. Negative sizes and block indents are ignored, and a tab stop list ends at
    // its first bad entry, so 10,20,x,40 leaves 10 and 20. An end tag also closes what is open
    // inside its element, but does nothing if no such element is open.
    const Case cases[] = {
        {"<P ALIGN=\"CENTER\">a</P><P>b</P>", true, false, "<a=3>a\\n{} | <>b\\n{} | <>"},
        {"<B>x<I>y</B>z</I>", true, false, "<>x{B}yz{BI}"},
        {"<FONT SIZE=\"-2\">a</FONT><FONT KERNING=\"0\">b</FONT><FONT SIZE=\"+20\" KERNING=\"1\">c</FONT>", true,
         false, "<>ab{}c{K size=400}"},
        // Kerning 0 unstates kerning; text after other text keeps what it does not state.
        {"<FONT KERNING=\"0\">b</FONT>", true, false, "<>b{k}"},
        {"a<BR>b<P>c</P>", false, false, "<>abc{}"},
        {"a<BR>b<SBR>c", true, false, "<>a\\n{} | <>b\\n{} | <>c{}"},
        {"a<hide>gone</hide>b<blk>c</blk>d", true, true, "<>a\\n{} | <>bc\\n{} | <>d{}"},
        {"a<hide>gone</hide>b", true, false, "<>agoneb{}"},
        {"<P>x</P><p>y</p>", true, true, "<>x\\n{} | <>y\\n{B} | <>"},
        {"<FONT LETTERSPACING=\"1.25\">a</FONT><FONT LETTERSPACING=\"-0,5\">b</FONT>", true, false,
         "<>a{ls=25}b{ls=-10}"},
        {"<FONT LETTERSPACING=\"99999\">a</FONT>", true, false, "<>a{ls=32767}"},
        {"<LI>a</LI><LI>b</LI>", true, false, "<bullet>a\\n{} | <bullet>b\\n{} | <>"},
        {"<TEXTFORMAT INDENT=\"5\" LEFTMARGIN=\"3\" TABSTOPS=\"[10, 20,30]\"><P>a</P></TEXTFORMAT>", true, false,
         "<indent=5 left=3 tabs=10,20,30>a\\n{} | <>"},
        {"<TEXTFORMAT TABSTOPS=\"10,20,x,40\" BLOCKINDENT=\"-1\" LEADING=\"-2\"><P>a</P></TEXTFORMAT>", true, false,
         "<leading=-2 tabs=10,20>a\\n{} | <>"},
        {"<FONT COLOR=\"#FF8000\" ALPHA=\"#80\" FACE=\"Arial\">a</FONT>", true, false,
         "<>a{color=FF8000 alpha=80 face=Arial}"},
        {"<P><B>a</P>b", true, false, "<>a\\n{B} | <>b{}"},
        {"<B>a</P>b", true, false, "<>ab{B}"},
        {"<foo>a</foo>", true, false, "<>a{}"},
        {"&lt;b&gt; &amp;", true, false, "<><b> &{}"},
        {"<SPAN CLASS=\"red\">a</SPAN><SPAN CLASS=\"RED\">b</SPAN>", true, true, "<>a{color=FF0000}b{}"},
        {"<A HREF=\"u\">a</A><A>b</A>", true, true, "<>a{BU url=u}b{U}"},
        {"<A HREF=\"u\">a</A>", true, false, "<>a{url=u}"},
        {"<P ALIGN=CENTER>a</P>", true, false, "<>"},
        {"a<TAB>b", true, false, "<>a\tb{}"},
        {"<P ALIGN=\"RIGHT\"/>a", true, false, "<a=1>a{}"},
        // Texts of one format are one run, whether split by markup or by elements.
        {"<B>a<BR>b</B><I>c</I><I>d</I>", false, false, "<>ab{B}cd{I}"},
    };
    for (const Case& c : cases)
    {
        QvxTextDocument* doc = Import(c.html, c.multiline, c.withStyles ? &styles : nullptr);
        EXPECT_EQ(DescribeDocument(*doc), c.expected) << c.html;
        EXPECT_EQ(CheckTextDocument(*doc), "") << c.html;
        doc->Release();
    }
}

TEST_F(QvxHtmlImportTest, ImageInsideALinkCarriesBoth)
{
    // Filled by the import with one entry for each image it keeps.
    VArray<QvxHtmlImageRef> images;
    QvxTextDocument* doc = Import(
        "<A HREF=\"u\"><IMG SRC=\"s\" WIDTH=\"10\" HEIGHT=\"-4\" HSPACE=\"-2\" ID=\"pic\" ALIGN=\"left\"></A>x", true,
        nullptr, &images);
    // The image takes up one character, a space, which carries the link as well. The x after the
    // closing tag has neither.
    EXPECT_EQ(DescribeDocument(*doc), "<> {url=u img=s}x{}");
    ASSERT_EQ(images.Size(), 1u);
    const QvxHtmlImageRef& ref = images[0];
    EXPECT_EQ(ref.source, "s");
    EXPECT_EQ(ref.id, "pic");
    // Pixels become twips: 10 * 20 = 200 and -2 * 20 = -40. A negative height becomes 0, while
    // negative spacing is allowed.
    EXPECT_EQ(ref.width, 200);
    EXPECT_EQ(ref.height, 0);
    EXPECT_EQ(ref.horizontalSpace, -40);
    EXPECT_EQ(ref.alignment, 2);
    // The entry names its paragraph by id, not by index.
    EXPECT_EQ(ref.paragraphId, int32_t(doc->ParagraphAt(0)->Id()));
    ASSERT_NE(ref.image, nullptr);
    // The image object held by the document has the same converted values as the list entry.
    EXPECT_EQ(ref.image->width, 200);
    EXPECT_EQ(ref.image->id, "pic");
    EXPECT_TRUE(doc->HoldsLinks());
    EXPECT_EQ(CheckTextDocument(*doc), "");
    doc->Release();
    // Without a list the image is dropped.
    doc = Import("<IMG SRC=\"s\">x", true, nullptr, nullptr);
    EXPECT_EQ(DescribeDocument(*doc), "<>x{}");
    doc->Release();
}

TEST_F(QvxHtmlImportTest, CondensingDropsLoneSpacesAtParagraphStarts)
{
    // The last argument turns condensing on. The lone space of the first paragraph goes and just
    // its end remains; in the second, space, tab and space shrink to one space.
    QvxTextDocument* doc = Import("<P> </P><P>a \t b</P>", true, nullptr, nullptr, true);
    EXPECT_EQ(DescribeDocument(*doc), "<>\\n{} | <>a b\\n{} | <>");
    doc->Release();
}

TEST_F(QvxHtmlImportTest, OnlyAnHrefMarksTheDocumentAsHoldingLinks)
{
    // An empty HREF still counts as a link, while a TARGET alone does not.
    const struct
    {
        const char* html;
        bool links;
    } cases[] = {{"<A>b</A>", false}, {"<A TARGET=\"x\">b</A>", false}, {"<A HREF=\"\">b</A>", true},
                 {"<A HREF=\"u\">b</A>", true}};
    for (const auto& c : cases)
    {
        QvxTextDocument* doc = Import(c.html, true, nullptr);
        EXPECT_EQ(doc->HoldsLinks(), c.links) << c.html;
        doc->Release();
    }
}

TEST_F(QvxHtmlImportTest, EmptyInputOnlyRestoresTheFinalParagraph)
{
    // Made without Import, as the return values matter here. Length 0 and a negative length other
    // than -1 are both refused, even with text behind the pointer, and the document keeps its
    // single paragraph.
    auto* doc = new QvxTextDocument(m_pool);
    EXPECT_FALSE(doc->ParseHtml(u"", 0, nullptr, true, false, nullptr, nullptr, nullptr));
    EXPECT_EQ(doc->ParagraphCount(), 1u);
    EXPECT_FALSE(doc->ParseHtmlUtf8("abc", -9, nullptr, true, false, nullptr, nullptr, nullptr));
    EXPECT_EQ(CheckTextDocument(*doc), "");
    doc->Release();
}

TEST_F(QvxHtmlImportTest, HostileInputsStayBounded)
{
    // A megabyte of nested tags keeps at most 1,024 elements open; the text still arrives.
    std::string nested;
    // 350,000 tags of three characters each make 1,050,000 characters.
    for (int i = 0; i < 350000; ++i)
        nested += "<b>";
    nested += "x";
    QvxTextDocument* doc = Import(nested.c_str(), true, nullptr);
    EXPECT_EQ(doc->GetText(), "x");
    doc->Release();

    // Beyond 1,024 open elements a start tag pushes nothing: its format does not apply.
    std::string deep;
    for (int i = 0; i < 1024; ++i)
        deep += "<B>";
    doc = Import((deep + "<I>x").c_str(), true, nullptr);
    EXPECT_EQ(DescribeDocument(*doc), "<>x{B}");
    doc->Release();
    doc = Import((deep.substr(3) + "<I>x").c_str(), true, nullptr);
    EXPECT_EQ(DescribeDocument(*doc), "<>x{BI}");
    doc->Release();

    std::string value = "<FONT FACE=\"" + std::string(1000000, 'a') + "\">y</FONT>";
    doc = Import(value.c_str(), true, nullptr);
    EXPECT_EQ(doc->GetText(), "y");
    doc->Release();

    std::string stops = "<TEXTFORMAT TABSTOPS=\"";
    // 100,000 stops of 1 and the closing 2 make the 100,001 expected below; the list is not cut
    // short.
    for (int i = 0; i < 100000; ++i)
        stops += "1,";
    stops += "2\"><P>z</P></TEXTFORMAT>";
    doc = Import(stops.c_str(), true, nullptr);
    uint32_t count = 0;
    doc->ParagraphAt(0)->GetParaFormat()->GetTabStops(&count);
    EXPECT_EQ(count, 100001u);
    doc->Release();

    // In order: a character number out of range, a number with no digits, broken UTF-8, and a tag
    // that never ends. The first two give U+FFFD and the last gives no text.
    const char* odd[] = {"&#99999999999;", "a&#x", "\xC3\x28\xE2\x82<b>\xF0\x9F", "<p a=\"1"};
    const char* texts[] = {"\xEF\xBF\xBD", "a\xEF\xBF\xBD", nullptr, ""};
    for (int i = 0; i < 4; ++i)
    {
        doc = Import(odd[i], true, nullptr);
        // A null entry means that the exact text is left open and just the invariants are checked.
        if (texts[i])
        {
            EXPECT_EQ(doc->GetText(), texts[i]) << i;
        }
        EXPECT_EQ(CheckTextDocument(*doc), "") << i;
        doc->Release();
    }
}
} // namespace

// An import with hundreds of formats crosses the pool's limit again and again, and each
// text leaves behind a pooled format that only the pool holds. The purges on the way
// must free only those: every run keeps a live format with its own size, held by the
// document and the pool alone, and a purge afterwards frees nothing the document uses.
TEST_F(QvxHtmlImportTest, PurgesDuringALongImportKeepEveryFormatTheDocumentHolds)
{
    std::string html;
    std::string expected = "<>";
    for (int size = 1; size <= 300; ++size)
    {
        const std::string text = "t" + std::to_string(size);
        html += "<FONT SIZE=\"" + std::to_string(size) + "\">" + text + "</FONT>";
        // Size 12 is the default and so shows as empty braces; size 20, for example, shows as 400.
        expected += text + "{" + (size == 12 ? "" : "size=" + std::to_string(size * 20)) + "}";
    }
    QvxTextDocument* doc = Import(html.c_str(), true, nullptr);
    ASSERT_EQ(DescribeDocument(*doc), expected);
    ASSERT_EQ(doc->ParagraphCount(), 1u);
    const QvxParagraph& paragraph = *doc->ParagraphAt(0);
    // Neighbouring texts differ in size, so none of the 300 runs may merge.
    ASSERT_EQ(paragraph.RunCount(), 300u);
    std::vector<const QvxCharFormat*> formats;
    for (uint32_t i = 0; i < paragraph.RunCount(); ++i)
    {
        // The addresses are kept to show later that the purge left the same objects in place, not
        // equal copies.
        formats.push_back(paragraph.RunAt(i).format);
        EXPECT_EQ(paragraph.RunAt(i).format->GetRefCount(), 2) << i;
    }
    m_pool->PurgeCharFormats(false);
    EXPECT_EQ(m_pool->FreeCharFormatCount(), 0u);
    // At least 300, because the pool may also hold formats that belong to no run, such as the
    // document's default.
    EXPECT_GE(m_pool->CharFormatCount(), 300u);
    for (uint32_t i = 0; i < paragraph.RunCount(); ++i)
    {
        EXPECT_EQ(paragraph.RunAt(i).format, formats[i]) << i;
        EXPECT_EQ(paragraph.RunAt(i).format->GetRefCount(), 2) << i;
    }
    EXPECT_EQ(DescribeDocument(*doc), expected);
    doc->Release();
    // With the document gone, each format left in the pool is held by the pool alone, so the next
    // purge can empty it.
    EXPECT_EQ(m_pool->FreeCharFormatCount(), m_pool->CharFormatCount());
    EXPECT_TRUE(m_pool->PurgeCharFormats(false));
    EXPECT_EQ(m_pool->CharFormatCount(), 0u);
}

TEST_F(QvxHtmlImportTest, ImportRefusedMemoryGivesBackWhatItReadAndLeavesAWholeDocument)
{
    // The import's working memory and the document come from a heap that refuses past its
    // limit. At every limit the import either reads the whole text or gives back all it
    // built; the document keeps its invariants (formats the pool could not file for want
    // of memory are used as they are), and releasing it leaves the heap empty.
    std::string html;
    std::string full;
    // Sizes run from 8 to 47 and then repeat, so 400 paragraphs need about forty font formats.
    // Each paragraph adds nine characters to the expected text, its end included.
    for (int i = 0; i < 400; ++i)
    {
        html += "<P>ab cd<B>e</B> <FONT SIZE=\"" + std::to_string(8 + i % 40) + "\">f</FONT></P>";
        full += "ab cde f\n";
    }
    struct Refuse : VHeapLimitHandler
    {
        // Returning false declines to make room, so the allocation that crossed the limit fails.
        bool OnLimitExceeded(VMemoryHeap*, size_t) override { return false; }
    } refuse;
    uint32_t givenBack = 0;
    // From 16 KB to 512 KB in steps of 8 KB, which makes 63 limits, so that memory runs out at
    // many different points of the import.
    for (uint32_t limit = 16 << 10; limit <= (512 << 10); limit += 8 << 10)
    {
        SCOPED_TRACE(limit);
        VHeapDesc desc;
        desc.limit = limit;
        VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("Import", desc);
        ASSERT_NE(heap, nullptr);
        heap->SetOverLimitCallback(&refuse);
        // Either object may come back null at a small limit, so the document is created just when
        // there is a pool, and each later step tests its pointer.
        auto* pool = new (heap) QvxFormatPool(heap, false);
        auto* doc = pool ? new (heap) QvxTextDocument(pool) : nullptr;
        if (doc)
        {
            // The result is ignored because both outcomes are allowed; the text below tells which
            // one it was.
            doc->ParseHtmlUtf8(html.data(), ptrdiff_t(html.size()), nullptr, true, false, nullptr, nullptr, nullptr);
            const std::string check = CheckTextDocument(*doc);
            EXPECT_TRUE(check.empty() || check.find("not interned") != std::string::npos) << check;
            const std::string text = doc->GetText().ToCStr();
            EXPECT_TRUE(text.empty() || text == full) << "kept part of a refused import: " << text.size() << " bytes";
            givenBack += text.empty() ? 1 : 0;
            doc->Release();
        }
        if (pool)
            pool->Release();
        // Checked after the document and the pool are gone and before the heap itself is released,
        // so a block still in use here was leaked.
        EXPECT_EQ(heap->GetUsedSpace(), 0u) << "the import left blocks behind";
        heap->Release();
    }
    // Without this the test would also pass if the limits were too generous to refuse an import.
    EXPECT_GT(givenBack, 0u) << "no limit refused the import";
}
