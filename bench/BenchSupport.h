#pragma once

// What the benchmarks share: median timings and whole-file reads and writes.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

// The median of measured values.
double Median(std::vector<double> values);

// The whole file, or nothing when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
