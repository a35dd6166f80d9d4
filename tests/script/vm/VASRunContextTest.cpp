#include "script/vm/VASRunContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/VASActivation.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/VASLogContext.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/VASWithStack.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
class VASRunContextTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
    }
    void TearDown() override
    {
        delete root;
        ScriptTest::TearDown();
    }
    FakeScriptRoot* root = nullptr;
};

TEST_F(VASRunContextTest, ValueStackPagesKeepABottomValueAndReuseReleasedPages)
{
    VASValueStack& stack = ctx.GetStack();
    EXPECT_EQ(stack.GetTopIndex(), 0u);
    EXPECT_TRUE(stack.Top().IsUndefined());
    EXPECT_EQ(stack.GetPageCount(), 1u);

    for (int i = 1; i <= 33; ++i)
        ASSERT_TRUE(stack.Push(VASVariant(int32_t(i))));
    EXPECT_EQ(stack.GetPageCount(), 2u);
    EXPECT_EQ(stack.GetTopIndex(), 33u);
    EXPECT_EQ(stack.Top().GetInt(), 33);
    EXPECT_EQ(stack.Second().GetInt(), 32);  // on the second page, past the small first one
    EXPECT_EQ(stack.Peek(33)->GetType(), kVASTypeUndefined);
    EXPECT_EQ(stack.Peek(34), nullptr);
    EXPECT_EQ(stack.At(31)->GetInt(), 31);
    VASVariant* slot = stack.At(5);
    ASSERT_TRUE(stack.Push(VASVariant(int32_t(34))));
    EXPECT_EQ(slot, stack.At(5));  // values never move

    stack.Pop(34);
    EXPECT_EQ(stack.GetPageCount(), 1u);
    EXPECT_EQ(stack.GetFreePageCount(), 1u);
    EXPECT_EQ(stack.GetTopIndex(), 0u);
    for (int i = 0; i < 32; ++i)
        stack.Push(VASVariant(int32_t(i)));
    EXPECT_EQ(stack.GetFreePageCount(), 0u);  // the kept page came back
    stack.Pop(32);

    // Popping past the bottom leaves an undefined bottom value.
    stack.Push(VASVariant(Atom("x")));
    stack.Push(VASVariant(int32_t(2)));
    stack.Pop(3);
    EXPECT_EQ(stack.GetTopIndex(), 0u);
    EXPECT_EQ(stack.Top().GetType(), kVASTypeUndefined);
}

TEST_F(VASRunContextTest, ValueStackIsMadeOnFirstUseAndKeepsValuesAcrossTheSmallFirstPage)
{
    VASRunContext fresh;
    VASValueStack& stack = fresh.GetStack();
    EXPECT_EQ(stack.GetPageCount(), 0u);  // nothing allocated before the first use
    EXPECT_EQ(stack.GetTopIndex(), 0u);
    stack.Pop(2);  // popping an unused stack makes nothing either
    EXPECT_EQ(stack.GetPageCount(), 0u);

    // The first push makes the page under a bottom undefined value.
    const uint32_t border = VASValueStack::kFirstPageValues;
    for (uint32_t i = 1; i <= border + 2; ++i)
        ASSERT_TRUE(stack.Push(VASVariant(int32_t(i))));
    EXPECT_EQ(stack.GetPageCount(), 2u);
    EXPECT_EQ(stack.GetTopIndex(), border + 2);
    EXPECT_TRUE(stack.At(0)->IsUndefined());
    for (uint32_t i = 1; i <= border + 2; ++i)
        EXPECT_EQ(stack.At(i)->GetInt(), int32_t(i)) << i;
    VASVariant* last = stack.At(border - 1);
    for (uint32_t i = 0; i < VASValueStack::kPageValues; ++i)
        ASSERT_TRUE(stack.Push(VASVariant(int32_t(100))));
    EXPECT_EQ(stack.GetPageCount(), 3u);
    EXPECT_EQ(last, stack.At(border - 1));  // values never move
    stack.Pop(VASValueStack::kPageValues);

    // Stepping down across the first page's border keeps the values and the top.
    stack.Pop(2);
    EXPECT_EQ(stack.GetTopIndex(), border);
    EXPECT_EQ(stack.Top().GetInt(), int32_t(border));
    EXPECT_EQ(stack.Second().GetInt(), int32_t(border - 1));
    stack.Pop(1);
    EXPECT_EQ(stack.GetPageCount(), 1u);
    EXPECT_EQ(stack.Top().GetInt(), int32_t(border - 1));
    EXPECT_EQ(stack.Peek(border - 1)->GetType(), kVASTypeUndefined);
    EXPECT_EQ(stack.Peek(border), nullptr);
    ASSERT_TRUE(stack.Push(VASVariant(int32_t(-1))));
    ASSERT_TRUE(stack.Push(VASVariant(int32_t(-2))));
    EXPECT_EQ(stack.Second().GetInt(), -1);  // across the border again, on a reused page
    EXPECT_EQ(stack.GetFreePageCount(), 1u);

    // A stack first touched by reading its top starts with the bottom value alone.
    VASRunContext other;
    EXPECT_TRUE(other.GetStack().Top().IsUndefined());
    EXPECT_EQ(other.GetStack().GetPageCount(), 1u);
    EXPECT_EQ(other.GetStack().Peek(0), other.GetStack().At(0));
}

