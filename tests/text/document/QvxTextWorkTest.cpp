/*
 * Checks that a text document reports its work to an attached meter in proportion to what an
 * operation touches, and that it heeds the meter's answer. A meter is attached by a scope object
 * tied to the document; while the scope lives, each counted step reaches the meter, and when it
 * ends the previous meter returns. One table-driven test brackets the cost of many operations from
 * below and above, a second stops an HTML import part way, and a third nests two scopes. The
 * fixture also checks the document's structure after each test, so an operation cut short must
 * still leave it consistent.
 */
#include "text/document/QvxTextWork.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/KernelFixture.h"
#include "tests/support/TextDocumentChecker.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/document/QvxTextDocument.h"
#include "text/document/QvxWideBuffer.h"

namespace
{
// Adds up what it is told; answers stop once the total reaches `stopAt` (0: never).
class CountingMeter : public QvxTextWorkMeter
{
public:
    explicit CountingMeter(uint64_t stopAt = 0) : m_stopAt(stopAt) {}
    // Adds before comparing, so the call that reaches `stopAt` already answers true, and so does
    // each later one. With `stopAt` 10, counts of 6, 3 and 1 answer false, false, true.
    bool Count(uint64_t units) override
    {
        total += units;
        return m_stopAt != 0 && total >= m_stopAt;
    }
    uint64_t total = 0;

private:
    uint64_t m_stopAt;
};

// `count` copies of `piece`, as UTF-16.
std::u16string Repeated(const std::u16string& piece, size_t count)
{
    std::u16string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

class QvxTextWorkTest : public KernelTest
{
protected:
    // The base set-up runs first and its tear-down last, so the pool and the document live
    // entirely inside them.
    void SetUp() override
    {
        KernelTest::SetUp();
        m_pool = new QvxFormatPool(VMemory::GlobalHeap, false);
        m_doc = new QvxTextDocument(m_pool);
    }
    void TearDown() override
    {
        // Must come before the release, since it walks the live document. It runs for each test
        // here, which is what catches a broken structure after a stopped import.
        EXPECT_EQ(CheckTextDocument(*m_doc), "");
        m_doc->Release();
        m_pool->Release();
        KernelTest::TearDown();
    }
    // A document of one paragraph whose `runs` runs of one character each alternate
    // between bold and plain.
    void FillRuns(uint32_t runs)
    {
        // The even positions become bold and the odd ones stay plain, so no two neighbours share a
        // format and cannot merge into one run. With 4 runs, positions 0 and 2 are bold, giving
        // bold, plain, bold, plain.
        QvxCharFormat bold(VMemory::GlobalHeap);
        bold.SetBold(true);
        const std::u16string text = Repeated(u"x", runs);
        m_doc->SetWideText(text.data(), ptrdiff_t(text.size()));
        for (uint32_t i = 0; i < runs; i += 2)
            m_doc->SetCharFormat(bold, i, i + 1);
    }

    QvxFormatPool* m_pool = nullptr;
    QvxTextDocument* m_doc = nullptr;
};
} // namespace

TEST_F(QvxTextWorkTest, OperationsCountWorkInProportionToWhatTheyTouch)
{
    constexpr uint32_t kCharacters = 1 << 14;
    constexpr uint32_t kRuns = 1024;
    const std::u16string text = Repeated(u"x", kCharacters);
    // 8,192 copies of "x\n" are as many characters as `text`, but spread over thousands of
    // paragraphs, so rows using it measure the cost per paragraph instead of per character.
    const std::u16string lines = Repeated(u"x\n", kCharacters / 2);
    QvxCharFormat italic(VMemory::GlobalHeap);
    italic.SetItalic(true);
    QvxParaFormat centred;
    centred.SetAlignment(QvxParaFormat::kCenter);
    struct Row
    {
        const char* name;
        // Prepares the document before the meter is attached, so its own work is not counted.
        std::function<void()> before;
        std::function<void()> operation;
        // Lower bound in work units; the upper bound is derived from it as well. A row with 1000
        // here passes for totals from 1000 to 4063.
        uint64_t atLeast;
    };
    // The lambdas capture the locals above by reference and run only in the loop below, while
    // those locals still exist.
    const Row rows[] = {
        {"appending a text counts its characters", [] {},
         [&] { m_doc->AppendWideText(text.data(), ptrdiff_t(text.size()), true, nullptr, nullptr); },
         kCharacters / QvxTextWork::kCharactersPerUnit},
        {"inserting counts its characters",
         [&] { m_doc->SetWideText(u"ab", 2); },
         [&] { m_doc->InsertTextDefault(text.data(), 1, ptrdiff_t(text.size()), true); },
         kCharacters / QvxTextWork::kCharactersPerUnit},
        {"inserting one character counts the paragraph it moves",
         [&] { m_doc->SetWideText(text.data(), ptrdiff_t(text.size())); },
         [&] { m_doc->InsertTextDefault(u"y", 0, 1, true); }, kCharacters / QvxTextWork::kCharactersPerUnit},
        {"inserting at the front counts the paragraphs behind it",
         [&] { m_doc->SetWideText(lines.data(), ptrdiff_t(lines.size())); },
         [&] { m_doc->InsertTextDefault(u"y", 0, 1, true); },
         kCharacters / 2 / QvxTextWork::kParagraphsPerUnit},
        {"removing counts the characters removed",
         [&] { m_doc->SetWideText(text.data(), ptrdiff_t(text.size())); }, [&] { m_doc->RemoveText(0, -1); },
         kCharacters / QvxTextWork::kCharactersPerUnit},
        {"formatting counts the runs it walks", [&] { FillRuns(kRuns); },
         [&] { m_doc->SetCharFormat(italic, 0, -1); }, uint64_t(kRuns) * QvxTextWork::kRunUnits},
        {"formatting paragraphs counts each", [&] { m_doc->SetWideText(lines.data(), ptrdiff_t(lines.size())); },
         [&] { m_doc->SetParaFormat(centred, 0, -1); }, uint64_t(kCharacters / 2) * QvxTextWork::kRunUnits},
        {"the common format of a range counts the runs it walks", [&] { FillRuns(kRuns); },
         [&] {
             QvxCharFormat* c = nullptr;
             QvxParaFormat* p = nullptr;
             // A failed ASSERT returns from this lambda only, not from the test. On success both
             // formats belong to the caller, hence the two releases.
             ASSERT_TRUE(m_doc->GetCommonFormats(0, -1, &c, &p));
             c->Release();
             p->Release();
         },
         uint64_t(kRuns) * QvxTextWork::kRunUnits},
        {"reading the text counts its characters",
         [&] { m_doc->SetWideText(text.data(), ptrdiff_t(text.size())); }, [&] { m_doc->GetText(); },
         kCharacters / QvxTextWork::kCharactersPerUnit},
        {"reading the wide text counts its characters",
         [&] { m_doc->SetWideText(text.data(), ptrdiff_t(text.size())); },
         [&] {
             // Eight units cannot hold the 16,384 characters, so the buffer has to move to the
             // heap, and Free gives that block back.
             char16_t inlineUnits[8];
             QvxWideBuffer buffer(inlineUnits, 8);
             ASSERT_TRUE(m_doc->GetWideText(buffer));
             buffer.Free();
         },
         kCharacters / QvxTextWork::kCharactersPerUnit},
        {"exporting HTML counts the runs it writes", [&] { FillRuns(kRuns); }, [&] { m_doc->ExportHtml(); },
         uint64_t(kRuns) * QvxTextWork::kRunUnits},
        {"importing HTML counts its tokens", [] {},
         [&] {
             // Each repeat is four tokens: the text "a", the opening tag, the text "b" and the
             // closing tag. 512 repeats give 2,048 tokens, which is the `kRuns` * 2 of the bound.
             const std::u16string html = Repeated(u"a<B>b</B>", kRuns / 2);
             m_doc->ParseHtml(html.data(), ptrdiff_t(html.size()), nullptr, true, false, nullptr, nullptr, nullptr);
         },
         uint64_t(kRuns) * 2 * QvxTextWork::kTokenUnits},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The rows share one document, so each starts from an empty one; the rows with an empty
        // `before` rely on this.
        m_doc->Clear();
        row.before();
        // Without a stop value the meter never asks to stop, so the operation runs to its end and
        // the total is its full cost.
        CountingMeter meter;
        {
            // The scope needs a name: an unnamed temporary would end at the semicolon and detach
            // the meter before the operation runs. The inner braces end it before the checks.
            const QvxTextWorkScope scope(m_doc, &meter);
            row.operation();
        }
        EXPECT_GE(meter.total, row.atLeast);
        // The added 64 leaves room for fixed costs, which would dominate where the lower bound is
        // small. The factor of four still fails an operation whose cost grows faster than its
        // input.
        EXPECT_LT(meter.total, 4 * row.atLeast + 64) << "counted far more than the work done";
        EXPECT_EQ(m_doc->GetWorkMeter(), nullptr) << "the scope left its meter behind";
    }
}

TEST_F(QvxTextWorkTest, ImportThatMustStopKeepsWhatItReadAndAWholeDocument)
{
    // 2,000 bold words, each "w" in its own paragraph; the meter stops after about a
    // tenth of the tokens.
    const std::u16string html = Repeated(u"<P><B>w</B></P>", 2000);
    // A word takes five tokens, four tags and one text, so 800 tokens' worth of units is used up
    // after about 160 of the 2,000 words. The limits of 100 and 200 below leave slack on both
    // sides.
    CountingMeter meter(800 * QvxTextWork::kTokenUnits);
    {
        const QvxTextWorkScope scope(m_doc, &meter);
        m_doc->ParseHtml(html.data(), ptrdiff_t(html.size()), nullptr, true, false, nullptr, nullptr, nullptr);
    }
    // Each word is followed by a paragraph break, which leaves one empty paragraph at the end; it
    // is not counted as a word.
    const uint32_t words = m_doc->ParagraphCount() - 1;
    EXPECT_GT(words, 100u);
    EXPECT_LT(words, 200u) << "the import read on after the meter said stop";
    // One character and one break per word. A word cut off from its break would make the length
    // odd.
    EXPECT_EQ(m_doc->GetLength(), 2 * words);
    EXPECT_TRUE(m_doc->ParagraphAt(0)->RunAt(0).format->IsBold());
    // Nothing remains to stop it without a meter: the same input reads whole.
    m_doc->Clear();
    m_doc->ParseHtml(html.data(), ptrdiff_t(html.size()), nullptr, true, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(m_doc->GetLength(), 4000u);
}

TEST_F(QvxTextWorkTest, ScopesNestAndRestoreTheOuterMeter)
{
    // Both meters are declared before the scopes, so they outlive the pointers the document holds
    // to them.
    CountingMeter outer;
    CountingMeter inner;
    {
        const QvxTextWorkScope a(m_doc, &outer);
        {
            const QvxTextWorkScope b(m_doc, &inner);
            EXPECT_EQ(m_doc->GetWorkMeter(), &inner);
            m_doc->AppendWideText(u"abc", 3, true, nullptr, nullptr);
        }
        // Ending the inner scope must bring back the meter that was there before, not clear it;
        // the append that follows is therefore counted by `outer`.
        EXPECT_EQ(m_doc->GetWorkMeter(), &outer);
        m_doc->AppendWideText(u"abc", 3, true, nullptr, nullptr);
    }
    EXPECT_EQ(m_doc->GetWorkMeter(), nullptr);
    EXPECT_GT(inner.total, 0u);
    EXPECT_GT(outer.total, 0u);
    // False means "carry on", so code that counts its work needs no check of its own for a missing
    // meter.
    EXPECT_FALSE(m_doc->CountWork(1)) << "a document without a meter never stops";
}
