/*
 * Plays small scripted movies and checks how an edit text field keeps its text in step with a
 * bound script variable and with a translator kept in the root's state. Play runs the first frame
 * and every host.Step() one advance, so a field placed in the second frame appears only after a
 * Step. The translator tests rely on this: they install the translator between Play and that Step,
 * so it is in place when the field first sets its text. After that they set texts on the field and
 * compare what it shows with the requests the fake has recorded.
 */
#include <gtest/gtest.h>

#include "tests/support/fakes/FakeTranslator.h"
#include "tests/text/TextFieldMovieFixture.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"

using namespace fieldtest;

namespace
{
class TextFieldBindingTest : public TextFieldMovieTest
{
protected:
    void TearDown() override
    {
        // The movie is closed while the translator is still held, so whatever the movie does with
        // it during the close finds a live object. Only then is the test's own reference given up.
        host.Close();
        if (translator)
            translator->Release();
        translator = nullptr;
        TextFieldMovieTest::TearDown();
    }

    // Puts a translator into the playing movie's root.
    FakeTranslator* InstallTranslator()
    {
        // The fixture keeps the reference from new and TearDown releases it, so a test must not
        // release the result. Call it once per test, after Play: only the last pointer is kept for
        // release, and the root must exist.
        translator = new FakeTranslator;
        host.Root()->PutState(kQvxStateFourthFontSource, translator);
        return translator;
    }

    static EditTextSpec Bound(const std::string& variable, const char* text)
    {
        // A null text leaves the spec's text unset, which is how a test gets a field with no
        // initial text to write into its variable.
        EditTextSpec fieldDef;
        fieldDef.variableName = variable;
        if (text)
            fieldDef.text = std::string(text);
        return fieldDef;
    }

    // A frame whose script defines field.onChanged to trace "changed".
    static void TraceOnChanged(ActionAssembler& a, const std::string& field)
    {
        // The order of pushes matters: SetMember takes the value, the member name and the object
        // from the stack. The field goes first, then "onChanged", and the function without a name
        // is left on top as the value.
        ActionAssembler body;
        clipscript::TraceText(body, "changed");
        clipscript::PushValue(a, clipscript::Value::Path(field));
        a.Push({Item::String("onChanged")});
        a.DefineFunction("", {}, body);
        a.SetMember();
    }

