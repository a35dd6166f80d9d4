// Script heap figures: a million plain script objects in rings of ten, each object also
// linking one object of another ring, are built, released from outside and reclaimed by
// the cycle collector; the pause of that collection, the objects it frees per second,
// the peak memory of the run and the bytes an object and an atom (a million distinct
// 8-byte names) take; also the pause of a collection over the same graph while it is
// still held, which keeps everything. The peer, measured in the same run on the same
// graph, is duktape: its heap drops the holding array and one mark-and-sweep reclaims
// the cycles.
// ratio: our collection pause / duktape's.

#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <duktape.h>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VMemoryHeap.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASAtom.h"
#include "script/vm/values/VASVariant.h"
#include "sdk/SdkSystem.h"

namespace
{
constexpr uint32_t kObjects = 1000000;
constexpr uint32_t kRing = 10;
constexpr int kRepetitions = 5;

PeakAllocator g_allocator;

// The graph both sides build: object i links "next" within its ring and "cross" into
// another ring.
struct Graph
{
    std::vector<uint32_t> next;
    std::vector<uint32_t> cross;
};

Graph MakeGraph(uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint32_t rings = kObjects / kRing;
    Graph g;
    g.next.resize(kObjects);
    g.cross.resize(kObjects);
    for (uint32_t i = 0; i < kObjects; ++i)
    {
        const uint32_t ring = i / kRing;
        g.next[i] = ring * kRing + (i % kRing + 1) % kRing;
        const uint32_t other = (ring + 1 + rng() % (rings - 1)) % rings;
        g.cross[i] = other * kRing + rng() % kRing;
    }
    return g;
}

struct Run
{
    double build = 0;
    double release = 0;
    double pause = 0;
    double livePause = 0;  // ours only
    uint64_t freed = 0;
    double bytesPerObject = 0;
    int64_t peak = 0;
};

// One movie instance's script memory, as a movie root sets it up.
struct ScriptMemory
{
    VMemoryHeap* heap = nullptr;
    VASAtomTable* atoms = nullptr;
    VASCycleCollector* collector = nullptr;
    VASRuntime* runtime = nullptr;

    struct RuntimeHolder : VHeapObject
    {
        RuntimeHolder(VMemoryHeap* h, VASAtomTable* a, VASCycleCollector* c) : runtime(h, a, c) {}
        VASRuntime runtime;
    };
    RuntimeHolder* holder = nullptr;

    bool Start()
    {
        VHeapDesc desc;
        heap = VMemory::GlobalHeap->CreateChildHeap("ScriptHeapBench", desc);
        if (!heap)
            return false;
        atoms = VASAtomTable::Create(heap);
        collector = atoms ? new (heap) VASCycleCollector() : nullptr;
        holder = collector ? new (heap) RuntimeHolder(heap, atoms, collector) : nullptr;
        runtime = holder ? &holder->runtime : nullptr;
        return runtime != nullptr;
    }
    void Stop()
    {
        delete holder;
        if (collector)
            collector->Release();
        if (atoms)
            atoms->Release();
        if (heap)
            heap->Release();
    }
};

bool RunOurs(const Graph& g, Run* run)
{
    ScriptMemory memory;
    const int64_t base = g_allocator.Current();
    g_allocator.ResetPeak();
    if (!memory.Start())
        return false;
    VASLookupContext lookup;
    lookup.runtime = memory.runtime;
    lookup.version = 7;
    VASCycleCollector* collector = memory.collector;
    VASProtoObject* objectPrototype = VASProtoObject::Create(lookup, nullptr);
    if (!objectPrototype)
        return false;
    // Names and objects go before the memory they live in.
    VASAtom next = lookup.Intern("next");
    VASAtom cross = lookup.Intern("cross");

    const size_t usedBefore = memory.heap->GetUsedSpace();
    std::vector<VASScriptObject*> objects(kObjects);
    bool ok = true;
    run->build = Seconds([&] {
        for (uint32_t i = 0; i < kObjects && ok; ++i)
        {
            objects[i] = VASScriptObject::Create(lookup, objectPrototype);
            ok = objects[i] != nullptr;
        }
        VASVariant value;
        for (uint32_t i = 0; i < kObjects && ok; ++i)
        {
            value.SetObject(objects[g.next[i]]);
            ok = objects[i]->SetMemberRaw(lookup, next, value, 0);
            value.SetObject(objects[g.cross[i]]);
            ok = ok && objects[i]->SetMemberRaw(lookup, cross, value, 0);
        }
    });
    if (!ok)
        return false;
    // Linking buffered every object as a possible root: a collection over the live
    // graph, which keeps everything, empties the buffer and gives its pages back.
    run->livePause = Seconds([&] { collector->CollectAndShrink(); });
    run->bytesPerObject = double(memory.heap->GetUsedSpace() - usedBefore) / kObjects;

    run->release = Seconds([&] {
        for (VASScriptObject* object : objects)
            object->ReleaseChecked();
    });
    VASCycleCollector::Totals totals;
    run->pause = Seconds([&] { collector->Collect(&totals); });
    run->freed = totals.objectsFreed;
    run->peak = g_allocator.Peak() - base;

    next = VASAtom();
    cross = VASAtom();
    objectPrototype->ReleaseChecked();
    memory.Stop();
    return true;
}

// duktape's allocation functions with a size header, counting the bytes live and peak.
struct DukCounter
{
    int64_t current = 0;
    int64_t peak = 0;
};
constexpr size_t kDukHeader = 16;

void* DukAlloc(void* udata, duk_size_t size)
{
    if (size == 0)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kDukHeader));
    if (!block)
        return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    auto* counter = static_cast<DukCounter*>(udata);
    counter->current += int64_t(size);
    if (counter->current > counter->peak)
        counter->peak = counter->current;
    return block + kDukHeader;
}

