// Hostile scripts against the script machine's limits: each runs under a short script
// budget (the fake root's action count, no wall time) or a low value-stack ceiling, and
// must end with its one log line, leave both run contexts as they were and the movie's
// heap as it was after its first run.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loader/stream/QvxStream.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASObjectMethods.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/fakes/FakeArguments.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;

const char* const kTimeLimit = "Error: Script time limit reached; scripts stopped.\n";
const char* const kStackLimit = "Error: Script value stack limit reached; scripts stopped.\n";
constexpr uint32_t kPeriod = VASScriptRoot::kScriptTimeCheckActions;

// r1 += 1, on the global registers (the top level and DefineFunction bodies use them).
void CountRound(A& a)
{
    a.Push({I::Register(1), I::Int(1)});
    a.Action(0x47);  // Add2
    a.StoreRegister(1);
    a.Pop();
}

// An endless loop of plain actions.
void Forever(A& a)
{
    A::Label top = a.NewLabel();
    a.Mark(top);
    a.Push({I::Int(1)});
    a.Pop();
    a.Jump(top);
}

// A Push of `count` nulls.
void PushNulls(A& a, uint32_t count)
{
    a.Push(std::vector<I>(count, I::Null()));
}

// name(args...) with the arguments given in order, its result dropped.
void Call(A& a, const char* name, const std::vector<I>& args = {})
{
    std::vector<I> items(args.rbegin(), args.rend());
    items.push_back(I::Int(int32_t(args.size())));
    items.push_back(I::String(name));
    a.Push(items);
    a.CallFunction();
    a.Pop();
}

// object.method(args...) with the arguments already pushed (the last argument first).
void CallMethodOn(A& a, const char* object, const char* method, int32_t argCount)
{
    a.Push({I::Int(argCount)});
    a.GetVariableNamed(object);
    a.Push({I::String(method)});
    a.CallMethod();
    a.Pop();
}

// The body of a function that counts its start in r1 and never ends.
A CountedForever()
{
    A body;
    CountRound(body);
    Forever(body);
    return body;
}

// Calls back argument 0 (a function) as many times as argument 1 says, as a native loop
// over elements would, counting the calls it made.
uint32_t g_callsMade = 0;
void CallBackMany(const VASCallInfo& info)
{
    const VASClosureRef closure = info.Arg(0).GetClosure();
    const uint32_t count = uint32_t(info.Arg(1).ToNumber(info.ctx));
    for (uint32_t i = 0; i < count; ++i, ++g_callsMade)
    {
        VASVariant result;
        VAS_InvokeClosure(info.ctx, closure, nullptr, 0, &result);
    }
}

// Converts argument 0 to text as many times as argument 1 says (a toString per element).
uint32_t g_conversions = 0;
void ConvertMany(const VASCallInfo& info)
{
    const uint32_t count = uint32_t(info.Arg(1).ToNumber(info.ctx));
    for (uint32_t i = 0; i < count; ++i, ++g_conversions)
        (void)info.Arg(0).ToAtom(info.ctx);
}

// Does nothing: the callback of a native loop whose calls are its only work.
uint32_t g_nativeCalls = 0;
void Nothing(const VASCallInfo&)
{
    ++g_nativeCalls;
}

class VASHostileScriptTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        VASClassServices services;
        services.newArrayFromArgs = MakeFakeArguments;
        VAS_SetClassServices(services);
        VASScriptObject* global = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        Runtime().SetGlobal(global);
        global->ReleaseChecked();
        level0 = new FakeScriptTarget(root, "_level0");
        level0->environment = &ctx;
        root->levels.push_back(level0);
        child = new FakeScriptTarget(root, "_level0.c");
        level0->AddChild(child, "c");
        new (m_childStorage) VASRunContext();
        childCtx().SetLookup(&Runtime(), 7);
        childCtx().SetLog(log);
        childCtx().Init(child);
        child->environment = &childCtx();
        ctx.Init(level0);
        PutNative(global, "callBackMany", CallBackMany);
        PutNative(global, "convertMany", ConvertMany);
        PutNative(global, "nothing", Nothing);
        // o: an object with Object's methods (addProperty, watch) and 5,000 members.
        VASScriptObject* o = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        VASScriptObject::InstallMethods(o, ctx.GetLookup(), VAS_ObjectPrototypeMethods, 0);
        for (int i = 0; i < 5000; ++i)
            o->SetMemberRaw(ctx.GetLookup(), Atom(("m" + std::to_string(i)).c_str()), VASVariant(int32_t(i)), 0);
        VASVariant value;
        value.SetObject(o);
        o->ReleaseChecked();
        level0->SetMemberRaw(ctx.GetLookup(), Atom("o"), value, 0);
    }
    void TearDown() override
    {
        for (VASRunContext* c : {&ctx, &childCtx()})
        {
            c->GetStack().Pop(c->GetStack().GetTopIndex());
            for (uint32_t r = 0; r < 4; ++r)
                c->GetGlobalRegister(r).SetUndefined();
        }
        childCtx().~VASRunContext();
        ctx.SetTarget(nullptr);
        Runtime().SetGlobal(nullptr);
        delete child;
        delete level0;
        collector->Collect(nullptr);
        VAS_SetClassServices(VASClassServices());
        delete root;
        ScriptTest::TearDown();
    }

    VASRunContext& childCtx() { return *reinterpret_cast<VASRunContext*>(m_childStorage); }
    void PutNative(VASScriptObject* on, const char* name, VASNativeMethod method)
    {
        VASNativeFunction* function = VASNativeFunction::Create(ctx.GetLookup(), method);
        VASVariant value;
        value.SetClosure(VASClosureRef(function, nullptr));
        on->SetMemberRaw(ctx.GetLookup(), Atom(name), value, 0);
        function->ReleaseChecked();
    }
    void RunOn(VASRunContext& c, const A& a)
    {
        const std::vector<uint8_t> bytes = a.Bytes();
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        EXPECT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        VASActionBlock* block = new (heap) VASActionBlock(&Runtime(), data);
        data->Release();
        block->Run(c);
        block->Release();
    }
    // A fresh script run of `a` under a budget of `checks` script-time checks (0: none).
    void RunStopped(const A& a, uint32_t checks)
    {
        root->BeginScriptRun();
        root->timeChecks = 0;
        root->actionBudget = uint64_t(checks) * kPeriod;
        log->entries.clear();
        for (uint32_t r = 0; r < 4; ++r)
            ctx.GetGlobalRegister(r).SetUndefined();
        ctx.GetGlobalRegister(1).SetInt(0);
        g_callsMade = g_conversions = g_nativeCalls = 0;
        RunOn(ctx, a);
    }
    size_t Live()
    {
        collector->Collect(nullptr);
        return heap->GetUsedSpace();
    }
    double Register1() { return ctx.GetGlobalRegister(1).ToNumber(ctx); }
    // What a stopped run must leave: contexts as before any script ran.
    void ExpectContextsAtRest()
    {
        for (VASRunContext* c : {&ctx, &childCtx()})
        {
            SCOPED_TRACE(c == &ctx ? "level 0's context" : "the child's context");
            EXPECT_EQ(c->GetStack().GetTopIndex(), 0u);
            EXPECT_EQ(c->Nesting(), 0u);
            EXPECT_EQ(c->GetActivationCount(), 0u);
            EXPECT_EQ(c->GetTryCount(), 0u);
            EXPECT_EQ(c->GetLocalRegisters().Size(), 0u);
            EXPECT_EQ(c->GetCallee(), nullptr);
            EXPECT_EQ(c->GetPendingException().GetType(), kVASTypeUnset);
        }
        EXPECT_EQ(root->callDepth, 0u);
    }

    FakeScriptRoot* root = nullptr;
    FakeScriptTarget* level0 = nullptr;
    FakeScriptTarget* child = nullptr;

private:
    alignas(VASRunContext) unsigned char m_childStorage[sizeof(VASRunContext)];
};

// What a row checks beyond the log line and the state left behind.
struct Outcome
{
    double r1;             // global register 1 of level 0's context
    size_t scriptErrors;   // script errors logged
};

