#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/input/QvxImeHandler.h"
#include "player/input/QvxInputEvent.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/player/DisplayTestFixture.h"
#include "tests/support/fakes/InputDoubles.h"

using namespace displaytest;

static_assert(sizeof(VASImeCandidateStyle) == 44, "the candidate-list style is the host's 44-byte record");

namespace
{
constexpr uint32_t kStart = 269;
constexpr uint32_t kEnd = 270;
constexpr uint32_t kComposition = 271;
constexpr uint32_t kImeChar = 646;
constexpr uint32_t kResultString = 0x800;

SwfTags OneClipMovie()
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 1000, 1000));
    AddSprite(tags, 10, {Placement{1, 1}});
    AddPlace(tags, Placement{1, 10, "a", 1.0f, 1.0f, 1000, 1000});
    tags.ShowFrame();
    return tags;
}
} // namespace

// The movie root loads the platform's IME module when it is made, so the scripted
// platform goes in before the fixture makes its root.
class ImeTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        SwfTags tags;
        tags.ShowFrame();
        Start(tags);
        field = FakeTextFieldCharacter::Create(root, level0, VRectF{0, 0, 100, 100});
        root->SetFocusedCharacter(0, field);
    }
    void TearDown() override
    {
        root->SetFocusedCharacter(0, nullptr);
        if (field)
            field->Release();
        DisplayTest::TearDown();
    }
    uint32_t Send(uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0)
    {
        return root->HandleEvent(QvxInputEvent::MakeIme(message, wParam, lParam));
    }

    ScriptedPlatformIme ime;
    FakeTextFieldCharacter* field = nullptr;
};

// Without a Korean keyboard layout the built-in handling takes nothing.
TEST_F(ImeTest, NonKoreanLayoutAnswersZero)
{
    ime.language = 0x409;
    for (uint32_t message : {kStart, kEnd, kComposition, kImeChar})
        EXPECT_EQ(Send(message, 0, kResultString), 0u) << message;
    EXPECT_TRUE(field->edit.calls.empty());
}

// The composition messages act on the focused IME field and are consumed (2); other
// messages are not (0); sub-kind 1 is left alone.
TEST_F(ImeTest, CompositionMessagesActOnTheFocusedField)
{
    struct Row
    {
        uint32_t message;
        uint32_t answer;
        std::vector<std::string> calls;
    } rows[] = {
        {kStart, 2, {"replace '' 1 2", "start"}},
        {kEnd, 2, {"block off", "end"}},
        {kImeChar, 2, {}},
        {300, 0, {}},
    };
    for (const Row& row : rows)
    {
        field->edit.calls.clear();
        EXPECT_EQ(Send(row.message), row.answer) << row.message;
        EXPECT_EQ(field->edit.calls, row.calls) << row.message;
    }
    field->edit.calls.clear();
    EXPECT_EQ(root->HandleEvent(QvxInputEvent::MakeIme(kStart, 0, 0, 1)), 0u);
    EXPECT_TRUE(field->edit.calls.empty());
}

// A result string goes in at the caret; one longer than the 17 units the buffer holds
// is cut there and the read is never allowed past the buffer.
TEST_F(ImeTest, ResultStringIsCommittedAndCutToTheBuffer)
{
    struct Row
    {
        std::string text;
        std::string committed;
    } rows[] = {
        {"AB", "AB"},
        {std::string(40, 'x'), std::string(17, 'x')},
        {std::string(17, 'y'), std::string(17, 'y')},
    };
    for (const Row& row : rows)
    {
        ime.result.assign(row.text.begin(), row.text.end());
        ime.largestRead = 0;
        field->edit.calls.clear();
        EXPECT_EQ(Send(kComposition, 0, kResultString), 2u);
        EXPECT_EQ(field->edit.calls, (std::vector<std::string>{"block off", "commit " + row.committed}));
        EXPECT_LE(ime.largestRead, 34u) << "17 units and the terminator";
        EXPECT_EQ(ime.contexts, 0) << "the input context is released";
    }
}

