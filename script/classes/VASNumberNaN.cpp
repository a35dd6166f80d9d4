#include "script/classes/VASNumberNaN.h"

#include <cstdint>
#include <cstring>

double VASNumberNaN()
{
    // Built from its bits: the sign and payload of 0.0 / 0.0 or std::nan depend on the
    // compiler and the processor.
    const uint64_t bits = 0xFFF8000000000000ull;
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

double VASNumberPositiveInfinity()
{
    const uint64_t bits = 0x7FF0000000000000ull;
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

double VASNumberNegativeInfinity()
{
    const uint64_t bits = 0xFFF0000000000000ull;
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}
