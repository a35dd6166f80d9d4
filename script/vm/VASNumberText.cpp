/*
 * Converts script numbers to text and back. Reading tries hexadecimal, then octal, then decimal,
 * and answers true when the whole text was used; the output may hold a number even on false.
 * Writing sends NaN and the infinities, other radixes and integral values to their own branches
 * before the significant-digit formats. The integer writers fill the caller's buffer from its end,
 * so the returned pointer has to be taken as the start of the text.
 */
#include "script/vm/VASNumberText.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/VFormatString.h"
#include "kernel/VString.h"

namespace
{
// Digits of an unsigned 32-bit reading that saturates instead of wrapping (the C
// library's strtoul is 64 bits wide here and would let "0x100000000" through whole).
// Answers where reading stopped; `start` itself when no digit was read.
const char* ReadSaturated(const char* start, unsigned base, uint32_t* out)
{
    // Wide enough that one more digit cannot wrap, as the value entering a step is at most
    // 0x100000000. The digits "1FFFFFFFF" reach 0x1FFFFFFFF, are pinned to 0x100000000 and come
    // out as 0xFFFFFFFF.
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
    // Tested before the search for '.', 'E' and 'e' because E is also a hexadecimal digit: "0x1E"
    // is 30, not an exponent form.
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
        // A lone "0" passes as octal, "010" gives 8 and "09" falls through to decimal. The sign is
        // applied in 64 bits, since "-020000000000" reads as -2147483648, whose negation does not
        // fit 32 bits.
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

const char* VAS_IntToString(int32_t value, char* buffer, size_t size)
{
    if (size == 0)
        return buffer;
    char* p = buffer + size - 1;
    *p = 0;
    // Negated as unsigned, so -2147483648 gives 2147483648 without signed overflow.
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

const char* VAS_NumberToString(double value, char* buffer, size_t size, int mode)
{
    if (size == 0)
        return buffer;
    int radix = 10;
    int digits = 14;
    // A negative mode is compared before it is negated, so even INT_MIN ends as 14 digits; -3
    // gives 3.
    if (mode > 0)
        radix = mode;
    else if (mode < 0)
        digits = mode < -14 ? 14 : -mode;
    // Mode 0 names no format; it prints like radix 10.

    const char* special = nullptr;
    if (std::isnan(value))
        special = "NaN";
    else if (std::isinf(value))
        special = value > 0 ? "Infinity" : "-Infinity";
    if (special)
    {
        VSPrintF(buffer, size, "%s", special);
        return buffer;
    }
    // The range is settled before the casts, because converting an out-of-range double to int32_t
    // is undefined in C++. With radix 16, 3000000000 is out of range and prints as "80000000".
    bool inIntRange = value >= -2147483648.0 && value <= 2147483647.0;
    if (radix != 10)
        return VAS_IntToStringRadix(inIntRange ? int32_t(value) : INT32_MIN, buffer, size, radix);
    if (inIntRange && double(int32_t(value)) == value)
        return VAS_IntToString(int32_t(value), buffer, size);
    static const char* const kFormats[14] = {"%.1g", "%.2g", "%.3g", "%.4g", "%.5g", "%.6g", "%.7g",
                                             "%.8g", "%.9g", "%.10g", "%.11g", "%.12g", "%.13g", "%.14g"};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The digit count lies between 1 and 14 here, so the index stays inside the table; the default
    // 14 prints 1.0 / 3 as 0.33333333333333.
    VSPrintF(buffer, size, kFormats[digits - 1], value);
#pragma GCC diagnostic pop
    // The decimal point is '.' whatever a locale might make of it.
    if (char* comma = std::strchr(buffer, ','))
        *comma = '.';
    return buffer;
}
