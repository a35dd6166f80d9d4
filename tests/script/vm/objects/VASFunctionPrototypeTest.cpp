/*
 * Runs the native call, apply, toString and valueOf methods of script functions, plus the function
 * constructor, against a fake script root. A native callback stores what it received in a
 * file-level record, and the tests compare that record with the arguments they pushed. The fixture
 * builds the two prototypes and supplies helpers that wrap natives, objects and arrays as script
 * values. Arguments travel on the shared value stack, so whoever pushes them also pops them, and
 * several tests check that the depth is unchanged afterwards.
 */
#include "script/vm/objects/VASFunctionPrototype.h"

#include <gtest/gtest.h>

#include <string>

#include "script/vm/objects/VASCallable.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
struct Seen
{
    int calls = 0;
    std::string args;
    // Compared by address only and never dereferenced, which lets a test store a dummy pointer
    // here.
    VASScriptable* thisObject = nullptr;
};
Seen g_seen;

// The call count accumulates, while the arguments and this are replaced on each call, so they
// describe the latest call. Arguments 1 and 2 are stored as "1,2", and no arguments as an empty
// string. The "done" result lets a test see that the callback's return value reaches the outer
// caller.
void Record(const VASCallInfo& info)
{
    ++g_seen.calls;
    g_seen.thisObject = info.thisObject;
    g_seen.args.clear();
    for (uint32_t i = 0; i < info.argCount; ++i)
        g_seen.args += std::string(i ? "," : "") + info.Arg(i).ToAtom(info.ctx).GetText();
    info.result->SetAtom(info.ctx.GetLookup().Intern("done"));
}

// An array stand-in: object type 7 read through "length" and index members.
class ArrayStandIn : public VASScriptObject
{
public:
    using VASScriptObject::VASScriptObject;
    int GetObjectType() const override { return kVASObjectArray; }
};

class VASFunctionPrototypeTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        // The record is global and outlives each fixture, so it is cleared before every test.
        g_seen = Seen();
        const VASLookupContext& lookup = ctx.GetLookup();
        // The object prototype has no parent and ends the chain. It must exist before the function
        // prototype that inherits from it.
        objectPrototype = VASProtoObject::Create(lookup, nullptr);
        functionPrototype = VASProtoObject::Create(lookup, objectPrototype);
        VASScriptObject::InstallMethods(functionPrototype, lookup, kVASFunctionPrototypeMethods, kVASAttrDontEnum);
        Runtime().RegisterPrototype(kVASBuiltinObject, objectPrototype);
        Runtime().RegisterPrototype(kVASBuiltinFunction, functionPrototype);
        // Only the creation references are dropped here. The tests keep using both raw pointers,
        // so this has to follow the registration that keeps the objects alive.
        objectPrototype->ReleaseChecked();
        functionPrototype->ReleaseChecked();
    }
    void TearDown() override
    {
        // Undoes the registrations from SetUp while the runtime is still usable, before the root
        // and the base fixture go away.
        Runtime().RegisterPrototype(kVASBuiltinObject, nullptr);
        Runtime().RegisterPrototype(kVASBuiltinFunction, nullptr);
        delete root;
        ScriptTest::TearDown();
    }
    VASVariant Native(VASNativeMethod method)
    {
        VASVariant value;
        EXPECT_TRUE(value.InitNativeFunction(ctx.GetLookup(), method));
        return value;
    }
    VASVariant PlainObject()
    {
        VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), objectPrototype);
        VASVariant value;
        value.SetObject(object);
        object->ReleaseChecked();
        return value;
    }
    // Stores the elements under the names "0", "1" and so on, then the length. {1, 2} gives "0" =
    // 1, "1" = 2 and length 2; an empty list gives just length 0.
    VASVariant Array(std::initializer_list<int32_t> elements)
    {
        ArrayStandIn* array = new (heap) ArrayStandIn(collector, objectPrototype);
        int32_t i = 0;
        for (int32_t element : elements)
            array->SetMemberRaw(ctx.GetLookup(), Atom(std::to_string(i++).c_str()), VASVariant(element), 0);
        // After the loop, i equals the number of elements.
        array->SetMemberRaw(ctx.GetLookup(), Atom("length"), VASVariant(i), 0);
        VASVariant value;
        value.SetObject(array);
        array->ReleaseChecked();
        return value;
    }
    // Calls function.method(args) the way the interpreter does: `this` is the function
    // value, so the call record carries its closure.
    VASVariant CallMethod(const VASVariant& function, const char* method, std::initializer_list<VASVariant> args)
    {
        VASVariant member;
        EXPECT_TRUE(function.GetObject()->GetMember(ctx, Atom(method), &member)) << method;
        VASValueStack& stack = ctx.GetStack();
        uint32_t n = uint32_t(args.size());
        // Pushes from last to first so that the first argument ends on top, where the top index
        // passed below finds it. For {o, 1, 2} the pushes are 2, 1, o.
        for (auto it = args.end(); it != args.begin();)
            stack.Push(*--it);
        VASVariant result;
        VASClosureRef closure = member.GetClosure();
        // A member without a function leaves the result undefined, and the arguments are still
        // popped below.
        if (closure.GetFunction())
        {
            VASCallInfo info(&result, function, ctx, n, stack.GetTopIndex());
            static_cast<VASCallable*>(closure.GetFunction())->Invoke(info, closure.GetFrame(), nullptr);
        }
        stack.Pop(n);
        return result;
    }
    VASProtoObject* objectPrototype = nullptr;
    VASProtoObject* functionPrototype = nullptr;
    FakeScriptRoot* root = nullptr;
};

