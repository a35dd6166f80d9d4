#include "script/vm/VASInterpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "loader/stream/QvxStream.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASBytecodeFunction.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/fakes/FakeArguments.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/recording/RecordingProfilingSink.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;

// Pushes a name and reads it as a variable.
void TraceText(A& a, const char* text)
{
    a.Push({I::String(text)});
    a.Trace();
}

// Calls a function by name with no arguments and drops its result.
void CallDrop(A& a, const char* name)
{
    a.Push({I::Int(0), I::String(name)});
    a.CallFunction();
    a.Pop();
}

// Defines f, whose body traces arguments.callee.tag, tags f and calls it.
void TraceCalleeTag(A& a, const char* tag)
{
    A body;
    body.GetVariableNamed("arguments");
    body.Push({I::String("callee")});
    body.GetMember();
    body.Push({I::String("tag")});
    body.GetMember();
    body.Trace();
    a.DefineFunction("f", {}, body);
    a.GetVariableNamed("f");
    a.Push({I::String("tag"), I::String(tag)});
    a.SetMember();
    CallDrop(a, "f");
}

// obj.member = the function whose body is given (a DefineFunction2 with no name).
void DefineMethod2(A& a, const char* object, const char* member, uint8_t registers, uint16_t flags, const A& body)
{
    a.GetVariableNamed(object);
    a.Push({I::String(member)});
    a.DefineFunction2("", registers, flags, {}, body);
    a.SetMember();
}

class VASInterpreterTest : public ScriptTest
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
        child->environment = &ctx;
        ctx.Init(level0);
    }
    void TearDown() override
    {
        ClearContext(ctx);
        Runtime().SetGlobal(nullptr);
        extra.clear();
        delete child;
        delete level0;
        collector->Collect(nullptr);
        VAS_SetClassServices(VASClassServices());
        delete root;
        ScriptTest::TearDown();
    }
    void ClearContext(VASRunContext& c)
    {
        c.GetStack().Pop(c.GetStack().GetTopIndex());
        for (uint32_t r = 0; r < 4; ++r)
            c.GetGlobalRegister(r).SetUndefined();
        c.GetPendingException().SetUnset();
        c.SetTarget(nullptr);
    }

    VASActionBlock* MakeBlock(const std::vector<uint8_t>& bytes)
    {
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        EXPECT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        VASActionBlock* block = new (heap) VASActionBlock(&Runtime(), data);
        data->Release();
        return block;
    }
    void RunBytes(const std::vector<uint8_t>& bytes, VASRunContext& c)
    {
        VASActionBlock* block = MakeBlock(bytes);
        block->Run(c);
        block->Release();
    }
    void Run(const A& a) { RunBytes(a.Bytes(), ctx); }
    // The run traced exactly `traces` and logged the script error `error`, or none.
    void ExpectTracesAndScriptError(const std::vector<std::string>& traces, const char* error)
    {
        EXPECT_EQ(Traces(), traces);
        if (error)
            EXPECT_TRUE(log->Has(32, error)) << log->Text();
        else
            EXPECT_EQ(log->Count(32), 0u) << log->Text();
    }
    // Defines on _level0 a function "answer<X>" returning the text X for each X, and
    // "setter", which traces "set".
    void DefineAnswersAndSetter(std::initializer_list<const char*> answers)
    {
        A define;
        for (const char* answer : answers)
        {
            A body;
            body.Push({I::String(answer)});
            body.Return();
            define.DefineFunction(std::string("answer") + answer, {}, body);
        }
        A setter;
        TraceText(setter, "set");
        define.DefineFunction("setter", {}, setter);
        Run(define);
    }
    // The closure _level0 holds under `name`.
    VASClosureRef LevelClosure(const char* name)
    {
        VASVariant function;
        EXPECT_TRUE(level0->GetMemberRaw(ctx.GetLookup(), Atom(name), &function));
        return function.GetClosure();
    }
    // The trace lines written so far, without their line ends.
    std::vector<std::string> Traces() const
    {
        std::vector<std::string> out;
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == 34)
                out.push_back(e.text.substr(0, e.text.size() && e.text.back() == '\n' ? e.text.size() - 1 : e.text.size()));
        return out;
    }
    VASScriptObject* Object(VASScriptObject* prototype = nullptr)
    {
        VASScriptObject* o = VASScriptObject::Create(ctx.GetLookup(), prototype);
        VASVariant hold;
        hold.SetObject(o);
        extra.push_back(hold);
        o->ReleaseChecked();
        return o;
    }
    void Put(VASScriptable* on, const char* name, const VASVariant& value)
    {
        on->SetMemberRaw(ctx.GetLookup(), Atom(name), value, 0);
    }
    void PutText(VASScriptable* on, const char* name, const char* text) { Put(on, name, VASVariant(Atom(text))); }
    void PutObject(VASScriptable* on, const char* name, VASScriptObject* object)
    {
        VASVariant value;
        value.SetObject(object);
        Put(on, name, value);
    }
    std::string Member(VASScriptable* on, const char* name)
    {
        VASVariant value;
        if (!on->GetMemberRaw(ctx.GetLookup(), Atom(name), &value))
            return "<none>";
        return value.ToDebugAtom(ctx).GetText();
    }

    FakeScriptRoot* root = nullptr;
    FakeScriptTarget* level0 = nullptr;
    FakeScriptTarget* child = nullptr;
    std::vector<VASVariant> extra;
};

struct SnippetRow
{
    const char* name;
    std::function<void(A&)> build;
    std::vector<std::string> traces;
    const char* error;       // a script error that must be logged, or null for none
    uint32_t stackTop;       // the stack's top index after the run
};

