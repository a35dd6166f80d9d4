/*
 * Checks the native side of a script VM: invoking values with stack or format-string arguments,
 * tracing, changing member attributes, looking up a native function, mapping screen points, IME
 * styles and the method shortcut. Arguments travel on the value stack of a run context, pushed
 * last to first so that argument 0 lies on top, and the caller pops them again. Small native
 * callbacks write what they receive into file-level records, which the tests compare after the
 * call. Those records outlive a test, so the fixture or the table loop using them resets them
 * first. A fake root supplies the host state and gathers what the natives ask of it.
 */
#include "script/vm/VASNativeCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
// What the last recorded call saw: its arguments as "type:text" items and its this.
struct Seen
{
    int calls = 0;
    std::string args;
    VASScriptable* thisObject = nullptr;
};
Seen g_seen;

// Returns the argument count as its result, so a caller can tell from the result alone that the
// call ran and how many arguments arrived.
void Record(const VASCallInfo& info)
{
    ++g_seen.calls;
    g_seen.thisObject = info.thisObject;
    // Cleared on each call so the text describes the last call only; a call without arguments
    // therefore leaves an empty string, not the old text.
    g_seen.args.clear();
    for (uint32_t i = 0; i < info.argCount; ++i)
    {
        const VASVariant& arg = info.Arg(i);
        // The type is written as its numeric value, so an integer 7 followed by the text "seven"
        // reads "4:7 5:seven". The separator goes before each item but the first.
        g_seen.args += (i ? " " : "") + std::to_string(int(arg.GetType())) + ":" + arg.ToAtom(info.ctx).GetText();
    }
    info.result->SetInt(int32_t(info.argCount));
}

// The trailing '\r' lets the trace test tell whether text obtained from an object has its line
// ends converted.
void ReturnText(const VASCallInfo& info)
{
    info.result->SetAtom(info.ctx.GetLookup().Intern("from toString\r"));
}

// valueOf that converts its own this again, nesting until the limit stops it; each level
// runs on the other of two run contexts of one movie root.
int g_valueOfCalls = 0;
// Must be filled before NestedValueOf runs. One entry points at a context local to a test, so the
// callback may only run while that context exists.
VASRunContext* g_contexts[2] = {};
void NestedValueOf(const VASCallInfo& info)
{
    // The counter is raised before it is masked: call 1 picks entry 1, call 2 entry 0, and so on.
    // As the outermost conversion runs on entry 0, each level switches context.
    VASRunContext& other = *g_contexts[++g_valueOfCalls & 1];
    VASVariant self;
    self.SetScriptable(info.thisObject);
    // The addition waits for the inner conversion, so the calls are truly nested and
    // g_valueOfCalls equals the depth reached. Nothing here ends the recursion; ToNumber does, by
    // no longer calling valueOf at the limit.
    info.result->SetNumber(self.ToNumber(other) + 1);
}

class VASNativeCallsTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the root is built from its runtime and log.
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        g_seen = Seen();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the root goes while the runtime and log it was given are still
        // there.
        delete root;
        ScriptTest::TearDown();
    }
    VASVariant Native(VASNativeMethod method)
    {
        VASVariant value;
        EXPECT_TRUE(value.InitNativeFunction(ctx.GetLookup(), method));
        return value;
    }
    // Gives an empty script object without a prototype argument. Tests that take a raw
    // VASScriptable pointer from it keep the returned value in scope for as long as they use the
    // pointer.
    VASVariant PlainObject()
    {
        VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        VASVariant value;
        value.SetObject(object);
        // The creator's reference is dropped only after the value has taken the object, which
        // leaves the value as its holder.
        object->ReleaseChecked();
        return value;
    }
    // Calls a native global function with the arguments (argument 0 first).
    VASVariant CallGlobal(VASNativeMethod method, std::initializer_list<VASVariant> args)
    {
        VASValueStack& stack = ctx.GetStack();
        uint32_t n = uint32_t(args.size());
        // Walks backwards because argument 0 has to end up on top: {object, list, 1} is pushed as
        // 1, list, object, and the top index is then the index of argument 0.
        for (auto it = args.end(); it != args.begin();)
            stack.Push(*--it);
        VASVariant result;
        VASCallInfo info(&result, nullptr, ctx, n, stack.GetTopIndex());
        method(info);
        // The native only reads its arguments, so the caller removes them; without this the stack
        // would grow with each call.
        stack.Pop(n);
        return result;
    }
    FakeScriptRoot* root = nullptr;
};

