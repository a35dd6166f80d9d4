// Lookups and insertions in the kernel hash set against std::unordered_map with the same
// keys and hash, medians of several repetitions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "kernel/VHashSet.h"
#include "kernel/VKernel.h"
#include "kernel/VSystemAllocator.h"
#include "platform/VPlatformMemory.h"

namespace
{
class BenchAllocator : public VSystemAllocator
{
public:
    bool CreateHeaps(const VHeapDesc& desc) override { return StandardCreateHeaps(desc); }
    void DestroyHeaps() override { VKernel::DestroyGlobalHeap(); }
    void* Alloc(size_t size, size_t alignment) override { return VPlatformMemory::AlignedAlloc(size, alignment); }
    void Free(void* p, size_t, size_t) override { VPlatformMemory::AlignedFree(p); }
    void* Realloc(void* p, size_t oldSize, size_t newSize, size_t alignment) override
    {
        return VPlatformMemory::AlignedRealloc(p, oldSize, newSize, alignment);
    }
};

struct KernelHash
{
    size_t operator()(uint32_t k) const { return VHashTraits<uint32_t>::Hash(k); }
};

constexpr uint32_t kKeys = 200000;
constexpr int kRepetitions = 9;

template <class F>
double MedianMs(F&& work)
{
    std::vector<double> times;
    for (int r = 0; r < kRepetitions; ++r)
    {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

volatile uint64_t g_sink;
}

int main()
{
    BenchAllocator allocator;
    VHeapDesc desc;
    desc.minAlignment = 16;
    desc.granularity = 0x4000;
    desc.reserve = 0x4000;
    desc.threshold = 0x40000;
    desc.heapId = 1;
    if (!VKernel::Startup(desc, &allocator))
        return 1;

    std::vector<uint32_t> keys(kKeys);
    for (uint32_t i = 0; i < kKeys; ++i)
        keys[i] = uint32_t((uint64_t(i + 1) * 2654435761u) & 0xFFFFFFFFu);

    double ourInsert = MedianMs([&] {
        VHashSet<uint32_t, uint32_t> set;
        for (uint32_t i = 0; i < kKeys; ++i)
            set.Add(keys[i], i);
        g_sink = set.Size();
    });
    double peerInsert = MedianMs([&] {
        std::unordered_map<uint32_t, uint32_t, KernelHash> map;
        for (uint32_t i = 0; i < kKeys; ++i)
            map.emplace(keys[i], i);
        g_sink = map.size();
    });

    VHashSet<uint32_t, uint32_t> set;
    std::unordered_map<uint32_t, uint32_t, KernelHash> map;
    for (uint32_t i = 0; i < kKeys; ++i)
    {
        set.Add(keys[i], i);
        map.emplace(keys[i], i);
    }
    // Half the lookups hit, half miss.
    double ourLookup = MedianMs([&] {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kKeys; ++i)
        {
            if (const uint32_t* v = set.Find(keys[i]))
                sum += *v;
            if (set.Find(keys[i] + 1))
                ++sum;
        }
        g_sink = sum;
    });
    double peerLookup = MedianMs([&] {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kKeys; ++i)
        {
            auto it = map.find(keys[i]);
            if (it != map.end())
                sum += it->second;
            if (map.find(keys[i] + 1) != map.end())
                ++sum;
        }
        g_sink = sum;
    });

    std::printf("hashset_insert_200k: %.3f ms\n", ourInsert);
    std::printf("unordered_map_insert_200k: %.3f ms\n", peerInsert);
    std::printf("hashset_lookup_400k: %.3f ms\n", ourLookup);
    std::printf("unordered_map_lookup_400k: %.3f ms\n", peerLookup);
    std::printf("ratio: %.3f\n", ourLookup / peerLookup);

    set.Clear();
    VKernel::Shutdown();
    return 0;
}
