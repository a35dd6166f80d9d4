#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "profiler/QvxKlyByteStream.h"
#include "profiler/QvxKlyMsg.h"

// Test helpers for the profiler's wire format: a little-endian byte builder for writing
// expected frames by hand, and round trips through the library's stream.
namespace KlyWire
{
using Bytes = std::vector<uint8_t>;

struct Builder
{
    Bytes bytes;

    Builder& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Builder& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Builder& u64(uint64_t v)
    {
        u32(uint32_t(v));
        return u32(uint32_t(v >> 32));
    }
    Builder& f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Builder& text(const std::string& s)
    {
        u32(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Builder& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Builder& zeros(size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
};

// A whole frame: the length, kind, version, the extra byte 3 from version 22, and the body.
inline Bytes Frame(uint8_t kind, uint32_t version, const Bytes& body)
{
    Builder b;
    const uint32_t header = version >= 22 ? 10 : 9;
    b.u32(header + uint32_t(body.size())).u8(kind).u32(version);
    if (version >= 22)
        b.u8(3);
    return b.raw(body).bytes;
}

inline Bytes Contents(const QvxKlyByteStream* stream)
{
    return Bytes(stream->Data(), stream->Data() + stream->Size());
}

// The message written into a fresh stream.
inline Bytes Encode(QvxKlyMsg* msg)
{
    QvxKlyByteStream* stream = new QvxKlyByteStream;
    msg->Write(stream);
    Bytes out = Contents(stream);
    stream->Release();
    return out;
}

inline QvxKlyByteStream* StreamOf(const Bytes& bytes)
{
    return new QvxKlyByteStream(bytes.data(), uint32_t(bytes.size()));
}

// Reads the first message of the bytes in the global heap.
inline QvxKlyMsg* Decode(const Bytes& bytes, QvxKlyFrameStatus* status = nullptr)
{
    QvxKlyByteStream* stream = StreamOf(bytes);
    QvxKlyMsg* msg = QvxKly_CreateMessage(stream, VMemory::GlobalHeap, status);
    stream->Release();
    return msg;
}

inline std::string Str(const VString& s) { return std::string(s.ToCStr(), s.GetSize()); }
}
