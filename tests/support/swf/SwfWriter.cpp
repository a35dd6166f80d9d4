/*
 * Builds SWF bytes in memory for tests, from single bit fields up to a whole movie file. SwfWriter
 * collects one record, and its Take hands the bytes over as a tag body. SwfTags puts a code and
 * length header before each body and appends both to one flat list, which AddSprite can nest
 * inside another list. SwfMovie puts the frame rectangle, rate and count before its tags, then
 * adds the eight-byte file header, deflating what follows it when asked. The free functions
 * assemble particular tag bodies or move bytes to and from disk.
 */
#include "tests/support/swf/SwfWriter.h"

#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

// Walks from bit count - 1 down to bit 0, so bits of value above count are dropped and a count of
// zero writes nothing.
void SwfWriter::Bits(uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
    {
        // A byte is appended only when its first bit arrives. After eight bits the position wraps
        // to 0 with no spare byte added, so Align only has to reset the position: the unused low
        // bits are already zero.
        if (m_bitPos == 0)
            m_data.push_back(0);
        if ((value >> i) & 1)
            m_data.back() |= static_cast<uint8_t>(0x80 >> m_bitPos);
        m_bitPos = (m_bitPos + 1) & 7;
    }
}

// The low count bits of the two's complement form are the field, so -1 in 2 bits is 11. The count
// must leave room for the sign bit, as SignedBitCount does.
void SwfWriter::SBits(int32_t value, int count) { Bits(static_cast<uint32_t>(value), count); }

void SwfWriter::Align() { m_bitPos = 0; }

void SwfWriter::U8(uint8_t v)
{
    Align();
    m_data.push_back(v);
}

void SwfWriter::U16(uint16_t v)
{
    U8(v & 0xFF);
    U8(v >> 8);
}

void SwfWriter::U32(uint32_t v)
{
    U16(v & 0xFFFF);
    U16(v >> 16);
}

void SwfWriter::Float(float v)
{
    uint32_t bits;
    // Copies the bit pattern, not the number: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
    memcpy(&bits, &v, 4);
    U32(bits);
}

void SwfWriter::Bytes(const std::vector<uint8_t>& bytes) { Bytes(bytes.data(), bytes.size()); }

void SwfWriter::Bytes(const void* data, size_t size)
{
    Align();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_data.insert(m_data.end(), p, p + size);
}

void SwfWriter::String(const std::string& s)
{
    Bytes(s.data(), s.size());
    U8(0);
}

void SwfWriter::ShortString(const std::string& s)
{
    U8(static_cast<uint8_t>(s.size()));
    // Masked like the length byte, so the count and the bytes that follow agree: a 300-character
    // string writes length 44 and its first 44 characters.
    Bytes(s.data(), s.size() & 0xFF);
}

int SwfWriter::SignedBitCount(int32_t v)
{
    // Complementing a negative gives the value whose width it shares: -8 becomes 7, 3 bits, plus
    // the sign makes 4. Both 0 and -1 need just 1 bit.
    uint32_t magnitude = v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return UnsignedBitCount(magnitude) + 1;
}

int SwfWriter::UnsignedBitCount(uint32_t v)
{
    int n = 0;
    while (v)
    {
        ++n;
        v >>= 1;
    }
    return n;
}

// The width goes first in 5 bits, then the four values at that width. A width passed in is used as
// it is, so one too narrow cuts off high bits, which lets a test choose the encoding.
void SwfWriter::Rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax, int bits)
{
    if (bits < 0)
    {
        bits = 0;
        for (int32_t v : {xMin, xMax, yMin, yMax})
            if (SignedBitCount(v) > bits)
                bits = SignedBitCount(v);
    }
    Align();
    Bits(bits, 5);
    SBits(xMin, bits);
    SBits(xMax, bits);
    SBits(yMin, bits);
    SBits(yMax, bits);
    Align();
}

void SwfWriter::Matrix(bool hasScale, int32_t sx, int32_t sy, bool hasRotate, int32_t r0, int32_t r1, int32_t tx,
                       int32_t ty)
{
    Align();
    Bits(hasScale, 1);
    if (hasScale)
    {
        int n = std::max(SignedBitCount(sx), SignedBitCount(sy));
        Bits(n, 5);
        SBits(sx, n);
        SBits(sy, n);
    }
    Bits(hasRotate, 1);
    if (hasRotate)
    {
        int n = std::max(SignedBitCount(r0), SignedBitCount(r1));
        Bits(n, 5);
        SBits(r0, n);
        SBits(r1, n);
    }
    // Zero translation takes no value bits, although SignedBitCount(0) is 1. A matrix without
    // scale, rotation or translation is then 1 + 1 + 5 zero bits, a single 0 byte.
    int n = (tx == 0 && ty == 0) ? 0 : std::max(SignedBitCount(tx), SignedBitCount(ty));
    Bits(n, 5);
    SBits(tx, n);
    SBits(ty, n);
    Align();
}

// Red goes first, the reverse of U32's byte order, and the top byte of the argument is ignored.
void SwfWriter::Rgb(uint32_t rgb)
{
    U8((rgb >> 16) & 0xFF);
    U8((rgb >> 8) & 0xFF);
    U8(rgb & 0xFF);
}

void SwfWriter::Rgba(uint32_t rgba)
{
    U8((rgba >> 24) & 0xFF);
    U8((rgba >> 16) & 0xFF);
    U8((rgba >> 8) & 0xFF);
    U8(rgba & 0xFF);
}

std::vector<uint8_t> SwfWriter::Take()
{
    // Without this reset, the next Bits call after a partial byte would write into the last byte
    // of an empty vector.
    m_bitPos = 0;
    std::vector<uint8_t> out;
    out.swap(m_data);
    return out;
}