void DukFree(void* udata, void* ptr)
{
    if (!ptr)
        return;
    unsigned char* block = static_cast<unsigned char*>(ptr) - kDukHeader;
    static_cast<DukCounter*>(udata)->current -= int64_t(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

void* DukRealloc(void* udata, void* ptr, duk_size_t size)
{
    if (!ptr)
        return DukAlloc(udata, size);
    if (size == 0)
    {
        DukFree(udata, ptr);
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(ptr) - kDukHeader;
    const size_t old = *reinterpret_cast<size_t*>(block);
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kDukHeader));
    if (!grown)
        return nullptr;
    *reinterpret_cast<size_t*>(grown) = size;
    auto* counter = static_cast<DukCounter*>(udata);
    counter->current += int64_t(size) - int64_t(old);
    if (counter->current > counter->peak)
        counter->peak = counter->current;
    return grown + kDukHeader;
}

bool RunDuktape(const Graph& g, Run* run)
{
    DukCounter counter;
    duk_context* ctx = duk_create_heap(DukAlloc, DukRealloc, DukFree, &counter, nullptr);
    if (!ctx)
        return false;
    const int64_t before = counter.current;
    run->build = Seconds([&] {
        duk_push_array(ctx);
        for (uint32_t i = 0; i < kObjects; ++i)
        {
            duk_push_object(ctx);
            duk_put_prop_index(ctx, -2, i);
        }
        for (uint32_t i = 0; i < kObjects; ++i)
        {
            duk_get_prop_index(ctx, -1, i);
            duk_get_prop_index(ctx, -2, g.next[i]);
            duk_put_prop_string(ctx, -2, "next");
            duk_get_prop_index(ctx, -2, g.cross[i]);
            duk_put_prop_string(ctx, -2, "cross");
            duk_pop(ctx);
        }
    });
    run->release = Seconds([&] { duk_pop(ctx); });
    // Dropping the holding array freed it alone: what stays is the graph.
    const int64_t graphBytes = counter.current - before;
    run->bytesPerObject = double(graphBytes) / kObjects;
    run->pause = Seconds([&] { duk_gc(ctx, 0); });
    // duktape counts no objects: the graph counts as freed when its bytes came back.
    const int64_t reclaimed = before + graphBytes - counter.current;
    run->freed = reclaimed >= graphBytes - graphBytes / 100 ? kObjects : 0;
    run->peak = counter.peak;
    duk_destroy_heap(ctx);
    return true;
}

// Interns a million distinct 8-byte names in a fresh table and answers the heap bytes
// each took.
double BytesPerAtom()
{
    VHeapDesc desc;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("ScriptAtomBench", desc);
    if (!heap)
        return 0;
    VASAtomTable* table = VASAtomTable::Create(heap);
    if (!table)
    {
        heap->Release();
        return 0;
    }
    const size_t before = heap->GetUsedSpace();
    std::vector<VASAtom> names;
    names.reserve(kObjects);
    char text[16];
    for (uint32_t i = 0; i < kObjects; ++i)
    {
        std::snprintf(text, sizeof text, "n%07u", unsigned(i));
        names.emplace_back(table->Intern(text, 8));
    }
    const bool distinct = table->GetNodeCount() >= kObjects;
    const double bytes = double(heap->GetUsedSpace() - before) / kObjects;
    names.clear();
    table->Release();
    heap->Release();
    return distinct ? bytes : 0;
}
} // namespace

