/*
 * Encodes and decodes the varints and edge records of the compacted format, and handles a byte
 * string kept in pages. The encoders pick the shortest form that holds the values, and the cursor
 * in the header and DecodeEdgeValues reverse them, so both sides must change together. The paged
 * functions split their work at page borders, because neighbouring pages need not be adjacent in
 * memory.
 */
#include "fonts/compact/QvxCompactFontFormat.h"

namespace QvxCompact
{
namespace
{
using Bits128 = unsigned __int128;

// The code takes the low 4 bits and the values follow upward, stored low byte first. Code 4 with
// dx 1 and dy -1 gives 4 + (1 << 4) + (63 << 10) = 0xFC14, written as 14 FC. The mask keeps a
// negative value's sign bits out of its neighbours, and the widest record, 4 + 4 * 19 = 80 bits,
// is why 64 bits do not suffice.
uint32_t PackRecord(uint32_t code, const int32_t* values, int count, uint8_t* out)
{
    int width = EdgeValueBits(code);
    uint32_t mask = (1u << width) - 1;
    Bits128 bits = code;
    for (int i = 0; i < count; ++i)
        bits |= Bits128(uint32_t(values[i]) & mask) << (4 + i * width);
    uint32_t size = EdgeRecordBytes(code);
    for (uint32_t i = 0; i < size; ++i)
        out[i] = uint8_t(bits >> (8 * i));
    return size;
}

bool Within(int32_t v, int32_t bits)
{
    int32_t limit = 1 << (bits - 1);
    return v >= -limit && v < limit;
}
} // namespace

// Bit 0 tells whether a second byte follows. 100 becomes C9 00 and -100 becomes 39 FF; values
// outside -16384..16383 do not survive, so callers clamp first.
uint32_t EncodeSInt15(int32_t value, uint8_t* out)
{
    if (value >= -64 && value <= 63)
    {
        out[0] = uint8_t(uint32_t(value) << 1);
        return 1;
    }
    out[0] = uint8_t((uint32_t(value) << 1) | 1);
    out[1] = uint8_t(value >> 7);
    return 2;
}

uint32_t EncodeUInt15(uint32_t value, uint8_t* out)
{
    if (value < 128)
    {
        out[0] = uint8_t(value << 1);
        return 1;
    }
    out[0] = uint8_t((value << 1) | 1);
    out[1] = uint8_t(value >> 7);
    return 2;
}

// The low two bits count the extra bytes: 1000 is stored as A1 0F, with 40 in the first byte's
// upper six bits and 15 in the next.
uint32_t EncodeUInt30(uint32_t value, uint8_t* out)
{
    uint32_t extra = value < 0x40 ? 0 : value <= 0x3FFF ? 1 : value <= 0x3FFFFF ? 2 : 3;
    out[0] = uint8_t(((value & 0x3F) << 2) | extra);
    for (uint32_t i = 0; i < extra; ++i)
        out[1 + i] = uint8_t(value >> (6 + 8 * i));
    return 1 + extra;
}

uint32_t EncodeLine(int32_t dx, int32_t dy, uint8_t* out)
{
    if (dx == 0)
        return PackRecord(Within(dy, 12) ? kVertical12 : kVertical20, &dy, 1, out);
    if (dy == 0)
        return PackRecord(Within(dx, 12) ? kHorizontal12 : kHorizontal20, &dx, 1, out);
    int32_t values[2] = {dx, dy};
    uint32_t code = 7;
    for (uint32_t c = kLine6; c < 7; ++c)
        if (Within(dx, EdgeValueBits(c)) && Within(dy, EdgeValueBits(c)))
        {
            code = c;
            break;
        }
    return PackRecord(code, values, 2, out);
}

uint32_t EncodeCurve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady, uint8_t* out)
{
    // All four values share one width, so testing the smallest and largest is enough: 3, -20, 5, 0
    // misses the 5-bit range -16..15 and takes 7 bits, code 9.
    int32_t values[4] = {cdx, cdy, adx, ady};
    int32_t low = values[0];
    int32_t high = values[0];
    for (int32_t v : values)
    {
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
    uint32_t code = 15;
    for (uint32_t c = kCurve5; c < 15; ++c)
        if (Within(low, EdgeValueBits(c)) && Within(high, EdgeValueBits(c)))
        {
            code = c;
            break;
        }
    return PackRecord(code, values, 4, out);
}

int DecodeEdgeValues(const uint8_t* record, int32_t* values)
{
    uint32_t code = record[0] & 15;
    uint32_t size = EdgeRecordBytes(code);
    Bits128 bits = 0;
    for (uint32_t i = 0; i < size; ++i)
        bits |= Bits128(record[i]) << (8 * i);
    int width = EdgeValueBits(code);
    int count = EdgeValueCount(code);
    uint32_t mask = (1u << width) - 1;
    for (int i = 0; i < count; ++i)
    {
        uint32_t raw = uint32_t(bits >> (4 + i * width)) & mask;
        // Sign-extend from the value's top bit.
        values[i] = int32_t(raw << (32 - width)) >> (32 - width);
    }
    return count;
}
} // namespace QvxCompact

// The range is not checked here; the caller must keep it inside the string.
void QvxCompactPagedBytes::CopyOut(uint32_t offset, uint32_t count, uint8_t* out) const
{
    while (count > 0)
    {
        uint32_t inPage = offset % kPageBytes;
        uint32_t run = kPageBytes - inPage < count ? kPageBytes - inPage : count;
        std::memcpy(out, m_bytes.Page(offset / kPageBytes) + inPage, run);
        out += run;
        offset += run;
        count -= run;
    }
}

bool QvxCompactPagedBytes::Append(const void* data, uint32_t count)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (count > 0)
    {
        uint32_t size = m_bytes.Size();
        uint32_t inPage = size % kPageBytes;
        uint32_t run = kPageBytes - inPage < count ? kPageBytes - inPage : count;
        // The size grows one page run at a time, so runs copied before a failure stay in the
        // string.
        if (uint64_t(size) + run > kMaxBytes || !m_bytes.Resize(size + run))
        {
            m_failed = true;
            return false;
        }
        std::memcpy(m_bytes.Page(size / kPageBytes) + inPage, in, run);
        in += run;
        count -= run;
    }
    return true;
}

void QvxCompactPagedBytes::Truncate(uint32_t size)
{
    // A larger size is ignored, as Resize would otherwise grow the string.
    if (size < m_bytes.Size())
        m_bytes.Resize(size);
}

void QvxCompactPagedBytes::Patch(uint32_t offset, const void* data, uint32_t count)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < count && uint64_t(offset) + i < m_bytes.Size(); ++i)
        m_bytes[offset + i] = in[i];
}
