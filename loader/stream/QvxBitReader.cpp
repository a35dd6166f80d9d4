/*
 * Unpacks bit fields from a block in memory and builds matrices and colour transforms from them.
 * ReadBits does all the fetching and notes a read past the end. The compound readers start on a
 * byte boundary and take the width of their fields from the data itself.
 */
#include "loader/stream/QvxBitReader.h"

uint32_t QvxBitReader::ReadBits(int n)
{
    uint32_t value = 0;
    while (n > 0)
    {
        uint32_t byte = 0;
        if (m_byte < m_size)
            byte = m_data[m_byte];
        else
            m_pastEnd = true;
        // Takes at most what the current byte still has: 5 bits from m_bit 6 take 2 here and 3
        // from the top of the next byte.
        int unread = 8 - m_bit;
        int take = n < unread ? n : unread;
        value = value << take | ((byte >> (unread - take)) & ((1u << take) - 1));
        m_bit += take;
        if (m_bit == 8)
        {
            m_bit = 0;
            ++m_byte;
        }
        n -= take;
    }
    return value;
}

int32_t QvxBitReader::ReadSignedBits(int n)
{
    uint32_t value = ReadBits(n);
    // Copies the sign bit upwards: the 5 bits 11011 read as 27 and become -5. Widths 0 and 32 are
    // kept out because their shifts would be undefined.
    if (n > 0 && n < 32 && (value >> (n - 1)) & 1)
        value |= ~0u << n;
    return int32_t(value);
}

void QvxBitReader::Align()
{
    if (m_bit != 0)
    {
        m_bit = 0;
        ++m_byte;
    }
}

void QvxBitReader::ReadAffineMatrix(VMatrix2D* out)
{
    Align();
    *out = VMatrix2D();
    if (ReadBits(1))
    {
        int bits = int(ReadBits(5));
        // The values are 16.16 fixed point, so 98304 gives 1.5. With the flag clear the default
        // scale stays.
        out->sx = float(ReadSignedBits(bits)) / 65536.0f;
        out->sy = float(ReadSignedBits(bits)) / 65536.0f;
    }
    if (ReadBits(1))
    {
        int bits = int(ReadBits(5));
        out->shy = float(ReadSignedBits(bits)) / 65536.0f;
        out->shx = float(ReadSignedBits(bits)) / 65536.0f;
    }
    int bits = int(ReadBits(5));
    if (bits)
    {
        out->tx = float(ReadSignedBits(bits));
        out->ty = float(ReadSignedBits(bits));
    }
}

static void ReadColorTransform(QvxBitReader& reader, VColorTransform* out, bool withAlpha)
{
    reader.Align();
    *out = VColorTransform();
    bool hasAdd = reader.ReadBits(1);
    bool hasMultiply = reader.ReadBits(1);
    int bits = int(reader.ReadBits(4));
    // The add flag is read first, yet the multiply values come first in the data. They count in
    // 256ths: 128 gives 0.5.
    if (hasMultiply)
    {
        out->redMultiply = float(reader.ReadSignedBits(bits)) / 256.0f;
        out->greenMultiply = float(reader.ReadSignedBits(bits)) / 256.0f;
        out->blueMultiply = float(reader.ReadSignedBits(bits)) / 256.0f;
        if (withAlpha)
            out->alphaMultiply = float(reader.ReadSignedBits(bits)) / 256.0f;
    }
    if (hasAdd)
    {
        out->redAdd = float(reader.ReadSignedBits(bits));
        out->greenAdd = float(reader.ReadSignedBits(bits));
        out->blueAdd = float(reader.ReadSignedBits(bits));
        if (withAlpha)
            out->alphaAdd = float(reader.ReadSignedBits(bits));
    }
}

void QvxBitReader::ReadColorTransformRgb(VColorTransform* out) { ReadColorTransform(*this, out, false); }

void QvxBitReader::ReadColorTransformRgba(VColorTransform* out) { ReadColorTransform(*this, out, true); }
