/*
 * Runs an input method composition through a real editor and view and reads the result from the
 * view's highlighter. A composition reserves its clause ranges when it starts, takes a position
 * and a string, and then gets clauses that mark parts of the string with a style. What shows at a
 * view position is known only after the highlighter has been adjusted for the composition, which
 * the At helper does before each reading. The last test covers the table of clause styles on its
 * own, without an editor.
 */
#include <gtest/gtest.h>

#include "tests/text/edit/TextEditorFixture.h"
#include "text/edit/QvxHighlightList.h"
#include "text/edit/QvxImeComposition.h"
#include "text/edit/QvxImeStyleSet.h"
#include "text/layout/QvxLayoutLine.h"

namespace
{
class ImeCompositionTest : public TextEditorFixture
{
protected:
    // An editor over "abcdefghij" with a composition of `text` at position 4.
    QvxImeComposition* Compose(const char16_t* text)
    {
        MakeEditor(Text(u"abcdefghij").Size(20, 2));
        QvxImeComposition* composition = m_editor->StartComposition();
        if (!composition)
            return nullptr;
        // Position and string come first: setting the string drops the clauses, so tests add
        // theirs after this returns. A length of -1 takes the text up to its terminator.
        composition->SetPosition(4);
        composition->SetString(text, -1);
        return composition;
    }
    // The merged highlight at a view position, after the view placed the composition.
    QvxHighlightCursor At(int32_t position)
    {
        // The cursor reads adjusted positions, so without this call it would answer for the text
        // as it was before the last change to the composition.
        m_view->GetHighlighter()->AdjustForComposition(m_view->GetComposition());
        return m_view->GetHighlighter()->MakeCursor(position, position + 1);
    }
};

TEST_F(ImeCompositionTest, ClauseUnderlinesItsCharactersInsideTheStringAndTheFormatterLaysThemOut)
{
    QvxImeComposition* composition = Compose(u"XYZ");
    ASSERT_NE(composition, nullptr);
    // Offsets count within the string: offset 1 with length 2 is 4 + 1 = 5 to 6 in the view.
    composition->AddClause(1, 2, QvxImeStyleSet::kClauseSegment);

    // Positions 5 and 6 of the view (the string's second and third characters) carry
    // the thick underline; the string's first character and the text after it do not.
    const struct
    {
        int32_t position;
        uint32_t underline;
    } kCases[] = {{3, 0}, {4, 0}, {5, 2}, {6, 2}, {7, 0}, {8, 0}};
    for (const auto& c : kCases)
        EXPECT_EQ(At(c.position).flags & QvxHighlightRange::kStyleMask, c.underline) << c.position;

    // The lines are laid out here; before this they don't hold the composed characters yet.
    m_view->Update();
    QvxLayoutLine* line = m_view->GetLines().PeekLine(0);
    ASSERT_NE(line, nullptr);
    ASSERT_GE(line->GetGlyphCount(), 13u) << "ten characters and three composed";
    // Exactly the three glyphs from 4 to 6 must carry the composition flag, so the document's own
    // characters on both sides are checked too.
    for (uint32_t i = 0; i < line->GetGlyphCount(); ++i)
        EXPECT_EQ((line->GetGlyphs()[i].flags & QvxLayoutGlyph::kComposition) != 0, i >= 4 && i < 7) << i;
}

TEST_F(ImeCompositionTest, SelectionOverTheCompositionPositionStretchesByTheStringLength)
{
    ASSERT_NE(Compose(u"XYZ"), nullptr);
    m_view->SetSelection(3, 6);
    // Called for the adjustment it makes; the cursor it returns isn't needed.
    At(0);
    const QvxHighlightRange* selection = m_view->GetHighlighter()->FindById(QvxHighlightList::kSelectionId);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->adjustedStart, 3);
    // The selection [3, 6) contains position 4, so its length of 3 grows by the string's 3.
    EXPECT_EQ(selection->adjustedLength, 6);
}

