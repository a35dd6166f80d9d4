// Scripts that try to freeze or exhaust the movie through native work: values holding
// themselves many times, long texts under a short script time, texts past the size
// limit. Each must end promptly with its log line and outcome.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "loader/stream/QvxStream.h"
#include "script/vm/VASGlobalFunctions.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "tests/script/classes/ClassFixture.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;
using Script = std::function<void(A&)>;

Script Get(const char* name)
{
    return [=](A& a) { a.GetVariableNamed(name); };
}
Script Lit(const char* text)
{
    return [=](A& a) { a.Push({I::String(text)}); };
}
Script Prop(const char* object, const char* member)
{
    return [=](A& a) {
        a.GetVariableNamed(object);
        a.Push({I::String(member)});
        a.GetMember();
    };
}
// object.method(args), argument 0 first in the list.
Script Invoke(const char* object, const char* method, std::vector<Script> args = {})
{
    return [=](A& a) {
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            (*it)(a);
        a.Push({I::Int(int32_t(args.size()))});
        a.GetVariableNamed(object);
        a.Push({I::String(method)});
        a.CallMethod();
    };
}
// function(arg), a global function.
Script CallGlobal(const char* function, Script arg)
{
    return [=](A& a) {
        arg(a);
        a.Push({I::Int(1), I::String(function)});
        a.CallFunction();
    };
}
// new Name(args).
Script Construct(const char* className, std::vector<I> args = {})
{
    return [=](A& a) {
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            a.Push({*it});
        a.Push({I::Int(int32_t(args.size())), I::String(className)});
        a.Action(0x40);  // NewObject
    };
}
void SetVar(A& a, const char* name, const Script& value)
{
    a.Push({I::String(name)});
    value(a);
    a.SetVariable();
}
void Assign(A& a, const char* object, const char* member, const Script& value)
{
    a.GetVariableNamed(object);
    a.Push({I::String(member)});
    value(a);
    a.SetMember();
}
void TraceOf(A& a, const Script& value)
{
    value(a);
    a.Trace();
}
// name = text, doubled `times` times by concatenation.
void Doubled(A& a, const char* name, const char* text, int times)
{
    SetVar(a, name, Lit(text));
    for (int i = 0; i < times; ++i)
        SetVar(a, name, [=](A& b) {
            b.GetVariableNamed(name);
            b.GetVariableNamed(name);
            b.Action(0x47);  // Add2
        });
}
// An array `name` whose elements are the array itself, `count` times.
void SelfArray(A& a, const char* name, int count)
{
    SetVar(a, name, Construct("Array"));
    for (int i = 0; i < count; ++i)
        Assign(a, name, std::to_string(i).c_str(), Get(name));
}
}  // namespace

// Scripts run on a fake movie root whose script time is a count of actions: a row's
// budget is that many periods of checks (0: no limit).
class VASHostileScriptTest : public ClassTest
{
protected:
    void SetUp() override
    {
        ClassTest::SetUp();
        const VASLookupContext& lookup = ctx.GetLookup();
        for (uint32_t id : {uint32_t(kVASBuiltinString), uint32_t(kVASBuiltinLoadVars),
                            uint32_t(kVASBuiltinAsBroadcaster)})
            Runtime().DeclareLazyClass(lookup, global, id, VAS_GetBuiltinClassFactory(id));
        VASScriptObject::InstallMethods(global, lookup, kVASGlobalFunctions, 0);
        root = new FakeScriptRoot(&Runtime(), log);
        level0 = new FakeScriptTarget(root, "_level0");
        level0->environment = &ctx;
        root->levels.push_back(level0);
        ctx.Init(level0);
    }
    void TearDown() override
    {
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        ctx.SetTarget(nullptr);
        delete level0;
        collector->Collect(nullptr);
        delete root;
        ClassTest::TearDown();
    }

