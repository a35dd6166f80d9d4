/*
 * Stores a profiler message as one growable byte buffer whose first 4 bytes hold the total length,
 * and reads it back field by field. The write helpers end in WriteBytes(), which appends and then
 * refreshes that length; the field readers go through ReadBytes() or ReadSpan(), which stop at
 * ReadEnd(). Failures are kept in two flags, one for writes and one for reads past the end, so a
 * caller can run through a series of fields and check once. Socket bytes enter through
 * AppendReceived() instead, are framed by CheckFirstFrame() and leave through
 * RemoveFirstMessage().
 */
#include "profiler/QvxKlyByteStream.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VString.h"

static void StoreU32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

static uint32_t LoadU32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

QvxKlyByteStream::QvxKlyByteStream(const void* bytes, uint32_t count)
{
    if (count == 0)
        return;
    if (!Reserve(count))
    {
        m_writeFailed = true;
        return;
    }
    std::memcpy(m_data, bytes, count);
    m_size = count;
    Rewind();
}

QvxKlyByteStream::~QvxKlyByteStream() { VMemory::GlobalHeap->Free(m_data); }

bool QvxKlyByteStream::Reserve(uint64_t size)
{
    if (size <= m_capacity)
        return true;
    if (size > UINT32_MAX - 3)
        return false;
    // A message is written a field at a time, most of them a few bytes: the first block
    // has room for a small message whole, and each growth at least half as much again,
    // so that writing one costs a handful of reallocations rather than one per field.
    uint64_t wanted = size < kFirstCapacity ? kFirstCapacity : size;
    if (m_capacity)
    {
        const uint64_t grown = uint64_t(m_capacity) + m_capacity / 2;
        wanted = grown > size + size / 4 ? grown : size + size / 4;
    }
    // Near the 32-bit limit the spare room is given up. `size` was checked above, so rounding it
    // up to a multiple of 4 still fits m_capacity.
    if (wanted > UINT32_MAX - 3)
        wanted = size;
    wanted = (wanted + 3) & ~uint64_t(3);
    void* grown = m_data ? VMemory::GlobalHeap->Realloc(m_data, size_t(wanted))
                         : VMemory::GlobalHeap->AllocInOwnerHeap(this, size_t(wanted), &VAllocInfo::General);
    if (!grown)
        return false;
    m_data = static_cast<uint8_t*>(grown);
    m_capacity = uint32_t(wanted);
    return true;
}

void QvxKlyByteStream::StoreSizeHeader()
{
    if (m_size >= 4)
        StoreU32(m_data, m_size);
}

int32_t QvxKlyByteStream::WriteBytes(const void* bytes, int32_t count)
{
    if (count < 0)
        return -1;
    if (count == 0)
        return 0;
    // The first write leaves bytes 0 to 3 free for the length, so one byte written to an empty
    // stream makes its size 5. Writing does not move the read position: a fresh stream still
    // stands at 0, on the length, until Rewind().
    const uint32_t start = m_size == 0 ? 4 : m_size;
    const uint64_t newSize = uint64_t(start) + uint32_t(count);
    if (newSize > UINT32_MAX || !Reserve(newSize))
    {
        m_writeFailed = true;
        return -1;
    }
    std::memcpy(m_data + start, bytes, size_t(count));
    m_size = uint32_t(newSize);
    StoreSizeHeader();
    return count;
}

int32_t QvxKlyByteStream::ReadBytes(void* buffer, int32_t count)
{
    if (count <= 0)
        return count == 0 ? 0 : -1;
    const uint32_t end = ReadEnd();
    const uint32_t available = m_position < end ? end - m_position : 0;
    const uint32_t taken = uint32_t(count) <= available ? uint32_t(count) : available;
    if (taken)
        std::memcpy(buffer, m_data + m_position, taken);
    if (taken < uint32_t(count))
    {
        // Zeroing the rest lets ReadU32() and the other fixed-size readers decode their local
        // buffer without looking at the result.
        std::memset(static_cast<uint8_t*>(buffer) + taken, 0, uint32_t(count) - taken);
        m_overrun = true;
    }
    m_position += taken;
    return int32_t(taken);
}

int64_t QvxKlyByteStream::Skip(int64_t count)
{
    if (count < 0)
        return -1;
    const uint32_t end = ReadEnd();
    const uint32_t available = m_position < end ? end - m_position : 0;
    if (uint64_t(count) > available)
    {
        m_overrun = true;
        count = available;
    }
    m_position += uint32_t(count);
    return count;
}

int64_t QvxKlyByteStream::GetRemaining()
{
    const uint32_t end = ReadEnd();
    return m_position < end ? end - m_position : 0;
}

uint32_t QvxKlyByteStream::PeekSize() const { return m_size >= 4 ? LoadU32(m_data) : 0; }

bool QvxKlyByteStream::AppendReceived(const void* bytes, uint32_t count)
{
    if (count == 0)
        return true;
    const uint64_t newSize = uint64_t(m_size) + count;
    if (newSize > UINT32_MAX || !Reserve(newSize))
        return false;
    // No room is set aside for a length here, unlike in WriteBytes(): the peer's bytes bring their
    // own.
    std::memcpy(m_data + m_size, bytes, count);
    m_size = uint32_t(newSize);
    Rewind();
    return true;
}

// An impossible length is reported as soon as 4 bytes are in, without waiting for the body. The
// version sits at offset 5, so a length of 9 passes with version 21 but not with version 22, which
// needs 10.
QvxKlyFrameStatus QvxKlyByteStream::CheckFirstFrame() const
{
    if (m_size < 4)
        return kKlyFrameWaiting;
    const uint32_t length = LoadU32(m_data);
    if (length < kHeaderSize || length > kFrameCap)
        return kKlyFrameMalformed;
    // The version decides whether the header has its extra byte; it is known as soon
    // as the first 9 bytes are in.
    if (m_size >= kHeaderSize && length == kHeaderSize && LoadU32(m_data + 5) >= kExtraByteVersion)
        return kKlyFrameMalformed;
    return length <= m_size ? kKlyFrameReady : kKlyFrameWaiting;
}

