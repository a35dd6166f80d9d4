#pragma once

#include <cstdint>
#include <vector>

#include "kernel/file/VFile.h"

// A file over bytes in memory for tests: it counts the calls the code under test makes
// and fails writes on request.
class MemoryFile : public VFile
{
public:
    explicit MemoryFile(std::vector<uint8_t> bytes = {}, bool writable = true)
        : m_bytes(std::move(bytes)), m_writable(writable)
    {
    }

    const char* GetPath() override { return m_path; }
    bool IsOpen() override { return m_open; }
    bool CanWrite() override { return m_open && m_writable; }
    int64_t GetPosition64() override { return m_open ? m_position : -1; }
    int64_t GetSize64() override { return m_open ? int64_t(m_bytes.size()) : -1; }
    int32_t GetLastError() override { return m_error; }
    int32_t WriteBytes(const void* bytes, int32_t count) override;
    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Skip(int64_t count) override;
    int64_t GetRemaining() override;
    bool FlushBuffers() override { return m_open; }
    int64_t SetPosition64(int64_t offset, int origin) override;
    bool Resize(int64_t size) override;
    VFileCloseResult CloseFile() override;

    std::vector<uint8_t>& Bytes() { return m_bytes; }
    // The position, also after the file was closed.
    int64_t Position() const { return m_position; }
    // Sizes of the reads and writes made so far.
    std::vector<int32_t> reads;
    std::vector<int32_t> writes;
    int seeks = 0;
    // Writes put at most this many bytes and then report the error code (negative: no limit).
    int64_t writeLimit = -1;
    int32_t writeFailureCode = kFileErrorDiskFull;
    const char* m_path = "memory";

private:
    std::vector<uint8_t> m_bytes;
    bool m_writable;
    bool m_open = true;
    int64_t m_position = 0;
    int32_t m_error = 0;
};
