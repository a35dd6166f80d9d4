#include "script/vm/objects/VASBytecodeFunction.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loader/stream/QvxStream.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/VASActivation.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASSuperProxy.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/fakes/FakeArguments.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
// A body that runs a test's lambda in place of the interpreter.
class FakeBody : public VASFunctionBody
{
public:
    // Only counts and never deletes, because the body is a plain member of the fixture. That lets
    // a test read from the count whether a function still holds its body.
    void AddRef() override { ++count; }
    void Release() override { --count; }
    // Records what the call handed over before running the lambda, so the lambda may call back
    // into the same body. With no action set it still counts the run, which is enough for tests
    // that only ask whether a call happened.
    void Run(VASRunContext& ctx, uint32_t start, uint32_t length, VASVariant* result, const VASWithStack&,
             uint8_t kind) override
    {
        ++runs;
        lastStart = start;
        lastLength = length;
        lastKind = kind;
        if (action)
            action(ctx, result);
    }
    // Starts at 1 for the test itself, so one live function on this body makes it 2 and the count
    // returns to 1 when that function is destroyed.
    int count = 1;
    int runs = 0;
    uint32_t lastStart = 0, lastLength = 0;
    uint8_t lastKind = 0;
    // Tests replace this between calls to give one function different behaviour. The lambdas
    // capture locals of the test by reference, so a function must not be called after the test
    // that set the action has returned.
    std::function<void(VASRunContext&, VASVariant*)> action;
};

// Runs functions whose code is a lambda. The body outlives the functions made on it because
// TearDown collects while the fixture's members still exist.
class VASBytecodeFunctionTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        VASClassServices services;
        services.newArrayFromArgs = MakeFakeArguments;
        VAS_SetClassServices(services);
    }
    // The order matters: the collection runs while the root and the runtime still exist, since
    // objects freed by it may belong to clips of that root. The base fixture, which SetUp started
    // first, is taken down last.
    void TearDown() override
    {
        VAS_SetClassServices(VASClassServices());
        collector->Collect(nullptr);
        delete root;
        ScriptTest::TearDown();
    }
    // Makes a function on the shared body with start 10 and length 20, values a test can recognise
    // when they reach Run. In each parameter pair the first number is the register the argument
    // goes to, and 0 means a named local instead. For example {4, "p"} fills register 4, while {0,
    // "q"} makes a local q.
    VASVariant Make(uint8_t kind, std::initializer_list<std::pair<uint32_t, const char*>> params, uint16_t flags = 0,
                    uint8_t registers = 0)
    {
        VASWithStack with;
        VASBytecodeFunction* f = VASBytecodeFunction::Create(ctx, &body, 10, 20, with, kind);
        EXPECT_NE(f, nullptr);
        for (const auto& p : params)
            f->AddParam(p.first, Atom(p.second));
        f->SetFlags(flags);
        f->SetRegisterCount(registers);
        VASVariant value;
        value.SetObject(f);
        // Gives up the creator's count, so the returned value is the holder of the function. A
        // test that empties that value therefore lets the function go.
        f->ReleaseChecked();
        return value;
    }
    // Invokes a function as the interpreter would: arguments on the value stack, then a call info
    // that says how many there are and where the top is. The method name is passed only when
    // given; a call that must work out super by name needs it.
    VASVariant Call(const VASVariant& f, VASScriptable* self, std::initializer_list<VASVariant> args,
                    const char* method = nullptr)
    {
        VASValueStack& stack = ctx.GetStack();
        uint32_t n = uint32_t(args.size());
        // Walks the list backwards so that the first argument ends on top of the stack. For {1, 2}
        // it pushes 2 and then 1.
        for (auto it = args.end(); it != args.begin();)
            stack.Push(*--it);
        VASVariant result;
        VASClosureRef closure = f.GetClosure();
        VASCallInfo info(&result, self, ctx, n, stack.GetTopIndex());
        VASAtom name = method ? Atom(method) : VASAtom();
        static_cast<VASCallable*>(closure.GetFunction())->Invoke(info, closure.GetFrame(), method ? &name : nullptr);
        // The call does not take its arguments off the stack; whoever pushed them pops them, and
        // exactly as many.
        stack.Pop(n);
        return result;
    }
    std::string Local(VASRunContext& c, const char* name)
    {
        VASVariant* slot = c.FindLocal(Atom(name));
        return slot ? slot->ToDebugAtom(c).GetText() : "<none>";
    }
    FakeBody body;
    FakeScriptRoot* root = nullptr;
};

// One argument is passed for three parameters, so a is 1 while b and c exist as undefined. The
// checks after the call cover what must be undone: the activation, the callee and the nesting
// depth.
TEST_F(VASBytecodeFunctionTest, MissingParametersAreUndefinedAndTheFrameGoesAfterTheCall)
{
    VASVariant f = Make(VASBytecodeFunction::kDefineFunction, {{0, "a"}, {0, "b"}, {0, "c"}});
    VASScriptObject* o = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    std::string seen;
    uint32_t seenArgCount = 0;
    body.action = [&](VASRunContext& c, VASVariant* result) {
        seen = Local(c, "a") + "|" + Local(c, "b") + "|" + Local(c, "c") + "|" + Local(c, "this");
        VASActivation* act = c.GetActivation(0);
        // 99 stands for no activation at all, so that case fails the later check for 1 instead of
        // reading through a null pointer.
        seenArgCount = act ? act->argCount : 99;
        EXPECT_EQ(act ? static_cast<VASScriptObject*>(act->callee) : nullptr, f.GetObject());
        // A call from outside any function still has a settled caller: it is known, and it is
        // null.
        EXPECT_TRUE(act && act->callerKnown && !act->caller);
        EXPECT_EQ(c.GetCallDepth(), 1);
        result->SetInt(42);
    };
    VASVariant result = Call(f, o, {VASVariant(int32_t(1))});
    EXPECT_EQ(seen, "1|undefined|undefined|[object Object]");
    EXPECT_EQ(seenArgCount, 1u);
    EXPECT_EQ(result.GetInt(), 42);
    EXPECT_EQ(body.lastStart, 10u);
    EXPECT_EQ(body.lastLength, 20u);
    EXPECT_EQ(ctx.GetActivationCount(), 0u);
    EXPECT_EQ(ctx.GetCallee(), nullptr);
    EXPECT_EQ(ctx.GetCallDepth(), 0);
    // The declared count, which stays 3 however many arguments a call passed.
    EXPECT_EQ(static_cast<VASCallable*>(f.GetObject())->GetParamCount(), 3);
    o->ReleaseChecked();
}

