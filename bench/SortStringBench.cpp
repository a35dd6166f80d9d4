// Array sorting and String method figures, run as scripts on a movie root with the
// built-in classes: Array.sort of 100,000 random numbers with NUMERIC (peer: C qsort on
// the doubles) and with the compare function (a, b) => a - b (peer: duktape's
// Array.prototype.sort with the same function), the default sort of 100,000 strings,
// split, join and indexOf on 1 MB of ASCII and of mixed text, and push then join of
// 100,000 elements (peer: duktape running the same script). Medians of several runs,
// ours and the peer's taking turns; ratio: the median of our time / the peer's time. An
// argument runs only the figures whose names contain it (for profiling one of them).

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <duktape.h>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/stream/QvxStream.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASBuiltinClasses.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/objects/VASFunctionPrototype.h"
#include "script/vm/objects/VASProtoObject.h"
#include "sdk/SdkSystem.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;

constexpr int kRepetitions = 11;
constexpr int kWarmUps = 3;
constexpr uint32_t kElements = 100000;
constexpr size_t kTextBytes = 1 << 20;

// The figures asked for on the command line: all, or those whose names contain the text.
const char* g_only = nullptr;

bool Wanted(const std::string& name)
{
    return !g_only || name.find(g_only) != std::string::npos;
}

// One side of a comparison: `work` is timed, each time after an untimed `setup`.
struct Side
{
    std::function<void()> setup;
    std::function<void()> work;
};

struct Timing
{
    double ours = 0;
    double peer = 0;
    double ratio = 0;
};

// Our side and the peer's, timed in turns: on a machine shared with other work the load
// changes from second to second, and runs that take turns see the same load, where all
// of ours and then all of the peer's would not. The figures are the medians of the runs
// and the median of the turns' ratios.
Timing TimeInTurns(const Side& ours, const Side& peer)
{
    // Untimed first runs: the C runtime settles how it serves the large blocks the work
    // allocates and frees (the first runs take fresh pages from the system, later ones
    // reuse them), so the figure is the steady state, for ours and the peer alike.
    for (int r = 0; r < kWarmUps; ++r)
    {
        ours.setup();
        ours.work();
        peer.setup();
        peer.work();
    }
    std::vector<double> ourTimes;
    std::vector<double> peerTimes;
    std::vector<double> ratios;
    for (int r = 0; r < kRepetitions; ++r)
    {
        ours.setup();
        ourTimes.push_back(Seconds(ours.work));
        peer.setup();
        peerTimes.push_back(Seconds(peer.work));
        ratios.push_back(peerTimes.back() > 0 ? ourTimes.back() / peerTimes.back() : 0.0);
    }
    return {Median(ourTimes), Median(peerTimes), Median(ratios)};
}

// The fake root and clip answer the call path through their virtual calls, a fallback
// the player never takes: its movie root and clips tell the call path where their
// answers live, and so do these, so that every call runs the player's path.
class BenchRoot : public FakeScriptRoot
{
public:
    using FakeScriptRoot::FakeScriptRoot;
    void TellInLineFacts() { SetInLineFacts(&flags, &profilingSink, &callDepth); }
};

class BenchTarget : public FakeScriptTarget
{
public:
    using FakeScriptTarget::FakeScriptTarget;
    void TellInLineFacts() { SetInLineFacts(&flags, root, environment); }
};

// A movie's script world with the built-in classes, one level and its run context.
class OurWorld
{
public:
    bool Start()
    {
        VHeapDesc desc;
        m_heap = VMemory::GlobalHeap->CreateChildHeap("SortStringBench", desc);
        if (!m_heap)
            return false;
        m_atoms = VASAtomTable::Create(m_heap);
        m_collector = m_atoms ? new (m_heap) VASCycleCollector() : nullptr;
        m_holder = m_collector ? new (m_heap) RuntimeHolder(m_heap, m_atoms, m_collector) : nullptr;
        if (!m_holder)
            return false;
        VASRuntime& runtime = m_holder->runtime;
        m_log = new CapturingLog();
        m_context = new VASRunContext();
        m_context->SetLookup(&runtime, 7);
        m_context->SetLog(m_log);
        const VASLookupContext& lookup = m_context->GetLookup();
        m_objectPrototype = VASProtoObject::Create(lookup, nullptr);
        runtime.RegisterPrototype(kVASBuiltinObject, m_objectPrototype);
        m_functionPrototype = VASProtoObject::Create(lookup, m_objectPrototype);
        VASScriptObject::InstallMethods(m_functionPrototype, lookup, kVASFunctionPrototypeMethods, kVASAttrDontEnum);
        runtime.RegisterPrototype(kVASBuiltinFunction, m_functionPrototype);
        m_global = VASScriptObject::Create(lookup, m_objectPrototype);
        runtime.SetGlobal(m_global);
        for (uint32_t id : {uint32_t(kVASBuiltinArray), uint32_t(kVASBuiltinString)})
            runtime.DeclareLazyClass(lookup, m_global, id, VAS_GetBuiltinClassFactory(id));
        m_root = new BenchRoot(&runtime, m_log);
        m_root->TellInLineFacts();
        m_level0 = new BenchTarget(m_root, "_level0");
        m_level0->environment = m_context;
        m_level0->TellInLineFacts();
        m_root->levels.push_back(m_level0);
        m_context->Init(m_level0);
        // The classes are built before any timing.
        VASVariant value;
        for (const char* name : {"Array", "String"})
        {
            m_global->GetMemberRaw(lookup, lookup.Intern(name), &value);
            value.ToClosure(*m_context);
        }
        return true;
    }

