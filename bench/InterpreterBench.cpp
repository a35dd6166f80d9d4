// Byte-code interpreter speed: nine programs assembled as DefineFunction2 bodies that
// keep their variables in registers, as compilers write class code, run on the level-0
// clip of a real movie in the headless host: an arithmetic loop (1,000,000 rounds), a
// loop of integer register arithmetic (1,000,000), string building with numbers
// (100,000), a string built by 100,000 appends (s += "x") in a register, the same in a
// local variable (DefineLocal, GetVariable, SetVariable) and in an object's member
// (GetMember, SetMember), member get/set (1,000,000), recursive fib(22) and 1,000,000
// Array pushes. The peers, measured in the same run, are
// mujs (its static library, as Debian's mujs program links it) and duktape (compiled
// from its shipped source) running the same programs written in ECMAScript. Each figure
// is the median of five runs. The actions a program runs are counted untimed through the
// action trace; a loop's count is linear in its rounds, so it is counted at 10 and 20
// rounds and extrapolated (the trace of a register holding a big array prints the whole
// array, which would make counting the full loop quadratic). All sides' answers are
// compared, so a fast wrong interpreter does not pass unnoticed.
// ratio_<program>_mujs and ratio_<program>_duktape: our time / the peer's time; ratio:
// the largest of those with a target (every program against mujs, the register loop and
// the three appends against duktape too).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <duktape.h>
#include <mujs.h>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/stream/QvxStream.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "sdk/SdkSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;

constexpr int kRepetitions = 5;
// DefineFunction2 flags of a body that uses only registers: no this, arguments or super.
constexpr uint16_t kRegistersOnly = 0x2A;

enum : uint8_t
{
    kAdd2 = 0x47,
    kLess2 = 0x48,
    kNot = 0x12,
    kMultiply = 0x0C,
    kModulo = 0x3F,
    kSubtract = 0x0B,
    kIncrement = 0x50,
    kBitAnd = 0x60,
    kShiftRight = 0x64,
    kInitArray = 0x42,
    kInitObject = 0x43,
};

// for (r[counter] = 0; r[counter] < rounds; r[counter]++) { body }
void Loop(A& a, uint8_t counter, int32_t rounds, void (*body)(A&))
{
    a.Push({I::Int(0)});
    a.StoreRegister(counter);
    a.Pop();
    A::Label top = a.NewLabel();
    A::Label done = a.NewLabel();
    a.Mark(top);
    a.Push({I::Register(counter), I::Int(rounds)});
    a.Action(kLess2);
    a.Action(kNot);
    a.If(done);
    body(a);
    a.Push({I::Register(counter)});
    a.Action(kIncrement);
    a.StoreRegister(counter);
    a.Pop();
    a.Jump(top);
    a.Mark(done);
}

void SetRegister(A& a, uint8_t r, const I& value)
{
    a.Push({value});
    a.StoreRegister(r);
    a.Pop();
}

// The movie's block: defines run (and its helpers), calls it and traces the answer.
std::vector<uint8_t> Program(const A& runBody, uint8_t registers, const A* helpers)
{
    A a;
    if (helpers)
        a.Raw(helpers->Bytes());
    a.DefineFunction2("run", registers, kRegistersOnly, {}, runBody);
    a.Push({I::Int(0), I::String("run")});
    a.CallFunction();
    a.Trace();
    return a.Bytes();
}

std::vector<uint8_t> Arithmetic(int32_t rounds)
{
    // s = (s + i * 3) % 1000003 in r1, i in r2.
    A run;
    SetRegister(run, 1, I::Int(0));
    Loop(run, 2, rounds, [](A& a) {
        a.Push({I::Register(1), I::Register(2), I::Int(3)});
        a.Action(kMultiply);
        a.Action(kAdd2);
        a.Push({I::Int(1000003)});
        a.Action(kModulo);
        a.StoreRegister(1);
        a.Pop();
    });
    run.Push({I::Register(1)});
    run.Return();
    return Program(run, 3, nullptr);
}

