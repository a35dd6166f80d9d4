/*
 * Exercises the run list of a paragraph: how runs are split, merged, moved and read back as text
 * and formats change. The fixture makes three pooled formats that differ only in size and stand
 * for the letters A, B and C. Make builds a paragraph from a string of those letters, and Pattern
 * turns the paragraph back into such a string by comparing format pointers, so a test can state
 * its result as text. Paragraphs must be deleted before TearDown releases the formats and the
 * pool.
 */
#include "text/document/QvxParagraph.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/KernelFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"

namespace
{
// Runs are written one letter per unit: the letter of the run's format, '.' for a gap.
class QvxParagraphTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_pool = new QvxFormatPool(VMemory::GlobalHeap, false);
        for (int i = 0; i < 3; ++i)
        {
            QvxCharFormat format(VMemory::GlobalHeap);
            format.InitDefaults();
            // Sizes 10, 11 and 12 keep the three formats distinct. Equal ones would share one
            // pooled object, and Pattern could not tell their letters apart.
            format.SetFontSize(float(10 + i));
            m_formats[i] = m_pool->GetCharFormat(format);
        }
    }
    void TearDown() override
    {
        // The pool returned each format with a reference, which is given back before the pool
        // itself goes.
        for (QvxCharFormat* format : m_formats)
            format->Release();
        m_pool->Release();
        KernelTest::TearDown();
    }

    // A paragraph of `text` whose runs follow `pattern`.
    QvxParagraph* Make(const std::u16string& text, const std::string& pattern)
    {
        // Sets one run per letter and relies on SetRun to join equal neighbours: "AAB" takes three
        // calls and ends as two runs. The pattern may hold only A, B, C and the dot, since other
        // characters would index outside the formats.
        QvxParagraph* p = QvxParagraph::Create(m_pool);
        p->SetText(m_pool, text.data(), ptrdiff_t(text.size()));
        for (size_t i = 0; i < pattern.size(); ++i)
            if (pattern[i] != '.')
                p->SetRun(uint32_t(i), 1, m_formats[pattern[i] - 'A']);
        return p;
    }
    // A format is recognised by its address, not its value. Null gives a dot, and a format that is
    // none of the three gives a question mark, so an unexpected merge result shows up in the
    // comparison.
    std::string Pattern(const QvxParagraph& p) const
    {
        std::string out;
        for (uint32_t i = 0; i < p.Length(); ++i)
        {
            QvxCharFormat* f = p.GetCharFormatAt(i);
            char c = '.';
            for (int k = 0; k < 3; ++k)
                if (f == m_formats[k])
                    c = char('A' + k);
            out.push_back(f && c == '.' ? '?' : c);
        }
        return out;
    }

    QvxFormatPool* m_pool = nullptr;
    QvxCharFormat* m_formats[3] = {};
};

enum class Op
{
    Insert,    // InsertText of `count` units at `a`, without format
    SetRunB,   // SetRun (a, count, B)
    SetRunA,   // SetRun (a, count, A)
    Remove,    // RemoveText (a, a + count)
    Terminate, // EnsureTerminator with C
};

// One edit with the paragraph before and after it. The run count is stated separately because the
// pattern cannot show whether "AAAA" is one run or two touching ones.
struct RunCase
{
    const char* name;
    const char* before;
    Op op;
    uint32_t a;
    uint32_t count;
    const char* after;
    uint32_t runs;
};