TEST_F(VASNativeCallsTest, InvokeCallsFunctionsAndNamesWhatIsNotOne)
{
    VASVariant function = Native(Record);
    VASVariant object = PlainObject();
    VASScriptable* self = object.ToScriptable(ctx);
    // Pushed in reverse: 1 lands on top and becomes argument 0, hence the expected "4:1 4:2".
    ctx.GetStack().Push(VASVariant(int32_t(2)));
    ctx.GetStack().Push(VASVariant(int32_t(1)));
    // Starts with a text so that the integer 2 found afterwards can only come from the callee.
    VASVariant result(Atom("stale"));
    EXPECT_TRUE(VAS_Invoke(function, &result, self, ctx, 2, ctx.GetStack().GetTopIndex(), "f"));
    ctx.GetStack().Pop(2);
    EXPECT_EQ(g_seen.args, "4:1 4:2");
    EXPECT_EQ(g_seen.thisObject, self);
    EXPECT_EQ(result.GetInt(), 2);

    FakeScriptTarget clip(root, "_level0.clip");
    // The sprite type goes with the last row below, where the message names the method by the
    // target's path, "_level0.clip.go". The plain object in the row before it gets the bare name.
    clip.objectType = kVASObjectSprite;
    struct Row
    {
        VASScriptable* thisObject;
        const char* name;
        const char* message;
    };
    const Row rows[] = {
        {nullptr, "go", "Error: Invoked method go is not a function\n"},
        {nullptr, nullptr, "Error: Invoked method <unknown> is not a function\n"},
        {self, "go", "Error: Invoked method go is not a function\n"},
        {&clip, "go", "Error: Invoked method _level0.clip.go is not a function\n"},
    };
    for (const Row& row : rows)
    {
        log->entries.clear();
        // A leftover value, so that finding undefined shows that a failed invoke overwrites the
        // result and does not just leave it alone.
        result.SetInt(9);
        EXPECT_FALSE(VAS_Invoke(VASVariant(int32_t(5)), &result, row.thisObject, ctx, 0, 0, row.name));
        EXPECT_TRUE(result.IsUndefined());
        EXPECT_EQ(log->Text(kQvxLogScriptError), row.message);
    }
    // With script errors off nothing is logged.
    log->entries.clear();
    root->SetFlags(VASScriptRoot::kFlagScriptErrorsOff);
    EXPECT_FALSE(VAS_Invoke(VASVariant(), &result, nullptr, ctx, 0, 0, "go"));
    EXPECT_TRUE(log->entries.empty());
}

TEST_F(VASNativeCallsTest, InvokeParsedPushesTheFormatsArgumentsFirstOnTopAndSkipsFaultyItems)
{
    VASVariant function = Native(Record);
    static const char16_t wide[] = {u'w', u'\u00e9', 0};
    VASVariant result;
    uint32_t top = ctx.GetStack().GetTopIndex();

    // The comma and blanks between items are separators and produce no argument. The items become
    // an integer, a text and a boolean, in the order of the format.
    EXPECT_TRUE(VAS_InvokeParsed(function, &result, nullptr, ctx, "m", "%d, %s %b", 7, "seven", 1));
    EXPECT_EQ(g_seen.args, "4:7 5:seven 2:true");
    // Five items but only three C++ arguments: %n and %u produce null and undefined without
    // consuming one, so %f takes 1.5 and %hf takes 2.5. The wide text arrives as UTF-8.
    EXPECT_TRUE(VAS_InvokeParsed(function, &result, nullptr, ctx, "m", "%ls%n\t%u,%f %hf", wide, 1.5, 2.5));
    EXPECT_EQ(g_seen.args, "5:w\u00e9 1:null 0:undefined 3:1.5 3:2.5");
    EXPECT_TRUE(log->entries.empty());
    // The arguments pushed from the format are popped again by VAS_InvokeParsed itself; its caller
    // has nothing to clean up.
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), top);

    struct Row
    {
        const char* format;
        const char* args;
        const char* error;
    };
    // Each faulty item consumes nothing, so the next item takes the argument meant for it.
    const Row rows[] = {
        {"%x %d", "4:3", "Error: InvokeParsed('m','%x %d') - invalid format '%x'\n"},
        {"%hd %d", "4:3", "Error: InvokeParsed('m','%hd %d') - invalid format '%hd'\n"},
        {"%lx %d", "4:3", "Error: InvokeParsed('m','%lx %d') - invalid format '%lx'\n"},
        {"q %d", "4:3", "Error: InvokeParsed('m','q %d') - invalid char 'q'\n"},
        {"", "", ""},
    };
    for (const Row& row : rows)
    {
        log->entries.clear();
        // A marker that differs from the empty text Record leaves for no arguments; without it the
        // empty-format row could not tell a call from no call.
        g_seen.args = "not called";
        // The single argument 3 belongs to %d. A bad item is logged and dropped, yet the function
        // is still called and the return value is true.
        EXPECT_TRUE(VAS_InvokeParsed(function, &result, nullptr, ctx, "m", row.format, 3)) << row.format;
        EXPECT_EQ(g_seen.args, row.args) << row.format;
        EXPECT_EQ(log->Text(kQvxLogScriptError), row.error) << row.format;
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), top) << row.format;
    }
    // A null format is accepted and means a call without arguments, for which Record returns 0.
    EXPECT_TRUE(VAS_InvokeParsed(function, &result, nullptr, ctx, "m", nullptr));
    EXPECT_EQ(result.GetInt(), 0);
}

