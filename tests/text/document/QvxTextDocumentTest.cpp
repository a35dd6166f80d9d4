/*
 * Checks single rules of QvxTextDocument on small, fixed inputs: how line ends split text, which
 * formats survive an edit, when notifications are sent and how counts and positions are limited.
 * Tests work on a RecordingDocument, whose overrides turn each notification into a string that can
 * be compared. The fixture makes a fresh pool and document for each test and runs the invariant
 * checker on that document at the end, so a test must leave it in a valid state. Other documents
 * are released, and where needed checked, by the test that creates them.
 */
#include "text/document/QvxTextDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"
#include "tests/support/TextDocumentChecker.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/QvxTextImage.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxWideBuffer.h"

namespace
{
// Records the notifications as the text view's document would receive them.
class RecordingDocument : public QvxTextDocument
{
public:
    using QvxTextDocument::QvxTextDocument;
    // In call order. Tests that look only at a later edit clear it first.
    std::vector<std::string> events;

protected:
    void OnTextInserted(uint32_t position, uint32_t count, const char* text) override
    {
        // The text is added as a C string, so an empty one leaves just the trailing space, as in
        // "text 1 2 " for an inserted document.
        events.push_back("text " + std::to_string(position) + " " + std::to_string(count) + " " + text);
    }
    void OnWideTextInserted(uint32_t position, uint32_t count, const char16_t*) override
    {
        // The length at the time of the call shows whether the document has changed yet: "wide 2 2
        // 2" is an insertion of two units at 2 while the length is still 2.
        events.push_back("wide " + std::to_string(position) + " " + std::to_string(count) + " " +
                         std::to_string(GetLength()));
    }
    void OnTextRemoved(uint32_t position, uint32_t count) override
    {
        events.push_back("removed " + std::to_string(position) + " " + std::to_string(count) + " " +
                         std::to_string(GetLength()));
    }
    void OnParagraphRemoved(QvxParagraph* paragraph) override
    {
        events.push_back("paragraph " + std::to_string(paragraph->Start()));
    }
};

class QvxTextDocumentTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_pool = new QvxFormatPool(VMemory::GlobalHeap, false);
        m_doc = new RecordingDocument(m_pool);
    }
    void TearDown() override
    {
        // Checked before the release, while the document still exists; the pool goes after the
        // document that uses it.
        EXPECT_EQ(CheckTextDocument(*m_doc), "");
        m_doc->Release();
        m_pool->Release();
        KernelTest::TearDown();
    }

    // Each string includes its paragraph end but not the terminator, so an empty last paragraph
    // comes out as an empty string.
    std::vector<std::u16string> Paragraphs(const QvxTextDocument& doc) const
    {
        std::vector<std::u16string> out;
        for (uint32_t i = 0; i < doc.ParagraphCount(); ++i)
            out.emplace_back(doc.ParagraphAt(i)->Text(), doc.ParagraphAt(i)->LengthWithoutTerminator());
        return out;
    }
    // The size is given in points but read back in twentieths: Sized(30) yields 600 and Sized(8)
    // yields 160.
    QvxCharFormat Sized(float points) const
    {
        QvxCharFormat f(VMemory::GlobalHeap);
        f.InitDefaults();
        f.SetFontSize(points);
        return f;
    }

    QvxFormatPool* m_pool = nullptr;
    RecordingDocument* m_doc = nullptr;
};

TEST_F(QvxTextDocumentTest, LineEndsMakeParagraphsByTheCrLfRule)
{
    struct Case
    {
        const char* text;
        bool separate;
        bool set;  // SetText rather than AppendTextDefault
        std::vector<std::u16string> paragraphs;
        // Units stored, which can differ from the bytes passed: "a\r\nb" has four bytes and gives
        // 4 with separate line ends, but 3 when CR LF is one end.
        uint32_t returned;
    };
    const Case cases[] = {
        {"a\r\nb", true, true, {u"a\n", u"\n", u"b"}, 4},
        {"a\r\nb", false, false, {u"a\n", u"b"}, 3},
        {"a\rb\nc", false, false, {u"a\n", u"b\n", u"c"}, 5},
        {"ab\n", true, false, {u"ab\n", u""}, 3},
        {"\n\r\n", false, false, {u"\n", u"\n", u""}, 2},
        {"x\0y", true, false, {u"x"}, 1},
    };
    for (const Case& c : cases)
    {
        m_doc->Clear();
        // The case starting with 'x' contains a NUL at which std::string would stop, so its three
        // bytes are counted by hand; the document itself must do the cutting.
        const size_t bytes = c.text[0] == 'x' ? 3 : std::string(c.text).size();
        const uint32_t returned = c.set ? m_doc->SetText(c.text, ptrdiff_t(bytes))
                                        : m_doc->AppendTextDefault(c.text, ptrdiff_t(bytes), c.separate);
        EXPECT_EQ(Paragraphs(*m_doc), c.paragraphs) << c.text;
        EXPECT_EQ(returned, c.returned) << c.text;
        EXPECT_EQ(CheckTextDocument(*m_doc), "") << c.text;
    }
    // The text ending with a paragraph end has an empty last paragraph of its terminator
    // alone, and that terminator has the format of the appended text.
    m_doc->Clear();
    const QvxCharFormat big = Sized(30);
    m_doc->AppendText("ab\n", -1, true, &big, nullptr);
    const QvxParagraph* last = m_doc->LastParagraph();
    EXPECT_EQ(last->Length(), 1u);
    EXPECT_EQ(last->LengthWithoutTerminator(), 0u);
    QvxCharFormat* cf;
    QvxParaFormat* pf;
    // Position 3 is the terminator, just after the three stored units.
    EXPECT_TRUE(m_doc->GetFormatsAt(3, &cf, &pf));
    EXPECT_EQ(cf->GetFontSize(), 600);
}

