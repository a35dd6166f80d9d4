#pragma once

#include <cstddef>
#include <cstdint>

// The byte hash of formats and inline images: h = byte + h x 65599 over the bytes of
// little-endian words, from the last byte to the first.
namespace QvxFormatHash
{
constexpr uint32_t kSeed = 5381;

inline uint32_t Words(const uint32_t* words, size_t count, uint32_t h)
{
    for (size_t i = count; i-- > 0;)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            h = ((words[i] >> shift) & 0xFF) + h * 65599u;
    }
    return h;
}

inline uint32_t Words(const int32_t* words, size_t count, uint32_t h)
{
    for (size_t i = count; i-- > 0;)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            h = ((uint32_t(words[i]) >> shift) & 0xFF) + h * 65599u;
    }
    return h;
}
}