    // The trace lines and the errors of one run: "E: " script errors, "E!: " errors.
    std::vector<std::string> Run(const A& a)
    {
        log->entries.clear();
        root->BeginScriptRun();
        root->timeChecks = 0;
        std::vector<uint8_t> bytes = a.Bytes();
        bytes.push_back(0);
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        EXPECT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        VASActionBlock* block = new (heap) VASActionBlock(&Runtime(), data);
        data->Release();
        block->Run(ctx);
        block->Release();
        std::vector<std::string> lines;
        for (const CapturingLog::Entry& e : log->entries)
        {
            std::string text = e.text;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (e.type == kQvxLogTrace)
                lines.push_back(text);
            else if (e.type == kQvxLogScriptError)
                lines.push_back("E: " + text);
            else if (e.type == kQvxLogError)
                lines.push_back("E!: " + text);
        }
        return lines;
    }

    FakeScriptRoot* root = nullptr;
    FakeScriptTarget* level0 = nullptr;
};

TEST_F(VASHostileScriptTest, ValuesHoldingThemselvesConvertInWorkLinearInTheDepth)
{
    const std::string depth = "E: 256 levels of recursion is reached";
    const std::string calls = "E: Error: Stack overflow, max level of 255 nested calls of toString is reached.";
    struct Row
    {
        const char* label;
        Script script;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"array holding itself twice",
         [](A& a) {
             SelfArray(a, "a", 2);
             TraceOf(a, Invoke("a", "toString"));
         },
         {depth, ""}},
        {"array holding itself a hundred times",
         [](A& a) {
             SelfArray(a, "a", 100);
             TraceOf(a, Invoke("a", "join", {Lit("-")}));
         },
         {depth, ""}},
        // As for an array holding itself once: every level gives "1," before the guard.
        {"array holding a value, then itself twice",
         [](A& a) {
             SetVar(a, "a", Construct("Array", {I::String("1")}));
             Assign(a, "a", "1", Get("a"));
             Assign(a, "a", "2", Get("a"));
             SetVar(a, "t", Invoke("a", "toString"));
             TraceOf(a, Prop("t", "length"));
         },
         {depth, "508"}},
        {"object whose toString joins an array holding it twice",
         [](A& a) {
             SetVar(a, "o", [](A& b) {
                 b.Push({I::Int(0)});
                 b.Action(0x43);  // InitObject
             });
             A body;
             body.Push({I::String("-"), I::Int(1), I::String("this")});
             body.GetVariable();
             body.Push({I::String("this")});
             body.GetVariable();
             body.Push({I::Int(2)});
             body.Action(0x42);  // InitArray
             body.Push({I::String("join")});
             body.CallMethod();
             body.Return();
             Assign(a, "o", "toString", [&body](A& b) { b.DefineFunction("", {}, body); });
             TraceOf(a, Invoke("o", "toString"));
         },
         {calls, "[type Object]"}},
        // The encoding ends with the guard: x (enumerated after y) is not gone on to.
        {"LoadVars holding an array that holds itself twice, twice",
         [](A& a) {
             SelfArray(a, "a", 2);
             SetVar(a, "v", Construct("LoadVars"));
             Assign(a, "v", "x", Get("a"));
             Assign(a, "v", "y", Get("a"));
             TraceOf(a, Invoke("v", "toString"));
         },
         {depth, "y="}},
        {"LoadVars holding itself twice",
         [](A& a) {
             SetVar(a, "v", Construct("LoadVars"));
             Assign(a, "v", "p", Get("v"));
             Assign(a, "v", "q", Get("v"));
             TraceOf(a, Invoke("v", "toString"));
         },
         {calls, "q="}},
    };
    // Work that doubled per level would run into this budget (and log the time limit)
    // instead of never ending.
    root->actionBudget = 64 * VASScriptRoot::kScriptTimeCheckActions;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        A a;
        row.script(a);
        EXPECT_EQ(Run(a), row.lines);
        // A few units per level.
        EXPECT_LT(root->GetScriptActionCount(), 100000u);
        EXPECT_FALSE(root->AreScriptsStopped());
        EXPECT_EQ(Runtime().JoinDepth(), 0u);
        EXPECT_FALSE(Runtime().JoinCut());
    }
}