// Preloaded values take registers from 1 upward in the order this, arguments, super, so they fill
// 1, 2 and 3. The parameters name 4 and 5, which gives a window of six registers, 0 to 5. The
// parameter q names register 0 and so becomes a local.
TEST_F(VASBytecodeFunctionTest, DefineFunction2PreloadsThisArgumentsAndSuperIntoRegisters)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    VASProtoObject* top = VASProtoObject::Create(lookup, nullptr);
    VASProtoObject* middle = VASProtoObject::Create(lookup, top);
    VASScriptObject* o = VASScriptObject::Create(lookup, middle);
    uint16_t flags = VASBytecodeFunction::kPreloadThis | VASBytecodeFunction::kPreloadArguments |
                     VASBytecodeFunction::kPreloadSuper;
    VASVariant f = Make(VASBytecodeFunction::kDefineFunction2, {{4, "p"}, {0, "q"}, {5, "r"}}, flags, 6);
    // The method lives on middle: super stands for top.
    middle->SetMemberRaw(lookup, Atom("m"), f, 0);
    std::string seen;
    VASVariant kept;
    body.action = [&](VASRunContext& c, VASVariant*) {
        EXPECT_EQ(c.GetLocalRegister(1).GetObject(), o);
        VASVariant argument0;
        ASSERT_NE(c.GetLocalRegister(2).GetObject(), nullptr);
        c.GetLocalRegister(2).GetObject()->FindMember(lookup, Atom("0"), &argument0);
        seen = argument0.ToDebugAtom(c).GetText();
        VASScriptObject* proxy = c.GetLocalRegister(3).GetObject();
        ASSERT_NE(proxy, nullptr);
        EXPECT_TRUE(proxy->IsSuper());
        EXPECT_EQ(proxy->GetPrototype(), top);
        EXPECT_EQ(c.GetLocalRegister(4).ToDebugAtom(c), Atom("first"));
        EXPECT_EQ(Local(c, "q"), "second");
        EXPECT_TRUE(c.GetLocalRegister(5).IsUndefined());  // a register parameter without argument
        // Suppress flags clear: the locals exist too.
        EXPECT_EQ(Local(c, "this"), "[object Object]");
        EXPECT_NE(Local(c, "arguments"), "<none>");
        kept = c.GetLocalRegister(3);  // super stored beyond the call
    };
    // Taken before the call so the test checks that the window of six was given back, without
    // assuming how large the register file was.
    uint32_t registersBefore = ctx.GetLocalRegisters().Size();
    // The name "m" lets the call find which prototype owns the method. It is found on middle, one
    // step above o, so super must look from the prototype after that, top.
    Call(f, o, {VASVariant(Atom("first")), VASVariant(Atom("second"))}, "m");
    EXPECT_EQ(seen, "first");
    EXPECT_EQ(ctx.GetLocalRegisters().Size(), registersBefore);
    // The stored proxy still works after the call: its this is held.
    o->ReleaseChecked();
    ASSERT_NE(kept.GetObject(), nullptr);
    // The test's own count on o was released just above, so a real this that is still there is one
    // the proxy holds.
    EXPECT_NE(static_cast<VASSuperProxy*>(kept.GetObject())->GetRealThis(), nullptr);
    EXPECT_FALSE(kept.GetObject()->HasMember(lookup, Atom("m"), true));  // it looks from top, which has no m
    // The proxy refers to the objects released next, so it goes first and the prototypes after it.
    kept.SetUndefined();
    middle->ReleaseChecked();
    top->ReleaseChecked();
}

// The body calls itself until a call is refused. The refused call leaves its result undefined,
// which the innermost body turns into 1, and each level on the way out adds one, so 255 nested
// runs answer 255. The one error shows that only the refused call reports, not the levels
// unwinding above it.
TEST_F(VASBytecodeFunctionTest, RecursionStopsAtTheNestingLimitWithOneError)
{
    VASVariant f = Make(VASBytecodeFunction::kDefineFunction, {});
    int depth = 0;
    int deepest = 0;
    body.action = [&](VASRunContext& c, VASVariant* result) {
        ++depth;
        deepest = depth > deepest ? depth : deepest;
        VASVariant inner;
        // Passes no arguments and the current stack top, so the recursion leaves the value stack
        // alone and the nesting limit is what ends it.
        VAS_Invoke(f, &inner, nullptr, c, 0, c.GetStack().GetTopIndex(), "f");
        --depth;
        result->SetInt(inner.IsUndefined() ? 1 : inner.GetInt() + 1);
    };
    VASVariant result = Call(f, nullptr, {});
    EXPECT_EQ(deepest, 255);
    EXPECT_EQ(result.GetInt(), 255);
    EXPECT_EQ(log->Count(kQvxLogScriptError), 1u);
    EXPECT_TRUE(log->Has(kQvxLogScriptError, "Error: Stack overflow, max level of 255 nested calls is reached.\n"));
    EXPECT_EQ(ctx.GetCallDepth(), 0);
    EXPECT_EQ(ctx.GetActivationCount(), 0u);
}

// The inner function is never called through its plain value, which has no frame. It is called
// through a closure that pairs it with the outer call's activation, so the lookup of x can succeed
// only if that activation outlives the call that made it.
TEST_F(VASBytecodeFunctionTest, InnerFunctionKeepsTheOuterLocalsAfterTheOuterCallReturns)
{
    VASVariant outer = Make(VASBytecodeFunction::kDefineFunction, {{0, "x"}});
    VASVariant inner = Make(VASBytecodeFunction::kDefineFunction, {});
    VASVariant closure;
    body.action = [&](VASRunContext& c, VASVariant*) {
        // What DefineFunction does inside the outer body: the closure keeps this frame.
        closure.SetClosure(VASClosureRef(inner.GetObject(), c.GetActivation(0)));
    };
    Call(outer, nullptr, {VASVariant(Atom("outer local"))});
    std::string seen;
    body.action = [&](VASRunContext& c, VASVariant*) { seen = Local(c, "x"); };
    Call(closure, nullptr, {});
    EXPECT_EQ(seen, "outer local");
}

// Uses the same function on an unloaded clip and then on a loaded one. The second call shows that
// it was the state of the clip, not the function, that stopped the first.
TEST_F(VASBytecodeFunctionTest, CallsOnUnloadedCharactersDoNothing)
{
    VASVariant f = Make(VASBytecodeFunction::kDefineFunction, {});
    FakeScriptTarget clip(root, "_level0.clip");
    clip.Unload();
    Call(f, &clip, {});
    EXPECT_EQ(body.runs, 0);
    FakeScriptTarget live(root, "_level0.live");
    Call(f, &live, {});
    EXPECT_EQ(body.runs, 1);
}
}

namespace
{
void NativeA(const VASCallInfo&) {}
void NativeB(const VASCallInfo&) {}

// Compares the kinds of callable through one table. Natives are equal when they wrap the same C++
// function, even as separate objects such as a1 and a2. A native made from null counts as native
// and null at once and does not equal a1.
TEST_F(VASBytecodeFunctionTest, FunctionKindsAnswerTheirSlotsAndDefinedFunctionsGetTheirLinks)
{
    VASVariant a1, a2, b, empty;
    ASSERT_TRUE(a1.InitNativeFunction(ctx.GetLookup(), NativeA));
    ASSERT_TRUE(a2.InitNativeFunction(ctx.GetLookup(), NativeA));
    ASSERT_TRUE(b.InitNativeFunction(ctx.GetLookup(), NativeB));
    ASSERT_TRUE(empty.InitNativeFunction(ctx.GetLookup(), nullptr));
    VASVariant code = Make(VASBytecodeFunction::kDefineFunction, {{0, "a"}});
    auto fn = [](const VASVariant& v) { return static_cast<VASCallable*>(v.GetObject()); };
    struct Row
    {
        const VASVariant* value;
        bool isNull, isNative, isBytecode, equalsA1, makesObject;
        // Natives answer -1, meaning the number is not known, which differs from a bytecode
        // function with no parameters.
        int params;
    };
    const Row rows[] = {
        {&a2, false, true, false, true, false, -1},
        {&b, false, true, false, false, false, -1},
        {&empty, true, true, false, false, false, -1},
        {&code, false, false, true, false, true, 1},
    };
    for (const Row& row : rows)
    {
        VASCallable* f = fn(*row.value);
        EXPECT_EQ(f->IsNull(), row.isNull);
        EXPECT_EQ(f->IsNative(), row.isNative);
        EXPECT_EQ(f->IsBytecode(), row.isBytecode);
        EXPECT_EQ(f->Equals(fn(a1)), row.equalsA1);
        EXPECT_EQ(f->GetParamCount(), row.params);
        // Only the bytecode function makes an object here; the natives answer null. The object
        // comes with a count that the caller must release.
        VASScriptObject* made = f->CreateNewObject(ctx);
        EXPECT_EQ(made != nullptr, row.makesObject);
        if (made)
            made->ReleaseChecked();
    }
    // Equality is for natives only: a bytecode function does not even equal itself, so identity
    // has to be tested by comparing pointers.
    EXPECT_FALSE(fn(code)->Equals(fn(code)));

    // A prototype whose "constructor" is a function passes it on with attributes 3.
    const VASLookupContext& lookup = ctx.GetLookup();
    VASScriptObject* functionPrototype = VASScriptObject::Create(lookup, nullptr);
    // Stored with attributes 0 on purpose. The 3 found later on the function must then come from
    // InitFunctionLinks and not be copied from this member.
    functionPrototype->SetMemberRaw(lookup, Atom("constructor"), b, 0);
    fn(code)->InitFunctionLinks(lookup, functionPrototype);
    EXPECT_EQ(fn(code)->GetPrototype(), functionPrototype);
    VASVariant constructor;
    ASSERT_TRUE(fn(code)->FindMember(lookup, Atom("constructor"), &constructor));
    EXPECT_EQ(constructor.GetObject(), b.GetObject());
    EXPECT_EQ(constructor.GetAttributes(), kVASAttrDontEnum | kVASAttrDontDelete);
    VASScriptObject* instancePrototype = VASScriptObject::Create(lookup, nullptr);
    fn(code)->SetPrototypeMember(lookup, instancePrototype);
    VASVariant prototype;
    ASSERT_TRUE(fn(code)->FindMember(lookup, Atom("prototype"), &prototype));
    EXPECT_EQ(prototype.GetObject(), instancePrototype);
    EXPECT_EQ(prototype.GetAttributes(), 0);
    // Without a function "constructor" nothing is added.
    VASScriptObject* bare = VASScriptObject::Create(lookup, nullptr);
    // Uses a native, which has not been linked yet, so a "constructor" found afterwards could only
    // have come from this call.
    fn(a1)->InitFunctionLinks(lookup, bare);
    EXPECT_FALSE(fn(a1)->FindMember(lookup, Atom("constructor"), &constructor));
    bare->ReleaseChecked();
    instancePrototype->ReleaseChecked();
    functionPrototype->ReleaseChecked();
}
}

