/*
 * Calls the global script functions as natives, with arguments laid out on the value stack as a
 * script call would leave them, and compares each result as a "type text" string. Further tests
 * assign members of a real global scope and watch the flags of the fake root change, or check how
 * frame and input method requests reach the fake target and root. The root must exist before any
 * scope or target, and must outlive them.
 */
#include "script/vm/VASGlobalFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "script/vm/VASCallInfo.h"
#include "script/vm/VASGlobalScope.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"

namespace
{
// A value as "type text" ("int 31", "number NaN", "string Ab", "undefined").
std::string Describe(const VASVariant& value, VASRunContext& ctx)
{
    switch (value.GetType())
    {
    case kVASTypeUndefined:
        return "undefined";
    case kVASTypeBoolean:
        return std::string("bool ") + (value.GetBool() ? "true" : "false");
    case kVASTypeInteger:
        return "int " + std::to_string(value.GetInt());
    // Kept apart from integers so that a row also checks which numeric type a function answers: 31
    // is "int 31" from parseInt, 3.5 is "number 3.5" from parseFloat.
    case kVASTypeNumber:
        return std::string("number ") + value.ToAtom(ctx).GetText();
    case kVASTypeString:
        return std::string("string ") + value.ToAtom(ctx).GetText();
    default:
        // Other types show their type number, so an unexpected result is readable in the failure
        // message.
        return "type " + std::to_string(int(value.GetType()));
    }
}

// An argument: text, number or none (the row's list ends at the first none).
struct Arg
{
    enum Kind
    {
        kNone,
        kText,
        kNumber
    } kind = kNone;
    const char* text = nullptr;
    double number = 0;
};
// Keeps the pointer only; the text must live until the call is over.
Arg T(const char* text) { return {Arg::kText, text, 0}; }
Arg N(double number) { return {Arg::kNumber, nullptr, number}; }

class VASGlobalFunctionsTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = std::make_unique<FakeScriptRoot>(&Runtime(), log);
    }
    void TearDown() override
    {
        // The target was built on the root, so it goes first, and the runtime lets go of the
        // global scope before the root is destroyed.
        sprite.reset();
        global = nullptr;
        Runtime().SetGlobal(nullptr);
        root.reset();
        ScriptTest::TearDown();
    }

    VASVariant Value(const Arg& arg)
    {
        if (arg.kind == Arg::kText)
            return VASVariant(Atom(arg.text));
        // Anything that is not text goes as a number, so an argument of kind none would arrive as
        // 0.
        return VASVariant(arg.number);
    }
    VASVariant Call(VASNativeMethod method, VASScriptable* self, const std::vector<Arg>& args)
    {
        // Pushes the last argument first, which leaves the first on top: for parseInt("ff", 16)
        // the 16 goes in, then "ff". The decrement inside the test lets the unsigned index stop at
        // 0, and an empty list pushes nothing.
        for (size_t i = args.size(); i-- > 0;)
            ctx.GetStack().Push(Value(args[i]));
        VASVariant result;
        // Built after the pushes, because the top index it receives tells where the arguments are.
        VASCallInfo info(&result, self, ctx, uint32_t(args.size()), ctx.GetStack().GetTopIndex());
        method(info);
        // The native leaves its arguments on the stack; the caller removes them, or they would
        // pile up from row to row.
        ctx.GetStack().Pop(uint32_t(args.size()));
        return result;
    }
    void MakeGlobal()
    {
        global = VASGlobalScope::Create(&Runtime());
        ASSERT_NE(global, nullptr);
        // The runtime takes hold of the scope before the creator's reference is released. The
        // member keeps only a borrowed pointer, valid until TearDown clears the runtime's global.
        Runtime().SetGlobal(global);
        global->ReleaseChecked();
    }
    std::string GlobalMember(const char* name)
    {
        VASVariant out;
        // A lookup that finds nothing is told apart from a member that exists and holds undefined.
        if (!global->GetMember(ctx, Atom(name), &out))
            return "missing";
        return Describe(out, ctx);
    }
    // Goes through SetMember rather than a raw store, so that assigning an option can act on the
    // root.
    void SetGlobal(const char* name, const VASVariant& value) { global->SetMember(ctx, Atom(name), value, 0); }

    std::unique_ptr<FakeScriptRoot> root;
    std::unique_ptr<FakeScriptTarget> sprite;
    VASGlobalScope* global = nullptr;
};
}  // namespace