TEST_F(VASNativeCallsTest, TraceWritesType34CutsLongTextOnACharacterBoundary)
{
    // Well over the limit: 1999 bytes are kept and the truncation mark follows them.
    std::string longText(3000, 'a');
    // A two-byte character whose first byte is byte 1999 (index 1998) straddles the cut.
    std::string straddling(1998, 'b');
    // The text now holds bytes 0 to 1997 of 'b' and the character in bytes 1998 and 1999. Keeping
    // 1999 bytes would leave half of it, so the cut moves back to 1998.
    straddling += "\xC3\xA9";
    straddling += std::string(100, 'c');
    struct Row
    {
        VASVariant value;
        std::string expected;
    };
    const Row rows[] = {
        {VASVariant(Atom("plain")), "plain\n"},
        {VASVariant(Atom("one\rtwo")), "one\ntwo\n"},
        // Multi-byte characters are written whole, not cut at their character count.
        {VASVariant(Atom("h\xC3\xA9llo \xF0\x9F\x98\x8B!")), "h\xC3\xA9llo \xF0\x9F\x98\x8B!\n"},
        {VASVariant(int32_t(12)), "12\n"},
        {VASVariant(Atom(longText.c_str())), std::string(1999, 'a') + " ...<truncated>\n"},
        {VASVariant(Atom(straddling.c_str())), std::string(1998, 'b') + " ...<truncated>\n"},
    };
    for (const Row& row : rows)
    {
        log->entries.clear();
        CallGlobal(VAS_Trace, {row.value});
        // An assertion that stops the test, since the next lines index entry 0.
        ASSERT_EQ(log->entries.size(), 1u);
        EXPECT_EQ(log->entries[0].type, 34u);
        EXPECT_EQ(log->entries[0].text, row.expected);
    }
    // An object's toString result is written whole, '\r' included; errors off changes nothing.
    root->SetFlags(VASScriptRoot::kFlagScriptErrorsOff);
    VASVariant object = PlainObject();
    // Makes the conversion go through a script-visible toString. Its '\r' survives in the expected
    // text, whereas the '\r' of the plain text "one\rtwo" above becomes '\n'.
    object.ToScriptable(ctx)->SetMemberCStr(ctx.GetLookup(), "toString", Native(ReturnText), 0);
    log->entries.clear();
    CallGlobal(VAS_Trace, {object});
    ASSERT_EQ(log->entries.size(), 1u);
    EXPECT_EQ(log->entries[0].type, 34u);
    EXPECT_EQ(log->entries[0].text, "from toString\r\n");
}

// An array stand-in: object type 7 with "length" and index members.
class ArrayStandIn : public VASScriptObject
{
public:
    using VASScriptObject::VASScriptObject;
    // Only the reported type differs from a plain object. The length is an ordinary member, so a
    // test can overwrite it without adding elements.
    int GetObjectType() const override { return kVASObjectArray; }
};