TEST_F(VASHostileScriptTest, LongNativeWorkStopsAtTheScriptTimeLimit)
{
    const std::vector<std::string> stopped = {"E!: Error: Script time limit reached; scripts stopped."};
    struct Row
    {
        const char* label;
        Script script;
    };
    const Row rows[] = {
        {"join of ten million holes", [](A& a) { TraceOf(a, Invoke("a", "join")); }},
        {"escape of a megabyte", [](A& a) { TraceOf(a, CallGlobal("escape", Get("s"))); }},
        {"unescape of a megabyte", [](A& a) { TraceOf(a, CallGlobal("unescape", Get("s"))); }},
        {"escapeSpecialHTML of a megabyte", [](A& a) { TraceOf(a, CallGlobal("escapeSpecialHTML", Get("s"))); }},
        {"split into half a million pieces", [](A& a) { TraceOf(a, Invoke("s", "split", {Lit("%")})); }},
        {"sort of 131,072 texts",
         [](A& a) {
             SetVar(a, "pieces", Invoke("p", "split", {Lit(",")}));
             TraceOf(a, Invoke("pieces", "sort"));
         }},
        {"LoadVars text of a megabyte",
         [](A& a) {
             SetVar(a, "v", Construct("LoadVars"));
             Assign(a, "v", "x", Get("s"));
             TraceOf(a, Invoke("v", "toString"));
         }},
        // o is a broadcaster whose listener list is the ten million holes of a.
        {"addListener scanning ten million listeners", [](A& a) { TraceOf(a, Invoke("o", "addListener", {Get("o")})); }},
        {"removeListener scanning ten million listeners",
         [](A& a) { TraceOf(a, Invoke("o", "removeListener", {Get("o")})); }},
        {"broadcastMessage to ten million listeners",
         [](A& a) { TraceOf(a, Invoke("o", "broadcastMessage", {Lit("onX")})); }},
    };
    // Made without a limit: a = new Array(1e7), s = "%41" doubled to 1.5 MB, p = "9,8,"
    // doubled to 131,072 pieces, o a broadcaster listing a.
    A setup;
    SetVar(setup, "a", Construct("Array", {I::Double(1e7)}));
    Doubled(setup, "s", "%41", 19);
    Doubled(setup, "p", "9,8,", 16);
    SetVar(setup, "o", Construct("Array"));
    Invoke("AsBroadcaster", "initialize", {Get("o")})(setup);
    setup.Pop();
    Assign(setup, "o", "_listeners", Get("a"));
    EXPECT_EQ(Run(setup), std::vector<std::string>{});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        root->actionBudget = 4 * VASScriptRoot::kScriptTimeCheckActions;
        A a;
        row.script(a);
        a.Push({I::String("after")});
        a.Trace();
        // Stopped where the budget ran out: no result is traced, nothing runs after.
        EXPECT_EQ(Run(a), stopped);
        EXPECT_TRUE(root->AreScriptsStopped());
        EXPECT_LE(root->timeChecks, 5u);
        EXPECT_EQ(Runtime().JoinDepth(), 0u);
        root->actionBudget = 0;
    }
}

