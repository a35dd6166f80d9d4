#pragma once

#include "kernel/file/VFileWrapper.h"

class VStdioFile;
namespace VPlatformFile
{
struct Handle;
}

// A file opened by path: it holds an open stream file, a buffered file over one (open
// flag 0x20), or a closed file, so every operation is safe after a failed open.
class VOsFile : public VFileWrapper
{
public:
    VOsFile() = default;
    VOsFile(const char* path, uint32_t flags, int mode = 0666);

    // Replaces whatever the file held; false (holding a closed file) when the path could
    // not be opened. GetLastError then answers 4097 whatever the cause was.
    bool Open(const char* path, uint32_t flags, int mode = 0666);
    // Replaces whatever the file held by a stream already open at its start (at `path`,
    // with `flags`), which the file owns from then on; false (holding a closed file) for
    // a null stream or when no memory could be had.
    bool Adopt(VPlatformFile::Handle* stream, const char* path, uint32_t flags);

    int32_t GetLastError() override;
    // 0 when nothing was open; otherwise closes the held file and holds a closed file:
    // 1 on success, 4096 when closing (or writing the bytes still buffered) failed.
    VFileCloseResult CloseFile() override;

protected:
    ~VOsFile() override;

private:
    void HoldClosedFile();
    // Holds `stream` (one reference taken over), buffered when the flags say so; false
    // (holding a closed file) when it is null or not open.
    bool Hold(VStdioFile* stream, uint32_t flags);
};
