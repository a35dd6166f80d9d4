#include "loader/image/QvxJpegProgressive.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxJpegYccToRgb.h"

namespace
{
constexpr int kBlockSize = 64;
constexpr int kTables = 4;
constexpr int kMaxComponents = 3;
// The codec stops the library past this many scans; a stream with more is the library's.
constexpr int kMaxScans = 500;
// The library refuses an interleaved unit of more blocks than this.
constexpr int kMaxBlocksInUnit = 10;
// Whole-image buffers (coefficients, planes) are bounded as the library's are.
constexpr uint64_t kMaxMemory = kQvxMaxImageDataSize * 3;

// Zigzag position -> position in the block, rows of 8.
const uint8_t kNatural[kBlockSize] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

enum Marker : uint8_t
{
    kSof0 = 0xC0,
    kDht = 0xC4,
    kRst0 = 0xD0,
    kEoi = 0xD9,
    kSos = 0xDA,
    kDri = 0xDD,
    kApp0 = 0xE0,
    kApp15 = 0xEF,
    kCom = 0xFE,
};

// A Huffman table as a stream defines it: code counts per length (index 1 to 16) and the
// symbols in code order.
struct HuffmanSpec
{
    bool present;
    uint8_t counts[17];
    uint8_t symbols[256];
};

// A table ready for decoding: codes of up to kFastBits bits by lookup, longer ones by the
// canonical code ranges.
struct HuffmanTable
{
    static constexpr int kFastBits = 9;

    uint8_t fastLength[1 << kFastBits]; // 0: the code is longer
    uint8_t fastSymbol[1 << kFastBits];
    // Where a code and the value bits after it fit in kFastBits, the value (before its
    // shift) times 65536, plus (for an AC table) the run times 256, plus the bits of code
    // and value together; 0 otherwise. A DC table's values are the differences.
    int32_t fastAc[1 << kFastBits];
    int32_t maxCode[17]; // the largest code of each length; -1 when none
    int32_t offset[17];  // symbol index minus code, per length
    uint8_t symbols[256];

    // False for a table the library refuses: more than 256 codes, codes that do not fit
    // their length (no code may be all ones), or a DC symbol above 15.
    bool Build(const HuffmanSpec& spec, bool dc)
    {
        int count = 0;
        for (int l = 1; l <= 16; ++l)
            count += spec.counts[l];
        if (count > 256)
            return false;
        std::memcpy(symbols, spec.symbols, sizeof(symbols));
        if (dc)
        {
            for (int i = 0; i < count; ++i)
            {
                if (symbols[i] > 15)
                    return false;
            }
        }
        std::memset(fastLength, 0, sizeof(fastLength));
        int32_t code = 0;
        int index = 0;
        for (int l = 1; l <= 16; ++l)
        {
            offset[l] = index - code;
            if (code + spec.counts[l] >= (int32_t(1) << l))
                return false;
            for (int i = 0; i < spec.counts[l]; ++i, ++code, ++index)
            {
                if (l > kFastBits)
                    continue;
                const int spread = 1 << (kFastBits - l);
                const int first = code << (kFastBits - l);
                for (int j = 0; j < spread; ++j)
                {
                    fastLength[first + j] = uint8_t(l);
                    fastSymbol[first + j] = symbols[index];
                }
            }
            maxCode[l] = spec.counts[l] ? code - 1 : -1;
            code <<= 1;
        }
        for (int i = 0; i < (1 << kFastBits); ++i)
        {
            fastAc[i] = 0;
            const int length = fastLength[i];
            if (length == 0)
                continue;
            const int size = fastSymbol[i] & 15;
            if (dc && size == 0)
            {
                fastAc[i] = length; // a difference of zero, no value bits
                continue;
            }
            if (size == 0 || length + size > kFastBits)
                continue;
            const uint32_t bits = uint32_t(i >> (kFastBits - length - size)) & ((uint32_t(1) << size) - 1);
            const int32_t value = bits < (uint32_t(1) << (size - 1)) ? int32_t(bits) - (int32_t(1) << size) + 1
                                                                   : int32_t(bits);
            fastAc[i] = value * 65536 + (dc ? 0 : (fastSymbol[i] >> 4) * 256) + length + size;
        }
        return true;
    }
};

// Bits of one scan's entropy-coded data. It stops at the first marker; a read that
// would need bits past it (or past the data) sets `bad`, and what it answers is then
// meaningless: the library would go on with zeros and a warning, which this decoder does
// not imitate.
class BitReader
{
public:
    void Start(const uint8_t* p, const uint8_t* end)
    {
        m_p = p;
        m_end = end;
        m_buffer = 0;
        m_count = 0;
        m_stopped = false;
    }

    bool bad = false;

    uint32_t Bits(int n)
    {
        if (m_count < n)
        {
            Fill();
            if (m_count < n)
            {
                bad = true;
                return 0;
            }
        }
        const uint32_t v = uint32_t(m_buffer >> (64 - n));
        m_buffer <<= n;
        m_count -= n;
        return v;
    }

    uint32_t Bit()
    {
        return Bits(1);
    }

    int Decode(const HuffmanTable& table)
    {
        if (m_count < 16)
            Fill();
        const uint32_t peek = uint32_t(m_buffer >> (64 - HuffmanTable::kFastBits));
        const int length = table.fastLength[peek];
        if (length != 0)
        {
            if (length > m_count)
            {
                bad = true;
                return 0;
            }
            m_buffer <<= length;
            m_count -= length;
            return table.fastSymbol[peek];
        }
        for (int l = HuffmanTable::kFastBits + 1; l <= 16; ++l)
        {
            const int32_t code = int32_t(m_buffer >> (64 - l));
            if (code <= table.maxCode[l])
            {
                if (l > m_count)
                    break;
                m_buffer <<= l;
                m_count -= l;
                return table.symbols[(table.offset[l] + code) & 255];
            }
        }
        bad = true;
        return 0;
    }

    // The next kFastBits bits, looked at without taking them (zeros past the data).
    uint32_t Peek()
    {
        if (m_count < 16)
            Fill();
        return uint32_t(m_buffer >> (64 - HuffmanTable::kFastBits));
    }

    // Takes `n` bits looked at with Peek; false, and `bad` set, when the data has fewer.
    bool Skip(int n)
    {
        if (n > m_count)
        {
            bad = true;
            return false;
        }
        m_buffer <<= n;
        m_count -= n;
        return true;
    }

    // Where the data goes on after the bits read so far: the marker that ends them, with
    // no whole byte of data left over; null otherwise.
    const uint8_t* MarkerAfterData()
    {
        Fill();
        if (!m_stopped || m_count >= 8)
            return nullptr;
        return m_p;
    }

private:
    void Fill()
    {
        // Eight bytes at once when none of them is 0xFF (no stuffing, no marker): as many
        // whole bytes as fit, the same the byte loop below would take.
        if (m_count <= 56 && !m_stopped && m_end - m_p >= 8)
        {
            uint64_t word;
            std::memcpy(&word, m_p, 8);
            const uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0)
            {
                word = __builtin_bswap64(word);
                const int bytes = (64 - m_count) >> 3;
                const int filled = m_count + bytes * 8;
                uint64_t added = word >> m_count;
                if (filled < 64)
                    added &= ~((uint64_t(1) << (64 - filled)) - 1);
                m_buffer |= added;
                m_count = filled;
                m_p += bytes;
                return;
            }
        }
        while (m_count <= 56 && !m_stopped)
        {
            if (m_p >= m_end)
            {
                m_stopped = true;
                break;
            }
            const uint8_t b = *m_p;
            if (b == 0xFF)
            {
                if (m_end - m_p < 2 || m_p[1] != 0)
                {
                    m_stopped = true;
                    break;
                }
                m_p += 2;
            }
            else
            {
                ++m_p;
            }
            m_buffer |= uint64_t(b) << (56 - m_count);
            m_count += 8;
        }
    }

