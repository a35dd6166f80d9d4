// Alloc/free pairs per second of the kernel heap (page engine) and of the C runtime's
// malloc, on the same pre-generated work: a working set of slots, each step frees the
// block in a slot and allocates a new one there. Targets: ratio (small blocks) and
// ratio_mixed at most 1.0. ratio_small_hot (64 live blocks) is printed with no target:
// with so few blocks, pages empty and fill all the time, and the heap gives a page back
// the moment its last block is freed (its footprint drops at once), which malloc, keeping
// freed memory, never pays for.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VHeapEngine.h"
#include "kernel/heap/VMemoryHeap.h"
#include "sdk/SdkSystem.h"

namespace
{
struct Work
{
    std::vector<unsigned> slot;
    std::vector<unsigned> size;
};

Work MakeWork(size_t steps, unsigned slots, unsigned largeEvery, unsigned seed)
{
    std::mt19937 rng(seed);
    Work w;
    w.slot.resize(steps);
    w.size.resize(steps);
    for (size_t i = 0; i < steps; ++i)
    {
        w.slot[i] = rng() % slots;
        bool large = largeEvery && rng() % largeEvery == 0;
        w.size[i] = large ? 513 + rng() % 16000 : 16 + rng() % 497;
    }
    return w;
}

// Kept out of line so that a profiler shows each allocator's run as a function of its own.
template <typename AllocFn, typename FreeFn>
__attribute__((noinline)) double Run(const Work& w, unsigned slots, AllocFn alloc, FreeFn release)
{
    std::vector<void*> live(slots, nullptr);
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < w.slot.size(); ++i)
    {
        void*& s = live[w.slot[i]];
        release(s);
        s = alloc(w.size[i]);
        static_cast<unsigned char*>(s)[0] = static_cast<unsigned char>(i);
    }
    for (void*& s : live)
        release(s);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

struct Result
{
    double kernel;
    double malloc;
};

Result Measure(const Work& w, unsigned slots, VMemoryHeap* heap, int reps)
{
    std::vector<double> k, m;
    for (int r = 0; r < reps; ++r)
    {
        k.push_back(Run(
            w, slots, [heap](size_t n) { return heap->Alloc(n); }, [heap](void* p) { heap->Free(p); }));
        m.push_back(Run(
            w, slots, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); }));
    }
    return {Median(k), Median(m)};
}
}

// With an argument ("hot", "small" or "mixed") only that work is measured, and a second
// one sets the number of steps: both for profiling under an instruction counter.
int main(int argc, char** argv)
{
    const char* only = argc > 1 ? argv[1] : nullptr;
    auto runs = [only](const char* name) { return !only || std::strcmp(only, name) == 0; };
    VHeapEngine::SetDefaultMode(VHeapEngineMode::Pages);
    if (!StartSdkSystem())
        return 1;
    VMemoryHeap* heap = VMemory::GlobalHeap;

    const size_t steps = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000000;
    const unsigned slots = 4096;
    const int reps = 7;
    Work small = MakeWork(steps, slots, 0, 1);
    Work mixed = MakeWork(steps, slots, 20, 2);

    const unsigned hotSlots = 64;
    Work hot = MakeWork(steps, hotSlots, 0, 3);

    if (runs("hot"))
    {
        Result h = Measure(hot, hotSlots, heap, reps);
        std::printf("kernel_small_hot: %.0f pairs/s\n", steps / h.kernel);
        std::printf("malloc_small_hot: %.0f pairs/s\n", steps / h.malloc);
        std::printf("ratio_small_hot: %.3f\n", h.kernel / h.malloc);
        std::printf("ratio_small_hot_target: none (a page goes back the moment its last block is freed)\n");
    }
    if (runs("small"))
    {
        Result s = Measure(small, slots, heap, reps);
        std::printf("kernel_small: %.0f pairs/s\n", steps / s.kernel);
        std::printf("malloc_small: %.0f pairs/s\n", steps / s.malloc);
        std::printf("ratio: %.3f\n", s.kernel / s.malloc);
    }
    if (runs("mixed"))
    {
        Result x = Measure(mixed, slots, heap, reps);
        std::printf("kernel_mixed: %.0f pairs/s\n", steps / x.kernel);
        std::printf("malloc_mixed: %.0f pairs/s\n", steps / x.malloc);
        std::printf("ratio_mixed: %.3f\n", x.kernel / x.malloc);
    }
    VKernel::Shutdown();
    return 0;
}
