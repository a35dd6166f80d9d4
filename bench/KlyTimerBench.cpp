// The cost of the profiler's call timers on the host interface: 1,000,000
// QvxMovieRoot::GetVariable calls of a movie whose advance-side statistics are set (the
// timers run at profile level 0, as every host call's timer does), against the same calls
// with the statistics taken away, where a timer is one null test (the timers compiled
// out cost the same within noise). Then 4 movies on 4 threads, 250,000 calls each, the
// same two ways: every timer reads the one server's profile level.
// ratio = timed / untimed; the goal is at most 1.5.
//
// On a machine shared with other work a whole run is at the mercy of the scheduler, so
// both parts time short slices of calls, timed and untimed in turn, and scale the
// median slice up to the whole count: a slice the thread was held up in, or that ran
// beside a busy neighbour, drops out of the median instead of moving the figure.

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/QvxValue.h"
#include "kernel/VKernel.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "sdk/SdkSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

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

// Threads made once that run one round of work at a time, all together: a round starts
// when every thread has finished the last one and the caller has set up the next, so
// thread start-up stays out of the figures and the threads overlap as they would in a
// host that plays several movies at once.
class Crew
{
public:
    explicit Crew(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this, i] { Serve(i); });
    }
    ~Crew()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stopping = true;
            ++m_round;
        }
        m_start.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // Runs work(thread index) on every thread at once and waits for all.
    void Run(std::function<void(int)> work)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_work = std::move(work);
        m_running = int(m_threads.size());
        ++m_round;
        m_start.notify_all();
        m_done.wait(lock, [this] { return m_running == 0; });
    }

private:
    void Serve(int index)
    {
        uint64_t seen = 0;
        for (;;)
        {
            std::function<void(int)> work;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_start.wait(lock, [&] { return m_round != seen; });
                seen = m_round;
                if (m_stopping)
                    return;
                work = m_work;
            }
            work(index);
            std::lock_guard<std::mutex> guard(m_mutex);
            if (--m_running == 0)
                m_done.notify_one();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_start;
    std::condition_variable m_done;
    std::function<void(int)> m_work;
    uint64_t m_round = 0;
    int m_running = 0;
    bool m_stopping = false;
};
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

        // Each thread plays its own movie and switches its own timers on and off (the
        // statistics belong to the thread that runs the movie); a round is one timed and
        // one untimed slice per thread, in turns that swap every round, and each thread
        // times its own slices. The threads run 250,000 calls each way several times.
        constexpr int kParallelSlice = 10000;
        constexpr int kRounds = 5 * (kCalls / kThreads) / kParallelSlice;
        std::vector<std::vector<double>> timedSlices(kThreads), untimedSlices(kThreads);
        {
            Crew crew(kThreads);
            for (int r = 0; r < kRounds; ++r)
                crew.Run([&](int t) {
                    QvxMovieRoot* own = hosts[size_t(t)]->Root();
                    for (int turn = 0; turn < 2; ++turn)
                    {
                        if ((turn + r) % 2 == 0)
                        {
                            own->SetCallStats(sides[size_t(t)].advance, sides[size_t(t)].display);
                            timedSlices[size_t(t)].push_back(Seconds([&] { Calls(own, kParallelSlice); }));
                            own->CollectStats(nullptr, true);
                        }
                        else
                        {
                            own->SetCallStats(nullptr, nullptr);
                            untimedSlices[size_t(t)].push_back(Seconds([&] { Calls(own, kParallelSlice); }));
                        }
                    }
                });
        }
        for (int t = 0; t < kThreads; ++t)
        {
            timedParallelRuns.insert(timedParallelRuns.end(), timedSlices[size_t(t)].begin(),
                                     timedSlices[size_t(t)].end());
            untimedParallelRuns.insert(untimedParallelRuns.end(), untimedSlices[size_t(t)].begin(),
                                       untimedSlices[size_t(t)].end());
        }
        const double timedParallel = Median(timedParallelRuns) * (kCalls / kThreads / kParallelSlice);
        const double untimedParallel = Median(untimedParallelRuns) * (kCalls / kThreads / kParallelSlice);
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