VASVariant MakeArray(VASRunContext& ctx, std::initializer_list<VASVariant> elements)
{
    VASRuntime* runtime = ctx.GetRuntime();
    ArrayStandIn* array = new (runtime->GetHeap()) ArrayStandIn(runtime->GetCollector(), nullptr);
    // Serves as index while the members "0", "1" and so on are written and ends as the element
    // count, which becomes the length: for {"a", "b"} it is 2, for an empty list 0.
    int32_t i = 0;
    for (const VASVariant& element : elements)
        array->SetMemberCStr(ctx.GetLookup(), std::to_string(i++).c_str(), element, 0);
    // Interned names outlive the literal: the table keeps its own copy.
    array->SetMemberRaw(ctx.GetLookup(), ctx.GetLookup().Intern("length"), VASVariant(i), 0);
    VASVariant value;
    value.SetObject(array);
    array->ReleaseChecked();
    return value;
}

TEST_F(VASNativeCallsTest, ASSetPropFlagsSetsAndClearsAttributesOfTheNamedMembers)
{
    struct Row
    {
        uint8_t version;
        int argCount;  // 3 or 4
        int list;      // 0 string "a,b", 1 array ["a", "b"], 2 null, 3 number (nothing)
        uint8_t expectedA, expectedB, expectedC;
    };
    // Members start with attributes a = 6, b = 2, c = 4; set = 1, clear (when given) = 2.
    const Row rows[] = {
        {7, 4, 0, 5, 1, 4},
        {7, 4, 1, 5, 1, 4},
        {7, 4, 2, 5, 1, 5},
        {7, 4, 3, 6, 2, 4},
        {6, 3, 2, 7, 3, 5},  // SWF 6 with three arguments only adds
        {5, 3, 2, 1, 1, 1},  // SWF 5 with three arguments clears everything first
    };
    for (const Row& row : rows)
    {
        // The version is set before the object is made and the call runs, because the
        // three-argument form behaves differently in SWF 5 and SWF 6.
        ctx.SetLookup(&Runtime(), row.version);
        VASVariant object = PlainObject();
        VASScriptable* self = object.ToScriptable(ctx);
        const VASLookupContext& lookup = ctx.GetLookup();
        self->SetMemberRaw(lookup, Atom("a"), VASVariant(int32_t(1)), 6);
        self->SetMemberRaw(lookup, Atom("b"), VASVariant(int32_t(2)), 2);
        self->SetMemberRaw(lookup, Atom("c"), VASVariant(int32_t(3)), 4);
        VASVariant list;
        // With set 1 and clear 2, a goes from 6 to 4 to 5 and b from 2 to 0 to 1, while c is not
        // named and stays 4. The extra name has no member behind it.
        if (row.list == 0)
            list.SetAtom(Atom("a,b,missing"));
        else if (row.list == 1)
            list = MakeArray(ctx, {VASVariant(Atom("a")), VASVariant(Atom("b"))});
        else if (row.list == 2)
            list.SetNull();
        else
            list.SetInt(5);
        if (row.argCount == 4)
            CallGlobal(VAS_ASSetPropFlags, {object, list, VASVariant(int32_t(1)), VASVariant(int32_t(2))});
        else
            CallGlobal(VAS_ASSetPropFlags, {object, list, VASVariant(int32_t(1))});
        VASVariant a, b, c;
        ASSERT_TRUE(self->FindMember(lookup, Atom("a"), &a));
        ASSERT_TRUE(self->FindMember(lookup, Atom("b"), &b));
        ASSERT_TRUE(self->FindMember(lookup, Atom("c"), &c));
        EXPECT_EQ(a.GetAttributes(), row.expectedA) << int(row.version) << " " << row.list;
        EXPECT_EQ(b.GetAttributes(), row.expectedB) << int(row.version) << " " << row.list;
        EXPECT_EQ(c.GetAttributes(), row.expectedC) << int(row.version) << " " << row.list;
        // Naming an absent member must not create it. The variable a can be reused here because
        // its attributes have been checked already.
        EXPECT_FALSE(self->FindMember(lookup, Atom("missing"), &a));
    }
}

