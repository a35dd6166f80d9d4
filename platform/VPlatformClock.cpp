#include "platform/VPlatformClock.h"

#include <atomic>
#include <ctime>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#define VPLATFORM_CLOCK_TSC 1
#endif

static uint64_t MonotonicNanoseconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t VPlatformClock::Milliseconds() { return MonotonicNanoseconds() / 1000000ull; }

uint64_t VPlatformClock::RawTicks() { return MonotonicNanoseconds(); }

uint64_t VPlatformClock::RawFrequency() { return 1000000000ull; }

VPlatformClock::CounterScale VPlatformClock::s_counter;

#if VPLATFORM_CLOCK_TSC

namespace
{
// The processor's time-stamp counter reads in a few nanoseconds where the system clock,
// behind a hypervisor, takes tens, and call timers read the clock twice per call. The
// counter is used only where the processor promises a constant rate that also runs on
// in sleep states (the invariant counter), and only once its rate has been measured
// against the monotonic clock over a stretch long enough for reading jitter to vanish in
// it; until then, and on any other machine, the monotonic clock answers.
class CounterRate
{
public:
    // The monotonic clock's microseconds; measures the rate on the way and, once it is
    // known, publishes the base and then the scale.
    __attribute__((noinline)) uint64_t Measure(std::atomic<uint64_t>& scale, uint64_t& baseTicks,
                                               uint64_t& baseMicros, unsigned scaleBits)
    {
        // The counter is read between two clock readings; a pair the thread was held up
        // in (a busy machine) is not used to measure the rate.
        const uint64_t before = MonotonicNanoseconds();
        const uint64_t ticks = __rdtsc();
        const uint64_t after = MonotonicNanoseconds();
        const uint64_t nanos = before + (after - before) / 2;
        if (after - before > kPairNanoseconds)
            return nanos / 1000u;
        int state = m_state.load(std::memory_order_acquire);
        if (state == kUnknown && m_state.compare_exchange_strong(state, kBusy, std::memory_order_acquire))
        {
            m_firstNanos = nanos;
            m_firstTicks = ticks;
            m_state.store(IsInvariant() ? kMeasuring : kUnusable, std::memory_order_release);
        }
        else if (state == kMeasuring && nanos > m_firstNanos && nanos - m_firstNanos >= kMeasureNanoseconds &&
                 m_state.compare_exchange_strong(state, kBusy, std::memory_order_acquire))
        {
            const uint64_t elapsedTicks = ticks > m_firstTicks ? ticks - m_firstTicks : 0;
            const uint64_t elapsedNanos = nanos - m_firstNanos;
            // A rate outside 10 MHz to 100 GHz means a counter that cannot be trusted
            // (stopped, or changed under a virtual machine).
            if (elapsedTicks < elapsedNanos / 100 || elapsedTicks / 100 > elapsedNanos)
            {
                m_state.store(kUnusable, std::memory_order_release);
            }
            else
            {
                baseTicks = ticks;
                baseMicros = nanos / 1000u;
                const unsigned __int128 measured =
                    (static_cast<unsigned __int128>(elapsedNanos) << scaleBits) /
                    (static_cast<unsigned __int128>(elapsedTicks) * 1000u);
                scale.store(uint64_t(measured), std::memory_order_release);
            }
        }
        return nanos / 1000u;
    }

private:
    enum State : int
    {
        kUnknown,
        kMeasuring,
        kBusy,
        kUnusable,
    };
    // Length of the measurement: clock readings jitter by well under a microsecond, an
    // error of a few parts in a million over this stretch.
    static constexpr uint64_t kMeasureNanoseconds = 50000000;
    // The widest gap between the clock readings around a counter reading that is used.
    static constexpr uint64_t kPairNanoseconds = 10000;

    static bool IsInvariant()
    {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000007u)
            return false;
        if (!__get_cpuid(0x80000007u, &a, &b, &c, &d))
            return false;
        return (d & (1u << 8)) != 0;
    }

    std::atomic<int> m_state{kUnknown};
    uint64_t m_firstTicks = 0;
    uint64_t m_firstNanos = 0;
};

CounterRate g_counterRate;
} // namespace

uint64_t VPlatformClock::MicrosecondsUntilScaled()
{
    return g_counterRate.Measure(s_counter.scale, s_counter.baseTicks, s_counter.baseMicros, CounterScale::kScaleBits);
}

#else

uint64_t VPlatformClock::MicrosecondsUntilScaled() { return MonotonicNanoseconds() / 1000u; }

#endif
