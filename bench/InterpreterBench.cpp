// Byte-code interpreter speed: five programs assembled as DefineFunction2 bodies that keep
// their variables in registers, as compilers write class code, run on a fake movie root
// with the built-in classes: an arithmetic loop (1,000,000 rounds), string building with
// numbers (100,000), member get/set (1,000,000), recursive fib(22) and 1,000,000 Array
// pushes. The peer, measured in the same run, is mujs running the same programs written
// in ECMAScript. Each figure is the median of five runs. The actions a program runs are
// counted untimed through the action trace; a loop's count is linear in its rounds, so it
// is counted at 10 and 20 rounds and extrapolated (the trace of a register holding a big
// array prints the whole array, which would make counting the full loop quadratic). Both
// sides' answers are compared, so a fast wrong interpreter does not pass unnoticed.
// ratio_<program>: our time / mujs's time; ratio: the largest of them.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <mujs.h>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/VMemoryHeap.h"
#include "loader/QvxStream.h"
#include "script/classes/VASBuiltinClasses.h"
#include "script/vm/VASActionBlock.h"
#include "script/vm/VASActionData.h"
#include "script/vm/VASCycleCollector.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "tests/support/ActionAssembler.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/FakeScriptRoot.h"
#include "tests/support/FakeScriptTarget.h"
#include "tool/SdkSystem.h"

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
    kInitArray = 0x42,
    kInitObject = 0x43,
};

// Keeps trace lines (the answers) and counts the actions the action trace shows.
class CountingLog : public CapturingLog
{
public:
    void LogMessageVarg(uint32_t messageType, const char* format, va_list args) override
    {
        if (messageType == kQvxLogActionTrace)
        {
            if (std::strncmp(format, "EX:", 3) == 0)
                ++actions;
            return;
        }
        CapturingLog::LogMessageVarg(messageType, format, args);
    }
    uint64_t actions = 0;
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
    int32_t size;        // loop rounds, or fib's argument
    bool loop;           // the action count is linear in the size
    const char* script;  // defines run() for mujs, of the same size
};

// One movie instance's script memory with the built-in classes, a level-0 clip and the
// run context scripts run on.
struct Movie
{
    VMemoryHeap* heap = nullptr;
    VASAtomTable* atoms = nullptr;
    VASCycleCollector* collector = nullptr;
    struct RuntimeHolder : VHeapObject
    {
        RuntimeHolder(VMemoryHeap* h, VASAtomTable* a, VASCycleCollector* c) : runtime(h, a, c) {}
        VASRuntime runtime;
    };
    RuntimeHolder* holder = nullptr;
    CountingLog* log = nullptr;
    FakeScriptRoot* root = nullptr;
    FakeScriptTarget* level0 = nullptr;
    alignas(VASRunContext) unsigned char contextStorage[sizeof(VASRunContext)];
    VASRunContext* ctx = nullptr;

    bool Start()
    {
        VHeapDesc desc;
        heap = VMemory::GlobalHeap->CreateChildHeap("InterpreterBench", desc);
        atoms = heap ? VASAtomTable::Create(heap) : nullptr;
        collector = atoms ? new (heap) VASCycleCollector() : nullptr;
        holder = collector ? new (heap) RuntimeHolder(heap, atoms, collector) : nullptr;
        if (!holder)
            return false;
        log = new CountingLog();
        root = new FakeScriptRoot(&holder->runtime, log);
        for (uint32_t id = 0; id < 256; ++id)
            if (VASClassFactory factory = VAS_GetBuiltinClassFactory(id))
                root->classFactories[id] = factory;
        if (!holder->runtime.Init(root))
            return false;
        level0 = new FakeScriptTarget(root, "_level0");
        root->levels.push_back(level0);
        ctx = new (contextStorage) VASRunContext();
        ctx->SetLog(log);
        ctx->Init(level0);
        level0->environment = ctx;
        return true;
    }
    void Stop()
    {
        if (ctx)
        {
            ctx->GetStack().Pop(ctx->GetStack().GetTopIndex());
            ctx->SetTarget(nullptr);
            ctx->~VASRunContext();
        }
        if (holder)
            holder->runtime.Clear(false);
        delete level0;
        if (collector)
            collector->Collect(nullptr);
        delete root;
        delete holder;
        if (collector)
            collector->Release();
        if (atoms)
            atoms->Release();
        if (log)
            log->Release();
        if (heap)
            heap->Release();
    }

