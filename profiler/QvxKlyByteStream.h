#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/file/VFile.h"

class VString;

// What the framing of a receive stream says about its first message.
enum QvxKlyFrameStatus : int32_t
{
    kKlyFrameReady = 0,     // a whole message is there (or was made / removed)
    kKlyFrameWaiting = 1,   // its bytes have not all arrived yet
    kKlyFrameDropped = 2,   // a well-framed message of a kind or version this side does not read
    kKlyFrameMalformed = 3, // the bytes cannot be a message: the peer is not speaking the protocol
};

// The growable in-memory byte stream that every profiler message is written into and
// read from. Its first 4 bytes always hold the length of its whole content, so writing
// one message into a fresh stream yields exactly its wire form; several messages
// appended from the socket form a receive stream, consumed one frame at a time.
//
// Reads never leave the stored bytes, nor the frame the reader was limited to: a read
// past the end yields zeros and sets the overrun flag, which message readers check when
// they are done. Wire integers are little-endian whatever the host, floats IEEE single.
// The buffer lives in the heap that owns the stream.
class QvxKlyByteStream : public VFile
{
public:
    // Frames larger than this are refused from a peer (and inflation stops there).
    static constexpr uint32_t kFrameCap = 16u << 20;
    // Kind and version after the length; versions from 22 on add one byte.
    static constexpr uint32_t kHeaderSize = 9;
    static constexpr uint32_t kExtraByteVersion = 22;
    // The smallest buffer a stream allocates.
    static constexpr uint32_t kFirstCapacity = 128;

    // An empty stream: size 0, read position 0.
    QvxKlyByteStream() = default;
    // A stream holding a copy of the bytes, read position 4. When the copy cannot be
    // had the stream is empty and HasWriteFailed answers true.
    QvxKlyByteStream(const void* bytes, uint32_t count);

    const char* GetPath() override { return ""; }
    bool IsOpen() override { return true; }
    bool CanWrite() override { return true; }
    int64_t GetPosition64() override { return m_position; }
    int64_t GetSize64() override { return m_size; }
    int32_t GetLastError() override { return 0; }
    // Appends; the length header is kept up to date. -1 when memory could not be had.
    int32_t WriteBytes(const void* bytes, int32_t count) override;
    // Reads up to the end of the stream or of the frame; a short read zero-fills the
    // rest of the buffer, sets the overrun flag and answers what was really there.
    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Skip(int64_t count) override;
    int64_t GetRemaining() override;
    bool FlushBuffers() override { return true; }
    int64_t SetPosition64(int64_t, int) override { return -1; }
    bool Resize(int64_t) override { return false; }
    int64_t CopyFrom(VFile*, int64_t) override { return -1; }
    VFileCloseResult CloseFile() override { return VFileCloseResult::NotOpen; }

    const uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }

    // Read position 4: just after the length.
    void Rewind() { m_position = m_size >= 4 ? 4 : m_size; }
    // The u32 at offset 0 (0 while fewer than 4 bytes are stored).
    uint32_t PeekSize() const;
    // Raw bytes from the socket, appended without touching offset 0; read position 4.
    bool AppendReceived(const void* bytes, uint32_t count);
    // Whether the first frame is whole, incomplete or impossible: a length below the
    // header (10 when the version calls for the extra byte) or above the cap.
    QvxKlyFrameStatus CheckFirstFrame() const;
    // Removes the first frame when it is whole: the rest moves to the front and the
    // read position becomes 4. Waiting and malformed frames leave the stream as it is.
    QvxKlyFrameStatus RemoveFirstMessage();
    // Empties the stream (size 0, position 0) and gives its buffer back.
    void Clear();

    // Readers stop at `end` (a byte offset) until the limit is lifted.
    void LimitReads(uint32_t end) { m_readEnd = end; }
    void LiftReadLimit() { m_readEnd = UINT32_MAX; }

    bool HasOverrun() const { return m_overrun; }
    // Readers that find an impossible value (a list count too large for the bytes
    // left, a tree too deep) mark the stream as if it had run past its end.
    void MarkMalformed() { m_overrun = true; }
    void ClearOverrun() { m_overrun = false; }
    // A write could not get memory: what the stream holds is not the whole message.
    bool HasWriteFailed() const { return m_writeFailed; }

    // Building blocks of message bodies.
    void WriteU8(uint8_t value) { WriteBytes(&value, 1); }
    void WriteBool(bool value) { WriteU8(value ? 1 : 0); }
    void WriteU32(uint32_t value);
    void WriteI32(int32_t value) { WriteU32(static_cast<uint32_t>(value)); }
    void WriteU64(uint64_t value);
    void WriteF32(float value);
    // u32 byte length, then the UTF-8 bytes without terminator.
    void WriteText(const char* text, size_t byteLength);
    void WriteText(const VString& text);
    // u32 length, then the bytes.
    void WriteBlock(const void* bytes, uint32_t count);
    // The whole content of another stream as a block (its own length header included);
    // an empty or absent stream is a single u32 0.
    void WriteStreamBlock(const QvxKlyByteStream* stream);

    uint8_t ReadU8();
    bool ReadBool() { return ReadU8() != 0; }
    uint32_t ReadU32();
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    uint64_t ReadU64();
    float ReadF32();
    // Reads a text into `out` (empty on overrun or when no memory could be had, which
    // also marks the stream).
    void ReadText(VString& out);
    // A list count whose elements take at least `minElementSize` bytes each. A count
    // that cannot fit the bytes left marks the stream and reads as 0, so nothing is
    // allocated for it.
    uint32_t ReadCount(uint32_t minElementSize);
    // The next `count` bytes in place, or null (and the stream marked) when fewer are
    // left; the read position moves past them.
    const uint8_t* ReadSpan(uint32_t count);
    // A block's length, checked against the bytes left like a list count of bytes; the
    // caller then reads that many bytes.
    uint32_t ReadBlockLength() { return ReadCount(1); }

private:
    ~QvxKlyByteStream() override;

    bool Reserve(uint64_t size);
    uint32_t ReadEnd() const { return m_readEnd < m_size ? m_readEnd : m_size; }
    void StoreSizeHeader();

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_position = 0;
    uint32_t m_readEnd = UINT32_MAX;
    bool m_overrun = false;
    bool m_writeFailed = false;
};