TEST_F(ImeCompositionTest, EleventhClauseIsIgnoredUntilTheClausesAreCleared)
{
    // Twelve characters, so that all eleven clauses lie inside the string and the last can be
    // refused only for their number.
    QvxImeComposition* composition = Compose(u"0123456789AB");
    ASSERT_NE(composition, nullptr);
    for (int32_t i = 0; i < 11; ++i)
        composition->AddClause(i, 1, QvxImeStyleSet::kConvertedSegment);
    EXPECT_EQ(composition->ClauseCount(), 10u);
    // The eleventh would have marked string offset 10 (view position 14).
    EXPECT_EQ(At(14).flags & QvxHighlightRange::kStyleMask, 0u);
    // The tenth clause, at string offset 9, is still in place.
    EXPECT_EQ(At(13).flags & QvxHighlightRange::kStyleMask, 1u);

    composition->ClearClauses();
    EXPECT_EQ(composition->ClauseCount(), 0u);
    EXPECT_EQ(At(13).flags & QvxHighlightRange::kStyleMask, 0u);
    // Ten clauses must fit again after clearing. They take another style, so the value 3 read
    // below can't be a leftover of the earlier 1.
    for (int32_t i = 0; i < 10; ++i)
        composition->AddClause(i, 1, QvxImeStyleSet::kCompositionSegment);
    EXPECT_EQ(composition->ClauseCount(), 10u);
    EXPECT_EQ(At(13).flags & QvxHighlightRange::kStyleMask, 3u);
}

TEST_F(ImeCompositionTest, ClauseWithAStyleIndexOutsideTheTableAddsNothing)
{
    QvxImeComposition* composition = Compose(u"XYZ");
    ASSERT_NE(composition, nullptr);
    // The table has entries 0 to 4, so 5 is the first index outside it, and the largest value must
    // not wrap round to a valid one.
    for (uint32_t style : {5u, 6u, 255u, 0xFFFFFFFFu})
        composition->AddClause(0, 3, style);
    EXPECT_EQ(composition->ClauseCount(), 0u);
    EXPECT_FALSE(composition->HasClauses());
    for (int32_t p = 4; p < 7; ++p)
        EXPECT_EQ(At(p).flags, 0u) << p;
}

TEST_F(ImeCompositionTest, SettingTheStringClearsEveryClause)
{
    QvxImeComposition* composition = Compose(u"XYZ");
    ASSERT_NE(composition, nullptr);
    composition->AddClause(0, 3, QvxImeStyleSet::kPhraseLengthAdj);
    // 0x18 is the background bit and the text colour bit together.
    EXPECT_EQ(At(5).flags, 0x18u);
    composition->SetString(u"UV", -1);
    EXPECT_EQ(composition->ClauseCount(), 0u);
    EXPECT_EQ(composition->CompositionLength(), 2);
    // Position 5 is still inside the new string, on its second character, so the empty flags come
    // from the dropped clause and not from the shorter text.
    EXPECT_EQ(At(5).flags, 0u);
}

TEST_F(ImeCompositionTest, ZeroLengthClauseShowsNothing)
{
    QvxImeComposition* composition = Compose(u"XYZ");
    ASSERT_NE(composition, nullptr);
    composition->AddClause(1, 0, QvxImeStyleSet::kClauseSegment);
    // An empty clause still takes one of the ten places, though it marks no character.
    EXPECT_EQ(composition->ClauseCount(), 1u);
    for (int32_t p = 3; p < 8; ++p)
        EXPECT_EQ(At(p).flags, 0u) << p;
}

TEST_F(ImeCompositionTest, DocToViewPositionMovesOnlyPositionsAfterTheComposition)
{
    ASSERT_NE(Compose(u"XYZ"), nullptr);
    const struct
    {
        uint32_t document;
        // Only positions greater than 4 move, by the string's 3: 4 stays in front of the string, 5
        // becomes 8 and 10 becomes 13.
        uint32_t view;
    } kCases[] = {{0, 0}, {3, 3}, {4, 4}, {5, 8}, {10, 13}};
    for (const auto& c : kCases)
        EXPECT_EQ(m_editor->DocToViewPosition(c.document), c.view) << c.document;
}

