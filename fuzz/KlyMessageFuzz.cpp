// Reads arbitrary bytes as what a profiler client sends: they arrive in chunks of a size
// the input chooses and are framed, read, inflated (compressed kinds) and handed to a
// handler as the connection does, until the bytes run out or framing says they cannot be
// messages. One input in two is also sent compressed, so that the inflater and the
// readers behind it see well-formed zlib data. Every message that is read must write,
// read back and write again to the same bytes, and survive compression.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kernel/heap/VMemoryHeap.h"
#include "profiler/QvxKlyByteStream.h"
#include "profiler/QvxKlyCompressedMsg.h"
#include "profiler/QvxKlyMsg.h"
#include "profiler/QvxKlyMsgHandler.h"

namespace
{
void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// The base handler answers false to everything, as a connection without a server does.
class FuzzHandler : public QvxKlyMsgHandler
{
};

std::vector<uint8_t> Encode(QvxKlyMsg* msg)
{
    std::vector<uint8_t> bytes;
    QvxKlyByteStream* stream = new QvxKlyByteStream;
    if (msg->Write(stream))
        bytes.assign(stream->Data(), stream->Data() + stream->Size());
    stream->Release();
    return bytes;
}

// A message that was read must be written back in a form that reads to the same message.
void CheckRoundTrip(QvxKlyMsg* msg)
{
    const std::vector<uint8_t> first = Encode(msg);
    if (first.empty())
        return; // no memory: nothing to compare
    QvxKlyByteStream* stream = new QvxKlyByteStream(first.data(), uint32_t(first.size()));
    QvxKlyFrameStatus status = kKlyFrameMalformed;
    QvxKlyMsg* again = QvxKly_CreateMessage(stream, VMemory::GlobalHeap, &status);
    stream->Release();
    FuzzCheck(again != nullptr && status == kKlyFrameReady);
    FuzzCheck(again->GetKind() == msg->GetKind() && again->GetVersion() == msg->GetVersion());
    FuzzCheck(Encode(again) == first);
    again->Release();

    if (msg->GetKind() == kKlyMsgCompressed)
        return;
    if (QvxKlyCompressedMsg* compressed = msg->Deflate())
    {
        QvxKlyMsg* inflated = compressed->Inflate(&status);
        FuzzCheck(inflated != nullptr && status == kKlyFrameReady);
        FuzzCheck(Encode(inflated) == first);
        inflated->Release();
        compressed->Release();
    }
}

void Handle(QvxKlyMsg* msg, QvxKlyMsgHandler* handler)
{
    FuzzCheck(msg->GetTitle() != nullptr);
    msg->DeferToAppThread();
    FuzzCheck(!msg->Accept(handler));
    CheckRoundTrip(msg);
}

// What a receive stream makes of the bytes, fed `chunk` bytes at a time.
void Receive(const uint8_t* data, size_t size, size_t chunk, QvxKlyMsgHandler* handler)
{
    QvxKlyByteStream* stream = new QvxKlyByteStream;
    bool malformed = false;
    for (size_t at = 0; at < size && !malformed;)
    {
        const size_t n = size - at < chunk ? size - at : chunk;
        if (!stream->AppendReceived(data + at, uint32_t(n)))
            break;
        at += n;
        for (;;)
        {
            QvxKlyFrameStatus status = stream->CheckFirstFrame();
            if (status == kKlyFrameWaiting)
                break;
            if (status == kKlyFrameMalformed)
            {
                // Nothing may be removed: the connection drops the client here.
                const uint32_t before = stream->Size();
                FuzzCheck(stream->RemoveFirstMessage() == kKlyFrameMalformed && stream->Size() == before);
                malformed = true;
                break;
            }
            const uint32_t length = stream->PeekSize();
            const uint32_t before = stream->Size();
            QvxKlyMsg* msg = QvxKly_CreateMessage(stream, VMemory::GlobalHeap, &status);
            FuzzCheck((msg != nullptr) == (status == kKlyFrameReady));
            FuzzCheck(stream->RemoveFirstMessage() == kKlyFrameReady && stream->Size() == before - length);
            if (!msg)
                continue;
            if (msg->GetKind() == kKlyMsgCompressed)
            {
                QvxKlyMsg* inner = msg->Inflate(&status);
                FuzzCheck((inner != nullptr) == (status == kKlyFrameReady));
                if (inner)
                {
                    Handle(inner, handler);
                    inner->Release();
                }
            }
            Handle(msg, handler);
            msg->Release();
        }
    }
    stream->Release();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = StartSdkSystem();
    if (!started || size < 1)
        return 0;
    // The first byte: how the bytes arrive, and whether they also go compressed.
    const size_t chunk = size_t(data[0] & 0x7F) * 4 + 1;
    const bool compress = (data[0] & 0x80) != 0;
    ++data;
    --size;

    FuzzHandler* handler = new FuzzHandler;
    Receive(data, size, chunk, handler);
    if (compress && size >= 4 && size <= QvxKlyByteStream::kFrameCap)
    {
        // The input with its length made right, as the inner message of a compressed
        // frame of version 26.
        std::vector<uint8_t> inner(data, data + size);
        PutU32(inner.data(), uint32_t(size));
        uLongf packedSize = compressBound(uLong(size));
        std::vector<uint8_t> frame(14 + packedSize);
        if (compress2(frame.data() + 14, &packedSize, inner.data(), uLong(size), 1) == Z_OK)
        {
            frame.resize(14 + packedSize);
            PutU32(frame.data(), uint32_t(frame.size()));
            frame[4] = kKlyMsgCompressed;
            PutU32(frame.data() + 5, kKlyVersion);
            frame[9] = 3;
            PutU32(frame.data() + 10, uint32_t(packedSize));
            Receive(frame.data(), frame.size(), frame.size(), handler);
        }
    }
    handler->Release();
    return 0;
}
