#pragma once

#include <atomic>
#include <cstdint>

// The monotonic clock of the operating system: it never runs backwards and is not moved
// by changes of the wall clock.
class VPlatformClock
{
public:
    // Milliseconds since an arbitrary fixed point (boot), in 64 bits: it does not wrap.
    static uint64_t Milliseconds();
    // The raw counter and its ticks per second (the counter counts nanoseconds).
    static uint64_t RawTicks();
    static uint64_t RawFrequency();
    // Monotonic microseconds, cheap enough to read twice around every call a profiler
    // times: the processor's own counter where it runs at a constant rate, scaled by a
    // rate measured against the monotonic clock shortly after the first reading. Its
    // start point is the monotonic clock's; it may drift from it by a few parts in a
    // million. Read in place once the rate is known, so that a timer pays for the
    // counter's reading and one multiplication, not for a call.
    static uint64_t Microseconds()
    {
        uint64_t micros;
        return CounterMicroseconds(&micros) ? micros : MicrosecondsUntilScaled();
    }
    // Microseconds's answer from the processor's counter, read in place, where its rate is
    // known; false where Microseconds answers from the monotonic clock (for callers
    // that keep a path without calls for the common case).
    static bool CounterMicroseconds(uint64_t* micros)
    {
#if defined(__x86_64__)
        const uint64_t scale = s_counter.scale.load(std::memory_order_acquire);
        if (scale != 0)
        {
            const uint64_t ticks = __builtin_ia32_rdtsc();
            // Counters of different processors may differ by a few ticks: a reading below
            // the base counts as the base, so time never runs back past it.
            const uint64_t since = ticks > s_counter.baseTicks ? ticks - s_counter.baseTicks : 0;
            *micros = s_counter.baseMicros +
                      uint64_t((static_cast<unsigned __int128>(since) * scale) >> CounterScale::kScaleBits);
            return true;
        }
#endif
        (void)micros;
        return false;
    }

private:
    // The processor counter's conversion to microseconds, published once its rate is
    // measured.
    struct CounterScale
    {
        // Fraction bits of the scale: at 3 GHz a scale of about 5.9e9, so its rounding
        // error stays below one part in a billion.
        static constexpr unsigned kScaleBits = 44;
        // Microseconds per tick << kScaleBits; 0 until measured (and for good where the
        // counter cannot be used). The base is written before the scale is published
        // and never after.
        std::atomic<uint64_t> scale{0};
        uint64_t baseTicks = 0;
        uint64_t baseMicros = 0;
    };
    static CounterScale s_counter;

    // The monotonic clock's answer while the counter's rate is being measured, or where
    // it cannot be used; it measures the rate along the way.
    static uint64_t MicrosecondsUntilScaled();
};