TEST_F(VASHostileScriptTest, TextPastTheSizeLimitIsAScriptErrorThatStopsScripts)
{
    const std::vector<std::string> refused = {"E: Error: String longer than 1000 bytes; scripts stopped."};
    struct Row
    {
        const char* label;
        Script script;
    };
    const Row rows[] = {
        {"concatenation", [](A& a) { Doubled(a, "t", "x", 10); }},
        {"String.concat", [](A& a) { TraceOf(a, Invoke("s", "concat", {Get("s"), Get("s")})); }},
        {"appends to a register",
         [](A& a) {
             // function grow(t) { r1 = t; r1 += t three times; return r1 }, called twice
             // with a short text so that its body runs from its decoded list, where the
             // appends grow the register in place, then with s (1,600 bytes at the end).
             A body;
             body.Push({I::Register(2)});
             body.StoreRegister(1);
             body.Pop();
             for (int i = 0; i < 3; ++i)
             {
                 body.Push({I::Register(1), I::Register(2)});
                 body.Action(0x47);  // Add2
                 body.StoreRegister(1);
                 body.Pop();
             }
             body.Push({I::Register(1)});
             body.Return();
             a.DefineFunction2("grow", 3, 0, {{2, "t"}}, body);
             for (const char* text : {"ab", "cd"})
             {
                 a.Push({I::String(text)});
                 a.Push({I::Int(1), I::String("grow")});
                 a.CallFunction();
                 a.Pop();
             }
             TraceOf(a, CallGlobal("grow", Get("s")));
         }},
        {"join", [](A& a) { TraceOf(a, Invoke("a", "join", {Get("s")})); }},
        {"escape", [](A& a) { TraceOf(a, CallGlobal("escape", Get("s"))); }},
        {"escapeSpecialHTML", [](A& a) { TraceOf(a, CallGlobal("escapeSpecialHTML", Get("s"))); }},
        {"LoadVars text",
         [](A& a) {
             SetVar(a, "v", Construct("LoadVars"));
             Assign(a, "v", "x", Get("s"));
             TraceOf(a, Invoke("v", "toString"));
         }},
    };
    // s: 400 ampersands, which escape to 1,200 bytes.
    A setup;
    SetVar(setup, "a", Construct("Array", {I::Int(4)}));
    SetVar(setup, "s", Construct("Array", {I::Int(401)}));
    SetVar(setup, "s", Invoke("s", "join", {Lit("&")}));
    SetVar(setup, "s", Invoke("s", "split", {Lit("undefined")}));
    SetVar(setup, "s", Invoke("s", "join", {Lit("")}));
    TraceOf(setup, Prop("s", "length"));
    EXPECT_EQ(Run(setup), std::vector<std::string>{"400"});
    atoms->SetMaxTextLength(1000);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        A a;
        row.script(a);
        a.Push({I::String("after")});
        a.Trace();
        EXPECT_EQ(Run(a), refused);
        EXPECT_TRUE(root->AreScriptsStopped());
    }
    atoms->SetMaxTextLength(VASAtomTable::kMaxTextLength);
}

// The same kinds of work in whole movies written with the SWF writer, played on the
// headless host with a short script time limit (0.2 s): long texts escaped, stored and
// read complete, values holding themselves end at once with the guard's message, and
// work that cannot end in time is stopped by the limit. Each movie is closed with no
// memory or atoms left behind.
class VASHostileMovieTest : public KernelTest
{
protected:
    struct Played
    {
        std::vector<std::string> traces;
        std::vector<std::string> errors;
        std::string leaks;
    };

    // One frame per script, each ending its frame; the last stops the movie. `setUp`
    // (when given) adds the files and folders the movie uses.
    Played Play(const std::vector<Script>& frames, const std::function<void(HeadlessHost&)>& setUp = nullptr)
    {
        Played played;
        SwfMovie movie;
        movie.frameCount = uint16_t(frames.size());
        for (size_t i = 0; i < frames.size(); ++i)
        {
            A a;
            frames[i](a);
            if (i + 1 == frames.size())
                a.Action(0x07);  // Stop
            a.End();
            movie.tags.Add(12, a.Bytes());
            movie.tags.ShowFrame();
        }
        movie.tags.End();
        EXPECT_TRUE(movie.WriteFile(dir / "movie.swf"));
        HeadlessHost host;
        host.scriptTimeLimit = 0.2f;
        if (setUp)
            setUp(host);
        if (!host.Open(dir.Path(), "movie.swf"))
        {
            played.errors.push_back("cannot open: " + host.Error());
            return played;
        }
        HeadlessStep step = host.FirstStep();
        for (size_t i = 0; i < frames.size(); ++i)
        {
            played.traces.insert(played.traces.end(), step.traces.begin(), step.traces.end());
            played.errors.insert(played.errors.end(), step.errors.begin(), step.errors.end());
            step = host.Step();
        }
        played.leaks = host.Close();
        return played;
    }