std::vector<uint8_t> RegisterLoop(int32_t rounds)
{
    // s = (s + i * 7) & 65535; t = (t + (s >> 3)) & 1048575 with s in r1, t in r3, i in
    // r2; answers s + t. Integers all the way: no value leaves the registers.
    A run;
    SetRegister(run, 1, I::Int(0));
    SetRegister(run, 3, I::Int(1));
    Loop(run, 2, rounds, [](A& a) {
        a.Push({I::Register(1), I::Register(2), I::Int(7)});
        a.Action(kMultiply);
        a.Action(kAdd2);
        a.Push({I::Int(65535)});
        a.Action(kBitAnd);
        a.StoreRegister(1);
        a.Pop();
        a.Push({I::Register(3), I::Register(1), I::Int(3)});
        a.Action(kShiftRight);
        a.Action(kAdd2);
        a.Push({I::Int(1048575)});
        a.Action(kBitAnd);
        a.StoreRegister(3);
        a.Pop();
    });
    run.Push({I::Register(1), I::Register(3)});
    run.Action(kAdd2);
    run.Return();
    return Program(run, 4, nullptr);
}

std::vector<uint8_t> Appends(int32_t rounds)
{
    // s = ""; s += "x" in r1; i in r2; answers s.length.
    A run;
    SetRegister(run, 1, I::String(""));
    Loop(run, 2, rounds, [](A& a) {
        a.Push({I::Register(1), I::String("x")});
        a.Action(kAdd2);
        a.StoreRegister(1);
        a.Pop();
    });
    run.Push({I::Register(1), I::String("length")});
    run.GetMember();
    run.Return();
    return Program(run, 3, nullptr);
}

std::vector<uint8_t> LocalAppends(int32_t rounds)
{
    // var s = ""; s += "x" with s a local variable of the activation, not a register;
    // i in r2; answers s.length.
    A run;
    run.Push({I::String("s"), I::String("")});
    run.DefineLocal();
    Loop(run, 2, rounds, [](A& a) {
        a.Push({I::String("s"), I::String("s")});
        a.GetVariable();
        a.Push({I::String("x")});
        a.Action(kAdd2);
        a.SetVariable();
    });
    run.Push({I::String("s")});
    run.GetVariable();
    run.Push({I::String("length")});
    run.GetMember();
    run.Return();
    return Program(run, 3, nullptr);
}

std::vector<uint8_t> MemberAppends(int32_t rounds)
{
    // o = {s: ""} in r1; o.s += "x"; i in r2; answers o.s.length.
    A run;
    run.Push({I::String("s"), I::String(""), I::Int(1)});
    run.Action(kInitObject);
    run.StoreRegister(1);
    run.Pop();
    Loop(run, 2, rounds, [](A& a) {
        a.Push({I::Register(1), I::String("s"), I::Register(1), I::String("s")});
        a.GetMember();
        a.Push({I::String("x")});
        a.Action(kAdd2);
        a.SetMember();
    });
    run.Push({I::Register(1), I::String("s")});
    run.GetMember();
    run.Push({I::String("length")});
    run.GetMember();
    run.Return();
    return Program(run, 3, nullptr);
}

std::vector<uint8_t> StringBuilding(int32_t rounds)
{
    // t = "n" + i + "=" + i * 2 in r3; total += t.length in r1; i in r2.
    A run;
    SetRegister(run, 1, I::Int(0));
    Loop(run, 2, rounds, [](A& a) {
        a.Push({I::String("n"), I::Register(2)});
        a.Action(kAdd2);
        a.Push({I::String("=")});
        a.Action(kAdd2);
        a.Push({I::Register(2), I::Int(2)});
        a.Action(kMultiply);
        a.Action(kAdd2);
        a.StoreRegister(3);
        a.Pop();
        a.Push({I::Register(1), I::Register(3), I::String("length")});
        a.GetMember();
        a.Action(kAdd2);
        a.StoreRegister(1);
        a.Pop();
    });
    run.Push({I::Register(1)});
    run.Return();
    return Program(run, 4, nullptr);
}

