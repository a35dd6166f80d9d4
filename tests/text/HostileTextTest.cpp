// Movies that try to freeze or exhaust the player through text fields, played in the
// headless host with short limits: HTML imports longer than the script time, fields grown
// past the memory ceiling, text natives called in loops over long fields. Each ends with
// its log line and outcome, leaves a whole field behind and nothing in the instance heap.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "tests/support/TextDocumentChecker.h"
#include "tests/support/headless/HeadlessHostFixture.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/field/QvxTextFieldInstance.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;
using Code = std::function<void(ActionAssembler&)>;

constexpr uint8_t kAdd2 = 0x47;
constexpr uint8_t kLess2 = 0x48;
constexpr uint8_t kNot = 0x12;
constexpr uint8_t kIncrement = 0x50;
constexpr uint8_t kNew = 0x40;

const char kTimeLimitLine[] = "error: Error: Script time limit reached; scripts stopped.";
const char kCeilingLine[] = "script error: Error: The movie's memory ceiling of ";

// t.member = value (value pushed by `value`).
void SetField(ActionAssembler& a, const char* member, const Code& value)
{
    a.GetVariableNamed("t");
    a.Push({Item::String(member)});
    value(a);
    a.SetMember();
}

Code Var(const char* name)
{
    return [=](ActionAssembler& a) { a.GetVariableNamed(name); };
}

// _root.createTextField("t", 1, 0, 0, 400, 300); t = _root.t; t.html = true
void MakeField(ActionAssembler& a)
{
    a.Push({Item::Int(300), Item::Int(400), Item::Int(0), Item::Int(0), Item::Int(1), Item::String("t"),
            Item::Int(6), Item::String("_root")});
    a.GetVariable();
    a.Push({Item::String("createTextField")});
    a.CallMethod();
    a.Pop();
    a.Push({Item::String("t"), Item::String("_root")});
    a.GetVariable();
    a.Push({Item::String("t")});
    a.GetMember();
    a.SetVariable();
    SetField(a, "html", [](ActionAssembler& b) { b.Push({Item::Bool(true)}); });
}

// name = name + name
void Double(ActionAssembler& a, const char* name)
{
    a.Push({Item::String(name)});
    a.GetVariableNamed(name);
    a.GetVariableNamed(name);
    a.Action(kAdd2);
    a.SetVariable();
}

// name = text doubled `times` times
void Doubled(ActionAssembler& a, const char* name, const char* text, int times)
{
    a.Push({Item::String(name), Item::String(text)});
    a.SetVariable();
    for (int i = 0; i < times; ++i)
        Double(a, name);
}

// for (i = 0; i < count; i++) { body }, count < 0 for ever
void Loop(ActionAssembler& a, int count, const Code& body)
{
    a.Push({Item::String("i"), Item::Int(0)});
    a.SetVariable();
    const ActionAssembler::Label top = a.NewLabel();
    const ActionAssembler::Label done = a.NewLabel();
    a.Mark(top);
    if (count >= 0)
    {
        a.GetVariableNamed("i");
        a.Push({Item::Int(count)});
        a.Action(kLess2);
        a.Action(kNot);
        a.If(done);
    }
    body(a);
    a.Push({Item::String("i")});
    a.GetVariableNamed("i");
    a.Action(kIncrement);
    a.SetVariable();
    a.Jump(top);
    a.Mark(done);
}

// t.method(args), the result dropped.
void CallField(ActionAssembler& a, const char* method, const std::vector<Item>& argsLastFirst)
{
    a.Push(argsLastFirst);
    a.Push({Item::Int(int32_t(argsLastFirst.size()))});
    a.GetVariableNamed("t");
    a.Push({Item::String(method)});
    a.CallMethod();
    a.Pop();
}

void TraceText(ActionAssembler& a, const char* text)
{
    a.Push({Item::String(text)});
    a.Trace();
}

// trace(t.length)
void TraceLength(ActionAssembler& a)
{
    a.GetVariableNamed("t");
    a.Push({Item::String("length")});
    a.GetMember();
    a.Trace();
}

