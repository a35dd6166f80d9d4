// Insertions and lookups in the kernel hash set against std::unordered_map with the same
// keys and hash: 200,000 keys inserted into an empty set, then 400,000 lookups of which
// half miss; medians of several repetitions. ratio_insert and ratio: our time / the
// map's time for the insertions and for the lookups.
//
// Both run with the C runtime keeping freed blocks for reuse, as the converter sets it up
// before it exports (VPlatformMemory::KeepFreedBlocks). With the runtime's defaults it
// hands a set's tables of a megabyte and more back to the system when they are freed, so
// each repetition of ours would fault every page of its tables in anew (about 1,500
// pages) while the map's small nodes stay in malloc's free lists: the figure would time
// the system's page faults, not insertion.
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/containers/VHashSet.h"
#include "platform/VPlatformMemory.h"
#include "sdk/SdkSystem.h"

namespace
{
struct KernelHash
{
    size_t operator()(uint32_t k) const { return VHashTraits<uint32_t>::Hash(k); }
};

constexpr uint32_t kKeys = 200000;

volatile uint64_t g_sink;
}

int main()
{
    if (!StartSdkSystem())
        return 1;
    VPlatformMemory::KeepFreedBlocks(size_t(32) << 20);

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
    std::printf("ratio_insert: %.3f\n", ourInsert / peerInsert);
    std::printf("hashset_lookup_400k: %.3f ms\n", ourLookup);
    std::printf("unordered_map_lookup_400k: %.3f ms\n", peerLookup);
    std::printf("ratio: %.3f\n", ourLookup / peerLookup);

    set.Clear();
    VKernel::Shutdown();
    return 0;
}