// A failed read inserts nothing.
TEST_F(ImeTest, FailedResultReadInsertsNothing)
{
    ime.result = {'A', 'B'};
    for (int32_t failure : {-1, -2})
    {
        ime.failRead = failure;
        field->edit.calls.clear();
        EXPECT_EQ(Send(kComposition, 0, kResultString), 2u);
        EXPECT_TRUE(field->edit.calls.empty()) << failure;
        EXPECT_EQ(ime.contexts, 0);
    }
}

// An in-place character becomes the composition at the caret, shown with the block caret.
TEST_F(ImeTest, InsertCharacterBecomesTheComposition)
{
    EXPECT_EQ(Send(kComposition, 'K', 0x2000 | 0x4000), 2u);
    EXPECT_EQ(field->edit.calls, (std::vector<std::string>{"block on", "position 3", "string K", "cursor 0"}));
    field->edit.calls.clear();
    EXPECT_EQ(Send(kComposition, 'K', 0x2000), 2u);
    EXPECT_TRUE(field->edit.calls.empty()) << "both flags are needed";
}

// Without a focus, or with a field that takes no IME input, the messages are consumed
// without effect.
TEST_F(ImeTest, MessagesWithoutAnImeFieldAreConsumedWithoutEffect)
{
    field->edit.imeEnabled = false;
    EXPECT_EQ(Send(kStart), 2u);
    EXPECT_TRUE(field->edit.calls.empty());
    root->SetFocusedCharacter(0, nullptr);
    EXPECT_EQ(Send(kStart), 2u);
    EXPECT_EQ(Send(300), 0u);
}

// Where the platform has no IME module the first IME message logs why, once, and every
// message answers 0.
TEST_F(DisplayTest, MissingImeModuleIsLoggedOnce)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(root->HandleEvent(QvxInputEvent::MakeIme(kStart, 0, 0)), 0u);
    int logged = 0;
    for (const CapturingLog::Entry& entry : log->entries)
        if (entry.text ==
            "Error: The system's IME is not available (error code 0x7E); IME input needs an IME handler of the host\n")
            ++logged;
    EXPECT_EQ(logged, 1);
}

// The candidate-list style reads as 44 zero bytes before any set; a set style comes back.
TEST_F(DisplayTest, CandidateStyleIsZeroBeforeAnySet)
{
    VASImeCandidateStyle style;
    std::memset(static_cast<void*>(&style), 0xAB, sizeof style);
    root->GetImeCandidateListStyle(&style);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&style);
    for (size_t i = 0; i < sizeof style; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;

    EXPECT_FALSE(root->GetImeCandidateStyle(&style)) << "no IME support without a handler";
    FakeImeHandler* handler = new FakeImeHandler;
    root->PutState(QvxImeHandler::kStateId, handler);
    std::memset(static_cast<void*>(&style), 0xAB, sizeof style);
    ASSERT_TRUE(root->GetImeCandidateStyle(&style));
    for (size_t i = 0; i < sizeof style; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i << " through the handler";
    VASImeCandidateStyle set;
    set.fontSize = 12;
    set.mask = 0x100;
    EXPECT_TRUE(root->SetImeCandidateStyle(set));
    VASImeCandidateStyle back;
    ASSERT_TRUE(root->GetImeCandidateStyle(&back));
    EXPECT_EQ(back.fontSize, 12);
    EXPECT_EQ(back.mask, 0x100);
    root->PutState(QvxImeHandler::kStateId, nullptr);
    handler->Release();
}

// An installed handler takes the IME messages and hears of the movie's focus.
TEST_F(DisplayTest, InstalledImeHandlerTakesMessagesAndMovieFocus)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    FakeImeHandler* handler = new FakeImeHandler;
    handler->SetMovieRoot(root);
    root->PutState(QvxImeHandler::kStateId, handler);
    EXPECT_EQ(root->HandleEvent(QvxInputEvent::MakeIme(kComposition, 0, 0)), 7u);
    QvxInputEvent kill;
    kill.type = QvxInputEvent::kKillFocus;
    root->HandleEvent(kill);
    QvxInputEvent focus;
    focus.type = QvxInputEvent::kSetFocus;
    root->HandleEvent(focus);
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"message 271", "movie focus out", "movie focus in"}));
    root->PutState(QvxImeHandler::kStateId, nullptr);
    handler->Release();
}