int main()
{
    if (!StartSdkSystem(&g_allocator) || !VMemory::GlobalHeap)
    {
        std::printf("kernel start-up failed\n");
        return 1;
    }
    const Graph graph = MakeGraph(33);
    std::vector<Run> ours, theirs;
    for (int r = 0; r < kRepetitions; ++r)
    {
        Run a, b;
        if (!RunOurs(graph, &a) || !RunDuktape(graph, &b))
        {
            std::printf("script heap run failed\n");
            VKernel::Shutdown();
            return 1;
        }
        ours.push_back(a);
        theirs.push_back(b);
    }
    auto median = [](const std::vector<Run>& runs, auto field) {
        std::vector<double> values;
        for (const Run& run : runs)
            values.push_back(double(field(run)));
        return Median(values);
    };
    const double pause = median(ours, [](const Run& r) { return r.pause; });
    const double peerPause = median(theirs, [](const Run& r) { return r.pause; });
    const double freed = median(ours, [](const Run& r) { return r.freed; });
    const double peerFreed = median(theirs, [](const Run& r) { return r.freed; });
    const double mb = 1024.0 * 1024.0;

    std::printf("script_heap_objects_freed: %.0f objects\n", freed);
    std::printf("script_heap_build: %.1f ms\n", median(ours, [](const Run& r) { return r.build; }) * 1000.0);
    std::printf("script_heap_release: %.1f ms\n", median(ours, [](const Run& r) { return r.release; }) * 1000.0);
    std::printf("script_heap_pause: %.1f ms\n", pause * 1000.0);
    std::printf("script_heap_freed_per_second: %.0f objects/s\n", pause > 0 ? freed / pause : 0.0);
    std::printf("script_heap_live_pause: %.1f ms\n", median(ours, [](const Run& r) { return r.livePause; }) * 1000.0);
    std::printf("script_heap_peak_memory: %.1f MB\n", median(ours, [](const Run& r) { return r.peak; }) / mb);
    std::printf("script_object_bytes: %.1f bytes\n", median(ours, [](const Run& r) { return r.bytesPerObject; }));
    std::printf("script_atom_bytes: %.1f bytes\n", BytesPerAtom());
    std::printf("duktape_objects_freed: %.0f objects\n", peerFreed);
    std::printf("duktape_build: %.1f ms\n", median(theirs, [](const Run& r) { return r.build; }) * 1000.0);
    std::printf("duktape_release: %.1f ms\n", median(theirs, [](const Run& r) { return r.release; }) * 1000.0);
    std::printf("duktape_pause: %.1f ms\n", peerPause * 1000.0);
    std::printf("duktape_freed_per_second: %.0f objects/s\n", peerPause > 0 ? peerFreed / peerPause : 0.0);
    std::printf("duktape_peak_memory: %.1f MB\n", median(theirs, [](const Run& r) { return r.peak; }) / mb);
    std::printf("duktape_object_bytes: %.1f bytes\n", median(theirs, [](const Run& r) { return r.bytesPerObject; }));
    std::printf("ratio: %.2f\n", peerPause > 0 ? pause / peerPause : 0.0);
    VKernel::Shutdown();
    return 0;
}
