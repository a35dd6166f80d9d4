/*
 * Expands packed ADPCM codes to 16-bit samples. A caller reads the code size first, can cap its
 * sample count with CapacitySamples, and then calls Decode, all on one bit reader whose position
 * moves forward. Each block restarts from the sample and step index in its header, so nothing is
 * carried over from the block before.
 */
#include "loader/sound/QvxAdpcmDecoder.h"

// The IMA ADPCM step sizes.
static const int32_t kStepSizes[] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
static const int kLastStepIndex = int(sizeof kStepSizes / sizeof kStepSizes[0]) - 1;
static_assert(sizeof kStepSizes / sizeof kStepSizes[0] == 89, "89 step sizes");

// Step index changes by code magnitude, for 2- to 5-bit codes.
static const int8_t kIndex2[] = {-1, 2};
static const int8_t kIndex3[] = {-1, -1, 2, 4};
static const int8_t kIndex4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
static const int8_t kIndex5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
// Indexed by code bits minus 2. Each table has one entry per magnitude, 2 for 2-bit codes up to 16
// for 5-bit codes, so a masked magnitude can't run past it.
static const int8_t* const kIndexTables[] = {kIndex2, kIndex3, kIndex4, kIndex5};

// The bits of a block header: a 16-bit sample and a 6-bit step index per channel.
static const uint64_t kHeaderBits = 22;

namespace
{
struct ChannelState
{
    int32_t sample;
    int32_t index;
};
}

QvxAdpcmDecoder::QvxAdpcmDecoder(const void* data, size_t size)
    : m_bits(data, size), m_sizeBits(data ? uint64_t(size) * 8 : 0)
{
}

uint64_t QvxAdpcmDecoder::BitsLeft() const
{
    const uint64_t read = uint64_t(m_bits.GetByteIndex()) * 8 + uint64_t(m_bits.GetBitIndex());
    // The comparison keeps the unsigned subtraction from wrapping when the position is at or
    // beyond the end.
    return read < m_sizeBits ? m_sizeBits - read : 0;
}

uint64_t QvxAdpcmDecoder::CapacitySamples(int codeBits, bool stereo) const
{
    if (codeBits < 2 || codeBits > 5)
        return 0;
    const uint64_t channels = stereo ? 2 : 1;
    const uint64_t headerBits = kHeaderBits * channels;
    const uint64_t sampleBits = uint64_t(codeBits) * channels;
    // The header already carries the first sample of each channel, so a full block has one code
    // fewer than samples: 22 + 4095 x 4 = 16402 bits for 4-bit mono.
    const uint64_t blockBits = headerBits + (kBlockSamples - 1) * sampleBits;
    const uint64_t left = BitsLeft();
    const uint64_t rest = left % blockBits;
    uint64_t samples = left / blockBits * kBlockSamples;
    // A partial block counts only if its whole header is there. With 100 bits left in 4-bit mono
    // it gives 1 + (100 - 22) / 4 = 20 samples; in stereo 1 + (100 - 44) / 8 = 8.
    if (rest >= headerBits)
        samples += 1 + (rest - headerBits) / sampleBits;
    return samples;
}

void QvxAdpcmDecoder::Decode(int16_t* out, uint64_t samples, int codeBits, bool stereo)
{
    // `out` is left untouched for a code size that has no index table.
    if (codeBits < 2 || codeBits > 5)
        return;
    const int channels = stereo ? 2 : 1;
    const int8_t* indexTable = kIndexTables[codeBits - 2];
    const uint32_t signBit = 1u << (codeBits - 1);
    const uint32_t firstMagnitudeBit = signBit >> 1;
    ChannelState state[2];
    uint64_t left = samples;
    while (left > 0)
    {
        // The last block may be short: 5000 samples are read as 4096 and then 904.
        const uint64_t blockSamples = left < kBlockSamples ? left : kBlockSamples;
        left -= blockSamples;
        for (int c = 0; c < channels; ++c)
        {
            // The cast gives the 16 bits their sign, so 0xFFFF becomes -1.
            state[c].sample = int16_t(m_bits.ReadBits(16));
            state[c].index = int32_t(m_bits.ReadBits(6)); // at most 63, inside the table
            *out++ = int16_t(state[c].sample);
        }
        for (uint64_t i = 1; i < blockSamples; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                ChannelState& s = state[c];
                const uint32_t code = m_bits.ReadBits(codeBits);
                const uint32_t magnitude = code & (signBit - 1);
                // The difference is built from the step halved once per magnitude bit,
                // each halving truncated, plus the last half step; this is the format's
                // own reckoning, which one multiplication and shift would not match.
                int32_t step = kStepSizes[s.index];
                int32_t delta = 0;
                // With 4-bit codes, step 7 and magnitude 5 (binary 101), this adds 7, skips 3 and
                // adds 1, and the remaining step is 0, so the difference is 8. The single formula
                // 7 x 11 / 8 would give 9.
                for (uint32_t bit = firstMagnitudeBit; bit != 0; bit >>= 1)
                {
                    if (magnitude & bit)
                        delta += step;
                    step >>= 1;
                }
                delta += step;
                int32_t sample = (code & signBit) ? s.sample - delta : s.sample + delta;
                // The clamped value is also what the next code builds on, so the stored state
                // stays in the 16-bit range.
                if (sample > 32767)
                    sample = 32767;
                else if (sample < -32768)
                    sample = -32768;
                s.sample = sample;
                // The new index applies from the channel's next code on. In the example above,
                // magnitude 5 moves index 0 to 4, so the next step is 11; clamping keeps it inside
                // the step table.
                int32_t index = s.index + indexTable[magnitude];
                s.index = index < 0 ? 0 : (index > kLastStepIndex ? kLastStepIndex : index);
                *out++ = int16_t(sample);
            }
        }
    }
}
