#pragma once

#include <cstdint>

#include "kernel/file/VFileWrapper.h"

// A write buffer over a file the converter has just made: writers hand over rows, tags
// and headers in small pieces, and the operating system sees few large writes. The
// buffer is one window of the file that grows with the data up to kWindow bytes; a
// write outside it (or past its end) writes the window out first. Seeks, the position
// and the size are answered from what this file has written, so patching a header after
// the body costs no system call while the header is still in the window.
//
// The wrapped file must be empty and at position 0 when wrapped (a new temporary). A
// failed write of the window is kept: FlushBuffers answers false, CloseFile answers
// Failed and GetLastError reports the wrapped file's error (or kFileErrorIO).
class BufferedOutputFile : public VFileWrapper
{
public:
    static constexpr uint32_t kWindow = 1u << 18;

    // Takes a reference to `file`.
    explicit BufferedOutputFile(VFile* file);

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
    ~BufferedOutputFile() override;

private:
    // Writes the window at its place in the wrapped file; false when that failed.
    bool WriteWindow();
    // Moves the wrapped file to `position` unless it is there already.
    bool PlaceWrapped(int64_t position);

    // Grown with its pending bytes kept, never cleared: only written bytes are read.
    bool GrowWindow(uint32_t room);
    void FreeWindow();

    uint8_t* m_window = nullptr;
    uint32_t m_room = 0;        // the room the window has
    uint32_t m_length = 0;      // bytes of the window in use
    int64_t m_windowStart = 0;  // file offset of the window's first byte
    int64_t m_position = 0;     // the logical position
    int64_t m_size = 0;         // the logical size: the end of the furthest write
    int64_t m_wrappedPosition = 0;
    int32_t m_writeError = kFileErrorNone;
};