TEST_F(VASRunContextTest, LocalsRegistersAndTryBlocksFollowTheirScopes)
{
    FakeScriptTarget target(root, "_level0", kVASObjectSprite, 6);
    ctx.Init(&target);
    EXPECT_EQ(ctx.GetVersion(), 6);
    EXPECT_EQ(ctx.GetRuntime(), &Runtime());
    EXPECT_EQ(target.count, 2);

    // Registers: register n of the innermost body is element size - 1 - n.
    VASRegisterArray& locals = ctx.GetLocalRegisters();
    for (int i = 0; i < 3; ++i)
        locals.PushBack(VASVariant(int32_t(i)));
    ctx.GetGlobalRegister(0).SetInt(99);
    EXPECT_EQ(ctx.GetLocalRegister(0).GetInt(), 2);
    EXPECT_EQ(ctx.GetLocalRegister(2).GetInt(), 0);
    EXPECT_EQ(ctx.GetLocalRegister(5).GetInt(), 99);
    EXPECT_EQ(log->Text(kQvxLogError), "Invalid local register 5, stack only has 3 entries\n");

    // Locals: an outer function's local through the parent, "arguments" only innermost.
    VASActivation* outer = ctx.PushActivation();
    ASSERT_NE(outer, nullptr);
    ctx.SetLocal(Atom("Foo"), VASVariant(int32_t(1)));
    ctx.SetLocal(Atom("arguments"), VASVariant(int32_t(2)));
    VASActivation* inner = ctx.PushActivation();
    ASSERT_NE(inner, nullptr);
    inner->SetParent(outer);
    struct Row
    {
        uint8_t version;
        uint32_t scopes;  // 2: the inner function runs, 1: the outer one
        const char* name;
        int expected;     // -1: not found
    };
    const Row rows[] = {
        {6, 2, "FOO", 1}, {7, 2, "FOO", -1}, {6, 2, "arguments", -1}, {5, 2, "ARGUMENTS", -1},
        {6, 1, "foo", 1}, {7, 1, "foo", -1}, {7, 1, "Foo", 1},        {6, 1, "arguments", 2},
    };
    for (const Row& row : rows)
    {
        ctx.SetLookup(&Runtime(), row.version);
        ctx.SetActivationCount(row.scopes);
        VASVariant* found = ctx.FindLocal(Atom(row.name));
        if (row.expected < 0)
        {
            EXPECT_EQ(found, nullptr) << row.name << " SWF " << int(row.version);
        }
        else
        {
            ASSERT_NE(found, nullptr) << row.name << " SWF " << int(row.version);
            EXPECT_EQ(found->GetInt(), row.expected) << row.name;
        }
    }
    // Declaring finds the existing local; assigning writes through to it.
    ctx.SetLookup(&Runtime(), 6);
    ctx.DeclareLocal(Atom("foo"));
    ctx.AssignLocal(Atom("FOO"), VASVariant(int32_t(5)));
    EXPECT_EQ(ctx.FindLocal(Atom("Foo"))->GetInt(), 5);
    ctx.SetActivationCount(0);
    EXPECT_EQ(ctx.FindLocal(Atom("Foo")), nullptr);

    // Try blocks: leaving with count 1 never drops an outer invocation's block.
    const uint8_t outerRecord[] = {0x01, 100, 0, 0, 0, 0, 0};
    const uint8_t innerRecord[] = {0x01, 10, 0, 0, 0, 0, 0};
    ctx.PushTry({outerRecord, 0, 0});
    ctx.PushTry({innerRecord, 50, 0});
    struct TryRow
    {
        uint32_t pc;
        uint32_t count;
        uint32_t countAfter;
        uint32_t blocksAfter;
    };
    const TryRow tryRows[] = {
        {55, 1, 1, 2},  // inside the inner body: nothing leaves
        {70, 1, 0, 1},  // past it: only the invocation's own block goes
        {70, 1, 1, 1},  // the outer block covers pc 70
        {500, 0, 0, 1}, // count 0 never touches the stack
    };
    for (const TryRow& row : tryRows)
    {
        uint32_t count = row.count;
        ctx.LeaveTryBlocks(row.pc, &count);
        EXPECT_EQ(count, row.countAfter) << "pc " << row.pc;
        EXPECT_EQ(ctx.GetTryCount(), row.blocksAfter) << "pc " << row.pc;
    }
    EXPECT_EQ(ctx.PopTry().record, outerRecord);
    EXPECT_EQ(ctx.GetTryCount(), 0u);
    EXPECT_EQ(ctx.GetPendingException().GetType(), kVASTypeUnset);
    ctx.SetTarget(nullptr);
    EXPECT_EQ(target.count, 1);
}