    // Runs the bytes as one block; answers the traced answer.
    std::string Run(const std::vector<uint8_t>& bytes)
    {
        log->entries.clear();
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        if (!data->ReadFromStream(&stream, uint32_t(bytes.size())))
        {
            data->Release();
            return "<unreadable>";
        }
        VASActionBlock* block = new (heap) VASActionBlock(&holder->runtime, data);
        data->Release();
        root->BeginScriptRun();
        block->Run(*ctx);
        block->Release();
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == kQvxLogTrace)
                return e.text.substr(0, e.text.find('\n'));
        return "<no answer>";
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
}

// An argument names the programs to run (those whose name contains it), for profiling
// one of them; the default runs all five. A second argument, a number of runs, runs only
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
        {"arithmetic_loop", Arithmetic, 1000000, true,
         "function run(){var s=0;for(var i=0;i<1000000;i++){s=(s+i*3)%1000003;}return s;}"},
        {"string_building", StringBuilding, 100000, true,
         "function run(){var total=0;for(var i=0;i<100000;i++){var t='n'+i+'='+i*2;total=total+t.length;}"
         "return total;}"},
        {"member_get_set", Members, 1000000, true,
         "function run(){var o={a:0,b:0};for(var i=0;i<1000000;i++){o.a=o.a+1;o.b=o.a*2;}return o.b;}"},
        {"fib22", Fib, 22, false, "function fib(n){return n<2?n:fib(n-1)+fib(n-2);}function run(){return fib(22);}"},
        {"array_push", ArrayPushes, 1000000, true, "function run(){var a=[];for(var i=0;i<1000000;i++){a.push(i);}return a.length;}"},
    };
    Movie movie;
    js_State* J = js_newstate(nullptr, nullptr, 0);
    if (!movie.Start() || !J)
    {
        std::printf("interpreter set-up failed\n");
        return 1;
    }
    int status = 0;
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
                movie.collector->Collect(nullptr);
            }
            continue;
        }
        auto count = [&](int32_t size) {
            movie.log->actions = 0;
            movie.root->SetFlags(VASScriptRoot::kFlagActionLog);
            movie.Run(c.make(size));
            movie.root->ClearFlags(VASScriptRoot::kFlagActionLog);
            movie.collector->Collect(nullptr);
            return movie.log->actions;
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
        std::string answer;

        if (js_dostring(J, c.script))
        {
            std::printf("%s: mujs could not load the program\n", c.name);
            status = 1;
            continue;
        }
        std::string peerAnswer;
        std::vector<double> ours, theirs;
        for (int r = 0; r < kRepetitions; ++r)
        {
            // Each side's full collection between runs is left out of its time.
            ours.push_back(Seconds([&] { answer = movie.Run(bytes); }));
            movie.collector->Collect(nullptr);
            theirs.push_back(Seconds([&] { peerAnswer = MujsRun(J); }));
            js_gc(J, 0);
        }
        if (answer != peerAnswer)
        {
            std::printf("%s: answers differ: ours %s, mujs %s\n", c.name, answer.c_str(), peerAnswer.c_str());
            status = 1;
        }
        const double time = Median(ours);
        const double peer = Median(theirs);
        std::printf("%s_actions: %llu actions\n", c.name, static_cast<unsigned long long>(actions));
        std::printf("%s_time: %.1f ms\n", c.name, time * 1000.0);
        std::printf("%s_per_action: %.1f ns\n", c.name, actions ? time * 1e9 / double(actions) : 0.0);
        std::printf("%s_mujs_time: %.1f ms\n", c.name, peer * 1000.0);
        const double ratio = peer > 0 ? time / peer : 0.0;
        std::printf("ratio_%s: %.3f\n", c.name, ratio);
        std::fflush(stdout);
        if (ratio > worst)
            worst = ratio;
    }
    // The slowest program against its peer: at most 1 when every program keeps up.
    std::printf("ratio: %.3f\n", worst);
    js_freestate(J);
    movie.Stop();
    VKernel::Shutdown();
    return status;
}
