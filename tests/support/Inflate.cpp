/*
 * Inflates zlib data piece by piece, and builds on that to turn a compressed movie into an
 * uncompressed one.
 */
#include "tests/support/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

std::vector<uint8_t> InflateBytes(const uint8_t* data, size_t size, size_t limit)
{
    std::vector<uint8_t> out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return out;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(std::min<size_t>(size, UINT_MAX));
    uint8_t piece[65536];
    int result = Z_OK;
    // Ends at the stream's end, on damage or at the limit; when input runs out, inflate returns an
    // error code, so a cut stream cannot loop forever.
    while (result == Z_OK && out.size() < limit)
    {
        z.next_out = piece;
        // With a limit of 70000 the rounds offer 65536 and then 4464 bytes.
        z.avail_out = uInt(std::min<size_t>(sizeof piece, limit - out.size()));
        const uInt room = z.avail_out;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), piece, piece + (room - z.avail_out));
    }
    inflateEnd(&z);
    return out;
}

std::vector<uint8_t> InflateMovie(const uint8_t* data, size_t size, size_t limit)
{
    if (size < 8 || data[0] != 'C' || data[1] != 'W' || data[2] != 'S')
        return {};
    // Little-endian length that includes the 8 header bytes: 108 allows 100 body bytes.
    const uint32_t declared = uint32_t(data[4] | data[5] << 8 | data[6] << 16 | uint32_t(data[7]) << 24);
    if (declared < 8 || limit < 8)
        return {};
    std::vector<uint8_t> movie(data, data + 8);
    movie[0] = 'F';
    const std::vector<uint8_t> body = InflateBytes(data + 8, size - 8, std::min<size_t>(declared, limit) - 8);
    movie.insert(movie.end(), body.begin(), body.end());
    return movie;
}