struct HostileRow
{
    const char* name;
    std::function<void(A&)> build;
    uint32_t checks;          // the script budget in checks; 0: none
    uint32_t stackLimit;      // the value-stack ceiling; 0: the default
    const char* message;      // the one error line the run logs
    // What else the run must show (r1, the natives' counters).
    std::function<void(const Outcome&)> expect;
};
}  // namespace

TEST_F(VASHostileScriptTest, HostileScriptsStopWithTheirLineAndLeaveNothingBehind)
{
    const std::vector<HostileRow> rows = {
        {"an endless loop over a Push of 5,000 values",
         [](A& a) {
             A::Label top = a.NewLabel();
             a.Mark(top);
             PushNulls(a, 5000);
             CountRound(a);
             a.Jump(top);
         },
         // Every value counts: the two checks come after some 26 Pushes, not 131,072.
         2, 0, kTimeLimit,
         [](const Outcome& t) {
             EXPECT_GE(t.r1, 25);
             EXPECT_LE(t.r1, double(2 * kPeriod / 5000 + 1));
         }},
        {"a Push loop past the value-stack ceiling",
         [](A& a) {
             A::Label top = a.NewLabel();
             a.Mark(top);
             PushNulls(a, 100);
             CountRound(a);
             a.Jump(top);
         },
         0, 4096, kStackLimit,
         [](const Outcome& t) {
             EXPECT_GE(t.r1, 39);
             EXPECT_LE(t.r1, 41);
         }},
        {"a loop over a one-value Push past the ceiling, without a handler",
         [](A& a) {
             A::Label top = a.NewLabel();
             a.Mark(top);
             a.Push({I::Int(1)});
             a.Jump(top);
         },
         // The engine's loop sees the stop at its next time check, the pushes refused
         // meanwhile.
         0, 4096, kStackLimit, nullptr},
        {"a recursion that leaves its values behind, past the ceiling",
         [](A& a) {
             A body;
             CountRound(body);
             PushNulls(body, 50);
             Call(body, "deep");
             a.DefineFunction("deep", {}, body);
             Call(a, "deep");
         },
         // Stopped some 80 calls deep, below the 255-call limit: the ceiling's line is
         // the only script error.
         0, 4096, kStackLimit,
         [](const Outcome& t) {
             EXPECT_GE(t.r1, 79);
             EXPECT_LE(t.r1, 82);
             EXPECT_EQ(t.scriptErrors, 1u);
         }},
        {"an enumeration past the ceiling",
         [](A& a) {
             a.GetVariableNamed("o");
             a.Action(0x55);  // Enumerate2: 5,000 names
             CountRound(a);
         },
         0, 4096, kStackLimit, [](const Outcome& t) { EXPECT_EQ(t.r1, 0); }},
        {"a native loop calling back a function that never ends",
         [](A& a) {
             a.DefineFunction("spin", {}, CountedForever());
             a.Push({I::Int(100000)});
             a.GetVariableNamed("spin");
             a.Push({I::Int(2), I::String("callBackMany")});
             a.CallFunction();
             a.Pop();
         },
         // Only the first call runs; the other 99,999 answer at once.
         2, 0, kTimeLimit,
         [](const Outcome& t) {
             EXPECT_EQ(t.r1, 1);
             EXPECT_EQ(g_callsMade, 100000u);
         }},
        {"a native loop calling back a short function",
         [](A& a) {
             A body;
             CountRound(body);
             a.DefineFunction("step", {}, body);
             a.Push({I::Int(1000000)});
             a.GetVariableNamed("step");
             a.Push({I::Int(2), I::String("callBackMany")});
             a.CallFunction();
             a.Pop();
         },
         // Each call costs its actions and its entry: stopped within the budget.
         2, 0, kTimeLimit,
         [](const Outcome& t) {
             EXPECT_GT(t.r1, double(kPeriod / 5));
             EXPECT_LE(t.r1, double(2 * kPeriod / 5 + 1));
             EXPECT_EQ(g_callsMade, 1000000u);
         }},
        {"a native loop calling back a native",
         [](A& a) {
             a.Push({I::Int(10000000)});
             a.GetVariableNamed("nothing");
             a.Push({I::Int(2), I::String("callBackMany")});
             a.CallFunction();
             a.Pop();
         },
         // The calls themselves are counted: the callback stops running at the budget.
         2, 0, kTimeLimit,
         [](const Outcome&) {
             EXPECT_GT(g_nativeCalls, kPeriod);
             EXPECT_LT(g_nativeCalls, 2 * kPeriod);
         }},
        {"a toString that never ends, converted by a native loop",
         [](A& a) {
             a.GetVariableNamed("o");
             a.Push({I::String("toString")});
             a.DefineFunction("", {}, CountedForever());
             a.SetMember();
             a.Push({I::Int(1000)});
             a.GetVariableNamed("o");
             a.Push({I::Int(2), I::String("convertMany")});
             a.CallFunction();
             a.Pop();
         },
         2, 0, kTimeLimit,
         [](const Outcome& t) {
             EXPECT_EQ(t.r1, 1);
             EXPECT_EQ(g_conversions, 1000u);
         }},
        {"a valueOf that never ends, in an operator loop",
         [](A& a) {
             a.GetVariableNamed("o");
             a.Push({I::String("valueOf")});
             a.DefineFunction("", {}, CountedForever());
             a.SetMember();
             A::Label top = a.NewLabel();
             a.Mark(top);
             a.GetVariableNamed("o");
             a.Push({I::Int(1)});
             a.Action(0x47);
             a.Pop();
             a.Jump(top);
         },
         2, 0, kTimeLimit, [](const Outcome& t) { EXPECT_EQ(t.r1, 1); }},
        {"a getter that never ends, read in a loop",
         [](A& a) {
             a.DefineFunction("get", {}, CountedForever());
             a.Push({I::Null()});
             a.GetVariableNamed("get");
             a.Push({I::String("p")});
             CallMethodOn(a, "o", "addProperty", 3);
             A::Label top = a.NewLabel();
             a.Mark(top);
             a.GetVariableNamed("o");
             a.Push({I::String("p")});
             a.GetMember();
             a.Pop();
             a.Jump(top);
         },
         2, 0, kTimeLimit, [](const Outcome& t) { EXPECT_EQ(t.r1, 1); }},
        {"a watcher that never ends, set in a loop",
         [](A& a) {
             a.DefineFunction("watcher", {}, CountedForever());
             a.GetVariableNamed("watcher");
             a.Push({I::String("q")});
             CallMethodOn(a, "o", "watch", 2);
             A::Label top = a.NewLabel();
             a.Mark(top);
             a.GetVariableNamed("o");
             a.Push({I::String("q"), I::Int(1)});
             a.SetMember();
             a.Jump(top);
         },
         2, 0, kTimeLimit, [](const Outcome& t) { EXPECT_EQ(t.r1, 1); }},
        {"a stop inside a with block left by a backward jump, in a function called in a loop",
         [](A& a) {
             A body;
             A::Label top = body.NewLabel();
             body.Mark(top);
             body.GetVariableNamed("o");
             body.Action(0x94, {0xFF, 0x7F});  // With to the end: the jump leaves it
             body.Push({I::Int(1)});
             body.Pop();
             body.Jump(top);
             a.DefineFunction("f", {}, body);
             A::Label again = a.NewLabel();
             a.Mark(again);
             CountRound(a);
             Call(a, "f");
             a.Jump(again);
         },
         2, 0, kTimeLimit, [](const Outcome& t) { EXPECT_EQ(t.r1, 1); }},
        {"a stop in one of many calls of a function whose loop leaves a with block by a backward jump",
         [](A& a) {
             // f: var i = 0; do with (o) { i++; } while (i < 3), the test jumping back
             // from inside the with block to before it; then f returns.
             A body;
             body.Push({I::String("i"), I::Int(0)});
             body.DefineLocal();
             A::Label top = body.NewLabel();
             body.Mark(top);
             body.GetVariableNamed("o");
             body.Action(0x94, {0xFF, 0x7F});  // With to the end
             body.Push({I::String("i")});
             body.GetVariableNamed("i");
             body.Push({I::Int(1)});
             body.Action(0x47);  // Add2
             body.SetVariable();
             body.GetVariableNamed("i");
             body.Push({I::Int(3)});
             body.Action(0x48);  // Less2
             body.If(top);
             a.DefineFunction("f", {}, body);
             A::Label again = a.NewLabel();
             a.Mark(again);
             CountRound(a);
             Call(a, "f");
             a.Jump(again);
         },
         // Thousands of calls, each leaving its with block three times, before the stop.
         2, 0, kTimeLimit, [](const Outcome& t) { EXPECT_GE(t.r1, 1000); }},
        {"a stop inside a try body: neither catch nor finally runs",
         [](A& a) {
             A catchBody;
             catchBody.Push({I::String("catch")});
             catchBody.Trace();
             A finallyBody;
             finallyBody.Push({I::String("finally")});
             finallyBody.Trace();
             A body;
             body.Try(A::CatchTarget::Name("e"), CountedForever(), &catchBody, &finallyBody);
             a.DefineFunction("f", {}, body);
             A::Label again = a.NewLabel();
             a.Mark(again);
             Call(a, "f");
             a.Jump(again);
         },
         2, 0, kTimeLimit, [](const Outcome& t) { EXPECT_EQ(t.r1, 1); }},
        {"a stop inside a catch block with its scope, in a with block",
         [](A& a) {
             A tryBody;
             tryBody.GetVariableNamed("o");
             tryBody.Throw();
             A finallyBody;
             finallyBody.Push({I::String("finally")});
             finallyBody.Trace();
             A catchBody = CountedForever();
             A body;
             body.GetVariableNamed("o");
             body.Action(0x94, {0xFF, 0x7F});
             body.Try(A::CatchTarget::Name("e"), tryBody, &catchBody, &finallyBody);
             a.DefineFunction("f", {"x", "y"}, body);
             Call(a, "f", {I::Int(1), I::Int(2)});
         },
         2, 0, kTimeLimit, [](const Outcome& t) { EXPECT_EQ(t.r1, 1); }},
        {"a stop deep in register functions",
         [](A& a) {
             // g(n): registers; n > 0 ? g(n - 1) : spin forever.
             A body;
             A::Label bottom = body.NewLabel();
             body.Push({I::Register(1), I::Int(0)});
             body.Action(0x67);  // Greater
             body.Action(0x12);  // Not
             body.If(bottom);
             body.Push({I::Register(1), I::Int(1)});
             body.Action(0x0B);  // Subtract
             body.Push({I::Int(1), I::String("g")});
             body.CallFunction();
             body.Return();
             body.Mark(bottom);
             Forever(body);
             a.DefineFunction2("g", 4, 0, {{1, "n"}}, body);
             Call(a, "g", {I::Int(40)});
         },
         2, 0, kTimeLimit, nullptr},
        {"a stop in a function of another clip, called in a loop",
         [](A& a) {
             // The child defines h on its own context (below); level 0 calls c.h().
             A::Label top = a.NewLabel();
             a.Mark(top);
             CallMethodOn(a, "c", "h", 0);
             a.Jump(top);
         },
         2, 0, kTimeLimit, [](const Outcome& t) { EXPECT_EQ(t.r1, 0); }},
        {"a stop inside a with on a clip",
         [](A& a) {
             a.GetVariableNamed("c");
             a.Action(0x94, {0xFF, 0x7F});
             Forever(a);
         },
         2, 0, kTimeLimit, nullptr},
    };

    // The child's function h: its body loops with a with scope and a value on its stack.
    {
        A body;
        body.GetVariableNamed("_level0.o");
        body.Action(0x94, {0xFF, 0x7F});
        body.Push({I::Int(7)});
        Forever(body);
        A define;
        define.DefineFunction("h", {}, body);
        RunOn(childCtx(), define);
        VASVariant c;
        c.SetCharacter(child);
        level0->SetMemberRaw(ctx.GetLookup(), Atom("c"), c, 0);
    }

    for (const HostileRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        A a;
        row.build(a);
        root->SetValueStackLimit(row.stackLimit ? row.stackLimit : VASScriptRoot::kDefaultValueStackLimit);
        size_t firstLive = 0;
        for (int run = 0; run < 3; ++run)
        {
            SCOPED_TRACE("run " + std::to_string(run));
            RunStopped(a, row.checks);
            // The time limit is the host's: an error; the stack's ceiling is passed by
            // the script itself: a script error.
            const bool stackLine = row.message == kStackLimit;
            const uint32_t type = stackLine ? kQvxLogScriptError : kQvxLogError;
            EXPECT_EQ(log->Count(type), 1u) << log->Text();
            EXPECT_TRUE(log->Has(type, row.message)) << log->Text();
            if (stackLine)
                EXPECT_EQ(log->Count(kQvxLogError), 0u) << log->Text();
            EXPECT_EQ(log->Count(kQvxLogTrace), 0u) << log->Text();
            EXPECT_TRUE(root->AreScriptsStopped());
            if (row.checks)
                EXPECT_EQ(root->timeChecks, row.checks);
            if (row.expect)
                row.expect({Register1(), log->Count(kQvxLogScriptError)});
            ExpectContextsAtRest();
            // Whatever an abort leaves behind grows the heap run after run.
            const size_t live = Live();
            if (run == 0)
                firstLive = live;
            else
                EXPECT_EQ(live, firstLive);
        }
    }
}

