// The link runs of a document and the styles mouse events give them, on a style sheet
// whose "a:hover" is red and "a:active" green.

#include <gtest/gtest.h>

#include <string>

#include "script/classes/VASStyleSheetInstance.h"
#include "tests/text/TextFieldMovieFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/QvxTextLinkState.h"
#include "text/document/QvxTextDocument.h"

using namespace fieldtest;

namespace
{
class TextLinkStateTest : public TextFieldMovieTest
{
protected:
    // The movie is played only to get a run context, which the style sheet needs for its creation.
    // A failing ASSERT leaves SetUp early with the later members still null, which TearDown allows
    // for.
    void SetUp() override
    {
        TextFieldMovieTest::SetUp();
        EditTextSpec fieldDef;
        ASSERT_TRUE(PlayOne(fieldDef));
        VASRunContext* ctx = host.Root()->GetLevel0Sprite()->GetOwnRunContext();
        ASSERT_NE(ctx, nullptr);
        sheet = VASStyleSheetInstance::Create(*ctx);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->Styles().ParseCss("a:hover { color: #FF0000; } a:active { color: #00FF00; }", -1));
        document = new QvxTextDocument(nullptr);
    }
    // The state goes first because it works on the document's runs and points at the sheet. The
    // sheet is released before the base class takes down the movie whose run context created it.
    void TearDown() override
    {
        delete state;
        if (document)
            document->Release();
        if (sheet)
            sheet->ReleaseChecked();
        TextFieldMovieTest::TearDown();
    }

    // Call it once per test, since it stores a new state without deleting an earlier one. A
    // failing ASSERT in here returns only from this helper, so each test checks HasFailure()
    // before it touches the runs.
    void Load(const char* html)
    {
        document->ParseHtmlUtf8(html, -1, nullptr, true, false, nullptr, nullptr, nullptr);
        state = new QvxTextLinkState();
        state->SetStyleSheet(sheet);
        ASSERT_TRUE(state->Collect(*document));
    }

    uint32_t ColorAt(uint32_t position)
    {
        QvxCharFormat* format = nullptr;
        QvxParaFormat* paragraph = nullptr;
        // The top byte is not zero, while real colours are masked to 24 bits, so a missing format
        // can't pass for an expected colour.
        if (!document->GetFormatsAt(position, &format, &paragraph) || !format)
            return 0xDEADBEEFu;
        return format->GetColor() & 0xFFFFFFu;
    }

    VASStyleSheetInstance* sheet = nullptr;
    QvxTextDocument* document = nullptr;
    QvxTextLinkState* state = nullptr;
};

TEST_F(TextLinkStateTest, CollectJoinsTouchingRunsOfOneUrlAndSeparatesOtherUrls)
{
    Load("<a href=\"one\">ab</a><a href=\"one\"><b>cd</b></a>x<a href=\"two\">ef</a><a href=\"three\">gh</a>");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(state->RunCount(), 3u);
    // The text is "abcdxefgh". "ab" and "cd" touch and share a URL, so they make one run of 4
    // although only "cd" is bold. The x at 4 has no link; "ef" and "gh" touch too, but their URLs
    // differ.
    const uint32_t expected[3][2] = {{0, 4}, {5, 2}, {7, 2}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(state->RunAt(i).start, expected[i][0]) << i;
        EXPECT_EQ(state->RunAt(i).length, expected[i][1]) << i;
        ASSERT_NE(state->RunAt(i).saved, nullptr);
        EXPECT_EQ(state->RunAt(i).saved->GetLength(), expected[i][1]);
    }
}

TEST_F(TextLinkStateTest, MouseEventsFollowTheTableOfPressReleaseHoverAndRollOut)
{
    Load("<a href=\"one\">ab</a>x");
    ASSERT_FALSE(HasFailure());
    const int32_t link[2] = {0, 2};
    const int32_t plain[2] = {2, 3};
    using S = QvxTextLinkState;
    struct Step
    {
        uint32_t type;
        uint32_t mouse;
        // Start and end, the end not included. It is null for the roll-out and the later releases,
        // where the counts still fall on the link, so it has to be found without a range.
        const int32_t* range;
        uint32_t color;
        uint32_t hovers, presses;
    } steps[] = {
        {S::kHover, 0, plain, 0x000000, 0, 0},   // no link there
        {S::kRelease, 0, link, 0x000000, 0, 0},  // nothing pressed
        {S::kHover, 0, link, 0xFF0000, 1, 0},
        {S::kHover, 0, link, 0xFF0000, 1, 0},    // already hovering
        {S::kPress, 0, link, 0x00FF00, 1, 1},
        {S::kPress, 1, link, 0x00FF00, 1, 2},    // a second mouse: styled once
        {S::kRollOut, 0, nullptr, 0x00FF00, 0, 2},  // still pressed
        {S::kRelease, 0, nullptr, 0x00FF00, 0, 1},
        {S::kRelease, 1, nullptr, 0x000000, 0, 0},  // nobody hovers: plain
    };
    // All steps work on one state, so a row's counts build on the rows above it and their order
    // matters. Green outranks red while any press is left: after mouse 0 lets go, the press of
    // mouse 1 still holds it.
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "event " << step.type << " mouse " << step.mouse);
        state->OnLinkEvent(*document, step.type, step.mouse, step.range);
        EXPECT_EQ(ColorAt(0), step.color);
        EXPECT_EQ(ColorAt(1), step.color);
        EXPECT_EQ(ColorAt(2), 0x000000u) << "the text after the link keeps its look";
        EXPECT_EQ(state->RunAt(0).hoverCount, step.hovers);
        EXPECT_EQ(state->RunAt(0).pressCount, step.presses);
    }
    EXPECT_EQ(std::string(document->GetText().ToCStr()), "abx");
    EXPECT_EQ(state->GetCurrentLink(0), 0u);
    EXPECT_EQ(state->GetCurrentLink(1), 0u);

    // Without a sheet the links keep still.
    state->SetStyleSheet(nullptr);
    EXPECT_FALSE(state->OnLinkEvent(*document, S::kHover, 0, link));
    EXPECT_EQ(ColorAt(0), 0x000000u);
}
} // namespace
