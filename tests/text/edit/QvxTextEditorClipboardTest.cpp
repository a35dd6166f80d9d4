#include <gtest/gtest.h>

#include <string>

#include "kernel/heap/VMemoryHeap.h"
#include "tests/text/edit/TextEditorFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"

namespace
{
constexpr uint32_t kRed = 0xFFFF0000u;

class QvxTextEditorClipboardTest : public TextEditorFixture
{
protected:
    // Which characters of the view's text are red, as a string of 'r' and '.'.
    std::string RedMap()
    {
        std::string map;
        const QvxViewDocument* document = m_view->GetDocument();
        for (uint32_t i = 0; i < document->GetLength(); ++i)
        {
            QvxCharFormat* format = nullptr;
            QvxParaFormat* paragraph = nullptr;
            document->GetFormatsAt(i, &format, &paragraph);
            map += format && format->Has(QvxCharFormat::kHasColor) && format->GetColor() == kRed ? 'r' : '.';
        }
        return map;
    }
    void Paint(uint32_t start, uint32_t end)
    {
        QvxCharFormat red(VMemory::GlobalHeap);
        red.SetColor(kRed);
        m_view->SetCharFormat(red, start, ptrdiff_t(end));
    }
};

TEST_F(QvxTextEditorClipboardTest, PlainCopyCutAndPasteMoveTheText)
{
    ASSERT_NE(MakeEditor(Text(u"hello world")), nullptr);
    m_editor->Copy(10, 6, false);
    EXPECT_EQ(ClipboardText(), u"worl") << "the bounds are ordered";
    EXPECT_EQ(m_clipboard->GetStyledText(), nullptr);
    EXPECT_EQ(m_editor->Paste(0, 0, false), 4);
    EXPECT_EQ(DocumentText(), "worlhello world");

    EXPECT_TRUE(m_editor->Cut(4, 10, false));
    EXPECT_EQ(DocumentText(), "worlworld");
    EXPECT_EQ(ClipboardText(), u"hello ");
    // Pasting over a range replaces it.
    EXPECT_EQ(m_editor->Paste(9, 4, false), 10);
    EXPECT_EQ(DocumentText(), "worlhello ");

    // Nothing to paste, or a read-only field: no position.
    m_clipboard->SetText(u"", 0);
    EXPECT_EQ(m_editor->Paste(0, 0, false), -1);
    m_clipboard->SetText(u"x", 1);
    m_editor->SetReadOnly(true);
    EXPECT_EQ(m_editor->Paste(0, 0, false), -1);
    EXPECT_FALSE(m_editor->Cut(0, 4, false)) << "read-only: cut only copies";
    EXPECT_EQ(DocumentText(), "worlhello ");
    EXPECT_EQ(ClipboardText(), u"worl");
}

TEST_F(QvxTextEditorClipboardTest, StyledCopyCutAndPasteKeepTheFormats)
{
    ASSERT_NE(MakeEditor(Text(u"abcdef")), nullptr);
    Paint(1, 3);
    ASSERT_EQ(RedMap(), ".rr...");

    m_editor->Copy(0, 4, true);
    ASSERT_NE(m_clipboard->GetStyledText(), nullptr);
    EXPECT_EQ(ClipboardText(), u"abcd") << "the plain text goes with the styled copy";
    EXPECT_EQ(m_editor->Paste(6, 6, true), 10);
    EXPECT_EQ(DocumentText(), "abcdefabcd");
    EXPECT_EQ(RedMap(), ".rr....rr.");

    // A plain paste of the same clipboard takes the formats at the caret instead.
    EXPECT_EQ(m_editor->Paste(0, 0, false), 4);
    EXPECT_EQ(DocumentText(), "abcdabcdefabcd");
    EXPECT_EQ(RedMap().substr(0, 4), "....");

    // A styled cut takes its formats along; a styled paste over a range replaces it.
    ASSERT_TRUE(m_editor->Cut(5, 7, true));
    EXPECT_EQ(DocumentText(), "abcdadefabcd");
    EXPECT_EQ(ClipboardText(), u"bc");
    EXPECT_EQ(m_editor->Paste(0, 2, true), 2);
    EXPECT_EQ(DocumentText(), "bccdadefabcd");
    EXPECT_EQ(RedMap().substr(0, 2), "rr");

    // The keys use the styled clipboard when the field asks for it.
    m_editor->SetStyledClipboard(true);
    m_editor->SetSelection(9, 11);
    m_editor->OnKeyDown(67, QvxEditKeyBindings::kCtrl);
    ASSERT_NE(m_clipboard->GetStyledText(), nullptr);
    EXPECT_EQ(ClipboardText(), u"bc");
}

TEST_F(QvxTextEditorClipboardTest, PasteIntoAFullFieldInsertsNothing)
{
    ASSERT_NE(MakeEditor(Text(u"abcd").Limit(5)), nullptr);
    m_clipboard->SetText(u"xyz", 3);
    EXPECT_EQ(m_editor->Paste(2, 2, false), 3) << "only as much as the limit leaves";
    EXPECT_EQ(DocumentText(), "abxcd");
    EXPECT_EQ(m_editor->Paste(5, 5, false), 5);
    EXPECT_EQ(DocumentText(), "abxcd");
    // A styled copy is cut to the limit as well.
    m_editor->Copy(0, 2, true);
    EXPECT_EQ(m_editor->Paste(0, 0, true), 0);
    EXPECT_EQ(DocumentText(), "abxcd");
    // Replacing a range makes room for as much as it held.
    EXPECT_EQ(m_editor->Paste(4, 5, true), 5);
    EXPECT_EQ(DocumentText(), "abxca");
}

TEST_F(QvxTextEditorClipboardTest, PasswordFieldGivesNothingToCopyOrCutAndKeepsItsText)
{
    ASSERT_NE(MakeEditor(Text(u"password").Password()), nullptr);
    m_clipboard->SetText(u"before", 6);
    m_editor->Copy(0, 8, false);
    EXPECT_EQ(ClipboardText(), u"before");
    EXPECT_FALSE(m_editor->Cut(0, 8, false));
    EXPECT_FALSE(m_editor->Cut(2, 5, true));
    EXPECT_EQ(ClipboardText(), u"before");
    EXPECT_EQ(DocumentText(), "password") << "a cut that copies nothing removes nothing";
    // Pasting into a password field is allowed.
    EXPECT_EQ(m_editor->Paste(8, 8, false), 14);
    EXPECT_EQ(DocumentText(), "passwordbefore");
}

TEST_F(QvxTextEditorClipboardTest, WithoutClipboardCopyCutAndPasteDoNothing)
{
    ASSERT_NE(MakeEditor(Text(u"abc")), nullptr);
    m_editor->SetClipboard(nullptr);
    m_editor->Copy(0, 3, false);
    EXPECT_FALSE(m_editor->Cut(0, 3, false));
    EXPECT_EQ(m_editor->Paste(0, 0, false), -1);
    EXPECT_FALSE(m_editor->OnKeyDown(88, QvxEditKeyBindings::kCtrl));
    EXPECT_EQ(DocumentText(), "abc");
    EXPECT_EQ(ClipboardText(), u"");
}
} // namespace
