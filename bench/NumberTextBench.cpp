// Script number text: VAS_NumberToString over a million doubles of mixed magnitudes
// (integers, fractions, tiny and huge values) against the C library's "%.14g" (the peer)
// and the bare std::to_chars it is built on, in the same run.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchSupport.h"
#include "script/vm/values/VASNumberText.h"

namespace
{
// Each timed pass stores its summed text length here. The volatile write must be kept by the
// compiler, so the conversions that feed it cannot be dropped as dead work.
volatile size_t g_sink = 0;
}

int main()
{
    // The fixed seed makes every run with the same library draw the same values.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::vector<double> values;
    const size_t count = 1000000;
    values.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        double v;
        switch (i % 4)
        {
        // The remainder, 0 to 2000000, turns signed before the subtraction; in unsigned arithmetic
        // anything below 1000000 would wrap to a huge value.
        case 0: v = double(int64_t(random() % 2000001) - 1000000); break;             // integers
        case 1: v = (unit(random) - 0.5) * 2000.0; break;                             // fractions
        case 2: v = unit(random) * std::pow(10.0, exponent(random)); break;           // magnitudes
        // Dividing by 8 leaves fractions that a double holds exactly. The i % 3 factor adds 0, 3e9
        // or 6e9: i = 3 stays below 12500, i = 7 lands just above 3e9.
        default: v = double(int64_t(random() % 100000)) / 8.0 + 3e9 * (i % 3); break; // beyond 32 bits
        }
        values.push_back(v);
    }

    const double ours = MedianSeconds(
        [&] {
            size_t total = 0;
            char buffer[40];
            for (double v : values)
                total += std::strlen(VAS_NumberToString(v, buffer, sizeof buffer, 10));
            g_sink = total;
        },
        5);
    const double peer = MedianSeconds(
        [&] {
            size_t total = 0;
            char buffer[40];
            for (double v : values)
                total += size_t(std::snprintf(buffer, sizeof buffer, "%.14g", v));
            g_sink = total;
        },
        5);
    // std::to_chars writes no terminating zero, so the length comes from the returned end pointer
    // and not from strlen.
    const double bare = MedianSeconds(
        [&] {
            size_t total = 0;
            char buffer[40];
            for (double v : values)
                total += size_t(std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 14).ptr -
                                buffer);
            g_sink = total;
        },
        5);
    // Seconds per pass over a million values, scaled to nanoseconds each: 0.05 s gives 50 ns.
    std::printf("number_to_string: %.1f ns\n", ours / double(count) * 1e9);
    std::printf("snprintf_14g: %.1f ns\n", peer / double(count) * 1e9);
    std::printf("to_chars_14g: %.1f ns\n", bare / double(count) * 1e9);
    std::printf("ratio: %.3f\n", ours / peer);
    return 0;
}