namespace
{
// Follows one function through three homes: the clip it was defined on, the caller's context once
// that clip is unloaded, and a new clip at the same path. In each case the thrown value must end
// in the context that made the call, because that is where an enclosing try would look.
TEST_F(VASBytecodeFunctionTest, FunctionRunsOnItsClipsContextAndHandsAThrowBackToTheCaller)
{
    FakeScriptTarget clip(root, "_level0.clip");
    VASRunContext clipCtx;
    clipCtx.SetLog(log);
    clipCtx.Init(&clip);
    clipCtx.SetLookup(&Runtime(), 7);
    // Links the clip to its context. The call goes from the function's clip to the context through
    // this field, so without it the function could not run on clipCtx.
    clip.environment = &clipCtx;
    VASWithStack with;
    VASBytecodeFunction* made =
        VASBytecodeFunction::Create(clipCtx, &body, 0, 1, with, VASBytecodeFunction::kDefineFunction);
    ASSERT_NE(made, nullptr);
    VASVariant f;
    f.SetObject(made);
    made->ReleaseChecked();

    VASRunContext* ranOn = nullptr;
    body.action = [&](VASRunContext& c, VASVariant*) {
        ranOn = &c;
        c.GetPendingException().SetAtom(Atom("thrown"));  // a throw no try block caught
    };
    Call(f, nullptr, {});
    EXPECT_EQ(ranOn, &clipCtx);
    // The exception is moved and not copied. Left behind, it would look like a fresh throw to the
    // next script that runs on the clip's context.
    EXPECT_EQ(clipCtx.GetPendingException().GetType(), kVASTypeUnset);
    EXPECT_STREQ(ctx.GetPendingException().ToAtom(ctx).GetText(), "thrown");
    EXPECT_EQ(clipCtx.Nesting(), 0u);
    // Cleared so that the next call starts with nothing pending and the later check sees only the
    // value thrown by its own call.
    ctx.GetPendingException().SetUnset();

    // Once the clip is gone the caller's context runs it.
    clip.Unload();
    Call(f, nullptr, {});
    EXPECT_EQ(ranOn, &ctx);
    ctx.GetPendingException().SetUnset();

    // A clip placed at the same path takes the function over: the call runs on its
    // context, found by the path the gone clip left.
    FakeScriptTarget replacement(root, "_level0.clip");
    VASRunContext replacementCtx;
    replacementCtx.SetLog(log);
    replacementCtx.Init(&replacement);
    replacementCtx.SetLookup(&Runtime(), 7);
    replacement.environment = &replacementCtx;
    // Read after Init, since the context holds its target as well. The comparison after the call
    // then covers only what the call itself took.
    const int held = replacement.count;
    Call(f, nullptr, {});
    EXPECT_EQ(ranOn, &replacementCtx);
    EXPECT_STREQ(ctx.GetPendingException().ToAtom(ctx).GetText(), "thrown");
    ctx.GetPendingException().SetUnset();
    EXPECT_EQ(replacement.count, held) << "the replacement was pinned for the call and let go after it";
    // The contexts let go of their clips while both still exist, as the clips here are locals of
    // the test and not owned by any count.
    replacementCtx.SetTarget(nullptr);
    clipCtx.SetTarget(nullptr);
}
}

namespace
{
TEST_F(VASBytecodeFunctionTest, WithoutTheArrayClassTheArgumentsLocalIsUndefined)
{
    VAS_SetClassServices(VASClassServices());
    VASVariant f = Make(VASBytecodeFunction::kDefineFunction2, {}, 0, 1);
    std::string seen;
    body.action = [&](VASRunContext& c, VASVariant*) { seen = Local(c, "arguments"); };
    Call(f, nullptr, {VASVariant(int32_t(1))});
    EXPECT_EQ(seen, "undefined");
}
}

namespace
{
// The counts tell the story: 2 before the call, still 2 inside it after the holder was emptied,
// and 1 afterwards. A drop to 1 inside would mean the function was destroyed while its own code
// was running.
TEST_F(VASBytecodeFunctionTest, FunctionWhoseLastHolderLetsGoWhileItRunsFinishesItsCallAndThenGoes)
{
    // Invoked as CallFunction invokes: through uncounted pointers of a value that the
    // body itself empties, so only the call keeps the function.
    VASVariant holder = Make(VASBytecodeFunction::kDefineFunction2, {{1, "p"}}, 0x2A, 2);
    VASCollectable* function = holder.GetClosureFunction();
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(body.count, 2);  // the test's and the function's
    int countInside = 0;
    std::string seen;
    body.action = [&](VASRunContext& c, VASVariant* result) {
        // Empties the last counted holder while the function runs. What follows still uses the
        // callee and a register, so it would fail if the call had not kept the function.
        holder.SetUndefined();
        countInside = body.count;
        EXPECT_EQ(c.GetCallee(), function);
        seen = c.GetLocalRegister(1).ToDebugAtom(c).GetText();
        result->SetInt(7);
    };
    VASValueStack& stack = ctx.GetStack();
    // Pushes the argument by hand and does not use Call, because Call takes a closure from the
    // value and this test must leave the value as the only holder.
    stack.Push(VASVariant(Atom("argument")));
    VASVariant result;
    {
        VASCallInfo info(&result, nullptr, ctx, 1, stack.GetTopIndex());
        static_cast<VASCallable*>(function)->Invoke(info, nullptr, nullptr);
    }
    stack.Pop();
    EXPECT_EQ(countInside, 2);
    EXPECT_EQ(seen, "argument");
    EXPECT_EQ(result.GetInt(), 7);
    EXPECT_EQ(ctx.GetCallee(), nullptr);
    // Gone with the call: it gave its body back.
    EXPECT_EQ(body.count, 1);
}
}

