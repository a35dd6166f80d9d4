#include "kernel/text/VUTF8.h"

namespace VUTF8
{
unsigned GetEncodedSize(uint32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint <= 0xFFFF)
        return 3;
    if (codePoint <= 0x1FFFFF)
        return 4;
    if (codePoint <= 0x3FFFFFF)
        return 5;
    if (codePoint <= 0x7FFFFFFF)
        return 6;
    return 0;
}

// Decoding policy. The cursor passes the lead byte first; a broken sequence stops on
// the first byte that cannot continue it, so that byte is read again as a lead byte.
// A NUL inside a sequence ends the text (answer 0, cursor on the NUL), which keeps the
// decoder from ever reading past the terminator. Overlong forms, and in the 3-byte form
// the surrogates and U+FFFE/U+FFFF, decode to U+FFFD.
uint32_t NextChar(const char** cursor)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    const unsigned lead = p[0];
    if (lead == 0)
        return 0;
    if (lead < 0x80)
    {
        *cursor += 1;
        return lead;
    }
    ++p;
    int trail;
    uint32_t value;
    uint32_t minimum;
    if ((lead & 0xE0) == 0xC0)
    {
        trail = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        trail = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        trail = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    }
    else if ((lead & 0xFC) == 0xF8)
    {
        trail = 4;
        value = lead & 0x03;
        minimum = 0x200000;
    }
    else if ((lead & 0xFE) == 0xFC)
    {
        trail = 5;
        value = lead & 0x01;
        minimum = 0x4000000;
    }
    else
    {
        *cursor = reinterpret_cast<const char*>(p);
        return kReplacementChar;
    }
    for (int i = 0; i < trail; ++i)
    {
        const unsigned byte = *p;
        if (byte == 0)
        {
            *cursor = reinterpret_cast<const char*>(p);
            return 0;
        }
        if ((byte & 0xC0) != 0x80)
        {
            *cursor = reinterpret_cast<const char*>(p);
            return kReplacementChar;
        }
        value = (value << 6) | (byte & 0x3F);
        ++p;
    }
    *cursor = reinterpret_cast<const char*>(p);
    if (value < minimum)
        return kReplacementChar;
    if (trail == 2 && ((value >= 0xD800 && value <= 0xDFFF) || value >= 0xFFFE))
        return kReplacementChar;
    return value;
}

void PutChar(char* buffer, size_t* position, uint32_t codePoint)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer) + *position;
    const unsigned size = GetEncodedSize(codePoint);
    switch (size)
    {
    case 1:
        out[0] = static_cast<unsigned char>(codePoint);
        break;
    case 2:
        out[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        break;
    case 3:
        out[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
        break;
    case 4:
        out[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
        break;
    case 5:
        out[0] = static_cast<unsigned char>(0xF8 | (codePoint >> 24));
        break;
    case 6:
        out[0] = static_cast<unsigned char>(0xFC | (codePoint >> 30));
        break;
    default:
        return;
    }
    for (unsigned i = 1; i < size; ++i)
        out[i] = static_cast<unsigned char>(0x80 | ((codePoint >> (6 * (size - 1 - i))) & 0x3F));
    *position += size;
}

size_t GetEncodedLengthOfWide(const char16_t* text, ptrdiff_t count)
{
    if (!text)
        return 0;
    size_t bytes = 0;
    for (ptrdiff_t i = 0; (count == -1 || i < count) && text[i] != 0; ++i)
    {
        const char16_t unit = text[i];
        bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
    return bytes;
}

void EncodeWide(char* destination, const char16_t* text, ptrdiff_t count)
{
    size_t position = 0;
    if (text && (count == -1 || count > 0))
    {
        for (ptrdiff_t i = 0; (count == -1 || i < count) && text[i] != 0; ++i)
            PutChar(destination, &position, text[i]);
    }
    destination[position] = 0;
}

size_t DecodeToWide(char16_t* destination, const char* text, ptrdiff_t charCount)
{
    size_t written = 0;
    if (text && (charCount == -1 || charCount > 0))
    {
        while (charCount == -1 || static_cast<ptrdiff_t>(written) < charCount)
        {
            const uint32_t c = NextChar(&text);
            if (c == 0)
                break;
            destination[written++] = c >= 0xFFFF ? static_cast<char16_t>(kReplacementChar) : static_cast<char16_t>(c);
        }
    }
    destination[written] = 0;
    return written;
}

size_t GetCharCount(const char* text, ptrdiff_t byteLength)
{
    if (!text || (byteLength != -1 && byteLength <= 0))
        return 0;
    const char* const start = text;
    size_t count = 0;
    while (byteLength == -1 || text - start < byteLength)
    {
        if (NextChar(&text) == 0)
            break;
        ++count;
    }
    return count;
}

size_t GetByteOffset(ptrdiff_t charIndex, const char* text, ptrdiff_t byteLength)
{
    if (!text || charIndex <= 0 || (byteLength != -1 && byteLength <= 0))
        return 0;
    const char* const start = text;
    for (ptrdiff_t i = 0; i < charIndex; ++i)
    {
        if (byteLength != -1 && text - start >= byteLength)
            break;
        if (NextChar(&text) == 0)
            break;
    }
    return static_cast<size_t>(text - start);
}
}