    FakeTranslator* translator = nullptr;
};

TEST_F(TextFieldBindingTest, BoundVariableReplacesTheInitialTextAndAnInitialTextFillsAnUnsetVariable)
{
    // The variable "held" is assigned by the frame before the one that places the fields, so it
    // already has a value when the first field is bound. Nothing assigns "unset".
    Frame first;
    first.hasScript = true;
    clipscript::Assign(first.script, "held", Item::String("from script"));
    Frame second;
    second.fields = {{Bound("held", "initial"), "a"}, {Bound("unset", "initial"), "b"}};
    // The two definitions need different character ids to live in one movie.
    second.fields[1].first.id = 2;
    second.hasScript = true;
    clipscript::TracePath(second.script, "held");
    clipscript::TracePath(second.script, "unset");
    ASSERT_TRUE(Play({first, second}));
    const HeadlessStep step = host.Step();

    ASSERT_NE(Field("a"), nullptr);
    ASSERT_NE(Field("b"), nullptr);
    EXPECT_EQ(Text(Field("a")), "from script");
    EXPECT_EQ(Text(Field("b")), "initial");
    // The second trace proves that the initial text was written to the variable itself, and that
    // this happened before the script of the same frame ran.
    EXPECT_EQ(step.traces, (std::vector<std::string>{"from script", "initial"}));
}

TEST_F(TextFieldBindingTest, ScriptChangeShowsAtTheNextAdvanceAndTextSetsTheVariableAtOnce)
{
    Frame first;
    first.fields = {{Bound("v", "start"), "field"}};
    ASSERT_TRUE(Play({first, Frame{}}));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(Text(field), "start");

    // The script's write is seen when the field is advanced.
    QvxSprite* level0 = host.Root()->GetLevel0Sprite();
    VASRunContext* ctx = level0->GetEnvironment();
    ASSERT_NE(ctx, nullptr);
    const VASAtom name(host.Root()->GetRuntime()->GetAtomTable()->InternCStr("v"));
    const VASAtom value(host.Root()->GetRuntime()->GetAtomTable()->InternCStr("later"));
    // The variable is set through the level 0 environment, with no call on the field, so only the
    // field's own check at an advance can notice it.
    ctx->SetVariable(name, VASVariant(value), nullptr, false);
    EXPECT_EQ(Text(field), "start");
    host.Step();
    EXPECT_EQ(Text(field), "later");

    // A text the field is given goes to the variable at once.
    field->SetText("typed", false, true);
    // The variable is read back before any Step, which shows that SetText writes it directly and
    // does not wait for an advance.
    VASVariant read;
    VASVariableRequest request;
    request.name = name;
    request.result = &read;
    ASSERT_TRUE(ctx->ReadVariable(request));
    EXPECT_STREQ(read.ToAtom(*ctx).GetText(), "typed");
    // After the advance the text is still "typed": the field's own write does not bring back the
    // older value "later".
    host.Step();
    EXPECT_EQ(Text(field), "typed");
}

TEST_F(TextFieldBindingTest, NumberShowsAsItsTextAndTheSameValueIsNotSetTwice)
{
    Frame first;
    first.fields = {{Bound("n", nullptr), "field"}};
    first.hasScript = true;
    clipscript::Assign(first.script, "n", Item::Int(42));
    ASSERT_TRUE(Play({first, Frame{}}));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    host.Step();
    EXPECT_EQ(Text(field), "42");

    // The view's text changed behind the binding's back: an unchanged variable leaves it.
    field->GetTextView()->SetText("edited", -1);
    VASRunContext* ctx = host.Root()->GetLevel0Sprite()->GetEnvironment();
    const VASAtom name(host.Root()->GetRuntime()->GetAtomTable()->InternCStr("n"));
    // The variable gets the value it already had, 42, while the view shows "edited". That the view
    // keeps its text shows that the binding compares with the last value it took and not with the
    // text on view.
    ctx->SetVariable(name, VASVariant(int32_t(42)), nullptr, false);
    host.Step();
    EXPECT_EQ(Text(field), "edited");
    // A different value is taken again, so the edited view has not cut the binding.
    ctx->SetVariable(name, VASVariant(2.5), nullptr, false);
    host.Step();
    EXPECT_EQ(Text(field), "2.5");
}

TEST_F(TextFieldBindingTest, UnreadableVariableEmptiesTheText)
{
    Frame first;
    first.fields = {{Bound("missing", nullptr), "field"}};
    ASSERT_TRUE(Play({first, Frame{}}));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    // The view gets a text first, so that the empty result can only come from the failed read.
    field->GetTextView()->SetText("left over", -1);
    EXPECT_FALSE(field->ReadVariable());
    EXPECT_EQ(Text(field), "");
}

TEST_F(TextFieldBindingTest, TranslatorGetsTheInstanceNameAndSourceAndItsPlainOrHtmlResultIsShown)
{
    Frame first;
    first.hasScript = true;
    Frame second;
    second.fields = {{EditTextSpec(), "greet"}};
    second.fields[0].first.text = std::string("hello");
    second.fields[0].first.multiline = true;
    ASSERT_TRUE(Play({first, second}));
    FakeTranslator* t = InstallTranslator();
    t->answers = {{"hello", "bonjour", false}, {"bye", "<b>salut</b>", true}};
    host.Step();
    QvxTextFieldInstance* field = Field("greet");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(Text(field), "bonjour");
    // Placing the field asks exactly once. The counts below build on this: "bye" and
    // "untranslated" add one request each, which makes three.
    ASSERT_EQ(t->requests.size(), 1u);
    EXPECT_EQ(t->requests[0].key, "greet");
    EXPECT_EQ(t->requests[0].source, "hello");
    EXPECT_EQ(t->requests[0].flags, 0u);

    field->SetText("bye", false, true);
    EXPECT_EQ(Text(field), "salut") << "an HTML result is parsed";
    field->SetText("untranslated", false, true);
    EXPECT_EQ(Text(field), "untranslated") << "no answer leaves the normal path";
    EXPECT_EQ(t->requests.size(), 3u);

    // "hello" still has the answer "bonjour", so seeing "hello" here shows that the flag skips the
    // translator.
    field->SetFieldFlag(QvxTextFieldInstance::kNoTranslate, true);
    field->SetText("hello", false, true);
    EXPECT_EQ(Text(field), "hello");
    EXPECT_EQ(t->requests.size(), 3u) << "noTranslate never asks";
}

TEST_F(TextFieldBindingTest, HtmlSourceIsOfferedAsGivenOrAsItsTextByCapability)
{
    Frame first;
    Frame second;
    second.fields = {{EditTextSpec(), "field"}};
    second.fields[0].first.multiline = true;
    ASSERT_TRUE(Play({first, second}));
    FakeTranslator* t = InstallTranslator();
    host.Step();
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);

    // Capability 1 takes HTML with its markup and flags it as such. Without it the markup is
    // parsed first and the text is offered: two paragraphs give "one\rtwo\r", and capability 2
    // drops the last break to give "one\rtwo".
    const struct
    {
        uint32_t capabilities;
        bool html;
        const char* text;
        const char* source;
        uint8_t flags;
    } kCases[] = {
        {0, false, "plain\r", "plain\r", 0},
        {2, false, "plain\r", "plain\r", 0},  // only a parsed HTML source is trimmed
        {0, true, "<p>one</p><p>two</p>", "one\rtwo\r", 0},
        {2, true, "<p>one</p><p>two</p>", "one\rtwo", 0},
        {1, true, "<b>bold</b>", "<b>bold</b>", QvxTranslateRequest::kSourceIsHtml},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.text);
        t->capabilities = c.capabilities;
        // Cleared for each row, so that the single request checked below belongs to this row's
        // SetText.
        t->requests.clear();
        field->SetText(c.text, c.html, false);
        ASSERT_EQ(t->requests.size(), 1u);
        std::string seen = t->requests[0].source;
        // Either line end is accepted in the source: '\n' is turned into '\r', as the table writes
        // it.
        for (char& ch : seen)
            if (ch == '\n')
                ch = '\r';
        EXPECT_EQ(seen, c.source);
        EXPECT_EQ(t->requests[0].flags, c.flags);
    }
}

