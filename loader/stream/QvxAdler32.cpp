#include "loader/stream/QvxAdler32.h"

#include <cstring>

namespace
{
constexpr uint32_t kModulus = 65521;
// Bytes taken as one group: two rows of eight 16-bit lanes, each lane two bytes.
constexpr size_t kGroup = 32;
// Groups summed in 16-bit lanes before the lanes are folded into the scalar sums: the
// lane that gathers four bytes a group stays within 64 x 4 x 255 = 65280.
constexpr size_t kGroupsInBlock = 64;

typedef uint16_t Words8 __attribute__((vector_size(16)));
typedef uint32_t Longs4 __attribute__((vector_size(16)));

// Over `groups` groups of 32 bytes x[i], from (a, b): a gains the sum of the bytes and b
// gains n a plus (n - i) x[i] for each (n bytes in all). Written as sums per group g and
// per place p in a group, (n - i) x[i] adds up to 32 (groups - g) times each group's sum,
// less p times the bytes at place p: the first is the sum of the running totals after
// each group, the second comes from the column of each place. Both are kept in vector
// lanes and folded once a block. A 16-bit lane takes the even byte of its pair by a mask
// and the odd one by a shift, so no lane is ever shuffled: the places only decide the
// weights at the fold.
void Blocks(uint32_t* a, uint32_t* b, const uint8_t* bytes, size_t groups)
{
    Words8 columns[4] = {}; // even and odd places of the first 16 bytes, then the second
    Words8 running = {};
    Longs4 runningLow = {};
    Longs4 runningHigh = {};
    for (size_t g = 0; g < groups; ++g, bytes += kGroup)
    {
        Words8 first, second;
        std::memcpy(&first, bytes, sizeof first);
        std::memcpy(&second, bytes + 16, sizeof second);
        const Words8 rows[4] = {first & 0xFF, first >> 8, second & 0xFF, second >> 8};
        for (int q = 0; q < 4; ++q)
            columns[q] += rows[q];
        running += (rows[0] + rows[1]) + (rows[2] + rows[3]);
        const Longs4 pairs = Longs4(running);
        runningLow += pairs & 0xFFFF;
        runningHigh += pairs >> 16;
    }
    uint64_t sum = 0;
    uint64_t placed = 0;
    for (int q = 0; q < 4; ++q)
    {
        for (int j = 0; j < 8; ++j)
        {
            const uint64_t place = uint64_t(16 * (q >> 1) + 2 * j + (q & 1));
            sum += columns[q][j];
            placed += place * columns[q][j];
        }
    }
    uint64_t totals = 0;
    for (int j = 0; j < 4; ++j)
        totals += uint64_t(runningLow[j]) + runningHigh[j];
    const uint64_t n = uint64_t(groups) * kGroup;
    *b = uint32_t((*b + n * *a + kGroup * totals - placed) % kModulus);
    *a = uint32_t((*a + sum) % kModulus);
}
} // namespace

uint32_t Qvx_Adler32(uint32_t adler, const uint8_t* bytes, size_t count)
{
    if (!bytes)
        return adler;
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (count >= kGroup)
    {
        size_t groups = count / kGroup;
        if (groups > kGroupsInBlock)
            groups = kGroupsInBlock;
        Blocks(&a, &b, bytes, groups);
        bytes += groups * kGroup;
        count -= groups * kGroup;
    }
    for (; count > 0; --count, ++bytes)
    {
        a += *bytes;
        b += a;
    }
    return (b % kModulus) << 16 | (a % kModulus);
}