TEST_F(VASInterpreterTest, SnippetsTraceAndLeaveTheStackAsTheActionsSay)
{
    // o.x = 1, o.name = "oname", p.x = "p"; Lower/Middle/Top prototypes for super.
    VASScriptObject* o = Object();
    Put(o, "x", VASVariant(int32_t(1)));
    PutText(o, "name", "oname");
    VASScriptObject* p = Object();
    PutText(p, "x", "p");
    PutObject(level0, "o", o);
    PutObject(level0, "p", p);
    VASScriptObject* q = Object();
    PutText(q, "greet", "Q");
    VASScriptObject* pp = Object(q);
    VASScriptObject* po = Object(pp);
    PutText(po, "name", "poname");
    PutObject(level0, "PP", pp);
    PutObject(level0, "po", po);
    VASScriptObject* top = Object();
    VASScriptObject* middle = Object(top);
    VASScriptObject* lower = Object(middle);
    VASScriptObject* instance = Object(lower);
    PutObject(level0, "TopP", top);
    PutObject(level0, "MidP", middle);
    PutObject(level0, "LowP", lower);
    PutObject(level0, "lo", instance);

    const std::vector<SnippetRow> rows = {
        {"every push type",
         [](A& a) {
             a.Push({I::String("a"), I::Float(1.5f), I::Null(), I::Undefined(), I::Bool(true), I::Double(2.25),
                     I::Int(-7)});
             for (int i = 0; i < 7; ++i)
                 a.Trace();
         },
         {"-7", "2.25", "true", "undefined", "null", "1.5", "a"}, nullptr, 0},
        {"pool index past the end pushes undefined",
         [](A& a) {
             a.ConstantPool({"p0", "p1"});
             a.Push({I::Pool(1), I::Pool16(5)});
             a.Trace();
             a.Trace();
         },
         {"undefined", "p1"}, "DictLookup(5) is out of bounds", 0},
        {"a second pool elsewhere is ignored",
         [](A& a) {
             a.ConstantPool({"first"});
             a.ConstantPool({"second"});
             a.Push({I::Pool(0)});
             a.Trace();
         },
         {"first"}, "DeclDict was already processed", 0},
        {"a truncated pool reads what it holds",
         [](A& a) {
             a.Action(0x88, {3, 0, 'x', 0});
             a.Push({I::Pool(0), I::Pool(1)});
             a.Trace();
             a.Trace();
         },
         {"<invalid>", "x"}, "dict length exceeded", 0},
        {"jump to the data length stops at once, keeping the stack",
         [](A& a) {
             a.Push({I::String("kept")});
             TraceText(a, "before");
             a.JumpBy(11);
             TraceText(a, "after");
         },
         {"before"}, "Branch destination", 1},
        {"if past the end ends the loop",
         [](A& a) {
             a.Push({I::Bool(true)});
             a.IfBy(100);
             TraceText(a, "after");
         },
         {}, "this section only runs to", 0},
        {"if before the start ends like a jump out of the data",
         [](A& a) {
             a.Push({I::Bool(true)});
             a.IfBy(-100);
             TraceText(a, "after");
         },
         {}, "Branch destination", 0},
        {"a false if goes on",
         [](A& a) {
             A::Label label = a.NewLabel();
             a.Push({I::Bool(false)});
             a.If(label);
             TraceText(a, "a");
             a.Mark(label);
             TraceText(a, "b");
         },
         {"a", "b"}, nullptr, 0},
        {"code 0x6A is ignored, 0x84 skipped by its length",
         [](A& a) {
             a.Action(0x6A);
             a.Action(0x84, {0x96, 0x02, 0x00});
             TraceText(a, "y");
         },
         {"y"}, nullptr, 0},
        {"an end action stops before the rest",
         [](A& a) {
             TraceText(a, "one");
             a.End();
             TraceText(a, "two");
         },
         {"one"}, nullptr, 0},
        {"with sets the member of its object, and ends after its block",
         [](A& a) {
             A body;
             body.Push({I::String("x"), I::Int(5)});
             body.SetVariable();
             a.GetVariableNamed("o");
             a.With(body);
             a.GetVariableNamed("o");
             a.Push({I::String("x")});
             a.GetMember();
             a.Trace();
             a.TraceVariableNamed("x");
         },
         {"5", "undefined"}, nullptr, 0},
        {"a ninth with pops its object and adds no scope",
         [&](A& a) {
             A inner;
             inner.Push({I::String("x"), I::Int(9)});
             inner.SetVariable();
             // Eight scopes over o, the ninth (innermost) over p.
             A body = inner;
             {
                 A ninth;
                 ninth.GetVariableNamed("p");
                 ninth.With(body);
                 body = ninth;
             }
             for (int i = 0; i < 8; ++i)
             {
                 A outer;
                 outer.GetVariableNamed("o");
                 outer.With(body);
                 body = outer;
             }
             a.Raw(body.Bytes());
             a.GetVariableNamed("o");
             a.Push({I::String("x")});
             a.GetMember();
             a.Trace();
             a.GetVariableNamed("p");
             a.Push({I::String("x")});
             a.GetMember();
             a.Trace();
         },
         {"9", "p"}, nullptr, 0},
        {"throw caught into a name",
         [](A& a) {
             A body, handler;
             TraceText(body, "try");
             body.Push({I::String("boom")});
             body.Throw();
             TraceText(body, "not reached");
             handler.TraceVariableNamed("e");
             a.Try(A::CatchTarget::Name("e"), body, &handler, nullptr);
             TraceText(a, "after");
         },
         {"try", "boom", "after"}, nullptr, 0},
        {"throw caught into a register of a function",
         [](A& a) {
             A body, handler, function;
             body.Push({I::String("reg")});
             body.Throw();
             handler.Push({I::Register(1)});
             handler.Trace();
             function.Try(A::CatchTarget::Register(1), body, &handler, nullptr);
             a.DefineFunction2("f", 2, 0, {}, function);
             CallDrop(a, "f");
         },
         {"reg"}, nullptr, 0},
        {"catch then finally, then after the whole statement",
         [](A& a) {
             A body, handler, finally;
             body.Push({I::String("x")});
             body.Throw();
             TraceText(handler, "catch");
             TraceText(finally, "finally");
             a.Try(A::CatchTarget::Name("e"), body, &handler, &finally);
             TraceText(a, "after");
         },
         {"catch", "finally", "after"}, nullptr, 0},
        {"finally in line runs once",
         [](A& a) {
             A body, finally;
             TraceText(body, "body");
             TraceText(finally, "finally");
             a.Try(A::CatchTarget::Name("e"), body, nullptr, &finally);
         },
         {"body", "finally"}, nullptr, 0},
        {"return inside try runs the finally block",
         [](A& a) {
             A body, finally, function;
             body.Push({I::String("returned")});
             body.Return();
             TraceText(finally, "finally");
             function.Try(A::CatchTarget::Name("e"), body, nullptr, &finally);
             a.DefineFunction("f", {}, function);
             a.Push({I::Int(0), I::String("f")});
             a.CallFunction();
             a.Trace();
         },
         {"finally", "returned"}, nullptr, 0},
        {"throw without try ends the invocation",
         [](A& a) {
             a.Push({I::String("lost")});
             a.Throw();
             TraceText(a, "not reached");
         },
         {}, nullptr, 0},
        {"rethrow from catch reaches the outer catch",
         [](A& a) {
             A innerBody, innerCatch, outerCatch;
             innerBody.Push({I::String("inner")});
             innerBody.Throw();
             innerCatch.GetVariableNamed("e2");
             innerCatch.Throw();
             A outerBody;
             outerBody.Try(A::CatchTarget::Name("e2"), innerBody, &innerCatch, nullptr);
             outerCatch.TraceVariableNamed("e");
             a.Try(A::CatchTarget::Name("e"), outerBody, &outerCatch, nullptr);
         },
         {"inner"}, nullptr, 0},
        {"DefineFunction2 preloads this, arguments and super into registers 1 to 3",
         [](A& a) {
             A body;
             body.Push({I::Register(1), I::String("name")});
             body.GetMember();
             body.Trace();
             body.Push({I::Register(2), I::String("0")});
             body.GetMember();
             body.Trace();
             body.Push({I::Register(3), I::String("greet")});
             body.GetMember();
             body.Trace();
             DefineMethod2(a, "PP", "m", 4, 0x01 | 0x04 | 0x10, body);
             a.Push({I::String("a1"), I::Int(1)});
             a.GetVariableNamed("po");
             a.Push({I::String("m")});
             a.CallMethod();
             a.Pop();
         },
         {"poname", "a1", "Q"}, nullptr, 0},
        {"missing parameters read undefined",
         [](A& a) {
             A body;
             body.TraceVariableNamed("a");
             body.TraceVariableNamed("b");
             a.DefineFunction("f", {"a", "b"}, body);
             a.Push({I::String("given"), I::Int(1), I::String("f")});
             a.CallFunction();
             a.Pop();
         },
         {"given", "undefined"}, nullptr, 0},
        {"a closure reads the outer locals after the outer call returned",
         [](A& a) {
             A inner, outer;
             inner.GetVariableNamed("v");
             inner.Return();
             outer.Push({I::String("v"), I::String("captured")});
             outer.DefineLocal();
             outer.DefineFunction("", {}, inner);
             outer.Return();
             a.DefineFunction("outer", {}, outer);
             a.Push({I::Int(0), I::String("outer")});
             a.CallFunction();
             a.StoreRegister(0);
             a.Pop();
             a.Push({I::Int(0), I::Register(0)});
             a.CallFunction();
             a.Trace();
         },
         {"captured"}, nullptr, 0},
        {"arguments.callee is the running function",
         [](A& a) { TraceCalleeTag(a, "F"); },
         {"F"}, nullptr, 0},
        {"the 256th nested call is refused",
         [](A& a) {
             A body;
             CallDrop(body, "r");
             a.DefineFunction("r", {}, body);
             CallDrop(a, "r");
             TraceText(a, "unwound");
         },
         {"unwound"}, "max level of 255 nested calls", 0},
        {"a deep recursion ended by a throw leaves no locals behind for the next call",
         [](A& a) {
             // r(n) { var keep = n; if (0 < n) r(n - 1); else throw "deep"; }
             A r, recurse, handler, g;
             A::Label down = r.NewLabel();
             r.Push({I::String("keep")});
             r.GetVariableNamed("n");
             r.DefineLocal();
             r.Push({I::Int(0)});
             r.GetVariableNamed("n");
             r.Action(0x48);  // Less2
             r.If(down);
             r.Push({I::String("deep")});
             r.Throw();
             r.Mark(down);
             r.GetVariableNamed("n");
             r.Push({I::Int(1)});
             r.Action(0x0B);  // Subtract
             r.Push({I::Int(1), I::String("r")});
             r.CallFunction();
             r.Pop();
             a.DefineFunction("r", {"n"}, r);
             recurse.Push({I::Int(40), I::Int(1), I::String("r")});
             recurse.CallFunction();
             recurse.Pop();
             handler.TraceVariableNamed("e");
             a.Try(A::CatchTarget::Name("e"), recurse, &handler, nullptr);
             // g(p) runs on a scope a frame of r had: none of r's locals may show.
             g.TraceVariableNamed("keep");
             g.TraceVariableNamed("n");
             g.TraceVariableNamed("p");
             a.DefineFunction("g", {"p"}, g);
             a.Push({I::String("given"), I::Int(1), I::String("g")});
             a.CallFunction();
             a.Pop();
         },
         {"deep", "undefined", "undefined", "given"}, nullptr, 0},
        {"arguments read after a call that made none",
         [](A& a) {
             // k(q) traces arguments[0], arguments[1] and typeof arguments.caller.
             A k, h;
             for (const char* index : {"0", "1"})
             {
                 k.GetVariableNamed("arguments");
                 k.Push({I::String(index)});
                 k.GetMember();
                 k.Trace();
             }
             k.GetVariableNamed("arguments");
             k.Push({I::String("caller")});
             k.GetMember();
             k.Action(0x44);  // TypeOf
             k.Trace();
             a.DefineFunction("k", {"q"}, k);
             // h(p), in registers only (no this, arguments or super), traces p and calls
             // k("m").
             h.Push({I::Register(1)});
             h.Trace();
             h.Push({I::String("m"), I::Int(1), I::String("k")});
             h.CallFunction();
             h.Pop();
             a.DefineFunction2("h", 2, 0x2A, {{1, "p"}}, h);
             a.Push({I::String("v"), I::Int(1), I::String("h")});
             a.CallFunction();
             a.Pop();
             a.Push({I::String("b"), I::String("a"), I::Int(2), I::String("k")});
             a.CallFunction();
             a.Pop();
         },
         {"v", "m", "undefined", "function", "a", "b", "null"}, nullptr, 0},
        {"super climbs Lower, Middle, Top",
         [](A& a) {
             const char* levels[] = {"TopP", "MidP", "LowP"};
             const char* letters[] = {"T", "M", "L"};
             for (int i = 0; i < 3; ++i)
             {
                 A body;
                 TraceText(body, letters[i]);
                 if (i > 0)
                 {
                     body.Push({I::Int(0)});
                     body.GetVariableNamed("super");
                     body.Push({I::String("who")});
                     body.CallMethod();
                     body.Pop();
                 }
                 DefineMethod2(a, levels[i], "who", 0, 0, body);
             }
             a.Push({I::Int(0)});
             a.GetVariableNamed("lo");
             a.Push({I::String("who")});
             a.CallMethod();
             a.Pop();
         },
         {"L", "M", "T"}, nullptr, 0},
    };
    for (const SnippetRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        log->entries.clear();
        A a;
        row.build(a);
        Run(a);
        ExpectTracesAndScriptError(row.traces, row.error);
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), row.stackTop);
        EXPECT_EQ(ctx.GetPendingException().GetType(), kVASTypeUnset);
        EXPECT_EQ(ctx.Nesting(), 0u);
        EXPECT_EQ(ctx.GetTryCount(), 0u);
        EXPECT_EQ(root->callDepth, 0u);
        EXPECT_EQ(ctx.GetTarget(), level0);
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
    }
}

TEST_F(VASInterpreterTest, WaitForFrameSkipsOnlyWhileTheFrameIsNotLoaded)
{
    level0->frameCount = 5;
    level0->loadedFrames = 2;
    struct Row
    {
        uint16_t frame;
        std::vector<std::string> traces;
    } rows[] = {
        {3, {"after"}},          // not loaded: the push and the trace are skipped
        {1, {"skip?", "after"}}, // loaded
        {99, {"after"}},         // past the last frame: the last frame, not loaded
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.frame);
        log->entries.clear();
        A a;
        a.WaitForFrame(row.frame, 2);
        TraceText(a, "skip?");
        TraceText(a, "after");
        Run(a);
        EXPECT_EQ(Traces(), row.traces);
    }
    // WaitForFrame2 takes the frame (1-based) from the stack.
    log->entries.clear();
    A a;
    a.Push({I::Int(4)});
    a.WaitForFrame2(2);
    TraceText(a, "skip?");
    TraceText(a, "after");
    Run(a);
    EXPECT_EQ(Traces(), std::vector<std::string>{"after"});
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
}

struct PathRow
{
    uint8_t version;
    bool fromChild;
    std::function<void(A&)> build;
    std::vector<std::string> traces;
    const char* error;
};