    TempDir dir;
};

TEST_F(VASHostileMovieTest, LongTextsAreEscapedStoredAndReadWellWithinTheTimeLimit)
{
    // "ab c" doubled to 256 KiB: each four bytes escape to six.
    const Script buildText = [](A& a) { Doubled(a, "s", "ab c", 16); };
    const Played escaped = Play({buildText,
                                 [](A& a) {
                                     SetVar(a, "t", CallGlobal("escape", Get("s")));
                                     TraceOf(a, Prop("t", "length"));
                                 },
                                 [](A& a) {
                                     TraceOf(a, [](A& b) {
                                         CallGlobal("unescape", Get("t"))(b);
                                         b.GetVariableNamed("s");
                                         b.Action(0x49);  // Equals2
                                     });
                                 }});
    EXPECT_EQ(escaped.traces, (std::vector<std::string>{"393216", "true"}));
    EXPECT_EQ(escaped.errors, std::vector<std::string>{});
    EXPECT_EQ(escaped.leaks, "");

    // A variables file of a megabyte: every pair arrives, the last one too.
    std::string vars;
    int pairs = 0;
    for (; vars.size() < (1u << 20); ++pairs)
        vars += "n" + std::to_string(pairs) + "=v%20" + std::to_string(pairs) + "&";
    dir.WriteFile("vars.txt", vars);
    const std::string last = "n" + std::to_string(pairs - 1);
    const Played loaded = Play({[](A& a) {
                                    a.Push({I::String("vars.txt"), I::String("_level0")});
                                    a.GetUrl2(0x80 | 0x40);
                                },
                                [&](A& a) {
                                    a.TraceVariableNamed("n0");
                                    a.TraceVariableNamed(last);
                                }});
    EXPECT_EQ(loaded.traces, (std::vector<std::string>{"v 0", "v " + std::to_string(pairs - 1)}));
    EXPECT_EQ(loaded.errors, std::vector<std::string>{});
    EXPECT_EQ(loaded.leaks, "");

    // A shared object holding a 2 MiB value is flushed whole to its file.
    const std::string folder = dir / "saves";
    std::filesystem::create_directories(folder);
    const Played flushed = Play({[](A& a) { Doubled(a, "s", "ab c", 19); },
                                 [](A& a) {
                                     SetVar(a, "so", Invoke("SharedObject", "getLocal", {Lit("big")}));
                                     SetVar(a, "d", Prop("so", "data"));
                                     Assign(a, "d", "v", Get("s"));
                                     Invoke("so", "flush")(a);
                                     a.Pop();
                                 }},
                                [&](HeadlessHost& host) { host.sharedObjectFolder = folder; });
    EXPECT_EQ(flushed.traces, std::vector<std::string>{});
    EXPECT_EQ(flushed.errors, std::vector<std::string>{});
    EXPECT_EQ(flushed.leaks, "");
    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        file = ReadFileText(entry.path().string());
    std::string value;
    for (int i = 0; i < (1 << 19); ++i)
        value += "ab%20c";
    EXPECT_NE(file.find("value 4 v " + value + "\n"), std::string::npos) << "stored " << file.size() << " bytes";
}