namespace
{
// Each row compares the clip's count inside the call with the count just before it. A row with
// extra 1 expects the call to pin the clip, and a row with 0 expects it to rely on the context's
// own hold.
TEST_F(VASBytecodeFunctionTest, DefiningClipTakesACountForTheCallUnlessItIsTheCallingContextsOwnTarget)
{
    // A call on the clip's own context while the clip is that context's target needs no
    // count of its own (the context holds its target); every other call counts the clip
    // for its length. Either way the counts balance after the call.
    FakeScriptTarget clip(root, "_level0.clip");
    FakeScriptTarget other(root, "_level0.other");
    VASRunContext clipCtx;
    clipCtx.SetLog(log);
    clipCtx.Init(&clip);
    clipCtx.SetLookup(&Runtime(), 7);
    clip.environment = &clipCtx;
    ctx.SetTarget(&other);
    constexpr uint16_t kLean = VASBytecodeFunction::kSuppressThis | VASBytecodeFunction::kSuppressArguments |
                               VASBytecodeFunction::kSuppressSuper;
    struct Row
    {
        const char* what;
        bool onClipContext;   // called from the clip's own context
        bool clipIsTarget;    // that context's target is the clip (not told to another)
        uint8_t kind;
        uint16_t flags;
        int extra;            // counts of the clip the call holds while it runs
    };
    const Row rows[] = {
        {"own context, own target", true, true, VASBytecodeFunction::kDefineFunction, 0, 0},
        {"own context, own target, registers only", true, true, VASBytecodeFunction::kDefineFunction2, kLean, 0},
        {"own context told to another clip", true, false, VASBytecodeFunction::kDefineFunction2, kLean, 1},
        {"another clip's context", false, false, VASBytecodeFunction::kDefineFunction, 0, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Set again for each row because the row before may have pointed the context elsewhere,
        // and Create takes the function's clip from the context's current target.
        clipCtx.SetTarget(&clip);  // the function is defined on the clip
        VASWithStack with;
        VASBytecodeFunction* f = VASBytecodeFunction::Create(clipCtx, &body, 0, 1, with, row.kind);
        ASSERT_NE(f, nullptr);
        f->SetFlags(row.flags);
        f->SetRegisterCount(1);
        VASRunContext& caller = row.onClipContext ? clipCtx : ctx;
        // Changing the target moves counts between the clips, so this has to come before the count
        // is read. In the third row it points clipCtx at the other clip, which removes the hold
        // the call could have relied on.
        caller.SetTarget(row.clipIsTarget ? &clip : &other);
        const int before = clip.count;
        int inside = -1;
        VASRunContext* ranOn = nullptr;
        body.action = [&](VASRunContext& c, VASVariant*) {
            ranOn = &c;
            inside = clip.count;
        };
        VASVariant result;
        VASCallInfo info(&result, caller.GetTarget(), caller, 0, caller.GetStack().GetTopIndex());
        f->Invoke(info, nullptr, nullptr);
        // Whichever context made the call, the body runs on the defining clip's context, so the
        // rows differ only in the counts.
        EXPECT_EQ(ranOn, &clipCtx);
        EXPECT_EQ(inside, before + row.extra);
        EXPECT_EQ(clip.count, before);
        f->ReleaseChecked();
    }
    clipCtx.SetTarget(nullptr);
    ctx.SetTarget(nullptr);
}
}

namespace
{
// The object's last counted holder is emptied from inside the body, and the member is then read
// through a plain pointer. The rows cover the ways a call may hold this, as a local or by other
// means, down to the one where no local refers to it.
TEST_F(VASBytecodeFunctionTest, ThisStaysAliveWhenItsLastOtherHolderLetsGoDuringTheCall)
{
    struct Row
    {
        uint8_t kind;
        uint8_t version;
        uint16_t flags;
    };
    const Row rows[] = {
        {VASBytecodeFunction::kDefineFunction, 7, 0},
        {VASBytecodeFunction::kDefineFunction, 5, 0},
        {VASBytecodeFunction::kDefineFunction2, 7, 0},
        {VASBytecodeFunction::kDefineFunction2, 7, VASBytecodeFunction::kSuppressThis},
        // Nothing of the call keeps this: only the call's own pin does.
        {VASBytecodeFunction::kDefineFunction2, 7,
         VASBytecodeFunction::kSuppressThis | VASBytecodeFunction::kSuppressArguments |
             VASBytecodeFunction::kSuppressSuper},
    };
    for (const Row& row : rows)
    {
        // The label shows the kind and the version together: the last two digits are the version.
        SCOPED_TRACE(int(row.kind) * 100 + row.version);
        ctx.SetLookup(&Runtime(), row.version);
        VASVariant f = Make(row.kind, {}, row.flags, 1);
        VASVariant holder;
        VASScriptObject* o = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        holder.SetObject(o);
        // From here holder alone owns the object, which the body relies on when it empties it. The
        // pointer o stays usable until then.
        o->ReleaseChecked();
        o->SetMemberRaw(ctx.GetLookup(), Atom("tag"), VASVariant(Atom("alive")), 0);
        std::string seen;
        body.action = [&](VASRunContext& c, VASVariant*) {
            holder.SetUndefined();  // only the call holds this now
            VASVariant tag;
            // Reads a member and does not just compare pointers, so the object has to be alive and
            // intact at this moment.
            EXPECT_TRUE(o->GetMemberRaw(c.GetLookup(), Atom("tag"), &tag));
            seen = tag.ToDebugAtom(c).GetText();
        };
        Call(f, o, {});
        EXPECT_EQ(seen, "alive");
        collector->Collect(nullptr);
    }
    // The rows changed the version of the shared context, so it goes back to 7 for whatever runs
    // after the loop.
    ctx.SetLookup(&Runtime(), 7);
}
}

namespace
{
// The proxy starts from middle and stands for o. Called with the proxy as this, the method must
// find o in register 1 and the argument in register 2. Because the method moves the proxy on to
// top, the call has to remember middle and restore it.
TEST_F(VASBytecodeFunctionTest, RegistersOnlyMethodCalledThroughSuperSeesTheRealThisAndLeavesTheProxyAsItWas)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    VASProtoObject* top = VASProtoObject::Create(lookup, nullptr);
    VASProtoObject* middle = VASProtoObject::Create(lookup, top);
    VASScriptObject* o = VASScriptObject::Create(lookup, middle);
    VASSuperProxy* proxy = VASSuperProxy::Create(lookup, middle, o, VASClosureRef());
    ASSERT_NE(proxy, nullptr);
    // Suppressing this and preloading it are separate choices: here no local named this is made,
    // yet register 1 still receives it.
    const uint16_t flags = VASBytecodeFunction::kSuppressThis | VASBytecodeFunction::kSuppressArguments |
                           VASBytecodeFunction::kSuppressSuper | VASBytecodeFunction::kPreloadThis;
    VASVariant f = Make(VASBytecodeFunction::kDefineFunction2, {{2, "p"}}, flags, 3);
    VASScriptObject* seenThis = nullptr;
    std::string seenParam;
    body.action = [&](VASRunContext& c, VASVariant*) {
        seenThis = c.GetLocalRegister(1).GetObject();
        seenParam = c.GetLocalRegister(2).ToDebugAtom(c).GetText();
        // The method moves the proxy on as a super call of its own would.
        proxy->RedirectPrototype(top);
    };
    Call(f, proxy, {VASVariant(Atom("arg"))});
    EXPECT_EQ(seenThis, o) << "the proxy itself, not the object it stands for";
    EXPECT_EQ(seenParam, "arg");
    EXPECT_EQ(proxy->GetSuperPrototype(), middle) << "the proxy was not put back after the call";
    EXPECT_EQ(ctx.GetActivationCount(), 0u);
    // The window of three registers is gone again, and as nothing else runs here the register file
    // is back to empty.
    EXPECT_EQ(ctx.GetLocalRegisters().Size(), 0u);
    proxy->ReleaseChecked();
    o->ReleaseChecked();
    middle->ReleaseChecked();
    top->ReleaseChecked();
}
}

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;

// DefineFunction2 flags of a body that keeps this, arguments and super out of its locals.
constexpr uint16_t kRegistersOnly = 0x2A;
constexpr const char* kOverflow = "Error: Stack overflow, max level of 255 nested calls is reached.\n";

// Calls `name` with the given arguments (the first pushed last) and traces the result.
void CallTrace(A& a, const char* name, std::vector<I> args = {})
{
    // CallFunction takes the name from the top, then the count, then the arguments with the first
    // one uppermost. Arguments {1, 2} for f are therefore pushed as 2, 1, 2, "f". The result is
    // always traced, so a body that returns nothing adds an "undefined" line, which accounts for
    // many of the expected lines below.
    std::vector<I> items(args.rbegin(), args.rend());
    items.push_back(I::Int(int32_t(args.size())));
    items.push_back(I::String(name));
    a.Push(items);
    a.CallFunction();
    a.Trace();
}

// Traces the tag members of the running function (arguments.callee) and of its caller.
void TraceArgumentTags(A& body)
{
    // Adds two trace lines to the body, callee first. A script gives its functions a tag member
    // beforehand; with no calling function the caller has no tag and the line reads "undefined".
    for (const char* which : {"callee", "caller"})
    {
        body.GetVariableNamed("arguments");
        body.Push({I::String(which)});
        body.GetMember();
        body.Push({I::String("tag")});
        body.GetMember();
        body.Trace();
    }
}

// A body that returns a text.
A Returns(const char* text)
{
    A body;
    body.Push({I::String(text)});
    body.Return();
    return body;
}