    void Stop()
    {
        m_context->GetStack().Pop(m_context->GetStack().GetTopIndex());
        for (uint32_t r = 0; r < 4; ++r)
            m_context->GetGlobalRegister(r).SetUndefined();
        m_context->SetTarget(nullptr);
        delete m_level0;
        m_collector->Collect(nullptr);
        delete m_root;
        m_holder->runtime.SetGlobal(nullptr);
        for (VASScriptObject* object : {m_global, static_cast<VASScriptObject*>(m_functionPrototype),
                                        static_cast<VASScriptObject*>(m_objectPrototype)})
            object->ReleaseChecked();
        delete m_context;
        delete m_holder;
        m_collector->Release();
        m_atoms->Release();
        m_log->Release();
        m_heap->Release();
    }

    VASRunContext& Context() { return *m_context; }
    const VASLookupContext& Lookup() { return m_context->GetLookup(); }

    // A script compiled once and run as often as asked.
    VASActionBlock* Compile(const A& a)
    {
        std::vector<uint8_t> bytes = a.Bytes();
        bytes.push_back(0);
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        if (!data->ReadFromStream(&stream, uint32_t(bytes.size())))
        {
            data->Release();
            return nullptr;
        }
        VASActionBlock* block = new (m_heap) VASActionBlock(&m_holder->runtime, data);
        data->Release();
        return block;
    }

    void Set(const char* name, const VASVariant& value)
    {
        m_level0->SetMemberRaw(Lookup(), Lookup().Intern(name), value, 0);
    }
    VASVariant Get(const char* name)
    {
        VASVariant out;
        m_level0->GetMemberRaw(Lookup(), Lookup().Intern(name), &out);
        return out;
    }
    // A new array of the values.
    VASVariant MakeArray(const std::vector<VASVariant>& values)
    {
        VASArrayInstance* array = VASArrayInstance::Create(*m_context);
        VASVariant out;
        if (!array)
            return out;
        for (const VASVariant& value : values)
            array->PushBack(value);
        out.SetObject(array);
        array->ReleaseChecked();
        return out;
    }

private:
    struct RuntimeHolder : VHeapObject
    {
        RuntimeHolder(VMemoryHeap* h, VASAtomTable* a, VASCycleCollector* c) : runtime(h, a, c) {}
        VASRuntime runtime;
    };

    VMemoryHeap* m_heap = nullptr;
    VASAtomTable* m_atoms = nullptr;
    VASCycleCollector* m_collector = nullptr;
    RuntimeHolder* m_holder = nullptr;
    CapturingLog* m_log = nullptr;
    VASRunContext* m_context = nullptr;
    VASProtoObject* m_objectPrototype = nullptr;
    VASProtoObject* m_functionPrototype = nullptr;
    VASScriptObject* m_global = nullptr;
    BenchRoot* m_root = nullptr;
    BenchTarget* m_level0 = nullptr;
};

void GetVariable(A& a, const char* name)
{
    a.Push({I::String(name)});
    a.GetVariable();
}

// name = object.method(args...); the arguments are pushed by `args` (the last first)
// and counted by `count`.
A MethodScript(const char* name, const char* object, const char* method, const std::function<void(A&)>& args,
               int count)
{
    A a;
    a.Push({I::String(name)});
    if (args)
        args(a);
    a.Push({I::Int(count)});
    GetVariable(a, object);
    a.Push({I::String(method)});
    a.CallMethod();
    a.SetVariable();
    return a;
}

