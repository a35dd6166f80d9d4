#pragma once

#include <cstddef>
#include <cstdint>

// The Adler-32 check value of zlib streams (RFC 1950), summed in vector lanes that are
// weighted only once per block of bytes: several times faster than zlib's own.
// Inflaters that switch zlib's check off (inflateValidate) compare the stored value with
// this one and so answer exactly as zlib would, in less time.

// The value of `bytes` continuing from `adler` (1 for a new stream).
uint32_t Qvx_Adler32(uint32_t adler, const uint8_t* bytes, size_t count);

// The check value stored after a stream's deflate data: four bytes, most significant
// first.
inline uint32_t Qvx_StoredAdler32(const uint8_t* trailer)
{
    return uint32_t(trailer[0]) << 24 | uint32_t(trailer[1]) << 16 | uint32_t(trailer[2]) << 8 | trailer[3];
}