// Assembled scripts run on a clip of a chosen version, with a _global and the stand-in
// arguments array.
struct CallRow
{
    const char* name;
    // Chooses the case rule among other things: names that differ only in case are the same before
    // 7 and different from 7 on.
    uint8_t version;
    // Writes the top-level script into the assembler it is given. Function bodies are assembled
    // separately and embedded from there.
    std::function<void(A&)> build;
    std::vector<std::string> traces;
    const char* error;  // the one script error the run logs, or null for none
};

// Runs assembled scripts against one clip at a time. Start and Stop bracket a script's world, so a
// test may run several in turn without one seeing the variables of another.
class VASBytecodeCallTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        VASClassServices services;
        services.newArrayFromArgs = MakeFakeArguments;
        VAS_SetClassServices(services);
    }
    void TearDown() override
    {
        // Tests that call Start themselves do not call Stop, so it happens here. After RunRows
        // there is no clip left and Stop returns at once.
        Stop();
        collector->Collect(nullptr);
        VAS_SetClassServices(VASClassServices());
        delete root;
        ScriptTest::TearDown();
    }
    // Builds a fresh _global and a fresh _level0 of the given version and makes the shared context
    // the clip's environment. The log is cleared last, so only lines from the script under test
    // are compared.
    void Start(uint8_t version)
    {
        VASScriptObject* global = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        Runtime().SetGlobal(global);
        global->ReleaseChecked();
        level0 = new FakeScriptTarget(root, "_level0", kVASObjectSprite, version);
        level0->environment = &ctx;
        root->levels.push_back(level0);
        ctx.Init(level0);
        log->entries.clear();
    }
    void Stop()
    {
        // Makes a second call harmless, which TearDown needs after rows have already been stopped.
        if (!level0)
            return;
        // Whatever a script left on the stack may refer to the clip or its functions, so it goes
        // first. The context, the global and the root's list then drop their links before the clip
        // is deleted, and the collection at the end takes the cycles that remain.
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        ctx.SetTarget(nullptr);
        Runtime().SetGlobal(nullptr);
        root->levels.clear();
        delete level0;
        level0 = nullptr;
        collector->Collect(nullptr);
    }
    void Run(const A& a)
    {
        VASActionBlock* block = MakeActionBlock(Runtime(), heap, a.Bytes());
        block->Run(ctx);
        // The block is released as soon as it has run, yet later scripts call the functions it
        // defined. Those functions must therefore keep its code alive themselves.
        block->Release();
    }
    std::vector<std::string> Traces() const { return TraceLines(*log); }
    // Runs each row's script on a fresh start of its version: its trace lines, its one
    // error (or none), and no call left behind.
    template <size_t N>
    void RunRows(const CallRow (&rows)[N])
    {
        // The array length is deduced, so a row can be added without keeping a count. The traces
        // are compared before Stop, and the checks on activations and depth show that no row, not
        // even one that overflows, leaves a call open.
        for (const CallRow& row : rows)
        {
            SCOPED_TRACE(row.name);
            Start(row.version);
            A a;
            row.build(a);
            Run(a);
            EXPECT_EQ(Traces(), row.traces);
            if (row.error)
            {
                EXPECT_EQ(log->Count(kQvxLogScriptError), 1u) << log->Text();
                EXPECT_TRUE(log->Has(kQvxLogScriptError, row.error)) << log->Text();
            }
            else
                EXPECT_EQ(log->Count(kQvxLogScriptError), 0u) << log->Text();
            EXPECT_EQ(ctx.GetActivationCount(), 0u);
            EXPECT_EQ(ctx.GetCallDepth(), 0);
            Stop();
        }
    }

    FakeScriptRoot* root = nullptr;
    FakeScriptTarget* level0 = nullptr;
};