// a = Array(); for (i = 0; i < n; i++) a.push(i); t = a.join(",");
A PushJoinScript(uint32_t n)
{
    A a;
    a.Push({I::String("a"), I::Int(0), I::String("Array")});
    a.CallFunction();
    a.SetVariable();
    a.Push({I::String("i"), I::Int(0)});
    a.SetVariable();
    A::Label loop = a.NewLabel();
    A::Label done = a.NewLabel();
    a.Mark(loop);
    GetVariable(a, "i");
    a.Push({I::Int(int32_t(n))});
    a.Action(0x48);  // Less2
    a.Action(0x12);  // Not
    a.If(done);
    GetVariable(a, "i");
    a.Push({I::Int(1)});
    GetVariable(a, "a");
    a.Push({I::String("push")});
    a.CallMethod();
    a.Pop();
    a.Push({I::String("i")});
    GetVariable(a, "i");
    a.Action(0x50);  // Increment
    a.SetVariable();
    a.Jump(loop);
    a.Mark(done);
    a.Push({I::String("t"), I::String(","), I::Int(1)});
    GetVariable(a, "a");
    a.Push({I::String("join")});
    a.CallMethod();
    a.SetVariable();
    return a;
}

void DukRun(duk_context* ctx, const char* code)
{
    if (duk_peval_string(ctx, code) != 0)
        std::printf("duktape error: %s\n", duk_safe_to_string(ctx, -1));
    duk_pop(ctx);
}

struct Texts
{
    std::string ascii;
    std::string mixed;
};

