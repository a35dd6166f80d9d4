#pragma once

// zlib inflation for tests, fuzz targets and benchmarks, written apart from the loader's
// own so that the loader can be checked against it.

#include <cstddef>
#include <cstdint>
#include <vector>

// A zlib stream inflated as far as it goes, at most `limit` bytes: a damaged or cut
// stream keeps what came out before the damage.
std::vector<uint8_t> InflateBytes(const uint8_t* data, size_t size, size_t limit = SIZE_MAX);

// A compressed movie ("CWS") as its plain twin: the header with "F" for "C" and the body
// inflated as far as it goes, cut at the length the header declares and at `limit` bytes
// in all. Empty when the bytes are not a compressed movie or declare less than a header.
std::vector<uint8_t> InflateMovie(const uint8_t* data, size_t size, size_t limit = SIZE_MAX);
inline std::vector<uint8_t> InflateMovie(const std::vector<uint8_t>& movie, size_t limit = SIZE_MAX)
{
    return InflateMovie(movie.data(), movie.size(), limit);
}