TEST_F(VASNativeCallsTest, ASSetPropFlagsOverAnArrayOfHugeLengthEndsAtTheScriptTime)
{
    VASVariant object = PlainObject();
    VASScriptable* self = object.ToScriptable(ctx);
    const VASLookupContext& lookup = ctx.GetLookup();
    self->SetMemberRaw(lookup, Atom("a"), VASVariant(int32_t(1)), 0);
    VASVariant list = MakeArray(ctx, {VASVariant(Atom("a"))});
    // Overwrites the true length of 1. Only index 0 holds a name; the lookups after it find
    // nothing, yet each still has to count towards the script time.
    list.GetObject()->SetMemberRaw(lookup, Atom("length"), VASVariant(int32_t(0x7FFFFFFF)), 0);
    root->BeginScriptRun();
    // Allows two check intervals of actions, so the loop is expected to end at the second time
    // check.
    root->actionBudget = 2 * uint64_t(VASScriptRoot::kScriptTimeCheckActions);
    CallGlobal(VAS_ASSetPropFlags, {object, list, VASVariant(int32_t(1)), VASVariant(int32_t(0))});
    // Two checks' worth of indices, not two billion.
    EXPECT_TRUE(root->AreScriptsStopped());
    EXPECT_EQ(root->timeChecks, 2u);
    EXPECT_EQ(log->Count(kQvxLogError), 1u) << log->Text();
    VASVariant a;
    ASSERT_TRUE(self->FindMember(lookup, Atom("a"), &a));
    // Index 0 was handled long before the stop, and work done up to then is kept: 0 with bit 1 set
    // is 1.
    EXPECT_EQ(a.GetAttributes(), 1u);
}

TEST_F(VASNativeCallsTest, ASnativeGivesTheMouseButtonTestOnlyFor800And2)
{
    EXPECT_TRUE(CallGlobal(VAS_ASnative, {VASVariant(int32_t(800)), VASVariant(int32_t(3))}).IsUndefined());
    EXPECT_TRUE(CallGlobal(VAS_ASnative, {VASVariant(int32_t(800))}).IsUndefined());
    // The second number is given as a text to show that the arguments are converted to numbers
    // before they are compared.
    VASVariant test = CallGlobal(VAS_ASnative, {VASVariant(int32_t(800)), VASVariant(Atom("2"))});
    ASSERT_EQ(test.GetType(), kVASTypeFunction);
    // Bits 0 and 2 are down, bit 1 is up.
    root->mouseButtons = 0x5;
    struct Row
    {
        int32_t mask;
        bool pressed;
    };
    // All bits of the mask must be down, not just one: 3 fails because bit 1 is up although bit 0
    // is down. Mask 0 asks for nothing and so holds.
    const Row rows[] = {{1, true}, {4, true}, {5, true}, {2, false}, {3, false}, {0, true}};
    for (const Row& row : rows)
    {
        ctx.GetStack().Push(VASVariant(row.mask));
        VASVariant result;
        ASSERT_TRUE(VAS_Invoke(test, &result, nullptr, ctx, 1, ctx.GetStack().GetTopIndex(), "isDown"));
        ctx.GetStack().Pop(1);
        EXPECT_EQ(result.GetType(), kVASTypeBoolean) << row.mask;
        EXPECT_EQ(result.GetBool(), row.pressed) << row.mask;
    }
    // Preset to a number so that undefined shows the call without a mask wrote its result.
    VASVariant result(int32_t(3));
    VAS_Invoke(test, &result, nullptr, ctx, 0, ctx.GetStack().GetTopIndex(), "isDown");
    EXPECT_TRUE(result.IsUndefined());
}
}

