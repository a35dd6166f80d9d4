#pragma once

#include <cstddef>
#include <cstdint>

#include "loader/stream/QvxBitReader.h"

// Decodes the ADPCM sound data of SWF movies (DefineSound and SoundStreamBlock bodies of
// format 1) to 16-bit PCM. The data is bit-packed, most significant bit first: a 2-bit
// code size, then blocks of up to 4096 samples per channel, each opening with a 16-bit
// sample and a 6-bit step index per channel and going on with one code per channel and
// sample. The decoder reads a memory block and never past it: missing bits read as
// zeros and IsPastEnd reports them.
class QvxAdpcmDecoder
{
public:
    static const uint32_t kBlockSamples = 4096;

    // Over `size` bytes at `data`, starting with the code size field.
    QvxAdpcmDecoder(const void* data, size_t size);

    // Reads the code size field: bits per code, 2 to 5.
    int ReadCodeBits() { return int(m_bits.ReadBits(2)) + 2; }

    // The most samples per channel that the unread bits can hold with codes of
    // `codeBits` bits; a sample count read from a tag is capped by it.
    uint64_t CapacitySamples(int codeBits, bool stereo) const;

    // Decodes `samples` samples per channel into `out` (interleaved left and right when
    // stereo, so samples x channels values). `codeBits` is from 2 to 5.
    void Decode(int16_t* out, uint64_t samples, int codeBits, bool stereo);

    bool IsPastEnd() const { return m_bits.IsPastEnd(); }
    uint64_t BitsLeft() const;

private:
    QvxBitReader m_bits;
    uint64_t m_sizeBits;
};