// Every row is a whole script with its expected trace lines. Most use registers-only bodies, which
// keep this, arguments and super out of their locals, and must still behave as a script expects of
// any function.
TEST_F(VASBytecodeCallTest, CallsKeepLocalsArgumentsScopesAndLimitsAsScriptsSeeThem)
{
    const CallRow rows[] = {
        {"a registers-only body makes its arguments and keeps them as a local", 7,
         [](A& a) {
             A body;
             // The object itself is there, but its member 0 reads undefined although 5 was passed.
             // The plain function in the ARGUMENTS row further down does see its argument there;
             // the two rows fix that difference.
             body.TraceVariableNamed("arguments");
             body.GetVariableNamed("arguments");
             body.Push({I::String("0")});
             body.GetMember();
             body.Trace();
             a.DefineFunction2("f", 2, kRegistersOnly, {{1, "n"}}, body);
             CallTrace(a, "f", {I::Int(5)});
         },
         {"[object Object]", "undefined", "undefined"}, nullptr},
        {"a registers-only body keeps a declared local for a closure made in it", 7,
         [](A& a) {
             A inner;
             inner.GetVariableNamed("x");
             inner.Return();
             A outer;
             outer.Push({I::String("x"), I::Int(5)});
             outer.DefineLocal();
             outer.TraceVariableNamed("x");
             // A function defined with an empty name is left on the stack and not stored in a
             // variable, so the next action can return it, set it or put it into an object.
             outer.DefineFunction("", {}, inner);
             outer.Return();
             a.DefineFunction2("outer", 1, kRegistersOnly, {}, outer);
             // "g" is pushed below the count and the name, so it is still there after the call and
             // ends up under the result. SetVariable then finds the name and the value it needs
             // and stores the closure as g.
             a.Push({I::String("g"), I::Int(0), I::String("outer")});
             a.CallFunction();
             a.SetVariable();
             CallTrace(a, "g");
             a.TraceVariableNamed("x");
         },
         {"5", "5", "undefined"}, nullptr},
        {"a registers-only body catches into a named local that goes with the catch", 7,
         [](A& a) {
             A tryBody;
             tryBody.Push({I::Int(3)});
             tryBody.Throw();
             A catchBody;
             catchBody.TraceVariableNamed("e");
             A body;
             body.Try(A::CatchTarget::Name("e"), tryBody, &catchBody, nullptr);
             body.TraceVariableNamed("e");
             a.DefineFunction2("f", 1, kRegistersOnly, {}, body);
             CallTrace(a, "f");
         },
         {"3", "undefined", "undefined"}, nullptr},
        {"recursion of a registers-only body stops at the nesting limit", 7,
         [](A& a) {
             a.Push({I::String("depth"), I::Int(0)});
             a.SetVariable();
             A body;
             // Adds one to depth before calling again. The 256th call is refused before its body
             // runs, so the counter stops at 255.
             body.Push({I::String("depth")});
             body.GetVariableNamed("depth");
             body.Action(0x50);  // Increment
             body.SetVariable();
             body.Push({I::Int(0), I::String("r")});
             body.CallFunction();
             body.Pop();
             a.DefineFunction2("r", 1, kRegistersOnly, {}, body);
             CallTrace(a, "r");
             a.TraceVariableNamed("depth");
         },
         {"undefined", "255"}, kOverflow},
        {"recursion of a function with named locals stops at the same depth", 7,
         [](A& a) {
             a.Push({I::String("depth"), I::Int(0)});
             a.SetVariable();
             A body;
             // Stores its own argument and passes on that argument plus one. The first call gets
             // 1, so the value stored last is the number of the deepest call, 255, the same limit
             // as without locals.
             body.Push({I::String("depth")});
             body.GetVariableNamed("p");
             body.SetVariable();
             body.Push({I::Int(1)});
             body.GetVariableNamed("p");
             body.Action(0x47);  // Add2
             body.Push({I::Int(1), I::String("r")});
             body.CallFunction();
             body.Pop();
             a.DefineFunction("r", {"p"}, body);
             CallTrace(a, "r", {I::Int(1)});
             a.TraceVariableNamed("depth");
         },
         {"undefined", "255"}, kOverflow},
        {"the last of two same-named parameters wins", 7,
         [](A& a) {
             A body;
             body.TraceVariableNamed("a");
             // Both arguments are written to the one local in order, 1 and then 2, so the second
             // remains.
             a.DefineFunction("f", {"a", "a"}, body);
             CallTrace(a, "f", {I::Int(1), I::Int(2)});
         },
         {"2", "undefined"}, nullptr},
        {"parameters that differ in case are one local before SWF 7", 6,
         [](A& a) {
             A body;
             body.TraceVariableNamed("a");
             a.DefineFunction("f", {"a", "A"}, body);
             CallTrace(a, "f", {I::Int(1), I::Int(2)});
         },
         {"2", "undefined"}, nullptr},
        {"parameters that differ in case are two locals from SWF 7", 7,
         [](A& a) {
             A body;
             body.TraceVariableNamed("a");
             body.TraceVariableNamed("A");
             a.DefineFunction("f", {"a", "A"}, body);
             CallTrace(a, "f", {I::Int(1), I::Int(2)});
         },
         {"1", "2", "undefined"}, nullptr},
        {"a parameter named this hides the call's this", 7,
         [](A& a) {
             A body;
             body.TraceVariableNamed("this");
             a.DefineFunction("f", {"this"}, body);
             CallTrace(a, "f", {I::Int(9)});
         },
         {"9", "undefined"}, nullptr},
        {"arguments names the running function and its caller", 7,
         [](A& a) {
             A g;
             // In the call from f the lines are g, f and the function's type. Called from the top
             // level, g has no caller: its tag reads undefined and the caller itself is null, not
             // undefined.
             TraceArgumentTags(g);
             g.GetVariableNamed("arguments");
             g.Push({I::String("caller")});
             g.GetMember();
             g.Trace();
             a.DefineFunction("g", {}, g);
             A f;
             f.Push({I::Int(0), I::String("g")});
             f.CallFunction();
             f.Pop();
             a.DefineFunction("f", {}, f);
             for (const char* name : {"f", "g"})
             {
                 a.GetVariableNamed(name);
                 a.Push({I::String("tag"), I::String(name)});
                 a.SetMember();
             }
             CallTrace(a, "f");
             CallTrace(a, "g");
         },
         {"g", "f", "[type Function]", "undefined", "g", "undefined", "null", "undefined"}, nullptr},
        {"a function called by name that deletes its name while it runs finishes as its callee's caller", 7,
         [](A& a) {
             // Only the calling action's value holds f once its name is gone: the call
             // takes no count of its own, and g still finds f as its caller.
             A g;
             TraceArgumentTags(g);
             a.DefineFunction("g", {}, g);
             A f;
             // Delete2 pushes whether it succeeded, and the Pop that follows drops that answer.
             // From here on no variable leads to f, yet g must still read the tag f through
             // arguments.caller.
             f.Push({I::String("f")});
             f.Action(0x3B);  // Delete2
             f.Pop();
             f.Push({I::Int(0), I::String("g")});
             f.CallFunction();
             f.Pop();
             f.TraceVariableNamed("f");
             f.Push({I::String("done")});
             f.Return();
             a.DefineFunction2("f", 1, kRegistersOnly, {}, f);
             for (const char* name : {"f", "g"})
             {
                 a.GetVariableNamed(name);
                 a.Push({I::String("tag"), I::String(name)});
                 a.SetMember();
             }
             CallTrace(a, "f");
             a.TraceVariableNamed("f");
             CallTrace(a, "g");
         },
         {"g", "f", "undefined", "done", "undefined", "g", "undefined", "undefined"}, nullptr},
        {"ARGUMENTS is the arguments local before SWF 7", 6,
         [](A& a) {
             A body;
             body.GetVariableNamed("ARGUMENTS");
             body.Push({I::String("0")});
             body.GetMember();
             body.Trace();
             a.DefineFunction("f", {}, body);
             CallTrace(a, "f", {I::Int(7)});
         },
         {"7", "undefined"}, nullptr},
        {"Arguments is no local from SWF 7", 7,
         [](A& a) {
             A body;
             body.TraceVariableNamed("Arguments");
             a.DefineFunction("f", {}, body);
             CallTrace(a, "f", {I::Int(7)});
         },
         {"undefined", "undefined"}, nullptr},
        {"a function redefined between calls runs its new body", 7,
         [](A& a) {
             // The two definitions give one name two functions in turn. A call that remembered
             // what the name meant the first time would trace "one" twice.
             a.DefineFunction2("f", 1, kRegistersOnly, {}, Returns("one"));
             CallTrace(a, "f");
             a.DefineFunction2("f", 1, kRegistersOnly, {}, Returns("two"));
             CallTrace(a, "f");
         },
         {"one", "two"}, nullptr},
        {"a with scope's function hides the clip's after a call", 7,
         [](A& a) {
             a.DefineFunction2("f", 1, kRegistersOnly, {}, Returns("clip"));
             CallTrace(a, "f");
             A inside;
             CallTrace(inside, "f");
             // Leaves an object with a single member f for the with block: name, value and then
             // the pair count 1, as InitObject expects. The same name is called before, inside and
             // after the block, and only the middle call may find the member.
             a.Push({I::String("f")});
             a.DefineFunction("", {}, Returns("with"));
             a.Push({I::Int(1)});
             a.Action(0x43);  // InitObject
             a.With(inside);
             CallTrace(a, "f");
         },
         {"clip", "with", "clip"}, nullptr},
        {"a registers-only body gets parameters and preloads as one with an enclosing scope does", 7,
         [](A& a) {
             // this, _root, _parent and _global go to registers 1 to 4 after the
             // parameters: the one in register 1 is overwritten, the one past the
             // window is dropped.
             constexpr uint16_t kPreloads = kRegistersOnly | 0x01 | 0x40 | 0x80 | 0x100;
             A body;
             for (uint8_t r = 1; r <= 5; ++r)
             {
                 body.Push({I::Register(r)});
                 body.Trace();
             }
             auto define = [&](A& where) {
                 where.DefineFunction2("f", 6, kPreloads, {{5, "n"}, {1, "m"}, {6, "past"}}, body);
             };
             define(a);
             CallTrace(a, "f", {I::Int(7), I::Int(8), I::Int(9)});
             // Defined in a function, the body has an enclosing scope and takes the
             // general call path.
             A outer;
             define(outer);
             CallTrace(outer, "f", {I::Int(7), I::Int(8), I::Int(9)});
             a.DefineFunction("outer", {}, outer);
             CallTrace(a, "outer");
         },
         {"_level0", "_level0", "undefined", "[object Object]", "7", "undefined", "_level0", "_level0", "undefined",
          "[object Object]", "7", "undefined", "undefined"},
         nullptr},
        {"a registers-only body without registers drops its register parameters", 7,
         [](A& a) {
             // With no registers there is no place for register 1, so the 4 must be dropped
             // without writing into a window that belongs to another call.
             a.DefineFunction2("f", 0, kRegistersOnly, {{1, "n"}}, Returns("ran"));
             CallTrace(a, "f", {I::Int(4)});
         },
         {"ran"}, nullptr},
        {"a registers-only body given one argument fills the one register it names and no other", 7,
         [](A& a) {
             auto traceRegisters = [](uint8_t last) {
                 A body;
                 for (uint8_t r = 1; r <= last; ++r)
                 {
                     body.Push({I::Register(r)});
                     body.Trace();
                 }
                 return body;
             };
             a.DefineFunction2("one", 3, kRegistersOnly, {{2, "n"}}, traceRegisters(2));
             CallTrace(a, "one", {I::String("text")});
             // The second argument has no parameter. It must not spill into a neighbouring
             // register, so register 1 still reads undefined.
             CallTrace(a, "one", {I::String("first"), I::Int(2)});
             // The parameters name registers 2 and 1 in that order, so the only argument belongs
             // in register 2, and register 1 must read undefined although a parameter names it.
             a.DefineFunction2("two", 3, kRegistersOnly, {{2, "n"}, {1, "m"}}, traceRegisters(2));
             CallTrace(a, "two", {I::String("only")});
             // Register 2 lies past a window of two.
             a.DefineFunction2("past", 2, kRegistersOnly, {{2, "n"}}, traceRegisters(1));
             CallTrace(a, "past", {I::String("dropped")});
             // A preload of this takes register 1 after the parameter.
             a.DefineFunction2("preloaded", 3, kRegistersOnly | 0x01, {{1, "n"}}, traceRegisters(2));
             CallTrace(a, "preloaded", {I::String("over")});
             // What the first call left in register 2 is gone at the next.
             a.DefineFunction2("none", 3, kRegistersOnly, {{1, "n"}}, traceRegisters(2));
             CallTrace(a, "one", {I::String("again")});
             CallTrace(a, "none", {I::String("r1")});
         },
         {"undefined", "text", "undefined", "undefined", "first", "undefined", "undefined", "only", "undefined",
          "undefined", "undefined", "_level0", "undefined", "undefined", "undefined", "again", "undefined", "r1",
          "undefined", "undefined"},
         nullptr},
        {"a registers-only body sees a local written by a closure it called, and the clip's value after", 7,
         [](A& a) {
             // g writes x in the scope of outer; f, with no scope of its own, reads the
             // clip's x through its own lookup each time.
             a.Push({I::String("x"), I::String("clip")});
             a.SetVariable();
             A f;
             f.TraceVariableNamed("x");
             a.DefineFunction2("f", 1, kRegistersOnly, {}, f);
             A g;
             // Sets x where g was defined, in the scope of outer. The call of f after it still
             // traces "clip", while outer reads "outer": the write is seen by those who share the
             // scope and by no others.
             g.Push({I::String("x"), I::String("outer")});
             g.SetVariable();
             A outer;
             outer.Push({I::String("x"), I::String("local")});
             outer.DefineLocal();
             outer.Push({I::String("g")});
             outer.DefineFunction("", {}, g);
             outer.SetVariable();
             CallTrace(outer, "f");
             CallTrace(outer, "g");
             CallTrace(outer, "f");
             outer.TraceVariableNamed("x");
             a.DefineFunction("outer", {}, outer);
             CallTrace(a, "outer");
             CallTrace(a, "f");
         },
         {"clip", "undefined", "undefined", "clip", "undefined", "outer", "undefined", "clip", "undefined"}, nullptr},
        {"a clip function hides the _global one after a call, a local hides both", 7,
         [](A& a) {
             // Defines h in three places from the outside in: _global, the clip, and a local of f.
             // Each definition is followed by a call, so one call site after another has to give
             // up the answer that was right before.
             a.GetVariableNamed("_global");
             a.Push({I::String("h")});
             a.DefineFunction("", {}, Returns("global"));
             a.SetMember();
             CallTrace(a, "h");
             a.DefineFunction("h", {}, Returns("clip"));
             CallTrace(a, "h");
             A body;
             CallTrace(body, "h");
             body.Push({I::String("h")});
             body.DefineFunction("", {}, Returns("local"));
             body.DefineLocal();
             CallTrace(body, "h");
             a.DefineFunction2("f", 1, kRegistersOnly, {}, body);
             CallTrace(a, "f");
         },
         {"global", "clip", "clip", "local", "undefined"}, nullptr},
        {"a function called by a name of another case is found before SWF 7", 6,
         [](A& a) {
             a.DefineFunction2("f", 1, kRegistersOnly, {}, Returns("found"));
             CallTrace(a, "F");
             A body;
             CallTrace(body, "F");
             a.DefineFunction2("g", 1, kRegistersOnly, {}, body);
             CallTrace(a, "g");
         },
         {"found", "found", "undefined"}, nullptr},
        {"a function called by a name of another case is not found from SWF 7", 7,
         [](A& a) {
             a.DefineFunction2("f", 1, kRegistersOnly, {}, Returns("found"));
             A body;
             // Called inside a body, F is not found and the call logs one error, answers undefined
             // and lets the script go on. The second undefined is the result of g.
             CallTrace(body, "F");
             a.DefineFunction2("g", 1, kRegistersOnly, {}, body);
             CallTrace(a, "g");
         },
         {"undefined", "undefined"}, "Error: CallFunction - 'F' is not a function\n"},
        {"THIS is the clip before SWF 7, not a clip function of that name", 6,
         [](A& a) {
             // The name is matched against the built-in this, without regard to case, before the
             // clip's members are looked at. It gives the clip, which cannot be called, so the
             // function stored under that name is not reached.
             a.DefineFunction2("THIS", 1, kRegistersOnly, {}, Returns("member"));
             A body;
             CallTrace(body, "THIS");
             a.DefineFunction2("g", 1, kRegistersOnly, {}, body);
             CallTrace(a, "g");
         },
         {"undefined", "undefined"}, "Error: CallFunction - 'THIS' is not a function\n"},
        {"a clip function with a built-in name is called as any other", 7,
         [](A& a) {
             a.DefineFunction2("length", 1, kRegistersOnly, {}, Returns("own"));
             CallTrace(a, "length");
             A body;
             CallTrace(body, "length");
             a.DefineFunction2("g", 1, kRegistersOnly, {}, body);
             CallTrace(a, "g");
         },
         {"own", "own", "undefined"}, nullptr},
        {"a registers-only body's registers start undefined at every call, whatever an earlier call left", 7,
         [](A& a) {
             // g's window lies above f's; each stores a text the next call must not see.
             A inner;
             inner.Push({I::Register(1)});
             inner.Trace();
             // StoreRegister leaves the value on the stack, hence the Pop after it.
             inner.Push({I::String("deeper")});
             inner.StoreRegister(1);
             inner.Pop();
             a.DefineFunction2("g", 2, kRegistersOnly, {}, inner);
             A body;
             body.Push({I::Register(2)});
             body.Trace();
             body.Push({I::String("left")});
             body.StoreRegister(2);
             body.Pop();
             body.Push({I::Int(0), I::String("g")});
             body.CallFunction();
             body.Pop();
             // After g has returned, f still reads its own "left" from register 2: the window of
             // the deeper call must not overlap this one. On the second call of f the register
             // starts undefined again.
             body.Push({I::Register(2)});
             body.Return();
             a.DefineFunction2("f", 3, kRegistersOnly, {}, body);
             CallTrace(a, "f");
             CallTrace(a, "g");
             CallTrace(a, "f");
         },
         {"undefined", "undefined", "left", "undefined", "undefined", "undefined", "undefined", "left"}, nullptr},
        {"a count pushed as a number or a text counts as its integer, a negative one as none", 7,
         [](A& a) {
             A body;
             body.Push({I::Register(1)});
             body.Return();
             a.DefineFunction2("f", 2, kRegistersOnly, {{1, "n"}}, body);
             a.Push({I::Int(7), I::Double(1.0), I::String("f")});
             a.CallFunction();
             a.Trace();
             a.Push({I::Int(8), I::String("1"), I::String("f")});
             a.CallFunction();
             a.Trace();
             // A count of -1 takes no arguments, so f answers undefined and the 9 stays on the
             // stack. The second Trace after the call prints it, which proves that it was not
             // consumed.
             a.Push({I::Int(9), I::Int(-1), I::String("f")});
             a.CallFunction();
             a.Trace();
             a.Trace();
         },
         {"7", "8", "undefined", "9"}, nullptr},
    };
    RunRows(rows);
}

