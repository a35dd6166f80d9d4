#!/usr/bin/env python3
"""Writes adpcm-reference.bin: SWF ADPCM inputs and the PCM that a reference decoder,
written here apart from the loader's decoder, makes of them.

Run from this folder:  python3 make_adpcm_reference.py
(the file is committed; run again only to change the cases.)

The format, as Macromedia published it with its decompressor: the data is read most
significant bit first; a 2-bit field gives the code size minus 2; the samples come in
blocks of 4096 per channel; a block opens with, per channel, the first sample (signed
16 bits, output as is) and a 6-bit index into the IMA step table; every further sample
is one code per channel (left before right). A code's top bit is its sign, the rest its
magnitude. The difference is step/2^(n-2) for the top magnitude bit, step/2^(n-3) for
the next and so on down to step for the lowest, plus step/2^(n-1), each quotient
truncated; it is added to the previous sample (subtracted with the sign bit), the sum is
clamped to 16 bits, and the index moves by the index table of the code size at the
magnitude, clamped to 0..88.

File layout (little-endian): "ADPCMREF", u32 case count, then per case: u8 name length,
name, u8 code bits, u8 stereo, u32 samples per channel, u32 input bytes, the input
(starting with the code size field), and samples x channels signed 16-bit values.
"""

import math
import random
import struct

STEPS = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55,
    60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307,
    337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411,
    1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358,
    5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500,
    20350, 22385, 24623, 27086, 29794, 32767,
]
INDEX = {
    2: [-1, 2],
    3: [-1, -1, 2, 4],
    4: [-1, -1, -1, -1, 2, 4, 6, 8],
    5: [-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16],
}
BLOCK = 4096


def step_once(sample, index, code, nbits):
    """One decoded sample: (new sample, new index)."""
    sign = code >> (nbits - 1)
    magnitude = code & ((1 << (nbits - 1)) - 1)
    step = STEPS[index]
    diff = step >> (nbits - 1)
    for j in range(nbits - 1):  # j = 0 is the top magnitude bit
        if magnitude & (1 << (nbits - 2 - j)):
            diff += step >> j
    sample = sample - diff if sign else sample + diff
    sample = max(-32768, min(32767, sample))
    index = max(0, min(88, index + INDEX[nbits][magnitude]))
    return sample, index


def decode(data, samples, stereo):
    bits = "".join(format(b, "08b") for b in data)
    pos = 0

    def read(n):
        nonlocal pos
        field = bits[pos:pos + n].ljust(n, "0")
        pos += n
        return int(field, 2)

    nbits = read(2) + 2
    channels = 2 if stereo else 1
    out = []
    done = 0
    while done < samples:
        count = min(BLOCK, samples - done)
        state = []
        for _ in range(channels):
            first = read(16)
            if first >= 0x8000:
                first -= 0x10000
            state.append([first, read(6)])
            out.append(first)
        for _ in range(count - 1):
            for c in range(channels):
                state[c][0], state[c][1] = step_once(state[c][0], state[c][1], read(nbits), nbits)
                out.append(state[c][0])
        done += count
    return out


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def data(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))


def encode(signals, nbits):
    """Closed-loop encoder: each code is the one whose decoded sample is nearest."""
    w = BitWriter()
    w.put(nbits - 2, 2)
    channels = len(signals)
    samples = len(signals[0])
    index = [0] * channels
    for start in range(0, samples, BLOCK):
        count = min(BLOCK, samples - start)
        state = []
        for c in range(channels):
            first = max(-32768, min(32767, int(round(signals[c][start]))))
            w.put(first & 0xFFFF, 16)
            w.put(index[c], 6)
            state.append([first, index[c]])
        for i in range(1, count):
            for c in range(channels):
                target = signals[c][start + i]
                best = min(range(1 << nbits),
                           key=lambda code: abs(step_once(state[c][0], state[c][1], code, nbits)[0] - target))
                w.put(best, nbits)
                state[c][0], state[c][1] = step_once(state[c][0], state[c][1], best, nbits)
        for c in range(channels):
            index[c] = state[c][1]
    return w.data()


def random_stream(rng, nbits, stereo, samples):
    """Codes and block headers drawn at random: the sample and index limits are hit."""
    w = BitWriter()
    w.put(nbits - 2, 2)
    channels = 2 if stereo else 1
    for start in range(0, samples, BLOCK):
        count = min(BLOCK, samples - start)
        for _ in range(channels):
            w.put(rng.getrandbits(16), 16)
            w.put(rng.getrandbits(6), 6)
        for _ in range((count - 1) * channels):
            w.put(rng.getrandbits(nbits), nbits)
    return w.data()


def sine(freq, amplitude, samples, rate=22050.0, phase=0.0):
    return [amplitude * math.sin(2 * math.pi * freq * i / rate + phase) for i in range(samples)]


def main():
    rng = random.Random(20240612)
    square = [32767.0 if (i // 40) % 2 else -32768.0 for i in range(4200)]
    cases = [
        ("sine 2-bit mono, blocks of 4096 and 904", 2, False, 5000, encode([sine(440, 8000, 5000)], 2)),
        ("sine 3-bit stereo", 3, True, 4500, encode([sine(300, 12000, 4500), sine(1000, 6000, 4500, phase=1.0)], 3)),
        ("sine 4-bit stereo, last block one sample", 4, True, 4097,
         encode([sine(2000, 20000, 4097), sine(50, 30000, 4097)], 4)),
        ("full-scale square 5-bit stereo", 5, True, 4200, encode([square, [-v for v in square]], 5)),
        ("random 4-bit mono", 4, False, 5000, random_stream(rng, 4, False, 5000)),
        ("random 5-bit mono", 5, False, 3000, random_stream(rng, 5, False, 3000)),
        ("random 2-bit stereo", 2, True, 4200, random_stream(rng, 2, True, 4200)),
        ("random 3-bit mono", 3, False, 2000, random_stream(rng, 3, False, 2000)),
        ("one sample mono", 2, False, 1, random_stream(rng, 2, False, 1)),
        ("two samples stereo", 5, True, 2, random_stream(rng, 5, True, 2)),
    ]

    out = bytearray(b"ADPCMREF")
    out += struct.pack("<I", len(cases))
    for name, nbits, stereo, samples, data in cases:
        channels = 2 if stereo else 1
        pcm = decode(data, samples, stereo)
        assert len(pcm) == samples * channels
        encoded = name.encode()
        out += struct.pack("<B", len(encoded)) + encoded
        out += struct.pack("<BBII", nbits, 1 if stereo else 0, samples, len(data))
        out += data
        out += struct.pack("<%dh" % len(pcm), *pcm)
    with open("adpcm-reference.bin", "wb") as f:
        f.write(out)
    print("%d cases, %d bytes" % (len(cases), len(out)))


if __name__ == "__main__":
    main()
