#pragma once

#include "kernel/file/VFile.h"
#include "kernel/file/VFileStat.h"
#include "kernel/text/VString.h"
#include "platform/VPlatformFile.h"

// A file on the C runtime's buffered streams. Opened by Create; closed by CloseFile or
// by destruction. It keeps the last runtime error, mapped to the VFileError codes, after
// a failed open, read, write, position query or close; reaching the end of the file is
// not an error.
class VStdioFile : public VFile
{
public:
    // A new file that has tried to open `path` (UTF-8); null only when no memory could be
    // had. The caller checks IsOpen. `mode` (POSIX access bits) is accepted and not used.
    static VStdioFile* Create(const char* path, uint32_t flags, int mode = 0666);
    // A file over a stream the caller has opened at its start (at `path`, with `flags`);
    // the file owns it from then on. Null only when no memory could be had: the stream
    // is closed then.
    static VStdioFile* Adopt(VPlatformFile::Handle* stream, const char* path, uint32_t flags);
    // False when the path cannot be examined (for instance when it does not exist).
    static bool GetFileStat(VFileStat* out, const char* path);

    const char* GetPath() override { return m_path.ToCStr(); }
    bool IsOpen() override { return m_stream != nullptr; }
    bool CanWrite() override { return m_stream && (m_flags & kFileOpenWrite); }
    int64_t GetPosition64() override;
    int64_t GetSize64() override;
    int32_t GetLastError() override { return m_error; }
    int32_t WriteBytes(const void* bytes, int32_t count) override;
    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Skip(int64_t count) override;
    int64_t GetRemaining() override;
    bool FlushBuffers() override;
    int64_t SetPosition64(int64_t offset, int origin) override;
    // Not supported: sets 4099 and answers false.
    bool Resize(int64_t size) override;
    // 1 when closed, 4096 when the runtime reported a failure, 0 when it was not open.
    VFileCloseResult CloseFile() override;

    // The runtime mode text for open flags.
    static const char* ModeForFlags(uint32_t flags);

protected:
    ~VStdioFile() override;

private:
    VStdioFile(const char* path, uint32_t flags);
    VStdioFile(VPlatformFile::Handle* stream, const char* path, uint32_t flags);
    void SetError(VPlatformFile::Error error);

    enum LastOperation : uint8_t
    {
        kNone,
        kRead,
        kWrite,
    };

    VString m_path;
    VPlatformFile::Handle* m_stream = nullptr;
    uint32_t m_flags = 0;
    int32_t m_error = kFileErrorNone;
    LastOperation m_lastOperation = kNone;
};