TEST_F(VASRunContextTest, RegisterShrinkReleasesEachPayloadOnceAndLeavesNewValues)
{
    // Slots with and without a payload, in any order: a shrink releases exactly the
    // payloads it drops, keeps the slots below, and a window grown again over the
    // dropped places starts undefined.
    VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    const VASAtom text = Atom("registerText");
    const uint32_t textCount = text.GetNode()->count;
    enum Kind
    {
        kInt,
        kText,
        kObject,
        kNothing,
    };
    struct Row
    {
        std::vector<Kind> slots;  // bottom first
        uint32_t drop;
    };
    const Row rows[] = {
        {{kInt, kInt, kInt}, 2},
        {{kText, kInt, kNothing}, 2},          // plain slots on top of a payload
        {{kInt, kObject, kInt, kText}, 3},     // payload on top, plain below it
        {{kObject, kText, kObject, kText}, 4},
        {{kInt, kText}, 9},                    // more than the window holds
        {{kObject, kInt}, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.slots.size() << " slots, drop " << row.drop);
        VASRegisterArray& registers = ctx.GetLocalRegisters();
        ASSERT_TRUE(registers.IsEmpty());
        uint32_t objects = 0;
        uint32_t texts = 0;
        for (Kind kind : row.slots)
        {
            VASVariant value;
            if (kind == kInt)
                value.SetInt(7);
            else if (kind == kText)
                value.SetAtom(text);
            else if (kind == kObject)
                value.SetObject(object);
            ASSERT_TRUE(registers.PushBack(value));
        }
        const uint32_t size = uint32_t(row.slots.size());
        const uint32_t kept = row.drop < size ? size - row.drop : 0;
        for (uint32_t i = 0; i < kept; ++i)
        {
            objects += row.slots[i] == kObject;
            texts += row.slots[i] == kText;
        }
        registers.Shrink(row.drop);
        EXPECT_EQ(registers.Size(), kept);
        EXPECT_EQ(object->GetCount(), 1 + objects);
        EXPECT_EQ(text.GetNode()->count, textCount + texts);
        for (uint32_t i = 0; i < kept; ++i)
        {
            const VASVariantType types[] = {kVASTypeInteger, kVASTypeString, kVASTypeObject, kVASTypeUndefined};
            EXPECT_EQ(registers[i].GetType(), types[row.slots[i]]);
        }
        ASSERT_TRUE(registers.Grow(size - kept));
        for (uint32_t i = kept; i < size; ++i)
            EXPECT_EQ(registers[i].GetType(), kVASTypeUndefined);
        registers.Shrink(size);
        EXPECT_EQ(object->GetCount(), 1u);
        EXPECT_EQ(text.GetNode()->count, textCount);
    }
    object->ReleaseChecked();
}

