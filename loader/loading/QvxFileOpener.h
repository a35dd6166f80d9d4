#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

class QvxLogState;
class VFile;

// Opens the files the loader reads (state id 10): movies, imports and images. The
// default opens operating-system files, regular files only and never waiting for one; a
// host may give its own.
class QvxFileOpener : public QvxState
{
public:
    QvxFileOpener() : QvxState(kQvxStateFileOpener) {}

    // A file with one reference for the caller, which checks IsOpen (a path that cannot
    // be opened gives a closed file); null only when no memory could be had.
    virtual VFile* OpenFile(const char* path, uint32_t openFlags, int mode);
    // The modification time in seconds since 1970, or -1.
    virtual int64_t GetFileModifyTime(const char* path);
    // OpenFile, answering null for a file that reports an error; then, when a log is
    // given, "Error: QvxLoader failed to open '<path>': <the system's reason>" is logged
    // (without the reason when the system gave none); when the path names a directory or
    // something else that is no regular file (only regular files open), "Error: '<path>'
    // is a directory, not opened" or "... is not a regular file, not opened" comes first
    // and is the reason.
    virtual VFile* OpenFileEx(const char* path, QvxLogState* log, uint32_t openFlags, int mode);

protected:
    ~QvxFileOpener() override = default;
};