    const uint8_t* m_p = nullptr;
    const uint8_t* m_end = nullptr;
    uint64_t m_buffer = 0;
    int m_count = 0;
    bool m_stopped = false;
};

struct Component
{
    int id;
    int h;
    int v;
    uint32_t blocksWide;   // blocks holding samples of the image
    uint32_t blocksHigh;
    uint32_t paddedWide;   // blocks including those that only fill interleaved units
    uint32_t paddedHigh;
    uint32_t sampleWidth;  // samples of the image in the component
    uint32_t sampleHeight;
    int16_t* coefficients; // paddedWide x paddedHigh blocks, each in row order, DC unused
    int16_t* dc;           // the blocks' DC coefficients
    // For each block, which of its AC coefficients (bits by zigzag position) are not
    // zero: a coefficient never turns zero again, so refinement walks only these and the
    // transform knows the empty parts of the block.
    uint64_t* nonZero;
    uint16_t quant[kBlockSize];
    int8_t bits[kBlockSize]; // the last scan's low bit for each coefficient; -1 none yet
    int dcTable;
    int acTable;
    int32_t lastDc;
    uint8_t* plane; // sampleHeight rows of sampleWidth samples
};

struct Scan
{
    int count;
    int components[4];
    int ss;
    int se;
    int ah;
    int al;
};

// Values the library stores as 16-bit coefficients; anything outside is left to it.
bool FitsCoefficient(int32_t v)
{
    return v >= -32768 && v <= 32767;
}

int32_t Extend(uint32_t v, int s)
{
    return v < (uint32_t(1) << (s - 1)) ? int32_t(v) - (int32_t(1) << s) + 1 : int32_t(v);
}

// The accurate integer inverse transform, as the library computes it: 13-bit constants,
// two extra bits of precision between the passes, results centred and limited. The
// limits checked on the way are those inside which every way the library may compute it
// (its portable code and its vector code, whose words are 16 bits) gives the same
// values; a block outside them makes the image the library's.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr int32_t kFix0298631336 = 2446;
constexpr int32_t kFix0390180644 = 3196;
constexpr int32_t kFix0541196100 = 4433;
constexpr int32_t kFix0765366865 = 6270;
constexpr int32_t kFix0899976223 = 7373;
constexpr int32_t kFix1175875602 = 9633;
constexpr int32_t kFix1501321110 = 12299;
constexpr int32_t kFix1847759065 = 15137;
constexpr int32_t kFix1961570560 = 16069;
constexpr int32_t kFix2053119869 = 16819;
constexpr int32_t kFix2562915447 = 20995;
constexpr int32_t kFix3072711026 = 25172;
constexpr int32_t kMaxDequantised = 4095;
constexpr int32_t kMaxWorkspace = 16383;

int32_t Descale(int32_t x, int n)
{
    return (x + (int32_t(1) << (n - 1))) >> n;
}