static void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
}

static void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

void SwfTags::Add(uint16_t code, const std::vector<uint8_t>& body, bool forceLong)
{
    // 63 itself needs the long form, because 0x3F in the length bits is the mark that a 32-bit
    // length follows.
    AddRawHeader(code, static_cast<uint32_t>(body.size()), forceLong || body.size() >= 63);
    m_data.insert(m_data.end(), body.begin(), body.end());
}

void SwfTags::AddRawHeader(uint16_t code, uint32_t declaredLength, bool longForm)
{
    if (longForm)
    {
        PutU16(m_data, static_cast<uint16_t>((code << 6) | 0x3F));
        PutU32(m_data, declaredLength);
    }
    else
    {
        // The code sits above six length bits: code 9 with 3 bytes is 0x243, stored as 43 02.
        PutU16(m_data, static_cast<uint16_t>((code << 6) | (declaredLength & 0x3F)));
    }
}

void SwfTags::AddRaw(const std::vector<uint8_t>& bytes) { m_data.insert(m_data.end(), bytes.begin(), bytes.end()); }

void SwfTags::PlaceNamed(uint16_t depth, uint16_t id, const std::string& name)
{
    SwfWriter w;
    w.U8(0x02 | 0x20); // character, name
    w.U16(depth);
    w.U16(id);
    w.String(name);
    Add(26, w.Take());
}

void SwfTags::AddSprite(uint16_t id, uint16_t frameCount, const SwfTags& nested)
{
    std::vector<uint8_t> body;
    PutU16(body, id);
    PutU16(body, frameCount);
    body.insert(body.end(), nested.m_data.begin(), nested.m_data.end());
    // A sprite ends with an End tag; add one unless the nested list already ends so.
    size_t n = nested.m_data.size();
    if (n < 2 || nested.m_data[n - 2] != 0 || nested.m_data[n - 1] != 0)
    {
        body.push_back(0);
        body.push_back(0);
    }
    Add(39, body, true);
}

std::vector<uint8_t> SwfMovie::Build(char signature) const
{
    const char text[4] = {signature, 'W', 'S', 0};
    return BuildWithSignature(text);
}

std::vector<uint8_t> SwfMovie::BuildWithSignature(const char* signature) const
{
    SwfWriter head;
    head.Rect(xMin, xMax, yMin, yMax);
    head.U16(frameRate);
    head.U16(frameCount);
    std::vector<uint8_t> body = head.Take();
    body.insert(body.end(), tags.Data().begin(), tags.Data().end());

    std::vector<uint8_t> out = {static_cast<uint8_t>(signature[0]), static_cast<uint8_t>(signature[1]),
                                static_cast<uint8_t>(signature[2]), version};
    // Counts the eight header bytes too, and is taken before compression so both forms declare the
    // same length.
    PutU32(out, static_cast<uint32_t>(8 + body.size()));
    if (signature[0] == 'C')
    {
        // compressBound gives the worst-case size. compress2 then replaces packedSize with the
        // real one, and the buffer is cut to it.
        uLongf packedSize = compressBound(body.size());
        std::vector<uint8_t> packed(packedSize);
        compress2(packed.data(), &packedSize, body.data(), body.size(), 9);
        packed.resize(packedSize);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    else
    {
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// The layout grows with the version: flags appear above 0x109, and the offset list with its 16-bit
// count above 0x36E. At lower versions those arguments are ignored.
std::vector<uint8_t> ExporterInfoBody(uint16_t version, uint32_t flags, uint16_t imageFormat, const std::string& prefix,
                                      const std::string& swfName, const std::vector<uint32_t>& offsets)
{
    SwfWriter w;
    w.U16(version);
    if (version > 0x109)
        w.U32(flags);
    w.U16(imageFormat);
    w.ShortString(prefix);
    w.ShortString(swfName);
    if (version > 0x36E)
    {
        w.U16(static_cast<uint16_t>(offsets.size()));
        for (uint32_t o : offsets)
            w.U32(o);
    }
    return w.Take();
}

bool SwfMovie::WriteFile(const std::string& path, char signature) const
{
    return WriteBytesToFile(path, Build(signature));
}

std::vector<uint8_t> PcmStreamHeadBody(uint16_t samplesPerFrame)
{
    SwfWriter w;
    // Each pass fills exactly one byte, 4 + 2 + 1 + 1 bits: 0x04 for playback, then 0x34 for the
    // stream.
    for (int side = 0; side < 2; ++side)
    {
        // Reserved bits before the playback format; then rate 1 (11025 Hz), 8-bit, mono.
        // The stream format repeats it after the compression code 3 (uncompressed,
        // little-endian).
        w.Bits(side == 0 ? 0 : 3, 4);
        w.Bits(1, 2);
        w.Bits(0, 1);
        w.Bits(0, 1);
    }
    w.U16(samplesPerFrame);
    return w.Take();
}

// The pixels are deflated as given, and width and height are not checked against them, so the
// caller supplies width x height x 4 bytes.
std::vector<uint8_t> LosslessArgbBody(uint16_t id, uint16_t width, uint16_t height, const std::vector<uint8_t>& argb)
{
    std::vector<uint8_t> packed(compressBound(uLong(argb.size())));
    uLongf size = uLongf(packed.size());
    compress2(packed.data(), &size, argb.data(), uLong(argb.size()), 9);
    packed.resize(size);
    SwfWriter w;
    w.U16(id);
    w.U8(5);
    w.U16(width);
    w.U16(height);
    w.Bytes(packed);
    return w.Take();
}

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write, and a failure while
    // flushing also returns false.
    return fclose(f) == 0 && ok;
}

// A file that can't be opened gives an empty vector, the same result as an empty file.
std::vector<uint8_t> ReadBytesFromFile(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}
