#pragma once

#include "loader/loading/QvxFileOpener.h"

class SourceMovieBytes;

// The converter's file opener (state 10): the loader's own, plus an open for reading
// through a buffer that the converter's own readers use. While a movie's bytes are
// shared, opening that movie for reading gives a file over them rather than the disk.
class ExportFileOpener : public QvxFileOpener
{
public:
    // The path opened for buffered reading; the caller checks IsOpen.
    VFile* OpenFile(const char* path);
    VFile* OpenFile(const char* path, uint32_t openFlags, int mode) override;
    // The shared movie answers with the time its file had when it was read: the bytes
    // loaded are of that file, and the disk is not asked again.
    int64_t GetFileModifyTime(const char* path) override;

    // The movie read once for the current input, or null; a reference is kept.
    void SetSharedSource(SourceMovieBytes* source);

protected:
    ~ExportFileOpener() override;

private:
    SourceMovieBytes* m_source = nullptr;
};
