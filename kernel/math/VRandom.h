#pragma once

#include <cstdint>

// The kernel's pseudo-random generator: a lag-8 complementary multiply-with-carry
// generator whose state is filled by an xorshift sequence from the seed. No lock: each
// instance belongs to one thread.
class VRandom
{
public:
    // Seeded from the millisecond clock, so every run draws a different sequence.
    VRandom();
    explicit VRandom(uint32_t seed);

    void Seed(uint32_t x);
    uint32_t NextRandom();

    uint32_t GetStateWord(unsigned k) const { return m_q[k & 7]; }
    uint32_t GetCarry() const { return m_c; }
    uint32_t GetIndex() const { return m_i; }

    // The process-wide generator behind the script's random numbers; seeded before the
    // program's entry function runs. Used by the thread that advances movies.
    static VRandom Global;

private:
    uint32_t m_q[8];
    uint32_t m_c;
    uint32_t m_i;
};
