// Kernel string figures: the number reader against the C library's strtod (the peer),
// UTF-8 decoding, sharing copies and buffer appends.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/text/VString.h"
#include "kernel/text/VStringBuffer.h"
#include "kernel/text/VUTF8.h"
#include "sdk/SdkSystem.h"

namespace
{
// Times four kernel string operations in turn and prints a figure for each; only number reading is
// set against a peer, over the same texts. Each timed lambda folds its results into a local and
// stores that in one of these volatile sinks, a write the compiler must keep, so the measured work
// can't be dropped as unused. The string and buffer figures come after kernel start-up, since they
// run only once the global heap exists.
volatile double g_sink = 0;
volatile size_t g_count = 0;
}

int main()
{
    // Numbers as scripts write them.
    std::vector<std::string> numbers;
    for (int i = 0; i < 1000; ++i)
    {
        // Three shapes in turn: i = 0 gives the integer "-3000", i = 1 the fraction "0.142857",
        // and i = 2 a 17-digit value near 2.857e-06 in exponent form.
        char text[64];
        if (i % 3 == 0)
            snprintf(text, sizeof text, "%d", i * 7919 - 3000);
        else if (i % 3 == 1)
            snprintf(text, sizeof text, "%.6f", i / 7.0);
        else
            snprintf(text, sizeof text, "%.17g", i / 7.0 * 1e-5);
        numbers.push_back(text);
    }
    const int passes = 200;
    const double ours = MedianSeconds([&] {
        double sum = 0;
        for (int p = 0; p < passes; ++p)
            for (const std::string& n : numbers)
                sum += VString::StringToDouble(n.c_str(), nullptr);
        g_sink = sum;
    });
    const double peer = MedianSeconds([&] {
        double sum = 0;
        for (int p = 0; p < passes; ++p)
            for (const std::string& n : numbers)
                sum += strtod(n.c_str(), nullptr);
        g_sink = sum;
    });
    // 200 passes over 1000 texts make 200,000 conversions, the divisor for both per-call times.
    const double conversions = double(passes) * numbers.size();
    printf("string_to_double: %.1f ns\n", ours / conversions * 1e9);
    printf("strtod: %.1f ns\n", peer / conversions * 1e9);
    printf("ratio: %.3f\n", ours / peer);

    std::string text;
    // Each round adds 14 bytes holding 8 characters, of one to four bytes each, so the text comes
    // to 280,000 bytes.
    for (int i = 0; i < 20000; ++i)
        text += "abc \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
    const double decode = MedianSeconds([&] {
        size_t count = 0;
        for (int p = 0; p < 20; ++p)
            count += VUTF8::GetCharCount(text.c_str());
        g_count = count;
    });
    printf("utf8_decode: %.1f MB/s\n", 20.0 * text.size() / decode / 1e6);
    if (!StartSdkSystem() || !VMemory::GlobalHeap)
    {
        printf("kernel start-up failed\n");
        return 1;
    }
    {
        // The enclosing block destroys this string before the kernel shuts down.
        const VString source("a movie clip instance name");
        const int copies = 1000000;
        const double copy = MedianSeconds([&] {
            size_t total = 0;
            for (int i = 0; i < copies; ++i)
            {
                VString c(source);
                total += c.GetSize();
            }
            g_count = total;
        });
        printf("string_copy: %.1f ns\n", copy / copies * 1e9);

        const int appends = 100000;
        const double append = MedianSeconds([&] {
            // A new buffer for each run, so growth from empty is part of the figure.
            VStringBuffer buffer;
            for (int i = 0; i < appends; ++i)
                buffer.AppendText("line of text\n", -1);
            g_count = buffer.GetSize();
        });
        printf("buffer_append: %.1f ns\n", append / appends * 1e9);
    }
    VKernel::Shutdown();
    return 0;
}
