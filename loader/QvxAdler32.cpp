#include "loader/QvxAdler32.h"

namespace
{
constexpr uint32_t kModulus = 65521;
// Bytes summed as one group: the weighted sum of a group fits the 16-bit products and
// 32-bit sums a compiler turns into vector multiply-adds.
constexpr size_t kGroup = 32;
// The most bytes whose sums cannot overflow 32 bits before they are reduced (5552 for
// any start below the modulus), in whole groups.
constexpr size_t kBlock = 5552 / kGroup * kGroup;

struct GroupWeights
{
    int16_t w[kGroup];
    constexpr GroupWeights() : w()
    {
        for (size_t i = 0; i < kGroup; ++i)
            w[i] = int16_t(kGroup - i);
    }
};
constexpr GroupWeights kWeights;
} // namespace

uint32_t Qvx_Adler32(uint32_t adler, const uint8_t* bytes, size_t count)
{
    if (!bytes)
        return adler;
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (count >= kGroup)
    {
        size_t block = (count < kBlock ? count : kBlock) / kGroup * kGroup;
        count -= block;
        for (; block > 0; block -= kGroup, bytes += kGroup)
        {
            // Over one group: a gains the bytes; b gains a once per byte plus every byte
            // once per byte from it to the group's end (weights 32 down to 1).
            int32_t sum = 0;
            int32_t weighted = 0;
            for (size_t i = 0; i < kGroup; ++i)
            {
                sum += int32_t(int16_t(bytes[i]));
                weighted += int32_t(kWeights.w[i]) * int16_t(bytes[i]);
            }
            b += uint32_t(kGroup) * a + uint32_t(weighted);
            a += uint32_t(sum);
        }
        a %= kModulus;
        b %= kModulus;
    }
    for (; count > 0; --count, ++bytes)
    {
        a += *bytes;
        b += a;
    }
    return (b % kModulus) << 16 | (a % kModulus);
}