// The member h is built from C++ as a property with a getter and no setter. Calling h has to run
// the getter first and then call the function it returned, not the getter's own result as a plain
// value.
TEST_F(VASBytecodeCallTest, AClipMemberThatIsAGetterIsCalledThroughTheFunctionItAnswers)
{
    // A call by name finds the getter on the clip, where the call's own read looks
    // first; the getter's answer is what runs, at the top level and in a body alike.
    Start(7);
    A define;
    define.DefineFunction2("target", 1, kRegistersOnly, {}, Returns("through the getter"));
    A getter;
    getter.GetVariableNamed("target");
    getter.Return();
    define.DefineFunction2("getH", 1, kRegistersOnly, {}, getter);
    // Runs on its own first, because the C++ below needs getH to exist as a member of the clip
    // before it can make the property.
    Run(define);
    VASVariant getH;
    ASSERT_TRUE(level0->GetMemberRaw(ctx.GetLookup(), Atom("getH"), &getH));
    VASVariant property;
    ASSERT_TRUE(property.FromProperty(ctx.GetLookup(), getH.ToClosure(ctx), VASClosureRef()));
    ASSERT_TRUE(level0->SetMemberRaw(ctx.GetLookup(), Atom("h"), property, 0));
    A a;
    CallTrace(a, "h");
    A body;
    CallTrace(body, "h");
    a.DefineFunction2("g", 1, kRegistersOnly, {}, body);
    CallTrace(a, "g");
    Run(a);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"through the getter", "through the getter", "undefined"}));
    EXPECT_EQ(log->Count(kQvxLogScriptError), 0u) << log->Text();
    EXPECT_EQ(ctx.GetCallDepth(), 0);
}

