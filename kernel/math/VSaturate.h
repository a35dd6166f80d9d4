#pragma once

#include <cstdint>

// Conversions to integers that saturate at the ends of the integer type, NaN becoming 0,
// instead of converting out of range: for values that outside input can make as large as
// it likes (layout twips of a script's tab stop, a host's mouse position, a font size).
inline int32_t VSaturate_ToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

inline uint32_t VSaturate_ToUInt32(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return UINT32_MAX;
    return uint32_t(value);
}

// A sum or difference of 32-bit values computed in 64 bits, held to 32.
inline int32_t VSaturate_Int64ToInt32(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}
