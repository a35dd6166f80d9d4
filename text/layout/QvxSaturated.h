#pragma once

#include <cstdint>

// Layout values are float twips that scripts can make as large as they like (a tab stop
// of a billion pixels, a line of millions of characters at a large size, a field as wide
// as a float holds). Where they become integers (positions, widths and heights of lines,
// advances) they saturate at the ends of the integer type, NaN becoming 0, instead of
// converting out of range.
inline int32_t Qvx_SaturateToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

inline uint32_t Qvx_SaturateToUInt32(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return UINT32_MAX;
    return uint32_t(value);
}

// A sum or difference of 32-bit values computed in 64 bits, held to 32.
inline int32_t Qvx_ClampToInt32(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}