TEST_F(VASRunContextTest, ManyLocalsAreFoundPastTheFirstFewAndFoldCaseBySwfVersion)
{
    FakeScriptTarget target(root, "_level0", kVASObjectSprite, 6);
    ctx.Init(&target);
    VASActivation* scope = ctx.PushActivation();
    ASSERT_NE(scope, nullptr);
    const int kLocals = 12;  // more than the few kept before a table is made
    auto name = [](const char* prefix, int i) { return std::string(prefix) + std::to_string(i); };
    ctx.SetLookup(&Runtime(), 6);
    for (int i = 0; i < kLocals; ++i)
        ctx.SetLocal(Atom(name("Local", i).c_str()), VASVariant(int32_t(i)));
    VASVariant* first = ctx.FindLocal(Atom("Local0"));
    ASSERT_NE(first, nullptr);
    // Assigning under another case changes the one local instead of adding a second.
    ctx.SetLocal(Atom("LOCAL3"), VASVariant(int32_t(30)));
    ctx.SetLocal(Atom("LOCAL11"), VASVariant(int32_t(110)));
    EXPECT_EQ(scope->locals.Size(), uint32_t(kLocals));
    EXPECT_EQ(ctx.FindLocal(Atom("Local0")), first) << "a slot moved when later locals were added";

    struct Row
    {
        uint8_t version;
        const char* prefix;
        bool found;
    };
    const Row rows[] = {{6, "local", true}, {6, "LOCAL", true}, {6, "Local", true},
                        {7, "local", false}, {7, "LOCAL", false}, {7, "Local", true}};
    for (const Row& row : rows)
    {
        ctx.SetLookup(&Runtime(), row.version);
        for (int i = 0; i < kLocals; ++i)
        {
            const std::string text = name(row.prefix, i);
            VASVariant* slot = ctx.FindLocal(Atom(text.c_str()));
            if (!row.found)
            {
                EXPECT_EQ(slot, nullptr) << text << " SWF " << int(row.version);
                continue;
            }
            ASSERT_NE(slot, nullptr) << text << " SWF " << int(row.version);
            const int expected = i == 3 ? 30 : (i == 11 ? 110 : i);
            EXPECT_EQ(slot->GetInt(), expected) << text << " SWF " << int(row.version);
        }
    }
    ctx.SetActivationCount(0);
    ctx.SetTarget(nullptr);
}

TEST_F(VASRunContextTest, WithScopesCalleesAndLogViewsHoldWhatTheyName)
{
    FakeScriptTarget clip(root, "_level0.clip");
    VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    {
        VASWithStack scopes;
        scopes.PushBack(VASWithEntry(object, 40));
        scopes.PushBack(VASWithEntry(&clip, 0x7FFFFFFF));
        EXPECT_EQ(object->GetCount(), 2u);
        EXPECT_EQ(clip.count, 2);
        VASWithStack captured = scopes;  // what a function value keeps
        EXPECT_EQ(object->GetCount(), 3u);
        EXPECT_EQ(clip.count, 3);
        EXPECT_TRUE(captured[0].IsObject());
        EXPECT_EQ(captured[0].GetEndOffset(), 40u);
        EXPECT_EQ(captured[0].GetScriptable(), object);
        EXPECT_FALSE(captured[1].IsObject());
        EXPECT_EQ(captured[1].GetEndOffset(), 0x7FFFFFFFu);
        EXPECT_EQ(captured[1].GetCharacter(), &clip);
    }
    EXPECT_EQ(object->GetCount(), 1u);
    EXPECT_EQ(clip.count, 1);

    EXPECT_EQ(ctx.GetCallee(), nullptr);
    VASScriptObject* caller = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    ctx.PushCallee(caller);
    ctx.PushCallee(object);
    EXPECT_EQ(ctx.GetCallee(), object);
    EXPECT_EQ(ctx.GetCaller(), caller);
    EXPECT_EQ(object->GetCount(), 2u);
    ctx.PopCallee();
    EXPECT_EQ(ctx.GetCaller(), nullptr);
    ctx.PopCallee();
    caller->ReleaseChecked();
    object->ReleaseChecked();

    struct Row
    {
        uint32_t flags;
        bool errors;
        bool trace;
    };
    const Row rows[] = {
        {0, true, false},
        {VASScriptRoot::kFlagActionLog, true, true},
        {VASScriptRoot::kFlagScriptErrorsOff, false, false},
    };
    for (const Row& row : rows)
    {
        root->flags = row.flags;
        log->entries.clear();
        VASLogContext view(&clip);
        view.LogError("e%d", 1);
        view.LogWarning("w");
        view.LogTrace("t");
        ctx.SetTarget(&clip);
        EXPECT_EQ(ctx.ErrorsEnabled(), row.errors);
        EXPECT_EQ(ctx.IsActionLogOn(), row.trace);
        ctx.SetTarget(nullptr);
        EXPECT_EQ(log->Text(kQvxLogScriptError), row.errors ? "e1" : "") << row.flags;
        EXPECT_EQ(log->Count(kQvxLogScriptWarning), row.errors ? 1u : 0u) << row.flags;
        EXPECT_EQ(log->Text(kQvxLogActionTrace), row.trace ? "t" : "") << row.flags;
    }
    VASLogChannel channel{log, kQvxLogActionParse};
    channel.Printf("%s %d", "push", 3);
    EXPECT_EQ(log->Text(kQvxLogActionParse), "push 3");
}