// System.IME's requests reach the installed handler through the movie root; without a
// handler the root answers that there is none.
TEST_F(DisplayTest, ImeRequestsOfTheScriptsReachTheHandler)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    char mode[32] = {};
    bool answer = false;
    EXPECT_FALSE(root->GetImeConversionMode(mode, sizeof mode));
    EXPECT_FALSE(root->SetImeEnabled(false, &answer));
    FakeImeHandler* handler = new FakeImeHandler;
    handler->SetMovieRoot(root);
    root->PutState(QvxImeHandler::kStateId, handler);
    ASSERT_TRUE(root->GetImeConversionMode(mode, sizeof mode));
    EXPECT_STREQ(mode, "KOREAN");
    EXPECT_FALSE(root->GetImeConversionMode(mode, 4)) << "a name that does not fit is not known";
    ASSERT_TRUE(root->SetImeConversionMode(50, &answer));
    EXPECT_TRUE(answer);
    ASSERT_TRUE(root->SetImeEnabled(false, &answer));
    bool enabled = true;
    ASSERT_TRUE(root->GetImeEnabled(&enabled));
    EXPECT_FALSE(enabled);
    answer = true;
    ASSERT_TRUE(root->SetImeCompositionString("abc", &answer));
    EXPECT_FALSE(answer);
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"mode 50", "ime off", "composition abc"}));
    root->PutState(QvxImeHandler::kStateId, nullptr);
    handler->Release();
}

// Leaving a composed field: a click on the IME's own windows (by path, or a clip that
// says it is the language bar) keeps the focus; any other click finishes the
// composition; IME input is switched only when it changes.
TEST_F(DisplayTest, ImeFocusChangeKeepsTheFieldForItsOwnWindows)
{
    Start(OneClipMovie());
    QvxSprite* clip = Clip(level0, "a");
    ASSERT_NE(clip, nullptr);
    FakeTextFieldCharacter* field = FakeTextFieldCharacter::Create(root, level0, VRectF{0, 0, 10, 10});
    FakeImeHandler* handler = new FakeImeHandler;
    handler->SetMovieRoot(root);
    handler->SetComposingField(field);

    handler->imeWindowPath = "_level0.a";
    EXPECT_EQ(handler->OnFocusChange(root, field, nullptr, clip), field) << "the IME window path";
    handler->imeWindowPath.clear();
    VASRunContext* ctx = clip->GetEnvironment();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(clip->GetScriptObject()->SetMember(*ctx, ctx->GetLookup().Intern("isLanguageBar"),
                                                   VASVariant(false), 0));
    EXPECT_EQ(handler->OnFocusChange(root, field, nullptr, clip), field) << "a member of any value";
    EXPECT_EQ(handler->GetComposingField(), field);

    EXPECT_EQ(handler->OnFocusChange(root, field, nullptr, level0), nullptr);
    EXPECT_EQ(handler->GetComposingField(), nullptr) << "finalized";
    EXPECT_NE(std::find(handler->calls.begin(), handler->calls.end(), "end"), handler->calls.end());

    handler->calls.clear();
    EXPECT_EQ(handler->OnFocusChange(root, nullptr, field, nullptr), field);
    EXPECT_EQ(handler->OnFocusChange(root, field, clip, nullptr), clip);
    EXPECT_EQ(handler->OnFocusChange(root, clip, field, nullptr), field);
    EXPECT_EQ(handler->OnFocusChange(root, nullptr, field, nullptr), field);
    // Off since the focus went to nothing; on for the field; the composition ends when
    // the field loses the focus; unchanged states are not reported again.
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"enable", "end", "disable", "enable"}));

    handler->attached = false;
    EXPECT_EQ(handler->OnFocusChange(root, field, nullptr, level0), nullptr);
    handler->Release();
    field->Release();
}
