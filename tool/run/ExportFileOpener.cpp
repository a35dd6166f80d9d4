#include "tool/run/ExportFileOpener.h"

#include "kernel/VFile.h"

VFile* ExportFileOpener::OpenFile(const char* path) { return OpenFile(path, kFileOpenRead | kFileOpenBuffered, 0666); }
