#pragma once

#include <atomic>
#include <cstdint>

// Flag words shared between threads: bits are set and cleared with a compare-exchange
// loop, so concurrent changes of other bits are never lost.
namespace VAtomic
{
// Clears the bits outside `mask`; returns the new value.
inline uint32_t AndFlags(std::atomic<uint32_t>& word, uint32_t mask)
{
    uint32_t old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, old & mask, std::memory_order_acq_rel, std::memory_order_relaxed))
    {
    }
    return old & mask;
}

// Sets the bits of `mask`; returns the new value.
inline uint32_t OrFlags(std::atomic<uint32_t>& word, uint32_t mask)
{
    uint32_t old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, old | mask, std::memory_order_acq_rel, std::memory_order_relaxed))
    {
    }
    return old | mask;
}
}