TEST_F(VASHostileMovieTest, AFloodOfSavesStopsAtTheStoreQuota)
{
    // Twelve shared objects of 1 MiB flushed in one frame: each file takes 1,048,597 bytes,
    // so nine fit the default quota of 10 MiB and the rest are refused, with no message
    // and the movie going on.
    const std::string folder = dir / "saves";
    std::filesystem::create_directories(folder);
    const Played played = Play({[](A& a) { Doubled(a, "s", "abcd", 18); },
                                [](A& a) {
                                    for (int i = 0; i < 12; ++i)
                                    {
                                        const std::string name = "o" + std::to_string(i);
                                        SetVar(a, "so", Invoke("SharedObject", "getLocal", {Lit(name.c_str())}));
                                        SetVar(a, "d", Prop("so", "data"));
                                        Assign(a, "d", "v", Get("s"));
                                        TraceOf(a, Invoke("so", "flush"));
                                    }
                                    TraceOf(a, Lit("flushed"));
                                }},
                               [&](HeadlessHost& host) {
                                   host.sharedObjectFolder = folder;
                                   host.scriptTimeLimit = 10.0f;
                               });
    std::vector<std::string> traces(12, "undefined");
    traces.push_back("flushed");
    EXPECT_EQ(played.traces, traces);
    EXPECT_EQ(played.errors, std::vector<std::string>{});
    EXPECT_EQ(played.leaks, "");
    uint64_t total = 0;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        total += entry.file_size();
        ++files;
        EXPECT_EQ(entry.file_size(), 1048597u) << entry.path();
    }
    EXPECT_EQ(files, 9u);
    EXPECT_LE(total, uint64_t(10) << 20);
}

TEST_F(VASHostileMovieTest, CyclesEndWithTheGuardAndEndlessNativeWorkWithTheTimeLimit)
{
    struct Row
    {
        const char* label;
        std::vector<Script> frames;
        std::vector<std::string> traces;
        std::vector<std::string> errors;
    };
    const std::string depth = "script error: 256 levels of recursion is reached";
    const Row rows[] = {
        {"array holding itself twice",
         {[](A& a) {
             SelfArray(a, "a", 2);
             TraceOf(a, Invoke("a", "toString"));
         }},
         {""},
         {depth}},
        {"LoadVars holding an array that holds itself twice, twice",
         {[](A& a) {
             SelfArray(a, "a", 2);
             SetVar(a, "v", Construct("LoadVars"));
             Assign(a, "v", "x", Get("a"));
             Assign(a, "v", "y", Get("a"));
             TraceOf(a, Invoke("v", "toString"));
         }},
         {"y="},
         {depth}},
        // The array is made in a frame of its own, outside the timed one. Nothing after
        // the join runs in its frame; the next frame plays.
        {"join of a hundred million holes",
         {[](A& a) { SetVar(a, "h", Construct("Array", {I::Double(1e8)})); },
          [](A& a) {
              SetVar(a, "t", Invoke("h", "join"));
              TraceOf(a, Lit("after the join"));
          },
          [](A& a) { TraceOf(a, Lit("next frame")); }},
         {"next frame"},
         {"error: Error: Script time limit reached; scripts stopped."}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        const Played played = Play(row.frames);
        EXPECT_EQ(played.traces, row.traces);
        EXPECT_EQ(played.errors, row.errors);
        EXPECT_EQ(played.leaks, "");
    }
}

TEST_F(VASHostileMovieTest, ABuilderGrowingPastTheMemoryCeilingIsRefusedAndLeavesNothing)
{
    // A join of 1,000 holes with a 1 MiB separator would build a gigabyte: its buffer is
    // the movie's, so the ceiling refuses it as it grows, scripts stop for the frame (t is
    // never set), and the next frame plays with nothing of it left.
    const Played played = Play({[](A& a) { Doubled(a, "s", "ab c", 18); },
                                [](A& a) {
                                    SetVar(a, "t", [](A& b) {
                                        b.GetVariableNamed("s");
                                        b.Push({I::Int(1)});
                                        Construct("Array", {I::Int(1000)})(b);
                                        b.Push({I::String("join")});
                                        b.CallMethod();
                                    });
                                    TraceOf(a, Lit("after the join"));
                                },
                                [](A& a) { TraceOf(a, Prop("t", "length")); }},
                               [](HeadlessHost& host) { host.memoryCeiling = size_t(8) << 20; });
    EXPECT_EQ(played.traces, std::vector<std::string>{"undefined"});
    EXPECT_EQ(played.errors, (std::vector<std::string>{
                                 "script error: Error: The movie's memory ceiling of 8388608 bytes was reached; "
                                 "scripts stopped."}));
    EXPECT_EQ(played.leaks, "");
}