TEST_F(QvxParagraphTest, RunListEditsKeepRunsSortedSplitAndMerged)
{
    // In "AABBCCAABB", removing 4 units at 2 drops the B and C runs, and the A runs on either side
    // meet: "AAAABB" with 2 runs, not 3.
    const RunCase cases[] = {
        {"insert at a boundary extends the run beginning there", "AAAABBBB", Op::Insert, 4, 2, "AAAABBBBBB", 2},
        {"insert at the end extends the last run", "AAAABBBB", Op::Insert, 8, 2, "AAAABBBBBB", 2},
        {"insert before a later first run moves it", "..AAAAAA", Op::Insert, 1, 2, "....AAAAAA", 1},
        {"insert inside a gap between runs widens the gap", "AA..BB", Op::Insert, 3, 1, "AA...BB", 2},
        {"set run over the middle splits in three", "AAAAAAAA", Op::SetRunB, 2, 3, "AABBBAAA", 3},
        {"set run of the outer format merges back", "AABBBAAA", Op::SetRunA, 2, 3, "AAAAAAAA", 1},
        {"set run over two runs cuts both", "AAAABBBB", Op::SetRunA, 3, 3, "AAAAAABB", 2},
        {"set run merges with a touching neighbour", "BBBB..AA", Op::SetRunA, 4, 2, "BBBBAAAA", 2},
        {"removing a whole run removes it", "AABBBCCC", Op::Remove, 2, 3, "AACCC", 2},
        {"removing between runs of one format leaves one run", "AAABBAAA", Op::Remove, 3, 2, "AAAAAA", 1},
        {"removing a gap between equal runs merges them", "AAA..AAA", Op::Remove, 3, 2, "AAAAAA", 1},
        {"removing across a run end cuts it back", "AAAABBBB", Op::Remove, 2, 4, "AABB", 2},
        {"removing several whole runs at once joins what is left", "AABBCCAABB", Op::Remove, 2, 4, "AAAABB", 2},
        {"removing inside one run moves the runs behind it", "AAAABBCC", Op::Remove, 1, 2, "AABBCC", 3},
        {"removing the front of the first run keeps its rest", "AABB", Op::Remove, 0, 1, "ABB", 2},
        {"terminator takes the run of the last character", "AABB", Op::Terminate, 0, 0, "AABBB", 2},
        {"terminator of a paragraph without runs gets its own", "..", Op::Terminate, 0, 0, "..C", 1},
    };
    for (const RunCase& c : cases)
    {
        const std::string before = c.before;
        QvxParagraph* p = Make(std::u16string(before.size(), u'x'), before);
        const std::u16string inserted(c.count, u'y');
        switch (c.op)
        {
        case Op::Insert:
            // With a null format the new units take theirs from the runs around them. At 4 in
            // "AAAABBBB" that is the run beginning there, and at 8 the last run, since none begins
            // at the end.
            p->InsertText(m_pool, inserted.data(), c.a, ptrdiff_t(c.count), nullptr);
            break;
        case Op::SetRunB:
            p->SetRun(c.a, c.count, m_formats[1]);
            break;
        case Op::SetRunA:
            p->SetRun(c.a, c.count, m_formats[0]);
            break;
        case Op::Remove:
            // The second argument is an end offset and is not itself removed: a = 2 with count 3
            // removes units 2, 3 and 4.
            p->RemoveText(c.a, c.a + c.count);
            break;
        case Op::Terminate:
            // Format C is only a fallback. After "AABB" the terminator extends the B run, and it
            // gets C only when there is no run to follow.
            p->EnsureTerminator(m_pool, m_formats[2]);
            break;
        }
        EXPECT_EQ(Pattern(*p), c.after) << c.name;
        EXPECT_EQ(p->RunCount(), c.runs) << c.name;
        delete p;
    }
}

// A paragraph holding just its terminator counts as empty without it, yet still has a format at
// offset 0.
TEST_F(QvxParagraphTest, OnlyTheTerminatorStillHasAFormatForTheCaret)
{
    const char16_t nul = 0;
    QvxParagraph* p = QvxParagraph::Create(m_pool);
    p->InsertText(m_pool, &nul, 0, 1, m_formats[1]);
    EXPECT_EQ(p->Length(), 1u);
    EXPECT_EQ(p->LengthWithoutTerminator(), 0u);
    EXPECT_EQ(p->GetCharFormatAt(0), m_formats[1]);
    // Typing before it takes its format; a terminator with a run of its own keeps it.
    p->InsertText(m_pool, u"ab", 0, 2, m_formats[0]);
    EXPECT_EQ(Pattern(*p), "AAB");
    // Removing the typed text moves the terminator's run from offset 2 back to 0 without changing
    // its format.
    p->RemoveText(0, 2);
    EXPECT_EQ(Pattern(*p), "B");
    delete p;
}

TEST_F(QvxParagraphTest, SegmentsCoverRunsAndGapsFromTheStartOffset)
{
    QvxParagraph* p = Make(u"abcdefgh", ".AA..BB.");
    struct Segment
    {
        uint32_t start, length;
        int format;  // -1 for a gap
    };
    // The segments of ".AA..BB." as start, length and format index. Gaps are segments of their
    // own, including those at both ends.
    const Segment all[] = {{0, 1, -1}, {1, 2, 0}, {3, 2, -1}, {5, 2, 1}, {7, 1, -1}};
    for (uint32_t from : {0u, 4u, 6u, 7u})
    {
        size_t k = 0;
        // Finds the segment that contains the offset. From 4 this is {3, 2}, because 3 + 2 is
        // greater than 4, so the iterator is expected to start at 3 and not at 4.
        while (k < 5 && all[k].start + all[k].length <= from)
            ++k;
        for (QvxRunSegmentIterator it(*p, from); !it.IsEnd(); it.Next(), ++k)
        {
            ASSERT_LT(k, 5u) << "from " << from;
            EXPECT_EQ(it.Start(), all[k].start) << "from " << from;
            EXPECT_EQ(it.Length(), all[k].length) << "from " << from;
            EXPECT_EQ(it.Format(), all[k].format < 0 ? nullptr : m_formats[all[k].format]) << "from " << from;
            EXPECT_EQ(it.Text(), p->Text() + all[k].start);
        }
        // The walk has to reach the last segment from any of the starting offsets, not merely
        // agree on those it visited.
        EXPECT_EQ(k, 5u) << "from " << from;
    }
    QvxRunSegmentIterator it(*p, 0);
    it.AdvanceTo(5);
    EXPECT_EQ(it.Start(), 5u);
    delete p;
}