TEST_F(VASInterpreterTest, PathsAndScopesResolveAsTheirVersionAndTargetSay)
{
    PutText(level0, "x", "rootx");
    PutText(child, "x", "childx");
    VASScriptObject* a = Object();
    VASScriptObject* b = Object();
    PutText(b, "c", "abc");
    PutObject(a, "b", b);
    PutObject(level0, "a", a);
    VASScriptObject* global = Runtime().GetGlobal();
    PutText(global, "_level5", "g5");
    PutText(global, "gv", "global");

    const std::vector<PathRow> rows = {
        {6, false, [](A& s) { s.TraceVariableNamed("_ROOT.x"); }, {"rootx"}, nullptr},
        {7, false, [](A& s) { s.TraceVariableNamed("_ROOT.x"); }, {"undefined"}, "can't resolve the path"},
        {7, true, [](A& s) { s.TraceVariableNamed("/:x"); }, {"rootx"}, nullptr},
        {7, true, [](A& s) { s.TraceVariableNamed("../:x"); }, {"rootx"}, nullptr},
        {7, true, [](A& s) { s.TraceVariableNamed("_parent.x"); }, {"rootx"}, nullptr},
        {7, false, [](A& s) { s.TraceVariableNamed("_level0.c.x"); }, {"childx"}, nullptr},
        {7, false, [](A& s) { s.TraceVariableNamed("_level0/c:x"); }, {"childx"}, nullptr},
        {7, false, [](A& s) { s.TraceVariableNamed("a.b.c"); }, {"abc"}, nullptr},
        {7, false, [](A& s) { s.TraceVariableNamed("a.zz.c"); }, {"undefined"}, "can't resolve the path \"a.zz.c\""},
        {7, false, [](A& s) { s.TraceVariableNamed("_level5"); }, {"undefined"}, nullptr},
        {7, false, [](A& s) { s.TraceVariableNamed("gv"); }, {"global"}, nullptr},
        {7, false, [](A& s) { s.TraceVariableNamed("X"); }, {"undefined"}, nullptr},
        {6, false, [](A& s) { s.TraceVariableNamed("X"); }, {"rootx"}, nullptr},
        {7, true,
         [](A& s) {
             s.Push({I::String("/:made"), I::String("set")});
             s.SetVariable();
             s.TraceVariableNamed("_root.made");
         },
         {"set"}, nullptr},
        {7, false,
         [](A& s) {
             s.Push({I::String("nowhere.y"), I::String("set")});
             s.SetVariable();
         },
         {}, "SetVariable failed: can't resolve the path \"nowhere.y\""},
        {7, false,
         [](A& s) {
             A body;
             body.Push({I::String("nv"), I::String("made")});
             body.SetVariable();
             body.Push({I::String("lv"), I::String("local")});
             body.DefineLocal();
             body.TraceVariableNamed("lv");
             s.DefineFunction("f", {}, body);
             CallDrop(s, "f");
             s.TraceVariableNamed("nv");
             s.TraceVariableNamed("lv");
         },
         {"local", "made", "undefined"}, nullptr},
        {5, false,
         [](A& s) { TraceCalleeTag(s, "F5"); },
         {"F5"}, nullptr},
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const PathRow& row = rows[i];
        SCOPED_TRACE(i);
        log->entries.clear();
        level0->version = child->version = row.version;
        ctx.SetTarget(row.fromChild ? child : level0);
        A s;
        row.build(s);
        Run(s);
        ExpectTracesAndScriptError(row.traces, row.error);
        EXPECT_EQ(ctx.GetTarget(), row.fromChild ? child : level0);
    }
    // New variables of a function body land on the target, never on _global.
    EXPECT_EQ(Member(level0, "nv"), "made");
    EXPECT_EQ(Member(global, "nv"), "<none>");
    EXPECT_EQ(Member(level0, "lv"), "<none>");
}

TEST_F(VASInterpreterTest, ActionTraceReportsPushesAndTheStackTop)
{
    root->flags |= VASScriptRoot::kFlagActionLog;
    A a;
    a.ConstantPool({"pooled"});
    a.Push({I::String("s"), I::Int(7), I::Null(), I::Undefined(), I::Bool(false), I::Pool(0), I::Pool(3)});
    a.StoreRegister(2);
    Run(a);
    const std::string text = log->Text(64);
    for (const char* line : {"-------------- pushed 's'\n", "-------------- pushed int32 7\n",
                             "-------------- pushed NULL\n", "-------------- pushed UNDEFINED\n",
                             "-------------- pushed false\n", "-------------- pushed 'pooled'\n",
                             "-------------- pushed 0\n", "-------------- global register[2] = 'undefined'\n",
                             "==== stack top index 7 ====\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Each action is announced by its offset and its text.
    for (const char* line : {"EX: 0000\tdecl_dict       [1]\n", "EX: 000C\tpush_data      \n", "EX: 001F\tstore_register  2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    // Without the root's flag nothing is traced.
    root->flags &= ~VASScriptRoot::kFlagActionLog;
    log->entries.clear();
    Run(a);
    EXPECT_EQ(log->Count(64), 0u);
}

TEST_F(VASInterpreterTest, ActionTraceOfASnippetMatchesItsText)
{
    root->flags |= VASScriptRoot::kFlagActionLog;
    A a;
    a.Push({I::String("s"), I::Int(7)});
    a.StoreRegister(1);
    a.Pop();
    Run(a);
    EXPECT_EQ(log->Text(64), "\nEX: 0000\tpush_data      \n\t\t\"s\"\n\t\t(int) 7\n"
                             "-------------- pushed 's'\n-------------- pushed int32 7\n"
                             "==== stack top index 2 ====\n"
                             "EX: 000B\tstore_register  1\n-------------- global register[1] = '7'\n"
                             "==== stack top index 2 ====\n"
                             "EX: 000F\tpop            \n==== stack top index 1 ====\n\n");
}

namespace
{
// The root whose log flag the native "logOn" sets while a script runs.
FakeScriptRoot* g_logSwitchRoot = nullptr;

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
}  // namespace

TEST_F(VASInterpreterTest, ActionLogReachesEachCallEnteredWhileItIsOnIncludingASwitchMidRun)
{
    // A call's body decides at its entry whether it runs traced: the log switched on
    // between two calls traces the second body (and only it: the run that was already
    // going stays untraced), whether or not a profiler is attached that watches nothing.
    VASNativeFunction* logOn = VASNativeFunction::Create(
        ctx.GetLookup(), [](const VASCallInfo&) { g_logSwitchRoot->flags |= VASScriptRoot::kFlagActionLog; });
    ASSERT_NE(logOn, nullptr);
    VASVariant logOnValue;
    logOnValue.SetClosure(VASClosureRef(logOn, nullptr));
    Put(level0, "logOn", logOnValue);
    logOn->ReleaseChecked();
    g_logSwitchRoot = root;

    constexpr uint16_t kRegistersOnly = 0x2A;
    struct Row
    {
        const char* label;
        bool logFromStart;
        bool switchOn;
        bool sinkAttached;
        size_t bodyReturns;  // traced Returns of the body
        size_t topCalls;     // traced CallFunctions of the top level
    };
    const Row rows[] = {
        {"log off", false, false, false, 0, 0},
        {"log on from the start", true, false, false, 2, 2},
        {"log switched on between the calls", false, true, false, 1, 0},
        {"log switched on, a profiler attached that watches nothing", false, true, true, 1, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        RecordingProfilingSink idle;
        root->profilingSink = row.sinkAttached ? &idle : nullptr;
        root->flags &= ~uint32_t(VASScriptRoot::kFlagActionLog);
        if (row.logFromStart)
            root->flags |= VASScriptRoot::kFlagActionLog;
        log->entries.clear();
        A body;
        body.Push({I::Register(1)});
        body.Return();
        A a;
        a.DefineFunction2("f", 2, kRegistersOnly, {{1, "n"}}, body);
        a.Push({I::Int(5), I::Int(1), I::String("f")});
        a.CallFunction();
        a.Pop();
        if (row.switchOn)
        {
            a.Push({I::Int(0), I::String("logOn")});
            a.CallFunction();
            a.Pop();
        }
        a.Push({I::Int(6), I::Int(1), I::String("f")});
        a.CallFunction();
        a.StoreRegister(0);
        a.Pop();
        Run(a);
        const std::string text = log->Text(64);
        EXPECT_EQ(CountOf(text, "\treturn"), row.bodyReturns) << text;
        EXPECT_EQ(CountOf(text, "\tcall_func"), row.topCalls) << text;
        EXPECT_EQ(ctx.GetGlobalRegister(0).ToNumber(ctx), 6.0);
        root->flags &= ~uint32_t(VASScriptRoot::kFlagActionLog);
        root->profilingSink = nullptr;
        ctx.GetGlobalRegister(0).SetUndefined();
    }
    g_logSwitchRoot = nullptr;
}

TEST_F(VASInterpreterTest, FrameActionsOfAnUnloadingOrRemovedClipDoNotRun)
{
    struct Row
    {
        uint32_t flags;
        int depth;
        bool runs;
    } rows[] = {
        {0, 0, true},
        {VASScriptTarget::kFlagUnloading, 0, false},
        {VASScriptTarget::kFlagUnloaded, 0, false},
        {0, -2, false},
        {0, -1, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.flags) + " depth " + std::to_string(row.depth));
        log->entries.clear();
        level0->flags = row.flags;
        level0->depth = row.depth;
        A a;
        TraceText(a, "ran");
        Run(a);
        EXPECT_EQ(Traces().size(), row.runs ? 1u : 0u);
        EXPECT_EQ(ctx.Nesting(), 0u);
    }
    level0->flags = 0;
    level0->depth = 0;
}

TEST_F(VASInterpreterTest, GettersAnswerReadsByNamePathAndMember)
{
    PutText(level0, "tag", "T0");
    A define;
    A getter;
    getter.GetVariableNamed("this");
    getter.Push({I::String("tag")});
    getter.GetMember();
    getter.Return();
    define.DefineFunction("gx", {}, getter);
    Run(define);
    VASVariant function;
    ASSERT_TRUE(level0->GetMemberRaw(ctx.GetLookup(), Atom("gx"), &function));
    VASVariant property;
    ASSERT_TRUE(property.FromProperty(ctx.GetLookup(), function.GetClosure(), VASClosureRef()));
    Put(level0, "px", property);

    A a;
    a.TraceVariableNamed("px");
    a.TraceVariableNamed("_level0.px");
    a.GetVariableNamed("_level0");
    a.Push({I::String("px")});
    a.GetMember();
    a.Trace();
    Run(a);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"T0", "T0", "T0"}));
}

TEST_F(VASInterpreterTest, ConstructObjectLinksThePrototypeAndRunsTheConstructorOnTheInstance)
{
    A body;
    body.GetVariableNamed("this");
    body.Push({I::String("v")});
    body.GetVariableNamed("a");
    body.SetMember();
    A define;
    define.DefineFunction("C", {"a"}, body);
    Run(define);
    VASVariant constructor;
    ASSERT_TRUE(level0->GetMemberRaw(ctx.GetLookup(), Atom("C"), &constructor));
    VASVariant prototype;
    ASSERT_TRUE(constructor.GetObject()->GetMemberRaw(ctx.GetLookup(), Atom("prototype"), &prototype));

    ctx.GetStack().Push(VASVariant(Atom("arg")));
    VASVariant made;
    ASSERT_TRUE(ctx.ConstructObject(constructor.GetClosure(), 1, -1, &made));
    ctx.GetStack().Pop();
    VASScriptObject* instance = made.GetObject();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Member(instance, "v"), "arg");
    EXPECT_EQ(instance->GetPrototype(), prototype.GetObject());
    VASVariant link;
    ASSERT_TRUE(instance->GetMemberRaw(ctx.GetLookup(), Atom("__constructor__"), &link));
    EXPECT_EQ(link.GetClosure().GetFunction(), constructor.GetClosure().GetFunction());
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);

    // Owners and existence of variables.
    PutObject(level0, "made", instance);
    VASVariant owner;
    EXPECT_TRUE(ctx.FindOwner(Atom("made"), &owner, nullptr));
    EXPECT_EQ(owner.ToCharacter(ctx), level0);
    EXPECT_FALSE(ctx.FindOwner(Atom("nothing"), &owner, nullptr));
    EXPECT_TRUE(ctx.HasVariable(Atom("made.v"), nullptr));
    EXPECT_FALSE(ctx.HasVariable(Atom("made.w.z"), nullptr));
    EXPECT_FALSE(ctx.HasVariable(Atom(""), nullptr));
    EXPECT_EQ(log->Count(32), 0u);
}

