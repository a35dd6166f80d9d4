/*
 * Turns a movie file into a flat list of tag codes and bodies: the file is read whole, a
 * compressed one is unpacked behind its 8 plain header bytes, and the tags are then walked by
 * offset.
 */
#include "tests/support/SwfTagWalk.h"

#include "tests/support/SwfWriter.h"

#include <zlib.h>

#include <cstring>

static bool Inflate(const std::vector<uint8_t>& in, size_t from, std::vector<uint8_t>& out)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(in.data() + from);
    z.avail_in = uInt(in.size() - from);
    uint8_t buf[65536];
    int ret = Z_OK;
    // Input that runs out before the stream's end makes inflate return Z_BUF_ERROR, which ends the
    // loop, and the result is then false.
    while (ret == Z_OK)
    {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        ret = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    return ret == Z_STREAM_END;
}

std::vector<SwfTagRecord> ReadSwfTags(const std::string& path)
{
    std::vector<SwfTagRecord> tags;
    std::vector<uint8_t> file = ReadBytesFromFile(path);
    if (file.size() < 8 || file[1] != 'W' || file[2] != 'S')
        return tags;
    std::vector<uint8_t> data(file.begin(), file.begin() + 8);
    if (file[0] == 'C')
    {
        if (!Inflate(file, 8, data))
            return tags;
    }
    else if (file[0] == 'F')
        data = file;
    else
        return tags;
    if (data.size() < 9)
        return tags;
    // The frame rectangle takes 5 bits plus four fields whose width stands in those 5 bits; frame
    // rate and frame count add 4 bytes. Byte 0x78 gives width 15, so 65 bits, 9 bytes, and the
    // tags start at 21.
    size_t rectBits = 5 + 4 * size_t(data[8] >> 3);
    size_t pos = 8 + (rectBits + 7) / 8 + 4;
    while (pos + 2 <= data.size())
    {
        // Bytes 43 02 make 0x0243: code 9, length 3.
        uint16_t header = uint16_t(data[pos] | data[pos + 1] << 8);
        pos += 2;
        size_t length = header & 0x3F;
        if (length == 0x3F)
        {
            if (pos + 4 > data.size())
                break;
            length = size_t(data[pos]) | size_t(data[pos + 1]) << 8 | size_t(data[pos + 2]) << 16 |
                     size_t(data[pos + 3]) << 24;
            pos += 4;
        }
        size_t end = pos + length < data.size() ? pos + length : data.size();
        SwfTagRecord tag;
        tag.code = uint16_t(header >> 6);
        tag.body.assign(data.begin() + pos, data.begin() + end);
        tags.push_back(std::move(tag));
        pos = end;
        if (tags.back().code == 0)
            break;
    }
    return tags;
}