TEST_F(QvxTextDocumentTest, CrParagraphsStoreEveryLineEndAsCr)
{
    m_doc->SetCrParagraphs(true);
    m_doc->SetText("a\nb\r\nc", -1);
    // SetText treats CR and LF as separate ends, so "b\r\n" leaves an empty paragraph between "b"
    // and "c"; both ends are stored as CR.
    EXPECT_EQ(Paragraphs(*m_doc), (std::vector<std::u16string>{u"a\r", u"b\r", u"\r", u"c"}));
    EXPECT_EQ(std::u16string(m_doc->ParagraphEndString()), u"\r");
    EXPECT_EQ(m_doc->GetText(), "a\rb\r\rc");
}

TEST_F(QvxTextDocumentTest, InsertingALineEndSplitsTheParagraphWithItsFormat)
{
    QvxParaFormat centred;
    centred.SetAlignment(QvxParaFormat::kCenter);
    const QvxCharFormat big = Sized(30);
    m_doc->AppendText("abcd", -1, false, &big, &centred);
    const QvxCharFormat small = Sized(8);
    EXPECT_EQ(m_doc->InsertText(u"x\ny", 2, -1, false, &small, nullptr), 3u);
    EXPECT_EQ(Paragraphs(*m_doc), (std::vector<std::u16string>{u"abx\n", u"ycd"}));
    // The new second paragraph copies the format of the one it was split from. The null paragraph
    // format passed to InsertText does not reset it.
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(m_doc->ParagraphAt(i)->GetParaFormat()->IsCenterAligned()) << i;
    // One size per position of "abx\nycd" and its terminator: the inserted three, line end
    // included, have 160, and the text on both sides and the terminator keep 600.
    const uint16_t sizes[] = {600, 600, 160, 160, 160, 600, 600, 600};
    for (uint32_t pos = 0; pos <= 7; ++pos)
    {
        QvxCharFormat* cf;
        QvxParaFormat* pf;
        m_doc->GetFormatsAt(pos, &cf, &pf);
        EXPECT_EQ(cf->GetFontSize(), sizes[pos]) << pos;
    }
}

TEST_F(QvxTextDocumentTest, RemovingAParagraphEndJoinsUnderTheFirstFormat)
{
    QvxParaFormat centred;
    centred.SetAlignment(QvxParaFormat::kCenter);
    QvxParaFormat right;
    right.SetAlignment(QvxParaFormat::kRight);
    m_doc->AppendText("ab\n", -1, false, nullptr, &centred);
    // A byte append leaves the format of the empty paragraph it fills, so "cd" stays centred and
    // only "ef" is right aligned.
    m_doc->AppendText("cd\nef", -1, false, nullptr, &right);
    ASSERT_EQ(m_doc->ParagraphCount(), 3u);
    m_doc->events.clear();
    m_doc->RemoveText(1, 6);
    EXPECT_EQ(Paragraphs(*m_doc), (std::vector<std::u16string>{u"af"}));
    EXPECT_TRUE(m_doc->ParagraphAt(0)->GetParaFormat()->IsCenterAligned());
    // The notification comes before the change; whole paragraphs removed are announced.
    ASSERT_GE(m_doc->events.size(), 2u);
    // The 8 is the length before the removal. Position 3 in the next event is the start of "cd\n",
    // which lies wholly inside the removed range.
    EXPECT_EQ(m_doc->events[0], "removed 1 6 8");
    EXPECT_EQ(m_doc->events[1], "paragraph 3");
}