TEST_F(VASInterpreterTest, FailedConstructionNamesTheClassesFoundOnGlobal)
{
    // A native function makes no instance of its own; given a prototype without a
    // constructor, construction calls it and reports it by its name on _global.
    VASNativeFunction* widget = VASNativeFunction::Create(ctx.GetLookup(), [](const VASCallInfo&) {});
    ASSERT_NE(widget, nullptr);
    VASScriptObject* prototype = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    VASVariant prototypeValue;
    prototypeValue.SetObject(prototype);
    widget->SetMemberRaw(ctx.GetLookup(), Atom("prototype"), prototypeValue, 0);
    VASVariant widgetValue;
    widgetValue.SetClosure(VASClosureRef(widget, nullptr));
    Runtime().GetGlobal()->SetMemberRaw(ctx.GetLookup(), Atom("Widget"), widgetValue, 0);

    VASVariant made;
    EXPECT_FALSE(ctx.ConstructObject(widgetValue.GetClosure(), 0, -1, &made));
    EXPECT_TRUE(log->Has(32, "Error: Widget::CreateNewObject returned NULL during creation of Widget class instance.\n"))
        << log->Text();
    prototype->ReleaseChecked();
    widget->ReleaseChecked();
}

TEST_F(VASInterpreterTest, SplitVariablePathAtFirstColonOrLastDot)
{
    struct Row
    {
        const char* name;
        bool split;
        const char* path;
        const char* variable;
    } rows[] = {
        {"a.b.c", true, "a.b", "c"}, {"/a/b:x", true, "/a/b", "x"}, {"a/:x", true, "a", "x"},
        {"a:b.c", true, "a", "b.c"}, {"/a/b", true, "/a/b", ""},    {"plain", false, "", ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        VASAtom path, variable;
        ASSERT_EQ(VAS_SplitVariablePath(ctx.GetLookup(), Atom(row.name), &path, &variable), row.split);
        if (!row.split)
            continue;
        EXPECT_STREQ(path.GetText(), row.path);
        EXPECT_STREQ(variable.GetText(), row.variable);
    }
    PutText(child, "cx", "1");
    EXPECT_TRUE(ctx.HasVariable(Atom("/c:cx"), nullptr));
    EXPECT_FALSE(ctx.HasVariable(Atom("/c:cy"), nullptr));
    EXPECT_TRUE(ctx.HasVariable(Atom("_level0"), nullptr));
    EXPECT_FALSE(ctx.HasVariable(Atom("_level3"), nullptr));
    EXPECT_TRUE(ctx.HasVariable(Atom("this"), nullptr));
}

TEST_F(VASInterpreterTest, EnumeratePushesTheNullMarkerFirst)
{
    VASScriptObject* o = Object();
    PutText(o, "first", "1");
    PutText(o, "second", "2");
    PutObject(level0, "o", o);
    for (bool byValue : {false, true})
    {
        SCOPED_TRACE(byValue);
        A a;
        if (byValue)
        {
            a.GetVariableNamed("o");
            a.Action(0x55);
        }
        else
        {
            a.Push({I::String("o")});
            a.Action(0x46);
        }
        Run(a);
        VASValueStack& stack = ctx.GetStack();
        ASSERT_EQ(stack.GetTopIndex(), 3u);
        EXPECT_TRUE(stack.At(1)->IsNull());
        std::vector<std::string> names = {stack.At(2)->ToDebugAtom(ctx).GetText(),
                                          stack.At(3)->ToDebugAtom(ctx).GetText()};
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
        stack.Pop(3);
    }
}

// A toString that the ToString action runs may pop below its own values (here the
// operand itself): the text it answers still reaches the stack, and nothing is written
// into a popped slot, where it would never be released.
TEST_F(VASInterpreterTest, ToStringActionKeepsTheTextWhenTheConversionPopsBelowItsValues)
{
    A body;
    body.Pop();
    body.Push({I::String("fresh"), I::String("text")});
    body.Action(0x47); // add
    body.Return();
    A a;
    a.DefineFunction("f", {}, body);
    // o = {toString: f}; trace(ToString(o));
    a.Push({I::String("o"), I::String("toString"), I::String("f")});
    a.GetVariable();
    a.Push({I::Int(1)});
    a.Action(0x43); // init object
    a.SetVariable();
    a.GetVariableNamed("o");
    a.Action(0x4B); // to string
    a.Trace();
    Run(a);
    EXPECT_EQ(Traces(), std::vector<std::string>{"freshtext"});
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
}

TEST_F(VASInterpreterTest, EndlessLoopStopsAtTheBudgetAndTheNextRunWorks)
{
    root->actionBudget = 3 * VASScriptRoot::kScriptTimeCheckActions;
    A loop;
    A::Label top = loop.NewLabel();
    loop.Mark(top);
    loop.Jump(top);
    // A second invocation nested in a running one ends as well: the loop runs in a function.
    A body = loop;
    A a;
    a.DefineFunction("spin", {}, body);
    CallDrop(a, "spin");
    TraceText(a, "after the stop");
    Run(a);
    EXPECT_EQ(log->Count(kQvxLogError), 1u);
    EXPECT_TRUE(log->Has(kQvxLogError, "Error: Script time limit reached; scripts stopped.\n"));
    EXPECT_TRUE(Traces().empty());
    EXPECT_EQ(root->callDepth, 0u);
    EXPECT_EQ(ctx.Nesting(), 0u);

    // Until the root's next script run nothing runs.
    A again;
    TraceText(again, "again");
    Run(again);
    EXPECT_TRUE(Traces().empty());
    root->BeginScriptRun();
    Run(again);
    EXPECT_EQ(Traces(), std::vector<std::string>{"again"});
    EXPECT_EQ(log->Count(kQvxLogError), 1u);
}

TEST_F(VASInterpreterTest, PrototypeLoopAbortStopsTheRunningScripts)
{
    VASScriptObject* o = Object();
    PutObject(level0, "o", o);
    A body;
    body.GetVariableNamed("o");
    body.Push({I::String("__proto__")});
    body.GetVariableNamed("o");
    body.SetMember();
    body.GetVariableNamed("o");
    body.Push({I::String("missing")});
    body.GetMember();
    body.Pop();
    TraceText(body, "after the loop");
    A a;
    a.DefineFunction("f", {}, body);
    CallDrop(a, "f");
    TraceText(a, "after the call");
    Run(a);
    EXPECT_EQ(root->aborts, 1);
    EXPECT_TRUE(log->Has(32, "Prototype chain longer than 256 objects")) << log->Text();
    EXPECT_TRUE(Traces().empty());
    EXPECT_EQ(ctx.Nesting(), 0u);
    EXPECT_EQ(root->callDepth, 0u);
    PutObject(level0, "o", Object());
    root->BeginScriptRun();
    A again;
    TraceText(again, "next run");
    Run(again);
    EXPECT_EQ(Traces(), std::vector<std::string>{"next run"});
}

TEST_F(VASInterpreterTest, ArgumentsAboveTheStackTopReadUndefined)
{
    // The body pops the call's name, count and its argument, then one more value, and
    // reads its argument: the slot is above the stack top now.
    A body;
    for (int i = 0; i < 4; ++i)
        body.Pop();
    body.GetVariableNamed("arguments");
    body.Push({I::String("0")});
    body.GetMember();
    body.Trace();
    A a;
    a.DefineFunction("f", {"a"}, body);
    a.Push({I::String("below"), I::String("arg"), I::Int(1), I::String("f")});
    a.CallFunction();
    Run(a);
    EXPECT_EQ(Traces(), std::vector<std::string>{"undefined"});
}

TEST_F(VASInterpreterTest, FunctionSizePastTheDataIsCutAtTheDataEnd)
{
    A body;
    TraceText(body, "in body");
    A a;
    a.DefineFunction("f", {}, body);
    std::vector<uint8_t> bytes = a.Bytes();
    // The code size is the record's last two bytes.
    size_t sizeAt = bytes.size() - body.Size() - 2;
    bytes[sizeAt] = 0xFF;
    bytes[sizeAt + 1] = 0x7F;
    RunBytes(bytes, ctx);
    A call;
    CallDrop(call, "f");
    Run(call);
    EXPECT_EQ(Traces(), std::vector<std::string>{"in body"});
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
}

TEST_F(VASInterpreterTest, RecordReachingPastItsFunctionBodyEndsTheCall)
{
    // The body is one Push header whose fields would be the string that follows the body
    // in the data; the outer code meets an End there.
    A body;
    body.Raw({0x96, 0x06, 0x00});
    A a;
    a.DefineFunction("f", {}, body);
    a.Raw({0x00, 'l', 'e', 'a', 'k', 0x00});
    Run(a);
    A call;
    call.Push({I::Int(0), I::String("f")});
    call.CallFunction();
    call.Trace();
    Run(call);
    EXPECT_EQ(Traces(), std::vector<std::string>{"undefined"});
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
}

TEST_F(VASInterpreterTest, PushItemCutByItsRecordEndsTheInvocationKeepingTheItemsBefore)
{
    // A Push record whose length ends inside its second item: the first item stays on
    // the stack, the cut one is not pushed and nothing after the record runs.
    struct Row
    {
        const char* name;
        std::vector<uint8_t> cutItem;
    };
    const Row rows[] = {
        {"float", {0x01, 0x00, 0x00, 0x80}},
        {"register", {0x04}},
        {"boolean", {0x05}},
        {"double", {0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"integer", {0x07, 0x01, 0x02}},
        {"pool index", {0x08}},
        {"wide pool index", {0x09, 0x00}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        log->entries.clear();
        std::vector<uint8_t> fields = {0x07, 0x2A, 0x00, 0x00, 0x00};  // integer 42
        fields.insert(fields.end(), row.cutItem.begin(), row.cutItem.end());
        A a;
        std::vector<uint8_t> record = {0x96, uint8_t(fields.size()), 0x00};
        record.insert(record.end(), fields.begin(), fields.end());
        a.Raw(record);
        TraceText(a, "after");
        Run(a);
        EXPECT_TRUE(Traces().empty());
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), 1u);
        EXPECT_EQ(ctx.GetStack().Top().GetType(), kVASTypeInteger);
        EXPECT_EQ(ctx.GetStack().Top().GetInt(), 42);
        EXPECT_EQ(ctx.Nesting(), 0u);
        ClearContext(ctx);
        ctx.SetTarget(level0);
    }
}

TEST_F(VASInterpreterTest, EveryRecordCutAtEveryByteRunsClean)
{
    // One of each record with fields, each cut in turn, followed by code that would run
    // if the cut record's declared length were trusted past the data.
    std::vector<std::function<void(A&)>> records = {
        [](A& a) { a.Push({I::String("s"), I::Float(1), I::Double(2), I::Int(3), I::Register(1), I::Bool(true),
                           I::Pool(0), I::Pool16(0)}); },
        [](A& a) { a.ConstantPool({"one", "two"}); },
        [](A& a) {
            A body;
            TraceText(body, "body");
            a.DefineFunction("f", {"x", "y"}, body);
        },
        [](A& a) {
            A body;
            TraceText(body, "body");
            a.DefineFunction2("g", 3, 0x15, {{1, "x"}, {0, "y"}}, body);
        },
        [](A& a) {
            A body, handler, finally;
            TraceText(body, "b");
            TraceText(handler, "c");
            a.Try(A::CatchTarget::Name("e"), body, &handler, &finally);
        },
        [](A& a) {
            A body, handler;
            a.Try(A::CatchTarget::Register(2), body, &handler, nullptr);
        },
        [](A& a) {
            A body;
            TraceText(body, "w");
            a.GetVariableNamed("o");
            a.With(body);
        },
        [](A& a) { a.JumpBy(0); },
        [](A& a) {
            a.Push({I::Bool(true)});
            a.IfBy(0);
        },
        [](A& a) { a.StoreRegister(1); },
        [](A& a) { a.WaitForFrame(1, 1); },
        [](A& a) { a.WaitForFrame2(1); },
    };
    for (size_t r = 0; r < records.size(); ++r)
    {
        A whole;
        records[r](whole);
        size_t length = whole.Size() - whole.RecordStarts().back();
        for (size_t keep = 0; keep < length; ++keep)
        {
            SCOPED_TRACE(std::to_string(r) + " cut at " + std::to_string(keep));
            A a;
            records[r](a);
            a.CutLastRecord(keep);
            std::vector<uint8_t> bytes = a.Bytes();
            RunBytes(bytes, ctx);
            EXPECT_EQ(ctx.Nesting(), 0u);
            EXPECT_EQ(ctx.GetTryCount(), 0u);
            EXPECT_EQ(root->callDepth, 0u);
            EXPECT_EQ(ctx.GetTarget(), level0);
            ClearContext(ctx);
            ctx.SetTarget(level0);
        }
    }
}

// Four clips, each with its own run context, whose functions call the next clip's.
TEST_F(VASInterpreterTest, RecursionThroughFourClipsStopsAt255InAll)
{
    std::vector<std::unique_ptr<VASRunContext>> contexts;
    std::vector<FakeScriptTarget*> clips;
    for (int i = 0; i < 4; ++i)
    {
        std::string name = "_level0.k" + std::to_string(i);
        clips.push_back(new FakeScriptTarget(root, name.c_str()));
        level0->AddChild(clips.back(), ("k" + std::to_string(i)).c_str());
        contexts.emplace_back(new VASRunContext());
        contexts.back()->Init(clips.back());
        clips.back()->environment = contexts.back().get();
    }
    for (int i = 0; i < 4; ++i)
    {
        A body;
        TraceText(body, "t");
        CallDrop(body, ("f" + std::to_string((i + 1) % 4)).c_str());
        A define;
        define.Push({I::String("_global")});
        define.GetVariable();
        define.Push({I::String(("f" + std::to_string(i)).c_str())});
        define.DefineFunction("", {}, body);
        define.SetMember();
        RunBytes(define.Bytes(), *contexts[size_t(i)]);
    }
    A start;
    CallDrop(start, "f0");
    Run(start);
    EXPECT_EQ(Traces().size(), 255u);
    EXPECT_EQ(log->Count(32), 1u) << log->Text();
    EXPECT_TRUE(log->Has(32, "max level of 255 nested calls"));
    EXPECT_EQ(root->callDepth, 0u);
    for (auto& c : contexts)
    {
        EXPECT_EQ(c->Nesting(), 0u);
        EXPECT_EQ(c->GetStack().GetTopIndex(), 0u);
        ClearContext(*c);
    }
    contexts.clear();
    for (FakeScriptTarget* clip : clips)
        delete clip;
    level0->children.clear();
    level0->AddChild(child, "c");
}

TEST_F(VASInterpreterTest, MethodOfAnotherClipThrowsIntoTheCallersTry)
{
    FakeScriptTarget other(root, "_level0.other");
    VASRunContext otherContext;
    otherContext.Init(&other);
    other.environment = &otherContext;
    A body;
    body.Push({I::String("thrown over")});
    body.Throw();
    A define;
    define.Push({I::String("_global")});
    define.GetVariable();
    define.Push({I::String("thrower")});
    define.DefineFunction("", {}, body);
    define.SetMember();
    RunBytes(define.Bytes(), otherContext);

    A tryBody, handler;
    CallDrop(tryBody, "thrower");
    TraceText(tryBody, "not reached");
    handler.TraceVariableNamed("e");
    A a;
    a.Try(A::CatchTarget::Name("e"), tryBody, &handler, nullptr);
    Run(a);
    EXPECT_EQ(Traces(), std::vector<std::string>{"thrown over"});
    EXPECT_EQ(otherContext.GetPendingException().GetType(), kVASTypeUnset);
    ClearContext(otherContext);
}

TEST_F(VASInterpreterTest, InvokeMethodFindsByNameAndCallsWithItsOwner)
{
    VASScriptObject* o = Object();
    PutText(o, "name", "owner");
    PutObject(level0, "o", o);
    A body;
    body.Push({I::String("this")});
    body.GetVariable();
    body.Push({I::String("name")});
    body.GetMember();
    body.Trace();
    body.TraceVariableNamed("a");
    A define;
    DefineMethod2(define, "o", "m", 0, 0, body);
    define.DefineFunction("plain", {"a"}, body);
    Run(define);

    VASVariant result;
    EXPECT_TRUE(VAS_InvokeMethodParsed("o.m", &result, nullptr, ctx, "%s", "parsed"));
    ctx.GetStack().Push(VASVariant(Atom("pushed")));
    EXPECT_TRUE(VAS_InvokeMethod("o.m", &result, nullptr, ctx, 1, ctx.GetStack().GetTopIndex()));
    ctx.GetStack().Pop();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"owner", "undefined", "owner", "undefined"}));
    EXPECT_EQ(log->Count(32), 0u);

    struct Row
    {
        const char* name;
        const char* error;  // null: no message
    } rows[] = {
        {"", nullptr},
        {"missing", "Error: Can't find method 'missing' to invoke.\n"},
        {"o.name", "Error: Invoked method 'o.name' is not a function\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        log->entries.clear();
        EXPECT_FALSE(VAS_InvokeMethod(row.name, &result, nullptr, ctx, 0, ctx.GetStack().GetTopIndex()));
        if (row.error)
            EXPECT_TRUE(log->Has(32, row.error)) << log->Text();
        else
            EXPECT_EQ(log->Count(32), 0u);
    }
    log->entries.clear();
    EXPECT_FALSE(VAS_InvokeMethod("missing", &result, level0, ctx, 0, ctx.GetStack().GetTopIndex()));
    EXPECT_TRUE(log->Has(32, "Error: Can't find method '_level0.missing' to invoke.\n")) << log->Text();
}

