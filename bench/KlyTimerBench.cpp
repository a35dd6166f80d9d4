// The cost of the profiler's call timers on the host interface: 1,000,000
// QvxMovieRoot::GetVariable calls of a movie whose advance-side statistics are set (the
// timers run at profile level 0, as every host call's timer does), against the same calls
// with the statistics taken away, where a timer is one null test (the timers compiled
// out cost the same within noise). Then 4 movies on 4 threads, 250,000 calls each, the
// same two ways: every timer reads the one server's profile level.
// ratio = timed / untimed; the goal is at most 1.5.

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/QvxValue.h"
#include "kernel/VKernel.h"
#include "player/QvxMovieRoot.h"
#include "tests/support/ActionAssembler.h"
#include "tests/support/HeadlessHost.h"
#include "tests/support/SwfWriter.h"
#include "tests/support/TempDir.h"
#include "tool/SdkSystem.h"

namespace
{
constexpr int kCalls = 1000000;
constexpr int kThreads = 4;

// A movie whose first frame sets _root.v = 5.
std::vector<uint8_t> Movie()
{
    ActionAssembler a;
    a.Push({ActionAssembler::Item::String("v"), ActionAssembler::Item::Int(5)});
    a.SetVariable();
    a.End();
    SwfMovie movie;
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    return movie.Build('F');
}

struct Side
{
    VCallStats* advance;
    VCallStats* display;
};

void Calls(QvxMovieRoot* root, int count)
{
    QvxValue value;
    for (int i = 0; i < count; ++i)
        root->GetVariable(&value, "v");
}

// Seconds for the calls on every host at once, one thread each.
double Parallel(std::vector<HeadlessHost*>& hosts, int count)
{
    return Seconds([&] {
        std::vector<std::thread> threads;
        for (HeadlessHost* host : hosts)
            threads.emplace_back([host, count] { Calls(host->Root(), count); });
        for (std::thread& thread : threads)
            thread.join();
    });
}
} // namespace

int main()
{
    if (!StartSdkSystem())
        return 1;
    {
        TempDir dir;
        const std::vector<uint8_t> bytes = Movie();
        dir.WriteFile("v.swf", std::string(bytes.begin(), bytes.end()));
        std::vector<HeadlessHost*> hosts;
        std::vector<Side> sides;
        for (int i = 0; i < kThreads; ++i)
        {
            HeadlessHost* host = new HeadlessHost();
            if (!host->Open(dir.Path(), "v.swf"))
            {
                std::fprintf(stderr, "cannot open the movie: %s\n", host->Error().c_str());
                return 1;
            }
            hosts.push_back(host);
            sides.push_back(Side{host->Root()->GetAdvanceStats(), host->Root()->GetDisplayStats()});
        }
        QvxMovieRoot* root = hosts[0]->Root();
        if (!sides[0].advance)
        {
            std::fprintf(stderr, "the movie has no statistics\n");
            return 1;
        }

        auto untimed = [&] {
            for (HeadlessHost* host : hosts)
                host->Root()->SetCallStats(nullptr, nullptr);
        };
        auto timed = [&] {
            for (size_t i = 0; i < hosts.size(); ++i)
                hosts[i]->Root()->SetCallStats(sides[i].advance, sides[i].display);
        };

        // Timed and untimed runs alternate in slices of 10,000 calls, so that both see
        // the same load on a busy machine, and the median slice of each drops the slices
        // the thread was held up in; the statistics are cleared after every timed slice
        // so that each fills the same tables.
        constexpr int kSlice = 10000;
        std::vector<double> timedRuns, untimedRuns, timedParallelRuns, untimedParallelRuns;
        for (int r = 0; r < 5 * kCalls / kSlice; ++r)
        {
            timed();
            timedRuns.push_back(Seconds([&] { Calls(root, kSlice); }));
            root->CollectStats(nullptr, true);
            untimed();
            untimedRuns.push_back(Seconds([&] { Calls(root, kSlice); }));
        }
        const double timedSeconds = Median(timedRuns) * (kCalls / kSlice);
        const double untimedSeconds = Median(untimedRuns) * (kCalls / kSlice);
        std::printf("getvariable_timed: %.1f ns\n", timedSeconds * 1e9 / kCalls);
        std::printf("getvariable_untimed: %.1f ns\n", untimedSeconds * 1e9 / kCalls);
        std::printf("ratio: %.3f\n", timedSeconds / untimedSeconds);

        for (int r = 0; r < 7; ++r)
        {
            timed();
            timedParallelRuns.push_back(Parallel(hosts, kCalls / kThreads));
            for (HeadlessHost* host : hosts)
                host->Root()->CollectStats(nullptr, true);
            untimed();
            untimedParallelRuns.push_back(Parallel(hosts, kCalls / kThreads));
        }
        const double timedParallel = Median(timedParallelRuns);
        const double untimedParallel = Median(untimedParallelRuns);
        std::printf("getvariable_4_threads_timed: %.1f ms\n", timedParallel * 1e3);
        std::printf("getvariable_4_threads_untimed: %.1f ms\n", untimedParallel * 1e3);
        std::printf("ratio: %.3f\n", timedParallel / untimedParallel);

        timed();
        for (HeadlessHost* host : hosts)
        {
            host->Close();
            delete host;
        }
    }
    VKernel::Shutdown();
    return 0;
}