namespace
{
TEST_F(VASNativeCallsTest, NestedConversionsCountPerMovieRootNotPerContext)
{
    VASRunContext second;
    // Same runtime as the fixture's context, so both reach the same root, where the depth is
    // counted.
    second.SetLookup(&Runtime(), 7);
    second.SetLog(log);
    g_contexts[0] = &ctx;
    g_contexts[1] = &second;
    VASVariant object = PlainObject();
    object.ToScriptable(ctx)->SetMemberCStr(ctx.GetLookup(), "valueOf", Native(NestedValueOf), 0);
    struct Row
    {
        uint32_t startDepth;
        int calls;
    };
    // The calls are what remains up to 255: from 250 five more fit, and from 255 the first
    // conversion is refused before valueOf runs.
    const Row rows[] = {{0, 255}, {250, 5}, {255, 0}};
    for (const Row& row : rows)
    {
        log->entries.clear();
        g_valueOfCalls = 0;
        root->callDepth = row.startDepth;
        object.ToNumber(ctx);
        // Alternating contexts share one count: a count per context would allow twice the depth.
        EXPECT_EQ(g_valueOfCalls, row.calls) << row.startDepth;
        // Each level must give its count back on the way out, also when the innermost one was
        // refused; otherwise later calls would start too deep.
        EXPECT_EQ(root->callDepth, row.startDepth);
        EXPECT_EQ(log->Count(kQvxLogScriptError), 1u) << row.startDepth;
        EXPECT_TRUE(log->Has(kQvxLogScriptError,
                             "Error: Stack overflow, max level of 255 nested calls of valueOf is reached.\n"));
    }
    // The last row leaves the root at 255, where a further call of valueOf would be refused.
    root->callDepth = 0;
}
}

namespace
{
TEST_F(VASNativeCallsTest, ScreenToWorldMapsThroughTheInverseViewAndTheProjection)
{
    root->viewTransform.sx = 2;
    root->viewTransform.sy = 4;
    root->viewTransform.tx = 10;
    root->viewTransform.ty = 20;
    VASVariant point = PlainObject();
    VASScriptable* self = point.ToScriptable(ctx);
    const VASLookupContext& lookup = ctx.GetLookup();
    // Without a projection nothing is written.
    self->SetMemberCStr(lookup, "x", VASVariant(int32_t(30)), 0);
    self->SetMemberCStr(lookup, "y", VASVariant(int32_t(60)), 0);
    CallGlobal(VAS_ScreenToWorld, {point});
    ASSERT_EQ(root->projected.size(), 1u);
    // Undoes the view first: (30 - 10) / 2 = 10 and (60 - 20) / 4 = 10. The root is asked for the
    // projection even when it has none.
    EXPECT_EQ(root->projected[0], std::make_pair(10.0f, 10.0f));
    VASVariant z;
    EXPECT_FALSE(self->FindMember(lookup, Atom("z"), &z));

    root->hasProjection = true;
    // The members still hold 30 and 60, as the first call wrote nothing, so the same world point
    // is projected; this time x and y are replaced and z is added.
    CallGlobal(VAS_ScreenToWorld, {point});
    VASVariant x, y;
    ASSERT_TRUE(self->GetMember(ctx, Atom("x"), &x));
    ASSERT_TRUE(self->GetMember(ctx, Atom("y"), &y));
    ASSERT_TRUE(self->GetMember(ctx, Atom("z"), &z));
    EXPECT_EQ(x.ToNumber(ctx), 11);
    EXPECT_EQ(y.ToNumber(ctx), 20);
    EXPECT_EQ(z.ToNumber(ctx), 5);

    // A missing coordinate counts as 0; neither, two arguments or a non-object do nothing.
    VASVariant onlyY = PlainObject();
    onlyY.ToScriptable(ctx)->SetMemberCStr(lookup, "y", VASVariant(int32_t(20)), 0);
    root->projected.clear();
    CallGlobal(VAS_ScreenToWorld, {onlyY});
    ASSERT_EQ(root->projected.size(), 1u);
    // The missing x is 0 in screen space, before the view is undone: (0 - 10) / 2 = -5. For y, (20
    // - 20) / 4 = 0.
    EXPECT_EQ(root->projected[0], std::make_pair(-5.0f, 0.0f));
    CallGlobal(VAS_ScreenToWorld, {PlainObject()});
    CallGlobal(VAS_ScreenToWorld, {point, point});
    CallGlobal(VAS_ScreenToWorld, {VASVariant(int32_t(3))});
    // Still the one entry of onlyY: none of the three calls above got as far as the projection.
    EXPECT_EQ(root->projected.size(), 1u);
}

TEST_F(VASNativeCallsTest, ImeCandidateStyleRoundTripsWithColoursMaskedTo24Bits)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    VASVariant style = PlainObject();
    VASScriptable* self = style.ToScriptable(ctx);
    // Has bits above the low 24 set, so that storing and reading back can be told apart: the full
    // value is stored, 0x123456 comes back.
    self->SetMemberCStr(lookup, "textColor", VASVariant(double(0xFF123456u)), 0);
    self->SetMemberCStr(lookup, "fontSize", VASVariant(12.9), 0);
    self->SetMemberCStr(lookup, "readingWindowTextColor", VASVariant(-1.0), 0);
    // Not a number counts as not given: the field gets no mask bit and is absent from the object
    // read back.
    self->SetMemberCStr(lookup, "backgroundColor", VASVariant(NAN), 0);