TEST_F(VASGlobalFunctionsTest, GlobalFunctionsAnswerTheirResultForEachArgumentShape)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Reading the number rows: "017" is octal, 8 + 7 = 15; "08" is octal too and stops at the 8,
    // giving 0; "0x10" with radix 10 stops at the x, giving 0. A radix of 1 or 37 is outside 2 to
    // 36 and gives NaN. Values beyond 32 bits are clamped to the nearest integer limit, not
    // wrapped.
    struct Row
    {
        const char* name;
        VASNativeMethod method;
        std::vector<Arg> args;
        // For unescape, a malformed group disappears with its two characters, so "%zz1" leaves
        // "1", and a group cut off by the end disappears as well. An unknown entity such as "&x;"
        // is kept as it is.
        const char* expected;
    } rows[] = {
        // parseInt: prefixes pick the radix only without an explicit one.
        {"parseInt", VAS_ParseInt, {T("0x1F")}, "int 31"},
        {"parseInt", VAS_ParseInt, {T("017")}, "int 15"},
        {"parseInt", VAS_ParseInt, {T("08")}, "int 0"},
        {"parseInt", VAS_ParseInt, {T("12abc")}, "int 12"},
        {"parseInt", VAS_ParseInt, {T("abc")}, "number NaN"},
        {"parseInt", VAS_ParseInt, {T("ff"), N(16)}, "int 255"},
        {"parseInt", VAS_ParseInt, {T("0x10"), N(10)}, "int 0"},
        {"parseInt", VAS_ParseInt, {T("z"), N(8)}, "int 0"},
        {"parseInt", VAS_ParseInt, {T("12"), N(37)}, "number NaN"},
        {"parseInt", VAS_ParseInt, {T("12"), N(1)}, "number NaN"},
        {"parseInt", VAS_ParseInt, {T(" 42")}, "int 42"},
        {"parseInt", VAS_ParseInt, {T("-7")}, "int -7"},
        {"parseInt", VAS_ParseInt, {T("9999999999")}, "int 2147483647"},
        {"parseInt", VAS_ParseInt, {T("-9999999999")}, "int -2147483648"},
        {"parseInt", VAS_ParseInt, {T("99999999999999999999999")}, "int 2147483647"},
        {"parseInt", VAS_ParseInt, {}, "undefined"},
        {"parseFloat", VAS_ParseFloat, {T("3.5kg")}, "number 3.5"},
        {"parseFloat", VAS_ParseFloat, {T("  -2e3")}, "number -2000"},
        {"parseFloat", VAS_ParseFloat, {T("kg")}, "number NaN"},
        {"parseFloat", VAS_ParseFloat, {}, "undefined"},
        {"isNaN", VAS_IsNaN, {}, "bool true"},
        {"isNaN", VAS_IsNaN, {T("abc")}, "bool true"},
        {"isNaN", VAS_IsNaN, {T("12")}, "bool false"},
        {"isFinite", VAS_IsFinite, {}, "bool false"},
        {"isFinite", VAS_IsFinite, {N(infinity)}, "bool false"},
        {"isFinite", VAS_IsFinite, {N(-infinity)}, "bool false"},
        {"isFinite", VAS_IsFinite, {N(nan)}, "bool false"},
        {"isFinite", VAS_IsFinite, {T("12")}, "bool true"},
        // escape keeps only ASCII letters and digits; every byte of a UTF-8 character
        // becomes its own group.
        {"escape", VAS_Escape, {T("a b&c")}, "string a%20b%26c"},
        {"escape", VAS_Escape, {T("\xC3\xA9.")}, "string %C3%A9%2E"},
        {"escape", VAS_Escape, {}, "undefined"},
        {"escape", VAS_Escape, {T("a"), T("b")}, "undefined"},
        {"unescape", VAS_Unescape, {T("%41%62")}, "string Ab"},
        {"unescape", VAS_Unescape, {T("%c3%A9")}, "string \xC3\xA9"},
        {"unescape", VAS_Unescape, {T("%zz1")}, "string 1"},
        {"unescape", VAS_Unescape, {T("%4g2")}, "string 2"},
        {"unescape", VAS_Unescape, {T("ab%4")}, "string ab"},
        {"unescape", VAS_Unescape, {T("a+b")}, "string a+b"},
        {"unescape", VAS_Unescape, {T("a"), T("b")}, "undefined"},
        {"escapeSpecialHTML", VAS_EscapeSpecialHTML, {T("<a b=\"x\">&'")},
         "string &lt;a b=&quot;x&quot;&gt;&amp;&apos;"},
        {"escapeSpecialHTML", VAS_EscapeSpecialHTML, {}, "undefined"},
        {"unescapeSpecialHTML", VAS_UnescapeSpecialHTML, {T("&lt;a b=&quot;x&quot;&gt;&amp;&apos;&x;")},
         "string <a b=\"x\">&'&x;"},
        {"getInputLanguage", VAS_GetInputLanguage, {}, "string UNKNOWN"},
    };
    for (const Row& row : rows)
    {
        std::string args;
        // Spells out the arguments for the failure message, since many rows share a function name.
        for (const Arg& arg : row.args)
            args += (arg.kind == Arg::kText ? std::string("'") + arg.text + "'" : std::to_string(arg.number)) + " ";
        EXPECT_EQ(Describe(Call(row.method, nullptr, row.args), ctx), row.expected) << row.name << "(" << args << ")";
    }
}

