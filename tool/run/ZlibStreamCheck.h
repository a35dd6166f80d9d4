#pragma once

#include <cstddef>
#include <cstdint>

// The two ends of a zlib stream (RFC 1950) checked apart from its deflate data, so that
// the data can be inflated raw and its check value computed here in fewer steps than
// the zlib library takes. Both answer exactly as zlib's own checks of a stream opened
// with the default window.
namespace ZlibStreamCheck
{
// The Adler-32 value of `bytes` continuing from `adler` (1 for a new stream).
uint32_t Adler32(uint32_t adler, const uint8_t* bytes, size_t count);

// Whether the two header bytes open a stream zlib inflates without a preset dictionary:
// deflate method, a window of at most 32 KB, a correct header check and no dictionary.
bool IsPlainHeader(uint8_t cmf, uint8_t flg);

// The check value stored after the deflate data (four bytes, most significant first).
inline uint32_t StoredCheck(const uint8_t* trailer)
{
    return uint32_t(trailer[0]) << 24 | uint32_t(trailer[1]) << 16 | uint32_t(trailer[2]) << 8 | trailer[3];
}
} // namespace ZlibStreamCheck