TEST_F(TextFieldBindingTest, OnChangedFollowsATranslatedTextOnly)
{
    Frame first;
    Frame second;
    second.fields = {{EditTextSpec(), "field"}};
    second.hasScript = true;
    TraceOnChanged(second.script, "field");
    ASSERT_TRUE(Play({first, second}));
    FakeTranslator* t = InstallTranslator();
    t->answers = {{"hello", "bonjour", false}};
    host.Step();
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    // One more advance, with its traces ignored, lets anything left from placing and translating
    // the field pass before events are checked.
    host.Step();

    field->SetText("plain", false, true);
    EXPECT_TRUE(host.Step().traces.empty()) << "a script assignment is no change event";
    field->SetText("hello", false, true);
    // The event arrives with the Step after SetText, and once.
    EXPECT_EQ(host.Step().traces, (std::vector<std::string>{"changed"}));
}

TEST_F(TextFieldBindingTest, RefreshRequestAppliesTheTranslationAgainAtTheNextAdvance)
{
    Frame first;
    Frame second;
    second.fields = {{EditTextSpec(), "field"}};
    second.fields[0].first.text = std::string("hello");
    ASSERT_TRUE(Play({first, second}));
    FakeTranslator* t = InstallTranslator();
    t->answers = {{"hello", "bonjour", false}};
    host.Step();
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(Text(field), "bonjour");
    EXPECT_EQ(field->GetAssignedText(), VString("hello")) << "the text is kept as assigned";

    // Only the translator's answer changes. The field still holds "hello" as its assigned text,
    // which is what lets a refresh look it up again and get "hallo".
    t->answers = {{"hello", "hallo", false}};
    host.Step();
    EXPECT_EQ(Text(field), "bonjour") << "nothing asks again by itself";
    field->RequestRefresh(1);
    host.Step();
    EXPECT_EQ(Text(field), "hallo");
    EXPECT_EQ(field->GetInheritedMode(), 0u) << "the request is spent";
}

TEST_F(TextFieldBindingTest, LineBreakHookHandsTheTranslatorAConvertedCopy)
{
    Frame first;
    Frame second;
    second.fields = {{EditTextSpec(), "field"}};
    ASSERT_TRUE(Play({first, second}));
    QvxTextFieldInstance* early = nullptr;
    host.Step();
    early = Field();
    ASSERT_NE(early, nullptr);

    // The record is in twips and the translator gets pixels, 20 twips each: positions 0, 200, 400
    // become 0, 10, 20, the width 2000 becomes 100 and the proposed 300 becomes 15.
    float positions[3] = {0.0f, 200.0f, 400.0f};
    QvxLineBreakRecord record;
    record.charX = positions;
    record.charCount = 3;
    record.availableWidth = 2000.0f;
    record.pen = 400.0f;
    record.proposedX = 300.0f;
    record.hyphenWidth = 100.0f;
    record.breakPosition = 2;
    EXPECT_FALSE(early->GetListener().OnLineBreak(&record)) << "no translator, no answer";
    EXPECT_EQ(early->GetListener().Flags() & QvxTextViewListener::kLineBreakHook, 0u);

    FakeTranslator* t = InstallTranslator();
    t->breakAt = 1;
    t->hyphen = true;
    // The listener reports the hook through a flag, which is brought up to date here after the
    // translator is installed, and again below after it is disabled.
    early->GetListener().RefreshTranslatorFlag();
    EXPECT_NE(early->GetListener().Flags() & QvxTextViewListener::kLineBreakHook, 0u);
    ASSERT_TRUE(early->GetListener().OnLineBreak(&record));
    // The translator's choice, 1, replaces the formatter's 2 in the caller's record. Only the
    // break and the hyphen come back; the measures keep their twips.
    EXPECT_EQ(record.breakPosition, 1);
    EXPECT_TRUE(record.hyphen);
    ASSERT_EQ(t->breaks.size(), 1u);
    EXPECT_EQ(t->breaks[0].charX, (std::vector<float>{0.0f, 10.0f, 20.0f}));
    EXPECT_FLOAT_EQ(t->breaks[0].record.availableWidth, 100.0f);
    EXPECT_FLOAT_EQ(t->breaks[0].record.pen, 20.0f);
    EXPECT_FLOAT_EQ(t->breaks[0].record.proposedX, 15.0f);
    EXPECT_FLOAT_EQ(t->breaks[0].record.hyphenWidth, 5.0f);
    EXPECT_EQ(positions[1], 200.0f) << "the formatter's array stays in twips";
    EXPECT_FLOAT_EQ(record.availableWidth, 2000.0f);

    t->enabled = false;
    early->GetListener().RefreshTranslatorFlag();
    EXPECT_EQ(early->GetListener().Flags() & QvxTextViewListener::kLineBreakHook, 0u);
}
} // namespace