TEST_F(VASHostileScriptTest, ValueStackNeverTakesAPagePastTheCeilingAndAHostCannotSetItBelowTheFloor)
{
    root->SetValueStackLimit(10);
    EXPECT_EQ(root->GetValueStackLimit(), VASScriptRoot::kMinValueStackLimit);
    root->SetValueStackLimit(2000);
    root->BeginScriptRun();
    VASValueStack& stack = ctx.GetStack();
    uint32_t pushed = 0;
    while (pushed < 5000 && stack.Push(VASVariant(int32_t(pushed))))
        ++pushed;
    // Whole pages up to the ceiling, not one more.
    EXPECT_LE(pushed + 1, 2000u);
    EXPECT_GT(pushed + 1 + VASValueStack::kPageValues, 2000u);
    EXPECT_LE(stack.GetPageCount() * VASValueStack::kPageValues, 2000u + VASValueStack::kPageValues);
    EXPECT_TRUE(root->AreScriptsStopped());
    EXPECT_EQ(log->Count(kQvxLogScriptError), 1u);
    EXPECT_TRUE(log->Has(kQvxLogScriptError, kStackLimit));
    // Refused again without a second line; the values below stay.
    EXPECT_FALSE(stack.Push(VASVariant(int32_t(0))));
    EXPECT_EQ(log->Count(kQvxLogScriptError), 1u);
    EXPECT_EQ(stack.GetTopIndex(), pushed);
    EXPECT_EQ(stack.Top().ToNumber(ctx), double(pushed - 1));
}