TEST_F(VASGlobalFunctionsTest, TextRoutinesReadSequencesCutByTheirWorkPiecesWhole)
{
    // The routines write long texts in pieces of 64 KiB with a count of the work between
    // them; a sequence that starts just before a piece's end must be read whole.
    struct Row
    {
        const char* name;
        VASNativeMethod method;
        const char* sequence;
        const char* written;
    } rows[] = {
        {"unescape", VAS_Unescape, "%41b", "Ab"},
        {"unescapeSpecialHTML", VAS_UnescapeSpecialHTML, "&amp;b", "&b"},
        {"escapeSpecialHTML", VAS_EscapeSpecialHTML, "\xE2\x82\xAC<", "\xE2\x82\xAC&lt;"},
        {"escape", VAS_Escape, "\xC3\xA9", "%C3%A9"},
    };
    for (const Row& row : rows)
        for (size_t before : {65533u, 65534u, 65535u, 65536u})
        {
            // The starts walk across the boundary at 65536. For "%41", 65533 ends the group
            // exactly on it, 65534 and 65535 cut the group after two and one characters, and 65536
            // begins the next piece.
            const std::string text = std::string(before, 'a') + row.sequence;
            // The leading letters come through all four routines unchanged, so one byte read
            // equals one byte written up to the sequence.
            const std::string expected = "string " + std::string(before, 'a') + row.written;
            EXPECT_EQ(Describe(Call(row.method, nullptr, {T(text.c_str())}), ctx), expected) << row.name << " " << before;
        }
}

TEST_F(VASGlobalFunctionsTest, UrlPathEscapeKeepsPathCharacters)
{
    VString out;
    // 11 is the byte length of the text. Slash, dot, colon and backslash stay; only the space is
    // turned into a group.
    VAS_EscapeUrlPath("a/b.c:d\\e f", 11, out);
    EXPECT_STREQ(out.ToCStr(), "a/b.c:d\\e%20f");
    // An embedded NUL is escaped, not an end.
    VAS_EscapeString("a\0b", 3, out);
    // The same string still held the path from before, so this also shows that the result replaces
    // it instead of being appended.
    EXPECT_STREQ(out.ToCStr(), "a%00b");
}