TEST_F(QvxTextDocumentTest, CommonFormatsLeaveOutWhatDiffers)
{
    QvxCharFormat plain = Sized(12);
    QvxCharFormat bold = plain;
    bold.SetBold(true);
    QvxParaFormat centred;
    centred.SetAlignment(QvxParaFormat::kCenter);
    // The text becomes "abcd\nef" with bold on the first two characters and paragraphs starting at
    // 0 and 5.
    m_doc->AppendText("ab", -1, false, &bold, &centred);
    m_doc->AppendText("cd\nef", -1, false, &plain, &centred);
    struct Case
    {
        uint32_t start;
        ptrdiff_t end;
        bool boldPresent;
        bool alignmentPresent;
    };
    const Case cases[] = {
        {0, 4, false, true},  // partly bold; the paragraph starts inside the range
        {0, 2, true, true},
        {1, 4, false, true},  // the second paragraph starts at 5, outside [1, 4)
        {1, 3, false, false}, // starts inside a paragraph: no paragraph attribute
        {2, 2, false, false}, // empty range: nothing present
        {0, -1, false, true},
    };
    for (const Case& c : cases)
    {
        QvxCharFormat* cf;
        QvxParaFormat* pf;
        ASSERT_TRUE(m_doc->GetCommonFormats(c.start, c.end, &cf, &pf));
        EXPECT_EQ(cf->Has(QvxCharFormat::kHasBold), c.boldPresent) << c.start << " " << c.end;
        const bool aligned = pf->Has(QvxParaFormat::kHasAlignment);
        // A range that starts at 1 and ends by 4 holds neither paragraph start, so no alignment
        // can be reported for it although both paragraphs are centred.
        EXPECT_EQ(aligned, c.alignmentPresent && c.start != 1) << c.start << " " << c.end;
        // All characters have the same size, so it is common to every range that holds at least
        // one character.
        if (c.start != c.end)
        {
            EXPECT_TRUE(cf->Has(QvxCharFormat::kHasSize)) << c.start << " " << c.end;
        }
        // GetCommonFormats hands over a reference to each format, unlike GetFormatsAt.
        cf->Release();
        pf->Release();
    }
}

TEST_F(QvxTextDocumentTest, DefaultFormatNeverCarriesAnImage)
{
    QvxTextImage* image = new QvxTextImage;
    QvxCharFormat withImage(VMemory::GlobalHeap);
    withImage.SetImage(image);
    m_doc->SetDefaultCharFormat(withImage);
    // The attribute stays present but its value is null: the default says "no image" instead of
    // leaving the question open. Both setters have to give this result.
    EXPECT_TRUE(m_doc->GetDefaultCharFormat()->Has(QvxCharFormat::kHasImage));
    EXPECT_EQ(m_doc->GetDefaultCharFormat()->GetImage(), nullptr);
    m_doc->SetDefaultCharFormatShared(&withImage);
    EXPECT_EQ(m_doc->GetDefaultCharFormat()->GetImage(), nullptr);
    // `withImage` lives until the end of the test, so it lets go of the image before the test
    // gives up its own reference.
    withImage.SetImage(nullptr);
    image->Release();
}

TEST_F(QvxTextDocumentTest, NotificationsComeBeforeTheChange)
{
    m_doc->AppendText("ab", -1, false, nullptr, nullptr);
    m_doc->AppendWideText(u"cd", 2, false, nullptr, nullptr);
    m_doc->InsertText(u"xy", 1, -1, false, nullptr, nullptr);
    m_doc->RemoveText(0, 2);
    QvxCharFormat bold(VMemory::GlobalHeap);
    bold.SetBold(true);
    m_doc->SetCharFormat(bold, 0, -1);
    QvxTextDocument* other = new QvxTextDocument(m_pool);
    other->SetWideText(u"zz", -1);
    m_doc->InsertDocument(*other, 1, -1);
    RecordingDocument* target = new RecordingDocument(m_pool);
    m_doc->CopyRangeInto(*target, 0, 3);
    // The text goes from "abcd" to "axybcd", then "ybcd", then "yzzbcd". Formatting leaves no
    // event, and inserting a document reports through the byte hook with empty text.
    const std::vector<std::string> expected = {"text 0 2 ab", "wide 2 2 2", "wide 1 2 4", "removed 0 2 6",
                                               "text 1 2 "};
    EXPECT_EQ(m_doc->events, expected);
    // Copying notifies the target that receives the text; the source's list above has no entry for
    // it.
    EXPECT_EQ(target->events, (std::vector<std::string>{"text 0 3 "}));
    EXPECT_EQ(target->GetText(), "yzz");
    other->Release();
    target->Release();
}

