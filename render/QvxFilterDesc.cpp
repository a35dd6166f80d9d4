/*
 * Decodes filter lists into QvxFilterDesc records. ReadFilterList does the work for three byte
 * sources (a memory block, a stream and a bit reader), which offer it the same small set of reads.
 * Each filter is decoded into a local record and copied to dest only if the source has not run
 * past its end, so dest gets no half-read filter. Gradient and convolution filters are not kept
 * but are skipped by their computed length, because nothing else marks where the next filter
 * starts.
 */
#include "render/QvxFilterDesc.h"

#include <cmath>
#include <cstring>
#include <new>

#include "loader/stream/QvxBitReader.h"
#include "loader/stream/QvxStream.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

void QvxFilterDesc::SetIdentityMatrix()
{
    static const float kIdentity[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    memcpy(colorMatrix, kIdentity, sizeof colorMatrix);
}

// The angle is in tenths of a degree, so 1800 is half a turn, and 0.05 turns twips into pixels.
// Angle 450 with distance 80 gives cos 45 degrees x 80 x 0.05, about 2.83 pixels on both axes.
void QvxFilterDesc::ShadowOffset()
{
    float a = float(angle) * float(kPi) / 1800.0f;
    offsetX = std::cos(a) * float(distance) * 0.05f;
    offsetY = std::sin(a) * float(distance) * 0.05f;
}

void QvxFilterDesc::ConstructArray(QvxFilterDesc* elements, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        new (elements + i) QvxFilterDesc();
}

uint8_t Qvx_FloatToFixed4(float x)
{
    float v = x * 16.0f + 0.5f;
    // An x of 1.5 gives 24.5 and so 24, while 16 gives 256.5 and so 255. The negated range test
    // also catches NaN, which must not reach the cast.
    if (!(v >= 0.0f && v < 256.0f))
        return 255;
    return uint8_t(v);
}

namespace
{
// Bytes from memory; past the end zeros, and the position keeps counting.
class ByteSource
{
public:
    ByteSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t U8()
    {
        uint8_t v = m_pos < m_size ? m_data[m_pos] : 0;
        // Counting on past the end is what lets IsPastEnd report the overrun, since the zeros
        // returned look like data.
        ++m_pos;
        return v;
    }
    uint16_t U16()
    {
        uint16_t v = U8();
        return uint16_t(v | U8() << 8);
    }
    uint32_t U32()
    {
        uint32_t v = U16();
        return v | uint32_t(U16()) << 16;
    }
    void Skip(size_t n) { m_pos += n; }
    size_t Position() const { return m_pos; }
    bool IsPastEnd() const { return m_pos > m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The file's bytes through the stream.
class StreamSource
{
public:
    explicit StreamSource(QvxStream* stream) : m_stream(stream) {}
    uint8_t U8() { return m_stream->ReadU8(); }
    uint16_t U16() { return m_stream->ReadU16(); }
    uint32_t U32() { return m_stream->ReadU32(); }
    void Skip(size_t n) { m_stream->Seek(m_stream->Tell() + int64_t(n)); }
    bool IsPastEnd() const { return m_stream->IsPastEnd(); }

private:
    QvxStream* m_stream;
};

// A stored record in memory through the bit reader, byte by byte.
class BitReaderSource
{
public:
    explicit BitReaderSource(QvxBitReader* reader) : m_reader(reader) { m_reader->Align(); }
    uint8_t U8() { return uint8_t(m_reader->ReadBits(8)); }
    uint16_t U16()
    {
        uint16_t v = U8();
        return uint16_t(v | U8() << 8);
    }
    uint32_t U32()
    {
        uint32_t v = U16();
        return v | uint32_t(U16()) << 16;
    }
    void Skip(size_t n)
    {
        for (; n > 0 && !m_reader->IsPastEnd(); --n)
            m_reader->ReadBits(8);
    }
    bool IsPastEnd() const { return m_reader->IsPastEnd(); }

private:
    QvxBitReader* m_reader;
};

template <class Source>
uint32_t ReadColor(Source& in)
{
    // Declarators are evaluated in order, whereas four reads within one expression could run in
    // any order. Hex bytes 11 22 33 44 give 0x44112233.
    uint32_t r = in.U8(), g = in.U8(), b = in.U8(), a = in.U8();
    return a << 24 | r << 16 | g << 8 | b;
}

template <class Source>
float ReadBlur(Source& in)
{
    // Read as unsigned 16.16, so a blur is never negative: 0x00058000 gives 5.5, and 0x01000000
    // gives 256, cut to 255.
    float v = float(double(in.U32()) / 65536.0);
    return v > kQvxFilterMaxBlur ? kQvxFilterMaxBlur : v;
}

template <class Source>
double ReadFixed(Source& in)
{
    return double(int32_t(in.U32())) / 65536.0;
}

template <class Source>
float ReadFixed8(Source& in)
{
    return float(int16_t(in.U16())) / 256.0f;
}

int16_t AngleFromRadians(double radians)
{
    // fmod keeps the sign and brings the value within one turn, so it fits 16 bits: 7 radians are
    // 4010.7 tenths and give 410.
    return int16_t(std::fmod(radians * 1800.0 / kPi, 3600.0));
}

int16_t DistanceFromPixels(double pixels)
{
    double twips = std::trunc(pixels * 20.0);
    // Clamped before the cast, which could not hold the value otherwise: 2000 pixels are 40000
    // twips and give 32767.
    return int16_t(twips < -32768.0 ? -32768.0 : twips > 32767.0 ? 32767.0 : twips);
}

uint32_t ClampPasses(uint32_t passes)
{
    return passes > kQvxFilterMaxPasses ? kQvxFilterMaxPasses : passes;
}

// The flags byte of shadows, glows and bevels.
void ApplyFlags(QvxFilterDesc& d, uint8_t f, bool bevel)
{
    if (f & 0x40)
        d.kindFlags |= kQvxFilterKnockout;
    if (!(f & 0x20))
        d.kindFlags |= kQvxFilterHideObject;
    if ((f & 15) > 1)
        d.kindFlags |= kQvxFilterHighQuality;
    // A bevel's pass count has four bits, the others' five. Flags 0x32 give 2 passes for a bevel,
    // but 18, cut to 15, for a shadow or glow.
    d.passes = ClampPasses(bevel ? f & 15u : f & 31u);
    d.renderFlags = bevel ? kQvxFilterRenderColored | kQvxFilterRenderHighlight : kQvxFilterRenderColored;
    if (f & 0x40)
        d.renderFlags |= kQvxFilterRenderKnockout;
    if (f & 0x80)
        d.renderFlags |= kQvxFilterRenderInner;
    if (!(f & 0x20))
        d.renderFlags |= kQvxFilterRenderHideObject;
}
}

namespace
{
template <class Source>
uint32_t ReadFilterList(Source& in, QvxFilterDesc* dest, uint32_t limit)
{
    uint32_t count = in.U8();
    uint32_t stored = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t id = in.U8();
        QvxFilterDesc d;
        d.SetIdentityMatrix();
        d.renderFlags = 0;
        // Zeros replace the struct's defaults (blur 5, one pass), so that a kind without such
        // fields, like the colour matrix, does not carry them.
        d.blurX = d.blurY = 0.0f;
        d.passes = 0;
        d.strength = 1.0f;
        d.angle = d.distance = 0;
        d.color = 0;
        d.offsetX = d.offsetY = 0.0f;
        d.kindFlags = id;
        bool store = true;
        switch (id)
        {
        case kQvxFilterDropShadow:
            d.color = ReadColor(in);
            d.blurX = ReadBlur(in);
            d.blurY = ReadBlur(in);
            d.angle = AngleFromRadians(ReadFixed(in));
            d.distance = DistanceFromPixels(ReadFixed(in));
            d.strength = ReadFixed8(in);
            ApplyFlags(d, in.U8(), false);
            d.ShadowOffset();
            break;
        case kQvxFilterBlur:
        {
            d.blurX = ReadBlur(in);
            d.blurY = ReadBlur(in);
            uint8_t b = in.U8();
            d.passes = ClampPasses(b >> 3);
            // Above 15 means at least two passes: 24 gives 3 passes and high quality.
            if (b > 15)
                d.kindFlags |= kQvxFilterHighQuality;
            d.renderFlags = kQvxFilterRenderBlur;
            break;
        }
        case kQvxFilterGlow:
            d.color = ReadColor(in);
            d.blurX = ReadBlur(in);
            d.blurY = ReadBlur(in);
            d.strength = ReadFixed8(in);
            ApplyFlags(d, in.U8(), false);
            break;
        case kQvxFilterBevel:
            d.color = ReadColor(in);
            d.highlightColor = ReadColor(in);
            d.blurX = ReadBlur(in);
            d.blurY = ReadBlur(in);
            d.angle = AngleFromRadians(ReadFixed(in));
            d.distance = DistanceFromPixels(ReadFixed(in));
            d.strength = ReadFixed8(in);
            ApplyFlags(d, in.U8(), true);
            d.ShadowOffset();
            break;
        case kQvxFilterColorMatrix:
            for (int row = 0; row < 4; ++row)
            {
                for (int j = 0; j < 5; ++j)
                {
                    uint32_t bits = in.U32();
                    float v;
                    memcpy(&v, &bits, sizeof v);
                    // Infinite and NaN entries would poison every pixel; they count as 0.
                    if (!std::isfinite(v))
                        v = 0.0f;
                    // The first four values of a row are multipliers; the fifth is an offset,
                    // stored after all the rows as a fraction of 255. A 51 at the end of row 1
                    // becomes 0.2 at index 17.
                    if (j < 4)
                        d.colorMatrix[row * 4 + j] = v;
                    else
                        d.colorMatrix[16 + row] = v / 255.0f;
                }
            }
            break;
        case kQvxFilterGradientGlow:
        case kQvxFilterGradientBevel:
            // Each colour takes 5 bytes and 19 fixed bytes follow, so 3 colours skip 34.
            in.Skip(size_t(in.U8()) * 5 + 19);
            store = false;
            break;
        case kQvxFilterConvolution:
        {
            size_t columns = in.U8();
            size_t rows = in.U8();
            in.Skip(columns * rows * 4 + 13);
            store = false;
            break;
        }
        default:
            // The layout of an unknown filter is unknown: what follows cannot be read.
            i = count;
            store = false;
            break;
        }
        // A filter that ran past the data is zeros, not a filter; nothing follows it.
        if (in.IsPastEnd())
            break;
        // A full dest does not end the loop: the remaining filters are still read, so that the
        // source ends up behind the list.
        if (store && stored < 4 && stored < limit)
            dest[stored++].Assign(d);
    }
    return stored;
}
}

uint32_t Qvx_ReadFilterListBytes(const uint8_t* data, size_t size, QvxFilterDesc* dest, uint32_t limit,
                                 size_t* consumed)
{
    ByteSource in(data, size);
    uint32_t stored = ReadFilterList(in, dest, limit);
    // The position can exceed size: an empty block reads a count of 0, stores nothing and reports
    // 1 byte.
    if (consumed)
        *consumed = in.Position();
    return stored;
}

uint32_t Qvx_ReadSwfFilterList(QvxStream* stream, QvxFilterDesc* dest, uint32_t limit)
{
    StreamSource in(stream);
    return ReadFilterList(in, dest, limit);
}

uint32_t Qvx_UnpackFilterList(QvxBitReader* reader, QvxFilterDesc* dest, uint32_t limit)
{
    BitReaderSource in(reader);
    return ReadFilterList(in, dest, limit);
}
