#pragma once

#include "kernel/file/VFileWrapper.h"

// An 8184-byte buffer over another file. It turns small reads into reads of a whole
// buffer, serves backward seeks inside the buffer without touching the wrapped file and
// passes transfers above 4096 bytes straight through. Every change of direction empties
// the buffer first, so reading after writing sees the written bytes and writing after
// reading overwrites at the logical position.
//
// A failed write of the buffered bytes is kept as the file's error: FlushBuffers answers
// false, CloseFile answers 4096 and GetLastError reports it from then on.
class VBufferedFile : public VFileWrapper
{
public:
    static constexpr int32_t kBufferSize = 8184;
    static constexpr int32_t kDirectThreshold = 4096;

    // Takes a reference to `file`.
    explicit VBufferedFile(VFile* file);

    int32_t GetLastError() override;
    int64_t GetPosition64() override;
    int64_t GetSize64() override;
    int32_t WriteBytes(const void* bytes, int32_t count) override;
    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Skip(int64_t count) override;
    int64_t GetRemaining() override;
    bool FlushBuffers() override;
    int64_t SetPosition64(int64_t offset, int origin) override;
    bool Resize(int64_t size) override;
    int64_t CopyFrom(VFile* source, int64_t count) override { return VFile::CopyFrom(source, count); }
    VFileCloseResult CloseFile() override;

protected:
    ~VBufferedFile() override;

private:
    enum Mode : uint8_t
    {
        kModeNone,
        kModeReading,
        kModeWriting,
    };

    // Reading: gives the unread bytes back to the wrapped file. Writing: writes the pending
    // bytes. False when that write failed.
    bool EmptyBuffer();
    void Refill();
    // The wrapped file's position after a seek that answered -1.
    void RetakePosition();

    uint8_t* m_buffer = nullptr;
    Mode m_mode = kModeNone;
    int32_t m_place = 0; // reading: bytes consumed; writing: bytes pending
    int32_t m_valid = 0; // reading: bytes in the buffer
    int64_t m_knownPosition = 0;
    int32_t m_writeError = kFileErrorNone;
};