// A movie of three frames: the field and `setup`, then `work`, then the field's length
// traced (and `after`).
SwfMovie FieldMovie(const Code& setup, const Code& work)
{
    SwfMovie movie;
    movie.frameCount = 3;
    ActionAssembler first;
    MakeField(first);
    setup(first);
    first.End();
    movie.tags.Add(12, first.Bytes());
    movie.tags.ShowFrame();
    ActionAssembler second;
    work(second);
    second.End();
    movie.tags.Add(12, second.Bytes());
    movie.tags.ShowFrame();
    ActionAssembler third;
    TraceLength(third);
    third.Action(0x07);
    third.End();
    movie.tags.Add(12, third.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

struct Played
{
    Lines workTraces;      // traces of the frame that did the work
    Lines workErrors;
    uint64_t lengthAfter = 0;  // the field's length traced by the last frame
    std::string fieldCheck;    // the field's document checked after the last frame
    bool halted = false;
};

struct HostileTextCase
{
    const char* name;
    Code setup;
    Code work;
    float timeLimit;   // seconds; 0 keeps the default
    size_t ceiling;    // bytes above the footprint after the first frame; 0 keeps the default
    std::function<void(const Played&)> outcome;
};

class HostileTextTest : public HeadlessHostFixture
{
protected:
    Played Play(const HostileTextCase& c)
    {
        Played played;
        // The first frame builds long texts: a loaded machine must not stop it.
        host.scriptTimeLimit = 600.0f;
        if (!OpenMovie(FieldMovie(c.setup, c.work), "hostile.swf"))
            return played;
        QvxMovieRoot* root = host.Root();
        root->SetScriptTimeLimit(c.timeLimit > 0.0f ? c.timeLimit : QvxMovieRoot::kDefaultScriptTimeLimit);
        if (c.ceiling)
            root->SetMemoryCeiling(root->GetHeap()->GetFootprint() + c.ceiling);
        EXPECT_TRUE(host.FirstStep().errors.empty()) << host.FirstStep().errors.front();
        const HeadlessStep work = host.Step();
        played.workTraces = work.traces;
        played.workErrors = work.errors;
        const HeadlessStep last = host.Step();
        EXPECT_EQ(last.traces.size(), 1u) << "the movie stopped playing";
        if (!last.traces.empty())
            played.lengthAfter = std::stoull(last.traces.back());
        QvxCharacter* child = root->GetLevel0Sprite()->GetChildren().FindByName("t", 8);
        if (child && child->GetCharacterType() == kQvxCharacterEditText)
        {
            auto* field = static_cast<QvxTextFieldInstance*>(child->AsScriptCharacter());
            played.fieldCheck = CheckTextDocument(*field->GetTextView()->GetDocument());
            EXPECT_EQ(played.lengthAfter, field->GetTextView()->GetDocument()->GetLength());
        }
        else
        {
            played.fieldCheck = "no field";
        }
        played.halted = root->AreScriptsHalted();
        return played;
    }
};

// "ab cd<b>e</b> " doubled 19 times: 7.3 MB of HTML, 3,670,016 characters in 1,572,864
// runs, several times what a fast machine imports in the row's quarter second.
constexpr int kImportDoublings = 19;
constexpr uint64_t kImportCharacters = 7ull << kImportDoublings;

// The work frame ended at the time limit, before the trace after its work.
void ExpectStoppedByTheTimeLimit(const Played& p, const char* work)
{
    EXPECT_EQ(p.workErrors, Lines{kTimeLimitLine});
    EXPECT_TRUE(p.workTraces.empty()) << work << " ran past the time limit uncounted";
}
} // namespace

TEST_F(HostileTextTest, EachHostileTextKindEndsWithItsLogLineAndAWholeField)
{
    const Code bold = [](ActionAssembler& a) {
        Doubled(a, "s", "ab cd<b>e</b> ", kImportDoublings);
    };
    const Code italic = [](ActionAssembler& a) {
        a.Push({Item::String("f"), Item::Int(0), Item::String("TextFormat")});
        a.Action(kNew);
        a.SetVariable();
        a.GetVariableNamed("f");
        a.Push({Item::String("italic"), Item::Bool(true)});
        a.SetMember();
    };
    const std::vector<HostileTextCase> cases = {
        {"an HTML import longer than the script time stops inside the import", bold,
         [](ActionAssembler& a) {
             SetField(a, "htmlText", Var("s"));
             TraceText(a, "imported");
         },
         // Long enough to read some of the text on a loaded machine, far short of all.
         0.25f, 0,
         [](const Played& p) {
             ExpectStoppedByTheTimeLimit(p, "the import");
             EXPECT_GT(p.lengthAfter, 0u) << "the text read before the stop was dropped";
             EXPECT_LT(p.lengthAfter, kImportCharacters) << "the import ran to its end";
         }},
        {"reading htmlText of a long field in a loop counts each export",
         [](ActionAssembler& a) {
             Doubled(a, "s", "ab cd<b>e</b> ", 13);
             SetField(a, "htmlText", Var("s"));
         },
         [](ActionAssembler& a) {
             Loop(a, 2000, [](ActionAssembler& b) {
                 b.Push({Item::String("x")});
                 b.GetVariableNamed("t");
                 b.Push({Item::String("htmlText")});
                 b.GetMember();
                 b.SetVariable();
             });
             TraceText(a, "done");
         },
         0.05f, 0,
         [](const Played& p) {
             ExpectStoppedByTheTimeLimit(p, "2,000 exports");
             EXPECT_EQ(p.lengthAfter, 7u << 13);
         }},
        {"replaceText in a loop over a long field counts the text it moves",
         [](ActionAssembler& a) {
             SetField(a, "html", [](ActionAssembler& b) { b.Push({Item::Bool(false)}); });
             Doubled(a, "s", "x", 20);
             SetField(a, "text", Var("s"));
         },
         [](ActionAssembler& a) {
             Loop(a, 2000, [](ActionAssembler& b) {
                 CallField(b, "replaceText", {Item::String("y"), Item::Int(1), Item::Int(0)});
             });
             TraceText(a, "done");
         },
         0.05f, 0,
         [](const Played& p) {
             ExpectStoppedByTheTimeLimit(p, "2,000 edits of a megabyte");
             EXPECT_EQ(p.lengthAfter, 1u << 20);
         }},
        {"setTextFormat in a loop over a field of many runs counts the runs it moves",
         [=](ActionAssembler& a) {
             Doubled(a, "s", "<b>x</b>y", 15);
             SetField(a, "htmlText", Var("s"));
             italic(a);
         },
         [](ActionAssembler& a) {
             Loop(a, 2000, [](ActionAssembler& b) {
                 b.GetVariableNamed("f");
                 b.Push({Item::Int(1), Item::Int(0), Item::Int(3)});
                 b.GetVariableNamed("t");
                 b.Push({Item::String("setTextFormat")});
                 b.CallMethod();
                 b.Pop();
             });
             TraceText(a, "done");
         },
         0.05f, 0,
         [](const Played& p) {
             ExpectStoppedByTheTimeLimit(p, "2,000 formattings of 65,536 runs");
             EXPECT_EQ(p.lengthAfter, 2u << 15);
         }},
        {"htmlText grown past the memory ceiling stops its script and the movie plays on",
         [](ActionAssembler& a) { Doubled(a, "s", "ab cd<b>e</b> ", 0); },
         [](ActionAssembler& a) {
             Loop(a, -1, [](ActionAssembler& b) {
                 Double(b, "s");
                 SetField(b, "htmlText", Var("s"));
             });
         },
         // A loaded machine must meet the ceiling before the time limit.
         600.0f, 8u << 20,
         [](const Played& p) {
             ASSERT_EQ(p.workErrors.size(), 1u);
             EXPECT_EQ(p.workErrors[0].rfind(kCeilingLine, 0), 0u) << p.workErrors[0];
             EXPECT_EQ(p.lengthAfter, 0u) << "the refused import kept what it built";
             EXPECT_FALSE(p.halted) << "the ceiling stops one run, not the movie";
         }},
    };
    for (const HostileTextCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Played played = Play(c);
        EXPECT_EQ(played.fieldCheck, "");
        c.outcome(played);
        EXPECT_EQ(host.Close(), "") << "the instance heap kept blocks or atoms";
    }
}