TEST_F(VASFunctionPrototypeTest, CallAndApplyPassThisAndShiftedArguments)
{
    VASVariant f = Native(Record);
    VASVariant o = PlainObject();
    VASScriptable* self = o.ToScriptable(ctx);
    struct Row
    {
        const char* method;
        std::initializer_list<VASVariant> args;
        bool thisIsO;
        const char* seenArgs;
    };
    // The first argument becomes this and is not passed on: call with (o, 1, 2) delivers "1,2". An
    // apply whose second argument is the number 5 still calls the function, with no arguments, and
    // an undefined first argument gives a null this.
    const Row rows[] = {
        {"call", {o, VASVariant(int32_t(1)), VASVariant(int32_t(2))}, true, "1,2"},
        {"call", {o}, true, ""},
        {"call", {}, false, ""},  // no argument: no this, and nothing read below the stack
        {"apply", {o, Array({1, 2})}, true, "1,2"},
        {"apply", {o, VASVariant(int32_t(5))}, true, ""},
        {"apply", {VASVariant(), Array({})}, false, ""},
    };
    for (const Row& row : rows)
    {
        g_seen = Seen();
        // Starts this as a non-null dummy address, so the rows expecting null pass only if the
        // callback really wrote null.
        g_seen.thisObject = reinterpret_cast<VASScriptable*>(&g_seen);
        uint32_t top = ctx.GetStack().GetTopIndex();
        VASVariant result = CallMethod(f, row.method, row.args);
        EXPECT_EQ(g_seen.calls, 1) << row.method << " " << row.seenArgs;
        EXPECT_EQ(g_seen.thisObject, row.thisIsO ? self : nullptr) << row.method << " " << row.seenArgs;
        EXPECT_EQ(g_seen.args, row.seenArgs) << row.method;
        EXPECT_STREQ(result.ToAtom(ctx).GetText(), "done") << row.method;
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), top);
    }
    // Reached with the function object as this and no closure (a native caller).
    VASVariant call;
    ASSERT_TRUE(f.GetObject()->GetMember(ctx, Atom("call"), &call));
    // Pushed in reverse order: o lands on top as the first argument and becomes this, leaving 3 as
    // the one argument passed on.
    ctx.GetStack().Push(VASVariant(int32_t(3)));
    ctx.GetStack().Push(o);
    VASVariant result;
    EXPECT_TRUE(VAS_Invoke(call, &result, f.GetObject(), ctx, 2, ctx.GetStack().GetTopIndex(), "call"));
    ctx.GetStack().Pop(2);
    EXPECT_EQ(g_seen.args, "3");
    EXPECT_EQ(g_seen.thisObject, self);
}

TEST_F(VASFunctionPrototypeTest, ApplyCountsTheElementsItReadsAndCallsNothingOnceScriptsAreStopped)
{
    VASVariant f = Native(Record);
    VASVariant o = PlainObject();
    // The budget is one check: an apply of the longest array it reads spends it alone.
    root->BeginScriptRun();
    root->actionBudget = VASScriptRoot::kScriptTimeCheckActions;
    VASVariant big = Array({});
    // Only the length is raised; no elements are stored. The length alone decides how much work
    // apply is charged for.
    big.GetObject()->SetMemberRaw(ctx.GetLookup(), Atom("length"), VASVariant(int32_t(kVASMaxApplyArguments)), 0);
    const uint32_t top = ctx.GetStack().GetTopIndex();
    VASVariant result = CallMethod(f, "apply", {o, big});
    EXPECT_TRUE(root->AreScriptsStopped());
    // Exactly one check ran, so reading the elements spent the budget once and stopped the scripts
    // before the callback could be reached.
    EXPECT_EQ(root->timeChecks, 1u);
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_EQ(result.GetType(), kVASTypeUndefined);
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), top);
    EXPECT_TRUE(log->Has(kQvxLogError, "Error: Script time limit reached; scripts stopped.\n")) << log->Text();
    // Stopped, call runs nothing either.
    result = CallMethod(f, "call", {o, VASVariant(int32_t(1))});
    // Depends on the apply above having already stopped the scripts, so the two calls cannot swap
    // places.
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_EQ(result.GetType(), kVASTypeUndefined);
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), top);
}