Texts MakeTexts()
{
    Texts t;
    const char* asciiWords[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    const char* mixedWords[] = {"h\xC3\xA9llo", "w\xC3\xB6rld", "\xE4\xB8\xAD\xE6\x96\x87", "plain", "\xCE\xB1\xCE\xB2"};
    for (size_t i = 0; t.ascii.size() < kTextBytes; ++i)
    {
        t.ascii += asciiWords[i % 5];
        t.ascii += ',';
    }
    for (size_t i = 0; t.mixed.size() < kTextBytes; ++i)
    {
        t.mixed += mixedWords[i % 5];
        t.mixed += ',';
    }
    // The searched word appears only at the end.
    t.ascii += "needle";
    t.mixed += "needle";
    return t;
}

void Report(const char* name, const Timing& timing, const char* peerName)
{
    std::printf("%s: %.2f ms\n", name, timing.ours * 1000.0);
    std::printf("%s_%s: %.2f ms\n", name, peerName, timing.peer * 1000.0);
    std::printf("ratio: %.3f\n", timing.ratio);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        g_only = argv[1];
    if (!StartSdkSystem(nullptr) || !VMemory::GlobalHeap)
    {
        std::printf("kernel start-up failed\n");
        return 1;
    }
    OurWorld world;
    if (!world.Start())
    {
        std::printf("script world start-up failed\n");
        VKernel::Shutdown();
        return 1;
    }
    duk_context* duk = duk_create_heap_default();
    if (!duk)
    {
        std::printf("duktape start-up failed\n");
        return 1;
    }
    VASRunContext& ctx = world.Context();

    // ---- Numbers: NUMERIC against qsort, a compare function against duktape.
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> uniform(-1e6, 1e6);
    std::vector<double> numbers(kElements);
    std::vector<VASVariant> numberValues(kElements);
    duk_push_array(duk);
    for (uint32_t i = 0; i < kElements; ++i)
    {
        numbers[i] = uniform(random);
        numberValues[i] = VASVariant(numbers[i]);
        duk_push_number(duk, numbers[i]);
        duk_put_prop_index(duk, -2, i);
    }
    duk_put_global_string(duk, "numbers");

    VASActionBlock* numericSort = world.Compile(MethodScript("r", "arr", "sort", [](A& a) { a.Push({I::Int(16)}); }, 1));
    A compareScript;
    {
        A body;
        GetVariable(body, "a");
        GetVariable(body, "b");
        body.Action(0x0B);  // Subtract
        body.Return();
        compareScript.DefineFunction("byDifference", {"a", "b"}, body);
    }
    VASActionBlock* defineCompare = world.Compile(compareScript);
    VASActionBlock* functionSort = world.Compile(
        MethodScript("r", "arr", "sort", [](A& a) { GetVariable(a, "byDifference"); }, 1));
    VASActionBlock* defaultSort = world.Compile(MethodScript("r", "arr", "sort", nullptr, 0));
    if (!numericSort || !defineCompare || !functionSort || !defaultSort)
    {
        std::printf("script compile failed\n");
        return 1;
    }
    defineCompare->Run(ctx);

    auto freshNumbers = [&] { world.Set("arr", world.MakeArray(numberValues)); };
    if (Wanted("sort_numeric_100k"))
    {
        std::vector<double> scratch;
        const Timing timing = TimeInTurns({freshNumbers, [&] { numericSort->Run(ctx); }},
                                          {[&] { scratch = numbers; },
                                           [&] {
                                               std::qsort(scratch.data(), scratch.size(), sizeof(double),
                                                          [](const void* x, const void* y) {
                                                              double a = *static_cast<const double*>(x);
                                                              double b = *static_cast<const double*>(y);
                                                              return a < b ? -1 : a > b ? 1 : 0;
                                                          });
                                           }});
        Report("sort_numeric_100k", timing, "qsort");
    }
    if (Wanted("sort_function_100k"))
    {
        const Timing timing =
            TimeInTurns({freshNumbers, [&] { functionSort->Run(ctx); }},
                        {[&] { DukRun(duk, "var arr = numbers.slice();"); },
                         [&] { DukRun(duk, "arr.sort(function(a, b) { return a - b; });"); }});
        Report("sort_function_100k", timing, "duktape");
    }

    // ---- Strings: the default sort.
    std::vector<VASVariant> stringValues(kElements);
    duk_push_array(duk);
    for (uint32_t i = 0; i < kElements; ++i)
    {
        char text[32];
        std::snprintf(text, sizeof text, "s%08x", unsigned(random()));
        stringValues[i] = VASVariant(world.Lookup().Intern(text));
        duk_push_string(duk, text);
        duk_put_prop_index(duk, -2, i);
    }
    duk_put_global_string(duk, "strings");
    auto freshStrings = [&] { world.Set("arr", world.MakeArray(stringValues)); };
    if (Wanted("sort_strings_100k"))
    {
        const Timing timing = TimeInTurns({freshStrings, [&] { defaultSort->Run(ctx); }},
                                          {[&] { DukRun(duk, "var arr = strings.slice();"); },
                                           [&] { DukRun(duk, "arr.sort();"); }});
        Report("sort_strings_100k", timing, "duktape");
    }

    // ---- String methods on 1 MB texts.
    Texts texts = MakeTexts();
    VASActionBlock* split = world.Compile(MethodScript("r", "s", "split", [](A& a) { a.Push({I::String(",")}); }, 1));
    VASActionBlock* join = world.Compile(MethodScript("j", "r", "join", [](A& a) { a.Push({I::String(",")}); }, 1));
    VASActionBlock* indexOf =
        world.Compile(MethodScript("k", "s", "indexOf", [](A& a) { a.Push({I::String("needle")}); }, 1));
    if (!split || !join || !indexOf)
    {
        std::printf("script compile failed\n");
        return 1;
    }
    const struct
    {
        const char* name;
        const std::string* text;
    } kinds[] = {{"ascii", &texts.ascii}, {"mixed", &texts.mixed}};
    for (const auto& kind : kinds)
    {
        world.Set("s", VASVariant(world.Lookup().Intern(kind.text->c_str())));
        duk_push_lstring(duk, kind.text->data(), kind.text->size());
        duk_put_global_string(duk, "s");
        std::string name;
        auto nothing = [] {};

        name = std::string("split_1mb_") + kind.name;
        if (Wanted(name))
        {
            const Timing timing = TimeInTurns({nothing, [&] { split->Run(ctx); }},
                                              {nothing, [&] { DukRun(duk, "var r = s.split(',');"); }});
            Report(name.c_str(), timing, "duktape");
        }

        name = std::string("join_1mb_") + kind.name;
        if (Wanted(name))
        {
            // The pieces of this text are what is joined.
            split->Run(ctx);
            DukRun(duk, "var r = s.split(',');");
            const Timing timing = TimeInTurns({nothing, [&] { join->Run(ctx); }},
                                              {nothing, [&] { DukRun(duk, "var j = r.join(',');"); }});
            Report(name.c_str(), timing, "duktape");
        }

        name = std::string("index_of_1mb_") + kind.name;
        if (Wanted(name))
        {
            const Timing timing = TimeInTurns({nothing, [&] { indexOf->Run(ctx); }},
                                              {nothing, [&] { DukRun(duk, "var k = s.indexOf('needle');"); }});
            Report(name.c_str(), timing, "duktape");
        }
        // On ASCII text the character position is the byte position.
        if (Wanted(name) && kind.text == &texts.ascii && world.Get("k").ToNumber(ctx) != double(kind.text->size() - 6))
            std::printf("index_of_1mb_%s: wrong position\n", kind.name);
    }

    // ---- push then join of 100,000 elements.
    VASActionBlock* pushJoin = world.Compile(PushJoinScript(kElements));
    if (!pushJoin)
    {
        std::printf("script compile failed\n");
        return 1;
    }
    if (Wanted("push_join_100k"))
    {
        const Timing timing = TimeInTurns(
            {[] {}, [&] { pushJoin->Run(ctx); }},
            {[] {}, [&] { DukRun(duk, "var a = []; for (var i = 0; i < 100000; i++) a.push(i); var t = a.join(',');"); }});
        Report("push_join_100k", timing, "duktape");
    }

    for (VASActionBlock* block : {numericSort, defineCompare, functionSort, defaultSort, split, join, indexOf, pushJoin})
        block->Release();
    duk_destroy_heap(duk);
    // Values go before the atom table and heap they live in.
    numberValues.clear();
    stringValues.clear();
    world.Stop();
    VKernel::Shutdown();
    return 0;
}
