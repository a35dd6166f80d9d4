/*
 * Wraps a whole message in zlib data and unwraps it again. Deflate() writes the message into a
 * temporary stream, length header included, and compresses those bytes into a new wrapper;
 * Inflate() reverses this and checks the inner length header against the inflated size before the
 * message is built. ReadBody() and WriteBody() only move the compressed block, so bad zlib data
 * shows up in Inflate(), not when the wrapper is read.
 */
#include "profiler/QvxKlyCompressedMsg.h"

#include <zlib.h>

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "profiler/QvxKlyDeflater.h"

bool QvxKlyCompressedMsg::SetData(const void* bytes, uint32_t count)
{
    if (!m_data.Resize(count))
        return false;
    if (count)
        std::memcpy(m_data.Data(), bytes, count);
    return true;
}

void QvxKlyCompressedMsg::ReadBody(QvxKlyByteStream* stream)
{
    m_data.Clear();
    const uint32_t count = stream->ReadBlockLength();
    if (count == 0)
        return;
    const uint8_t* bytes = stream->ReadSpan(count);
    if (!bytes || !SetData(bytes, count))
        stream->MarkMalformed();
}

void QvxKlyCompressedMsg::WriteBody(QvxKlyByteStream* stream) { stream->WriteBlock(m_data.Data(), m_data.Size()); }

// Null means that no compressed form could be made. This message stays with the caller either way,
// so it can still be sent as it is. `once` serves callers that pass no deflater.
QvxKlyCompressedMsg* QvxKlyMsg::Deflate(QvxKlyDeflater* deflater)
{
    QvxKlyDeflater once(this);
    QvxKlyDeflater* use = deflater ? deflater : &once;
    QvxKlyByteStream* plain = new (VInOwnerHeap{this}) QvxKlyByteStream;
    if (!plain)
        return nullptr;
    QvxKlyCompressedMsg* compressed = nullptr;
    if (Write(plain))
    {
        compressed = new (VInOwnerHeap{this}) QvxKlyCompressedMsg;
        if (compressed && use->Compress(plain->Data(), plain->Size(), compressed->m_data))
        {
            compressed->SetVersion(GetVersion());
            compressed->m_extraByte = m_extraByte;
        }
        else if (compressed)
        {
            compressed->Release();
            compressed = nullptr;
        }
    }
    plain->Release();
    return compressed;
}

QvxKlyMsg* QvxKlyCompressedMsg::Inflate(QvxKlyFrameStatus* status)
{
    QvxKlyFrameStatus local;
    QvxKlyFrameStatus& result = status ? *status : local;
    // Set first, so that the plain null returns below report bad data; the memory failures
    // overwrite it with kKlyFrameDropped.
    result = kKlyFrameMalformed;
    if (m_data.IsEmpty())
        return nullptr;

    z_stream zs{};
    zs.zalloc = QvxKlyDeflater::ZlibAlloc;
    zs.zfree = QvxKlyDeflater::ZlibFree;
    zs.opaque = this;
    if (inflateInit(&zs) != Z_OK)
    {
        result = kKlyFrameDropped; // no memory: nothing wrong with the data
        return nullptr;
    }
    // The output grows as it fills, and never past the frame cap: a small block that
    // inflates to more is refused rather than followed.
    const uint32_t cap = QvxKlyByteStream::kFrameCap;
    QvxKlyList<uint8_t> out;
    // The first buffer is four times the input but at least 1024 bytes: 100 bytes of input start
    // with 1024, 5000 with 20000. Later passes double it.
    uint32_t wanted = m_data.Size() < cap / 4 ? m_data.Size() * 4 : cap;
    wanted = wanted < 1024 ? 1024 : wanted;
    zs.next_in = m_data.Data();
    zs.avail_in = m_data.Size();
    int code = Z_OK;
    bool outOfMemory = false;
    while (code == Z_OK)
    {
        if (zs.total_out == out.Size())
        {
            if (out.Size() > cap)
                break; // already a byte past the cap
            uint32_t grown = out.Size() ? out.Size() * 2 : wanted;
            // One byte beyond the cap is allowed, so that output of exactly the cap can be told
            // from output that goes past it.
            grown = grown > cap + 1 ? cap + 1 : grown;
            if (!out.Resize(grown))
            {
                outOfMemory = true;
                break;
            }
        }
        // Set anew on each pass, because Resize() may have moved the buffer.
        zs.next_out = out.Data() + zs.total_out;
        zs.avail_out = uInt(out.Size() - zs.total_out);
        code = ::inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible. With output room left, the input is
        // used up; without it, the next pass grows the buffer and goes on.
        if (code == Z_BUF_ERROR && zs.avail_out != 0)
            break; // the input ended before the stream did
        if (code == Z_BUF_ERROR)
            code = Z_OK;
    }
    const uint32_t produced = uint32_t(zs.total_out);
    inflateEnd(&zs);
    if (outOfMemory)
    {
        result = kKlyFrameDropped;
        return nullptr;
    }
    if (code != Z_STREAM_END || produced > cap || produced < 4)
        return nullptr;
    const uint8_t* bytes = out.Data();
    const uint32_t innerLength =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    if (innerLength != produced)
        return nullptr;
    QvxKlyByteStream* stream = new (VInOwnerHeap{this}) QvxKlyByteStream(bytes, produced);
    if (!stream || stream->HasWriteFailed())
    {
        if (stream)
            stream->Release();
        result = kKlyFrameDropped;
        return nullptr;
    }
    VMemoryHeap* heap = VMemory::GlobalHeap->FindOwnerHeap(this);
    QvxKlyMsg* inner = QvxKly_CreateMessage(stream, heap ? heap : VMemory::GlobalHeap, &result);
    stream->Release();
    return inner;
}
