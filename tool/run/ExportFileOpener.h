#pragma once

#include "loader/QvxFileOpener.h"

// The converter's file opener (state 10): the loader's own, plus an open for reading
// through a buffer that the converter's own readers use.
class ExportFileOpener : public QvxFileOpener
{
public:
    // The path opened for buffered reading; the caller checks IsOpen.
    VFile* OpenFile(const char* path);
    using QvxFileOpener::OpenFile;

protected:
    ~ExportFileOpener() override = default;
};
