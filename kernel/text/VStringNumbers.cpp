// The number and length functions of VString that need no heap: text to double and the
// length of 16-bit text.

#include <charconv>
#include <limits>

#include "kernel/text/VString.h"

namespace
{
inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}

// The syntax is scanned here so that exactly the decimal forms are read (the standard
// conversion would also take hexadecimal, "inf" and "nan"); the digits are then converted
// by std::from_chars, which is correctly rounded, ignores the locale and works on text of
// any length without copying it into a buffer.
double VString::StringToDouble(const char* text, const char** end)
{
    if (end)
        *end = text;
    if (!text)
        return 0.0;

    const char* p = text;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    const char* const mantissa = p;

    // Where the first non-zero digit stands relative to the decimal point decides, when the
    // value is out of range, whether it overflowed or underflowed.
    long long pointPosition = 0;  // digits before the point, less leading zeros
    long long firstNonZero = std::numeric_limits<long long>::min();
    size_t integerDigits = 0;
    for (; IsDigit(*p); ++p, ++integerDigits)
    {
        if (firstNonZero == std::numeric_limits<long long>::min() && *p != '0')
            firstNonZero = 0;
        if (firstNonZero != std::numeric_limits<long long>::min())
            ++pointPosition;
    }
    size_t fractionDigits = 0;
    if (*p == '.')
    {
        const char* q = p + 1;
        long long zerosAfterPoint = 0;
        for (; IsDigit(*q); ++q, ++fractionDigits)
        {
            if (firstNonZero == std::numeric_limits<long long>::min())
            {
                if (*q != '0')
                {
                    firstNonZero = 0;
                    pointPosition = -zerosAfterPoint;
                }
                else
                {
                    ++zerosAfterPoint;
                }
            }
        }
        if (integerDigits + fractionDigits > 0)
            p = q;
    }
    if (integerDigits + fractionDigits == 0)
        return 0.0;

    long long exponent = 0;
    if (*p == 'e' || *p == 'E')
    {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (*q == '+' || *q == '-')
        {
            negativeExponent = *q == '-';
            ++q;
        }
        if (IsDigit(*q))
        {
            for (; IsDigit(*q); ++q)
            {
                if (exponent < 1000000000)
                    exponent = exponent * 10 + (*q - '0');
            }
            if (negativeExponent)
                exponent = -exponent;
            p = q;
        }
    }

    double value = 0.0;
    const std::from_chars_result result = std::from_chars(mantissa, p, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
    {
        const bool overflow =
            firstNonZero != std::numeric_limits<long long>::min() && pointPosition + exponent > 0;
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    }
    else if (result.ec != std::errc() || result.ptr != p)
    {
        // Cannot happen for the scanned syntax; read nothing rather than guess.
        return 0.0;
    }
    if (end)
        *end = p;
    return negative ? -value : value;
}

size_t VString::WideLength(const char16_t* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}
