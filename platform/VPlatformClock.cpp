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

#if VPLATFORM_CLOCK_TSC

namespace
{
// The processor's time-stamp counter reads in a few nanoseconds where the system clock,
// behind a hypervisor, takes tens, and call timers read the clock twice per call. The
// counter is used only where the processor promises a constant rate that also runs on
// in sleep states (the invariant counter), and only once its rate has been measured
// against the monotonic clock over a stretch long enough for reading jitter to vanish in
// it; until then, and on any other machine, the monotonic clock answers.
class TscMicroseconds
{
public:
    uint64_t Now()
    {
        const uint64_t scale = m_scale.load(std::memory_order_acquire);
        if (scale == 0)
            return Measure();
        const uint64_t ticks = __rdtsc();
        // Counters of different processors may differ by a few ticks: a reading below
        // the base counts as the base, so time never runs back past it.
        const uint64_t since = ticks > m_baseTicks ? ticks - m_baseTicks : 0;
        return m_baseMicros + uint64_t((static_cast<unsigned __int128>(since) * scale) >> kScaleBits);
    }

private:
    enum State : int
    {
        kUnknown,
        kMeasuring,
        kBusy,
        kUnusable,
    };
    // Fraction bits of the scale: at 3 GHz a scale of about 5.9e9, so its rounding
    // error stays below one part in a billion.
    static constexpr unsigned kScaleBits = 44;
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

    // Kept out of Now, so that the counter's path saves no registers for it.
    __attribute__((noinline)) uint64_t Measure()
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
                m_baseTicks = ticks;
                m_baseMicros = nanos / 1000u;
                const unsigned __int128 scale =
                    (static_cast<unsigned __int128>(elapsedNanos) << kScaleBits) /
                    (static_cast<unsigned __int128>(elapsedTicks) * 1000u);
                m_scale.store(uint64_t(scale), std::memory_order_release);
            }
        }
        return nanos / 1000u;
    }

    // Microseconds per tick << kScaleBits; 0 until measured. The base is written before
    // the scale is published and never after.
    std::atomic<uint64_t> m_scale{0};
    uint64_t m_baseTicks = 0;
    uint64_t m_baseMicros = 0;
    std::atomic<int> m_state{kUnknown};
    uint64_t m_firstTicks = 0;
    uint64_t m_firstNanos = 0;
};

TscMicroseconds g_tscMicroseconds;
} // namespace

uint64_t VPlatformClock::Microseconds() { return g_tscMicroseconds.Now(); }

#else

uint64_t VPlatformClock::Microseconds() { return MonotonicNanoseconds() / 1000u; }

#endif