// An object that reports its death.
class Sentinel : public VASScriptObject
{
public:
    Sentinel(const VASLookupContext& lookup, bool* died) : VASScriptObject(lookup), m_died(died) {}

protected:
    ~Sentinel() override { *m_died = true; }

private:
    bool* m_died;
};

// with (scope) { scope.f = function () { inner } }
A WithFunctionStoredOnScope(const char* scope, const A& inner)
{
    A body;
    body.GetVariableNamed(scope);
    body.Push({I::String("f")});
    body.DefineFunction("", {}, inner);
    body.SetMember();
    A a;
    a.GetVariableNamed(scope);
    a.With(body);
    return a;
}

// A function defined inside a With over an object, stored on that object: the function
// holds the object through its captured scopes, the object holds the function.
TEST_F(VASInterpreterTest, FunctionCapturingItsWithObjectIsCollected)
{
    bool sentinelDied = false;
    {
        VASScriptObject* o = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        PutObject(level0, "o", o);
        o->ReleaseChecked();
        Sentinel* sentinel = new (heap) Sentinel(ctx.GetLookup(), &sentinelDied);
        PutObject(o, "s", sentinel);
        sentinel->ReleaseChecked();
    }
    A inner;
    TraceText(inner, "in");
    Run(WithFunctionStoredOnScope("o", inner));
    {
        VASVariant stored;
        ASSERT_TRUE(level0->GetMemberRaw(ctx.GetLookup(), Atom("o"), &stored));
        VASVariant f;
        ASSERT_TRUE(stored.GetObject()->GetMemberRaw(ctx.GetLookup(), Atom("f"), &f));
        ASSERT_EQ(f.GetType(), kVASTypeFunction);
        EXPECT_EQ(static_cast<VASBytecodeFunction*>(f.GetClosure().GetFunction())->GetWithStack().Size(), 1u);
    }
    collector->Collect(nullptr);
    level0->DeleteMember(ctx.GetLookup(), Atom("o"));
    // o, the function and the function's prototype object only hold each other now.
    EXPECT_FALSE(sentinelDied);
    ASSERT_TRUE(collector->Collect(nullptr));
    EXPECT_TRUE(sentinelDied);
}

// A function defined inside a With over a clip: a count of the clip, which the collector
// cannot see, would keep a clip holding the function alive for ever. The function keeps
// the scope by the clip's path and finds the clip there when it runs.
TEST_F(VASInterpreterTest, FunctionCapturingItsWithClipHoldsItByPath)
{
    PutText(child, "x", "in c");
    A inner;
    inner.TraceVariableNamed("x");
    const int countBefore = child->count;
    Run(WithFunctionStoredOnScope("_level0.c", inner));
    EXPECT_EQ(child->count, countBefore) << "the function holds the clip by a count";
    A call;
    call.Push({I::Int(0)});
    call.GetVariableNamed("_level0.c");
    call.Push({I::String("f")});
    call.CallMethod();
    call.Pop();
    log->entries.clear();
    Run(call);
    ExpectTracesAndScriptError({"in c"}, nullptr);
    // Gone from the display list, the clip is no scope of the function any more.
    VASVariant f;
    ASSERT_TRUE(child->GetMemberRaw(ctx.GetLookup(), Atom("f"), &f));
    level0->SetMemberRaw(ctx.GetLookup(), Atom("f"), f, 0);
    child->Unload();
    log->entries.clear();
    A callKept;
    callKept.Push({I::Int(0), I::String("f")});
    callKept.CallFunction();
    callKept.Pop();
    Run(callKept);
    ExpectTracesAndScriptError({"undefined"}, nullptr);
}
}

