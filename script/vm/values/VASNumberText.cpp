#include "script/vm/values/VASNumberText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "kernel/text/VString.h"

namespace
{
// Digits of an unsigned 32-bit reading that saturates instead of wrapping (the C
// library's strtoul is 64 bits wide here and would let "0x100000000" through whole).
// Answers where reading stopped; `start` itself when no digit was read.
const char* ReadSaturated(const char* start, unsigned base, uint32_t* out)
{
    uint64_t value = 0;
    const char* p = start;
    for (;; ++p)
    {
        unsigned digit;
        char c = *p;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'z')
            digit = unsigned(c - 'a') + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = unsigned(c - 'A') + 10;
        else
            break;
        if (digit >= base)
            break;
        value = value * base + digit;
        if (value > 0xFFFFFFFFu)
            value = 0x100000000u;  // stays saturated however many digits follow
    }
    *out = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
    return p;
}

bool OnlyOctalDigits(const char* p)
{
    for (; *p; ++p)
        if (*p < '0' || *p > '7')
            return false;
    return true;
}
}

bool VAS_StringToNumber(const char* text, double* out)
{
    *out = 0.0;
    if (!text)
        return false;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        uint32_t value;
        const char* end = ReadSaturated(text + 2, 16, &value);
        if (end == text + 2)
        {
            // Only the "0" is a number: the reading stops at the x.
            *out = 0.0;
            return false;
        }
        *out = double(int32_t(value));
        return *end == 0;
    }
    if (!std::strpbrk(text, ".Ee"))
    {
        const char* rest = text;
        int sign = 1;
        if (*rest == '-' || *rest == '+')
        {
            sign = *rest == '-' ? -1 : 1;
            ++rest;
        }
        if (rest[0] == '0' && OnlyOctalDigits(rest))
        {
            uint32_t value;
            ReadSaturated(rest, 8, &value);
            *out = double(int64_t(sign) * int32_t(value));
            return true;
        }
        const char* end = rest;
        double value = VString::StringToDouble(rest, &end);
        *out = sign * value;
        return end != rest && *end == 0;
    }
    const char* end = text;
    *out = VString::StringToDouble(text, &end);
    return end != text && *end == 0;
}

double VAS_Swf4StringToNumber(const char* text)
{
    // The decimal reader takes exactly that syntax and reads nothing (0) otherwise.
    return VString::StringToDouble(text);
}

const char* VAS_IntToString(int32_t value, char* buffer, size_t size)
{
    if (size == 0)
        return buffer;
    char* p = buffer + size - 1;
    *p = 0;
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do
    {
        if (p == buffer)
            return p;
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0 && p > buffer)
        *--p = '-';
    return p;
}

const char* VAS_IntToStringRadix(int32_t value, char* buffer, size_t size, int radix)
{
    if (radix != 2 && radix != 8 && radix != 16)
        return VAS_IntToString(value, buffer, size);
    if (size == 0)
        return buffer;
    char* p = buffer + size - 1;
    *p = 0;
    uint32_t bits = uint32_t(value);
    do
    {
        if (p == buffer)
            return p;
        *--p = "0123456789abcdef"[bits % unsigned(radix)];
        bits /= unsigned(radix);
    } while (bits);
    return p;
}

int32_t VAS_TruncateToInt32(double value)
{
    // The open bounds keep every value whose truncation fits (-2147483648.5 included);
    // NaN fails both comparisons.
    if (value > -2147483649.0 && value < 2147483648.0)
        return int32_t(value);
    return INT32_MIN;
}

namespace
{
constexpr uint64_t kNaNBits = 0xFFF8000000000000ull;
constexpr uint64_t kPositiveInfinityBits = 0x7FF0000000000000ull;
constexpr uint64_t kNegativeInfinityBits = 0xFFF0000000000000ull;

double FromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint64_t ToBits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The text into the buffer, cut to size - 1 bytes.
const char* CopyText(const char* text, size_t length, char* buffer, size_t size)
{
    if (length > size - 1)
        length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    return buffer;
}
} // namespace

double VAS_NaN()
{
    return FromBits(kNaNBits);
}

double VAS_PositiveInfinity()
{
    return FromBits(kPositiveInfinityBits);
}

double VAS_NegativeInfinity()
{
    return FromBits(kNegativeInfinityBits);
}

double VAS_MinValue()
{
    return 2.2250738585072014e-308;
}

double VAS_MaxValue()
{
    return 1.7976931348623157e308;
}

const char* VAS_NumberToString(double value, char* buffer, size_t size, int mode)
{
    if (!buffer || size == 0)
        return buffer;
    // Mode 0 names no format; it prints like radix 10.
    int radix = mode > 0 ? mode : 10;
    int digits = mode < 0 ? (mode < -14 ? 14 : -mode) : 14;

    uint64_t bits = ToBits(value);
    if ((bits & kPositiveInfinityBits) == kPositiveInfinityBits)
    {
        if (bits & 0x000FFFFFFFFFFFFFull)
            return CopyText("NaN", 3, buffer, size);
        if (bits >> 63)
            return CopyText("-Infinity", 9, buffer, size);
        return CopyText("Infinity", 8, buffer, size);
    }
    int32_t truncated = VAS_TruncateToInt32(value);
    if (radix != 10)
        return VAS_IntToStringRadix(truncated, buffer, size, radix);
    if (double(truncated) == value)
        return VAS_IntToString(truncated, buffer, size);

    // The C library's "%.Ng" digits, from a routine that never looks at the locale.
    char text[48];
    std::to_chars_result printed = std::to_chars(text, text + sizeof text - 2, value, std::chars_format::general, digits);
    if (printed.ec != std::errc())
        return CopyText("NaN", 3, buffer, size);
    size_t length = size_t(printed.ptr - text);
    // The exponent gets at least three digits: "1e+21" becomes "1e+021".
    if (char* e = static_cast<char*>(std::memchr(text, 'e', length)))
    {
        char* expDigits = e + 2; // past the sign, which is always written
        size_t have = size_t(text + length - expDigits);
        if (have < 3)
        {
            size_t pad = 3 - have;
            std::memmove(expDigits + pad, expDigits, have);
            std::memset(expDigits, '0', pad);
            length += pad;
        }
    }
    return CopyText(text, length, buffer, size);
}