    // Without an IME state: nothing stored, undefined back.
    CallGlobal(VAS_SetIMECandidateListStyle, {style});
    EXPECT_EQ(root->imeStyle.mask, 0);
    EXPECT_TRUE(CallGlobal(VAS_GetIMECandidateListStyle, {}).IsUndefined());

    root->hasIme = true;
    CallGlobal(VAS_SetIMECandidateListStyle, {style});
    // One bit for each of the three members that held a usable number; the mask later decides
    // which members the getter creates.
    EXPECT_EQ(root->imeStyle.mask, 0x001 | 0x040 | 0x080);
    EXPECT_EQ(uint32_t(root->imeStyle.textColor), 0xFF123456u);
    EXPECT_EQ(root->imeStyle.fontSize, 12);
    EXPECT_EQ(root->imeStyle.readingWindowTextColor, -1);

    VASVariant back = CallGlobal(VAS_GetIMECandidateListStyle, {});
    VASScriptable* got = back.ToScriptable(ctx);
    ASSERT_NE(got, nullptr);
    struct Row
    {
        const char* name;
        bool present;
        double value;
    };
    // 12.9 was cut to 12, not rounded. The -1 comes back as -1 and not as 0xFFFFFF, so it does not
    // go through the 24-bit mask that textColor does.
    const Row rows[] = {
        {"textColor", true, double(0x123456)},
        {"fontSize", true, 12},
        {"readingWindowTextColor", true, -1},
        {"backgroundColor", false, 0},
        {"readingWindowFontSize", false, 0},
    };
    for (const Row& row : rows)
    {
        VASVariant value;
        EXPECT_EQ(got->FindMember(lookup, Atom(row.name), &value), row.present) << row.name;
        if (row.present)
        {
            EXPECT_EQ(value.ToNumber(ctx), row.value) << row.name;
        }
    }
}
}

namespace
{
// What the recording shortcut was asked, and whether it takes the call.
struct ShortcutAsk
{
    int asks = 0;
    uint32_t argCount = 0;
    uint32_t firstArg = 0;
    std::string name;
    VASCollectable* object = nullptr;
    bool takes = true;
};
ShortcutAsk g_ask;

bool RecordingShortcut(VASRunContext& ctx, VASCollectable* object, const VASAtom& name, uint32_t argCount,
                       uint32_t firstArg, VASVariant* result)
{
    (void)ctx;
    ++g_ask.asks;
    g_ask.argCount = argCount;
    g_ask.firstArg = firstArg;
    g_ask.name = name.GetText();
    g_ask.object = object;
    // The result is written only when the call is taken, as a declined call must leave everything
    // to the general path.
    if (g_ask.takes)
        result->SetInt(77);
    return g_ask.takes;
}
}  // namespace