// Calls keep emptied scopes for the next call: a later call must not see an earlier
// call's locals, and a scope a closure still holds must never be handed out again.
TEST_F(VASInterpreterTest, ReusedCallScopesStartEmptyAndCapturedScopesAreNotReused)
{
    // function f(v) { if (v) { var x = v; } return x; }
    A f;
    A::Label skip = f.NewLabel();
    f.GetVariableNamed("v");
    f.Action(0x12);  // Not
    f.If(skip);
    f.Push({I::String("x")});
    f.GetVariableNamed("v");
    f.DefineLocal();
    f.Mark(skip);
    f.GetVariableNamed("x");
    f.Return();
    // function g(v) { var y = v; return function() { return y; }; }
    A inner;
    inner.GetVariableNamed("y");
    inner.Return();
    A g;
    g.Push({I::String("y")});
    g.GetVariableNamed("v");
    g.DefineLocal();
    g.DefineFunction("", {}, inner);
    g.Return();

    A a;
    a.DefineFunction("f", {"v"}, f);
    a.DefineFunction("g", {"v"}, g);
    for (int32_t v : {5, 0})
    {
        a.Push({I::Int(v), I::Int(1), I::String("f")});
        a.CallFunction();
        a.Trace();
    }
    for (const char* name : {"one", "two"})
    {
        a.Push({I::String(name), I::String(name), I::Int(1), I::String("g")});
        a.CallFunction();
        a.SetVariable();
    }
    // A nested run whose calls reuse scopes between the two closures' calls.
    for (const char* name : {"one", "two"})
    {
        a.Push({I::Int(0), I::String(name)});
        a.CallFunction();
        a.Trace();
        a.Push({I::Int(7), I::Int(1), I::String("f")});
        a.CallFunction();
        a.Pop();
    }
    Run(a);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"5", "undefined", "one", "two"}));
}

