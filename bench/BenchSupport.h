#pragma once

// What the benchmarks share beside the test kit (tests/support: whole-file reads and
// writes, the corpus, inflation): median timings and an allocator that measures peak
// memory.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "kernel/heap/VSystemAllocator.h"

// One run of `work`, in seconds.
template <typename Work>
double Seconds(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of `repetitions` runs of `work`, in seconds.
template <typename Work>
double MedianSeconds(Work&& work, int repetitions = 7)
{
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

template <typename Work>
double MedianMs(Work&& work, int repetitions = 7)
{
    return MedianSeconds(work, repetitions) * 1000.0;
}

// The medians of `repetitions` runs each of our work and a peer's, the runs taking turns so
// that a change of load on a shared machine falls on both sides alike.
struct PairSeconds
{
    double ours = 0;
    double peer = 0;
};
template <typename Ours, typename Peer>
PairSeconds MedianSecondsInTurns(Ours&& ours, Peer&& peer, int repetitions = 7)
{
    std::vector<double> ourTimes;
    std::vector<double> peerTimes;
    for (int r = 0; r < repetitions; ++r)
    {
        ourTimes.push_back(Seconds(ours));
        peerTimes.push_back(Seconds(peer));
    }
    std::sort(ourTimes.begin(), ourTimes.end());
    std::sort(peerTimes.begin(), peerTimes.end());
    return {ourTimes[ourTimes.size() / 2], peerTimes[peerTimes.size() / 2]};
}

// The median of measured values.
double Median(std::vector<double> values);

// The converter's allocator that also counts the bytes outstanding and their peak.
class PeakAllocator : public VSystemAllocator
{
public:
    bool CreateHeaps(const VHeapDesc& desc) override { return StandardCreateHeaps(desc); }
    void DestroyHeaps() override;
    void* Alloc(size_t size, size_t alignment) override;
    void Free(void* p, size_t size, size_t alignment) override;
    void* Realloc(void* p, size_t oldSize, size_t newSize, size_t alignment) override;

    int64_t Peak() const { return m_peak.load(); }
    int64_t Current() const { return m_current.load(); }
    void ResetPeak() { m_peak.store(m_current.load()); }

private:
    void Add(int64_t bytes);

    std::atomic<int64_t> m_current{0};
    std::atomic<int64_t> m_peak{0};
};