QvxKlyFrameStatus QvxKlyByteStream::RemoveFirstMessage()
{
    const QvxKlyFrameStatus status = CheckFirstFrame();
    if (status != kKlyFrameReady)
        return status;
    const uint32_t length = LoadU32(m_data);
    // The two regions can overlap, hence memmove. With 30 bytes stored and a first frame of 12,
    // the other 18 move to the front.
    std::memmove(m_data, m_data + length, m_size - length);
    m_size -= length;
    m_position = m_size >= 4 ? 4 : m_size;
    if (m_size == 0)
    {
        Clear();
    }
    else if (m_size < m_capacity / 2)
    {
        // Memory is given back once less than half of the block is in use. If shrinking fails, the
        // larger block simply stays.
        const uint32_t smaller = (m_size + 3) & ~3u;
        if (void* shrunk = VMemory::GlobalHeap->Realloc(m_data, smaller))
        {
            m_data = static_cast<uint8_t*>(shrunk);
            m_capacity = smaller;
        }
    }
    return kKlyFrameReady;
}

void QvxKlyByteStream::Clear()
{
    VMemory::GlobalHeap->Free(m_data);
    m_data = nullptr;
    // With the capacity back at 0, the next Reserve() allocates a first block again.
    m_size = m_capacity = m_position = 0;
    m_readEnd = UINT32_MAX;
    m_overrun = m_writeFailed = false;
}

void QvxKlyByteStream::WriteU32(uint32_t value)
{
    uint8_t bytes[4];
    StoreU32(bytes, value);
    WriteBytes(bytes, 4);
}

void QvxKlyByteStream::WriteU64(uint64_t value)
{
    uint8_t bytes[8];
    StoreU32(bytes, uint32_t(value));
    StoreU32(bytes + 4, uint32_t(value >> 32));
    WriteBytes(bytes, 8);
}

void QvxKlyByteStream::WriteF32(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    WriteU32(bits);
}

void QvxKlyByteStream::WriteText(const char* text, size_t byteLength)
{
    if (byteLength > UINT32_MAX - 8)
    {
        m_writeFailed = true;
        return;
    }
    WriteBlock(text, uint32_t(byteLength));
}

void QvxKlyByteStream::WriteText(const VString& text) { WriteText(text.ToCStr(), text.GetSize()); }

void QvxKlyByteStream::WriteBlock(const void* bytes, uint32_t count)
{
    WriteU32(count);
    // WriteBytes() takes a signed count, so a larger block cannot be handed on; the flag marks the
    // stream as incomplete.
    if (count > INT32_MAX)
    {
        m_writeFailed = true;
        return;
    }
    if (count)
        WriteBytes(bytes, int32_t(count));
}

void QvxKlyByteStream::WriteStreamBlock(const QvxKlyByteStream* stream)
{
    // A stream with 3 body bytes has size 7, so it goes out as the u32 7 followed by 7 bytes, 11
    // in all.
    if (!stream || stream->m_size == 0)
        WriteU32(0);
    else
        WriteBlock(stream->m_data, stream->m_size);
}

uint8_t QvxKlyByteStream::ReadU8()
{
    uint8_t value = 0;
    ReadBytes(&value, 1);
    return value;
}

uint32_t QvxKlyByteStream::ReadU32()
{
    uint8_t bytes[4];
    ReadBytes(bytes, 4);
    return LoadU32(bytes);
}

uint64_t QvxKlyByteStream::ReadU64()
{
    uint8_t bytes[8];
    ReadBytes(bytes, 8);
    return uint64_t(LoadU32(bytes)) | uint64_t(LoadU32(bytes + 4)) << 32;
}

float QvxKlyByteStream::ReadF32()
{
    const uint32_t bits = ReadU32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The pointer aims into m_data, so it holds only until the stream is next written, appended to,
// trimmed or cleared. On a shortfall the position moves to the end, so later reads find nothing
// left either.
const uint8_t* QvxKlyByteStream::ReadSpan(uint32_t count)
{
    if (uint64_t(count) > uint64_t(GetRemaining()))
    {
        m_overrun = true;
        m_position = ReadEnd() > m_position ? ReadEnd() : m_position;
        return nullptr;
    }
    const uint8_t* span = m_data + m_position;
    m_position += count;
    return span;
}

void QvxKlyByteStream::ReadText(VString& out)
{
    const uint32_t length = ReadBlockLength();
    const uint8_t* bytes = length ? ReadSpan(length) : nullptr;
    if (!bytes)
    {
        out.Clear();
        return;
    }
    if (!out.Assign(reinterpret_cast<const char*>(bytes), length))
    {
        out.Clear();
        m_overrun = true;
    }
}

uint32_t QvxKlyByteStream::ReadCount(uint32_t minElementSize)
{
    const uint32_t count = ReadU32();
    // An overrun left by an earlier read also gives 0, so a loop over the list does not start on a
    // damaged message.
    if (m_overrun)
        return 0;
    const uint64_t left = uint64_t(GetRemaining());
    // The product is taken in 64 bits: a count of 0x40000000 with 4-byte elements would wrap to 0
    // in 32 bits and pass the check. An element size of 0 counts as 1.
    if (uint64_t(count) * (minElementSize ? minElementSize : 1) > left)
    {
        m_overrun = true;
        return 0;
    }
    return count;
}