TEST_F(VASFunctionPrototypeTest, ToStringValueOfAndTheFunctionConstructor)
{
    VASVariant f = Native(Record);
    EXPECT_STREQ(CallMethod(f, "toString", {}).ToAtom(ctx).GetText(), "[type Function]");
    VASVariant self = CallMethod(f, "valueOf", {});
    EXPECT_EQ(self.GetType(), kVASTypeFunction);
    EXPECT_EQ(self.GetObject(), f.GetObject());

    VASVariant constructor = Native(VAS_FunctionConstructor);
    struct Row
    {
        std::initializer_list<VASVariant> args;
        int expected;  // 0 f itself, 1 null, 2 a new empty function
    };
    VASVariant lazy;
    lazy.SetLazyClass(Atom("Array"));
    // The argument count is decisive. A single function comes back unchanged and any other single
    // value here gives null, but no arguments or two make a new function, even when the first of
    // the two is already a function.
    const Row rows[] = {
        {{f}, 0},
        {{VASVariant(int32_t(5))}, 1},
        {{PlainObject()}, 1},
        {{}, 2},
        {{f, f}, 2},
    };
    for (const Row& row : rows)
    {
        VASValueStack& stack = ctx.GetStack();
        uint32_t n = uint32_t(row.args.size());
        for (auto it = row.args.end(); it != row.args.begin();)
            stack.Push(*--it);
        VASVariant result;
        VAS_Invoke(constructor, &result, nullptr, ctx, n, stack.GetTopIndex(), "Function");
        stack.Pop(n);
        if (row.expected == 0)
            EXPECT_EQ(result.GetObject(), f.GetObject());
        else if (row.expected == 1)
            EXPECT_TRUE(result.IsNull());
        else
        {
            ASSERT_EQ(result.GetType(), kVASTypeFunction);
            EXPECT_NE(result.GetObject(), f.GetObject());
            // The new function object inherits directly from the object prototype, not from the
            // function prototype.
            EXPECT_EQ(result.GetObject()->GetPrototype(), objectPrototype);
            // Preset to 4 so that an undefined answer shows the empty function's call overwrote
            // it, rather than leaving it untouched.
            VASVariant answer(int32_t(4));
            g_seen = Seen();
            EXPECT_TRUE(VAS_Invoke(result, &answer, nullptr, ctx, 0, stack.GetTopIndex(), "made"));
            EXPECT_TRUE(answer.IsUndefined());
            EXPECT_EQ(g_seen.calls, 0);
        }
    }
    // A lazily resolved class passes through as it is.
    ctx.GetStack().Push(lazy);
    VASVariant result;
    VAS_Invoke(constructor, &result, nullptr, ctx, 1, ctx.GetStack().GetTopIndex(), "Function");
    ctx.GetStack().Pop(1);
    // The type is still the lazy one, so the constructor did not resolve the class on the way
    // through.
    EXPECT_EQ(result.GetType(), kVASTypeLazyClass);
}
}

namespace
{
int g_countSeen = 0;
// Samples the character's count while the call is running, which the test cannot do from outside.
// It stores -1 when this is null or not a character. The cast relies on the test passing a
// FakeScriptTarget.
void RecordCount(const VASCallInfo& info)
{
    VASScriptTarget* character = info.thisObject ? info.thisObject->ToCharacter() : nullptr;
    g_countSeen = character ? static_cast<FakeScriptTarget*>(character)->count : -1;
}

TEST_F(VASFunctionPrototypeTest, CallPinsACharacterThisForTheCall)
{
    FakeScriptTarget clip(root, "_level0.clip");
    VASVariant clipValue;
    clipValue.SetCharacter(&clip);
    VASVariant f = Native(RecordCount);
    // Taken after clipValue is set, so anything that value adds to the count is already in the
    // baseline.
    int before = clip.count;
    CallMethod(f, "call", {clipValue});
    // Exactly one extra count is held during the call, so the copies of clipValue in the argument
    // list and on the stack must add none. The next check shows that it is given back afterwards.
    EXPECT_EQ(g_countSeen, before + 1);
    EXPECT_EQ(clip.count, before);
}
}