TEST_F(VASGlobalFunctionsTest, ExtensionSwitchIsAnsweredAndGatesTheMovieOptions)
{
    MakeGlobal();
    // Before any assignment the switch reads as missing; the options are plain members.
    EXPECT_EQ(GlobalMember("qvxExtensions"), "missing");
    SetGlobal("noInvisibleAdvance", VASVariant(true));
    // With the switch never assigned, the option is stored as a member but must not reach the
    // root's flags.
    EXPECT_EQ(root->flags & VASScriptRoot::kFlagNoInvisibleAdvance, 0u);
    EXPECT_EQ(GlobalMember("noInvisibleAdvance"), "bool true");

    SetGlobal("qvxExtensions", VASVariant(1.0));
    // The number 1 was assigned, yet a boolean is read back: the switch keeps its truth value
    // only.
    EXPECT_EQ(GlobalMember("qvxExtensions"), "bool true");
    EXPECT_EQ(GlobalMember("qvxVersion"), std::string("string ") + kVASSdkVersionText);
    SetGlobal("noInvisibleAdvance", VASVariant(true));
    SetGlobal("continueAnimation", VASVariant(true));
    // Compares the whole flag word, so a stray extra bit would fail as well.
    EXPECT_EQ(root->flags, VASScriptRoot::kFlagNoInvisibleAdvance | VASScriptRoot::kFlagContinueAnimation);
    SetGlobal("noInvisibleAdvance", VASVariant(false));
    EXPECT_EQ(root->flags, VASScriptRoot::kFlagContinueAnimation);
    // Clearing one option removes just its own bit and leaves it readable as false rather than
    // missing.
    EXPECT_EQ(GlobalMember("noInvisibleAdvance"), "bool false");

    // Off: the version goes, the value itself was never stored, the options are plain.
    SetGlobal("qvxExtensions", VASVariant(Atom("")));
    // Once assigned, the switch reads as false when off, unlike the missing it gave before the
    // first assignment.
    EXPECT_EQ(GlobalMember("qvxExtensions"), "bool false");
    EXPECT_EQ(GlobalMember("qvxVersion"), "missing");
    SetGlobal("continueAnimation", VASVariant(false));
    // The bit set earlier stays: turning the switch off does not reset it, and the assignment of
    // false no longer reaches the root.
    EXPECT_EQ(root->flags, VASScriptRoot::kFlagContinueAnimation);

    // SWF 6 names compare through their twins.
    ctx.SetLookup(&Runtime(), 6);
    SetGlobal("QVXEXTENSIONS", VASVariant(true));
    // Assigned in capitals and read in lower case, both must find the same switch.
    EXPECT_EQ(GlobalMember("qvxextensions"), "bool true");
}

TEST_F(VASGlobalFunctionsTest, IfFrameLoadedComparesWithTheLoadedFramesOfThisOrTheTarget)
{
    sprite = std::make_unique<FakeScriptTarget>(root.get(), "_level0.clip");
    // Frames count from 0 here: with three loaded, frame 2 is there and frame 3 is not.
    sprite->frameCount = 3;
    FakeScriptTarget button(root.get(), "_level0.button", kVASObjectButton);
    // Stands in when a call has no this; a this of another kind does not fall back to it, so the
    // button answers false even for frame 0.
    ctx.SetTarget(sprite.get());
    struct Row
    {
        VASScriptable* self;
        std::vector<Arg> args;
        const char* expected;
    } rows[] = {
        {sprite.get(), {N(2)}, "bool true"},
        {sprite.get(), {N(3)}, "bool false"},
        {nullptr, {N(0)}, "bool true"},  // the target's frames
        {nullptr, {N(5)}, "bool false"},
        {&button, {N(0)}, "bool false"},  // another kind of this
        {sprite.get(), {}, "undefined"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Describe(Call(VAS_IfFrameLoaded, row.self, row.args), ctx), row.expected)
            << (row.args.empty() ? -1 : row.args[0].number);
    // The sprite is destroyed in TearDown and the button at the end of this scope, so the context
    // must not keep its target pointer.
    ctx.SetTarget(nullptr);
}

TEST_F(VASGlobalFunctionsTest, ImeCommandAndInputLanguageGoToTheImeSupportOnly)
{
    Call(VAS_ImeCommand, nullptr, {T("setConversionMode"), T("KOREAN")});
    // Without input method support the command is dropped, even with both arguments given.
    EXPECT_TRUE(root->imeCommands.empty());
    root->hasIme = true;
    root->inputLanguage = "ko";
    Call(VAS_ImeCommand, nullptr, {T("setConversionMode")});
    Call(VAS_ImeCommand, nullptr, {T("setConversionMode"), N(3)});
    // Of the two calls made with support present, only the one with two arguments is passed on.
    ASSERT_EQ(root->imeCommands.size(), 1u);
    // The number 3 arrives as text; the fake root joins command and parameter with a bar.
    EXPECT_EQ(root->imeCommands[0], "setConversionMode|3");
    // The language comes from the root once support is present; the table test above, without it,
    // gets "UNKNOWN".
    EXPECT_EQ(Describe(Call(VAS_GetInputLanguage, nullptr, {}), ctx), "string ko");
}
