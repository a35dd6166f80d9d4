#pragma once

// What fuzz targets need around the code they drive (the kernel starts through
// StartSdkSystem): a failure that the fuzzer reports, the input as a read-only file and a
// log that formats every message it is given.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/file/VFile.h"
#include "loader/states/QvxLogState.h"
#include "sdk/SdkSystem.h"

class ExportTagLists;
class QvxZlibState;
struct TagRecordingOptions;

// Stops the run so that the fuzzer records the input.
inline void FuzzCheck(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The fuzzer's input as a read-only file; it does not copy the bytes.
class FuzzInputFile : public VFile
{
public:
    FuzzInputFile(const uint8_t* data, size_t size, const char* path = "input")
        : m_data(data), m_size(int64_t(size)), m_path(path)
    {
    }

    const char* GetPath() override { return m_path; }
    bool IsOpen() override { return true; }
    bool CanWrite() override { return false; }
    int64_t GetPosition64() override { return m_position; }
    int64_t GetSize64() override { return m_size; }
    int32_t GetLastError() override { return 0; }
    int32_t WriteBytes(const void*, int32_t) override { return -1; }
    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Skip(int64_t count) override;
    int64_t GetRemaining() override { return m_position < m_size ? m_size - m_position : 0; }
    bool FlushBuffers() override { return true; }
    int64_t SetPosition64(int64_t offset, int origin) override;
    bool Resize(int64_t) override { return false; }
    VFileCloseResult CloseFile() override { return VFileCloseResult::Closed; }

private:
    const uint8_t* m_data;
    int64_t m_size;
    const char* m_path;
    int64_t m_position = 0;
};

// Formats every message as the default log does, so that every format string the
// readers pass is run, and checks the result stays inside its buffer.
class FormattingLog : public QvxLogState
{
public:
    void LogMessageVarg(uint32_t flags, const char* format, va_list args) override;
};

// Bytes, then zeros, of the input; coordinates either as raw float bits (NaN, infinities,
// huge values) or on a coarse grid of `gridStep`, which makes shared edges, touching
// vertices and collinear runs common.
struct FuzzByteReader
{
    const uint8_t* data;
    size_t size;
    float gridStep;
    size_t at = 0;

    bool Done() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    float Coordinate(bool raw)
    {
        if (!raw)
            return float(int8_t(Byte())) * gridStep;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(Byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

// A fresh directory under the system's temporary directory for targets that need real
// files, named after `prefix`; removed with everything in it when the process exits.
std::string MakeFuzzScratchDirectory(const char* prefix);
// Writes the input to `path`, replacing what was there.
void WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size);
// The tag codes a converter with every part registered has loaders for.
inline bool FuzzKnownTagCode(uint32_t code) { return code < 92 && code != 41; }
// Records the movie's tags as a load reports them: the loader's header read (inflating a
// compressed body) and tag walk. An exported movie is skipped when `skipExported` is set,
// as the converter refuses it.
void RecordFuzzMovieTags(const std::string& path, QvxZlibState* zlib, const TagRecordingOptions& options,
                         ExportTagLists* lists, bool skipExported);
