/*
 * Converts text between UTF-8 bytes, code points and 16-bit units. NextChar and PutChar read and
 * write one character of the byte form, PutWideChar and CombineSurrogates split and join surrogate
 * pairs, and the whole-text functions loop over these. Measuring and writing take the same walk,
 * so a buffer sized by GetEncodedLengthOfWide or GetWideLength, plus one for the terminator, fits
 * what EncodeWide or DecodeToWide writes for the same text and count. Nothing is allocated and no
 * state outlives a call.
 */
#include "kernel/text/VUTF8.h"

namespace VUTF8
{
unsigned GetEncodedSize(uint32_t codePoint)
{
    // The limits are where the payload bits of a form run out: two bytes carry 5 + 6 = 11 bits (up
    // to 0x7FF), three carry 16, four 21, five 26 and six 31.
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
    // The high bits of the lead byte give the number of trail bytes and the mask keeps its
    // payload. `minimum` is the smallest value that needs this length, so a smaller result is an
    // overlong form.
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
        // A stray trail byte, FE or FF: one byte is consumed, so a caller's loop still moves on.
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
        // E2 82 AC starts with 2, becomes 0x82 after the second byte and 0x20AC after the third.
        value = (value << 6) | (byte & 0x3F);
        ++p;
    }
    *cursor = reinterpret_cast<const char*>(p);
    // C0 80 collects the value 0 and answers U+FFFD here, so it is not mistaken for the end of the
    // text.
    if (value < minimum)
        return kReplacementChar;
    // Just the 3-byte form needs this test: two bytes reach 0x7FF at most, and longer forms below
    // 0x10000 have failed the minimum.
    if (trail == 2 && ((value >= 0xD800 && value <= 0xDFFF) || value >= 0xFFFE))
        return kReplacementChar;
    return value;
}

// The size picks the marker bits of the lead byte, then one loop writes the trail bytes. No NUL is
// added.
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
    // Six bits a byte, high ones first: U+20AC has the lead E2, then a shift by 6 gives 82 and a
    // shift by 0 gives AC.
    for (unsigned i = 1; i < size; ++i)
        out[i] = static_cast<unsigned char>(0x80 | ((codePoint >> (6 * (size - 1 - i))) & 0x3F));
    *position += size;
}

uint32_t CombineSurrogates(uint32_t high, uint32_t low)
{
    // 0 can mean "no pair" because a real pair gives at least 0x10000.
    if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF)
        return 0;
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

unsigned PutWideChar(char16_t* destination, uint32_t codePoint)
{
    if (codePoint >= 0x10000 && codePoint <= 0x10FFFF)
    {
        const uint32_t offset = codePoint - 0x10000;
        destination[0] = static_cast<char16_t>(0xD800 + (offset >> 10));
        destination[1] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        return 2;
    }
    // A value of 0x10000 or more that gets here is above U+10FFFF, so one comparison covers it and
    // U+FFFF.
    destination[0] = static_cast<char16_t>(codePoint >= 0xFFFF ? kReplacementChar : codePoint);
    return 1;
}

namespace
{
// The character at text[i] among `count` units (-1: up to the NUL): a surrogate pair's
// when a pair starts there, else the unit; *units gets the units it takes.
uint32_t WideCharAt(const char16_t* text, ptrdiff_t i, ptrdiff_t count, unsigned* units)
{
    const uint32_t unit = text[i];
    *units = 1;
    // With count -1 the unit after a high half is at worst the NUL, which forms no pair, so
    // reading it stays inside the text.
    if (unit >= 0xD800 && unit <= 0xDBFF && (count == -1 || i + 1 < count))
    {
        if (const uint32_t c = CombineSurrogates(unit, text[i + 1]))
        {
            *units = 2;
            return c;
        }
    }
    return unit;
}
}

size_t GetEncodedLengthOfWide(const char16_t* text, ptrdiff_t count)
{
    if (!text)
        return 0;
    size_t bytes = 0;
    unsigned units = 1;
    // The count is tested before text[i] is read, so counted text needs no NUL. WideCharAt sets
    // `units` before the step adds it, which skips the low half of a pair.
    for (ptrdiff_t i = 0; (count == -1 || i < count) && text[i] != 0; i += units)
        bytes += GetEncodedSize(WideCharAt(text, i, count, &units));
    return bytes;
}

void EncodeWide(char* destination, const char16_t* text, ptrdiff_t count)
{
    size_t position = 0;
    if (text && (count == -1 || count > 0))
    {
        unsigned units = 1;
        for (ptrdiff_t i = 0; (count == -1 || i < count) && text[i] != 0; i += units)
            PutChar(destination, &position, WideCharAt(text, i, count, &units));
    }
    // Written even for null or empty text, so the destination needs at least one byte.
    destination[position] = 0;
}

namespace
{
// DecodeToWide's walk: the units of the characters, written when there is a destination.
size_t DecodeUnits(char16_t* destination, const char* text, ptrdiff_t charCount)
{
    size_t units = 0;
    if (!text || (charCount != -1 && charCount <= 0))
        return 0;
    for (ptrdiff_t decoded = 0; charCount == -1 || decoded < charCount; ++decoded)
    {
        const uint32_t c = NextChar(&text);
        if (c == 0)
            break;
        // Without a destination the units go to this scratch pair and are still counted.
        char16_t unused[2];
        units += PutWideChar(destination ? destination + units : unused, c);
    }
    return units;
}
}

size_t DecodeToWide(char16_t* destination, const char* text, ptrdiff_t charCount)
{
    const size_t written = DecodeUnits(destination, text, charCount);
    destination[written] = 0;
    return written;
}

size_t GetWideLength(const char* text, ptrdiff_t charCount)
{
    return DecodeUnits(nullptr, text, charCount);
}

size_t GetCharCount(const char* text, ptrdiff_t byteLength)
{
    if (!text || (byteLength != -1 && byteLength <= 0))
        return 0;
    const char* const start = text;
    size_t count = 0;
    // The limit is tested between characters and NextChar is not told of it, so the bytes of a
    // character that crosses it must be readable.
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
    // For the bytes 61 C3 A9 and index 2 this is 3, even with a byte length of 2.
    return static_cast<size_t>(text - start);
}
}
