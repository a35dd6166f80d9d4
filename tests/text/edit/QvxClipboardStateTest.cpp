/*
 * Tests a clipboard state that keeps a plain text and, after a styled copy, also a document with
 * the formats. A subclass records what the clipboard reports on each change, standing in for a
 * link to a system clipboard. The styled copy must stand apart from its source, with its own text
 * and format pool, and lasts until a plain text replaces it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "tests/support/KernelFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextDocument.h"
#include "text/edit/QvxClipboardState.h"

namespace
{
// A clipboard that records what it would hand to a system clipboard.
class RecordingClipboard : public QvxClipboardState
{
public:
    // One entry for each change reported, in order. The text is copied, so an entry stays valid
    // after the clipboard moves on.
    std::vector<std::u16string> told;

protected:
    // Protected, so the object cannot be deleted directly or put on the stack from outside; the
    // fixture gives it up through Release.
    ~RecordingClipboard() override = default;
    void OnTextChanged(const char16_t* text, uint32_t length) override { told.emplace_back(text, length); }
};

class QvxClipboardStateTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_pool = new QvxFormatPool(VMemory::GlobalHeap, false);
        m_document = new QvxTextDocument(m_pool);
        m_clipboard = new RecordingClipboard;
    }
    void TearDown() override
    {
        m_clipboard->Release();
        m_document->Release();
        m_pool->Release();
        KernelTest::TearDown();
    }

    QvxFormatPool* m_pool = nullptr;
    QvxTextDocument* m_document = nullptr;
    RecordingClipboard* m_clipboard = nullptr;
};

std::u16string Text(const QvxClipboardState& clipboard)
{
    // Built from pointer and length, so a length that disagrees with the text would show up in the
    // comparisons.
    return std::u16string(clipboard.GetText(), clipboard.GetTextLength());
}

TEST_F(QvxClipboardStateTest, PlainTextIsKeptAndToldWithoutAnyDocument)
{
    EXPECT_EQ(Text(*m_clipboard), u"");
    // A clipboard that was never given a text still returns a readable, terminated string, not
    // null.
    EXPECT_EQ(m_clipboard->GetText()[0], u'\0');
    ASSERT_TRUE(m_clipboard->SetText(u"hello", 5));
    EXPECT_EQ(Text(*m_clipboard), u"hello");
    EXPECT_EQ(m_clipboard->GetText()[5], u'\0') << "the text is NUL-terminated";
    EXPECT_EQ(m_clipboard->GetStyledText(), nullptr) << "a plain copy makes no document";
    ASSERT_TRUE(m_clipboard->SetText(u"", 0));
    EXPECT_EQ(Text(*m_clipboard), u"");
    // Setting an empty text is a change too and is reported, hence two entries.
    ASSERT_EQ(m_clipboard->told.size(), 2u);
    EXPECT_EQ(m_clipboard->told[0], u"hello");
    EXPECT_EQ(m_clipboard->told[1], u"");
}

TEST_F(QvxClipboardStateTest, StyledCopyKeepsFormatsInAPoolOfItsOwnUntilTheNextPlainText)
{
    QvxCharFormat red(VMemory::GlobalHeap);
    red.SetColor(0xFFFF0000u);
    m_document->SetWideText(u"ab\ncd", -1);
    // The range is half open: positions 1 to 3 turn red, which are "b", the line break and "c". It
    // crosses the paragraph border, so the copy has to keep formats in both paragraphs.
    ASSERT_TRUE(m_document->SetCharFormat(red, 1, 4));

    ASSERT_TRUE(m_clipboard->SetStyledText(u"ab\ncd", 5, *m_document));
    // Borrowed from the clipboard, so it is not released here. It must not be used after the next
    // SetText, which drops the document.
    const QvxTextDocument* copy = m_clipboard->GetStyledText();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetText().ToCStr(), "ab\ncd");
    EXPECT_EQ(copy->ParagraphCount(), 2u);
    EXPECT_NE(const_cast<QvxTextDocument*>(copy)->GetFormatPool(), m_pool) << "the copy has a pool of its own";
    EXPECT_TRUE(const_cast<QvxTextDocument*>(copy)->GetFormatPool()->DropsCachedFonts());
    // The colour runs over the same characters as in the source.
    for (uint32_t position = 0; position < 5; ++position)
    {
        QvxCharFormat* format = nullptr;
        QvxParaFormat* paragraph = nullptr;
        ASSERT_TRUE(copy->GetFormatsAt(position, &format, &paragraph));
        // Asks whether a colour is set before reading it, because an unset colour says nothing
        // about the text.
        const bool isRed = format && format->Has(QvxCharFormat::kHasColor) && format->GetColor() == 0xFFFF0000u;
        EXPECT_EQ(isRed, position >= 1 && position < 4) << "at " << position;
    }
    // Changing the source later leaves the copy as it was.
    m_document->SetWideText(u"zz", -1);
    EXPECT_STREQ(copy->GetText().ToCStr(), "ab\ncd");
    EXPECT_EQ(Text(*m_clipboard), u"ab\ncd");

    ASSERT_TRUE(m_clipboard->SetText(u"x", 1));
    EXPECT_EQ(m_clipboard->GetStyledText(), nullptr) << "a plain copy drops the styled one";
    EXPECT_EQ(Text(*m_clipboard), u"x");
    // The styled copy and the plain "x" make two. Editing the source document in between reports
    // nothing.
    ASSERT_EQ(m_clipboard->told.size(), 2u) << "each copy tells its plain text once";
    EXPECT_EQ(m_clipboard->told[0], u"ab\ncd");
}
} // namespace