TEST_F(VASNativeCallsTest, MethodShortcutIsAskedOnlyForATextNameAnObjectAndACountWithinTheStack)
{
    VASVariant object = PlainObject();
    VASVariant function = Native(Record);
    enum Kind
    {
        kObject,
        kFunction,
        kText,
        kUndefined
    };
    struct Row
    {
        const char* label;
        VASVariant name;
        Kind object;
        VASVariant count;
        bool takes;     // what the shortcut answers
        bool asked;
        uint32_t argCount;
    };
    // The count must be an integer from 0 up to the values lying below the operands; 1.0 and "1"
    // are not converted. In the rows that are not asked, the shortcut would accept, so a refusal
    // there comes from the checks before it.
    const Row rows[] = {
        {"two arguments", VASVariant(Atom("m")), kObject, VASVariant(int32_t(2)), true, true, 2},
        {"no argument", VASVariant(Atom("m")), kObject, VASVariant(int32_t(0)), true, true, 0},
        {"shortcut declines", VASVariant(Atom("m")), kObject, VASVariant(int32_t(1)), false, true, 1},
        {"negative count", VASVariant(Atom("m")), kObject, VASVariant(int32_t(-1)), true, false, 0},
        {"count past the values below", VASVariant(Atom("m")), kObject, VASVariant(int32_t(1000)), true, false, 0},
        {"count as a double", VASVariant(Atom("m")), kObject, VASVariant(1.0), true, false, 0},
        {"count as a text", VASVariant(Atom("m")), kObject, VASVariant(Atom("1")), true, false, 0},
        {"empty name", VASVariant(Atom("")), kObject, VASVariant(int32_t(1)), true, false, 0},
        {"undefined name", VASVariant(), kObject, VASVariant(int32_t(1)), true, false, 0},
        {"number name", VASVariant(int32_t(4)), kObject, VASVariant(int32_t(1)), true, false, 0},
        {"function object", VASVariant(Atom("m")), kFunction, VASVariant(int32_t(1)), true, false, 0},
        {"text object", VASVariant(Atom("m")), kText, VASVariant(int32_t(1)), true, false, 0},
        {"undefined object", VASVariant(Atom("m")), kUndefined, VASVariant(int32_t(1)), true, false, 0},
    };
    // The shortcut is a global setting, so the previous one is kept and put back at the end for
    // other tests.
    const VASMethodShortcut previous = VAS_SetMethodShortcut(RecordingShortcut);
    VASValueStack& stack = ctx.GetStack();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        g_ask = ShortcutAsk();
        g_ask.takes = row.takes;
        // After the pushes, base + 1 holds 20, base + 2 holds 10, and the count, object and name
        // lie at base + 3 to base + 5. Argument 0 is thus at base + 2 whatever the count is.
        const uint32_t base = stack.GetTopIndex();
        // Two arguments, argument 0 (10) on top of them, then the operands.
        stack.Push(VASVariant(int32_t(20)));
        stack.Push(VASVariant(int32_t(10)));
        stack.Push(row.count);
        stack.Push(row.object == kObject     ? object
                   : row.object == kFunction ? function
                   : row.object == kText     ? VASVariant(Atom("text"))
                                             : VASVariant());
        stack.Push(row.name);
        const bool taken = VAS_TryMethodShortcut(ctx);
        EXPECT_EQ(g_ask.asks, row.asked ? 1 : 0);
        EXPECT_EQ(taken, row.asked && row.takes);
        if (row.asked)
        {
            EXPECT_EQ(g_ask.argCount, row.argCount);
            EXPECT_EQ(g_ask.firstArg, base + 2);
            EXPECT_EQ(g_ask.name, "m");
            EXPECT_EQ(g_ask.object, object.GetCollectable());
        }
        if (taken)
        {
            // The operands and the arguments the count took are replaced by the result.
            EXPECT_EQ(stack.GetTopIndex(), base + 2 - row.argCount + 1);
            EXPECT_EQ(stack.Top().GetInt(), 77);
            // How many values remain depends on the count, so the row is cleared back to base and
            // not by a fixed number.
            stack.Pop(stack.GetTopIndex() - base);
        }
        else
        {
            // Untouched, for the general call to read.
            ASSERT_EQ(stack.GetTopIndex(), base + 5);
            EXPECT_EQ(stack.Top().GetType(), row.name.GetType());
            EXPECT_EQ(stack.Second().GetType(), row.object == kObject ? kVASTypeObject
                                                : row.object == kFunction ? kVASTypeFunction
                                                : row.object == kText ? kVASTypeString
                                                                      : kVASTypeUndefined);
            stack.Pop(5);
        }
    }
    // Without a shortcut nothing is tried.
    VAS_SetMethodShortcut(nullptr);
    g_ask = ShortcutAsk();
    // A well-formed call with count 0, object and text name, so that only the absent shortcut can
    // explain the refusal.
    stack.Push(VASVariant(int32_t(0)));
    stack.Push(object);
    stack.Push(VASVariant(Atom("m")));
    EXPECT_FALSE(VAS_TryMethodShortcut(ctx));
    EXPECT_EQ(g_ask.asks, 0);
    stack.Pop(3);
    VAS_SetMethodShortcut(previous);
}
