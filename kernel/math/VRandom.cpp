/*
 * Fills eight state words from the seed and then replaces one word per draw, passing the high half
 * of the product on as the carry.
 */
#include "kernel/math/VRandom.h"

#include "kernel/VClock.h"

VRandom VRandom::Global;

static constexpr uint32_t kInitialCarry = 362436;
static constexpr uint64_t kMultiplier = 716514398;

VRandom::VRandom() : VRandom(static_cast<uint32_t>(VClock::GetTickMicroseconds())) {}

VRandom::VRandom(uint32_t seed) { Seed(seed); }

void VRandom::Seed(uint32_t x)
{
    for (unsigned k = 0; k < 8; ++k)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        m_q[k] = x;
    }
    m_c = kInitialCarry;
    // NextRandom advances before it reads, so the first draw uses word 0.
    m_i = 7;
}

uint32_t VRandom::NextRandom()
{
    m_i = (m_i + 1) & 7;
    const uint64_t t = m_q[m_i] * kMultiplier + m_c;
    m_c = static_cast<uint32_t>(t >> 32);
    uint32_t x = static_cast<uint32_t>(t) + m_c;
    // A sum below its addend means the 32-bit addition wrapped.
    if (x < m_c)
    {
        ++x;
        ++m_c;
    }
    m_q[m_i] = 0xFFFFFFFEu - x;
    return m_q[m_i];
}