std::vector<uint8_t> Members(int32_t rounds)
{
    // o = {a: 0, b: 0} in r1; o.a = o.a + 1; o.b = o.a * 2; i in r2.
    A run;
    run.Push({I::String("a"), I::Int(0), I::String("b"), I::Int(0), I::Int(2)});
    run.Action(kInitObject);
    run.StoreRegister(1);
    run.Pop();
    Loop(run, 2, rounds, [](A& a) {
        a.Push({I::Register(1), I::String("a"), I::Register(1), I::String("a")});
        a.GetMember();
        a.Push({I::Int(1)});
        a.Action(kAdd2);
        a.SetMember();
        a.Push({I::Register(1), I::String("b"), I::Register(1), I::String("a")});
        a.GetMember();
        a.Push({I::Int(2)});
        a.Action(kMultiply);
        a.SetMember();
    });
    run.Push({I::Register(1), I::String("b")});
    run.GetMember();
    run.Return();
    return Program(run, 3, nullptr);
}

std::vector<uint8_t> Fib(int32_t n)
{
    // fib(n) with n in r1: n < 2 ? n : fib(n - 1) + fib(n - 2).
    A fib;
    A::Label recurse = fib.NewLabel();
    fib.Push({I::Register(1), I::Int(2)});
    fib.Action(kLess2);
    fib.Action(kNot);
    fib.If(recurse);
    fib.Push({I::Register(1)});
    fib.Return();
    fib.Mark(recurse);
    for (int32_t k : {1, 2})
    {
        fib.Push({I::Register(1), I::Int(k)});
        fib.Action(kSubtract);
        fib.Push({I::Int(1), I::String("fib")});
        fib.CallFunction();
    }
    fib.Action(kAdd2);
    fib.Return();
    A helpers;
    helpers.DefineFunction2("fib", 2, kRegistersOnly, {{1, "n"}}, fib);
    A run;
    run.Push({I::Int(n), I::Int(1), I::String("fib")});
    run.CallFunction();
    run.Return();
    return Program(run, 1, &helpers);
}

std::vector<uint8_t> ArrayPushes(int32_t rounds)
{
    // a = [] in r1; a.push(i); i in r2; answers a.length.
    A run;
    run.Push({I::Int(0)});
    run.Action(kInitArray);
    run.StoreRegister(1);
    run.Pop();
    Loop(run, 2, rounds, [](A& a) {
        a.Push({I::Register(2), I::Int(1), I::Register(1), I::String("push")});
        a.CallMethod();
        a.Pop();
    });
    run.Push({I::Register(1), I::String("length")});
    run.GetMember();
    run.Return();
    return Program(run, 3, nullptr);
}

struct Case
{
    const char* name;
    std::vector<uint8_t> (*make)(int32_t size);
    int32_t size;          // loop rounds, or fib's argument
    bool loop;             // the action count is linear in the size
    bool duktapeTarget;    // the ratio against duktape has a target too
    const char* script;    // defines run() for the peers, of the same size
};

// A real movie instance in the headless host, stopped on its first frame; programs run
// as blocks on its level-0 clip, as a frame's actions do, with the player's script time
// limit counting from each run's start.
struct Movie
{
    TempDir dir;
    HeadlessHost host;
    QvxMovieRoot* root = nullptr;
    VASRunContext* ctx = nullptr;

    bool Start()
    {
        SwfMovie movie;
        A stop;
        stop.Action(0x07);
        stop.End();
        movie.tags.Add(12, stop.Bytes());
        movie.tags.ShowFrame();
        movie.tags.End();
        if (!movie.WriteFile(dir / "movie.swf") || !host.Open(dir.Path(), "movie.swf"))
        {
            std::printf("the movie could not be played: %s\n", host.Error().c_str());
            return false;
        }
        root = host.Root();
        QvxSprite* level0 = root ? root->GetLevel0Sprite() : nullptr;
        ctx = level0 ? level0->GetOwnRunContext() : nullptr;
        return ctx != nullptr;
    }
    std::string Stop()
    {
        ctx = nullptr;
        root = nullptr;
        return host.Close();
    }
    void Collect() { root->GetCycleCollector()->Collect(nullptr); }