TEST_F(ImeCompositionTest, EndingTheCompositionRemovesItsHighlightsAndTheViewForgetsIt)
{
    MakeEditor(Text(u"abcdefghij"));
    const uint32_t before = m_view->GetHighlighter()->Count();
    QvxImeComposition* composition = m_editor->StartComposition();
    ASSERT_NE(composition, nullptr);
    // The ranges for all possible clauses are added at the start, before there is a string or a
    // clause.
    EXPECT_EQ(m_view->GetHighlighter()->Count(), before + QvxImeComposition::kMaxClauses);
    EXPECT_EQ(m_view->GetComposition(), composition);
    composition->SetString(u"XY", -1);
    EXPECT_TRUE(m_view->HasComposition());

    // A second start replaces the first.
    QvxImeComposition* second = m_editor->StartComposition();
    ASSERT_NE(second, nullptr);
    // The first composition's ranges must be gone, or the count would be higher by another
    // kMaxClauses. Its pointer isn't used after this point.
    EXPECT_EQ(m_view->GetHighlighter()->Count(), before + QvxImeComposition::kMaxClauses);
    EXPECT_FALSE(m_view->HasComposition()) << "the new composition starts empty";

    m_editor->EndComposition();
    EXPECT_EQ(m_editor->GetComposition(), nullptr);
    EXPECT_EQ(m_view->GetComposition(), nullptr);
    EXPECT_EQ(m_view->GetHighlighter()->Count(), before);
}

TEST_F(ImeCompositionTest, StringChangesKeepTheCaret)
{
    MakeEditor(Text(u"abcdefghij"));
    m_editor->SetCaretIndex(6);
    QvxImeComposition* composition = m_editor->StartComposition();
    ASSERT_NE(composition, nullptr);
    composition->SetPosition(6);
    composition->SetString(u"XY", -1);
    // The cursor counts inside the string and is separate from the caret, which stays at document
    // position 6.
    composition->SetCursor(1);
    EXPECT_EQ(m_editor->GetCaretIndex(), 6);
    EXPECT_EQ(composition->GetCursor(), 1);
}

// Defaults sets each style and its mask bit; Merge then copies only the styles whose bit is set in
// the other set.
TEST(ImeStyleSetTest, DefaultsAndMergeTakeOnlyTheSetStyles)
{
    const QvxImeStyleSet defaults = QvxImeStyleSet::Defaults();
    // 31 is five set bits, one for each style in the table below.
    EXPECT_EQ(defaults.mask, 31u);
    const struct
    {
        uint32_t index;
        const char* name;
        uint8_t flags;
        uint32_t background, text, underline;
    } kDefaults[] = {
        {0, "compositionSegment", 3, 0, 0, 0},
        {1, "clauseSegment", 2, 0, 0, 0},
        {2, "convertedSegment", 1, 0, 0, 0},
        {3, "phraseLengthAdj", 0x18, 0xFF000000u, 0xFFFFFFFFu, 0},
        {4, "lowConfSegment", 0x21, 0, 0, 0x0000FF00u},
    };
    for (const auto& d : kDefaults)
    {
        EXPECT_EQ(defaults.styles[d.index].flags, d.flags) << d.name;
        EXPECT_EQ(defaults.styles[d.index].backgroundColor, d.background) << d.name;
        EXPECT_EQ(defaults.styles[d.index].textColor, d.text) << d.name;
        EXPECT_EQ(defaults.styles[d.index].underlineColor, d.underline) << d.name;
        EXPECT_EQ(QvxImeStyleSet::IndexOfName(d.name), int(d.index));
    }
    // Names are matched with their case, and an unknown name gives -1.
    EXPECT_EQ(QvxImeStyleSet::IndexOfName("clausesegment"), -1);

    // Only style 1 is set here; the other four entries are blank and must not overwrite the
    // defaults.
    QvxImeStyleSet other;
    QvxImeStyle red;
    red.underlineColor = 0xFFFF0000u;
    red.flags = 0x22;
    other.Set(1, red);
    QvxImeStyleSet merged = defaults;
    merged.Merge(other);
    EXPECT_EQ(merged.styles[1], red);
    for (uint32_t i : {0u, 2u, 3u, 4u})
        EXPECT_EQ(merged.styles[i], defaults.styles[i]) << i;
}
} // namespace