TEST_F(VASRunContextTest, PlacesReusedAfterDeepCallsReadWhatTheNewCallPushed)
{
    // Calls nest past the first block of places, return, and nest again: every place a
    // new call takes shows its own callee and scope, never one an earlier call left there.
    FakeScriptTarget target(root, "_level0", kVASObjectSprite, 7);
    ctx.Init(&target);
    ++ctx.Nesting();  // spare scopes are kept only while byte-code runs
    VASScriptObject* functions[2] = {VASScriptObject::Create(ctx.GetLookup(), nullptr),
                                     VASScriptObject::Create(ctx.GetLookup(), nullptr)};
    struct Row
    {
        uint32_t depth;    // calls nested
        uint32_t keep;     // calls left after the return
        bool madeScopes;   // each call makes its scope
    };
    const Row rows[] = {
        {40, 0, true},    // past two blocks, all the way back
        {40, 3, false},   // unmade places over made ones left below
        {17, 16, true},   // one place past the first block
        {1, 0, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.depth);
        const uint32_t base = ctx.GetActivationCount();
        for (uint32_t i = 0; i < row.depth; ++i)
        {
            ASSERT_TRUE(ctx.PushCallee(functions[i & 1]));
            if (row.madeScopes)
                ASSERT_NE(ctx.PushActivation(), nullptr);
            else
                ASSERT_TRUE(ctx.PushUnmadeActivation());
            EXPECT_EQ(ctx.GetCallee(), functions[i & 1]);
            EXPECT_EQ(ctx.GetCaller(), i ? functions[(i - 1) & 1] : nullptr);
            EXPECT_EQ(ctx.IsInnermostActivationUnmade(), !row.madeScopes);
            EXPECT_EQ(ctx.GetMadeActivation(0) != nullptr, row.madeScopes);
        }
        EXPECT_EQ(functions[0]->GetCount() + functions[1]->GetCount(), 2 + row.depth);
        while (ctx.GetActivationCount() > base + row.keep)
        {
            ctx.PopActivationsTo(ctx.GetActivationCount() - 1);
            ctx.PopCallee();
        }
        // The next call takes the place above those kept, made or not as it asks.
        ASSERT_TRUE(ctx.PushCallee(functions[1]));
        ASSERT_TRUE(ctx.PushUnmadeActivation());
        EXPECT_EQ(ctx.GetCallee(), functions[1]);
        EXPECT_EQ(ctx.GetCaller(), row.keep ? functions[(row.keep - 1) & 1] : nullptr);
        EXPECT_TRUE(ctx.IsInnermostActivationUnmade());
        EXPECT_EQ(ctx.GetMadeActivation(0), nullptr);
        EXPECT_EQ(ctx.GetMadeActivation(1) != nullptr, row.keep && row.madeScopes);
        ctx.PopActivationsTo(base);
        while (ctx.GetCallee())
            ctx.PopCallee();
        EXPECT_EQ(ctx.GetActivationCount(), base);
        EXPECT_EQ(functions[0]->GetCount(), 1u);
        EXPECT_EQ(functions[1]->GetCount(), 1u);
    }
    --ctx.Nesting();
    ctx.ReleaseCallScratch();
    for (VASScriptObject* function : functions)
        function->ReleaseChecked();
    ctx.SetTarget(nullptr);
}

