/*
 * Builds a copy on the virtual ReadBytes and WriteBytes, and scans paths as plain text.
 */
#include "kernel/file/VFile.h"

int64_t VFile::CopyFrom(VFile* source, int64_t count)
{
    // A stack buffer: copies must work when the heaps are short of memory.
    uint8_t chunk[16384];
    int64_t total = 0;
    while (total < count)
    {
        // 40000 bytes go as 16384, 16384 and 7232.
        int32_t want = int32_t(count - total < int64_t(sizeof chunk) ? count - total : int64_t(sizeof chunk));
        int32_t got = source->ReadBytes(chunk, want);
        // A read error ends the copy like the end of the source: the total so far is answered, not
        // -1.
        if (got <= 0)
            break;
        int32_t put = WriteBytes(chunk, got);
        if (put != got)
            return -1;
        total += put;
        if (got < want)
            break;
    }
    return total;
}

const char* VFile::GetFileNameTail(const char* path)
{
    if (!path || !path[0])
        return path;
    const char* end = path;
    while (*end)
        ++end;
    // "dir/" gives an empty string.
    for (const char* p = end - 1; p > path; --p)
        if (*p == '/' || *p == '\\')
            return p + 1;
    return path;
}