// GetMember and SetMember on plain objects keep every member kind that is not a plain
// stored value: read-only members, watchpoints, getter-setter pairs, the prototype link,
// the resolver and the enter-frame mark, also when the member slot already exists.
TEST_F(VASInterpreterTest, PlainObjectMembersKeepReadOnlyWatchesPairsAndSpecialNames)
{
    // Helpers the rows take by name from _level0.
    DefineAnswersAndSetter({"got", "watched", "A", "B"});
    auto closure = [&](const char* name) { return LevelClosure(name); };
    // o.name = value (the value pushed by `push`).
    auto set = [](A& a, const char* name, const std::function<void(A&)>& push) {
        a.GetVariableNamed("o");
        a.Push({I::String(name)});
        push(a);
        a.SetMember();
    };
    auto setInt = [&set](A& a, const char* name, int32_t v) { set(a, name, [v](A& b) { b.Push({I::Int(v)}); }); };
    auto trace = [](A& a, const char* name) {
        a.GetVariableNamed("o");
        a.Push({I::String(name)});
        a.GetMember();
        a.Trace();
    };

    struct Row
    {
        const char* name;
        std::function<void(VASScriptObject*)> prepare;
        std::function<void(A&)> build;
        std::vector<std::string> traces;
        bool marksEnterFrame;
    };
    const Row rows[] = {
        {"stored value", [&](VASScriptObject* o) { Put(o, "d", VASVariant(int32_t(1))); },
         [&](A& a) {
             a.GetVariableNamed("o");
             a.Push({I::String("d")});
             a.GetVariableNamed("o");
             a.Push({I::String("d")});
             a.GetMember();
             a.Push({I::Int(1)});
             a.Action(0x47);
             a.SetMember();
             trace(a, "d");
         },
         {"2"}, false},
        {"read-only member",
         [&](VASScriptObject* o) {
             o->SetMemberRaw(ctx.GetLookup(), Atom("r"), VASVariant(int32_t(1)), kVASAttrReadOnly);
         },
         [&](A& a) {
             setInt(a, "r", 2);
             trace(a, "r");
         },
         {"1"}, false},
        {"watched member",
         [&](VASScriptObject* o) {
             Put(o, "w", VASVariant(int32_t(1)));
             EXPECT_TRUE(o->Watch(ctx.GetLookup(), Atom("w"), closure("answerwatched"), VASVariant()));
         },
         [&](A& a) {
             setInt(a, "w", 5);
             trace(a, "w");
         },
         {"watched"}, false},
        {"getter-setter pair",
         [&](VASScriptObject* o) {
             VASVariant pair;
             EXPECT_TRUE(pair.FromProperty(ctx.GetLookup(), closure("answergot"), closure("setter")));
             Put(o, "p", pair);
         },
         [&](A& a) {
             trace(a, "p");
             setInt(a, "p", 1);
             trace(a, "p");
         },
         {"got", "set", "got"}, false},
        {"prototype link",
         [&](VASScriptObject*) {
             VASScriptObject* q = Object();
             PutText(q, "tag", "Q");
             PutObject(level0, "q", q);
         },
         [&](A& a) {
             trace(a, "tag");
             set(a, "__proto__", [](A& b) { b.GetVariableNamed("q"); });
             trace(a, "tag");
             set(a, "__proto__", [](A& b) { b.GetVariableNamed("o"); b.Push({I::String("__proto__")}); b.GetMember(); });
             trace(a, "tag");
         },
         {"P", "Q", "Q"}, true},
        {"resolver", [](VASScriptObject*) {},
         [&](A& a) {
             set(a, "__resolve", [](A& b) { b.GetVariableNamed("answerA"); });
             trace(a, "missing");
             set(a, "__resolve", [](A& b) { b.GetVariableNamed("answerB"); });
             trace(a, "missing");
         },
         {"A", "B"}, false},
        {"enter-frame handler", [&](VASScriptObject* o) { Put(o, "onEnterFrame", VASVariant(int32_t(0))); },
         [&](A& a) { setInt(a, "onEnterFrame", 1); }, {}, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        VASScriptObject* p = Object();
        PutText(p, "tag", "P");
        VASScriptObject* o = Object(p);
        PutObject(level0, "o", o);
        row.prepare(o);
        root->ClearFlags(VASScriptRoot::kFlagEnterFrameHandlersChanged);
        log->entries.clear();
        A a;
        row.build(a);
        Run(a);
        EXPECT_EQ(Traces(), row.traces);
        EXPECT_EQ((root->GetFlags() & VASScriptRoot::kFlagEnterFrameHandlersChanged) != 0, row.marksEnterFrame);
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
    }
}

// A member slot written the direct way stays subject to what is done to the object later:
// a watch, a read-only flag, a getter-setter pair in the slot, a pair on the prototype
// once the own member is gone. Each row writes through an existing slot, changes the
// object between two runs, and writes again.
TEST_F(VASInterpreterTest, PlainMemberWritesHonourChangesMadeAfterTheSlotExists)
{
    DefineAnswersAndSetter({"got", "watched"});
    auto closure = [&](const char* name) { return LevelClosure(name); };
    auto pair = [&]() {
        VASVariant value;
        EXPECT_TRUE(value.FromProperty(ctx.GetLookup(), closure("answergot"), closure("setter")));
        return value;
    };
    // o.m = v; trace(o.m)
    auto writeAndTrace = [](int32_t v) {
        A a;
        a.GetVariableNamed("o");
        a.Push({I::String("m"), I::Int(v)});
        a.SetMember();
        a.GetVariableNamed("o");
        a.Push({I::String("m")});
        a.GetMember();
        a.Trace();
        return a;
    };

    struct Row
    {
        const char* name;
        std::function<void(VASScriptObject* o, VASScriptObject* p)> change;
        std::vector<std::string> traces;  // of both runs
    };
    const Row rows[] = {
        {"nothing changed", [](VASScriptObject*, VASScriptObject*) {}, {"1", "2", "3"}},
        {"watch added",
         [&](VASScriptObject* o, VASScriptObject*) {
             EXPECT_TRUE(o->Watch(ctx.GetLookup(), Atom("m"), closure("answerwatched"), VASVariant()));
         },
         {"1", "2", "watched"}},
        {"made read-only",
         [&](VASScriptObject* o, VASScriptObject*) {
             EXPECT_TRUE(o->SetMemberFlags(ctx.GetLookup(), Atom("m"), kVASAttrReadOnly));
         },
         {"1", "2", "2"}},
        {"pair stored in the slot", [&](VASScriptObject* o, VASScriptObject*) { Put(o, "m", pair()); },
         {"1", "2", "set", "got"}},
        // The own member still answers before the prototype's pair...
        {"pair added on the prototype", [&](VASScriptObject*, VASScriptObject* p) { Put(p, "m", pair()); },
         {"1", "2", "3"}},
        // ...until it is deleted.
        {"own member deleted, pair on the prototype",
         [&](VASScriptObject* o, VASScriptObject* p) {
             EXPECT_TRUE(o->DeleteMember(ctx.GetLookup(), Atom("m")));
             Put(p, "m", pair());
         },
         {"1", "2", "set", "got"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        VASScriptObject* p = Object();
        VASScriptObject* o = Object(p);
        PutObject(level0, "o", o);
        log->entries.clear();
        // The first write adds the member, the second replaces it in its slot.
        Run(writeAndTrace(1));
        Run(writeAndTrace(2));
        row.change(o, p);
        Run(writeAndTrace(3));
        EXPECT_EQ(Traces(), row.traces);
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
    }
}

// Member names of plain objects compare without regard to case up to SWF 6 and exactly
// from SWF 7 on, for reads and for writes to a member that exists.
TEST_F(VASInterpreterTest, PlainMemberNamesFollowTheCaseRuleOfTheVersion)
{
    struct Row
    {
        uint8_t version;
        const char* written;  // o.<written> = 2 after o.Name = 1
        const char* read;     // then traced
        const char* trace;
        const char* nameAfter;  // o's member "Name" afterwards (<none>: no such member)
    };
    const Row rows[] = {
        {6, "Name", "NAME", "2", "2"},
        {6, "nAmE", "name", "2", "2"},
        {7, "Name", "Name", "2", "2"},
        {7, "Name", "NAME", "undefined", "2"},
        {7, "NAME", "Name", "1", "1"},
        {7, "NAME", "NAME", "2", "1"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.version) + " " + row.written + " " + row.read);
        level0->version = row.version;
        ctx.SetTarget(level0);
        ASSERT_EQ(ctx.GetVersion(), row.version);
        VASScriptObject* o = Object();
        PutObject(level0, "o", o);
        log->entries.clear();
        A a;
        a.GetVariableNamed("o");
        a.Push({I::String("Name"), I::Int(1)});
        a.SetMember();
        a.GetVariableNamed("o");
        a.Push({I::String(row.written), I::Int(2)});
        a.SetMember();
        a.GetVariableNamed("o");
        a.Push({I::String(row.read)});
        a.GetMember();
        a.Trace();
        Run(a);
        EXPECT_EQ(Traces(), std::vector<std::string>{row.trace});
        VASLookupContext exact{&Runtime(), 7};
        VASVariant name;
        EXPECT_EQ(o->FindMember(exact, Atom("Name"), &name) ? std::string(name.ToDebugAtom(ctx).GetText()) : "<none>",
                  row.nameAfter);
    }
}

// Add2 joins a string with a number by the number's own text (integers, fractions,
// exponents, NaN, infinities, negative zero), on either side, as the full conversion does.
TEST_F(VASInterpreterTest, AddJoinsStringsWithTheTextOfNumbers)
{
    struct Row
    {
        I left;
        I right;
        const char* text;
    };
    const Row rows[] = {
        {I::String("n"), I::Int(5), "n5"},
        {I::Int(-12), I::String("n"), "-12n"},
        {I::String("x"), I::Double(1.5), "x1.5"},
        {I::Double(0.1), I::String("x"), "0.1x"},
        {I::String("x"), I::Double(1e21), "x1e+021"},
        {I::String("x"), I::Double(std::nan("")), "xNaN"},
        {I::String("x"), I::Double(-HUGE_VAL), "x-Infinity"},
        {I::String("x"), I::Double(-0.0), "x0"},
        {I::String(""), I::Int(0), "0"},
        {I::String("a"), I::String(""), "a"},
        {I::String("a"), I::String("b"), "ab"},
        {I::String("x"), I::Double(2147483648.0), "x2147483648"},
        {I::String("x"), I::Float(0.25f), "x0.25"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        log->entries.clear();
        A a;
        a.Push({row.left, row.right});
        a.Action(0x47);
        a.Push({I::String("t")});
        a.Action(0x4D);  // swap: name under the value
        a.SetVariable();
        a.TraceVariableNamed("t");
        a.GetVariableNamed("t");
        a.Action(0x44);  // typeof
        a.Trace();
        Run(a);
        EXPECT_EQ(Traces(), (std::vector<std::string>{row.text, "string"}));
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
    }
}

// The text cache answers by the address of the bytes: when other text of the same length
// comes to lie at that address, the cached atom must not answer for it, whatever the
// length (short names compare in line, long ones through the library).
TEST_F(VASInterpreterTest, CachedPushTextAtAReusedAddressIsReadAgain)
{
    VASActionTextCache cache;
    const char* const pairs[][2] = {
        {"f", "g"},
        {"fib", "fic"},
        {"abcdefghijklmnop", "abcdefghijklmnoq"},    // 16 bytes, the last differs
        {"abcdefghijklmnopq", "abcdefghijklmnopr"},  // 17 bytes
        {"Xbcdefghijklmnopqrstuvwxyz", "Ybcdefghijklmnopqrstuvwxyz"},
    };
    for (const auto& pair : pairs)
    {
        SCOPED_TRACE(pair[0]);
        const size_t length = std::strlen(pair[0]);
        std::vector<uint8_t> bytes(pair[0], pair[0] + length + 1);
        for (int round = 0; round < 2; ++round)
        {
            VASFieldReader reader(bytes.data(), uint32_t(bytes.size()));
            EXPECT_EQ(std::string(reader.String(atoms, cache).GetText()), pair[0]);
            EXPECT_EQ(reader.Left(), 0u);
        }
        std::copy(pair[1], pair[1] + length, bytes.begin());
        VASFieldReader reader(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(std::string(reader.String(atoms, cache).GetText()), pair[1]);
        // A text that now ends earlier is not the cached one either.
        bytes[length - 1] = 0;
        VASFieldReader shorter(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(std::string(shorter.String(atoms, cache).GetText()), std::string(pair[1], length - 1));
        EXPECT_EQ(shorter.Left(), 1u);
    }
}

// CallFunction finds its function where a variable read would: a local of the running
// function before the target, a with scope before both, _global last, names by the
// version's case rule; a function redefined between two calls answers the second; a
// function value on the stack is called as it stands.
TEST_F(VASInterpreterTest, CallFunctionFindsItsFunctionWhereAReadWould)
{
    struct Row
    {
        uint8_t version;
        std::function<void(A&)> build;
        std::vector<std::string> traces;
        const char* error;
    };
    // Defines a named DefineFunction2 that keeps nothing but registers and traces a text.
    auto define = [](A& a, const char* name, const char* text) {
        A body;
        TraceText(body, text);
        a.DefineFunction2(name, 1, 0x2A, {}, body);
    };
    VASScriptObject* o = Object();
    {
        A body;
        TraceText(body, "with");
        A holder;
        holder.DefineFunction2("", 1, 0x2A, {}, body);
        holder.Push({I::String("o.f")});
        holder.Action(0x4D);
        holder.SetVariable();
        PutObject(level0, "o", o);
        Run(holder);
    }
    const std::vector<Row> rows = {
        {7,
         [&](A& a) {
             define(a, "f", "one");
             CallDrop(a, "f");
             define(a, "f", "two");
             CallDrop(a, "f");
         },
         {"one", "two"}, nullptr},
        {7,
         [&](A& a) {
             define(a, "f", "target");
             A outer;
             outer.Push({I::String("f")});
             {
                 A inner;
                 TraceText(inner, "local");
                 outer.DefineFunction("", {}, inner);
             }
             outer.DefineLocal();
             CallDrop(outer, "f");
             a.DefineFunction("outer", {}, outer);
             CallDrop(a, "outer");
             CallDrop(a, "f");
         },
         {"local", "target"}, nullptr},
        {7,
         [&](A& a) {
             define(a, "f", "target");
             A body;
             CallDrop(body, "f");
             a.GetVariableNamed("o");
             a.With(body);
             CallDrop(a, "f");
         },
         {"with", "target"}, nullptr},
        {7,
         [&](A& a) {
             A body;
             TraceText(body, "global");
             a.GetVariableNamed("_global");
             a.Push({I::String("gf")});
             a.DefineFunction2("", 1, 0x2A, {}, body);
             a.SetMember();
             CallDrop(a, "gf");
         },
         {"global"}, nullptr},
        {6,
         [&](A& a) {
             define(a, "Fun", "case");
             CallDrop(a, "fUN");
         },
         {"case"}, nullptr},
        {7,
         [&](A& a) {
             define(a, "Fun", "case");
             CallDrop(a, "fUN");
         },
         {}, "CallFunction - 'fUN' is not a function"},
        {7, [&](A& a) { CallDrop(a, "nowhere"); }, {}, "CallFunction - 'nowhere' is not a function"},
        // The clip's member deleted between two calls is not found by the second.
        {7,
         [&](A& a) {
             define(a, "f", "before");
             CallDrop(a, "f");
             a.Push({I::String("f")});
             a.Action(0x3B);
             a.Pop();
             CallDrop(a, "f");
         },
         {"before"}, "CallFunction - 'f' is not a function"},
        {7,
         [&](A& a) {
             define(a, "f", "value");
             a.Push({I::Int(0)});
             a.GetVariableNamed("f");
             a.CallFunction();
             a.Pop();
         },
         {"value"}, nullptr},
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(i);
        log->entries.clear();
        level0->version = row.version;
        ctx.SetTarget(level0);
        A a;
        row.build(a);
        Run(a);
        ExpectTracesAndScriptError(row.traces, row.error);
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
        level0->DeleteMember(ctx.GetLookup(), Atom("f"));
        level0->DeleteMember(ctx.GetLookup(), Atom("Fun"));
    }
}

namespace
{
// r0 += 1 forever, from actions the engine's loop runs itself (once its range is decoded).
void CountForever(A& a)
{
    A::Label top = a.NewLabel();
    a.Mark(top);
    a.Push({I::Register(0), I::Int(1)});
    a.Action(0x47);  // Add2
    a.StoreRegister(0);
    a.Pop();
    a.Jump(top);
}
constexpr uint32_t kCountForeverActions = 5;

// r0 = 0.
void ZeroRegister0(A& a)
{
    a.Push({I::Int(0)});
    a.StoreRegister(0);
    a.Pop();
}
constexpr uint32_t kZeroRegister0Actions = 3;

// `count` actions that change nothing the rows look at, to shift where the time check
// falls in a loop after them.
void PadActions(A& a, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        a.Push({I::Int(0)});
}

// What a run that the script time or a stop ended leaves behind.
struct StoppedRun
{
    double counted = 0;  // global register 0
    size_t limitErrors = 0;
    std::vector<std::string> traces;
    uint32_t stackTop = 0;
    std::string top;
    uint32_t nesting = 0;
    uint32_t callDepth = 0;
};
}  // namespace

class VASInterpreterStopTest : public VASInterpreterTest
{
protected:
    // Runs the code on a fresh script run, with the action trace on or off, under a budget
    // of one script-time check (0: none).
    StoppedRun RunStopped(const A& a, bool traced, uint64_t budget)
    {
        root->BeginScriptRun();
        root->timeChecks = 0;
        root->actionBudget = budget;
        root->flags &= ~uint32_t(VASScriptRoot::kFlagActionLog);
        if (traced)
            root->flags |= VASScriptRoot::kFlagActionLog;
        log->entries.clear();
        Run(a);
        StoppedRun out;
        out.counted = ctx.GetGlobalRegister(0).ToNumber(ctx);
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == kQvxLogError && e.text == "Error: Script time limit reached; scripts stopped.\n")
                ++out.limitErrors;
        out.traces = Traces();
        out.stackTop = ctx.GetStack().GetTopIndex();
        out.top = ctx.GetStack().Top().ToDebugAtom(ctx).GetText();
        out.nesting = ctx.Nesting();
        out.callDepth = root->callDepth;
        root->flags &= ~uint32_t(VASScriptRoot::kFlagActionLog);
        log->entries.clear();
        ClearContext(ctx);
        ctx.Init(level0);
        root->BeginScriptRun();
        return out;
    }
};

TEST_F(VASInterpreterStopTest, ScriptTimeEndsTheRunAtTheSameActionTracedOrNot)
{
    // The traced run takes every action through its handler and looks at the stop flag
    // before each one; the untraced run takes the loop's own paths. Both must count the
    // same actions and stop at the same one, with the one message.
    const uint64_t budget = VASScriptRoot::kScriptTimeCheckActions;
    struct Row
    {
        const char* name;
        std::function<void(A&)> build;
        double counted;  // the exact count when the row knows it; negative: not known
    };
    std::vector<Row> rows = {
        {"a tight loop at the top level",
         [](A& a) {
             ZeroRegister0(a);
             CountForever(a);
         },
         // Actions 1 to budget - 1 run; each round stores r0 at its third action.
         double((budget - 1 - kZeroRegister0Actions - 3) / kCountForeverActions + 1)},
        {"a jump to itself",
         [](A& a) {
             ZeroRegister0(a);
             A::Label self = a.NewLabel();
             a.Mark(self);
             a.Jump(self);
             TraceText(a, "after the loop");
         },
         0},
        {"a tight loop in a function body",
         [](A& a) {
             A body;
             CountForever(body);
             ZeroRegister0(a);
             a.DefineFunction("spin", {}, body);
             CallDrop(a, "spin");
             TraceText(a, "after the call");
         },
         -1},
        {"deep recursion, each level looping",
         [](A& a) {
             // f: r1 = 0; while (r1 < 200) { r0++; r1++ } f();
             A body;
             body.Push({I::Int(0)});
             body.StoreRegister(1);
             body.Pop();
             A::Label top = body.NewLabel();
             A::Label done = body.NewLabel();
             body.Mark(top);
             body.Push({I::Register(1), I::Int(200)});
             body.Action(0x48);  // Less2
             body.Action(0x12);  // Not
             body.If(done);
             body.Push({I::Register(0), I::Int(1)});
             body.Action(0x47);
             body.StoreRegister(0);
             body.Pop();
             body.Push({I::Register(1), I::Int(1)});
             body.Action(0x47);
             body.StoreRegister(1);
             body.Pop();
             body.Jump(top);
             body.Mark(done);
             CallDrop(body, "f");
             TraceText(body, "returned");
             ZeroRegister0(a);
             a.DefineFunction("f", {}, body);
             CallDrop(a, "f");
             TraceText(a, "after the call");
         },
         -1},
    };
    // A loop whose test is a comparison, Not and If, which the untraced loop runs as one
    // step: shifted by 0 to 8 actions, the check falls on each action of its round, the
    // Not and the If among them. A round: Push, Less2, Not, If, Push, Add2, store r0 (the
    // seventh), Pop, Jump.
    for (uint32_t pad = 0; pad < 9; ++pad)
        rows.push_back({"a loop testing a comparison", [pad](A& a) {
                            ZeroRegister0(a);
                            PadActions(a, pad);
                            A::Label top = a.NewLabel();
                            A::Label done = a.NewLabel();
                            a.Mark(top);
                            a.Push({I::Register(0), I::Int(1000000000)});
                            a.Action(0x48);  // Less2
                            a.Action(0x12);  // Not
                            a.If(done);
                            a.Push({I::Register(0), I::Int(1)});
                            a.Action(0x47);
                            a.StoreRegister(0);
                            a.Pop();
                            a.Jump(top);
                            a.Mark(done);
                            TraceText(a, "after the loop");
                        },
                        double((budget - 1 - kZeroRegister0Actions - pad - 7) / 9 + 1)});
    // A loop whose Pushes hand their last item to the operator after them, which the
    // untraced loop runs as one step with it (the If group's four actions too): shifted by
    // 0 to 8 actions, the check falls on each action of its round. A round: Push r0, Push
    // 1, Add2, store r0 (the fourth), Push, Less2, Not, If, Jump.
    for (uint32_t pad = 0; pad < 9; ++pad)
        rows.push_back({"a loop of Pushes feeding operators", [pad](A& a) {
                            ZeroRegister0(a);
                            PadActions(a, pad);
                            A::Label top = a.NewLabel();
                            A::Label done = a.NewLabel();
                            a.Mark(top);
                            a.Push({I::Register(0)});
                            a.Push({I::Int(1)});
                            a.Action(0x47);  // Add2
                            a.StoreRegister(0);
                            a.Push({I::Int(1000000000)});
                            a.Action(0x48);  // Less2
                            a.Action(0x12);  // Not
                            a.If(done);
                            a.Jump(top);
                            a.Mark(done);
                            TraceText(a, "after the loop");
                        },
                        double((budget - 1 - kZeroRegister0Actions - pad - 4) / 9 + 1)});
    // A loop over a Push wider than the engine's loop takes, which counts a unit per value:
    // shifted by 0 to 23 units, the check falls on each unit of its round, each value of
    // the Push among them. A round: Push (20 units), Pop, store r0 (the 22nd), Pop, Jump.
    for (uint32_t pad = 0; pad < 24; ++pad)
        rows.push_back({"a loop over a Push of 20 values", [pad](A& a) {
                            ZeroRegister0(a);
                            PadActions(a, pad);
                            A::Label top = a.NewLabel();
                            a.Mark(top);
                            std::vector<I> items(18, I::Null());
                            items.push_back(I::Register(0));
                            items.push_back(I::Int(1));
                            a.Push(items);
                            a.Action(0x47);  // Add2
                            a.StoreRegister(0);
                            a.Pop();
                            a.Jump(top);
                        },
                        double((budget - 1 - kZeroRegister0Actions - pad - 22) / 24 + 1)});
    // A loop calling a function that answers a pushed literal, which the untraced loop
    // returns with the Return as one step: shifted by 0 to 9 actions, the check falls on
    // each action of the ten of a round, the Push and the Return among them.
    for (uint32_t pad = 0; pad < 10; ++pad)
        rows.push_back({"a loop calling a function that returns a pushed value", [pad](A& a) {
                            A body;
                            body.Push({I::Register(0), I::Int(1)});
                            body.Action(0x47);
                            body.StoreRegister(0);
                            body.Pop();
                            body.Push({I::Int(7)});
                            body.Return();
                            ZeroRegister0(a);
                            a.DefineFunction("step", {}, body);
                            PadActions(a, pad);
                            A::Label top = a.NewLabel();
                            a.Mark(top);
                            CallDrop(a, "step");
                            a.Jump(top);
                        },
                        -1});
    // A loop with a handler's action (GetVariable) in each round: the loop hands the count
    // to the handler and takes it back after, so shifted by 0 to 8 actions the check falls
    // on the handler's action and on each action around it.
    for (uint32_t pad = 0; pad < 9; ++pad)
        rows.push_back({"a loop with a handler's action", [pad](A& a) {
                            ZeroRegister0(a);
                            PadActions(a, pad);
                            A::Label top = a.NewLabel();
                            a.Mark(top);
                            a.Push({I::Register(0), I::Int(1)});
                            a.Action(0x47);
                            a.StoreRegister(0);
                            a.Pop();
                            a.Push({I::String("missing")});
                            a.Action(0x1C);  // GetVariable
                            a.Pop();
                            a.Jump(top);
                        },
                        // A round of eight actions stores r0 at its third.
                        double((budget - 1 - kZeroRegister0Actions - pad - 3) / 8 + 1)});
    // A loop calling a function that counts: the actions of each call are counted on from
    // the caller's count and the caller counts on from theirs.
    for (uint32_t pad = 0; pad < 5; ++pad)
        rows.push_back({"a loop calling a function", [pad](A& a) {
                            A body;
                            body.Push({I::Register(0), I::Int(1)});
                            body.Action(0x47);
                            body.StoreRegister(0);
                            body.Pop();
                            ZeroRegister0(a);
                            a.DefineFunction("step", {}, body);
                            PadActions(a, pad);
                            A::Label top = a.NewLabel();
                            a.Mark(top);
                            CallDrop(a, "step");
                            a.Jump(top);
                        },
                        -1});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        A a;
        row.build(a);
        const StoppedRun plain = RunStopped(a, false, budget);
        const StoppedRun traced = RunStopped(a, true, budget);
        for (const StoppedRun* run : {&plain, &traced})
        {
            SCOPED_TRACE(run == &plain ? "untraced" : "traced");
            EXPECT_EQ(run->limitErrors, 1u);
            EXPECT_TRUE(run->traces.empty());
            EXPECT_EQ(run->nesting, 0u);
            EXPECT_EQ(run->callDepth, 0u);
            if (row.counted >= 0)
                EXPECT_EQ(run->counted, row.counted);
        }
        if (row.counted != 0)
            EXPECT_GT(plain.counted, 0);
        EXPECT_EQ(plain.counted, traced.counted);
        EXPECT_EQ(plain.stackTop, traced.stackTop);
        EXPECT_EQ(plain.top, traced.top);

        // With time to spare the same code is only stopped by the next check.
        const StoppedRun longer = RunStopped(a, false, 2 * budget);
        EXPECT_EQ(longer.limitErrors, 1u);
        if (row.counted != 0)
            EXPECT_GT(longer.counted, plain.counted);
    }
}

TEST_F(VASInterpreterStopTest, StoppedScriptsEndBeforeTheNextActionTracedOrNot)
{
    // "stop" stops the movie's scripts from inside a call, as a broken object graph does.
    VASNativeFunction* stop = VASNativeFunction::Create(
        ctx.GetLookup(), [](const VASCallInfo& info) { info.ctx.GetMovieRoot()->AbortScripts(); });
    ASSERT_NE(stop, nullptr);
    VASVariant stopValue;
    stopValue.SetClosure(VASClosureRef(stop, nullptr));
    Put(level0, "stop", stopValue);
    stop->ReleaseChecked();

    struct Row
    {
        const char* name;
        std::function<void(A&)> build;
        double counted;
    };
    const std::vector<Row> rows = {
        // The register store after the call never runs, and the values the stopped run
        // pushed (the 7, the call's result) are given back.
        {"at the top level",
         [](A& a) {
             ZeroRegister0(a);
             a.Push({I::Int(7)});
             a.Push({I::Int(0), I::String("stop")});
             a.CallFunction();
             a.Push({I::String("after"), I::Int(1)});
             a.StoreRegister(0);
             a.Pop();
             a.Pop();
             TraceText(a, "after");
         },
         0},
        {"in a loop of a function body",
         [](A& a) {
             // spin: r0++ until r0 is 3, then stop and go on counting.
             A body;
             A::Label top = body.NewLabel();
             A::Label count = body.NewLabel();
             body.Mark(top);
             body.Push({I::Register(0), I::Int(3)});
             body.Action(0x49);  // Equals2
             body.Action(0x12);
             body.If(count);
             body.Push({I::Int(0), I::String("stop")});
             body.CallFunction();
             body.Mark(count);
             body.Push({I::Register(0), I::Int(1)});
             body.Action(0x47);
             body.StoreRegister(0);
             body.Pop();
             body.Jump(top);
             ZeroRegister0(a);
             a.DefineFunction("spin", {}, body);
             a.Push({I::Int(0), I::String("spin")});
             a.CallFunction();
             a.Push({I::String("after")});
             TraceText(a, "after the call");
         },
         3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        A a;
        row.build(a);
        for (bool traced : {false, true})
        {
            SCOPED_TRACE(traced ? "traced" : "untraced");
            const StoppedRun run = RunStopped(a, traced, 0);
            EXPECT_TRUE(run.traces.empty());
            EXPECT_EQ(run.limitErrors, 0u);
            EXPECT_EQ(run.stackTop, 0u);
            EXPECT_EQ(run.top, "undefined");
            EXPECT_EQ(run.counted, row.counted);
            EXPECT_EQ(run.nesting, 0u);
            EXPECT_EQ(run.callDepth, 0u);
        }
        EXPECT_GE(root->aborts, 1);
    }
}

TEST_F(VASInterpreterTest, NativeWorkCountsTowardTheScriptTimeLikeActions)
{
    root->actionBudget = 2 * VASScriptRoot::kScriptTimeCheckActions;
    const uint32_t period = VASScriptRoot::kScriptTimeCheckActions;
    // Work that stays inside one period asks the clock nothing.
    EXPECT_FALSE(root->CountScriptWork(period - 1));
    EXPECT_EQ(root->timeChecks, 0u);
    // Passing a multiple of the period asks; the first ask finds time left.
    EXPECT_FALSE(root->CountScriptWork(2));
    EXPECT_EQ(root->timeChecks, 1u);
    // One piece of work as large as the period asks at once, and here spends the time.
    EXPECT_TRUE(root->CountScriptWork(period));
    EXPECT_EQ(root->timeChecks, 2u);
    EXPECT_TRUE(root->AreScriptsStopped());
    // Once stopped, every count answers stopped without asking again.
    EXPECT_TRUE(root->CountScriptWork(1));
    EXPECT_EQ(root->timeChecks, 2u);
    root->BeginScriptRun();
    EXPECT_FALSE(root->CountScriptWork(1));
}
