#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/image/QvxImage.h"
#include "loader/image/QvxJpegCodec.h"
#include "loader/stream/QvxStream.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/swf/SwfWriter.h"

// Shared by the image export tests: pictures, JPEG streams and movies that carry them.
namespace imgtest
{
// Ramps in every channel, so that a swapped or lost channel shows.
inline QvxImage* Picture(uint32_t format, uint32_t w, uint32_t h)
{
    QvxImage* image = QvxImage::Create(format, w, h);
    const uint32_t channels = QvxImage::BytesPerPixel(format);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                image->Row(y)[x * channels + c] = uint8_t((x * 37 + y * 11 + c * 70) & 255);
    return image;
}

// A baseline JPEG stream of a picture.
inline std::vector<uint8_t> JpegOf(QvxImage* image, int quality = 90)
{
    QvxJpegCodec* codec = QvxJpegCodec::Create();
    MemoryFile* file = new MemoryFile();
    std::vector<uint8_t> bytes;
    if (codec && image->WriteJpeg(file, quality, codec))
        bytes = file->Bytes();
    file->Release();
    if (codec)
        codec->Release();
    return bytes;
}

// Splits a JPEG stream as SWF movies store it for DefineBits: the tables (quantisation and
// Huffman) in a stream of their own, the rest in the image stream.
inline void SplitTables(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* tables, std::vector<uint8_t>* image)
{
    *tables = {0xFF, 0xD8};
    *image = {0xFF, 0xD8};
    size_t i = 2;
    while (i + 4 <= jpeg.size())
    {
        const uint8_t marker = jpeg[i + 1];
        if (marker == 0xDA)
        {
            image->insert(image->end(), jpeg.begin() + long(i), jpeg.end());
            break;
        }
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        std::vector<uint8_t>* to = marker == 0xDB || marker == 0xC4 ? tables : image;
        to->insert(to->end(), jpeg.begin() + long(i), jpeg.begin() + long(i + 2 + length));
        i += 2 + length;
    }
    tables->push_back(0xFF);
    tables->push_back(0xD9);
}

inline std::vector<uint8_t> WithId(uint16_t id, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> body{uint8_t(id), uint8_t(id >> 8)};
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// The records the tag walk reports for the top-level tags of a plain movie.
inline std::vector<QvxTagInfo> TagInfosOf(const std::vector<uint8_t>& movie)
{
    std::vector<QvxTagInfo> infos;
    const uint32_t bits = movie[8] >> 3;
    size_t at = 8 + (5 + 4 * bits + 7) / 8 + 4;
    while (at + 2 <= movie.size())
    {
        QvxTagInfo info;
        info.TagOffset = int64_t(at);
        const uint32_t word = uint32_t(movie[at]) | uint32_t(movie[at + 1]) << 8;
        info.TagType = word >> 6;
        uint64_t length = word & 0x3F;
        at += 2;
        if (length == 0x3F)
        {
            length = uint32_t(movie[at]) | uint32_t(movie[at + 1]) << 8 | uint32_t(movie[at + 2]) << 16 |
                     uint32_t(movie[at + 3]) << 24;
            at += 4;
        }
        info.TagLength = int64_t(length);
        info.TagDataOffset = int64_t(at);
        infos.push_back(info);
        at += length;
    }
    return infos;
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
}