TEST_F(VASHostileScriptTest, FramesRunningADamagedConstantPoolAgainAndAgainAreStoppedWithinTheBudget)
{
    // A pool declaring 65,535 entries in three bytes, run from a fresh block each time, as
    // a frame whose actions go to another frame and back runs its actions again and
    // again: what each run does and logs counts, so the budget's two checks end it.
    A a;
    a.Raw({0x88, 0x03, 0x00, 0xFF, 0xFF, 0x00});
    root->BeginScriptRun();
    root->timeChecks = 0;
    root->actionBudget = 2 * uint64_t(kPeriod);
    const size_t live = Live();
    uint32_t runs = 0;
    while (!root->AreScriptsStopped() && runs < 4 * kPeriod)
    {
        RunOn(ctx, a);
        ++runs;
    }
    EXPECT_TRUE(root->AreScriptsStopped());
    EXPECT_EQ(root->timeChecks, 2u);
    // Each run costs as much as hundreds of plain records (its logged line), not one.
    EXPECT_LE(runs, 2 * kPeriod / 128);
    EXPECT_EQ(log->Count(kQvxLogScriptError), runs);
    EXPECT_TRUE(log->Has(kQvxLogScriptError, "Error: Action buffer dict length exceeded\n"));
    EXPECT_EQ(log->Count(kQvxLogError), 1u);
    EXPECT_TRUE(log->Has(kQvxLogError, kTimeLimit));
    ExpectContextsAtRest();
    EXPECT_EQ(Live(), live);
}