// The stack keeps a bottom value at index 0 that is never given up. The call finds no count there
// and treats it as no arguments, and its result must land at index 1.
TEST_F(VASBytecodeCallTest, ACallWhoseCountIsTheBottomValuePushesItsResultAboveIt)
{
    // Only the name was pushed: the count read is the stack's bottom value, which the
    // call pops with the name before it pushes its result.
    Start(7);
    A a;
    a.DefineFunction2("f", 1, kRegistersOnly, {}, Returns("ran"));
    a.Push({I::String("f")});
    a.CallFunction();
    Run(a);
    VASValueStack& stack = ctx.GetStack();
    // A top index of 1 means one value above the bottom. An answer of 0 would mean that the result
    // had replaced the bottom value.
    ASSERT_EQ(stack.GetTopIndex(), 1u);
    EXPECT_STREQ(stack.Top().ToDebugAtom(ctx).GetText(), "ran");
    ASSERT_NE(stack.At(0), nullptr);
    EXPECT_TRUE(stack.At(0)->IsUndefined()) << "the bottom value took the result";
}

// After the first script the name outer is deleted and a collection runs, so the scope that holds
// x can be reached only through the closure stored in g. The second script then reads x through
// it.
TEST_F(VASBytecodeCallTest, AClosureKeepsItsScopeAfterItsFunctionIsDeletedAndCollected)
{
    Start(7);
    A inner;
    inner.GetVariableNamed("x");
    inner.Return();
    A outer;
    outer.DefineFunction("", {}, inner);
    outer.Return();
    A define;
    define.DefineFunction("outer", {"x"}, outer);
    // From the bottom: the variable name for the later SetVariable, the argument, the count 1 and
    // the function to call. The call uses up the last three and leaves its result above "g".
    define.Push({I::String("g"), I::String("kept"), I::Int(1), I::String("outer")});
    define.CallFunction();
    define.SetVariable();
    define.Push({I::String("outer")});
    define.Action(0x3B);  // Delete2
    define.Pop();
    Run(define);
    collector->Collect(nullptr);
    A call;
    CallTrace(call, "g");
    Run(call);
    EXPECT_EQ(Traces(), std::vector<std::string>{"kept"});
}
}

// A function body reads its parameters and locals by name; these are the cases where the
// innermost scope's table is not the answer, or where something other than the call set
// what it holds.
TEST_F(VASBytecodeCallTest, ParametersAndLocalsReadByNameKeepTheScopeRules)
{
    // f(Value) { trace(value); } with a clip variable "value", run under both case rules.
    const auto parameterOfAnotherCase = [](A& a) {
        // The clip's variable has the name exactly as the body reads it, and the parameter differs
        // in its first letter. Before SWF 7 the parameter matches and hides the clip's variable;
        // from 7 on the read passes the parameter by and finds "clip".
        a.Push({I::String("value"), I::String("clip")});
        a.SetVariable();
        A body;
        body.TraceVariableNamed("value");
        a.DefineFunction("f", {"Value"}, body);
        CallTrace(a, "f", {I::String("param")});
    };
    const CallRow rows[] = {
        {"a with scope's member hides a parameter; a name it lacks sets the parameter", 7,
         [](A& a) {
             A inWith;
             inWith.TraceVariableNamed("p");
             // The with object has only p, so setting q goes past it to the function's scope and
             // changes the parameter from "old" to "set".
             inWith.Push({I::String("q"), I::String("set")});
             inWith.SetVariable();
             A body;
             body.Push({I::String("p"), I::String("member"), I::Int(1)});
             body.Action(0x43);  // InitObject
             body.With(inWith);
             body.TraceVariableNamed("p");
             body.TraceVariableNamed("q");
             a.DefineFunction("f", {"p", "q"}, body);
             CallTrace(a, "f", {I::String("param"), I::String("old")});
         },
         {"member", "param", "set", "undefined"}, nullptr},
        {"an inner function that sets the parameter changes what the body reads next", 7,
         [](A& a) {
             A inner;
             // The inner function has no p of its own, so the assignment reaches the parameter of
             // the enclosing call. The body reads p before and after, and the second read must not
             // answer from what it saw first.
             inner.Push({I::String("p"), I::String("inner")});
             inner.SetVariable();
             A body;
             body.TraceVariableNamed("p");
             body.Push({I::String("g")});
             body.DefineFunction("", {}, inner);
             body.DefineLocal();
             body.Push({I::Int(0), I::String("g")});
             body.CallFunction();
             body.Pop();
             body.TraceVariableNamed("p");
             a.DefineFunction("f", {"p"}, body);
             CallTrace(a, "f", {I::String("outer")});
         },
         {"outer", "inner", "undefined"}, nullptr},
        {"delete of a parameter leaves it", 7,
         [](A& a) {
             A body;
             body.Push({I::String("p")});
             body.Action(0x3B);  // Delete2
             // Traces the answer of Delete2, false, before the parameter is read again and found
             // unchanged.
             body.Trace();
             body.TraceVariableNamed("p");
             a.DefineFunction("f", {"p"}, body);
             CallTrace(a, "f", {I::String("kept")});
         },
         {"false", "kept", "undefined"}, nullptr},
        {"parameters named NaN and Infinity read as the numbers", 7,
         [](A& a) {
             A body;
             // These three names are read as numbers before any scope is searched, so the
             // arguments 1, 2 and 3 are never seen.
             body.TraceVariableNamed("NaN");
             body.TraceVariableNamed("Infinity");
             body.TraceVariableNamed("-Infinity");
             a.DefineFunction("f", {"NaN", "Infinity", "-Infinity"}, body);
             CallTrace(a, "f", {I::Int(1), I::Int(2), I::Int(3)});
         },
         {"NaN", "Infinity", "-Infinity", "undefined"}, nullptr},
        {"before SWF 7 a parameter named nan of another case still reads as NaN", 6,
         [](A& a) {
             A body;
             body.TraceVariableNamed("nan");
             a.DefineFunction("f", {"Nan"}, body);
             CallTrace(a, "f", {I::Int(1)});
         },
         {"NaN", "undefined"}, nullptr},
        {"a local whose name is a path is not read by that name", 7,
         [](A& a) {
             A body;
             // DefineLocal takes the text as it is, dot included. Reading goes the other way: the
             // dot makes it a path, x is looked for and not found, so the run logs one error and
             // traces undefined.
             body.Push({I::String("x.y"), I::String("local")});
             body.DefineLocal();
             body.TraceVariableNamed("x.y");
             a.DefineFunction("f", {}, body);
             CallTrace(a, "f");
         },
         {"undefined", "undefined"}, "Error: GetVariable failed: can't resolve the path \"x.y\"\n"},
        {"before SWF 7 a parameter is read by a name of another case", 6, parameterOfAnotherCase,
         {"param", "undefined"}, nullptr},
        {"from SWF 7 a parameter of another case is another name", 7, parameterOfAnotherCase,
         {"clip", "undefined"}, nullptr},
        {"a call does not see the locals an earlier call of its scope stored", 7,
         [](A& a) {
             a.Push({I::String("x"), I::String("clip")});
             a.SetVariable();
             // f(flag) { if (flag) var x = "local"; trace(x); }
             A body;
             A::Label skip = body.NewLabel();
             // The flag is inverted because If jumps when its value is true: with flag false the
             // jump skips the definition of x. The second call therefore has no local x and must
             // find "clip", not the "local" that the first call stored.
             body.GetVariableNamed("flag");
             body.Action(0x12);  // Not
             body.If(skip);
             body.Push({I::String("x"), I::String("local")});
             body.DefineLocal();
             body.Mark(skip);
             body.TraceVariableNamed("x");
             a.DefineFunction("f", {"flag"}, body);
             // g(p, q) { trace(x); trace(flag); }: other names in the same places
             A other;
             // The parameters p and q have other names than those read here, so x must come from
             // the clip and flag must be undefined, whatever the calls of f kept at the same
             // positions.
             other.TraceVariableNamed("x");
             other.TraceVariableNamed("flag");
             a.DefineFunction("g", {"p", "q"}, other);
             CallTrace(a, "f", {I::Bool(true)});
             CallTrace(a, "f", {I::Bool(false)});
             CallTrace(a, "g", {I::Int(1), I::Int(2)});
         },
         {"local", "undefined", "clip", "undefined", "clip", "undefined", "undefined"}, nullptr},
    };
    RunRows(rows);
}