    // Runs the bytes as one block; answers the traced answer. With `actions`, the run is
    // traced and the actions it executed are counted there.
    std::string Run(const std::vector<uint8_t>& bytes, uint64_t* actions = nullptr)
    {
        CapturingLog* log = host.Log();
        const size_t logStart = log->entries.size();
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        if (!data->ReadFromStream(&stream, uint32_t(bytes.size())))
        {
            data->Release();
            return "<unreadable>";
        }
        VASActionBlock* block = new (root->GetHeap()) VASActionBlock(root->GetRuntime(), data);
        data->Release();
        if (actions)
            root->SetFlags(VASScriptRoot::kFlagActionLog);
        root->BeginTimedScriptRun();
        block->Run(*ctx);
        block->Release();
        if (actions)
            root->ClearFlags(VASScriptRoot::kFlagActionLog);
        std::string answer;
        for (size_t i = logStart; i < log->entries.size(); ++i)
        {
            const CapturingLog::Entry& e = log->entries[i];
            if (e.type == kQvxLogTrace && answer.empty())
                answer = e.text.substr(0, e.text.find('\n'));
            else if (actions && e.type == kQvxLogActionTrace && e.text.compare(0, 3, "EX:") == 0)
                ++*actions;
        }
        if (answer.empty())
            answer = "<no answer>";
        // The host keeps reading its log from where it was.
        log->entries.resize(logStart);
        return answer;
    }
};

std::string MujsRun(js_State* J)
{
    js_getglobal(J, "run");
    js_pushundefined(J);
    if (js_pcall(J, 0))
    {
        js_pop(J, 1);
        return "<error>";
    }
    std::string answer = js_tostring(J, -1);
    js_pop(J, 1);
    return answer;
}

std::string DuktapeRun(duk_context* duk)
{
    duk_get_global_string(duk, "run");
    std::string answer = duk_pcall(duk, 0) == DUK_EXEC_SUCCESS ? duk_safe_to_string(duk, -1) : "<error>";
    duk_pop(duk);
    return answer;
}
}

// The median, least and greatest of the times, in milliseconds.
struct Spread
{
    double median, min, max;
};
Spread SpreadOf(const std::vector<double>& seconds)
{
    const auto [least, most] = std::minmax_element(seconds.begin(), seconds.end());
    return {Median(seconds) * 1000.0, *least * 1000.0, *most * 1000.0};
}