TEST_F(QvxParagraphTest, CharFormatMergesIntoEachSegmentAndFillsGaps)
{
    QvxParagraph* p = Make(u"abcdef", "AA..BB");
    QvxCharFormat bold(VMemory::GlobalHeap);
    bold.SetBold(true);
    p->SetCharFormat(m_pool, bold, 1, 5);
    // The range 1 to 5 cuts both outer runs: plain A, bold A, the former gap in bold only, bold B
    // and plain B.
    ASSERT_EQ(p->RunCount(), 5u);
    const uint16_t before = p->ModificationCount();
    for (uint32_t i = 0; i < 6; ++i)
    {
        QvxCharFormat* f = p->GetCharFormatAt(i);
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f->IsBold(), i >= 1 && i < 5) << i;
        // Merging keeps what the run stated; a gap takes the given format as it is.
        EXPECT_EQ(f->GetFontSize(), i == 0 || i == 1 ? 200 : i >= 4 ? 220 : 0) << i;
    }
    // The two characters agree on their size but not on bold, so the common format states the size
    // and leaves bold unstated.
    QvxCharFormat* common = p->GetCommonCharFormat(0, 2);
    ASSERT_NE(common, nullptr);
    EXPECT_FALSE(common->Has(QvxCharFormat::kHasBold));
    EXPECT_TRUE(common->Has(QvxCharFormat::kHasSize));
    common->Release();
    // Gaps do not contribute to the common format; a range without formats has none.
    QvxParagraph* q = Make(u"abcd", "..A.");
    EXPECT_EQ(q->GetCommonCharFormat(0, 2), nullptr);
    // A count of -1 reaches to the end of the text, where the A run is the only one with a format.
    common = q->GetCommonCharFormat(0, -1);
    EXPECT_EQ(common, m_formats[0]);
    common->Release();
    p->SetParaFormat(m_pool, QvxParaFormat());
    EXPECT_NE(p->ModificationCount(), before);
    delete q;
    delete p;
}

TEST_F(QvxParagraphTest, AStatedEmptyUrlInAGapDoesNotSplitTheRunBehindIt)
{
    // The first character gets the format in a gap, the second merged into that run:
    // both must hold the same format, or equal text ends up in two runs.
    QvxParagraph* p = Make(u"ab", "..");
    QvxCharFormat linkless(VMemory::GlobalHeap);
    linkless.InitDefaults();
    linkless.SetUrl("");
    // Fills the gap at the first character. The second call then merges into that run and fills
    // the gap at the other character, which takes both paths in one paragraph.
    p->SetCharFormat(m_pool, linkless, 0, 1);
    p->SetCharFormat(m_pool, linkless, 0, 2);
    EXPECT_EQ(p->RunCount(), 1u);
    ASSERT_NE(p->GetCharFormatAt(1), nullptr);
    EXPECT_FALSE(p->GetCharFormatAt(1)->Has(QvxCharFormat::kHasUrl));
    delete p;
}

TEST_F(QvxParagraphTest, CopyFromReinternsEveryFormatInTheTargetPool)
{
    QvxParagraph* p = Make(u"abcd", "AABB");
    QvxParaFormat centred;
    centred.SetAlignment(QvxParaFormat::kCenter);
    p->SetParaFormat(m_pool, centred);
    QvxFormatPool* other = new QvxFormatPool(VMemory::GlobalHeap, false);
    QvxParagraph* copy = QvxParagraph::CopyFrom(*p, other);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy->Text(), copy->Length()), u"abcd");
    ASSERT_EQ(copy->RunCount(), 2u);
    // The two pools own separate objects, so the addresses differ while the values are equal.
    EXPECT_NE(copy->RunAt(0).format, p->RunAt(0).format);
    EXPECT_TRUE(*copy->RunAt(0).format == *p->RunAt(0).format);
    // Asking the target pool for an equal format must return the very object the copy uses, which
    // shows that it was interned there. The lookup adds a reference, released below.
    QvxCharFormat* pooled = other->GetCharFormat(*p->RunAt(1).format);
    EXPECT_EQ(pooled, copy->RunAt(1).format);
    pooled->Release();
    EXPECT_TRUE(copy->GetParaFormat()->IsCenterAligned());
    delete copy;
    delete p;
    other->Release();
}

TEST_F(QvxParagraphTest, NegativeCountsOtherThanMinusOneInsertNothing)
{
    QvxParagraph* p = Make(u"ab", "AA");
    EXPECT_TRUE(p->InsertText(m_pool, u"xyz", 1, -2, m_formats[1]));
    // The count inserts nothing, but the old text is still replaced, so the length drops from 2 to
    // 0.
    EXPECT_TRUE(p->SetText(m_pool, u"xyz", -7));
    EXPECT_EQ(p->Length(), 0u);
    // -1 measures the string up to its terminator, giving 3 units without the terminator itself.
    EXPECT_TRUE(p->SetText(m_pool, u"xyz", -1));
    EXPECT_EQ(p->Length(), 3u);
    const char16_t withNuls[] = {u'a', 0, u'b', 0, u'c'};
    // The last NUL is at index 3 and is kept, while the unit after it is dropped, which leaves 4
    // units.
    p->SetTextUpToLastNul(m_pool, withNuls, 5);
    EXPECT_EQ(p->Length(), 4u);
    delete p;
}
} // namespace