TEST_F(VASRunContextTest, CallScopeEndForgetsCalleeOnlyOfAScopeAClosureKeeps)
{
    // The end of a call drops its own scope; one still held elsewhere (a closure) loses
    // the call's callee and caller, one dropped with the call or never made costs
    // nothing, and the scopes below the call are left as they are.
    FakeScriptTarget target(root, "_level0", kVASObjectSprite, 7);
    ctx.Init(&target);
    ++ctx.Nesting();
    VASNativeFunction* function = VASNativeFunction::Create(ctx.GetLookup(), [](const VASCallInfo&) {});
    struct Row
    {
        bool made;      // the call made its scope
        bool kept;      // something else holds that scope
        uint32_t above; // places the body left above its own
    };
    const Row rows[] = {
        {false, false, 0},  // the common call: nothing made
        {true, false, 0},   // made, dropped with the call
        {true, true, 0},    // a closure keeps it
        {true, true, 2},    // places left above: the innermost is the one looked at
        {false, false, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.made << row.kept << row.above);
        VASActivation* outer = ctx.PushActivation();
        ASSERT_NE(outer, nullptr);
        outer->callee = outer->caller = function;
        const uint32_t n = ctx.GetActivationCount();
        VASActivation* scope = nullptr;
        if (row.made)
            ASSERT_NE(scope = ctx.PushActivation(), nullptr);
        else
            ASSERT_TRUE(ctx.PushUnmadeActivation());
        for (uint32_t k = 0; k < row.above; ++k)
            ASSERT_NE(ctx.PushActivation(), nullptr);
        VASActivation* innermost = ctx.GetMadeActivation(0);
        VASActivation* held = row.kept ? innermost : nullptr;
        if (held)
        {
            held->AddRef();
            held->callee = held->caller = function;
        }
        ctx.PopCallScopeTo(n);
        EXPECT_EQ(ctx.GetActivationCount(), n);
        EXPECT_EQ(ctx.GetMadeActivation(0), outer);
        EXPECT_EQ(outer->callee, function);
        EXPECT_EQ(outer->caller, function);
        if (held)
        {
            EXPECT_EQ(held->GetCount(), 1u);
            EXPECT_EQ(held->callee, nullptr);
            EXPECT_EQ(held->caller, nullptr);
            held->ReleaseChecked();
        }
        if (row.made && !row.above)
            EXPECT_EQ(innermost, scope);
        ctx.PopActivationsTo(n - 1);
    }
    --ctx.Nesting();
    ctx.ReleaseCallScratch();
    function->ReleaseChecked();
    ctx.SetTarget(nullptr);
}

TEST_F(VASRunContextTest, AScopeDroppedOutsideAnyRunIsParkedEmptyForTheNextCall)
{
    // A native that calls a function outside any run (a timer) drops the call's scope
    // with nothing running: the runtime keeps it for the next call, holding nothing of
    // the call (its values, names, parent and call facts); a scope something else still
    // holds is never taken.
    FakeScriptTarget target(root, "_level0", kVASObjectSprite, 7);
    ctx.Init(&target);
    VASScriptObject* object = VASScriptObject::Create(ctx);
    ASSERT_NE(object, nullptr);
    VASActivation* outer = ctx.PushActivation();
    ASSERT_NE(outer, nullptr);
    VASActivation* scope = ctx.PushActivation();
    ASSERT_NE(scope, nullptr);
    scope->SetParent(outer);
    const VASAtom name = Atom("kept");
    const auto namesBefore = name.GetNode()->count;
    VASVariant value;
    value.SetObject(object);
    ctx.SetLocal(name, value);
    scope->thisValue = value;
    scope->argCount = 2;
    scope->callerKnown = true;
    value.SetUndefined();
    EXPECT_EQ(object->GetCount(), 3u);
    ctx.PopActivationsTo(1);
    EXPECT_EQ(object->GetCount(), 1u);
    EXPECT_EQ(name.GetNode()->count, namesBefore);

    EXPECT_EQ(ctx.PushActivation(), scope);
    EXPECT_EQ(ctx.FindLocal(name), nullptr);
    EXPECT_TRUE(scope->locals.IsEmpty());
    EXPECT_EQ(scope->GetParent(), nullptr);
    EXPECT_TRUE(scope->thisValue.IsUndefined());
    EXPECT_EQ(scope->argCount, 0u);
    EXPECT_FALSE(scope->callerKnown);
    EXPECT_EQ(scope->GetCount(), 1u);

    // Held by a closure as well: dropped, not parked.
    scope->AddRef();
    ctx.PopActivationsTo(1);
    EXPECT_NE(ctx.PushActivation(), scope);
    ctx.SetActivationCount(0);
    scope->ReleaseChecked();
    object->ReleaseChecked();
    ctx.SetTarget(nullptr);
}
}