TEST_F(QvxTextDocumentTest, NegativeCountsOtherThanMinusOneChangeNothing)
{
    m_doc->SetText("abc", -1);
    // Only -1 means "up to the NUL"; other negative counts are refused and return 0.
    EXPECT_EQ(m_doc->AppendWideText(u"xyz", -2, false, nullptr, nullptr), 0u);
    EXPECT_EQ(m_doc->AppendText("xyz", -5, false, nullptr, nullptr), 0u);
    EXPECT_EQ(m_doc->InsertText(u"xyz", 1, -3, false, nullptr, nullptr), 0u);
    m_doc->RemoveText(0, -2);
    EXPECT_EQ(m_doc->InsertDocument(*m_doc, 0, -4), 0u);
    EXPECT_EQ(m_doc->GetText(), "abc");
    // The single event is that of SetText, so the refused calls did not notify either. RemoveText
    // returns nothing and is covered by this and by the text.
    EXPECT_TRUE(m_doc->events.size() == 1u);
}

TEST_F(QvxTextDocumentTest, PositionsFindTheirParagraphs)
{
    m_doc->SetText("ab\ncd", -1);
    struct Case
    {
        uint32_t position;
        bool found;
        int32_t index, offset;
        bool clampedFound;
        int32_t clampedIndex, clampedOffset;
    };
    // The terminator at 5 is still a valid position. Beyond it the plain search fails and sets
    // both outputs to -1, while the clamped one answers as for 5: paragraph 1, offset 2.
    const Case cases[] = {
        {0, true, 0, 0, true, 0, 0},   {2, true, 0, 2, true, 0, 2},  {3, true, 1, 0, true, 1, 0},
        {5, true, 1, 2, true, 1, 2},   {6, false, -1, -1, true, 1, 2}, {99, false, -1, -1, true, 1, 2},
    };
    for (const Case& c : cases)
    {
        int32_t index, offset;
        EXPECT_EQ(m_doc->FindParagraph(c.position, &index, &offset), c.found) << c.position;
        EXPECT_EQ(index, c.index) << c.position;
        EXPECT_EQ(offset, c.offset) << c.position;
        EXPECT_EQ(m_doc->FindParagraphClamped(c.position, &index, &offset), c.clampedFound) << c.position;
        EXPECT_EQ(index, c.clampedIndex) << c.position;
        EXPECT_EQ(offset, c.clampedOffset) << c.position;
    }
}

TEST_F(QvxTextDocumentTest, WideTextIsFollowedByACountedNul)
{
    m_doc->SetText("ab\ncd", -1);
    QvxWideBufferInline<4> buffer;
    ASSERT_TRUE(m_doc->GetWideText(buffer));
    EXPECT_EQ(buffer.Length(), 6u);
    // Built with an explicit count, since the NUL belongs to the comparison and would otherwise
    // end the string.
    EXPECT_EQ(std::u16string(buffer.Data(), 6), std::u16string(u"ab\ncd\0", 6));
    // Reuses the buffer, so the range must replace the earlier content: three units and the NUL
    // make 4.
    ASSERT_TRUE(m_doc->GetWideTextRange(buffer, 1, 4));
    EXPECT_EQ(std::u16string(buffer.Data(), buffer.Length()), std::u16string(u"b\nc\0", 4));
    EXPECT_EQ(m_doc->GetText(), "ab\ncd");
}

TEST_F(QvxTextDocumentTest, LinksSetTheFlagUntilCleared)
{
    QvxCharFormat link(VMemory::GlobalHeap);
    link.SetUrl("http://a");
    m_doc->SetText("abc", -1);
    EXPECT_FALSE(m_doc->HoldsLinks());
    m_doc->SetCharFormat(link, 0, 1);
    EXPECT_TRUE(m_doc->HoldsLinks());
    QvxTextDocument* sub = m_doc->CreateSubDocument(1, 3);
    ASSERT_NE(sub, nullptr);
    // Only "a" has the link and the sub-document is "bc", so the flag is taken over from the
    // source and not worked out from the copied characters.
    EXPECT_TRUE(sub->HoldsLinks());
    EXPECT_EQ(sub->GetText(), "bc");
    EXPECT_EQ(sub->GetFormatPool(), m_pool);
    sub->Release();
    m_doc->Clear();
    EXPECT_FALSE(m_doc->HoldsLinks());
    m_doc->AppendText("x", -1, false, &link, nullptr);
    EXPECT_TRUE(m_doc->HoldsLinks());
}

TEST_F(QvxTextDocumentTest, DocumentWithoutPoolMakesOneInItsHeap)
{
    QvxTextDocument* doc = new QvxTextDocument(nullptr);
    ASSERT_NE(doc->GetFormatPool(), nullptr);
    EXPECT_EQ(doc->GetFormatPool()->Heap(), VMemory::GlobalHeap);
    doc->SetText("a\nb", -1);
    // Needed here because the fixture checks only m_doc.
    EXPECT_EQ(CheckTextDocument(*doc), "");
    doc->Release();
}
} // namespace