// Centred results from -512 to 511 as samples: plain clamping.
struct SampleRange
{
    uint8_t samples[1024];
    SampleRange()
    {
        for (int32_t i = 0; i < 1024; ++i)
        {
            const int32_t v = i - 512 + 128;
            samples[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
};
const SampleRange kSampleRange;

// A centred result to a sample; false outside the range where limiting is plain clamping.
bool Limit(int32_t x, uint8_t* out)
{
    const uint32_t i = uint32_t(x + 512);
    if (i >= 1024u)
        return false;
    *out = kSampleRange.samples[i];
    return true;
}

// The even part of one pass over eight values in natural order, shared by both forms
// below: the four sums of the even-numbered inputs.
struct EvenPart
{
    int32_t tmp10, tmp11, tmp12, tmp13;
};

inline EvenPart Even(const int32_t* d)
{
    const int32_t z1 = (d[2] + d[6]) * kFix0541196100;
    const int32_t tmp2 = z1 + d[6] * -kFix1847759065;
    const int32_t tmp3 = z1 + d[2] * kFix0765366865;
    const int32_t tmp0 = (d[0] + d[4]) * (1 << kConstBits);
    const int32_t tmp1 = (d[0] - d[4]) * (1 << kConstBits);
    return {tmp0 + tmp3, tmp1 + tmp2, tmp1 - tmp2, tmp0 - tmp3};
}

// One pass of the transform over eight values in natural order: the eight sums, before
// they are descaled, in output order.
inline void OnePass(const int32_t* d, int32_t* sums)
{
    const EvenPart even = Even(d);

    int32_t tmp0 = d[7];
    int32_t tmp1 = d[5];
    int32_t tmp2 = d[3];
    int32_t tmp3 = d[1];
    int32_t z1 = tmp0 + tmp3;
    int32_t z2 = tmp1 + tmp2;
    int32_t z3 = tmp0 + tmp2;
    int32_t z4 = tmp1 + tmp3;
    const int32_t z5 = (z3 + z4) * kFix1175875602;
    tmp0 *= kFix0298631336;
    tmp1 *= kFix2053119869;
    tmp2 *= kFix3072711026;
    tmp3 *= kFix1501321110;
    z1 *= -kFix0899976223;
    z2 *= -kFix2562915447;
    z3 *= -kFix1961570560;
    z4 *= -kFix0390180644;
    z3 += z5;
    z4 += z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;

    sums[0] = even.tmp10 + tmp3;
    sums[1] = even.tmp11 + tmp2;
    sums[2] = even.tmp12 + tmp1;
    sums[3] = even.tmp13 + tmp0;
    sums[4] = even.tmp13 - tmp0;
    sums[5] = even.tmp12 - tmp1;
    sums[6] = even.tmp11 - tmp2;
    sums[7] = even.tmp10 - tmp3;
}

// The first two of OnePass's sums alone, the same integers by the same terms: all a strip
// two samples high or wide shows of a block. The odd terms that only the last six sums
// take are never formed.
inline void FirstTwo(const int32_t* d, int32_t* sums)
{
    const EvenPart even = Even(d);
    const int32_t z5 = (d[7] + d[3] + d[5] + d[1]) * kFix1175875602;
    const int32_t z1 = (d[7] + d[1]) * -kFix0899976223;
    const int32_t z2 = (d[5] + d[3]) * -kFix2562915447;
    const int32_t z3 = (d[7] + d[3]) * -kFix1961570560 + z5;
    const int32_t z4 = (d[5] + d[1]) * -kFix0390180644 + z5;
    const int32_t tmp2 = d[3] * kFix3072711026 + z2 + z3;
    const int32_t tmp3 = d[1] * kFix1501321110 + z1 + z4;
    sums[0] = even.tmp10 + tmp3;
    sums[1] = even.tmp11 + tmp2;
}

// Up to eight samples of one value; a strip's few are not worth a call.
inline void Fill(uint8_t* out, uint8_t value, int count)
{
    const uint64_t eight = uint64_t(value) * 0x0101010101010101u;
    if (count == 8)
    {
        std::memcpy(out, &eight, 8);
    }
    else if (count >= 4)
    {
        // Two stores of four that meet or overlap in the middle.
        std::memcpy(out, &eight, 4);
        std::memcpy(out + count - 4, &eight, 4);
    }
    else if (count >= 2)
    {
        std::memcpy(out, &eight, 2);
        std::memcpy(out + count - 2, &eight, 2);
    }
    else
    {
        out[0] = value;
    }
}

// The column pass as a matrix: OnePass is a sum of integer multiples of its inputs with
// no rounding inside, so its sums are those of an 8x8 table of integers (the pass applied
// to each unit input) times the inputs, to the last bit. A block's few coefficients that
// are not zero then each add their multiples to the sums of their own column, for the
// rows needed: the zeros, most of a block, cost nothing. No term or sum comes near 2^31:
// the dequantised values are checked to lie within 4095 before they are used, and the
// multiples are within 2^14.
//
// An input of an even row gives the same multiple to sums r and 7 - r, one of an odd row
// opposite ones (the pass's even and odd parts), so only the first four multiples are
// kept and each column gathers its even and odd rows apart, in registers, before the two
// halves are added and subtracted.
struct ColumnPassTable
{
    // weights[k][r]: the share of input k in sum r, for r from 0 to 3.
    int32_t weights[8][4];
    // For each column and each parity of row, the zigzag positions of its coefficients
    // (the DC, position 0, left out).
    uint64_t positions[8][2];
    ColumnPassTable() : positions()
    {
        for (int k = 0; k < 8; ++k)
        {
            int32_t unit[8] = {};
            unit[k] = 1;
            int32_t sums[8];
            OnePass(unit, sums);
            for (int r = 0; r < 4; ++r)
                weights[k][r] = sums[r];
        }
        for (int z = 1; z < kBlockSize; ++z)
            positions[kNatural[z] & 7][(kNatural[z] >> 3) & 1] |= uint64_t(1) << z;
    }
};
const ColumnPassTable kColumnPass;

// The sums of the first `kHalf` rows of one parity over the coefficients at `left`, all
// of one column; false when one falls outside the limits.
template <int kHalf>
bool GatherColumn(uint64_t left, const int16_t* stored, const uint16_t* quant, int32_t* sums)
{
    for (; left != 0; left &= left - 1)
    {
        const int n = kNatural[__builtin_ctzll(left)];
        const int32_t dequantised = int32_t(stored[n]) * quant[n];
        if (dequantised < -kMaxDequantised || dequantised > kMaxDequantised)
            return false;
        const int32_t* weights = kColumnPass.weights[n >> 3];
        for (int r = 0; r < kHalf; ++r)
            sums[r] += weights[r] * dequantised;
    }
    return true;
}

// The column pass's first two rows for a block, descaled into `ws` (rows of eight): from
// the DC and each coefficient that is not zero, checked here once, dequantised. False
// when a value falls outside the limits. A column with nothing below its first row gives
// its top value times four in every row, as the descaled sums do; those always lie
// within the limits.
bool ColumnPassTwoRows(int32_t dequantisedDc, const int16_t* stored, uint64_t nonZero, const uint16_t* quant,
                       int32_t* ws)
{
    constexpr int kShift = kConstBits - kPass1Bits;
    bool inside = true;
    for (int c = 0; c < 8; ++c)
    {
        int32_t even[2] = {};
        int32_t odd[2] = {};
        if (c == 0)
        {
            for (int r = 0; r < 2; ++r)
                even[r] = kColumnPass.weights[0][r] * dequantisedDc;
        }
        if (!GatherColumn<2>(nonZero & kColumnPass.positions[c][0], stored, quant, even) ||
            !GatherColumn<2>(nonZero & kColumnPass.positions[c][1], stored, quant, odd))
            return false;
        for (int r = 0; r < 2; ++r)
        {
            const int32_t value = Descale(even[r] + odd[r], kShift);
            inside &= uint32_t(value + kMaxWorkspace) <= uint32_t(2 * kMaxWorkspace);
            ws[r * 8 + c] = value;
        }
    }
    return inside;
}

typedef int32_t Lanes4 __attribute__((vector_size(16)));

// The same for all eight rows, the four sums of each half of a column in one vector:
// `columns` gets, for each column, rows 0 to 3 and then rows 7 down to 4 (the even part
// plus and minus the odd one), descaled and checked four at a time.
bool ColumnPassAllRows(int32_t dequantisedDc, const int16_t* stored, uint64_t nonZero, const uint16_t* quant,
                       int32_t* columns)
{
    constexpr int kShift = kConstBits - kPass1Bits;
    Lanes4 weights[8];
    std::memcpy(weights, kColumnPass.weights, sizeof weights);
    const auto gather = [&](uint64_t left, Lanes4* sums) {
        for (; left != 0; left &= left - 1)
        {
            const int n = kNatural[__builtin_ctzll(left)];
            const int32_t dequantised = int32_t(stored[n]) * quant[n];
            if (dequantised < -kMaxDequantised || dequantised > kMaxDequantised)
                return false;
            *sums += weights[n >> 3] * dequantised;
        }
        return true;
    };
    Lanes4 outside = {};
    for (int c = 0; c < 8; ++c)
    {
        Lanes4 even = {};
        Lanes4 odd = {};
        if (c == 0)
            even = weights[0] * dequantisedDc;
        if (!gather(nonZero & kColumnPass.positions[c][0], &even) ||
            !gather(nonZero & kColumnPass.positions[c][1], &odd))
            return false;
        const Lanes4 top = (even + odd + (int32_t(1) << (kShift - 1))) >> kShift;
        const Lanes4 bottom = (even - odd + (int32_t(1) << (kShift - 1))) >> kShift;
        outside |= (top > kMaxWorkspace) | (top < -kMaxWorkspace) | (bottom > kMaxWorkspace) |
                   (bottom < -kMaxWorkspace);
        std::memcpy(columns + c * 8, &top, sizeof top);
        std::memcpy(columns + c * 8 + 4, &bottom, sizeof bottom);
    }
    return (outside[0] | outside[1] | outside[2] | outside[3]) == 0;
}

// The row pass over one row of the column pass's values, `kStep` apart from `w` on, into
// the row's first `columns` samples at `o`; false when a value falls outside the limits.
template <int kStep>
bool RowPass(const int32_t* w, int columns, uint8_t* o)
{
    int32_t d[8];
    for (int c = 0; c < 8; ++c)
        d[c] = w[c * kStep];
    if ((d[1] | d[2] | d[3] | d[4] | d[5] | d[6] | d[7]) == 0)
    {
        uint8_t value;
        if (!Limit(Descale(d[0], kPass1Bits + 3), &value))
            return false;
        Fill(o, value, columns);
        return true;
    }
    constexpr int kShift = kConstBits + kPass1Bits + 3;
    int32_t sums[8];
    if (columns <= 2)
        FirstTwo(d, sums);
    else
        OnePass(d, sums);
    bool ok = true;
    for (int x = 0; x < columns; ++x)
        ok &= Limit(Descale(sums[x], kShift), &o[x]);
    return ok;
}

// `stored` is read only where `nonZero` says: the rest of it may never have been
// written. The DC comes apart. Only the first `rows` rows and `columns` columns of the
// block are written (and computed where that saves work): the samples inside the image.
bool InverseTransform(int16_t storedDc, const int16_t* stored, uint64_t nonZero, const uint16_t* quant, uint8_t* out,
                      size_t stride, int rows, int columns)
{
    const int32_t dequantisedDc = int32_t(storedDc) * quant[0];
    if (dequantisedDc < -kMaxDequantised || dequantisedDc > kMaxDequantised)
        return false;
    if (nonZero == 0)
    {
        uint8_t value;
        if (!Limit(Descale(dequantisedDc * (1 << kPass1Bits), kPass1Bits + 3), &value))
            return false;
        for (int r = 0; r < rows; ++r)
            Fill(out + size_t(r) * stride, value, columns);
        return true;
    }
    // The column pass fills only the rows the row pass reads.
    if (rows <= 2)
    {
        int32_t ws[2 * 8];
        if (!ColumnPassTwoRows(dequantisedDc, stored, nonZero, quant, ws))
            return false;
        for (int r = 0; r < rows; ++r)
        {
            if (!RowPass<1>(ws + r * 8, columns, out + size_t(r) * stride))
                return false;
        }
        return true;
    }
    int32_t byColumn[kBlockSize];
    if (!ColumnPassAllRows(dequantisedDc, stored, nonZero, quant, byColumn))
        return false;
    for (int r = 0; r < rows; ++r)
    {
        // Rows 0 to 3 lead each column, rows 7 down to 4 follow.
        if (!RowPass<8>(byColumn + (r < 4 ? r : 11 - r), columns, out + size_t(r) * stride))
            return false;
    }
    return true;
}

// The library's fancy upsampling: each output sample three quarters of the nearer input
// sample and a quarter of the farther one, with its alternating rounding biases.
void UpsampleH2V1(const uint8_t* in, uint32_t width, uint8_t* out)
{
    int32_t v = in[0];
    *out++ = uint8_t(v);
    *out++ = uint8_t((v * 3 + in[1] + 2) >> 2);
    for (uint32_t x = 1; x + 1 < width; ++x)
    {
        v = in[x] * 3;
        *out++ = uint8_t((v + in[x - 1] + 1) >> 2);
        *out++ = uint8_t((v + in[x + 1] + 2) >> 2);
    }
    v = in[width - 1];
    *out++ = uint8_t((v * 3 + in[width - 2] + 1) >> 2);
    *out++ = uint8_t(v);
}

// The same in both directions; `near` is the sample row of the output row, `far` the one
// above it (even output rows) or below it (odd ones).
void UpsampleH2V2(const uint8_t* near, const uint8_t* far, uint32_t width, uint8_t* out)
{
    int32_t thisSum = near[0] * 3 + far[0];
    int32_t nextSum = near[1] * 3 + far[1];
    *out++ = uint8_t((thisSum * 4 + 8) >> 4);
    *out++ = uint8_t((thisSum * 3 + nextSum + 7) >> 4);
    int32_t lastSum = thisSum;
    thisSum = nextSum;
    for (uint32_t x = 2; x < width; ++x)
    {
        nextSum = near[x] * 3 + far[x];
        *out++ = uint8_t((thisSum * 3 + lastSum + 8) >> 4);
        *out++ = uint8_t((thisSum * 3 + nextSum + 7) >> 4);
        lastSum = thisSum;
        thisSum = nextSum;
    }
    *out++ = uint8_t((thisSum * 3 + lastSum + 8) >> 4);
    *out++ = uint8_t((thisSum * 4 + 7) >> 4);
}

// Plain doubling, which the library uses for component rows of two samples or fewer.
void Double(const uint8_t* in, uint32_t width, uint8_t* out)
{
    for (uint32_t x = 0; x < width; ++x)
    {
        out[2 * x] = in[x];
        out[2 * x + 1] = in[x];
    }
}

uint32_t CeilDiv(uint64_t a, uint64_t b)
{
    return uint32_t((a + b - 1) / b);
}

class Decoder
{
public:
    Decoder(const jpeg_decompress_struct& cinfo, const void* owner) : m_cinfo(cinfo), m_owner(owner) {}

    ~Decoder()
    {
        for (void* block : m_blocks)
        {
            if (block)
                VMemory::Free(block);
        }
    }

    bool Run(const uint8_t* data, size_t size, bool alpha, uint8_t* pixels, size_t pitch, size_t* used)
    {
        if (!SetUp())
            return false;
        const uint8_t* const end = data + size;
        Scan scan;
        if (!FirstScan(&scan))
            return false;
        const uint8_t* p = data;
        for (int scans = 1;; ++scans)
        {
            if (scans > kMaxScans || !DecodeScan(scan, p, end, &p))
                return false;
            bool more = false;
            if (!ReadMarkers(&p, end, &scan, &more))
                return false;
            if (!more)
                break;
        }
        *used = size_t(p - data);
        for (int c = 0; c < m_count; ++c)
        {
            for (int k = 0; k < kBlockSize; ++k)
            {
                if (m_components[c].bits[k] != 0)
                    return false;
            }
        }
        return Render(alpha, pixels, pitch);
    }

private:
    void* Allocate(uint64_t bytes)
    {
        if (bytes == 0 || bytes > kMaxMemory || m_allocated + bytes > kMaxMemory || m_blockCount == kMaxBlocks)
            return nullptr;
        void* block = VAllocFromOwnerHeap(size_t(bytes), m_owner);
        if (block)
        {
            m_allocated += bytes;
            m_blocks[m_blockCount++] = block;
        }
        return block;
    }

    bool SetUp()
    {
        m_width = m_cinfo.image_width;
        m_height = m_cinfo.image_height;
        m_count = m_cinfo.num_components;
        m_maxH = 1;
        m_maxV = 1;
        for (int c = 0; c < m_count; ++c)
        {
            const jpeg_component_info& info = m_cinfo.comp_info[c];
            m_maxH = info.h_samp_factor > m_maxH ? info.h_samp_factor : m_maxH;
            m_maxV = info.v_samp_factor > m_maxV ? info.v_samp_factor : m_maxV;
        }
        m_unitsWide = CeilDiv(m_width, uint64_t(8) * uint32_t(m_maxH));
        m_unitsHigh = CeilDiv(m_height, uint64_t(8) * uint32_t(m_maxV));
        for (int c = 0; c < m_count; ++c)
        {
            const jpeg_component_info& info = m_cinfo.comp_info[c];
            Component& comp = m_components[c];
            comp.id = info.component_id;
            comp.h = info.h_samp_factor;
            comp.v = info.v_samp_factor;
            comp.sampleWidth = CeilDiv(uint64_t(m_width) * uint32_t(comp.h), uint32_t(m_maxH));
            comp.sampleHeight = CeilDiv(uint64_t(m_height) * uint32_t(comp.v), uint32_t(m_maxV));
            comp.blocksWide = CeilDiv(comp.sampleWidth, 8);
            comp.blocksHigh = CeilDiv(comp.sampleHeight, 8);
            comp.paddedWide = m_unitsWide * uint32_t(comp.h);
            comp.paddedHigh = m_unitsHigh * uint32_t(comp.v);
            if (comp.paddedWide < comp.blocksWide || comp.paddedHigh < comp.blocksHigh)
                return false;
            const JQUANT_TBL* quant =
                info.quant_tbl_no >= 0 && info.quant_tbl_no < NUM_QUANT_TBLS ? m_cinfo.quant_tbl_ptrs[info.quant_tbl_no]
                                                                            : nullptr;
            if (!quant)
                return false;
            for (int k = 0; k < kBlockSize; ++k)
                comp.quant[k] = quant->quantval[k];
            std::memset(comp.bits, -1, sizeof(comp.bits));
            comp.dcTable = 0;
            comp.acTable = 0;
            comp.lastDc = 0;
            const uint64_t bytes = uint64_t(comp.paddedWide) * comp.paddedHigh * kBlockSize * sizeof(int16_t);
            comp.coefficients = static_cast<int16_t*>(Allocate(bytes));
            if (!comp.coefficients)
                return false;
            // The DCs apart, in a compact array walked in order by the DC scans (a DC
            // in each block would touch every block's memory for nothing but it). The
            // blocks' AC coefficients are read only once marked in the masks.
            const uint64_t dcBytes = uint64_t(comp.paddedWide) * comp.paddedHigh * sizeof(int16_t);
            comp.dc = static_cast<int16_t*>(Allocate(dcBytes));
            if (!comp.dc)
                return false;
            std::memset(comp.dc, 0, size_t(dcBytes));
            const uint64_t maskBytes = uint64_t(comp.paddedWide) * comp.paddedHigh * sizeof(uint64_t);
            comp.nonZero = static_cast<uint64_t*>(Allocate(maskBytes));
            if (!comp.nonZero)
                return false;
            std::memset(comp.nonZero, 0, size_t(maskBytes));
            comp.plane = nullptr;
        }
        for (int t = 0; t < kTables; ++t)
        {
            CopySpec(m_cinfo.dc_huff_tbl_ptrs[t], &m_dcSpecs[t]);
            CopySpec(m_cinfo.ac_huff_tbl_ptrs[t], &m_acSpecs[t]);
        }
        m_restartInterval = m_cinfo.restart_interval;
        return true;
    }

    static void CopySpec(const JHUFF_TBL* table, HuffmanSpec* spec)
    {
        spec->present = table != nullptr;
        if (!table)
            return;
        std::memcpy(spec->counts, table->bits, sizeof(spec->counts));
        std::memcpy(spec->symbols, table->huffval, sizeof(spec->symbols));
    }

    bool FirstScan(Scan* scan)
    {
        scan->count = m_cinfo.comps_in_scan;
        if (scan->count < 1 || scan->count > m_count)
            return false;
        for (int i = 0; i < scan->count; ++i)
        {
            const jpeg_component_info* info = m_cinfo.cur_comp_info[i];
            if (!info || info < m_cinfo.comp_info || info >= m_cinfo.comp_info + m_count)
                return false;
            const int c = int(info - m_cinfo.comp_info);
            scan->components[i] = c;
            m_components[c].dcTable = info->dc_tbl_no;
            m_components[c].acTable = info->ac_tbl_no;
        }
        scan->ss = m_cinfo.Ss;
        scan->se = m_cinfo.Se;
        scan->ah = m_cinfo.Ah;
        scan->al = m_cinfo.Al;
        return true;
    }

    // The markers between two scans: tables and restart intervals are taken, comments and
    // application data passed over; `*more` tells whether a scan follows (its header read
    // into `scan`) or the image ended. Anything else is the library's.
    bool ReadMarkers(const uint8_t** at, const uint8_t* end, Scan* scan, bool* more)
    {
        const uint8_t* p = *at;
        for (;;)
        {
            if (p >= end || *p != 0xFF)
                return false;
            while (p < end && *p == 0xFF)
                ++p;
            if (p >= end)
                return false;
            const uint8_t marker = *p++;
            if (marker == kEoi)
            {
                *at = p;
                *more = false;
                return true;
            }
            if (end - p < 2)
                return false;
            const size_t length = size_t(p[0]) << 8 | p[1];
            if (length < 2 || size_t(end - p) < length)
                return false;
            const uint8_t* body = p + 2;
            const size_t bodySize = length - 2;
            p += length;
            if (marker == kSos)
            {
                if (!ReadScanHeader(body, bodySize, scan))
                    return false;
                *at = p;
                *more = true;
                return true;
            }
            if (marker == kDht)
            {
                if (!ReadTables(body, bodySize))
                    return false;
            }
            else if (marker == kDri)
            {
                if (bodySize != 2)
                    return false;
                m_restartInterval = uint32_t(body[0]) << 8 | body[1];
            }
            else if (!(marker >= kApp0 && marker <= kApp15) && marker != kCom)
            {
                return false;
            }
        }
    }

    bool ReadTables(const uint8_t* p, size_t size)
    {
        while (size > 0)
        {
            if (size < 17)
                return false;
            const int index = p[0];
            const bool ac = (index & 0x10) != 0;
            const int slot = index & 0x0F;
            if ((index & ~0x1F) != 0 || slot >= kTables)
                return false;
            HuffmanSpec& spec = ac ? m_acSpecs[slot] : m_dcSpecs[slot];
            spec.counts[0] = 0;
            size_t count = 0;
            for (int l = 1; l <= 16; ++l)
            {
                spec.counts[l] = p[l];
                count += p[l];
            }
            if (count > 256 || size - 17 < count)
                return false;
            std::memset(spec.symbols, 0, sizeof(spec.symbols));
            std::memcpy(spec.symbols, p + 17, count);
            spec.present = true;
            p += 17 + count;
            size -= 17 + count;
        }
        return true;
    }

    bool ReadScanHeader(const uint8_t* p, size_t size, Scan* scan)
    {
        if (size < 1)
            return false;
        const int n = p[0];
        if (n < 1 || n > m_count || size != size_t(4 + 2 * n))
            return false;
        scan->count = n;
        for (int i = 0; i < n; ++i)
        {
            const int id = p[1 + 2 * i];
            const int tables = p[2 + 2 * i];
            int found = -1;
            for (int c = 0; c < m_count; ++c)
            {
                if (m_components[c].id == id)
                {
                    found = c;
                    break;
                }
            }
            if (found < 0)
                return false;
            for (int j = 0; j < i; ++j)
            {
                if (scan->components[j] == found)
                    return false;
            }
            scan->components[i] = found;
            m_components[found].dcTable = tables >> 4;
            m_components[found].acTable = tables & 15;
        }
        const uint8_t* tail = p + 1 + 2 * n;
        scan->ss = tail[0];
        scan->se = tail[1];
        scan->ah = tail[2] >> 4;
        scan->al = tail[2] & 15;
        return true;
    }

    // Checks the scan against the progression so far, as strictly as an encoder writes
    // it (the library accepts more, with warnings, and decodes differently then).
    bool TakeProgression(const Scan& scan)
    {
        const bool dcBand = scan.ss == 0;
        if (dcBand ? scan.se != 0 : (scan.ss > scan.se || scan.se > 63 || scan.count != 1))
            return false;
        if (scan.ah != 0 && scan.al != scan.ah - 1)
            return false;
        if (scan.al > 13)
            return false;
        for (int i = 0; i < scan.count; ++i)
        {
            Component& comp = m_components[scan.components[i]];
            if (!dcBand && comp.bits[0] < 0)
                return false;
            for (int k = scan.ss; k <= scan.se; ++k)
            {
                const int expected = scan.ah == 0 ? -1 : scan.ah;
                if (comp.bits[k] != expected)
                    return false;
                comp.bits[k] = int8_t(scan.al);
            }
            if (dcBand && scan.ah == 0)
            {
                if (comp.dcTable >= kTables || !m_dcSpecs[comp.dcTable].present ||
                    !m_dcTables[i].Build(m_dcSpecs[comp.dcTable], true))
                    return false;
            }
            if (!dcBand)
            {
                if (comp.acTable >= kTables || !m_acSpecs[comp.acTable].present ||
                    !m_acTable.Build(m_acSpecs[comp.acTable], false))
                    return false;
            }
        }
        return true;
    }

    // The four kinds of scan, each decoded by its own loop: the kind is settled once per
    // scan rather than once per block, and each loop keeps the bit reader in registers.
    enum class Kind
    {
        kDcFirst,
        kDcRefine,
        kAcFirst,
        kAcRefine,
    };

    bool DecodeScan(const Scan& scan, const uint8_t* data, const uint8_t* end, const uint8_t** after)
    {
        if (!TakeProgression(scan))
            return false;
        m_readerEnd = end;
        m_eobRun = 0;
        for (int i = 0; i < scan.count; ++i)
            m_components[scan.components[i]].lastDc = 0;
        const bool dcBand = scan.ss == 0;
        const Kind kind = dcBand ? (scan.ah == 0 ? Kind::kDcFirst : Kind::kDcRefine)
                                 : (scan.ah == 0 ? Kind::kAcFirst : Kind::kAcRefine);
        BitReader reader;
        reader.Start(data, end);
        bool decoded = false;
        if (scan.count == 1)
        {
            switch (kind)
            {
            case Kind::kDcFirst:
                decoded = DecodeSingleScan<Kind::kDcFirst>(reader, scan);
                break;
            case Kind::kDcRefine:
                decoded = DecodeSingleScan<Kind::kDcRefine>(reader, scan);
                break;
            case Kind::kAcFirst:
                decoded = DecodeSingleScan<Kind::kAcFirst>(reader, scan);
                break;
            case Kind::kAcRefine:
                decoded = DecodeSingleScan<Kind::kAcRefine>(reader, scan);
                break;
            }
        }
        else if (kind == Kind::kDcFirst)
        {
            decoded = DecodeUnits<Kind::kDcFirst>(reader, scan);
        }
        else if (kind == Kind::kDcRefine)
        {
            decoded = DecodeUnits<Kind::kDcRefine>(reader, scan);
        }
        if (!decoded || reader.bad)
            return false;
        *after = reader.MarkerAfterData();
        return *after != nullptr;
    }

    // A scan of several components (the progression allows them DCs only): each unit's
    // blocks, component by component.
    template <Kind kKind>
    bool DecodeUnits(BitReader& reader, const Scan& scan)
    {
        {
            int blocks = 0;
            for (int i = 0; i < scan.count; ++i)
                blocks += m_components[scan.components[i]].h * m_components[scan.components[i]].v;
            if (blocks > kMaxBlocksInUnit)
                return false;
        }
        uint32_t restartsLeft = m_restartInterval;
        int nextRestart = 0;
        // Where every component has one block a unit, as in a full-colour image, its
        // block is the unit's own.
        bool oneEach = true;
        for (int i = 0; i < scan.count; ++i)
            oneEach &= m_components[scan.components[i]].h == 1 && m_components[scan.components[i]].v == 1;
        for (uint32_t uy = 0; uy < m_unitsHigh; ++uy)
        {
            for (uint32_t ux = 0; ux < m_unitsWide; ++ux)
            {
                if (m_restartInterval != 0)
                {
                    if (restartsLeft == 0)
                    {
                        if (!Restart(reader, scan, &nextRestart))
                            return false;
                        restartsLeft = m_restartInterval;
                    }
                    --restartsLeft;
                }
                if (oneEach)
                {
                    for (int i = 0; i < scan.count; ++i)
                    {
                        Component& comp = m_components[scan.components[i]];
                        DecodeDc<kKind>(reader, scan, i, comp, size_t(uy) * comp.paddedWide + ux);
                    }
                    continue;
                }
                for (int i = 0; i < scan.count; ++i)
                {
                    Component& comp = m_components[scan.components[i]];
                    for (int by = 0; by < comp.v; ++by)
                    {
                        const size_t row = size_t(uy) * uint32_t(comp.v) + uint32_t(by);
                        for (int bx = 0; bx < comp.h; ++bx)
                        {
                            const size_t column = size_t(ux) * uint32_t(comp.h) + uint32_t(bx);
                            DecodeDc<kKind>(reader, scan, i, comp, row * comp.paddedWide + column);
                        }
                    }
                }
            }
            if (reader.bad)
                return false;
        }
        return true;
    }

    // A scan of one component, whose blocks come in rows of the component's own width.
    // They are walked as one sequence, so that an end-of-band run passes over any number
    // of blocks at once, across rows too (a strip one block wide has a row per block).
    template <Kind kKind>
    bool DecodeSingleScan(BitReader& reader, const Scan& scan)
    {
        Component& comp = m_components[scan.components[0]];
        const uint64_t wide = comp.blocksWide;
        const uint64_t total = wide * comp.blocksHigh;
        const bool packed = comp.paddedWide == comp.blocksWide;
        const auto at = [&](uint64_t i) {
            return packed ? size_t(i) : size_t(i / wide) * comp.paddedWide + size_t(i % wide);
        };
        constexpr bool acBand = kKind == Kind::kAcFirst || kKind == Kind::kAcRefine;
        uint32_t restartsLeft = m_restartInterval;
        int nextRestart = 0;
        for (uint64_t i = 0; i < total;)
        {
            if (m_restartInterval != 0 && restartsLeft == 0)
            {
                if (!Restart(reader, scan, &nextRestart))
                    return false;
                restartsLeft = m_restartInterval;
            }
            if (acBand && m_eobRun > 0)
            {
                // A run of blocks with nothing new in the band, up to the scan's or the
                // restart interval's end: passed over at once, or for a refinement given
                // the bits of their non-zero coefficients.
                uint64_t n = total - i < m_eobRun ? total - i : m_eobRun;
                if (m_restartInterval != 0 && restartsLeft < n)
                    n = restartsLeft;
                if (kKind == Kind::kAcRefine)
                {
                    for (uint64_t j = i; j < i + n; ++j)
                    {
                        const size_t block = at(j);
                        if (comp.nonZero[block] != 0)
                            RefineBand(reader, scan, scan.ss, comp.coefficients + block * kBlockSize,
                                       comp.nonZero[block]);
                    }
                    if (reader.bad)
                        return false;
                }
                m_eobRun -= uint32_t(n);
                i += n;
                if (m_restartInterval != 0)
                    restartsLeft -= uint32_t(n);
                continue;
            }
            if (m_restartInterval != 0)
                --restartsLeft;
            const size_t block = at(i);
            if (kKind == Kind::kAcFirst)
                DecodeAcFirst(reader, scan, comp.coefficients + block * kBlockSize, comp.nonZero + block);
            else if (kKind == Kind::kAcRefine)
                DecodeAcRefine(reader, scan, comp.coefficients + block * kBlockSize, comp.nonZero + block);
            else
                DecodeDc<kKind>(reader, scan, 0, comp, block);
            if (reader.bad)
                return false;
            ++i;
        }
        return true;
    }

    bool Restart(BitReader& reader, const Scan& scan, int* nextRestart)
    {
        const uint8_t* p = reader.MarkerAfterData();
        if (reader.bad || !p)
            return false;
        const uint8_t* end = m_readerEnd;
        while (p < end && *p == 0xFF)
            ++p;
        if (p >= end || *p != kRst0 + *nextRestart)
            return false;
        *nextRestart = (*nextRestart + 1) & 7;
        reader.Start(p + 1, end);
        m_eobRun = 0;
        for (int i = 0; i < scan.count; ++i)
            m_components[scan.components[i]].lastDc = 0;
        return true;
    }

    template <Kind kKind>
    void DecodeDc(BitReader& reader, const Scan& scan, int index, Component& comp, size_t at)
    {
        if (kKind == Kind::kDcFirst)
        {
            // Most differences: code and value from one lookup.
            const HuffmanTable& table = m_dcTables[index];
            const int32_t fast = table.fastAc[reader.Peek()];
            int32_t diff = 0;
            if (fast != 0)
            {
                if (!reader.Skip(fast & 255))
                    return;
                diff = fast >> 16;
            }
            else
            {
                const int s = reader.Decode(table);
                if (s != 0)
                    diff = Extend(reader.Bits(s), s);
            }
            comp.lastDc += diff;
            const int32_t value = comp.lastDc * (int32_t(1) << scan.al);
            if (!FitsCoefficient(comp.lastDc) || !FitsCoefficient(value))
                reader.bad = true;
            comp.dc[at] = int16_t(value);
        }
        else if (reader.Bit())
        {
            comp.dc[at] = int16_t(comp.dc[at] | (1 << scan.al));
        }
    }

    void DecodeAcFirst(BitReader& reader, const Scan& scan, int16_t* block, uint64_t* nonZero)
    {
        if (m_eobRun > 0)
        {
            --m_eobRun;
            return;
        }
        for (int k = scan.ss; k <= scan.se; ++k)
        {
            // Most coefficients: code, run and value from one lookup.
            const int32_t fast = m_acTable.fastAc[reader.Peek()];
            if (fast != 0)
            {
                if (!reader.Skip(fast & 255))
                    return;
                k += (fast >> 8) & 255;
                const int32_t value = (fast >> 16) * (int32_t(1) << scan.al);
                if (k > scan.se || !FitsCoefficient(value))
                {
                    reader.bad = true;
                    return;
                }
                block[kNatural[k]] = int16_t(value);
                *nonZero |= uint64_t(1) << k;
                continue;
            }
            const int rs = reader.Decode(m_acTable);
            const int r = rs >> 4;
            const int s = rs & 15;
            if (s != 0)
            {
                k += r;
                const int32_t value = Extend(reader.Bits(s), s) * (int32_t(1) << scan.al);
                if (k > scan.se || !FitsCoefficient(value))
                {
                    reader.bad = true;
                    return;
                }
                block[kNatural[k]] = int16_t(value);
                *nonZero |= uint64_t(1) << k;
            }
            else if (r == 15)
            {
                k += 15;
            }
            else
            {
                m_eobRun = uint32_t(1) << r;
                if (r != 0)
                    m_eobRun += reader.Bits(r);
                --m_eobRun;
                return;
            }
            if (reader.bad)
                return;
        }
    }

    // Refines a coefficient already non-zero with the next correction bit.
    static bool Refine(BitReader& reader, int16_t* coefficient, int32_t p1)
    {
        if (reader.Bit() && (*coefficient & p1) == 0)
        {
            const int32_t value = *coefficient >= 0 ? *coefficient + p1 : *coefficient - p1;
            if (!FitsCoefficient(value))
                return false;
            *coefficient = int16_t(value);
        }
        return true;
    }

    // The rest of a block's band from `k` in an end-of-band run: only its non-zero
    // coefficients take a bit each.
    static void RefineBand(BitReader& reader, const Scan& scan, int k, int16_t* block, uint64_t nonZero)
    {
        if (k > scan.se)
            return;
        uint64_t left = nonZero & (~uint64_t(0) << k);
        if (scan.se < 63)
            left &= (uint64_t(1) << (scan.se + 1)) - 1;
        const int32_t p1 = int32_t(1) << scan.al;
        while (left != 0)
        {
            const int z = __builtin_ctzll(left);
            left &= left - 1;
            if (!Refine(reader, block + kNatural[z], p1))
            {
                reader.bad = true;
                return;
            }
        }
    }

    void DecodeAcRefine(BitReader& reader, const Scan& scan, int16_t* block, uint64_t* nonZero)
    {
        const int32_t p1 = int32_t(1) << scan.al;
        int k = scan.ss;
        // The band's positions (zigzag) as a mask.
        const uint64_t band =
            (scan.se >= 63 ? ~uint64_t(0) : (uint64_t(1) << (scan.se + 1)) - 1) & (~uint64_t(0) << scan.ss);
        if (m_eobRun == 0)
        {
            for (; k <= scan.se; ++k)
            {
                const int rs = reader.Decode(m_acTable);
                int r = rs >> 4;
                const int s = rs & 15;
                int32_t value = 0;
                if (s != 0)
                {
                    if (s != 1)
                    {
                        reader.bad = true;
                        return;
                    }
                    value = reader.Bit() ? p1 : -p1;
                }
                else if (r != 15)
                {
                    m_eobRun = uint32_t(1) << r;
                    if (r != 0)
                        m_eobRun += reader.Bits(r);
                    break;
                }
                // The code lands on the coefficient after `r` still-zero ones of the
                // band (or past the band when it has fewer); the non-zero ones passed on
                // the way take their correction bits. Masks find both at once, where a
                // walk would visit every coefficient between.
                const uint64_t rest = band & (~uint64_t(0) << k);
                uint64_t zeros = rest & ~*nonZero;
                for (; r > 0; --r) // zeros stays empty once empty
                    zeros &= zeros - 1;
                const uint64_t landing = zeros & (~zeros + 1);
                for (uint64_t passed = rest & *nonZero & (landing - 1); passed != 0; passed &= passed - 1)
                {
                    if (!Refine(reader, block + kNatural[__builtin_ctzll(passed)], p1))
                    {
                        reader.bad = true;
                        return;
                    }
                }
                k = landing != 0 ? __builtin_ctzll(landing) : scan.se + 1;
                if (s != 0)
                {
                    if (k > scan.se)
                    {
                        reader.bad = true;
                        return;
                    }
                    block[kNatural[k]] = int16_t(value);
                    *nonZero |= uint64_t(1) << k;
                }
                if (reader.bad)
                    return;
            }
        }
        if (m_eobRun > 0)
        {
            RefineBand(reader, scan, k, block, *nonZero);
            --m_eobRun;
        }
    }

    // The planes from the coefficients, then the rows: each component brought to the
    // image's size and the three turned into RGB.
    bool Render(bool alpha, uint8_t* pixels, size_t pitch)
    {
        // The planes hold only the samples inside the image: a strip a few samples
        // across touches no memory, and computes nothing, for its blocks' other columns.
        // When no component is upsampled in height, a row of blocks is all a row of
        // pixels needs: each plane then holds a band of a few such rows at a time (as
        // many as fit in a few kilobytes, so a narrow strip is not converted a row of
        // blocks a call), so the samples stay in cache and no memory the size of the
        // image is touched for them.
        bool banded = true;
        for (int c = 0; c < m_count; ++c)
            banded &= m_components[c].v == m_maxV;
        constexpr uint32_t kBandBytes = 16384;
        const uint32_t bandWidth = m_components[0].sampleWidth * 8;
        const uint32_t bandRows = bandWidth >= kBandBytes ? 1 : kBandBytes / bandWidth;
        for (int c = 0; c < m_count; ++c)
        {
            Component& comp = m_components[c];
            const uint64_t band = uint64_t(bandRows) * 8;
            const uint64_t held = banded && comp.sampleHeight > band ? band : comp.sampleHeight;
            comp.plane = static_cast<uint8_t*>(Allocate(uint64_t(comp.sampleWidth) * held));
            if (!comp.plane)
                return false;
        }
        uint8_t* wide[kMaxComponents] = {};
        for (int c = 0; c < m_count; ++c)
        {
            const Component& comp = m_components[c];
            if (comp.h == m_maxH && comp.v == m_maxV)
                continue;
            wide[c] = static_cast<uint8_t*>(Allocate(uint64_t(comp.sampleWidth) * 2));
            if (!wide[c])
                return false;
        }
        if (!banded)
        {
            for (int c = 0; c < m_count; ++c)
            {
                Component& comp = m_components[c];
                for (uint32_t by = 0; by < comp.blocksHigh; ++by)
                {
                    if (!TransformRow(comp, by, comp.plane + size_t(by) * 8 * comp.sampleWidth))
                        return false;
                }
            }
            ConvertRows(0, m_height, 0, wide, alpha, pixels, pitch);
            return true;
        }
        // Every component has the image's height, so as many rows of blocks.
        const uint32_t blocksHigh = m_components[0].blocksHigh;
        for (uint32_t first = 0; first < blocksHigh; first += bandRows)
        {
            const uint32_t end = blocksHigh - first < bandRows ? blocksHigh : first + bandRows;
            for (int c = 0; c < m_count; ++c)
            {
                Component& comp = m_components[c];
                for (uint32_t by = first; by < end; ++by)
                {
                    if (!TransformRow(comp, by, comp.plane + size_t(by - first) * 8 * comp.sampleWidth))
                        return false;
                }
            }
            const uint32_t top = first * 8;
            const uint32_t bottom = end * 8 < m_height ? end * 8 : m_height;
            ConvertRows(top, bottom - top, top, wide, alpha, pixels, pitch);
        }
        return true;
    }

    // The samples of row `by` of a component's blocks, inside the image, from `out` on.
    bool TransformRow(const Component& comp, uint32_t by, uint8_t* out)
    {
        const size_t stride = comp.sampleWidth;
        const uint32_t top = by * 8;
        const int rows = int(comp.sampleHeight - top < 8 ? comp.sampleHeight - top : 8);
        const size_t first = size_t(by) * comp.paddedWide;
        const int16_t* block = comp.coefficients + first * kBlockSize;
        const uint64_t* nonZero = comp.nonZero + first;
        for (uint32_t bx = 0; bx < comp.blocksWide; ++bx, block += kBlockSize, out += 8)
        {
            const uint32_t left = bx * 8;
            const int columns = int(comp.sampleWidth - left < 8 ? comp.sampleWidth - left : 8);
            if (!InverseTransform(comp.dc[first + bx], block, nonZero[bx], comp.quant, out, stride, rows, columns))
                return false;
        }
        return true;
    }

    // Pixel rows `first` to `first + count` from the planes, whose first row is the
    // image's row `held` (components upsampled in height hold the whole image): each
    // component brought to the image's size and the three turned into RGB.
    void ConvertRows(uint32_t first, uint32_t count, uint32_t held, uint8_t* const* wide, bool alpha, uint8_t* pixels,
                     size_t pitch)
    {
        const QvxJpegYccToRgb& conversion = QvxJpegYccToRgb::Get();
        const uint32_t step = alpha ? 4 : 3;
        // Planes at the image's width lie row after row as the pixels do when the pitch
        // is the rows' width: one pass over all the rows (a tall strip's rows are too
        // short to pay for a call each).
        if (m_count == 3 && !wide[0] && !wide[1] && !wide[2] && pitch == size_t(m_width) * step &&
            uint64_t(m_width) * count <= UINT32_MAX)
        {
            const size_t at = size_t(first - held) * m_width;
            conversion.Row(m_components[0].plane + at, m_components[1].plane + at, m_components[2].plane + at,
                           m_width * count, alpha, pixels + size_t(first) * pitch);
            return;
        }
        for (uint32_t y = first; y < first + count; ++y)
        {
            const uint8_t* rows[kMaxComponents] = {};
            for (int c = 0; c < m_count; ++c)
            {
                const Component& comp = m_components[c];
                const size_t stride = comp.sampleWidth;
                if (!wide[c])
                {
                    rows[c] = comp.plane + size_t(y - held) * stride;
                    continue;
                }
                const bool fancy = comp.sampleWidth > 2;
                if (comp.v == m_maxV)
                {
                    const uint8_t* in = comp.plane + size_t(y - held) * stride;
                    if (fancy)
                        UpsampleH2V1(in, comp.sampleWidth, wide[c]);
                    else
                        Double(in, comp.sampleWidth, wide[c]);
                }
                else
                {
                    const uint32_t row = y / 2;
                    const uint8_t* near = comp.plane + size_t(row) * stride;
                    if (fancy)
                    {
                        uint32_t other = row;
                        if ((y & 1) == 0 && row > 0)
                            other = row - 1;
                        else if ((y & 1) != 0 && row + 1 < comp.sampleHeight)
                            other = row + 1;
                        UpsampleH2V2(near, comp.plane + size_t(other) * stride, comp.sampleWidth, wide[c]);
                    }
                    else
                    {
                        Double(near, comp.sampleWidth, wide[c]);
                    }
                }
                rows[c] = wide[c];
            }
            uint8_t* out = pixels + size_t(y) * pitch;
            if (m_count == 3)
            {
                conversion.Row(rows[0], rows[1], rows[2], m_width, alpha, out);
                continue;
            }
            const uint8_t* grey = rows[0];
            for (uint32_t x = 0; x < m_width; ++x, out += step)
            {
                out[0] = out[1] = out[2] = grey[x];
                if (alpha)
                    out[3] = 255;
            }
        }
    }

    // Per component: coefficients, DCs, masks, the plane and an upsampled row.
    static constexpr int kMaxBlocks = 5 * kMaxComponents;

    const jpeg_decompress_struct& m_cinfo;
    const void* m_owner;
    void* m_blocks[kMaxBlocks] = {};
    int m_blockCount = 0;
    uint64_t m_allocated = 0;

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int m_count = 0;
    int m_maxH = 1;
    int m_maxV = 1;
    uint32_t m_unitsWide = 0;
    uint32_t m_unitsHigh = 0;
    Component m_components[kMaxComponents] = {};
    HuffmanSpec m_dcSpecs[kTables] = {};
    HuffmanSpec m_acSpecs[kTables] = {};
    HuffmanTable m_dcTables[4];
    HuffmanTable m_acTable;
    uint32_t m_restartInterval = 0;
    const uint8_t* m_readerEnd = nullptr;
    uint32_t m_eobRun = 0;
};
} // namespace

bool QvxJpegProgressive::Fits(const jpeg_decompress_struct& cinfo)
{
    if (!cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8 || cinfo.scale_num != cinfo.scale_denom ||
        cinfo.quantize_colors || !cinfo.do_fancy_upsampling || cinfo.CCIR601_sampling || cinfo.dct_method != JDCT_ISLOW ||
        cinfo.image_width == 0 || cinfo.image_height == 0)
        return false;
    if (cinfo.out_color_space != JCS_RGB && cinfo.out_color_space != JCS_EXT_RGBA)
        return false;
    if (!(cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr) &&
        !(cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE))
        return false;
    int maxH = 1;
    int maxV = 1;
    for (int c = 0; c < cinfo.num_components; ++c)
    {
        const int h = cinfo.comp_info[c].h_samp_factor;
        const int v = cinfo.comp_info[c].v_samp_factor;
        if (h < 1 || h > 2 || v < 1 || v > 2)
            return false;
        maxH = h > maxH ? h : maxH;
        maxV = v > maxV ? v : maxV;
    }
    // Each component at the image's size, or half as wide, or half as wide and high.
    for (int c = 0; c < cinfo.num_components; ++c)
    {
        const int h = cinfo.comp_info[c].h_samp_factor;
        const int v = cinfo.comp_info[c].v_samp_factor;
        const bool full = h == maxH && v == maxV;
        const bool half = h * 2 == maxH && (v == maxV || v * 2 == maxV);
        if (!full && !half)
            return false;
    }
    return true;
}

bool QvxJpegProgressive::Decode(const jpeg_decompress_struct& cinfo, const uint8_t* data, size_t size, bool alpha,
                                uint8_t* pixels, size_t pitch, size_t* used, const void* owner)
{
    if (!Fits(cinfo) || !data || !pixels || !used)
        return false;
    Decoder decoder(cinfo, owner);
    return decoder.Run(data, size, alpha, pixels, pitch, used);
}