// An argument names the programs to run (those whose name contains it), for profiling
// one of them; the default runs all nine. A second argument, a number of runs, runs only
// our side that many times, uncounted and unchecked, for a profiler to watch.
int main(int argc, char** argv)
{
    const char* only = argc > 1 ? argv[1] : nullptr;
    const int profileRuns = argc > 2 ? std::atoi(argv[2]) : 0;
    if (!StartSdkSystem(nullptr) || !VMemory::GlobalHeap)
    {
        std::printf("kernel start-up failed\n");
        return 1;
    }
    const Case cases[] = {
        {"arithmetic_loop", Arithmetic, 1000000, true, false,
         "function run(){var s=0;for(var i=0;i<1000000;i++){s=(s+i*3)%1000003;}return s;}"},
        {"register_loop", RegisterLoop, 1000000, true, true,
         "function run(){var s=0,t=1;for(var i=0;i<1000000;i++){s=(s+i*7)&65535;t=(t+(s>>3))&1048575;}"
         "return s+t;}"},
        {"string_building", StringBuilding, 100000, true, false,
         "function run(){var total=0;for(var i=0;i<100000;i++){var t='n'+i+'='+i*2;total=total+t.length;}"
         "return total;}"},
        {"string_appends", Appends, 100000, true, true,
         "function run(){var s='';for(var i=0;i<100000;i++){s+='x';}return s.length;}"},
        {"local_appends", LocalAppends, 100000, true, true,
         "function run(){var s='';for(var i=0;i<100000;i++){s+='x';}return s.length;}"},
        {"member_appends", MemberAppends, 100000, true, true,
         "function run(){var o={s:''};for(var i=0;i<100000;i++){o.s+='x';}return o.s.length;}"},
        {"member_get_set", Members, 1000000, true, false,
         "function run(){var o={a:0,b:0};for(var i=0;i<1000000;i++){o.a=o.a+1;o.b=o.a*2;}return o.b;}"},
        {"fib22", Fib, 22, false, false,
         "function fib(n){return n<2?n:fib(n-1)+fib(n-2);}function run(){return fib(22);}"},
        {"array_push", ArrayPushes, 1000000, true, false,
         "function run(){var a=[];for(var i=0;i<1000000;i++){a.push(i);}return a.length;}"},
    };
    int status = 0;
    {
        Movie movie;
        js_State* J = js_newstate(nullptr, nullptr, 0);
        duk_context* duk = duk_create_heap_default();
        if (!movie.Start() || !J || !duk)
        {
            std::printf("interpreter set-up failed\n");
            return 1;
        }
        double worst = 0;
        for (const Case& c : cases)
        {
            if (only && !std::strstr(c.name, only))
                continue;
            if (profileRuns > 0)
            {
                const std::vector<uint8_t> bytes = c.make(c.size);
                for (int r = 0; r < profileRuns; ++r)
                {
                    movie.Run(bytes);
                    movie.Collect();
                }
                continue;
            }
            auto count = [&](int32_t size) {
                uint64_t actions = 0;
                movie.Run(c.make(size), &actions);
                movie.Collect();
                return actions;
            };
            uint64_t actions = 0;
            if (c.loop)
            {
                const uint64_t at10 = count(10);
                const uint64_t at20 = count(20);
                actions = at10 + (at20 - at10) / 10 * uint64_t(c.size - 10);
            }
            else
                actions = count(c.size);
            const std::vector<uint8_t> bytes = c.make(c.size);

            if (js_dostring(J, c.script))
            {
                std::printf("%s: mujs could not load the program\n", c.name);
                status = 1;
                continue;
            }
            if (duk_peval_string(duk, c.script) != 0)
            {
                std::printf("%s: duktape could not load the program: %s\n", c.name, duk_safe_to_string(duk, -1));
                duk_pop(duk);
                status = 1;
                continue;
            }
            duk_pop(duk);
            std::string answer, mujsAnswer, duktapeAnswer;
            std::vector<double> ours, mujs, duktape;
            for (int r = 0; r < kRepetitions; ++r)
            {
                // Each side's full collection between runs is left out of its time.
                ours.push_back(Seconds([&] { answer = movie.Run(bytes); }));
                movie.Collect();
                mujs.push_back(Seconds([&] { mujsAnswer = MujsRun(J); }));
                js_gc(J, 0);
                duktape.push_back(Seconds([&] { duktapeAnswer = DuktapeRun(duk); }));
                duk_gc(duk, 0);
            }
            if (answer != mujsAnswer || answer != duktapeAnswer)
            {
                std::printf("%s: answers differ: ours %s, mujs %s, duktape %s\n", c.name, answer.c_str(),
                            mujsAnswer.c_str(), duktapeAnswer.c_str());
                status = 1;
            }
            const Spread time = SpreadOf(ours);
            const Spread peer = SpreadOf(mujs);
            const Spread duk2 = SpreadOf(duktape);
            std::printf("%s_actions: %llu actions\n", c.name, static_cast<unsigned long long>(actions));
            std::printf("%s_time: %.1f ms (min %.1f, max %.1f)\n", c.name, time.median, time.min, time.max);
            std::printf("%s_per_action: %.1f ns\n", c.name,
                        actions ? time.median * 1e6 / double(actions) : 0.0);
            std::printf("%s_mujs_time: %.1f ms (min %.1f, max %.1f)\n", c.name, peer.median, peer.min, peer.max);
            std::printf("%s_duktape_time: %.1f ms (min %.1f, max %.1f)\n", c.name, duk2.median, duk2.min, duk2.max);
            const double ratioMujs = peer.median > 0 ? time.median / peer.median : 0.0;
            const double ratioDuktape = duk2.median > 0 ? time.median / duk2.median : 0.0;
            std::printf("ratio_%s_mujs: %.3f\n", c.name, ratioMujs);
            std::printf("ratio_%s_duktape: %.3f\n", c.name, ratioDuktape);
            std::fflush(stdout);
            worst = std::max(worst, ratioMujs);
            if (c.duktapeTarget)
                worst = std::max(worst, ratioDuktape);
        }
        // The slowest program against its peers: at most 1 when every program keeps up.
        std::printf("ratio: %.3f\n", worst);
        js_freestate(J);
        duk_destroy_heap(duk);
        const std::string leaks = movie.Stop();
        if (!leaks.empty())
        {
            std::printf("leaks: %s\n", leaks.c_str());
            status = 1;
        }
    }
    VKernel::Shutdown();
    return status;
}
