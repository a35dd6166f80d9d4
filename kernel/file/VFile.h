#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

// Error codes of files; 0 means no error.
enum VFileError : int32_t
{
    kFileErrorNone = 0,
    kFileErrorCloseFailed = 4096, // only as the result of CloseFile
    kFileErrorNotFound = 4097,
    kFileErrorAccessDenied = 4098,
    kFileErrorIO = 4099,
    kFileErrorDiskFull = 4100,
};

// Open flags (bits). Without truncate a created file is opened for appending.
enum VFileOpenFlags : uint32_t
{
    kFileOpenRead = 0x1,
    kFileOpenWrite = 0x2,
    kFileOpenTruncate = 0x4,
    kFileOpenCreate = 0x8,
    kFileOpenBuffered = 0x20,
};

// What CloseFile answers. Not a truth value: "nothing was open" is neither a success nor
// a failure, so callers name the case they mean.
enum class VFileCloseResult : int32_t
{
    NotOpen = 0,
    Closed = 1,
    Failed = kFileErrorCloseFailed,
};

// Origins of SetPosition.
enum VFileOrigin : int
{
    kFileOriginStart = 0,
    kFileOriginCurrent = 1,
    kFileOriginEnd = 2,
};

// Everything the system reads or writes goes through a VFile. Positions and sizes are
// 64-bit; the 32-bit forms answer -1 when the value does not fit, rather than a wrapped
// number. -1 reports an error where a position, a size or a count is expected. A new
// file has one reference; destroying a file that is still open closes it.
class VFile : public VRefCounted
{
public:
    // The path as UTF-8 text, or null.
    virtual const char* GetPath() = 0;
    virtual bool IsOpen() = 0;
    virtual bool CanWrite() = 0;
    virtual int64_t GetPosition64() = 0;
    virtual int64_t GetSize64() = 0;
    virtual int32_t GetLastError() = 0;
    // Bytes written or read, or -1. A negative count is an error.
    virtual int32_t WriteBytes(const void* bytes, int32_t count) = 0;
    virtual int32_t ReadBytes(void* buffer, int32_t count) = 0;
    // The distance actually moved, or -1.
    virtual int64_t Skip(int64_t count) = 0;
    // Bytes from the position to the end.
    virtual int64_t GetRemaining() = 0;
    virtual bool FlushBuffers() = 0;
    // The new position, or -1.
    virtual int64_t SetPosition64(int64_t offset, int origin) = 0;
    virtual bool Resize(int64_t size) = 0;
    // Copies `count` bytes from `source` at its position: the bytes written, or -1 when
    // a write failed. A short source ends the copy early.
    virtual int64_t CopyFrom(VFile* source, int64_t count);
    // Closed on success; each class says what else it answers.
    virtual VFileCloseResult CloseFile() = 0;

    int32_t GetPosition() { return Narrow(GetPosition64()); }
    int32_t GetSize() { return Narrow(GetSize64()); }
    int32_t SetPosition(int32_t offset, int origin) { return Narrow(SetPosition64(offset, origin)); }

    // The part of a path after the last '/' or '\'. The first character is never taken as
    // a separator, so "/name.swf" comes back whole.
    static const char* GetFileNameTail(const char* path);

protected:
    ~VFile() override = default;

    static int32_t Narrow(int64_t value) { return value >= -1 && value <= INT32_MAX ? int32_t(value) : -1; }
};
